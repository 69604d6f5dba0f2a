#include "install/JobFolder.h"

#include "platform/Platform.h"

#include <random>

namespace
{
    const juce::String jobPrefix ("job-");
    constexpr int attempts = 8;

    juce::String unpredictableName()
    {
        std::random_device entropy;
        juce::String name (jobPrefix);

        for (int i = 0; i < 4; ++i)
            name << juce::String::toHexString ((int) entropy()).paddedLeft ('0', 8);

        return name;
    }
} // namespace

JobFolder::JobFolder()
{
    const auto parent = root();

    for (int i = 0; i < attempts; ++i)
    {
        const auto candidate = parent.getChildFile (unpredictableName());
        if (platform::createFolderExclusively (candidate))
        {
            folder = candidate;
            return;
        }
    }
}

JobFolder::~JobFolder()
{
    // A file still open elsewhere (an installer that outlived the wait, on Windows) keeps
    // its folder; the next start tries again.
    if (isValid())
        folder.deleteRecursively (false);
}

juce::File JobFolder::root()
{
    return platform::downloadsRoot();
}

void JobFolder::removeLeftovers()
{
    for (const auto& leftover : root().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        leftover.deleteRecursively (false);
}
