#include "install/HubInstaller.h"

#include "install/DownloadName.h"
#include "install/FileDigest.h"

#include <juce_events/juce_events.h>

namespace
{
    constexpr int readSize = 65536;
    constexpr int fileBufferSize = 16384;
    constexpr int connectionTimeoutMs = 15000;
    constexpr int redirectsToFollow = 5;
    constexpr int stopTimeoutMs = 15000;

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
    stopThread (stopTimeoutMs);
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

void HubInstaller::run()
{
    // It runs downloaded code with administrator rights: never without a digest to check it against.
    if (! isModelJob() && sha256.isEmpty())
        return finish (false, "This download can't be verified (no checksum in the catalogue).");

    const auto folder = downloadFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (downloadFileName (url));
    file.deleteFile();

    int status = 0;
    auto stream = juce::URL (url).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                                         .withConnectionTimeoutMs (connectionTimeoutMs)
                                                         .withStatusCode (&status)
                                                         .withNumRedirectsToFollow (redirectsToFollow));

    if (stream == nullptr || status > 399)
        return finish (false, "Download failed (" + juce::String (status) + "). Check your internet.");

    const auto announced = stream->getTotalLength();
    juce::int64 received = 0;

    {
        auto out = std::make_unique<juce::FileOutputStream> (file, fileBufferSize);
        if (! out->openedOk())
            return finish (false, "Cannot write the download to " + folder.getFullPathName());

        juce::HeapBlock<char> buffer (readSize);

        while (! stream->isExhausted())
        {
            if (threadShouldExit())
            {
                out->flush();
                out.reset();
                file.deleteFile();
                return finish (false, "Cancelled.");
            }

            const auto got = stream->read (buffer.get(), readSize);
            if (got <= 0)
                break;

            // A short write means a full disk or a vanished folder: keep nothing half-written.
            if (! out->write (buffer.get(), (size_t) got))
            {
                out.reset();
                file.deleteFile();
                return finish (false, "Cannot write the download to " + folder.getFullPathName());
            }

            received += got;
            if (announced > 0)
                progress.exchange ((float) ((double) received / (double) announced));
        }

        out->flush();
        if (out->getStatus().failed())
        {
            out.reset();
            file.deleteFile();
            return finish (false, "Cannot write the download to " + folder.getFullPathName());
        }

        if (announced > 0 && received != announced)
        {
            out.reset();
            file.deleteFile();
            return finish (false, "Download interrupted. Try again.");
        }
    }

    stream.reset();
    phase.exchange (checking);

    if (sha256.isNotEmpty() && sha256HexOfFile (file) != sha256)
    {
        file.deleteFile();
        return finish (false, "The download is damaged (checksum mismatch). Try again.");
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
