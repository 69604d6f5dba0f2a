#include "install/HubInstaller.h"

#include "install/DownloadName.h"
#include "install/FileDigest.h"
#include "support/HubLog.h"

#include <juce_events/juce_events.h>

namespace
{
    constexpr int readSize = 65536;
    constexpr int fileBufferSize = 16384;
    constexpr int connectionTimeoutMs = 15000;
    constexpr int redirectsToFollow = 5;
    constexpr int stopTimeoutMs = 15000;
    const juce::String cancelledText ("Cancelled.");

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

    // A read blocks until its buffer fills or the server goes quiet for the whole
    // time-out; cancelling the stream is what lets a stalled download end now.
    {
        const std::scoped_lock guard (liveStreamLock);
        if (liveStream != nullptr)
            liveStream->cancel();
    }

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

void HubInstaller::setLiveStream (juce::WebInputStream* stream)
{
    const std::scoped_lock guard (liveStreamLock);
    liveStream = stream;

    // The exit signal may have come before the stream was published, out of the destructor's reach.
    if (stream != nullptr && threadShouldExit())
        stream->cancel();
}

juce::String HubInstaller::download (const juce::File& file, const juce::File& folder)
{
    juce::WebInputStream stream (juce::URL (url), false);
    stream.withConnectionTimeout (connectionTimeoutMs).withNumRedirectsToFollow (redirectsToFollow);

    setLiveStream (&stream);
    const juce::ScopeGuard unpublish { [this] { setLiveStream (nullptr); } };

    const auto connected = stream.connect (nullptr);
    const auto status = juce::jmax (0, stream.getStatusCode());

    if (threadShouldExit())
        return cancelledText;

    // A response that broke off early can already carry its error here, when it all came
    // in one piece; that is still an answer, and the length check below names it. A
    // redirect still standing after the five followed (a loop, or one without a place to
    // go) is an answer too, but its body is the redirect's own page, not the file.
    if (! connected || status == 0 || status >= 300)
        return "Download failed (" + juce::String (status) + "). Check your internet.";

    const auto cannotWrite = "Cannot write the download to " + folder.getFullPathName();
    const auto announced = stream.getTotalLength();
    juce::int64 received = 0;

    auto out = std::make_unique<juce::FileOutputStream> (file, fileBufferSize);
    if (! out->openedOk())
        return cannotWrite;

    const auto discard = [&out, &file] (const juce::String& reason)
    {
        out->flush();
        out.reset();
        file.deleteFile();
        return reason;
    };

    // The destructor may cancel the stream from the message thread at any moment. JUCE
    // guards its reads against that, but isExhausted and isError look at the connection
    // unguarded, so they are asked under the lock the destructor cancels under.
    const auto exhausted = [this, &stream]
    {
        const std::scoped_lock guard (liveStreamLock);
        return stream.isExhausted();
    };

    const auto failed = [this, &stream]
    {
        const std::scoped_lock guard (liveStreamLock);
        return stream.isError();
    };

    juce::HeapBlock<char> buffer (readSize);

    for (;;)
    {
        if (threadShouldExit())
            return discard (cancelledText);

        if (exhausted())
            break;

        const auto got = stream.read (buffer.get(), readSize);
        if (got <= 0)
            break;

        // A short write means a full disk or a vanished folder: keep nothing half-written.
        if (! out->write (buffer.get(), (size_t) got))
            return discard (cannotWrite);

        received += got;
        if (announced > 0)
            progress.exchange ((float) ((double) received / (double) announced));
    }

    // A cancelled stream ends like one that ran out of data; without a length it would pass as complete.
    if (threadShouldExit())
        return discard (cancelledText);

    out->flush();
    if (out->getStatus().failed())
        return discard (cannotWrite);

    // Without an announced length the count proves nothing; the HTTP layer still knows
    // whether the body ended as it should or broke off.
    if ((announced > 0 && received != announced) || failed())
        return discard ("Download interrupted. Try again.");

    return {};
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

    const auto downloadStart = juce::Time::getMillisecondCounterHiRes();
    if (const auto failure = download (file, folder); failure.isNotEmpty())
        return finish (false, failure);

    hubLog::write (productId + ": downloaded " + juce::String (file.getSize()) + " bytes in "
                   + juce::String ((juce::Time::getMillisecondCounterHiRes() - downloadStart) / 1000.0, 1) + " s; checking");
    phase.exchange (checking);

    if (sha256.isNotEmpty() && sha256HexOfFile (file) != sha256)
    {
        file.deleteFile();
        return finish (false, "The download is damaged (checksum mismatch). Try again.");
    }

    // Closing down: an installer started now would outlive the wait for this thread.
    if (threadShouldExit())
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

    hubLog::write (productId + ": digest matches; running the installer elevated with /S");
    juce::String error;
    const auto installed = runInstaller (file, error);
    file.deleteFile();

    if (installed)
        return finish (true, "Installed. Rescan plug-ins in your DAW.");

    finish (false, error);
}
