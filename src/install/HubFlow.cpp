#include "install/HubFlow.h"

#include "install/DownloadName.h"
#include "install/KeptInstallers.h"
#include "install/LocalProducts.h"
#include "support/HubLog.h"

namespace
{
    constexpr juce::int64 presentModelBytes = 100000000;
    constexpr int voiceModelDelayMs = 800;

    juce::File modelIn (juce::File::SpecialLocationType location)
    {
        return juce::File::getSpecialLocation (location).getChildFile ("VocalGlaze/models/ggml-base.en.bin");
    }

    // Download addresses may carry signed query strings; the log keeps where, not how.
    juce::String withoutQuery (const juce::String& url)
    {
        return url.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    }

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

HubFlow::~HubFlow()
{
    *alive = false;
}

bool HubFlow::canSignIn (const juce::String& email, const juce::String& credential)
{
    return email.trim().containsChar ('@') && credential.trim().isNotEmpty();
}

void HubFlow::signIn (const juce::String& email, const juce::String& credential, HubClient::Done done)
{
    hubLog::write ("sign-in as " + maskEmail (email.trim()) + " with " + credentialKind (credential));

    client.login (email, credential, [this, done = std::move (done)] (bool ok, juce::String message)
                  {
                      if (ok)
                          forgetOutdatedKeptInstallers();

                      if (ok)
                          hubLog::write ("signed in; " + juce::String ((int) client.getProducts().size()) + " catalogue entries");
                      else if (client.isSignedIn())
                          hubLog::write ("signed in, but the catalogue did not load: " + message);
                      else
                          hubLog::write ("sign-in not accepted: " + message);

                      done (ok, message);
                  });
}

void HubFlow::refresh (HubClient::Done done)
{
    client.refresh ([this, done = std::move (done)] (bool ok, juce::String message)
                    {
                        if (ok)
                            forgetOutdatedKeptInstallers();

                        if (ok)
                            hubLog::write ("catalogue loaded: " + juce::String ((int) client.getProducts().size()) + " entries");
                        else
                            hubLog::write ("catalogue refresh failed: " + message + (client.isSignedIn() ? "" : " (signed out)"));

                        done (ok, message);
                    });
}

void HubFlow::signOut()
{
    hubLog::write ("signed out");
    client.signOut();
}

bool HubFlow::namesInstallerFile (const juce::String& url)
{
    return isInstallerAddress (url);
}

juce::File HubFlow::voiceModelDestination()
{
    return modelIn (juce::File::userDocumentsDirectory);
}

bool HubFlow::isVoiceModelPresent()
{
    return voiceModelDestination().getSize() > presentModelBytes
           || modelIn (juce::File::commonApplicationDataDirectory).getSize() > presentModelBytes;
}

void HubFlow::setVoiceModelSource (const juce::String& url, const juce::String& sha256)
{
    voiceModelUrl = url;
    voiceModelSha256 = sha256;
}

bool HubFlow::startJob (const juce::String& productId, const juce::String& url, const juce::String& sha256, Done done,
                        const juce::File& modelFile)
{
    const auto what = modelFile != juce::File() ? juce::String ("voice model") : "install " + productId;

    const auto started = installer.start (productId, url, sha256,
                                          [what, done = std::move (done)] (bool ok, juce::String message)
                                          {
                                              hubLog::write (what + (ok ? " done: " : " failed: ") + message);
                                              if (done)
                                                  done (ok, message);
                                          },
                                          modelFile);

    hubLog::write (what + (started ? " started from " + withoutQuery (url) : juce::String (" not started: the worker is busy or there is no address")));
    return started;
}

HubFlow::InstallStart HubFlow::install (const HubClient::Product& product, InstallDone onInstalled, Done onModelDone, bool withModel)
{
    if (! namesInstallerFile (product.windowsUrl))
        return InstallStart::webPageOnly;

    if (client.isSealed())
        return InstallStart::sealed;

    if (installer.isThreadRunning())
        return InstallStart::busy;

    const auto id = product.id;
    startJob (id, product.windowsUrl, product.windowsSha256,
              [this, share = alive, id, withModel, onInstalled = std::move (onInstalled), onModelDone = std::move (onModelDone)] (bool ok, juce::String message)
              {
                  if (! *share)
                      return;

                  const auto modelFollows = ok && withModel && id == mainProductId && ! isVoiceModelPresent();

                  if (onInstalled)
                      onInstalled (ok, message, modelFollows);

                  if (! modelFollows)
                      return;

                  // Started later, not from here: the worker's thread may still be winding down.
                  juce::Timer::callAfterDelay (voiceModelDelayMs, [this, share, onModelDone]
                                               {
                                                   if (*share && ! startVoiceModel (voiceModelDestination(), onModelDone) && onModelDone)
                                                       onModelDone (false, {});
                                               });
              },
              {});

    return InstallStart::started;
}

bool HubFlow::startVoiceModel (const juce::File& destination, Done onDone)
{
    return startJob (mainProductId, voiceModelUrl, voiceModelSha256, std::move (onDone), destination);
}

bool HubFlow::canCancelInstall() const
{
    const auto phase = installer.getPhase();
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

    for (const auto& product : client.getProducts())
        if (client.findProduct (product.id) == &product)
            KeptInstallers::forgetAllBut (product.id, product.windowsSha256);
}

const HubClient::Product* HubFlow::hubUpdate() const
{
    for (const auto& product : client.getProducts())
        if (product.id == hubProductId && product.version.isNotEmpty() && compareVersions (hubVersion, product.version) < 0)
            return &product;

    return nullptr;
}

bool HubFlow::updateHub (Done done)
{
    const auto* hub = hubUpdate();
    if (hub == nullptr || ! namesInstallerFile (hub->windowsUrl) || installer.isThreadRunning() || client.isSealed())
        return false;

    return startJob (hubProductId, hub->windowsUrl, hub->windowsSha256, std::move (done), {});
}
