#pragma once

#include <juce_core/juce_core.h>

#include "net/ResumableDownload.h"
#include "platform/Platform.h"

#include <atomic>
#include <functional>

// The one background worker for install jobs: download into a folder of the job's own
// (resuming what an earlier attempt left), check the digest, then run the installer
// elevated (once its signer is one the catalogue pins) or move a voice model into place.
// Whoever shows the job polls its phase and progress (the window as it paints, the command
// line's progress line on a timer); the result is posted to the message thread.
class HubInstaller : public juce::Thread
{
public:
    enum Phase
    {
        idle,
        downloading,
        checking,
        installing,
        uninstalling,
        done,
        failed
    };

    using Done = std::function<void (bool ok, juce::String message)>;

    // The message of a job whose installer finished but asked for Windows to restart.
    static constexpr const char* restartNeededText = "Installed. Windows must restart to finish.";

    // An installer whose Authenticode signer is not one the catalogue pins: never run, never kept.
    static constexpr const char* notSignedByMakerText = "This installer is not signed by the maker, so it was not run.";

    HubInstaller();
    ~HubInstaller() override;

    // False, changing nothing, while a job runs or when url is empty. An installer runs only
    // when its code-signing key is one of signers (Windows; the catalogue names them).
    bool start (const juce::String& productId, const juce::String& url, const juce::String& sha256, Done onDone, const juce::File& modelFile,
                const juce::StringArray& signers = {}, const juce::String& version = {});

    // Runs the product's installer kept under this digest, and only that: whatever becomes
    // of it, nothing is downloaded. The copy is checked and its signer pinned as any other.
    bool startFromKept (const juce::String& productId, const juce::String& sha256, const juce::String& version, Done onDone,
                        const juce::StringArray& signers);

    // Runs the product's own uninstaller, as its uninstall entry names it, and waits for
    // the entry to go: many uninstallers hand the work to a copy of themselves and return
    // at once. Nothing is downloaded and nothing kept is touched.
    bool startUninstall (const juce::String& productId, const juce::String& productName, Done onDone);

    // How long an uninstall waits for its entry to go once its uninstaller has returned.
    void setUninstallDeadline (int milliseconds);

    // A kept installer that was missing, or no longer what was kept (and is now removed).
    static constexpr const char* keptInstallerGoneText = "The kept installer of that version is gone or was changed, so it was not run.";

    Phase getPhase() const { return (Phase) phase.load(); }
    float getProgress() const { return progress.load(); }
    juce::int64 getBytesReceived() const { return bytesReceived.load(); }
    juce::int64 getBytesTotal() const { return bytesTotal.load(); } // -1 while unknown

    // While the download pauses because its host said it is busy (429 or 503 with
    // Retry-After): the whole seconds left until it tries again, rounded up; else 0.
    int getBusyHostWaitSeconds() const;
    const juce::String& getProductId() const { return productId; }
    const juce::File& getModelFile() const { return modelFile; }
    bool isModelJob() const { return modelFile != juce::File(); }
    bool isUninstallJob() const { return uninstallJob.load(); }

    // The job installs from the installer kept after an earlier install, with no download.
    bool isUsingKeptInstaller() const { return usingKept.load(); }

    // Ends a download within a second, from any thread, keeping what arrived for the next
    // attempt to resume; the job reports "Cancelled.". An installer already running is not stopped.
    void cancel();

    // For jobs started from now on; the defaults are what users get, tests shorten them.
    void setDownloadRules (const net::DownloadRules& newRules);

    // Tests stand in for the disk with an answer of their own.
    void setFreeSpaceQuery (platform::FreeSpaceQuery query);

    void run() override;

private:
    bool begin (const juce::String& newProductId, const juce::String& newUrl, const juce::String& newSha256, Done newOnDone,
                const juce::File& newModelFile, const juce::StringArray& newSigners, const juce::String& newVersion, bool fromKeptOnly);
    void runJob();
    std::unique_ptr<platform::HeldFile> obtainVerifiedFile (const juce::File& file, juce::String& failure);
    void runVerifiedFile (const juce::File& file, std::unique_ptr<platform::HeldFile> held);
    void runUninstall();
    void finish (bool ok, const juce::String& message);
    void announce();
    juce::String download (const juce::File& file, const juce::File& folder);
    void placeModel (const juce::File& file);
    bool hasRoomFor (const juce::File& folder, juce::int64 bytes) const;
    std::unique_ptr<platform::HeldFile> takeKeptInstaller (const juce::File& file);

    // The job record: written by start() while the thread is stopped, read-only while it runs.
    juce::String productId, url, sha256, version;
    juce::StringArray signers;
    juce::File modelFile;
    Done onDone;
    net::DownloadRules rules;
    platform::FreeSpaceQuery freeSpaceOf = platform::bytesFreeOn;

    // The outcome, kept by the worker until it announces it.
    bool resultOk = false;
    juce::String resultMessage;

    std::atomic<int> phase { idle };
    std::atomic<float> progress { 0.0f };
    std::atomic<juce::int64> bytesReceived { 0 }, bytesTotal { -1 };
    std::atomic<juce::uint32> retryEndsAt { 0 };
    std::atomic<bool> retryForBusyHost { false };

    std::atomic<bool> cancelled { false };
    std::atomic<bool> usingKept { false };
    std::atomic<bool> uninstallJob { false };
    juce::String productName;
    int uninstallDeadlineMs = 120000;
    bool keptOnly = false;
    juce::File keptSource;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubInstaller)
};

// Runs the installer with administrator rights, hidden, with "/S", and waits for it.
// True for exit code 0, and for 3010 and 1641 (installed, restart needed: error then holds
// HubInstaller::restartNeededText); otherwise error holds the words to show.
// Ends the wait, leaving the installer to finish on its own, once stopRequested says so.
bool runInstaller (const juce::File& installer, juce::String& error, const platform::StopRequested& stopRequested = {});

// The same for an uninstaller, with its own arguments and its own words.
bool runUninstaller (const juce::File& program, const juce::StringArray& arguments, juce::String& error,
                     const platform::StopRequested& stopRequested = {});
