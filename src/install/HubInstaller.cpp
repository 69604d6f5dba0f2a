#include "install/HubInstaller.h"

#include "install/DownloadName.h"
#include "install/FileDigest.h"
#include "install/JobFolder.h"
#include "install/KeptInstallers.h"
#include "install/LocalProducts.h"
#include "install/UninstallEntry.h"
#include "install/VoiceModel.h"
#include "support/HubLog.h"

#include <juce_events/juce_events.h>

namespace
{
    const juce::String cancelledText ("Cancelled.");

    // How often an uninstall looks whether the product's entry has gone.
    constexpr int entryPollMs = 200;

    // Room left beside the download for the installer's own unpacking and the system's needs.
    constexpr juce::int64 freeSpaceMargin = 16 * 1000 * 1000;

    // An exabyte: more than any disk a download could land on, and far enough below the
    // largest 64-bit count that no sum made with it can overflow.
    constexpr juce::int64 largestVolumeBytes = 1000LL * 1000 * 1000 * 1000 * 1000 * 1000;

    juce::String noRoomText (const juce::File& folder, juce::int64 bytes)
    {
        if (bytes > largestVolumeBytes)
            return "The server announced a download larger than any disk holds.";

        const auto megabytes = (bytes + 999999) / 1000000;
        return "Not enough free space: " + juce::String (megabytes) + " MB needed on " + platform::volumeNameOf (folder) + ".";
    }
} // namespace

// The length comes from the server, so it may be anything up to the largest count; the
// comparison is made where nothing can wrap.
bool HubInstaller::hasRoomFor (const juce::File& folder, juce::int64 bytes) const
{
    if (bytes > largestVolumeBytes)
        return false;

    const auto free = freeSpaceOf (folder);
    return free < 0 || (free >= freeSpaceMargin && bytes <= free - freeSpaceMargin);
}

HubInstaller::HubInstaller()
    : juce::Thread ("HubInstaller")
{
}

HubInstaller::~HubInstaller()
{
    signalThreadShouldExit();
    cancelled = true;

    // Every wait of the worker ends on these signals (a transfer within a tenth of a second,
    // an installer run by its stop check), so this returns at once; a thread killed by force
    // could die holding a lock or a handle, which is worse than any wait.
    waitForThreadToExit (-1);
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

void HubInstaller::setFreeSpaceQuery (platform::FreeSpaceQuery query)
{
    if (! isThreadRunning())
        freeSpaceOf = std::move (query);
}

bool HubInstaller::start (const juce::String& newProductId, const juce::String& newUrl, const juce::String& newSha256, Done newOnDone,
                          const juce::File& newModelFile, const juce::StringArray& newSigners, const juce::String& newVersion)
{
    if (newUrl.isEmpty())
        return false;

    return begin (newProductId, newUrl, newSha256, std::move (newOnDone), newModelFile, newSigners, newVersion, false);
}

bool HubInstaller::startFromKept (const juce::String& newProductId, const juce::String& newSha256, const juce::String& newVersion, Done newOnDone,
                                  const juce::StringArray& newSigners)
{
    return begin (newProductId, {}, newSha256, std::move (newOnDone), {}, newSigners, newVersion, true);
}

bool HubInstaller::startUninstall (const juce::String& newProductId, const juce::String& newProductName, Done newOnDone)
{
    if (isThreadRunning())
        return false;

    productName = newProductName;
    uninstallJob = true;
    return begin (newProductId, {}, {}, std::move (newOnDone), {}, {}, {}, false);
}

void HubInstaller::setUninstallDeadline (int milliseconds)
{
    if (! isThreadRunning())
        uninstallDeadlineMs = milliseconds;
}

bool HubInstaller::begin (const juce::String& newProductId, const juce::String& newUrl, const juce::String& newSha256, Done newOnDone,
                          const juce::File& newModelFile, const juce::StringArray& newSigners, const juce::String& newVersion, bool fromKeptOnly)
{
    if (isThreadRunning())
        return false;

    productId = newProductId;
    url = newUrl;
    sha256 = newSha256.trim().toLowerCase();
    version = newVersion;
    signers = newSigners;
    onDone = std::move (newOnDone);
    modelFile = newModelFile;
    keptOnly = fromKeptOnly;
    keptSource = juce::File();

    progress.exchange (0.0f);
    bytesReceived = 0;
    bytesTotal = -1;
    phase.exchange (uninstallJob ? uninstalling : (fromKeptOnly ? checking : downloading));
    cancelled = false;
    usingKept = false;

    if (startThread())
        return true;

    uninstallJob = false;
    return false;
}

void HubInstaller::finish (bool ok, const juce::String& message)
{
    resultOk = ok;
    resultMessage = message;
    phase.exchange (ok ? done : failed);
}

void HubInstaller::announce()
{
    juce::MessageManager::callAsync ([callback = onDone, ok = resultOk, message = resultMessage]
                                     {
                                         if (callback)
                                             callback (ok, message);
                                     });
}

juce::String HubInstaller::download (const juce::File& file, const juce::File& folder)
{
    net::ResumableDownload transfer (file, url, sha256, rules);
    transfer.removeStalePartials();
    transfer.setRoomCheck ([this, folder] (juce::int64 bytes) { return hasRoomFor (folder, bytes); });
    transfer.setByteCounts (bytesReceived, bytesTotal);
    transfer.setRetryWait (retryEndsAt, retryForBusyHost);

    const auto outcome = transfer.run (progress, { &cancelled, nullptr });

    switch (outcome.kind)
    {
        case net::DownloadOutcome::Kind::complete:
            return {};
        case net::DownloadOutcome::Kind::cancelled:
            return cancelledText;
        case net::DownloadOutcome::Kind::noRoom:
            return noRoomText (folder, outcome.bytesToCome);
        case net::DownloadOutcome::Kind::cannotWrite:
            return "Cannot write the download to " + folder.getFullPathName();
        case net::DownloadOutcome::Kind::interrupted:
            return "Download interrupted. Try again.";
        case net::DownloadOutcome::Kind::failed:
            break;
    }

    return "Download failed (" + juce::String (outcome.status) + "). Check your internet.";
}

int HubInstaller::getBusyHostWaitSeconds() const
{
    const auto endsAt = retryEndsAt.load();
    const auto now = juce::Time::getMillisecondCounter();
    if (endsAt == 0 || ! retryForBusyHost.load() || endsAt <= now)
        return 0;

    return (int) ((endsAt - now + 999) / 1000);
}

// The job's folder, with the download in it, is gone before anyone hears the result.
void HubInstaller::run()
{
    if (uninstallJob)
        runUninstall();
    else
        runJob();

    announce();
    uninstallJob = false;
}

void HubInstaller::runUninstall()
{
    const auto name = displayName (productId, productName);
    const auto command = uninstallEntry::commandFor (productId, productName);

    if (! command.mayRun())
        return finish (false, command.refusal);

    hubLog::write (productId + ": running its uninstaller elevated");
    juce::String error;
    const auto ran = runUninstaller (command.program, command.arguments, error, [this] { return threadShouldExit(); });

    if (threadShouldExit())
        return finish (false, cancelledText);

    if (! ran)
        return finish (false, error);

    // The entry may stay until Windows has restarted.
    if (error == restartNeededText)
        return finish (true, uninstallEntry::uninstalledRestartText);

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + uninstallDeadlineMs;
    while (uninstallEntry::looksInstalled (productName))
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
        {
            hubLog::write (productId + ": the uninstaller returned, but the product is still registered");
            return finish (false, uninstallEntry::stillInstalledText (name));
        }

        wait (entryPollMs);
        if (threadShouldExit())
            return finish (false, cancelledText);
    }

    finish (true, uninstallEntry::uninstalledText (name));
}

void HubInstaller::runJob()
{
    // It runs downloaded code with administrator rights: never without a digest to check it against.
    if (! isModelJob() && sha256.isEmpty())
        return finish (false, "This download can't be verified (no checksum in the catalogue).");

    if (sha256.isNotEmpty() && ! isSha256Hex (sha256))
        return finish (false, "This download can't be verified (the catalogue's checksum is not valid).");

    const auto cannotWrite = "Cannot write the download to " + JobFolder::root().getFullPathName();
    const JobFolder job;
    if (! job.isValid())
        return finish (false, cannotWrite);

    // The download lands in the job's own folder. One that breaks off is parked for the next
    // job to resume, since this folder goes with the job.
    const auto file = job.getFolder().getChildFile (keptOnly ? productId + "-setup.exe" : downloadFileName (url));

    juce::String failure;
    auto held = obtainVerifiedFile (file, failure);
    if (held == nullptr)
        return finish (false, failure);

    runVerifiedFile (file, std::move (held));
}

// The installer kept from an earlier install, or the download, checked against its digest;
// null, with the reason in failure, when there is none to run.
std::unique_ptr<platform::HeldFile> HubInstaller::obtainVerifiedFile (const juce::File& file, juce::String& failure)
{
    // The model's size is known before anyone is asked; other sizes come with the reply.
    if (isModelJob() && sha256 == voiceModel::sha256 && ! hasRoomFor (JobFolder::root(), voiceModel::bytes))
    {
        failure = noRoomText (JobFolder::root(), voiceModel::bytes);
        return nullptr;
    }

    if (auto kept = isModelJob() ? nullptr : takeKeptInstaller (file); kept != nullptr)
        return kept;

    if (keptOnly || cancelled)
    {
        failure = cancelled ? cancelledText : juce::String (keptInstallerGoneText);
        return nullptr;
    }

    JobFolder::takeParked (file);

    const auto downloadStart = juce::Time::getMillisecondCounterHiRes();
    failure = download (file, JobFolder::root());
    if (failure.isNotEmpty())
    {
        JobFolder::park (file);
        return nullptr;
    }

    hubLog::write (productId + ": downloaded " + juce::String (file.getSize()) + " bytes in "
                   + juce::String ((juce::Time::getMillisecondCounterHiRes() - downloadStart) / 1000.0, 1) + " s; checking");
    phase.exchange (checking);

    // Held from the check to the end of the run: what was hashed is what starts.
    auto held = std::make_unique<platform::HeldFile> (file);
    const auto digest = sha256HexOf (*held);

    if (digest.isEmpty())
        failure = "Could not read the download back. Try again.";
    else if (sha256.isNotEmpty() && digest != sha256)
        failure = "The download is damaged (checksum mismatch). Try again.";

    return failure.isEmpty() ? std::move (held) : nullptr;
}

// Runs the installer, or puts the model in place, from the file held since its check.
void HubInstaller::runVerifiedFile (const juce::File& file, std::unique_ptr<platform::HeldFile> held)
{
    // Closing down or cancelled: an installer started now would outlive the wait for this thread.
    if (threadShouldExit() || cancelled)
        return finish (false, cancelledText);

    phase.exchange (installing);

    if (isModelJob())
    {
        // A model is only read, never run, and a held file cannot be moved on Windows.
        held.reset();
        return placeModel (file);
    }

    if (! held->isRunnableProgram())
        return finish (false, "This download is not a Windows program.");

    // Checked through the same handle as the digest: the catalogue's checksum says the bytes
    // are the ones it names, the signer that the maker made them.
    if (const auto refusal = held->refusesSigner (signers); refusal.isNotEmpty())
    {
        hubLog::write (productId + ": installer refused before elevation: " + refusal);
        if (usingKept)
            keptSource.deleteFile();

        return finish (false, notSignedByMakerText);
    }

    hubLog::write (productId + ": digest matches; running the installer elevated with /S");
    juce::String error;
    const auto installed = runInstaller (file, error, [this] { return threadShouldExit(); });

    if (threadShouldExit())
        return finish (false, cancelledText);

    if (installed)
    {
        // Released first: Windows will not move a file that is held open. The Hub's own
        // installer replaces the program that would reinstall it: nothing to keep it for.
        held.reset();
        if (! usingKept && productId != hubProductId && ! KeptInstallers::keep (productId, sha256, version, file))
            hubLog::write (productId + ": the installer could not be kept for reinstalling");

        return finish (true, error.isNotEmpty() ? error : juce::String ("Installed. Rescan plug-ins in your DAW."));
    }

    finish (false, error);
}

// A kept installer whose copy no longer matches the digest it was kept under has been
// changed on disk: it is removed, and a job that may download fetches the installer again.
std::unique_ptr<platform::HeldFile> HubInstaller::takeKeptInstaller (const juce::File& file)
{
    const auto kept = KeptInstallers::find (productId, sha256);
    if (kept == juce::File())
        return {};

    keptSource = kept;
    usingKept = true;
    phase.exchange (checking);
    hubLog::write (productId + ": using the kept installer; checking it");

    if (! KeptInstallers::copy (kept, file, cancelled))
    {
        usingKept = false;
        phase.exchange (downloading);
        return {};
    }

    auto held = std::make_unique<platform::HeldFile> (file);
    if (sha256HexOf (*held) == sha256)
        return held;

    hubLog::write (productId + ": the kept installer has changed since it was kept; removed" + (keptOnly ? "" : ", downloading again"));
    held.reset();
    file.deleteFile();
    kept.deleteFile();
    usingKept = false;
    phase.exchange (downloading);
    return {};
}

void HubInstaller::placeModel (const juce::File& file)
{
    modelFile.getParentDirectory().createDirectory();
    modelFile.deleteFile();

    const auto placed = file.moveFileTo (modelFile) || file.copyFileTo (modelFile);

    if (! placed)
        return finish (false, "Could not save to " + modelFile.getFullPathName());

    finish (true, "Voice model installed: TALK is ready.");
}
