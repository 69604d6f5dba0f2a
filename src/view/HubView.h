#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "account/HubClient.h"
#include "install/HubFlow.h"
#include "look/Primitives.h"

// The whole user interface: one fixed 1100 x 720 component that paints every screen
// itself (splash, sign-in, the signed-in frame and its pages, toast, result overlay).
// Its members are defined in the files of the subsystem they belong to.
class HubView : public juce::Component,
                private juce::Timer
{
public:
    enum Page
    {
        home = 0,
        myProducts = 1,
        updates = 2,
        help = 3,
        account = 4
    };

    enum class Modal
    {
        none,
        success
    };

    enum class Action
    {
        signIn,
        openLink,
        signOut,
        refresh,
        install,
        showInFolder,
        showPage,
        updateHub,
        closeModal,
        saveSupportFile
    };

    struct Hot
    {
        juce::Rectangle<float> area;
        Action action = Action::closeModal;
        int index = -1;
        juce::String param;
    };

    HubView();
    ~HubView() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    void run (const Hot& hot);
    bool isHovered (juce::Rectangle<float> area) const;

    void showToast (const juce::String& text, bool good);
    void showResult (const juce::String& title, const juce::String& body);
    void applyShotState (const juce::String& state, int pageNumber);
    void updateSignInFields();
    void doSignIn();

    const HubClient::Product* hubUpdate() const;
    bool isInstalling (const juce::String& productId) const;
    float displayProgress() const;
    juce::String installPhaseText() const;

    juce::Image productImage (const HubClient::Product& product) const;

    // Test and benchmark seam: the voice-model job's address and digest.
    void setVoiceModelSource (const juce::String& url, const juce::String& sha256);

    // Called once a new Hub has installed, just before the application is asked to quit.
    std::function<void()> onQuitRequested;

private:
    friend struct HubViewTestAccess;

    void timerCallback() override;
    void setUpSignInEditors();

    void paintSplash (juce::Graphics& g);
    void paintSignedInFrame (juce::Graphics& g);
    void paintToast (juce::Graphics& g, juce::Rectangle<float> content);
    void paintResultOverlay (juce::Graphics& g);
    void paintSignIn (juce::Graphics& g);
    void paintPage (juce::Graphics& g, juce::Rectangle<float> area);

    void drawRail (juce::Graphics& g, juce::Rectangle<float> area);
    void drawRailEntry (juce::Graphics& g, juce::Rectangle<float> entry, const juce::String& label, Page entryPage);
    void drawAccountBlock (juce::Graphics& g, juce::Rectangle<float> block);
    void drawHubBanner (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& hub);
    void paintHome (juce::Graphics& g, juce::Rectangle<float> area);
    void paintEmptyHome (juce::Graphics& g, juce::Rectangle<float> area);
    void drawHomeHero (juce::Graphics& g, juce::Rectangle<float> hero, const HubClient::Product& product);
    void drawHeroStatus (juce::Graphics& g, juce::Rectangle<float> column, const HubClient::Product& product);
    float drawBrewingStrip (juce::Graphics& g, juce::Rectangle<float> area);
    void paintMyProducts (juce::Graphics& g, juce::Rectangle<float> area);
    void drawShelfSection (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& label,
                           const std::vector<const HubClient::Product*>& products);
    void drawProductCard (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& product);
    void drawCardActions (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& product, const juce::String& installed);
    static juce::String installButtonLabel (const juce::String& installed, const juce::String& latest);
    void paintUpdates (juce::Graphics& g, juce::Rectangle<float> area);
    void drawUpdateRow (juce::Graphics& g, juce::Rectangle<float>& rows, const juce::String& title, const juce::String& subtitle,
                        const juce::String& installed, const juce::String& latest, Action action, int index,
                        bool installing, const HubClient::Product* entry);
    void drawUpdateOffer (juce::Graphics& g, juce::Rectangle<float> column, Action action, int index);
    void paintHelp (juce::Graphics& g, juce::Rectangle<float> area);
    void paintAccount (juce::Graphics& g, juce::Rectangle<float> area);
    void drawInstallPanel (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& product);

    void drawLevelBars (juce::Graphics& g, juce::Rectangle<float> area, float progress, float alpha, bool animated);
    void drawLink (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, Action action, int index,
                   const juce::String& param, juce::Justification justification);
    void drawButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, Action action, int index,
                     const juce::String& param, ButtonStyle style);

    void startRefresh();
    void install (int index);
    void updateHub();
    void quitForNewHub();
    void saveSupportFile();
    juce::String displayDescription() const;
    void startVoiceModel (const juce::File& destination);

    static double now() { return juce::Time::getMillisecondCounterHiRes(); }
    bool isSplashShowing() const { return now() < splashUntil + 400.0; }
    int countUpdates() const;
    bool anyInstalledProductIsOlder() const;

    HubFlow flow;
    HubClient& client { flow.getClient() };
    const HubInstaller& installer { flow.getInstaller() };
    juce::TextEditor emailEditor, keyEditor;
    std::vector<Hot> hots;
    juce::Point<float> mousePos { -1.0f, -1.0f };
    int hoverIndex = -1;
    int page = home;
    bool busy = false;
    bool toastGood = true;
    bool signInFailed = false;
    juce::String toast;
    juce::String signInMessage;
    double toastUntil = 0;
    double splashUntil = 0;
    float scroll = 0;
    float contentHeight = 0;
    float clock = 0;
    juce::Rectangle<float> viewport;
    juce::Image artImage, logoImage;
    Modal modal = Modal::none;
    juce::String modalTitle, modalBody;
    float installProgress = -1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubView)
};

// Service failures arrive in capitals; the form and the refresh toast show them calmer.
juce::String toSentenceCase (const juce::String& text);
