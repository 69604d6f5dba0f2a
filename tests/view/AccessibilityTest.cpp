/*
 * Checks that the Hub view's accessible elements follow what it paints. Each element's role, title
 * and order must agree between the Tab order and the focus traverser, and each must survive a
 * repaint as the same object. Pressed through accessibility, an element must leave the view as a
 * click on its zone does. Keyboard tests cover Return and Space, scroll keys, Tab past the last
 * visible control, focus on a part-hidden control, Escape on an overlay and the focus ring.
 * SilentFailures adds a local service that answers the catalogue with 502.
 */
#include "support/HubViewTestAccess.h"
#include "support/LocalServer.h"
#include "support/RegistryStandIn.h"
#include "support/ScratchHome.h"
#include "support/ScreenElements.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    // Only the three roles the tables use get a word; any other reads other, so an unexpected role
    // shows up in the compared text.
    juce::String roleName (juce::AccessibilityRole role)
    {
        if (role == juce::AccessibilityRole::button)
            return "button";
        if (role == juce::AccessibilityRole::hyperlink)
            return "link";
        if (role == juce::AccessibilityRole::progressBar)
            return "progress";
        return "other";
    }

    // One element as a screen reader meets it: "role: title", and "= value" for a readout.
    juce::String describe (juce::Component& c)
    {
        // Any component that is not a ZoneElement is described as an edit by its title; the tables
        // list the two sign-in fields this way.
        auto* element = dynamic_cast<ZoneElement*> (&c);
        if (element == nullptr)
            return "edit: " + c.getTitle();

        // A handler is made just for this description; a value interface, as on the installing
        // panel, adds its current value.
        const auto handler = element->createAccessibilityHandler();
        auto text = roleName (handler->getRole()) + ": " + handler->getTitle();
        if (auto* value = handler->getValueInterface())
            text << " = " << value->getCurrentValueAsString();

        return text;
    }

    // The catalogue of the demo account with the Hub's own entry, at a newer version.
    const char* const demoWithNewerHub = R"({"products": [
        {"id": "vocalglaze", "name": "VOCALGLAZE", "version": "0.4.2", "downloads": {"windows": {"url": "x.exe"}}},
        {"id": "glaze-tune", "name": "GLAZE TUNE", "status": "coming_soon"},
        {"id": "hub", "name": "VOCALGLAZE Hub", "version": "0.6.0"}]})";

    using screenElements::withRail;

    // state and page go to applyShotState, and elements is the one list that both orders must
    // equal.
    struct TreeCase
    {
        const char* name;
        const char* state;
        int page;
        const char* catalogue; // null for the demo account
        juce::StringArray elements;
    };

    // In the newer-Hub row the rail is passed in full, with Updates reading 2 available once the
    // Hub's own entry counts. Update Glaze Hub is listed twice: first the banner's, then the
    // page's row.
    const TreeCase treeCases[] {
        { "sign-in form", "signin", 0, nullptr, screenElements::signIn },
        { "sign-in error", "signin-error", 0, nullptr,
          { "edit: E-mail", "edit: Order number or license key", "button: Try again", "link: Contact support" } },
        { "Home", "demo", HubView::home, nullptr, screenElements::home },
        { "My products: announced cards offer nothing", "demo", HubView::myProducts, nullptr, screenElements::myProducts },
        { "Updates", "demo", HubView::updates, nullptr, withRail ({ "link: Check again", "button: Update Glaze" }) },
        { "Help", "demo", HubView::help, nullptr, withRail ({ "link: Still stuck? Contact support", "link: Save a support file" }) },
        { "Account", "demo", HubView::account, nullptr, withRail ({ "button: Sign out" }) },
        { "installing: the panel is read as progress", "installing", HubView::home, nullptr,
          withRail ({ "progress: Installing Glaze = Installing AU component, 67 percent", "link: See all, My products, page" }) },
        { "a newer Hub: the banner between rail and page", "demo", HubView::updates, demoWithNewerHub,
          withRail ({ "button: Update Glaze Hub", "link: Check again", "button: Update Glaze", "button: Update Glaze Hub" },
                    { "button: Home, page", "button: My products, page", "button: Updates, 2 available", "button: Help, page", "button: Account, page" }) },
        { "result overlay: only its own button", "success", HubView::home, nullptr, { "button: Continue" } },
    };

    // The demo's picture on a live view: the main product installed at the version before the catalogue's.
    void installOlderMainProduct (const ScratchHome& scratch)
    {
        RegistryStandIn (scratch).setInstalled ("VOCALGLAZE", "0.4.1");
    }

    struct Accessibility : ::testing::Test
    {
        void SetUp() override
        {
            // Set before the view is built, to a loopback port taken from LocalServer::unusedPort.
            ScratchHome::setVariable ("GV_HUB_API", "http://127.0.0.1:" + juce::String (LocalServer::unusedPort()));
            installOlderMainProduct (scratch);
            makeView (HubView::Mode::live);
        }

        void makeView (HubView::Mode mode)
        {
            view = std::make_unique<HubView> (mode);
            // The timer is stopped so that state changes only through the test's own steps.
            A::stopTimer (*view);
            view->onAnnouncement = [this] (const juce::String& text) { announced.add (text); };
        }

        void TearDown() override
        {
            // Waits for any install thread before destroying the view; scratch is kept, so tests
            // can call TearDown then SetUp to start again from a new view.
            pumpUntil ([this] { return ! A::installer (*view).isThreadRunning(); });
            view.reset();
        }

        void show (const char* state, int page, const char* catalogue = nullptr)
        {
            // Only a screenshot view stages an install that is not running.
            if (juce::String (state) == "installing")
                makeView (HubView::Mode::screenshot);

            // A given catalogue replaces the demo's after the state is set; the paint comes last,
            // and the element lists are read after it.
            view->applyShotState (state, page);
            if (catalogue != nullptr)
                A::client (*view).applyAccount (juce::JSON::parse (catalogue));

            A::paint (*view);
        }

        juce::StringArray tabOrder()
        {
            juce::StringArray seen;
            for (auto* c : A::tabOrder (*view))
                seen.add (describe (*c));
            return seen;
        }

        // What the accessibility tree lists under the view, in its own order: the
        // focusable elements, passing over the editors' insides.
        juce::StringArray readingOrder()
        {
            juce::StringArray seen;
            for (auto* c : view->createFocusTraverser()->getAllComponents (view.get()))
                if (dynamic_cast<ZoneElement*> (c) != nullptr || dynamic_cast<juce::TextEditor*> (c) != nullptr)
                    seen.add (describe (*c));
            return seen;
        }

        // Looks only in the Tab order, so an element wholly out of sight is not found.
        ZoneElement& element (const juce::String& title)
        {
            for (auto* c : A::tabOrder (*view))
                if (auto* e = dynamic_cast<ZoneElement*> (c); e != nullptr && e->getTitle() == title)
                    return *e;

            // On a miss the failure is recorded and a static blank element is returned, so the
            // test goes on without a dangling reference.
            ADD_FAILURE() << "no element titled " << title << " among " << tabOrder().joinIntoString (" | ");
            static ZoneElement none { ZoneElement::Spec() };
            return none;
        }

        ScratchHome scratch;
        std::unique_ptr<HubView> view;
        juce::StringArray announced;
    };

    // Puts what a press may change into one string: page, scroll, sign-in, overlay, toast text and
    // the installer's product id. Equal strings count as the same outcome.
    juce::String signature (HubView& v)
    {
        return juce::String (A::page (v)) + " scroll " + juce::String (A::scroll (v)) + (A::client (v).isSignedIn() ? " signed in" : " signed out")
               + (A::overlay (v) == HubView::Overlay::none ? "" : " overlay") + " toast '" + A::toast (v) + "' job '"
               + A::installer (v).getProductId() + "'";
    }
} // namespace

TEST_F (Accessibility, ElementsFollowThePictureInTitleRoleAndOrder)
{
    for (const auto& c : treeCases)
    {
        SCOPED_TRACE (c.name);
        // TearDown then SetUp gives each row a fresh live view; show swaps in a screenshot view
        // for the installing row.
        TearDown();
        SetUp();
        show (c.state, c.page, c.catalogue);

        EXPECT_EQ (tabOrder().joinIntoString ("\n"), c.elements.joinIntoString ("\n"));
        EXPECT_EQ (readingOrder().joinIntoString ("\n"), c.elements.joinIntoString ("\n")) << "screen readers and Tab must agree";

        for (auto* component : A::tabOrder (*view))
        {
            auto* e = dynamic_cast<ZoneElement*> (component);
            if (e == nullptr)
                continue;

            // Every control must be focusable, must offer press exactly when it has no value
            // interface, and must take no mouse clicks itself, leaving them to the painted zone
            // under it.
            const auto handler = e->createAccessibilityHandler();
            EXPECT_TRUE (handler->getCurrentState().isFocusable()) << e->getTitle();
            EXPECT_EQ (handler->getActions().contains (juce::AccessibilityActionType::press), handler->getValueInterface() == nullptr)
                << e->getTitle() << ": controls are pressed, readouts are read";
            bool clicks = true, childClicks = true;
            e->getInterceptsMouseClicks (clicks, childClicks);
            EXPECT_FALSE (clicks) << e->getTitle() << ": the painted zone takes the mouse";
        }
    }
}

TEST_F (Accessibility, ElementsStayTheSameAcrossRepaints)
{
    show ("demo", HubView::home);
    // After a repaint the element's address is compared, not just its title.
    auto* before = &element ("Update Glaze");
    A::paint (*view);
    EXPECT_EQ (&element ("Update Glaze"), before) << "a new element each frame would lose the focus and a reader's place";
}

// Each control, pressed through its accessibility action, leaves the view as a click on its
// zone does. Links to the browser, the file browser and the network stay out of the table.
TEST_F (Accessibility, PressingAnElementDoesWhatAClickOnItsZoneDoes)
{
    struct Case
    {
        const char* state;
        int page;
        const char* title;
    };

    const Case cases[] {
        { "demo", HubView::home, "Home, page" },
        { "demo", HubView::home, "My products, page" },
        { "demo", HubView::home, "Updates, 1 available" },
        { "demo", HubView::home, "Help, page" },
        { "demo", HubView::home, "Account, page" },
        { "demo", HubView::home, "Update Glaze" },
        { "demo", HubView::home, "See all, My products, page" },
        { "demo", HubView::myProducts, "Update Glaze" },
        { "demo", HubView::updates, "Update Glaze" },
        { "demo", HubView::account, "Sign out" },
        { "success", HubView::home, "Continue" },
        { "signin", HubView::home, "Pour in Glaze" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.state) + " " + juce::String (c.page) + " " + c.title);

        // The click runs on a fresh view and its signature is kept. The view is then rebuilt so
        // the press starts from the same state, and rebuilt again for the next row.
        show (c.state, c.page);
        const auto zone = element (c.title).getBounds().toFloat().getCentre();
        // Only mouseUp is sent, at the element's centre, through A::mouseAt.
        view->mouseUp (A::mouseAt (*view, zone));
        const auto clicked = signature (*view);
        TearDown();
        SetUp();

        show (c.state, c.page);
        element (c.title).createAccessibilityHandler()->getActions().invoke (juce::AccessibilityActionType::press);
        EXPECT_EQ (signature (*view), clicked);
        TearDown();
        SetUp();
    }
}

TEST_F (Accessibility, ReturnAndSpacePressAndOtherKeysGoOnToTheView)
{
    show ("demo", HubView::home);
    EXPECT_TRUE (element ("Help, page").keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_EQ (A::page (*view), HubView::help);

    EXPECT_TRUE (element ("Account, page").keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
    EXPECT_EQ (A::page (*view), HubView::account);

    // The element does not consume Page Down: it returns false and the page stays, leaving the key
    // to the view.
    EXPECT_FALSE (element ("Home, page").keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));
    EXPECT_EQ (A::page (*view), HubView::account);
}

TEST_F (Accessibility, KeysScrollThePageWithinItsContent)
{
    show ("demo", HubView::myProducts);
    // The largest scroll is content height less viewport height; it must be over 300 so that the
    // steps do not all clamp at once.
    const auto limit = A::contentHeight (*view) - A::viewport (*view).getHeight();
    ASSERT_GT (limit, 300.0f);

    struct Step
    {
        int key;
        float scroll;
    };

    // Arrow keys move 48, page keys move 620, and Home and End go to the ends. Every expected
    // value is clamped to 0 to limit, so Up at the top stays at 0.
    const Step steps[] {
        { juce::KeyPress::downKey, 48 },
        { juce::KeyPress::pageDownKey, 48 + 620 },
        { juce::KeyPress::pageDownKey, limit },
        { juce::KeyPress::upKey, limit - 48 },
        { juce::KeyPress::homeKey, 0 },
        { juce::KeyPress::upKey, 0 },
        { juce::KeyPress::endKey, limit },
        { juce::KeyPress::pageUpKey, limit - 620 },
    };

    for (const auto& s : steps)
    {
        // The view must take each key, even one that cannot move the page.
        EXPECT_TRUE (view->keyPressed (juce::KeyPress (s.key)));
        EXPECT_FLOAT_EQ (A::scroll (*view), juce::jlimit (0.0f, limit, s.scroll)) << "after key " << s.key;
    }
}

namespace
{
    // Four released products: below the banner the second row lies wholly under the viewport,
    // without it the second row's buttons show their top few pixels.
    juce::String fourReleased (bool newerHub)
    {
        juce::StringArray entries;
        // A version and a Windows download give each product an Install button; the Hub's own
        // entry at 0.6.0 brings the banner.
        for (const auto* id : { "glaze-a", "glaze-b", "glaze-c", "glaze-d" })
            entries.add (R"({"id": ")" + juce::String (id) + R"(", "name": ")" + juce::String (id).toUpperCase()
                         + R"(", "version": "1.0", "downloads": {"windows": {"url": "x.exe"}}})");
        if (newerHub)
            entries.add (R"({"id": "hub", "name": "VOCALGLAZE Hub", "version": "0.6.0"})");
        return R"({"products": [)" + entries.joinIntoString (",") + "]}";
    }
} // namespace

TEST_F (Accessibility, TabPastTheLastControlInSightScrollsOnToTheNext)
{
    const auto shelf = fourReleased (true);
    show ("demo", HubView::myProducts, shelf.toRawUTF8());
    ASSERT_FALSE (tabOrder().contains ("button: Install GLAZE-D")) << "wholly out of sight, so not offered";

    const auto tab = juce::KeyPress (juce::KeyPress::tabKey);
    // Tab from B is not taken, since C is in sight; Tab from C, the last in sight, is taken and
    // scrolls on.
    EXPECT_FALSE (element ("Install GLAZE-B").keyPressed (tab)) << "the next control is in sight: Tab goes on as usual";
    EXPECT_TRUE (element ("Install GLAZE-C").keyPressed (tab));
    EXPECT_GT (A::scroll (*view), 0.0f);

    // The repaint rebuilds the elements at the new scroll before D is looked up again.
    A::paint (*view);
    const auto& revealed = element ("Install GLAZE-D").getSpec();
    EXPECT_EQ (revealed.area, revealed.fullArea) << "scrolled wholly into view";
    EXPECT_FALSE (tabOrder().contains ("link: Refresh")) << "the page's top went out of sight";

    const auto shiftTab = juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0);
    EXPECT_TRUE (element ("Install GLAZE-A").keyPressed (shiftTab)) << "and Shift+Tab goes back up to it";
    A::paint (*view);
    EXPECT_TRUE (tabOrder().contains ("link: Refresh"));
}

TEST_F (Accessibility, FocusingAControlPartlyInSightScrollsItIntoView)
{
    const auto shelf = fourReleased (false);
    show ("demo", HubView::myProducts, shelf.toRawUTF8());
    auto& partly = element ("Install GLAZE-D");
    ASSERT_NE (partly.getSpec().area, partly.getSpec().fullArea);

    // focusGained is called directly with the Tab cause. The expected scroll below takes the
    // control's full bottom plus 16 and subtracts 26 + 668.
    partly.focusGained (juce::Component::focusChangedByTabKey);
    EXPECT_TRUE (A::keyboardInUse (*view)) << "arriving by Tab shows the ring";
    EXPECT_FLOAT_EQ (A::scroll (*view), partly.getSpec().fullArea.getBottom() + 16 - (26 + 668));
}

TEST_F (Accessibility, EscapeClosesTheOverlayAndTheOverlayHoldsTheKeys)
{
    show ("success", HubView::myProducts);
    // With the overlay up, the view leaves Page Down alone and the page behind keeps scroll 0.
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::pageDownKey)));
    EXPECT_FLOAT_EQ (A::scroll (*view), 0.0f) << "the page behind the overlay does not scroll";

    EXPECT_TRUE (view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (A::overlay (*view), HubView::Overlay::none);
    EXPECT_FALSE (view->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "with nothing to close, Escape is not taken";
}

TEST_F (Accessibility, TheFocusRingShowsOnlyWhileTheKeyboardIsInUse)
{
    show ("demo", HubView::home);
    EXPECT_FALSE (A::keyboardInUse (*view)) << "no ring before a key is pressed";

    // keyStateChanged(true) counts as keyboard use; any mouseUp, here at 600, 600, ends it.
    view->keyStateChanged (true);
    EXPECT_TRUE (A::keyboardInUse (*view));

    view->mouseUp (A::mouseAt (*view, { 600, 600 }));
    EXPECT_FALSE (A::keyboardInUse (*view)) << "a click puts the ring away";
}

TEST_F (Accessibility, OutcomesAreAnnounced)
{
    show ("demo", HubView::home);
    // Three outcomes are announced in order: a toast, a result given as title and message joined
    // by a space, and a sign-in refused for an e-mail without @.
    view->showToast ("Ready to pour. Rescan plug-ins in your DAW.", true);
    view->showResult ("You're poured in.", "Glaze is ready on this device.");

    view->applyShotState ("signin", 0);
    A::emailEditor (*view).setText ("no-at-sign", false);
    view->doSignIn();

    EXPECT_EQ (announced.joinIntoString ("\n"), juce::StringArray ({ "Ready to pour. Rescan plug-ins in your DAW.",
                                                                      "You're poured in. Glaze is ready on this device.",
                                                                      "Not accepted. Enter your e-mail and your order number or key." })
                                                    .joinIntoString ("\n"));
}

TEST_F (Accessibility, EditorsAreTitledAndReturnInEitherSubmits)
{
    show ("signin", 0);
    EXPECT_EQ (A::emailEditor (*view).getTitle(), "E-mail");
    EXPECT_EQ (A::keyEditor (*view).getTitle(), "Order number or license key");

    A::emailEditor (*view).setText ("mara@example.com", false);
    A::keyEditor (*view).setText ("#1001", false);
    // Each submission is waited out before the form is reset, so the second starts with no request
    // in flight.
    A::emailEditor (*view).onReturnKey();
    EXPECT_TRUE (A::requestInFlight (*view)) << "Return in the e-mail field submits a filled form";
    ASSERT_TRUE (pumpUntil ([this] { return ! A::requestInFlight (*view); }));

    view->applyShotState ("signin", 0);
    // Only the key is set again, and Return in the key field submits as well.
    A::keyEditor (*view).setText ("#1001", false);
    A::keyEditor (*view).onReturnKey();
    EXPECT_TRUE (A::requestInFlight (*view));
    ASSERT_TRUE (pumpUntil ([this] { return ! A::requestInFlight (*view); }));
}

//==============================================================================
// A failure the user is not told of is a failure twice over.
struct SilentFailures : Accessibility
{
    // The base SetUp runs first and builds the view; only then is GV_HUB_API pointed at the local
    // service. That service answers sign-in with a session and the licence list with 502 and an
    // HTML page.
    void SetUp() override
    {
        Accessibility::SetUp();
        ScratchHome::setVariable ("GV_HUB_API", service.url().c_str());
        service.routes.Post ("/v1/account/login", [] (const httplib::Request&, httplib::Response& r)
                             { r.set_content (R"({"ok": true, "email": "mara@example.com", "session": "tok-1"})", "application/json"); });
        service.routes.Get ("/v1/account/licenses", [] (const httplib::Request&, httplib::Response& r)
                            {
                                r.status = 502;
                                r.set_content ("<html><body>Bad gateway</body></html>", "text/html");
                            });
    }

    LocalServer service;
};

TEST_F (SilentFailures, ASignInWhoseCatalogueFailsSaysSoOnTheSignedInFrame)
{
    show ("signin", 0);
    A::emailEditor (*view).setText ("mara@example.com", false);
    A::keyEditor (*view).setText ("#1001", false);
    view->doSignIn();
    // Sign-in itself succeeds, so the view goes on to Home signed in, and the failed catalogue
    // shows as a bad toast that is also announced.
    ASSERT_TRUE (pumpUntil ([this] { return ! A::requestInFlight (*view); }));

    EXPECT_TRUE (A::client (*view).isSignedIn());
    EXPECT_EQ (A::page (*view), HubView::home);
    EXPECT_EQ (A::toast (*view), "Could not refresh the catalogue (status 502)");
    EXPECT_FALSE (A::toastGood (*view));
    EXPECT_TRUE (announced.contains ("Could not refresh the catalogue (status 502)"));
}

TEST_F (SilentFailures, ARefreshAnsweredWithAnErrorPageIsReported)
{
    show ("demo", HubView::myProducts);
    // A refresh is run as an action directly on the view.
    view->run ({ {}, Action::refresh, -1, {} });
    ASSERT_TRUE (pumpUntil ([this] { return ! A::requestInFlight (*view); }));

    EXPECT_EQ (A::toast (*view), "Could not refresh the catalogue (status 502)");
    EXPECT_FALSE (A::toastGood (*view));
}
