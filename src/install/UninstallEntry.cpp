/*
 * Turns a product's uninstall entry into a command the Hub may run, or into a refusal in words.
 * commandFor reads the entry's two strings from the 64-bit view, else from the 32-bit one, and
 * commandFrom applies the rules to them. looksInstalled checks the version and the entry values,
 * and the text helpers word the results.
 */
#include "install/UninstallEntry.h"

#include "install/LocalProducts.h"
#include "platform/Platform.h"

namespace
{
    // The entry values looksInstalled checks in each view once no version is found.
    const char* const entryValues[] { "QuietUninstallString", "UninstallString", "DisplayVersion" };

    bool isInsideAny (const juce::File& program, const juce::Array<juce::File>& folders)
    {
        // An empty File in the list is skipped, so an unknown folder adds no place where a program
        // may live.
        for (const auto& folder : folders)
            if (folder != juce::File() && program.isAChildOf (folder))
                return true;

        return false;
    }
} // namespace

namespace uninstallEntry
{
    UninstallCommand commandFrom (const juce::String& quietString, const juce::String& uninstallString, const juce::String& name,
                                  const juce::Array<juce::File>& programFolders)
    {
        UninstallCommand command;
        // The quiet string is chosen as soon as it holds any non-blank text; a blank one falls
        // back to UninstallString.
        const auto quiet = quietString.trim().isNotEmpty();
        auto parts = platform::splitCommandLine ((quiet ? quietString : uninstallString).trim());

        // A blank string, or one that splits into nothing, reads as the product not being
        // installed.
        if (parts.isEmpty())
        {
            command.refusal = notInstalledText (name);
            return command;
        }

        // Checked as text before it becomes a file: juce::File takes a relative path as
        // relative to the Hub's own working folder.
        const auto path = parts[0];
        parts.remove (0);

        if (! juce::File::isAbsolutePath (path) || ! path.endsWithIgnoreCase (".exe"))
        {
            command.refusal = notWhereProgramsLiveText;
            return command;
        }

        command.program = juce::File (path);
        command.arguments = parts;
        // "/S" is appended only to UninstallString; a quiet string runs with exactly the arguments
        // it carries.
        if (! quiet)
            command.arguments.add ("/S");

        // The refusal is set after program and arguments are filled, so a refused command still
        // carries them; mayRun is what tells whether it may run.
        if (! isInsideAny (command.program, programFolders) || ! command.program.existsAsFile())
            command.refusal = notWhereProgramsLiveText;

        return command;
    }

    UninstallCommand commandFor (const juce::String& productId, const juce::String& productName)
    {
        const auto name = displayName (productId, productName);

        for (auto view : { platform::RegistryView::bits64, platform::RegistryView::bits32 })
        {
            const auto quiet = platform::readRegistryString (uninstallValuePath (productName, "QuietUninstallString"), view);
            const auto plain = platform::readRegistryString (uninstallValuePath (productName, "UninstallString"), view);

            // A view counts as soon as either string has text, so the 32-bit view is read only
            // when the 64-bit entry has neither.
            if (quiet.trim().isNotEmpty() || plain.trim().isNotEmpty())
                return commandFrom (quiet, plain, name, platform::programFolders());
        }

        // With no entry in either view, the empty strings give the not-installed refusal, and the
        // folder check is never reached.
        return commandFrom ({}, {}, name, {});
    }

    bool looksInstalled (const juce::String& productName)
    {
        // Any version, or any of the three entry values in either view, counts, so an entry that
        // is only partly removed still looks installed.
        if (installedVersion (productName).isNotEmpty())
            return true;

        for (auto view : { platform::RegistryView::bits64, platform::RegistryView::bits32 })
            for (const auto* value : entryValues)
                if (platform::readRegistryString (uninstallValuePath (productName, value), view).isNotEmpty())
                    return true;

        return false;
    }

    juce::String uninstalledText (const juce::String& name)
    {
        return name + " is uninstalled.";
    }

    juce::String stillInstalledText (const juce::String& name)
    {
        return "The uninstaller finished, but " + name + " still looks installed.";
    }

    juce::String notInstalledText (const juce::String& name)
    {
        return name + " is not installed here, so there is nothing to uninstall.";
    }
} // namespace uninstallEntry
