/*
 * Runs an installer or an uninstaller with administrator rights and turns the outcome into true or
 * false plus a message. runInstaller always passes "/S", while runUninstaller passes the arguments
 * it is given. Both share one mapping of outcomes and differ only in their words.
 */
#include "install/HubInstaller.h"

#include "platform/Platform.h"

namespace
{
    struct Words
    {
        const char* declined;
        const char* notStarted;
        const char* stopped; // followed by the exit code
    };

    // Each set of words names its task, so the declined, not-started and stopped cases read as
    // install or as uninstall.
    const Words installerWords { "Install cancelled (administrator permission is needed).", "Could not start the installer.", "The installer stopped" };
    const Words uninstallerWords { "Uninstall cancelled (administrator permission is needed).", "Could not start the uninstaller.",
                                   "The uninstaller stopped" };

    bool runElevatedProgram (const juce::File& program, const juce::StringArray& arguments, juce::String& error,
                             const platform::StopRequested& stopRequested, const Words& words)
    {
        const auto run = platform::runElevated (program, arguments, stopRequested);

        // Only a run that exited reaches the exit code; declined and not-started return false
        // before it is read.
        switch (run.outcome)
        {
            case platform::InstallerRun::Outcome::declined:
                error = words.declined;
                return false;

            case platform::InstallerRun::Outcome::notStarted:
                error = words.notStarted;
                return false;

            case platform::InstallerRun::Outcome::exited:
                break;
        }

        if (run.exitCode == 0)
            return true;

        // ERROR_SUCCESS_REBOOT_REQUIRED and ERROR_SUCCESS_REBOOT_INITIATED: the work is done
        // and Windows finishes the rest on its next start.
        if (run.exitCode == 3010 || run.exitCode == 1641)
        {
            // The result is true, yet error is still filled, so a caller can tell the user about
            // the restart even on success.
            error = HubInstaller::restartNeededText;
            return true;
        }

        // For example, an installer exiting with code 5 gives "The installer stopped (code 5).".
        error = juce::String (words.stopped) + " (code " + juce::String (run.exitCode) + ").";
        return false;
    }
} // namespace

bool runInstaller (const juce::File& installer, juce::String& error, const platform::StopRequested& stopRequested)
{
    return runElevatedProgram (installer, { "/S" }, error, stopRequested, installerWords);
}

bool runUninstaller (const juce::File& program, const juce::StringArray& arguments, juce::String& error,
                     const platform::StopRequested& stopRequested)
{
    return runElevatedProgram (program, arguments, error, stopRequested, uninstallerWords);
}
