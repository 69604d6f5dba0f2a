#include "install/HubInstaller.h"

#include "platform/Platform.h"

bool runInstaller (const juce::File& installer, juce::String& error, const platform::StopRequested& stopRequested)
{
    const auto run = platform::runElevated (installer, stopRequested);

    switch (run.outcome)
    {
        case platform::InstallerRun::Outcome::declined:
            error = "Install cancelled (administrator permission is needed).";
            return false;

        case platform::InstallerRun::Outcome::notStarted:
            error = "Could not start the installer.";
            return false;

        case platform::InstallerRun::Outcome::exited:
            break;
    }

    if (run.exitCode == 0)
        return true;

    // ERROR_SUCCESS_REBOOT_REQUIRED and ERROR_SUCCESS_REBOOT_INITIATED: the files are in
    // place and Windows finishes the rest on its next start.
    if (run.exitCode == 3010 || run.exitCode == 1641)
    {
        error = HubInstaller::restartNeededText;
        return true;
    }

    error = "The installer stopped (code " + juce::String (run.exitCode) + ").";
    return false;
}
