#include "view/HubView.h"

#include "install/LocalProducts.h"

void HubView::applyShotState (const juce::String& state, int pageNumber)
{
    splashUntil = state == "splash" ? 1.0e12 : 0.0;

    if (state.startsWith ("signin"))
        client.signOut();

    if (state != "signin" && state != "signin-error" && state != "splash")
    {
        client.loadDemo();
        demoInstalledVersion() = "0.4.1";
    }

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

    if (state == "installing")
        installProgress = 0.67f;

    if (state == "success")
        showResult ("You're poured in.", "Glaze is ready on this device.");

    updateSignInFields();
    repaint();
}
