#include "WindowsTestSupport.h"

#include "install/HubInstaller.h"

#include <future>

// Real Windows programs started through the real shell call: exit_with.exe exits with the
// number in its file name, so each case copies it under the name that gives its code.
namespace
{
    struct Run
    {
        bool ok = false;
        juce::String error;
    };

    // An error box from the shell would wait for a click for ever; give the run a limit and
    // say so, rather than leave the whole suite to its outer time-out.
    Run runWithin (const juce::File& installer, int seconds)
    {
        auto finished = std::make_shared<std::promise<Run>>();
        auto result = finished->get_future();

        std::thread ([finished, installer]
                     {
                         Run run;
                         run.ok = runInstaller (installer, run.error);
                         finished->set_value (run);
                     })
            .detach();

        if (result.wait_for (std::chrono::seconds (seconds)) != std::future_status::ready)
        {
            ADD_FAILURE() << installer.getFileName() << " did not come back within " << seconds << " s: is a message box waiting?";
            return { false, "(no answer)" };
        }

        return result.get();
    }

    class InstallerRuns : public ::testing::Test
    {
    protected:
        InstallerRuns()
        {
            SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", log.getFullPathName().toWideCharPointer());
        }

        ~InstallerRuns() override
        {
            SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", nullptr);
        }

        juce::File installerExitingWith (const juce::String& code) const
        {
            const auto file = scratch.folder.getChildFile ("exit-" + code + ".exe");
            EXPECT_TRUE (wintest::besideTests ("exit_with.exe").copyFileTo (file)) << "exit_with.exe is not beside the tests";
            return file;
        }

        wintest::ScratchFolder scratch;
        juce::File log = scratch.folder.getChildFile ("starts.log");
    };

    struct ExitCase
    {
        const char* code;
        bool ok;
        const char* error;
    };

    std::ostream& operator<< (std::ostream& os, const ExitCase& c) { return os << "exit " << c.code; }
} // namespace

class InstallerExitCodes : public InstallerRuns,
                           public ::testing::WithParamInterface<ExitCase> {};

TEST_P (InstallerExitCodes, ZeroOrARestartToFinishIsSuccess)
{
    const auto& c = GetParam();
    const auto run = runWithin (installerExitingWith (c.code), 30);

    EXPECT_EQ (run.ok, c.ok);
    EXPECT_EQ (run.error, juce::String (c.error));
}

INSTANTIATE_TEST_SUITE_P (Table, InstallerExitCodes, ::testing::Values (
    ExitCase { "0", true, "" },
    ExitCase { "3", false, "The installer stopped (code 3)." },
    ExitCase { "3010", true, HubInstaller::restartNeededText },              // installed, restart required
    ExitCase { "1641", true, HubInstaller::restartNeededText },              // installed, restart started
    ExitCase { "194", false, "The installer stopped (code 194)." },          // only the stand-in folds 3010 into one byte
    ExitCase { "3221225477", false, "The installer stopped (code -1073741819)." })); // a crash: the top bit set reads as negative

TEST_F (InstallerRuns, StartsTheFileItselfHiddenWithTheSilentSwitchOnly)
{
    const auto installer = installerExitingWith ("0");
    ASSERT_TRUE (runWithin (installer, 30).ok);

    const auto fields = juce::StringArray::fromTokens (log.loadFileAsString().trimEnd(), "\t", "");
    ASSERT_EQ (fields.size(), 3) << "log: " << log.loadFileAsString();

    EXPECT_TRUE (juce::File (fields[0]) == installer) << fields[0];
    EXPECT_TRUE (fields[1].endsWith ("\" /S") || fields[1].endsWith (".exe /S")) << "command line: " << fields[1];
    EXPECT_EQ (fields[2].getIntValue(), SW_HIDE) << "show state";
}

TEST_F (InstallerRuns, AFileThatCannotStartIsReportedNotShown)
{
    const auto notAProgram = scratch.folder.getChildFile ("setup.exe");
    notAProgram.replaceWithText ("this is text, not a program");

    for (const auto& file : { notAProgram, scratch.folder.getChildFile ("missing.exe") })
    {
        const auto run = runWithin (file, 30);
        EXPECT_FALSE (run.ok) << file.getFileName();
        EXPECT_EQ (run.error, juce::String ("Could not start the installer.")) << file.getFileName();
    }
}
