#pragma once

#include "install/LocalProducts.h"
#include "support/ScratchHome.h"

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

// The registry the non-Windows builds read in place of Windows' own: a JSON file in the
// scratch home that holds the 64-bit view's values by their whole paths, as installers
// leave them. Made, it is the one GV_HUB_REGISTRY names.
class RegistryStandIn
{
public:
    // A text stands for a REG_SZ, a whole number for a REG_DWORD.
    using Values = std::vector<std::pair<juce::String, juce::var>>;

    explicit RegistryStandIn (const ScratchHome& scratch, const juce::String& fileName = "registry.json")
        : file (scratch.home().getChildFile (fileName))
    {
        ScratchHome::setVariable ("GV_HUB_REGISTRY", file.getFullPathName());
    }

    // Replaces everything with these values. The file is dated a second past its last
    // writing: the Hub reads it again only when its time or size changes, and a value of
    // the same length written within the same instant would go unseen.
    bool write (const Values& values)
    {
        auto* view64 = new juce::DynamicObject();
        for (const auto& [path, value] : values)
            view64->setProperty (path, value);

        auto* views = new juce::DynamicObject();
        views->setProperty ("64", juce::var (view64));
        views->setProperty ("32", juce::var (new juce::DynamicObject()));

        return file.replaceWithText (juce::JSON::toString (juce::var (views)))
            && file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (++writes));
    }

    // The product installed at this version, as its installer records it, and nothing else.
    bool setInstalled (const juce::String& productName, const juce::String& version)
    {
        return write ({ { versionValuePaths (productName)[0], version } });
    }

    const juce::File file;

private:
    int writes = 0;
};
