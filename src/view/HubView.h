#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "account/HubClient.h"
#include "account/ServiceTexts.h"
#include "install/HubFlow.h"
#include "install/TransferRate.h"
#include "install/UpdateRules.h"
#include "look/Primitives.h"
#include "platform/Platform.h"
#include "platform/WebPage.h"
#include "view/ShotStage.h"
#include "view/ZoneElement.h"

#include <unordered_map>

// The whole user interface: one fixed 1100 x 720 component that paints every screen
// itself (splash, sign-in, the signed-in frame and its pages, toast, overlays). Its
// members are defined in the files of the part they belong to, each group below under
// the name of its file: src/view unless another folder is named.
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

    // What is shown over the dimmed frame, taking every click and key until it closes.
    enum class Overlay
    {
        none,
        result,          // a title, a line and Continue: showResult
        confirmUninstall // the uninstall overlay's question
    };

    // The label of a job button while that job waits its turn.
    static constexpr const char* queuedLabel = "Queued";

    enum class Action
    {
        signIn,
        openLink,
        signOut,
        refresh,
        install,
        showInFolder,
        removeKeptInstallers,
        showPage,
        updateHub,
        closeOverlay,
        saveSupportFile,
        cancelInstall,
        updateAll,
        rollBack,
        uninstall,             // asks first, in the overlay
        toggleUninstallModel,  // the overlay's choice to remove the voice model too
        confirmUninstall
    };

    // Where a painted control answers the mouse and the keyboard, and what it does. Every
    // member has its default, so a zone can be written with its first fields alone.
    struct Zone
    {
        juce::Rectangle<float> area {};
        Action action = Action::closeOverlay;
        int page = -1; // the page Action::showPage opens
        // A link's address, or the id of the product a per-product action is for: a position
        // in the catalogue could name another product by the time of the click.
        juce::String param {};
        juce::String label {}; // as drawn
        bool link = false;
        juce::String title {}; // what assistive technology reads, where the label alone says too little
    };

    // Screenshot mode paints made-up states and touches nothing real: no stored session,
    // no request, no download.
    enum class Mode
    {
        live,
        screenshot
    };

    // HubView.cpp: the component itself, its timer, the splash, toast and result overlay.
    explicit HubView (Mode mode = Mode::live);
    ~HubView() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void showToast (const juce::String& text, bool good);
    void showResult (const juce::String& title, const juce::String& body);
    void updateSignInFields();
    // Benchmark seam: frames advanced by the caller instead of the timer.
    void stopAnimating() { stopTimer(); }
    void advanceFrame() { timerCallback(); }

    // ZoneActions.cpp: the mouse over the zones, and what a zone does when it is pressed.
    void mouseMove (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void run (const Zone& zone);
    bool isHovered (juce::Rectangle<float> area) const;

    // Scrolling.cpp and AccessibleZones.cpp: the wheel, and the keyboard.
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;

    // ShotStage.cpp. Screenshot and benchmark seam: a made-up state, then optionally a
    // catalogue whose installed versions come from the registry stand-in. Only a screenshot
    // view stages an installed version or an install in progress.
    void applyShotState (const juce::String& state, int pageNumber);
    void applyShotCatalogue (const juce::var& accountReply, int pageNumber, const juce::String& state = "demo");

    // PartialRepaints.cpp. Reads again what the pages show of this machine (the products'
    // registry values, the voice model's files) and repaints everything when it changed
    // behind the Hub's back: an installer run by hand, an uninstall from Windows' settings.
    // Every two seconds while the window shows, and whenever it is activated.
    void noticeMachineChanges();

    // SignInForm.cpp.
    void doSignIn();

    // InstallPanel.cpp and UpdatesPage.cpp: what the install panel and the Updates page show.
    const HubClient::Product* hubUpdate() const;
    bool isInstalling (const juce::String& productId) const;
    float displayProgress() const;
    juce::String installPhaseText() const;
    // Test and benchmark seam: the voice-model job's address and digest.
    void setVoiceModelSource (const juce::String& url, const juce::String& sha256);

    // Artwork.cpp (src/look).
    juce::Image productImage (const HubClient::Product& product) const;

    // Test seam: who is handed the web pages the view opens, in place of the browser.
    void setPageLauncher (webpage::Launcher launcher) { launchPage = std::move (launcher); }

    // Called once a new Hub has installed, just before the application is asked to quit.
    std::function<void()> onQuitRequested;

    // Every outcome spoken to assistive technology passes here too.
    std::function<void (const juce::String&)> onAnnouncement;

private:
    friend struct HubViewTestAccess;

    // HubView.cpp: the frame, layer by layer.
    void timerCallback() override;
    bool isSplashShowing() const;
    void paintBackdrop (juce::Graphics& g);
    void paintSplash (juce::Graphics& g);
    void paintSignedInFrame (juce::Graphics& g);
    void paintPage (juce::Graphics& g, juce::Rectangle<float> area);
    void paintPageInViewport (juce::Graphics& g);
    void paintToast (juce::Graphics& g);
    juce::Rectangle<float> toastBox (const juce::String& text) const;
    void paintOverlay (juce::Graphics& g);
    void paintBehindOverlay (juce::Graphics& g);
    void paintResultOverlay (juce::Graphics& g);
    static double now() { return juce::Time::getMillisecondCounterHiRes(); }

    // SignInForm.cpp: the sign-in screen and its two text fields.
    void setUpSignInEditors();
    void paintSignIn (juce::Graphics& g);

    // ZoneActions.cpp: hover, the product a zone names, and actions that belong to no page.
    void repaintHoverChange (juce::Point<float> before);
    void runOnProduct (Action action, const HubClient::Product& product);
    void openWebPage (const juce::String& url, const juce::String& openedText);
    void startRefresh();

    // Scrolling.cpp: the page under the fixed rail and banner.
    void scrollIntoView (juce::Rectangle<float> areaAsPainted);
    bool scrollByKey (const juce::KeyPress& key);
    void setScroll (float newScroll);
    bool clampScroll();
    float scrollLimit() const;

    // AccessibleZones.cpp: one focusable element per zone in sight, the focus ring, announcements.
    // Something painted that is read rather than pressed: the install panel's progress.
    struct Readout
    {
        juce::Rectangle<float> area, fullArea;
        juce::String title, value, product;
        size_t zonesBefore = 0; // its place in the reading order, among the zones
        bool inPage = false;
    };

    void keepVisiblePageZones (size_t firstZone, size_t firstReadout, juce::Rectangle<float> clip);
    void exposeZones();
    std::vector<ZoneElement::Spec> describeZones();
    // updatesAvailable: what the Updates page offers, said in its title.
    static juce::String pageTitle (int pageToShow, const juce::String& label, int updatesAvailable = 0);
    juce::String installValueText() const;
    void refocusAfterLoss (const ZoneElement& lost);
    ZoneElement* focusedElement() const;
    bool focusEdgeElement (bool first);
    bool revealPageZone (const ZoneElement& from, bool forwards);
    void setKeyboardInUse (bool inUse);
    void repaintFocusRing();
    void paintFocusRing (juce::Graphics& g);
    void announce (const juce::String& text);

    // PartialRepaints.cpp: what a tick repaints (only what moves, and text that has changed
    // since the last paint drew it), and frames that repaint only what moves.
    bool isAnimating() const;
    juce::String machineState() const;
    // What paints in area, over the backdrop and the underlay, from one frame to the next.
    void markMoving (juce::Rectangle<float> area, std::function<void (juce::Graphics&)> paintMoving);
    bool paintMovingOnly (juce::Graphics& g);
    void drawGround (juce::Graphics& g, juce::Rectangle<int> area, const std::function<void (juce::Graphics&)>& under);
    // What a frame's zones, accessible elements and moving parts depend on, beyond the
    // events that repaint the whole view anyway.
    struct Layout
    {
        int page = -1, overlay = 0, hoverIndex = -1, products = 0, phase = 0;
        float scroll = 0;
        bool requestInFlight = false, canCancel = false, keyboardInUse = false;
        juce::String toast, job;
        juce::Rectangle<int> bounds;

        bool operator== (const Layout& other) const;
    };

    Layout currentLayout() const;
    // paintText, when the text is all its area holds, draws it there over the underlay.
    using TextPainter = std::function<void (juce::Graphics&, const juce::String&)>;
    void markLiveText (juce::Rectangle<float> area, const juce::String& shown, std::function<juce::String()> current, TextPainter paintText = {});
    void repaintMoving();
    void repaintArea (juce::Rectangle<float> area);
    void setToast (const juce::String& text, bool good);
    juce::Rectangle<float> toastArea (const juce::String& text) const;
    juce::String progressText() const;

    // InstalledVersions.cpp: the installed versions a paint asks for, read once per registry change.
    juce::String installedVersionOf (const juce::String& productName) const;
    updates::InstalledVersion installedVersionLookup() const;
    void forgetInstalledVersionsIfRegistryChanged() const;

    // ViewPrimitives.cpp (src/look): the controls every page draws, each leaving its zone.
    void drawLevelBars (juce::Graphics& g, juce::Rectangle<float> area, float progress, float alpha, bool animated);
    // Animated bars lit up to what progress says at each frame.
    void drawMovingBars (juce::Graphics& g, juce::Rectangle<float> area, std::function<float()> progress, float alpha);
    void drawLink (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, Action action, int pageToShow,
                   const juce::String& param, juce::Justification justification, const juce::String& title = {});
    // The link beside a page's title that asks the service again.
    void drawRefreshLink (juce::Graphics& g, juce::Rectangle<float> pageArea, const juce::String& text);
    // Where the links beside a page's title sit, right-aligned, and how wide one is.
    static juce::Rectangle<float> titleLinkBand (juce::Rectangle<float> pageArea);
    static juce::Font linkFont();
    static float linkWidth (const juce::String& text);
    void drawButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, Action action, int pageToShow,
                     const juce::String& param, ButtonStyle style, const juce::String& title = {});

    // Rail.cpp: the navigation rail and the account block under it.
    void drawRail (juce::Graphics& g, juce::Rectangle<float> area);
    void drawRailEntry (juce::Graphics& g, juce::Rectangle<float> entry, const juce::String& label, Page entryPage);
    void drawAccountBlock (juce::Graphics& g, juce::Rectangle<float> block);
    juce::String accountStatusText() const;
    HubClient::Waiting announceBusyService();
    int countUpdates() const;

    // HomePage.cpp.
    void paintHome (juce::Graphics& g, juce::Rectangle<float> area);
    void paintEmptyHome (juce::Graphics& g, juce::Rectangle<float> area);
    void drawHomeHero (juce::Graphics& g, juce::Rectangle<float> hero, const HubClient::Product& product);
    void drawHeroStatus (juce::Graphics& g, juce::Rectangle<float> column, const HubClient::Product& product);
    float drawBrewingStrip (juce::Graphics& g, juce::Rectangle<float> area);

    // MyProductsPage.cpp: the shelf of product cards.
    // Where a card's parts go: artwork well and artwork, name, tagline, status, then its controls.
    struct CardLayout
    {
        juce::Rectangle<float> well, art, name, tagline, status, actions;
    };

    void paintMyProducts (juce::Graphics& g, juce::Rectangle<float> area);
    void drawShelfSection (juce::Graphics& g, juce::Rectangle<float>& area, const juce::String& label,
                           const std::vector<const HubClient::Product*>& products);
    static CardLayout layOutCard (juce::Rectangle<float> area);
    void drawProductCard (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& product);
    void drawCardActions (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& product, const juce::String& installed);
    static juce::String installButtonLabel (const juce::String& installed, const juce::String& latest);
    juce::String rollBackOffer (const HubClient::Product& product) const;

    // UpdatesPage.cpp (src/install): the rows, Update all, and the Hub's own update.
    void paintUpdates (juce::Graphics& g, juce::Rectangle<float> area);
    void drawUpdateRow (juce::Graphics& g, juce::Rectangle<float>& rows, const juce::String& title, const juce::String& subtitle,
                        const juce::String& installed, const juce::String& latest, Action action, const juce::String& productId,
                        bool installing, const HubClient::Product* entry);
    void drawUpdateOffer (juce::Graphics& g, juce::Rectangle<float> column, Action action, const juce::String& productId, const juce::String& name);
    void drawHubBanner (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& hub);
    juce::String hubBannerText() const;
    std::vector<juce::String> updatesToQueue() const;
    void updateAll();
    void updateHub();
    void quitForNewHub();

    // InstallPanel.cpp (src/install): installing and rolling back from the window, and the
    // panel that shows a job's progress in place of its button.
    void install (const HubClient::Product& product);
    void rollBack (const HubClient::Product& product);
    HubFlow::Done modelDoneToast();
    void showJobStart (HubFlow::InstallStart start, const HubClient::Product& product, const std::function<juce::String()>& refusal);
    // Install, Reinstall or Update, or "Queued" while that job waits its turn; name is what
    // it acts on, for those who cannot see the card or row it stands in.
    void drawJobButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, Action action, const juce::String& productId,
                        const juce::String& name);
    void drawInstallPanel (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& product);
    void openDownloadPage (const juce::String& url);
    void sampleTransferRate();
    juce::String installDetailText() const;
    bool isShowingStagedInstall() const { return shotStage != nullptr && shotStage->isInstalling(); }

    // UninstallOverlay.cpp (src/install): the card's Uninstall link asks first, in an overlay.
    void askToUninstall (const HubClient::Product& product);
    void uninstall();
    void paintUninstallOverlay (juce::Graphics& g);

    // HelpPage.cpp.
    void paintHelp (juce::Graphics& g, juce::Rectangle<float> area);
    void saveSupportFile();
    juce::String displayDescription() const;

    // AccountPage.cpp.
    void paintAccount (juce::Graphics& g, juce::Rectangle<float> area);
    void drawKeptInstallersRow (juce::Graphics& g, juce::Rectangle<float> row, float labelWidth);
    void removeKeptInstallers();

    // A worker's result, handed on only while the view still exists: results arrive posted,
    // and the window may have closed in the meantime.
    template <typename Handler>
    auto whileShowing (Handler handle)
    {
        return [safeThis = juce::Component::SafePointer<HubView> (this), handle] (auto... result)
        {
            if (auto* view = safeThis.getComponent())
                handle (*view, result...);
        };
    }

    HubFlow flow;
    HubClient& client { flow.getClient() };
    const HubInstaller& installer { flow.getInstaller() };
    juce::TextEditor emailEditor, keyEditor;
    std::vector<Zone> zones;
    juce::Point<float> mousePos { -1.0f, -1.0f };
    int hoverIndex = -1;
    int page = home;
    bool requestInFlight = false; // a sign-in or a refresh awaits the service
    bool toastGood = true;
    bool signInFailed = false;
    juce::String toast;
    juce::String signInMessage;
    double toastUntil = 0;
    double splashUntil = 0;
    float scroll = 0;
    float contentHeight = 0;
    float animationPhase = 0; // where the meters' bars are in their sway, a thirtieth more each frame
    juce::Rectangle<float> viewport;
    juce::Image artImage, logoImage;
    Overlay overlay = Overlay::none;
    juce::String resultTitle, resultBody;
    // What the uninstall overlay asks about: the product, and whether its voice model goes too.
    juce::String uninstallProductId;
    bool uninstallRemovesModel = false;
    juce::int64 uninstallModelBytes = -1;
    const Mode mode;
    std::unique_ptr<ShotStage> shotStage;
    webpage::Launcher launchPage = platform::launchBrowser;

    // What the keyboard and assistive technology are offered of the last frame.
    std::vector<Readout> readouts;
    std::vector<Zone> pageZones; // the page's zones as painted, visible or not
    std::vector<int> visiblePageZones; // for each page zone left in zones, its place in pageZones
    size_t firstPageZone = 0, firstOverlayZone = 0;
    float pageZonesScroll = 0;
    std::vector<std::unique_ptr<ZoneElement>> zoneElements;
    int focusAfterPaint = -1; // a page zone scrolled to by Tab, focused once it is exposed
    juce::String focusAfterOverlay; // the key of the control that opened the overlay
    bool keyboardInUse = false;

    struct LiveText
    {
        juce::Rectangle<float> area;
        juce::String shown; // as the window has it, which is not always what a paint computed
        std::function<juce::String()> current;
        bool known = true;
        TextPainter paint;
        std::function<void (juce::Graphics&)> under;
    };

    // A drawing that moves while everything around it holds still, and what lies under it.
    struct MovingPart
    {
        juce::Rectangle<float> area;
        std::function<void (juce::Graphics&)> under, paint;
    };

    std::vector<MovingPart> movingParts;
    // What lies under each moving piece, kept from the frame's layout until the next.
    struct Ground
    {
        juce::Rectangle<int> area;
        float scale = 0;
        juce::Image image;
    };
    std::vector<Ground> grounds;
    // What a container being painted puts under what moves inside it: its card.
    std::function<void (juce::Graphics&)> underlay;
    Layout layoutOfLastPaint; // what the zones and moving parts were laid out for
    int layoutsPainted = 0;
    std::vector<LiveText> liveTexts, liveTextsBefore;
    juce::RectangleList<int> askedOfThisPaint;
    juce::Rectangle<float> movingClip, signInToastLine;
    bool animatedLastTick = false, splashLastTick = true;
    juce::String jobLastTick;
    juce::String lastMachineState, lastModelStamps;
    struct NameHash
    {
        size_t operator() (const juce::String& name) const noexcept { return name.hash(); }
    };
    mutable std::unordered_map<juce::String, juce::String, NameHash> installedVersions; // by product name, as last read
    mutable bool registryChangeUnseen = false; // by the look at the machine, that is
    bool painting = false;
    double nextMachineLook = 0;

    // Every repaint asked of the view since it last painted, its children's included.
    juce::RectangleList<int> unpainted;
    juce::Image overlayBackdrop;
    float overlayBackdropScale = 0;
    bool backdropShown = true; // off only where a benchmark times a screen's content alone

    TransferRate transferRate;


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HubView)
};

