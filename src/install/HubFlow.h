#pragma once

#include "account/HubClient.h"
#include "install/HubInstaller.h"
#include "install/VoiceModel.h"
#include "install/VoiceModelCheck.h"

#include <deque>

// What the Hub does for its user, with nothing drawn: sign in and out, load the
// catalogue, install a product and then the plug-in's voice model, replace the Hub
// itself. The window and the command line both drive it and each says in its own words
// what happened. Calls and results are on the message thread.
//
// Jobs run one at a time, in the order they were asked for; a product asked for while
// another job runs waits in a queue. The voice model belongs to the main product's job and
// runs before the next in line; the Hub's own update always runs last, and its success is
// reported only once every job queued behind it has ended, since that report quits the Hub.
class HubFlow
{
public:
    using Done = std::function<void (bool ok, juce::String message)>;

    // After a product's own installer; modelFollows says the voice model is fetched next.
    using InstallDone = std::function<void (bool ok, juce::String message, bool modelFollows)>;

    enum class InstallStart
    {
        started,
        queued,      // another job runs: this one starts when those before it have ended
        webPageOnly, // the catalogue names a page to download from, not an installer
        sealed,      // a screenshot's made-up catalogue: nothing of it is ever fetched
        busy,        // this product already runs or waits: nothing more to do
        refused      // the catalogue may not be acted on now: refusalFor says why
    };

    explicit HubFlow (HubClient::Mode mode = HubClient::Mode::live);
    ~HubFlow();

    HubClient& getClient() { return client; }
    const HubClient& getClient() const { return client; }
    const HubInstaller& getInstaller() const { return installer; }

    static bool canSignIn (const juce::String& email, const juce::String& credential);
    void signIn (const juce::String& email, const juce::String& credential, HubClient::Done done, HubClient::Waiting waiting = {});
    void refresh (HubClient::Done done, HubClient::Waiting waiting = {});
    void signOut();

    InstallStart install (const HubClient::Product& product, InstallDone onInstalled, Done onModelDone, bool withModel = true);

    // Back to the version installed before this one, from the installer kept of it: the same
    // queue, checks and results as an install, and nothing asked of any server.
    InstallStart rollBack (const HubClient::Product& product, InstallDone onInstalled, Done onModelDone, bool withModel = true);

    // Runs the product's own uninstaller from its uninstall entry, in the same queue; with
    // removeModel, the main product's voice model in the user's documents goes too. The
    // installers kept of it stay, so installing it again needs no download.
    InstallStart uninstall (const HubClient::Product& product, Done onUninstalled, bool removeModel = false);

    // Why this product cannot be uninstalled from here, or empty.
    juce::String uninstallRefusal (const HubClient::Product& product) const;

    // The voice model an uninstall of the main product could remove with it: its size,
    // or -1 when there is none in the user's documents.
    static juce::int64 removableVoiceModelBytes();

    // An uninstall of this product waits its turn.
    bool isUninstallQueued (const juce::String& productId) const;

    // The earlier version a roll back would install over this installed one, or empty.
    juce::String rollBackVersion (const HubClient::Product& product, const juce::String& installed) const;
    juce::String rollBackRefusal (const HubClient::Product& product) const;

    // Why nothing may be installed for this product now, or empty: a catalogue without the
    // maker's signature never; an expired one, or none from the service at all (offline),
    // only from the installer kept after an earlier install.
    juce::String refusalFor (const HubClient::Product& product) const;

    // "Offline · catalogue of 12 Dec" while the service does not answer; empty otherwise.
    juce::String connectionNote() const;
    bool startVoiceModel (const juce::File& destination, Done onDone);

    // Only a download or its check can be stopped; an installer, once started, runs to its end.
    bool canCancelInstall() const;
    void cancelInstall();

    // Installers kept for reinstalling and rolling back without a download: the space
    // they take, and removing them all. A screenshot's flow has none.
    juce::int64 keptInstallerBytes() const;
    void removeKeptInstallers();

    // A catalogue entry for the Hub newer than this one, or null.
    const HubClient::Product* hubUpdate() const;
    bool updateHub (Done done);

    // A studio that deploys the Hub itself has asked it never to offer to replace itself.
    static bool hubUpdatesManaged();

    // The newer Hub, unless a studio manages the Hub's updates: what is counted and queued.
    const HubClient::Product* offeredHubUpdate() const;

    // Waiting its turn; hubProductId stands for the Hub's own update, also while a finished
    // update waits for the jobs behind it before it quits the Hub.
    bool isQueued (const juce::String& productId) const;
    bool hasJobs() const;

    // Called as each product's own job starts, and once the last job has ended with nothing left waiting.
    std::function<void (const juce::String& productId)> onJobStarted;
    std::function<void()> onJobsEnded;

    static bool namesInstallerFile (const juce::String& url);
    static juce::File voiceModelDestination();
    static bool isVoiceModelPresent();

    // Test and benchmark seams: the voice-model job's address and digest, and the download
    // rules (time limits, retry pauses) of jobs started from now on.
    void setVoiceModelSource (const juce::String& url, const juce::String& sha256);
    void setDownloadRules (const net::DownloadRules& rules) { installer.setDownloadRules (rules); }
    void setUninstallDeadline (int milliseconds) { installer.setUninstallDeadline (milliseconds); }

private:
    enum class JobKind
    {
        install,
        rollBack,
        uninstall
    };

    // withModel: after an install or roll back, fetch the voice model; after an uninstall, remove it.
    struct QueuedJob
    {
        juce::String productId;
        JobKind kind = JobKind::install;
        InstallDone onDone;
        Done onModelDone;
        bool withModel = true;
    };

    // Runs or queues the job unless it may not run now.
    InstallStart admit (const HubClient::Product& product, QueuedJob job);
    InstallStart enqueue (const HubClient::Product& product, QueuedJob job);
    bool isQueuedOrRunning (const juce::String& productId) const;
    juce::String refusalFor (const HubClient::Product& product, JobKind kind) const;
    bool beginJob (const HubClient::Product& product, QueuedJob job);
    bool startInstallJob (const HubClient::Product& product, QueuedJob job);
    bool startUninstallJob (const HubClient::Product& product, bool removeModel, InstallDone done);
    bool beginHubUpdate (Done done);
    void jobEnded();
    void startNextJob();
    void dropQueue();

    void forgetOutdatedKeptInstallers();
    bool startJob (const juce::String& productId, const juce::String& url, const juce::String& sha256, Done done,
                   const juce::File& modelFile, const juce::StringArray& signers = {}, const juce::String& version = {});
    bool startRollBackJob (const HubClient::Product& product, Done done);

    HubClient client;
    HubInstaller installer;
    VoiceModelCheck::Model modelSource = VoiceModelCheck::configured();
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);

    // True from a job's start until all that follows it (the voice model) has ended.
    bool jobRunning = false;
    bool waitingForIdleWorker = false;
    std::deque<QueuedJob> queue;
    // Non-null while the Hub's update waits its turn, and while a successful one waits for the queue.
    std::function<void()> hubUpdateWaiting, hubUpdateSucceeded;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubFlow)
};
