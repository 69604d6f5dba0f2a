#include "install/HubInstaller.h"

#include "install/DownloadName.h"
#include "install/FileDigest.h"

#include <juce_events/juce_events.h>

namespace
{
    constexpr int stopTimeoutMs = 15000;
    const juce::String cancelledText ("Cancelled.");

    // Where downloads land, and where a download that broke off waits to be resumed.
    juce::File downloadFolder()
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("VocalGlazeHub");
    }
} // namespace

HubInstaller::HubInstaller()
    : juce::Thread ("HubInstaller")
{
}

HubInstaller::~HubInstaller()
{
    signalThreadShouldExit();
    cancelled = true;
    stopThread (stopTimeoutMs);
}

void HubInstaller::cancel()
{
    cancelled = true;
}

void HubInstaller::setDownloadRules (const net::DownloadRules& newRules)
{
    if (! isThreadRunning())
        rules = newRules;
}

bool HubInstaller::start (const juce::String& newProductId, const juce::String& newUrl, const juce::String& newSha256, Done newOnDone, const juce::File& newModelFile)
{
    if (isThreadRunning() || newUrl.isEmpty())
        return false;

    productId = newProductId;
    url = newUrl;
    sha256 = newSha256.trim().toLowerCase();
    onDone = std::move (newOnDone);
    modelFile = newModelFile;

    progress.exchange (0.0f);
    phase.exchange (downloading);
    cancelled = false;

    return startThread();
}

void HubInstaller::finish (bool ok, const juce::String& message)
{
    phase.exchange (ok ? done : failed);

    juce::MessageManager::callAsync ([callback = onDone, ok, message]
                                     {
                                         if (callback)
                                             callback (ok, message);
                                     });
}

juce::String HubInstaller::download (const juce::File& file, const juce::File& folder)
{
    net::ResumableDownload transfer (file, url, sha256, rules);
    transfer.removeStalePartials();

    const auto outcome = transfer.run (progress, { &cancelled, nullptr });

    switch (outcome.kind)
    {
        case net::DownloadOutcome::Kind::complete:
            return {};
        case net::DownloadOutcome::Kind::cancelled:
            return cancelledText;
        case net::DownloadOutcome::Kind::cannotWrite:
            return "Cannot write the download to " + folder.getFullPathName();
        case net::DownloadOutcome::Kind::interrupted:
            return "Download interrupted. Try again.";
        case net::DownloadOutcome::Kind::failed:
            break;
    }

    return "Download failed (" + juce::String (outcome.status) + "). Check your internet.";
}

void HubInstaller::run()
{
    // It runs downloaded code with administrator rights: never without a digest to check it against.
    if (! isModelJob() && sha256.isEmpty())
        return finish (false, "This download can't be verified (no checksum in the catalogue).");

    const auto folder = downloadFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (downloadFileName (url));

    if (const auto failure = download (file, folder); failure.isNotEmpty())
        return finish (false, failure);

    phase.exchange (checking);

    if (sha256.isNotEmpty() && sha256HexOfFile (file) != sha256)
    {
        file.deleteFile();
        return finish (false, "The download is damaged (checksum mismatch). Try again.");
    }

    // Closing down: an installer started now would outlive the wait for this thread.
    if (threadShouldExit() || cancelled)
    {
        file.deleteFile();
        return finish (false, cancelledText);
    }

    phase.exchange (installing);

    if (isModelJob())
    {
        modelFile.getParentDirectory().createDirectory();
        modelFile.deleteFile();

        const auto placed = file.moveFileTo (modelFile) || file.copyFileTo (modelFile);
        file.deleteFile();

        if (! placed)
            return finish (false, "Could not save to " + modelFile.getFullPathName());

        return finish (true, "Voice model installed: TALK is ready.");
    }

    juce::String error;
    const auto installed = runInstaller (file, error);
    file.deleteFile();

    if (installed)
        return finish (true, "Installed. Rescan plug-ins in your DAW.");

    finish (false, error);
}
