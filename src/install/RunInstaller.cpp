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

    error = "The installer stopped (code " + juce::String (run.exitCode) + ").";
    return false;
}
