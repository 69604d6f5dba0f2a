#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What only Windows has, behind one small interface. The Windows build makes the real
// calls; elsewhere small stand-ins let the Hub be developed and tested end to end.
namespace platform
{
    enum class RegistryView
    {
        bits64,
        bits32
    };

    // A string value by its full path under HKEY_LOCAL_MACHINE; empty when absent or not a string.
    juce::String readRegistryString (const juce::String& valuePath, RegistryView view);

    struct InstallerRun
    {
        enum class Outcome
        {
            exited,
            declined,
            notStarted
        };

        Outcome outcome = Outcome::notStarted;
        int exitCode = 1;
    };

    // Starts the file with administrator rights, hidden, with the single argument "/S", and waits.
    InstallerRun runElevated (const juce::File& installer);

    juce::File defaultVst3Folder();

    void revealInFileBrowser (const juce::File& file);

    // The proxy the user's system settings choose for this address, automatic configuration
    // included ("host:port", empty for none); nothing where the system leaves proxies to the
    // environment's variables, which the HTTP client then reads itself.
    std::optional<juce::String> systemProxyFor (const juce::String& url);

    // Once, after the main window exists: makes sure the windows go on repainting where
    // the platform's own screen refresh signal never comes. Does nothing where it always does.
    void keepWindowsRepainting();
} // namespace platform
