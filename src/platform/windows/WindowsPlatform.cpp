#include "platform/Platform.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>
#include <knownfolders.h>

#include <utility>
#include <vector>

namespace platform
{
    namespace
    {
        constexpr auto machinePrefix = "HKEY_LOCAL_MACHINE\\";
        constexpr auto userPrefix = "HKEY_CURRENT_USER\\";
        constexpr DWORD waitPollMs = 20;

        // juce::WindowsRegistry::getValue turns a DWORD into digits and trusts a REG_SZ to
        // carry its terminating zero, which nothing guarantees. RegGetValueW refuses other
        // types and always terminates the text; it also expands REG_EXPAND_SZ, which then
        // passes as REG_SZ (a VST3 folder given as "%CommonProgramFiles%\VST3" is a folder).
        juce::String readString (HKEY key, const wchar_t* valueName)
        {
            constexpr DWORD stringTypes = RRF_RT_REG_SZ;

            for (;;)
            {
                DWORD bytes = 0;
                if (RegGetValueW (key, nullptr, valueName, stringTypes, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
                    return {};

                juce::HeapBlock<wchar_t> text ((bytes / sizeof (wchar_t)) + 1, true);
                const auto result = RegGetValueW (key, nullptr, valueName, stringTypes, nullptr, text.get(), &bytes);

                // The value may have grown between the two calls.
                if (result == ERROR_MORE_DATA)
                    continue;

                return result == ERROR_SUCCESS ? juce::String (text.get()) : juce::String();
            }
        }

        // Each argument quoted so that the program's own reading of its command line, by the
        // same rules as splitCommandLine, gives it back unchanged.
        juce::String quotedForWindows (const juce::String& argument)
        {
            if (argument.isNotEmpty() && ! argument.containsAnyOf (" \t\n\v\""))
                return argument;

            juce::String quoted ("\"");
            int backslashes = 0;

            for (const auto c : argument)
            {
                if (c == '\\')
                {
                    ++backslashes;
                    continue;
                }

                quoted += juce::String::repeatedString ("\\", c == '"' ? backslashes * 2 + 1 : backslashes);
                quoted += c;
                backslashes = 0;
            }

            return quoted + juce::String::repeatedString ("\\", backslashes * 2) + "\"";
        }

        juce::String joinedForWindows (const juce::StringArray& arguments)
        {
            juce::StringArray quoted;
            for (const auto& argument : arguments)
                quoted.add (quotedForWindows (argument));

            return quoted.joinIntoString (" ");
        }

        juce::File knownFolder (REFKNOWNFOLDERID id)
        {
            PWSTR path = nullptr;
            const auto found = SHGetKnownFolderPath (id, 0, nullptr, &path) == S_OK;
            const auto folder = found ? juce::File (juce::String (path)) : juce::File();
            CoTaskMemFree (path);
            return folder;
        }
    } // namespace

    // One watch per view of HKLM\Software, its subtree included, each signalling an event
    // when a value or key changes. The watches are armed from the message thread, which
    // lives as long as the program: Windows ends a watch when the thread that set it exits.
    bool registryMayHaveChanged()
    {
        struct Watch
        {
            HKEY key = nullptr;
            HANDLE event = nullptr;

            bool arm() const
            {
                return RegNotifyChangeKeyValue (key, TRUE, REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET, event, TRUE) == ERROR_SUCCESS;
            }
        };

        static std::vector<Watch> watches;
        static bool working = false, asked = false;

        if (! std::exchange (asked, true))
        {
            working = true;
            for (const REGSAM view : { REGSAM (KEY_WOW64_64KEY), REGSAM (KEY_WOW64_32KEY) })
            {
                Watch watch;
                working = working && RegOpenKeyExW (HKEY_LOCAL_MACHINE, L"Software", 0, KEY_NOTIFY | view, &watch.key) == ERROR_SUCCESS;
                watch.event = working ? CreateEventW (nullptr, FALSE, FALSE, nullptr) : nullptr;
                working = working && watch.event != nullptr && watch.arm();
                watches.push_back (watch);
            }

            return true;
        }

        // Without its watches the registry is read every time, as if it always changed.
        if (! working)
            return true;

        auto changed = false;
        for (const auto& watch : watches)
        {
            if (WaitForSingleObject (watch.event, 0) == WAIT_OBJECT_0)
            {
                changed = true;
                working = working && watch.arm();
            }
        }

        return changed;
    }

    juce::String readRegistryString (const juce::String& valuePath, RegistryView view)
    {
        if (! valuePath.startsWithIgnoreCase (machinePrefix))
            return {};

        const auto path = valuePath.substring (juce::String (machinePrefix).length());
        const auto keyPath = path.upToLastOccurrenceOf ("\\", false, false);
        const auto valueName = path.fromLastOccurrenceOf ("\\", false, false);

        const REGSAM access = KEY_QUERY_VALUE | (view == RegistryView::bits64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY);
        HKEY key = nullptr;
        if (RegOpenKeyExW (HKEY_LOCAL_MACHINE, keyPath.toWideCharPointer(), 0, access, &key) != ERROR_SUCCESS)
            return {};

        const auto value = readString (key, valueName.toWideCharPointer());
        RegCloseKey (key);
        return value;
    }

    PolicyValue readPolicyValue (const juce::String& valuePath)
    {
        const auto hive = valuePath.startsWithIgnoreCase (machinePrefix) ? HKEY_LOCAL_MACHINE
                        : valuePath.startsWithIgnoreCase (userPrefix)    ? HKEY_CURRENT_USER
                                                                         : nullptr;
        if (hive == nullptr)
            return {};

        const auto path = valuePath.fromFirstOccurrenceOf ("\\", false, false);
        const auto keyPath = path.upToLastOccurrenceOf ("\\", false, false);
        const auto valueName = path.fromLastOccurrenceOf ("\\", false, false);

        HKEY key = nullptr;
        if (RegOpenKeyExW (hive, keyPath.toWideCharPointer(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return {};

        // The template writes REG_DWORD and REG_SZ; a REG_EXPAND_SZ would be read in the
        // reading user's environment, and a text longer than any address is not read at all.
        constexpr DWORD maxTextBytes = 4096;
        PolicyValue value;
        DWORD type = 0, size = 0, number = 0, bytes = sizeof (number);
        const auto found = RegQueryValueExW (key, valueName.toWideCharPointer(), nullptr, &type, nullptr, &size);

        if (found != ERROR_SUCCESS)
            value.type = PolicyValue::Type::absent;
        else if (type == REG_DWORD && RegGetValueW (key, nullptr, valueName.toWideCharPointer(), RRF_RT_REG_DWORD, nullptr, &number, &bytes) == ERROR_SUCCESS)
            value = { PolicyValue::Type::number, (juce::uint32) number, {} };
        else if (type == REG_SZ && size <= maxTextBytes)
            value = { PolicyValue::Type::text, 0, readString (key, valueName.toWideCharPointer()) };
        else
            value.type = PolicyValue::Type::other;

        RegCloseKey (key);
        return value;
    }

    InstallerRun runElevated (const juce::File& program, const juce::StringArray& arguments, const StopRequested& stopRequested)
    {
        const auto path = program.getFullPathName();
        const auto parameters = joinedForWindows (arguments);

        // SEE_MASK_FLAG_NO_UI: without it a file that cannot start (not a program, wrong
        // architecture) brings up the shell's own error box on the worker thread, and the
        // install waits on a click instead of reporting. The elevation prompt still shows.
        SHELLEXECUTEINFOW info {};
        info.cbSize = sizeof (info);
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = L"runas";
        info.lpFile = path.toWideCharPointer();
        info.lpParameters = parameters.toWideCharPointer();
        info.nShow = SW_HIDE;

        if (! ShellExecuteExW (&info) || info.hProcess == nullptr)
            return { GetLastError() == ERROR_CANCELLED ? InstallerRun::Outcome::declined : InstallerRun::Outcome::notStarted, 1 };

        // Polled, so that closing the Hub ends the wait at once; the installer itself is
        // left to finish, and the next start sweeps away its file.
        while (WaitForSingleObject (info.hProcess, waitPollMs) == WAIT_TIMEOUT)
        {
            if (stopRequested != nullptr && stopRequested())
            {
                CloseHandle (info.hProcess);
                return { InstallerRun::Outcome::notStarted, 1 };
            }
        }

        DWORD code = 1;
        GetExitCodeProcess (info.hProcess, &code);
        CloseHandle (info.hProcess);

        return { InstallerRun::Outcome::exited, (int) code };
    }

    // CommandLineToArgvW answers an empty line with this program's own path.
    juce::StringArray splitCommandLine (const juce::String& commandLine)
    {
        juce::StringArray parts;
        if (commandLine.isEmpty())
            return parts;

        int count = 0;
        auto** argv = CommandLineToArgvW (commandLine.toWideCharPointer(), &count);
        if (argv == nullptr)
            return parts;

        for (int i = 0; i < count; ++i)
            parts.add (juce::String (argv[i]));

        LocalFree (argv);
        return parts;
    }

    juce::Array<juce::File> programFolders()
    {
        juce::Array<juce::File> folders;
        for (const auto& id : { FOLDERID_ProgramFiles, FOLDERID_ProgramFilesX86 })
            if (const auto folder = knownFolder (id); folder != juce::File() && ! folders.contains (folder))
                folders.add (folder);

        return folders;
    }

    juce::File defaultVst3Folder()
    {
        return juce::File ("C:\\Program Files\\Common Files\\VST3");
    }

    void revealInFileBrowser (const juce::File& file)
    {
        file.revealToUser();
    }
} // namespace platform
