/* What a deployment tool asks of Windows, printed on stdout. Wine hands the Linux side
   only the low 8 bits of an exit code (1603 reads 67), so codes are read here, on the
   Windows side, and printed whole.

     probe run PROGRAM [ARGUMENT]...     "exit CODE" once the program has ended
     probe product UPGRADE-CODE          "product {CODE} state STATE version VERSION", or "product none"
     probe file-version PATH             "file-version A.B.C.D" */

#include <windows.h>
#include <msi.h>

#include <stdio.h>
#include <wchar.h>

/* Quoted by the rules the started program splits its command line by; none of ours holds
   a quote or ends in a backslash. */
static void append (wchar_t* line, size_t size, const wchar_t* argument)
{
    const int quote = wcschr (argument, L' ') != NULL || *argument == 0;

    if (*line != 0)
        wcsncat (line, L" ", size - wcslen (line) - 1);
    if (quote)
        wcsncat (line, L"\"", size - wcslen (line) - 1);
    wcsncat (line, argument, size - wcslen (line) - 1);
    if (quote)
        wcsncat (line, L"\"", size - wcslen (line) - 1);
}

static int run (int argc, wchar_t** argv)
{
    static wchar_t line[32768];
    STARTUPINFOW startup = { sizeof (startup) };
    PROCESS_INFORMATION process;
    DWORD code = 0;
    int i;

    for (i = 0; i < argc; ++i)
        append (line, sizeof (line) / sizeof (line[0]), argv[i]);

    if (! CreateProcessW (NULL, line, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process))
    {
        wprintf (L"not started %lu\n", GetLastError());
        return 1;
    }

    WaitForSingleObject (process.hProcess, INFINITE);
    GetExitCodeProcess (process.hProcess, &code);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    wprintf (L"exit %lu\n", code);
    return 0;
}

static int product (const wchar_t* upgradeCode)
{
    wchar_t code[39] = { 0 }, version[64] = { 0 };
    DWORD length = 64;

    if (MsiEnumRelatedProductsW (upgradeCode, 0, 0, code) != ERROR_SUCCESS)
    {
        wprintf (L"product none\n");
        return 0;
    }

    MsiGetProductInfoW (code, L"VersionString", version, &length);
    wprintf (L"product %ls state %d version %ls\n", code, (int) MsiQueryProductStateW (code), version);
    return 0;
}

static int fileVersion (const wchar_t* path)
{
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW (path, &ignored);
    void* data = size > 0 ? HeapAlloc (GetProcessHeap(), 0, size) : NULL;
    VS_FIXEDFILEINFO* info = NULL;
    UINT infoSize = 0;

    if (data == NULL || ! GetFileVersionInfoW (path, 0, size, data) || ! VerQueryValueW (data, L"\\", (void**) &info, &infoSize) || info == NULL)
    {
        wprintf (L"file-version none\n");
        return 0;
    }

    wprintf (L"file-version %u.%u.%u.%u\n", HIWORD (info->dwFileVersionMS), LOWORD (info->dwFileVersionMS),
             HIWORD (info->dwFileVersionLS), LOWORD (info->dwFileVersionLS));
    HeapFree (GetProcessHeap(), 0, data);
    return 0;
}

int wmain (int argc, wchar_t** argv)
{
    if (argc >= 3 && wcscmp (argv[1], L"run") == 0)
        return run (argc - 2, argv + 2);
    if (argc == 3 && wcscmp (argv[1], L"product") == 0)
        return product (argv[2]);
    if (argc == 3 && wcscmp (argv[1], L"file-version") == 0)
        return fileVersion (argv[2]);

    fwprintf (stderr, L"usage: probe run PROGRAM [ARGUMENT]... | product UPGRADE-CODE | file-version PATH\n");
    return 2;
}
