/*
 * Runs the packaged NSIS installers named in HUB_TEST_PACKAGING through runInstaller and checks
 * the results with the Hub's lookups and registry reads. The demo product test checks the recorded
 * version, the 64-bit uninstall key, and a non-empty bundle in the common VST3 folder. The Hub
 * test first installs and checks the files, the Start-menu shortcut, the version and the version
 * resource. It then reinstalls while a copy started through RunningProgram is alive. Finally it
 * runs the uninstaller and polls until the folder, the shortcut and the version value are all
 * gone.
 */
#include "WindowsTestSupport.h"

#include "install/HubInstaller.h"
#include "install/LocalProducts.h"
#include "platform/Platform.h"

#include <string>

// Our NSIS installers, run the way the Hub runs them (elevated, hidden, "/S") and checked
// through the Hub's own lookups: what they install is what the pages will find.
namespace
{
    juce::File packaged (const juce::String& name)
    {
        return wintest::inputFolder ("HUB_TEST_PACKAGING").getChildFile (name);
    }

    // An ASSERT failing here only returns from this helper, so the caller's later checks still run
    // and report their own failures.
    void expectInstalls (const juce::File& installer)
    {
        ASSERT_TRUE (installer.existsAsFile()) << installer.getFullPathName();

        juce::String error;
        EXPECT_TRUE (runInstaller (installer, error)) << installer.getFileName() << ": " << error;
    }

    // The path is relative to HKEY_LOCAL_MACHINE\Software; view picks the 64-bit or 32-bit
    // registry view.
    juce::String machineValue (const juce::String& path, platform::RegistryView view)
    {
        return platform::readRegistryString ("HKEY_LOCAL_MACHINE\\Software\\" + path, view);
    }

    // A process of the installed Hub, ended with the object, so the next install meets a running copy.
    struct RunningProgram
    {
        explicit RunningProgram (const juce::File& program)
        {
            STARTUPINFOW startup {};
            startup.cb = sizeof (startup);
            // A writable std::wstring is used because CreateProcessW may modify its command-line
            // buffer. The path is quoted so that one under Program Files is not split at its
            // spaces.
            std::wstring commandLine (program.getFullPathName().quoted().toWideCharPointer());
            started = CreateProcessW (nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info) != 0;
        }

        ~RunningProgram()
        {
            if (! started)
                return;

            // Waits up to 10 seconds so the process has ended, and its program file is no longer
            // in use, before the test goes on.
            TerminateProcess (info.hProcess, 0);
            WaitForSingleObject (info.hProcess, 10000);
            CloseHandle (info.hThread);
            CloseHandle (info.hProcess);
        }

        // A zero-timeout wait returns WAIT_TIMEOUT only while the process has not exited.
        bool isRunning() const { return started && WaitForSingleObject (info.hProcess, 0) == WAIT_TIMEOUT; }

        PROCESS_INFORMATION info {};
        bool started = false;
    };

    // What Explorer's Details tab shows: the numeric file and product versions and the
    // version texts, as "file | product | FileVersion | ProductVersion".
    juce::String versionResource (const juce::File& program)
    {
        const auto path = program.getFullPathName();
        DWORD ignored = 0;
        const auto size = GetFileVersionInfoSizeW (path.toWideCharPointer(), &ignored);
        if (size == 0)
            return "no version resource";

        juce::HeapBlock<char> block (size);
        if (! GetFileVersionInfoW (path.toWideCharPointer(), 0, size, block.get()))
            return "unreadable version resource";

        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root query "\\" yields the fixed-size block holding the numeric versions.
        if (! VerQueryValueW (block.get(), L"\\", (void**) &fixed, &length) || fixed == nullptr)
            return "no fixed version";

        const auto numeric = [] (DWORD ms, DWORD ls)
        { return juce::String (HIWORD (ms)) + "." + juce::String (LOWORD (ms)) + "." + juce::String (HIWORD (ls)) + "." + juce::String (LOWORD (ls)); };

        const auto text = [&] (const wchar_t* key)
        {
            wchar_t* value = nullptr;
            UINT chars = 0;
            // Only the 040904E4 string block is read; a text stored under any other block shows as
            // "(absent)".
            const auto query = juce::String ("\\StringFileInfo\\040904E4\\") + key;
            return VerQueryValueW (block.get(), query.toWideCharPointer(), (void**) &value, &chars) && value != nullptr
                       ? juce::String (value)
                       : juce::String ("(absent)");
        };

        return numeric (fixed->dwFileVersionMS, fixed->dwFileVersionLS) + " | " + numeric (fixed->dwProductVersionMS, fixed->dwProductVersionLS)
               + " | " + text (L"FileVersion") + " | " + text (L"ProductVersion");
    }
} // namespace

TEST (DemoProductSetup, InstallsTheBundleWhereTheHubLooksAndRecordsItsVersion)
{
    expectInstalls (packaged ("GlazeDemoSetup.exe"));

    EXPECT_EQ (installedVersion ("VOCALGLAZE"), juce::String ("0.4.2"));
    EXPECT_EQ (machineValue ("Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOCALGLAZE\\DisplayVersion", platform::RegistryView::bits64), juce::String ("0.4.2"));
    EXPECT_TRUE (machineValue ("VOCALGLAZE\\Version", platform::RegistryView::bits32).isEmpty()) << "also written to the 32-bit view";

    const auto bundle = pluginLocation ("VOCALGLAZE");
    EXPECT_EQ (bundle.getFullPathName(), juce::String ("C:\\Program Files\\Common Files\\VST3\\GLAZE.vst3"));
    EXPECT_TRUE (bundle.isDirectory());
    EXPECT_FALSE (bundle.findChildFiles (juce::File::findFiles, true).isEmpty()) << "no file inside the bundle";
}

TEST (HubSetup, InstallsOverARunningHubAndUninstallsCleanly)
{
    const auto folder = wintest::knownFolder (FOLDERID_ProgramFiles).getChildFile ("Glaze Hub");
    const auto program = folder.getChildFile ("GlazeHub.exe");
    const auto shortcut = wintest::knownFolder (FOLDERID_CommonPrograms).getChildFile ("Glaze Hub").getChildFile ("Glaze Hub.lnk");
    const auto uninstaller = folder.getChildFile ("Uninstall.exe");

    expectInstalls (packaged ("GlazeHubSetup.exe"));

    EXPECT_TRUE (program.existsAsFile()) << program.getFullPathName();
    EXPECT_TRUE (folder.getChildFile ("GlazeHubCli.exe").existsAsFile()) << "no command line beside the program";
    EXPECT_TRUE (shortcut.existsAsFile()) << shortcut.getFullPathName();
    EXPECT_TRUE (uninstaller.existsAsFile()) << uninstaller.getFullPathName();
    EXPECT_EQ (installedVersion ("VOCALGLAZE Hub"), hubVersion);
    // One version number feeds the code, the .exe's resource and the installer.
    EXPECT_EQ (versionResource (program), hubVersion + ".0 | " + hubVersion + ".0 | " + hubVersion + " | " + hubVersion);

    {
        // The Hub's self-update runs the new installer and only then quits, so the program
        // being replaced is still running.
        const RunningProgram hub (program);
        // Stops the test if the copy did not start, since the reinstall must meet a running
        // program. Leaving the block ends that process before the uninstall.
        ASSERT_TRUE (hub.isRunning());
        expectInstalls (packaged ("GlazeHubSetup.exe"));
        EXPECT_TRUE (program.existsAsFile());
    }

    // NSIS's uninstaller hands over to a copy of itself in the temp folder and returns at once.
    expectInstalls (uninstaller);
    // All three conditions must hold at once; polling stops after 20000.
    const auto gone = pumpUntil ([&]
                                          { return ! folder.exists() && ! shortcut.exists() && installedVersion ("VOCALGLAZE Hub").isEmpty(); },
                                          20000);
    EXPECT_TRUE (gone) << "left behind: " << folder.findChildFiles (juce::File::findFilesAndDirectories, true).size() << " files in "
                       << folder.getFullPathName() << (shortcut.exists() ? ", the Start-menu entry" : "")
                       << (installedVersion ("VOCALGLAZE Hub").isNotEmpty() ? ", the version value" : "");
}
