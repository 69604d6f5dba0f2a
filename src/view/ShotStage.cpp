/*
 * Stages a named screenshot state on a real view: applyShotState signs out or loads demo data,
 * resets page, toast and request flags, and in screenshot mode gives the view a ShotStage that
 * answers installed versions. applyShotCatalogue applies the state first, then the account reply,
 * and may switch the stage to reading this machine.
 */
#include "view/ShotStage.h"

#include "install/LocalProducts.h"
#include "view/HubView.h"

ShotStage::ShotStage (const juce::String& state)
{
    if (state != "signin" && state != "signin-error" && state != "splash")
        demoVersion = "0.4.1";

    if (state == "installing")
        installProgress = 0.67f;
}

// Sign-in and splash states, or a cleared stage, ask the machine; any other state reports a
// version only for that product, matched ignoring case.
juce::String ShotStage::installedVersion (const juce::String& productName) const
{
    if (demoVersion.isEmpty())
        return ::installedVersion (productName);

    return productName.equalsIgnoreCase ("VOCALGLAZE") ? demoVersion : juce::String();
}

// The view's side: a made-up state staged on a real view, which a screenshot then paints.
void HubView::applyShotState (const juce::String& state, int pageNumber)
{
    splashUntil = state == "splash" ? 1.0e12 : 0.0;

    if (state.startsWith ("signin"))
        client.signOut();

    if (state != "signin" && state != "signin-error" && state != "splash")
        client.loadDemo();

    if (mode == Mode::screenshot)
        shotStage = std::make_unique<ShotStage> (state);

    // Otherwise installedVersionOf keeps returning the previous state's cached answers.
    installedVersions.clear();

    requestInFlight = false;
    toast.clear();
    // Out-of-range page numbers clamp to home or account.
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
