#include "platform/Platform.h"

#include "account/HubClient.h"

#include <mutex>

// Stand-ins for development and tests. The registry is a JSON file laid out as
// { "64": { "<full value path>": "text" }, "32": { ... } }; an installer is any
// executable, run directly as a child with "/S".
namespace platform
{
    namespace
    {
        juce::File registryFile()
        {
            const auto named = juce::SystemStats::getEnvironmentVariable ("GV_HUB_REGISTRY", {});
            return juce::File::isAbsolutePath (named) ? juce::File (named) : appDataFolder().getChildFile ("registry.json");
        }

        // Lookups happen on every paint, so the file is parsed again only when it changed.
        juce::var parsedRegistry (const juce::File& file)
        {
            static std::mutex lock;
            static juce::File cachedFile;
            static juce::Time cachedTime;
            static juce::int64 cachedSize = -1;
            static juce::var cached;

            const std::scoped_lock guard (lock);
            const auto time = file.getLastModificationTime();
            const auto size = file.existsAsFile() ? file.getSize() : -1;

            if (file != cachedFile || time != cachedTime || size != cachedSize)
            {
                cachedFile = file;
                cachedTime = time;
                cachedSize = size;
                cached = size >= 0 ? juce::JSON::parse (file.loadFileAsString()) : juce::var();
            }

            return cached;
        }
    } // namespace

    juce::String readRegistryString (const juce::String& valuePath, RegistryView view)
    {
        const auto value = parsedRegistry (registryFile())[view == RegistryView::bits64 ? "64" : "32"][juce::Identifier (valuePath)];
        return value.isString() ? value.toString() : juce::String();
    }

    InstallerRun runElevated (const juce::File& installer)
    {
        if (! installer.existsAsFile() || ! installer.setExecutePermission (true))
            return { InstallerRun::Outcome::notStarted, 1 };

        juce::ChildProcess child;
        if (! child.start (juce::StringArray { installer.getFullPathName(), "/S" }, 0))
            return { InstallerRun::Outcome::notStarted, 1 };

        child.waitForProcessToFinish (-1);
        return { InstallerRun::Outcome::exited, (int) child.getExitCode() };
    }

    juce::File defaultVst3Folder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
    }

    void revealInFileBrowser (const juce::File& file)
    {
        file.revealToUser();
    }
} // namespace platform
