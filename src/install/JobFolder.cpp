/*
 * Makes a per-job folder under the downloads root with a random name, trying up to eight names
 * with exclusive creation, and deletes it when the object goes. Between jobs, one partial download
 * and its resume record can be parked in a shared "resume" folder and moved back into the next
 * job's folder by takeParked. removeLeftovers clears everything under the root except that parking
 * folder.
 */
#include "install/JobFolder.h"

#include "net/ResumableDownload.h"
#include "platform/Platform.h"

#include <random>

namespace
{
    const juce::String jobPrefix ("job-");
    const juce::String resumeName ("resume");
    constexpr int attempts = 8;

    juce::String unpredictableName()
    {
        std::random_device entropy;
        juce::String name (jobPrefix);

        // Four 32-bit values, each as eight hex digits padded with zeros, give 32 hex digits after
        // the prefix.
        for (int i = 0; i < 4; ++i)
            name << juce::String::toHexString ((int) entropy()).paddedLeft ('0', 8);

        return name;
    }
} // namespace

JobFolder::JobFolder()
{
    const auto parent = root();

    // If all eight names fail, folder is left unset.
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

void JobFolder::park (const juce::File& partial)
{
    const auto record = net::ResumableDownload::recordOf (partial);
    // Only a partial with its record is parked; either alone is left where it is.
    if (! partial.existsAsFile() || ! record.existsAsFile())
        return;

    const auto parking = root().getChildFile (resumeName);
    // The old parking folder is removed first, so at most one download is parked at a time.
    parking.deleteRecursively (false);
    if (! platform::createFolderExclusively (parking))
        return;

    const auto parked = parking.getChildFile (partial.getFileName());
    partial.moveFileTo (parked);
    record.moveFileTo (net::ResumableDownload::recordOf (parked));
}

bool JobFolder::takeParked (const juce::File& target)
{
    const auto parking = root().getChildFile (resumeName);
    const auto parked = parking.getChildFile (target.getFileName());
    const auto record = net::ResumableDownload::recordOf (parked);

    const auto taken = parked.existsAsFile() && record.existsAsFile() && parked.moveFileTo (target)
                       && record.moveFileTo (net::ResumableDownload::recordOf (target));

    // The parking folder is removed whether or not the take succeeded, so a parked download can be
    // offered only once.
    parking.deleteRecursively (false);
    return taken;
}

void JobFolder::removeLeftovers()
{
    // Only the root's direct children are listed, without following symlinks.
    for (const auto& leftover : root().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        if (leftover.getFileName() != resumeName)
            leftover.deleteRecursively (false);
}
