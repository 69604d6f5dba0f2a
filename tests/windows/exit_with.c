/* Stands in for a product installer. It exits with the number in its own file name
   ("exit-3010.exe" exits with 3010; no number means 0), so one build serves every case.
   When HUB_TEST_INSTALLER_LOG names a file, it first appends one line saying how it was
   started: its own path, its command line, and the show state it was given (-1 for none),
   separated by tabs.

   A copy served by a download test cannot choose its name, so it carries its orders in
   its last line instead, appended after the program's bytes (which Windows never reads):
   "hub-stand-in exit=N sleep=MS wait=1 mark=WORD". With that line it behaves like the
   shell-script installers of the POSIX tests: given anything but the single argument "/S"
   it exits with 64; it leaves "installer-ran" in %HOME%, adds the mark as a line of
   %HOME%\installs (so a test can tell which of its installers ran), sleeps, and with
   wait=1 stays until %HOME%\release appears (or %HOME% is gone), then leaves
   "installer-finished". */

#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <wchar.h>

struct Orders
{
    int found;
    unsigned long exitCode;
    unsigned long sleepMs;
    int waitForRelease;
    char mark[32];
};

static unsigned long codeFromName (const wchar_t* path)
{
    const wchar_t* name = wcsrchr (path, L'\\') != NULL ? wcsrchr (path, L'\\') + 1 : path;

    while (*name != 0 && (*name < L'0' || *name > L'9'))
        ++name;

    return wcstoul (name, NULL, 10);
}

static void logStart (const wchar_t* self)
{
    wchar_t logPath[MAX_PATH];
    if (GetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", logPath, MAX_PATH) == 0)
        return;

    STARTUPINFOW startup;
    GetStartupInfoW (&startup);
    const int show = (startup.dwFlags & STARTF_USESHOWWINDOW) != 0 ? (int) startup.wShowWindow : -1;

    FILE* log = _wfopen (logPath, L"a, ccs=UTF-8");
    if (log == NULL)
        return;

    fwprintf (log, L"%ls\t%ls\t%d\n", self, GetCommandLineW(), show);
    fclose (log);
}

/* The Hub holds the file it started without write or delete sharing, so read it sharing everything. */
static struct Orders readOrders (const wchar_t* self)
{
    struct Orders orders = { 0, 0, 0, 0, { 0 } };
    char tail[257] = { 0 };

    HANDLE file = CreateFileW (self, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_EXISTING, 0, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return orders;

    LARGE_INTEGER size;
    DWORD got = 0;
    if (GetFileSizeEx (file, &size) && size.QuadPart > 256)
    {
        LARGE_INTEGER at;
        at.QuadPart = size.QuadPart - 256;
        if (SetFilePointerEx (file, at, NULL, FILE_BEGIN))
            ReadFile (file, tail, 256, &got, NULL);
    }
    CloseHandle (file);

    const char* line = NULL;
    for (DWORD i = 0; i + 13 <= got; ++i)
        if (memcmp (tail + i, "hub-stand-in ", 13) == 0)
            line = tail + i;

    if (line == NULL)
        return orders;

    orders.found = 1;
    unsigned long value = 0;
    const char* at;
    if ((at = strstr (line, "exit=")) != NULL && sscanf (at, "exit=%lu", &value) == 1)
        orders.exitCode = value;
    if ((at = strstr (line, "sleep=")) != NULL && sscanf (at, "sleep=%lu", &value) == 1)
        orders.sleepMs = value;
    orders.waitForRelease = strstr (line, "wait=1") != NULL;
    if ((at = strstr (line, "mark=")) != NULL)
        sscanf (at, "mark=%31[A-Za-z0-9]", orders.mark);
    return orders;
}

static void leaveInHome (const wchar_t* home, const wchar_t* name)
{
    wchar_t path[MAX_PATH];
    _snwprintf (path, MAX_PATH, L"%ls\\%ls", home, name);
    path[MAX_PATH - 1] = 0;

    FILE* mark = _wfopen (path, L"w");
    if (mark != NULL)
    {
        fputs ("ran\n", mark);
        fclose (mark);
    }
}

static void addMark (const wchar_t* home, const char* mark)
{
    wchar_t path[MAX_PATH];
    _snwprintf (path, MAX_PATH, L"%ls\\installs", home);
    path[MAX_PATH - 1] = 0;

    FILE* installs = _wfopen (path, L"a");
    if (installs != NULL)
    {
        fprintf (installs, "%s\n", mark);
        fclose (installs);
    }
}

static int givenOnlySilentSwitch (void)
{
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW (GetCommandLineW(), &count);
    const int ok = arguments != NULL && count == 2 && wcscmp (arguments[1], L"/S") == 0;
    LocalFree (arguments);
    return ok;
}

static void followOrders (const struct Orders* orders)
{
    if (! givenOnlySilentSwitch())
        ExitProcess (64);

    wchar_t home[MAX_PATH];
    if (GetEnvironmentVariableW (L"HOME", home, MAX_PATH) == 0)
        home[0] = 0;

    leaveInHome (home, L"installer-ran");
    if (orders->mark[0] != 0)
        addMark (home, orders->mark);
    Sleep (orders->sleepMs);

    if (orders->waitForRelease)
    {
        wchar_t release[MAX_PATH];
        _snwprintf (release, MAX_PATH, L"%ls\\release", home);
        release[MAX_PATH - 1] = 0;

        for (;;)
        {
            const DWORD homeAttributes = GetFileAttributesW (home);
            if (homeAttributes == INVALID_FILE_ATTRIBUTES || GetFileAttributesW (release) != INVALID_FILE_ATTRIBUTES)
                break;
            Sleep (50);
        }

        leaveInHome (home, L"installer-finished");
    }
}

int wmain (void)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW (NULL, self, MAX_PATH);

    logStart (self);

    const struct Orders orders = readOrders (self);
    if (orders.found)
    {
        followOrders (&orders);
        ExitProcess ((UINT) orders.exitCode);
    }

    /* ExitProcess, not return: a code above INT_MAX must reach the parent unchanged. */
    ExitProcess ((UINT) codeFromName (self));
}
