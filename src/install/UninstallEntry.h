#pragma once

#include <juce_core/juce_core.h>

// A product's uninstall entry, the one Windows lists under Apps, read into a command the
// Hub may run: QuietUninstallString when the entry has one, else UninstallString with "/S",
// split by Windows' own rules and never handed to a shell. Its program must be an existing
// .exe, named by its full path, inside the folders only administrators can write, since it
// runs with their rights.
struct UninstallCommand
{
    juce::File program;
    juce::StringArray arguments;
    juce::String refusal; // empty when the command may run; otherwise why not, in words

    bool mayRun() const { return refusal.isEmpty(); }
};

namespace uninstallEntry
{
    // The rules alone, for the entry's two strings; name is how the product is called in the words.
    UninstallCommand commandFrom (const juce::String& quietString, const juce::String& uninstallString, const juce::String& name,
                                  const juce::Array<juce::File>& programFolders);

    // The product's entry in the 64-bit view, else the 32-bit one.
    UninstallCommand commandFor (const juce::String& productId, const juce::String& productName);

    // Anything left that says the product is here: its version, or any of its entry's values.
    bool looksInstalled (const juce::String& productName);

    juce::String uninstalledText (const juce::String& name);
    juce::String stillInstalledText (const juce::String& name);
    juce::String notInstalledText (const juce::String& name);
    inline const juce::String notWhereProgramsLiveText ("This product's uninstaller is not where Windows keeps programs, so it was not run.");
    inline const juce::String uninstalledRestartText ("Uninstalled. Windows must restart to finish.");
} // namespace uninstallEntry
