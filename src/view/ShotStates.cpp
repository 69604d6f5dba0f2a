#include "view/HubView.h"

#include "install/LocalProducts.h"

void HubView::applyShotState (const juce::String& state, int pageNumber)
{
    splashUntil = state == "splash" ? 1.0e12 : 0.0;

    if (state.startsWith ("signin"))
        client.signOut();

    if (state != "signin" && state != "signin-error" && state != "splash")
        client.loadDemo();

    if (mode == Mode::screenshot)
        shotStage = std::make_unique<ShotStage> (state);

    installedVersions.clear();

    busy = false;
    toast.clear();
    page = juce::jlimit ((int) home, (int) account, pageNumber);

    if (state == "signin-error")
    {
        signInFailed = true;
        emailEditor.setText ("mara@bluefoxstudio.com", false);
        // Look-alike characters on purpose: the screenshot shows how the field renders 1, O, 0 and l.
        keyEditor.setText ("#1O0l", false);
    }

    if (state == "success")
        showResult ("You're poured in.", "Glaze is ready on this device.");

    updateSignInFields();
    repaint();
}

void HubView::applyShotCatalogue (const juce::var& accountReply, int pageNumber, const juce::String& state)
{
    applyShotState (state, pageNumber);
    client.applyAccount (accountReply);

    if (shotStage != nullptr)
        shotStage->readInstalledVersionsFromMachine();

    installedVersions.clear();

    repaint();
}

// A long catalogue asks for hundreds of versions on every frame, and on Windows each is up
// to four registry reads: what was read stays until the registry may have changed. A paint
// asks that once, as it starts; anything else asks every time.
juce::String HubView::installedVersionOf (const juce::String& productName) const
{
    if (! painting)
        forgetInstalledVersionsIfRegistryChanged();

    if (const auto known = installedVersions.find (productName); known != installedVersions.end())
        return known->second;

    const auto version = shotStage != nullptr ? shotStage->installedVersion (productName) : installedVersion (productName);
    installedVersions.emplace (productName, version);
    return version;
}

updates::InstalledVersion HubView::installedVersionLookup() const
{
    return [this] (const juce::String& productName) { return installedVersionOf (productName); };
}

void HubView::forgetInstalledVersionsIfRegistryChanged() const
{
    if (platform::registryMayHaveChanged())
    {
        installedVersions.clear();
        registryChangeUnseen = true;
    }
}
