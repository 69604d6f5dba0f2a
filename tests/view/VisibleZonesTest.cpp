/*
 * Checks that the zones HubView registers while painting match what is actually on screen once a
 * long page is scrolled, and that a click reaches the product it was painted for. Each test starts
 * from a demo view on My products with its timer stopped and GV_HUB_API pointed at a loopback port
 * nothing listens on. showShelf swaps in a signed catalogue and paints before and after scrolling,
 * so the zones reflect the new scroll. TearDown waits for the installer thread and any request
 * before destroying the view.
 */
#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/LocalServer.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;
using Action = HubView::Action;

// Regressions from long, scrolled pages: zones answered where nothing of them was seen, the
// scroll position outlived the page it belonged to, and clicks named products by position.
namespace
{
    // Builds one product entry whose name is the id in upper case, at version 1.0, with a Windows
    // download whose url defaults to "x.exe" and whose sha256 defaults to empty.
    juce::String released (const juce::String& id, const juce::String& url = "x.exe", const juce::String& sha256 = {})
    {
        return R"({"id": ")" + id + R"(", "name": ")" + id.toUpperCase() + R"(", "version": "1.0", "downloads": {"windows": {"url": ")" + url
               + R"(", "sha256": ")" + sha256 + R"("}}})";
    }

    juce::var catalogue (const juce::StringArray& entries)
    {
        // Wraps the entries in a {"products": [...]} object and passes the parsed result to
        // catalogueReply::signedCopyOf.
        return catalogueReply::signedCopyOf (juce::JSON::parse (R"({"products": [)" + entries.joinIntoString (",") + "]}"));
    }

    // Four announced entries with no downloads; in the shorter-catalogue test, taking two of them
    // away removes one row of modules.
    const juce::StringArray announcedModules {
        R"({"id": "glaze-tune", "name": "GLAZE TUNE", "status": "coming_soon"})", R"({"id": "glaze-eq", "name": "GLAZE EQ", "status": "coming_soon"})",
        R"({"id": "glaze-comp", "name": "GLAZE COMP", "status": "coming_soon"})", R"({"id": "glaze-verb", "name": "GLAZE VERB", "status": "coming_soon"})",
    };

    // Takes the first array by value, so the caller's array is never changed.
    juce::StringArray with (juce::StringArray entries, const juce::StringArray& more)
    {
        entries.addArray (more);
        return entries;
    }

    struct VisibleZones : ::testing::Test
    {
        void SetUp() override
        {
            // No real account service can be reached, so a stray refresh or sign-in cannot leave
            // the machine.
            ScratchHome::setVariable ("GV_HUB_API", "http://127.0.0.1:" + juce::String (LocalServer::unusedPort()));
            view = std::make_unique<HubView>();
            A::stopTimer (*view);
            view->applyShotState ("demo", HubView::myProducts);
        }

        void TearDown() override
        {
            // Waits until the view is idle, so it is never destroyed while its installer thread or
            // a request is still running.
            pumpUntil ([this] { return ! A::installer (*view).isThreadRunning() && ! A::requestInFlight (*view); });
            view.reset();
        }

        void showShelf (const juce::StringArray& entries, float scroll)
        {
            A::client (*view).applyAccount (catalogue (entries));
            // The first paint lays out the new catalogue; the second rebuilds the zones at the new
            // scroll, which is what zoneAt and click then read.
            A::paint (*view);
            A::setScroll (*view, scroll);
            A::paint (*view);
        }

        const HubView::Zone* zoneAt (juce::Point<float> p) const { return A::zoneAt (*view, p); }

        // Only mouseUp is sent, since that is where a zone's action runs.
        void click (juce::Point<float> p) { view->mouseUp (A::mouseAt (*view, p)); }

        ScratchHome scratch;
        std::unique_ptr<HubView> view;
    };
} // namespace

// With the banner showing and the page scrolled a few notches, the hidden Refresh link sat
// under the banner's Update button and took its clicks.
TEST_F (VisibleZones, TheBannerAnswersForItselfOverAScrolledPage)
{
    // Adding an entry with id "hub" is what puts the banner with its Update button above the page.
    const auto hub = R"({"id": "hub", "name": "VOCALGLAZE Hub", "version": "0.6.0"})";

    for (const auto scroll : { 82.0f, 90.0f, 109.0f })
    {
        showShelf (with ({ released ("vocalglaze"), hub }, announcedModules), scroll);

        // Both points lie inside the banner, where the page underneath also has zones once it is
        // scrolled.
        for (const auto point : { juce::Point<float> (1045, 31), juce::Point<float> (1045, 18) })
        {
            SCOPED_TRACE ("scroll " + juce::String (scroll) + " at " + point.toString());
            const auto* zone = zoneAt (point);
            ASSERT_NE (zone, nullptr);
            EXPECT_EQ (zone->action, Action::updateHub);

            click (point);
            // A click that reached the hidden zone would have started a request, so
            // requestInFlight must stay false.
            EXPECT_FALSE (A::requestInFlight (*view)) << "a click on the banner started the hidden refresh";
        }
    }
}

// Buttons scrolled under the blank strips above and below the page answered there.
TEST_F (VisibleZones, NothingAnswersInTheStripsAroundThePage)
{
    const auto shelf = with ({ released ("glaze-a"), released ("glaze-b"), released ("glaze-c"), released ("glaze-d") }, announcedModules);

    struct Case
    {
        const char* what;
        float scroll;
        float y;
    };

    // The first row's buttons sit 352.56 below the page top, the second row's 316 lower.
    const Case cases[] {
        { "first row's button half under the top strip", 26 + 352.56f - 5, 10 },
        { "second row's button half under the bottom strip", 0, 710 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The page's zones, those from x 268 rightwards, must stay between y 18 and 702 and never
        // reach into the strips.
        showShelf (shelf, c.scroll);

        for (const auto& zone : A::zones (*view))
            if (zone.area.getX() >= 268)
                EXPECT_TRUE (zone.area.getY() >= 18 && zone.area.getBottom() <= 702) << "a page zone reaches into the strips: " << zone.area.toString();

        const juce::Point<float> point { 276 + 12 + 60, c.y };
        EXPECT_EQ (zoneAt (point), nullptr);
        click (point);
        EXPECT_EQ (A::installer (*view).getProductId(), "") << "an install started from a button nobody could see";
        EXPECT_TRUE (A::toast (*view).isEmpty());

        // The visible part of the same button sits at y 30 when it is cut off at the top and at y
        // 698 when it is cut off at the bottom, and it must still answer with install.
        const auto visiblePart = juce::Point<float> (point.x, c.y < 360 ? 30.0f : 698.0f);
        ASSERT_NE (zoneAt (visiblePart), nullptr) << "what is seen of the button still answers";
        EXPECT_EQ (zoneAt (visiblePart)->action, Action::install);
    }
}

// Scrolled to the bottom of My products, signed out by a refresh and signed in again, Home
// was drawn 444 px too high with no scroll bar to bring it back.
TEST_F (VisibleZones, ScrollDoesNotOutliveThePageItBelongedTo)
{
    LocalServer service;
    ScratchHome::setVariable ("GV_HUB_API", service.url().c_str());
    // The sign-in route hands back a new session token, which the licence request below is then
    // sent with.
    service.routes.Post ("/v1/account/login", [] (const httplib::Request&, httplib::Response& r)
                         { r.set_content (R"({"ok": true, "email": "mara@example.com", "session": "tok-2"})", "application/json"); });
    // The demo session's token is refused with 401, which signs the view out during the refresh;
    // any other token gets one product back.
    service.routes.Get ("/v1/account/licenses", [] (const httplib::Request& request, httplib::Response& r)
                        {
                            if (request.get_header_value ("Authorization") == "Bearer demo")
                            {
                                r.status = 401;
                                return;
                            }

                            r.set_content (R"({"ok": true, "products": [{"id": "vocalglaze", "name": "VOCALGLAZE", "version": "0.4.2"}]})", "application/json");
                        });

    view->applyShotState ("demo", HubView::myProducts);
    A::paint (*view);
    // The End key scrolls to the bottom of the demo shelf, which is 444 px down.
    view->keyPressed (juce::KeyPress (juce::KeyPress::endKey));
    ASSERT_FLOAT_EQ (A::scroll (*view), 444.0f);

    // Index -1 names no product; the refresh is what reaches the 401 route.
    view->run ({ {}, Action::refresh, -1, {} });
    ASSERT_TRUE (pumpUntil ([this] { return ! A::client (*view).isSignedIn(); }));
    A::paint (*view);

    A::emailEditor (*view).setText ("mara@example.com", false);
    A::keyEditor (*view).setText ("#1001", false);
    view->doSignIn();
    ASSERT_TRUE (pumpUntil ([this] { return ! A::requestInFlight (*view) && A::client (*view).isSignedIn(); }));

    const auto image = A::paint (*view);
    // After signing in again the view must land on Home with scroll 0, and its install button must
    // sit 268 px below a viewport that starts at y 26.
    EXPECT_EQ (A::page (*view), HubView::home);
    EXPECT_FLOAT_EQ (A::scroll (*view), 0.0f) << "Home fits its viewport";
    ASSERT_FALSE (A::zones (*view).empty());
    EXPECT_FLOAT_EQ (A::viewport (*view).getY(), 26.0f);
    for (const auto& zone : A::zonesFor (*view, Action::install))
        EXPECT_FLOAT_EQ (zone.area.getY(), 26 + 268) << "the hero's button where the picture has it";
}

// A refresh that shortened the catalogue left the view scrolled past its end: blank space,
// and the scroll bar's thumb below its track.
TEST_F (VisibleZones, AShorterCatalogueBringsTheScrollBackToItsEnd)
{
    struct Case
    {
        const char* what;
        juce::StringArray shorter;
    };

    const Case cases[] {
        { "one row of modules less", with ({ released ("vocalglaze") }, { announcedModules[0], announcedModules[1] }) },
        { "fits the viewport", { released ("vocalglaze") } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts from the full shelf of eight entries, scrolled to its end with the End key.
        showShelf (with ({ released ("glaze-a"), released ("glaze-b"), released ("glaze-c"), released ("glaze-d") }, announcedModules), 0);
        view->keyPressed (juce::KeyPress (juce::KeyPress::endKey));
        A::paint (*view);

        A::client (*view).applyAccount (catalogue (c.shorter));
        A::paint (*view);

        // The expected scroll is content height minus viewport height, never below 0; for the
        // catalogue that fits the viewport that gives 0.
        const auto limit = juce::jmax (0.0f, A::contentHeight (*view) - A::viewport (*view).getHeight());
        EXPECT_FLOAT_EQ (A::scroll (*view), limit);

        // The first card's button, 106 + 246.56 below the page top.
        for (const auto& zone : A::zonesFor (*view, Action::install))
            EXPECT_FLOAT_EQ (zone.area.getY(), A::viewport (*view).getY() - limit + 352.56f) << "the page drawn at the clamped position";
    }
}

// A click acts on the product it was drawn for, found by id: a refresh between the paint
// and the click that reorders or shortens the catalogue must not redirect it.
TEST_F (VisibleZones, AClickNamesItsProductNotAPosition)
{
    // Both products download from a loopback port nothing listens on, so a started install cannot
    // fetch anything.
    const auto nowhere = "http://127.0.0.1:" + juce::String (LocalServer::unusedPort()) + "/setup.exe";
    const auto digest = juce::String::repeatedString ("0", 64);
    const auto a = released ("glaze-a", nowhere, digest), b = released ("glaze-b", nowhere, digest);

    struct Case
    {
        const char* what;
        juce::StringArray after;
        const char* installs;
    };

    const Case cases[] {
        { "reordered", { b, a }, "glaze-a" },
        { "removed", { b }, "" },
        { "catalogue emptied", {}, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Rebuilds the view for each case, so the installer state from an earlier case does not
        // carry over.
        TearDown();
        SetUp();
        showShelf ({ a, b }, 0);

        // The zone is found by product id, and its centre is remembered before the catalogue
        // changes.
        const auto* buttonA = A::firstZone (*view, Action::install, "glaze-a");
        ASSERT_NE (buttonA, nullptr);
        const auto where = buttonA->area.getCentre();

        // The catalogue changes with no paint in between, so the click lands on the zone as it was
        // painted; only the id stored in that zone decides what gets installed.
        A::client (*view).applyAccount (catalogue (c.after));
        click (where);
        EXPECT_EQ (A::installer (*view).getProductId(), c.installs);
    }
}
