/* Stands in for a product installer. It exits with the number in its own file name
   ("exit-3010.exe" exits with 3010; no number means 0), so one build serves every case.
   When HUB_TEST_INSTALLER_LOG names a file, it first appends one line saying how it was
   started: its own path, its command line, and the show state it was given (-1 for none),
   separated by tabs. */

#include <windows.h>

#include <stdio.h>
#include <wchar.h>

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

int wmain (void)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW (NULL, self, MAX_PATH);

    logStart (self);

    /* ExitProcess, not return: a code above INT_MAX must reach the parent unchanged. */
    ExitProcess ((UINT) codeFromName (self));
}
