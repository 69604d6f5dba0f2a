/*
 * Runs installs, roll backs, uninstalls, the voice model download and the hub's own update on one
 * installer worker, one job at a time. Each request passes through admit, which turns away sealed
 * clients, duplicates and products the trust, catalogue or connection rules refuse. An admitted
 * request either starts at once or waits in a queue. Each job's end calls jobEnded, and
 * startNextJob then takes the next queued job, then a waiting hub update, then the held-back hub
 * success, and finally calls onJobsEnded. Callbacks capture a shared alive flag that the
 * destructor clears, so results that arrive after the flow is gone do nothing.
 */
#include "install/HubFlow.h"

#include "install/DownloadName.h"
#include "install/KeptInstallers.h"
#include "install/LocalProducts.h"
#include "install/UpdateRules.h"
#include "install/UninstallEntry.h"
#include "support/HubLog.h"
#include "support/StudioPolicy.h"

#include <algorithm>

namespace
{
    // The worker posts its result a moment before its thread ends, and takes no job until
    // then. A job from the queue waits for that by polling every idlePollMs; the voice model,
    // which its product's job starts without a queue, is given a fixed head start instead,
    // many times what the thread takes to wind down.
    constexpr int idlePollMs = 20;
    constexpr int voiceModelDelayMs = 800;

    // Refusal reasons, passed to callbacks and written to the log.
    const juce::String noLongerOfferedText ("This product is no longer offered for install here.");
    const juce::String notSignedCatalogueText ("This catalogue is not signed by the maker, so nothing from it can be installed.");
    const juce::String expiredCatalogueText ("This catalogue has expired. Downloads wait for a fresh one from the account service.");
    const juce::String offlineText ("No connection. Check your internet.");
    const juce::String nothingToRollBackText ("No earlier version of this product is kept here to go back to.");
    const juce::String hubUninstallText ("Glaze Hub is uninstalled from Windows' own settings, not from here.");
    const juce::String hubUpdatesManagedText ("Your studio manages Glaze Hub's updates.");

    // Logs only the kind of credential: a key gets its masked form and anything else is called an
    // order number, so the credential itself never reaches the log.
    juce::String credentialKind (const juce::String& credential)
    {
        const auto trimmed = credential.trim();
        if (trimmed.toUpperCase().startsWith ("VGLZ-"))
            return "key " + maskKey (trimmed.toUpperCase());

        return "an order number";
    }
} // namespace

HubFlow::HubFlow (HubClient::Mode mode)
    : client (mode)
{
}

// Clearing the shared flag turns every pending callback that captured it into a no-op.
HubFlow::~HubFlow()
{
    *alive = false;
}

bool HubFlow::canSignIn (const juce::String& email, const juce::String& credential)
{
    // Checks shape only: an @ somewhere in the trimmed email and a credential that is not blank.
    return email.trim().containsChar ('@') && credential.trim().isNotEmpty();
}

void HubFlow::signIn (const juce::String& email, const juce::String& credential, HubClient::Done done, HubClient::Waiting waiting)
{
    hubLog::write ("sign-in as " + maskEmail (email.trim()) + " with " + credentialKind (credential));

    // On success, outdated kept installers are forgotten before done runs, so the caller already
    // sees the pruned set.
    client.login (email, credential, [this, done = std::move (done)] (bool ok, juce::String message)
                  {
                      if (ok)
                          forgetOutdatedKeptInstallers();

                      // A failed login with the client still signed in means the account was
                      // accepted but the catalogue did not load; the log tells the two cases
                      // apart.
                      if (ok)
                          hubLog::write ("signed in; " + juce::String ((int) client.getProducts().size()) + " catalogue entries");
                      else if (client.isSignedIn())
                          hubLog::write ("signed in, but the catalogue did not load: " + message);
                      else
                          hubLog::write ("sign-in not accepted: " + message);

                      done (ok, message);
                  },
                  std::move (waiting));
}

void HubFlow::refresh (HubClient::Done done, HubClient::Waiting waiting)
{
    // Same order as signIn: kept installers are pruned on success before done runs.
    client.refresh ([this, done = std::move (done)] (bool ok, juce::String message)
                    {
                        if (ok)
                            forgetOutdatedKeptInstallers();

                        if (ok)
                            hubLog::write ("catalogue loaded: " + juce::String ((int) client.getProducts().size()) + " entries");
                        else
                            hubLog::write ("catalogue refresh failed: " + message + (client.isSignedIn() ? "" : " (signed out)"));

                        done (ok, message);
                    },
                    std::move (waiting));
}

void HubFlow::signOut()
{
    hubLog::write ("signed out");

    // What was asked for under that account installs nothing once it has gone.
    dropQueue();
    // dropQueue clears waiting jobs and a waiting hub update, but a job already running is left to
    // finish.
    client.signOut();
}

bool HubFlow::namesInstallerFile (const juce::String& url)
{
    return isInstallerAddress (url);
}

juce::File HubFlow::voiceModelDestination()
{
    return VoiceModelCheck::userPlace();
}

bool HubFlow::isVoiceModelPresent()
{
    // Checks the model at its configured place, which may differ from the user place that
    // voiceModelDestination returns.
    return VoiceModelCheck (VoiceModelCheck::configured()).isPresent();
}

void HubFlow::setVoiceModelSource (const juce::String& url, const juce::String& sha256)
{
    modelSource = { url, sha256, -1 };
}

bool HubFlow::startJob (const juce::String& productId, const juce::String& url, const juce::String& sha256, Done done,
                        const juce::File& modelFile, const juce::StringArray& signers, const juce::String& version)
{
    // A model file marks a voice model download; the log label depends on that alone.
    const auto what = modelFile != juce::File() ? juce::String ("voice model") : "install " + productId;

    // done is wrapped so that the result is logged first; a null done is allowed.
    const auto started = installer.start (productId, url, sha256,
                                          [what, done = std::move (done)] (bool ok, juce::String message)
                                          {
                                              hubLog::write (what + (ok ? " done: " : " failed: ") + message);
                                              if (done)
                                                  done (ok, message);
                                          },
                                          modelFile, signers, version);

    hubLog::write (what + (started ? " started from " + url : juce::String (" not started: the worker is busy or there is no address")));
    return started;
}

HubFlow::InstallStart HubFlow::install (const HubClient::Product& product, InstallDone onInstalled, Done onModelDone, bool withModel)
{
    // An address that is not an installer file is never queued; the caller gets webPageOnly
    // instead.
    if (! namesInstallerFile (product.windowsUrl))
        return InstallStart::webPageOnly;

    return admit (product, { product.id, JobKind::install, std::move (onInstalled), std::move (onModelDone), withModel });
}

HubFlow::InstallStart HubFlow::rollBack (const HubClient::Product& product, InstallDone onInstalled, Done onModelDone, bool withModel)
{
    return admit (product, { product.id, JobKind::rollBack, std::move (onInstalled), std::move (onModelDone), withModel });
}

HubFlow::InstallStart HubFlow::uninstall (const HubClient::Product& product, Done onUninstalled, bool removeModel)
{
    // Uninstall reports only ok and the message, so this adapter drops the model-follows flag that
    // install callbacks carry.
    auto done = [onUninstalled = std::move (onUninstalled)] (bool ok, juce::String message, bool)
    {
        if (onUninstalled)
            onUninstalled (ok, message);
    };

    // For an uninstall, the withModel field carries removeModel.
    return admit (product, { product.id, JobKind::uninstall, std::move (done), {}, removeModel });
}

HubFlow::InstallStart HubFlow::admit (const HubClient::Product& product, QueuedJob job)
{
    // Order matters: sealed is checked first and duplicates second, so a product already queued
    // gets busy rather than a refusal message.
    if (client.isSealed())
        return InstallStart::sealed;

    if (isQueuedOrRunning (product.id))
        return InstallStart::busy;

    if (const auto refusal = refusalFor (product, job.kind); refusal.isNotEmpty())
    {
        hubLog::write (product.id + ": not " + (job.kind == JobKind::install ? "installed" : job.kind == JobKind::rollBack ? "rolled back" : "uninstalled")
                       + ": " + refusal);
        return InstallStart::refused;
    }

    return enqueue (product, std::move (job));
}

// Nothing from the maker runs: the uninstaller is the one Windows lists for the product,
// so neither the catalogue's signature nor a connection is asked for.
juce::String HubFlow::uninstallRefusal (const HubClient::Product& product) const
{
    // A sealed client gets no refusal here; admit returns sealed before it asks.
    if (client.isSealed())
        return {};

    if (product.id == hubProductId)
        return hubUninstallText;

    // The refusal text comes from the uninstall entry lookup; empty text means the entry can run.
    return uninstallEntry::commandFor (product.id, product.name).refusal;
}

juce::int64 HubFlow::removableVoiceModelBytes()
{
    const auto model = VoiceModelCheck::userPlace();
    // Returns -1 when no model file exists, which keeps a missing file apart from an empty one.
    return model.existsAsFile() ? model.getSize() : -1;
}

bool HubFlow::isUninstallQueued (const juce::String& productId) const
{
    return std::any_of (queue.begin(), queue.end(),
                        [&productId] (const QueuedJob& job) { return job.productId == productId && job.kind == JobKind::uninstall; });
}

bool HubFlow::startUninstallJob (const HubClient::Product& product, bool removeModel, InstallDone done)
{
    const auto id = product.id;
    const auto started = installer.startUninstall (id, product.name,
                                                   [this, share = alive, id, removeModel, done = std::move (done)] (bool ok, juce::String message)
                                                   {
                                                       // After the alive check, the model is removed only
                                                       // after a successful uninstall of the main product
                                                       // with removeModel set. done then gets false for
                                                       // model-follows, since nothing follows an uninstall.
                                                       if (! *share)
                                                           return;

                                                       hubLog::write ("uninstall " + id + (ok ? " done: " : " failed: ") + message);

                                                       // The model is the user's own file in the user's own documents.
                                                       if (const auto model = VoiceModelCheck::userPlace();
                                                           ok && removeModel && id == mainProductId && model.existsAsFile())
                                                           hubLog::write (model.deleteFile() ? "voice model removed with the plug-in"
                                                                                             : "the voice model could not be removed");

                                                       if (done)
                                                           done (ok, message, false);

                                                       // jobEnded runs after done, so a done callback that
                                                       // asks for more work still sees jobRunning set, and
                                                       // its request is queued rather than started.
                                                       jobEnded();
                                                   });

    hubLog::write ("uninstall " + id + (started ? juce::String (" started") : juce::String (" not started: the worker is busy")));
    return started;
}

HubFlow::InstallStart HubFlow::enqueue (const HubClient::Product& product, QueuedJob job)
{
    // A running job, any queued or waiting work, or a worker thread that is still alive all send
    // the job to the back of the queue, which keeps the order of requests.
    if (hasJobs() || installer.isThreadRunning())
    {
        const auto what = job.kind == JobKind::rollBack ? " roll back" : (job.kind == JobKind::uninstall ? " uninstall" : "");
        queue.push_back (std::move (job));
        hubLog::write (product.id + what + " queued; " + juce::String ((int) queue.size()) + " waiting");

        // A thread still winding down after its job ended: nothing else would start this one.
        if (! jobRunning)
            startNextJob();

        return InstallStart::queued;
    }

    // A false result from beginJob here means the worker refused to start the job, which is
    // reported as busy.
    return beginJob (product, std::move (job)) ? InstallStart::started : InstallStart::busy;
}

juce::String HubFlow::rollBackVersion (const HubClient::Product& product, const juce::String& installed) const
{
    // Empty for a sealed client or for the hub; otherwise the version of the earlier kept
    // installer, or empty when none is kept.
    if (client.isSealed() || product.id == hubProductId)
        return {};

    const auto before = KeptInstallers::earlier (product.id, installed, product.windowsSha256);
    return before.has_value() ? before->version : juce::String();
}

// Only the catalogue's signature is asked for: the installer is the one kept, and its
// pins are the catalogue's, however old, since no other word from the maker is to be had.
juce::String HubFlow::rollBackRefusal (const HubClient::Product& product) const
{
    if (client.isSealed())
        return {};

    if (client.getTrust() != HubClient::Trust::signedByMaker)
        return notSignedCatalogueText;

    // Compares against the version installed now, read from the local products.
    if (rollBackVersion (product, installedVersion (product.name)).isEmpty())
        return nothingToRollBackText;

    return {};
}

bool HubFlow::startRollBackJob (const HubClient::Product& product, Done done)
{
    // Looked up again at start, so a roll back that waited in the queue uses what is kept at that
    // moment. The hub is refused here as well as in rollBackVersion.
    const auto before = KeptInstallers::earlier (product.id, installedVersion (product.name), product.windowsSha256);
    if (! before.has_value() || product.id == hubProductId)
        return false;

    const auto what = "roll back " + product.id + " to " + before->version;
    // Runs the kept installer named by its digest and version, checked against the current
    // catalogue's signers.
    const auto started = installer.startFromKept (product.id, before->sha256, before->version,
                                                  [what, done = std::move (done)] (bool ok, juce::String message)
                                                  {
                                                      hubLog::write (what + (ok ? " done: " : " failed: ") + message);
                                                      if (done)
                                                          done (ok, message);
                                                  },
                                                  product.signers);

    hubLog::write (what + (started ? juce::String (" started from the kept installer") : juce::String (" not started: the worker is busy")));
    return started;
}

bool HubFlow::beginJob (const HubClient::Product& product, QueuedJob job)
{
    // Uninstalls go to their own worker entry; installs and roll backs share startInstallJob.
    // onJobStarted fires only when the worker accepted the job.
    jobRunning = job.kind == JobKind::uninstall ? startUninstallJob (product, job.withModel, std::move (job.onDone))
                                                : startInstallJob (product, std::move (job));

    if (jobRunning && onJobStarted)
        onJobStarted (product.id);

    return jobRunning;
}

bool HubFlow::startInstallJob (const HubClient::Product& product, QueuedJob job)
{
    const auto id = product.id;
    const auto withModel = job.withModel;
    // modelDone ends the job after the voice model; installed either ends the job or schedules the
    // model. Each callback checks alive first.
    const auto modelDone = [this, share = alive, onModelDone = std::move (job.onModelDone)] (bool ok, juce::String message)
    {
        if (! *share)
            return;

        if (onModelDone)
            onModelDone (ok, message);

        jobEnded();
    };

    const auto installed = [this, share = alive, id, withModel, onInstalled = std::move (job.onDone), modelDone] (bool ok, juce::String message)
    {
        if (! *share)
            return;

        // The model follows only a successful install of the main product that asked for it, and
        // only when the model described by modelSource is not already present.
        const auto modelFollows = ok && withModel && id == mainProductId && ! VoiceModelCheck (modelSource).isPresent();

        if (onInstalled)
            onInstalled (ok, message, modelFollows);

        if (! modelFollows)
            return jobEnded();

        // Started later, not from here: the worker's thread may still be winding down.
        juce::Timer::callAfterDelay (voiceModelDelayMs, [this, share, modelDone]
                                     {
                                         // If the worker will not start the model, modelDone
                                         // reports a failure, so the job still ends and the queue
                                         // moves on.
                                         if (*share && ! startVoiceModel (voiceModelDestination(), modelDone))
                                             modelDone (false, {});
                                     });
    };

    // A roll back uses the same installed callback, so rolling back the main product can also
    // fetch the voice model.
    if (job.kind == JobKind::rollBack)
        return startRollBackJob (product, installed);

    // Another digest in the catalogue means another installer: what was kept of an older
    // one stays only as the version to go back to.
    KeptInstallers::forgetOutdated (id, product.windowsSha256, product.version);
    // No model file is passed, so the worker treats this as a product install.
    return startJob (id, product.windowsUrl, product.windowsSha256, installed, {}, product.signers, product.version);
}

juce::String HubFlow::refusalFor (const HubClient::Product& product) const
{
    if (client.isSealed())
        return {};

    // Every way to the Hub's installer comes here: the banner, Update all, an update
    // queued before the policy came, and the command line's --install hub.
    if (product.id == hubProductId && hubUpdatesManaged())
        return hubUpdatesManagedText;

    // Checks run in this order: managed hub, unsigned catalogue, kept installer, expired
    // catalogue, offline. A kept installer matching the digest lets an install through even when
    // the catalogue has expired or the client is offline, but never with an unsigned catalogue.
    if (client.getTrust() != HubClient::Trust::signedByMaker)
        return notSignedCatalogueText;

    // The kept installer was verified against the digest this catalogue still names, and
    // is checked again before it runs: it needs nothing from the service.
    if (product.id != hubProductId && KeptInstallers::find (product.id, product.windowsSha256) != juce::File())
        return {};

    if (client.isCatalogueExpired())
        return expiredCatalogueText;

    if (client.isOffline())
        return offlineText;

    return {};
}

juce::String HubFlow::refusalFor (const HubClient::Product& product, JobKind kind) const
{
    switch (kind)
    {
        case JobKind::rollBack:  return rollBackRefusal (product);
        case JobKind::uninstall: return uninstallRefusal (product);
        case JobKind::install:   break;
    }

    // Plain installs use the one-argument form, which updateHub and beginHubUpdate also call
    // directly.
    return refusalFor (product);
}

juce::String HubFlow::connectionNote() const
{
    // Empty while online, so no note is shown.
    if (! client.isOffline())
        return {};

    juce::String note (juce::CharPointer_UTF8 ("Offline"));
    // Without a signed catalogue there is no date to name, so only the word is returned.
    if (client.getTrust() != HubClient::Trust::signedByMaker)
        return note;

    const auto date = client.getCatalogueDate();
    // Day and short month name, for example 12 Dec, with no year.
    return note + juce::String (juce::CharPointer_UTF8 (" \xc2\xb7 catalogue of ")) + juce::String (date.getDayOfMonth()) + " "
         + date.getMonthName (true);
}

bool HubFlow::startVoiceModel (const juce::File& destination, Done onDone)
{
    // The worker puts the model in place only once its digest matched: no need to hash it again.
    const auto placed = [check = VoiceModelCheck (modelSource), destination, onDone = std::move (onDone)] (bool ok, juce::String message)
    {
        // The placed file is remembered against the source's check only on success.
        if (ok)
            check.remember (destination);

        if (onDone)
            onDone (ok, message);
    };

    // Runs under the main product's id while jobRunning is still set from the install, so
    // isQueuedOrRunning sees the main product as busy until the model ends.
    return startJob (mainProductId, modelSource.url, modelSource.sha256, placed, destination);
}

bool HubFlow::canCancelInstall() const
{
    const auto phase = installer.getPhase();
    // Cancel is offered only while the worker downloads or checks; once installing has begun, the
    // job runs to its end.
    return installer.isThreadRunning() && (phase == HubInstaller::downloading || phase == HubInstaller::checking);
}

void HubFlow::cancelInstall()
{
    if (canCancelInstall())
    {
        hubLog::write (installer.getProductId() + ": cancelled by the user");
        installer.cancel();
    }
}

juce::int64 HubFlow::keptInstallerBytes() const
{
    // A sealed client reports 0 bytes, and removeKeptInstallers removes nothing for it.
    return client.isSealed() ? 0 : KeptInstallers::totalBytes();
}

void HubFlow::removeKeptInstallers()
{
    if (client.isSealed())
        return;

    hubLog::write ("kept installers removed by the user");
    KeptInstallers::removeAll();
}

// The first entry of an id is the one installs use; an entry without a digest names
// nothing that could be kept.
void HubFlow::forgetOutdatedKeptInstallers()
{
    if (client.isSealed())
        return;

    // findProduct returns the first entry of an id, so later duplicates are skipped and cannot
    // forget what the first entry keeps.
    for (const auto& product : client.getProducts())
        if (client.findProduct (product.id) == &product)
            KeptInstallers::forgetOutdated (product.id, product.windowsSha256, product.version);
}

const HubClient::Product* HubFlow::hubUpdate() const
{
    for (const auto& product : client.getProducts())
        if (product.id == hubProductId && hasUpdate (hubVersion, product.version))
            return &product;

    return nullptr;
}

bool HubFlow::hubUpdatesManaged()
{
    // The policy is read on every call, so a policy that arrives during a run takes effect at the
    // next check.
    return StudioPolicy::read().hubUpdatesManaged();
}

const HubClient::Product* HubFlow::offeredHubUpdate() const
{
    // hubUpdate ignores the policy; this offered form respects it.
    return hubUpdatesManaged() ? nullptr : hubUpdate();
}

bool HubFlow::updateHub (Done done)
{
    const auto* hub = hubUpdate();
    // False when there is nothing to update or the client is sealed. True also covers an update
    // already queued or running, or one queued by this call.
    if (hub == nullptr || ! namesInstallerFile (hub->windowsUrl) || client.isSealed())
        return false;

    if (isQueuedOrRunning (hubProductId))
        return true;

    // A refusal is reported through done at once, without queueing.
    if (const auto refusal = refusalFor (*hub); refusal.isNotEmpty())
    {
        hubLog::write ("Hub update not started: " + refusal);
        if (done)
            done (false, refusal);

        return false;
    }

    if (hasJobs() || installer.isThreadRunning())
    {
        // Held outside the queue, it runs only once the queue is empty. isQueued reports it, so
        // the check above stops a second one from replacing it.
        hubUpdateWaiting = [this, done = std::move (done)] { beginHubUpdate (done); };
        // The count includes the running job.
        hubLog::write ("Hub update queued behind " + juce::String ((int) queue.size() + (jobRunning ? 1 : 0)) + " jobs");

        if (! jobRunning)
            startNextJob();

        return true;
    }

    return beginHubUpdate (std::move (done));
}

// Its success quits the Hub, so that word is held back while other jobs still wait.
bool HubFlow::beginHubUpdate (Done done)
{
    const auto* hub = hubUpdate();
    // Checked again when the waiting update finally runs, since a refresh may have removed or
    // changed the hub entry.
    if (hub == nullptr || ! namesInstallerFile (hub->windowsUrl))
    {
        hubLog::write ("Hub update left the queue: no newer Hub with an installer in the catalogue");
        return false;
    }

    if (const auto refusal = refusalFor (*hub); refusal.isNotEmpty())
    {
        hubLog::write ("Hub update left the queue: " + refusal);
        if (done)
            done (false, refusal);

        return false;
    }

    jobRunning = startJob (hubProductId, hub->windowsUrl, hub->windowsSha256,
                           [this, share = alive, done = std::move (done)] (bool ok, juce::String message)
                           {
                               if (! *share)
                                   return;

                               // Success is stored instead of reported; startNextJob calls it only
                               // after all other work has ended.
                               if (ok)
                                   hubUpdateSucceeded = [done, message]
                                   {
                                       if (done)
                                           done (true, message);
                                   };
                               else if (done)
                                   done (false, message);

                               jobEnded();
                           },
                           {}, hub->signers);

    if (jobRunning && onJobStarted)
        onJobStarted (hubProductId);

    return jobRunning;
}

bool HubFlow::isQueued (const juce::String& productId) const
{
    // The hub counts as queued while its update waits or while its success is held back.
    if (productId == hubProductId && (hubUpdateWaiting != nullptr || hubUpdateSucceeded != nullptr))
        return true;

    return std::any_of (queue.begin(), queue.end(), [&productId] (const QueuedJob& job) { return job.productId == productId; });
}

bool HubFlow::isQueuedOrRunning (const juce::String& productId) const
{
    return isQueued (productId) || (jobRunning && installer.getProductId() == productId);
}

bool HubFlow::hasJobs() const
{
    // A held-back hub success counts as work, so new requests queue behind it.
    return jobRunning || ! queue.empty() || hubUpdateWaiting != nullptr || hubUpdateSucceeded != nullptr;
}

void HubFlow::jobEnded()
{
    jobRunning = false;
    startNextJob();
}

void HubFlow::startNextJob()
{
    if (jobRunning)
        return;

    // The worker posts its result a moment before its thread ends, and starts nothing until then.
    if (installer.isThreadRunning())
    {
        // std::exchange sets the flag and returns its old value, so only one poll is scheduled
        // however often this runs; each poll retries after 20 ms.
        if (! std::exchange (waitingForIdleWorker, true))
            juce::Timer::callAfterDelay (idlePollMs, [this, share = alive]
                                         {
                                             if (! *share)
                                                 return;

                                             waitingForIdleWorker = false;
                                             startNextJob();
                                         });
        return;
    }

    while (! queue.empty())
    {
        // Refused or vanished jobs report failure through onDone, and the loop moves on; only a
        // started job returns.
        auto next = std::move (queue.front());
        queue.pop_front();

        // Looked up again: a refresh since the click may have moved the address on.
        const auto* product = client.findProduct (next.productId);
        // Roll backs and uninstalls need no installer address, so only installs are checked
        // against it.
        if (product != nullptr && (next.kind != JobKind::install || namesInstallerFile (product->windowsUrl)))
        {
            if (const auto refusal = refusalFor (*product, next.kind); refusal.isNotEmpty())
            {
                hubLog::write (next.productId + ": left the queue: " + refusal);
                if (next.onDone)
                    next.onDone (false, refusal, false);
                continue;
            }

            if (beginJob (*product, std::move (next)))
                return;
        }
        else
        {
            hubLog::write (next.productId + ": left the queue, no longer in the catalogue with an installer");
            if (next.onDone)
                next.onDone (false, noLongerOfferedText, false);
        }
    }

    // The waiting hub update runs only once the queue is empty; if it starts, the rest waits for
    // it to end.
    if (auto waiting = std::exchange (hubUpdateWaiting, nullptr))
    {
        waiting();
        if (jobRunning)
            return;
    }

    // Reached only with no job running, so the hub's success, which quits the hub, comes last.
    if (auto succeeded = std::exchange (hubUpdateSucceeded, nullptr))
        succeeded();

    // Called whenever startNextJob finds nothing to start, including after a waiting hub update
    // failed to begin.
    if (onJobsEnded)
        onJobsEnded();
}

void HubFlow::dropQueue()
{
    // The held-back hub success is kept, since that update has already run.
    if (queue.empty() && hubUpdateWaiting == nullptr)
        return;

    hubLog::write ("queue dropped: " + juce::String ((int) queue.size() + (hubUpdateWaiting != nullptr ? 1 : 0)) + " jobs");
    queue.clear();
    hubUpdateWaiting = nullptr;
}
