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

    repaint();
}

juce::String HubView::installedVersionOf (const juce::String& productName) const
{
    return shotStage != nullptr ? shotStage->installedVersion (productName) : installedVersion (productName);
}
