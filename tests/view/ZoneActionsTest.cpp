/*
 * Checks how HubView maps clicks, hovering and the mouse wheel onto its painted zones, and which
 * actions it refuses. setZones replaces the painted zone list with hand-made rectangles whose
 * action is a page switch, so the page afterwards shows which zone a click reached. The fixture
 * view starts in the demo state on Home with its timer stopped, and run() fires actions directly,
 * without a click. No paint follows setZones, so the hand-made list stays in place for the whole
 * test.
 */
#include "support/HubViewTestAccess.h"
#include "support/ScratchHome.h"

#include "install/LocalProducts.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    struct ZoneActions : ::testing::Test
    {
        void SetUp() override
        {
            A::stopTimer (view);
            view.applyShotState ("demo", HubView::home);
        }

        // Zones whose action, a page switch, shows which one a click reached.
        void setZones (std::initializer_list<std::pair<juce::Rectangle<float>, int>> zones)
        {
            // Clearing first means only the given rectangles can answer.
            auto& painted = A::zones (view);
            painted.clear();
            for (const auto& [area, pageNumber] : zones)
                painted.push_back ({ area, Action::showPage, pageNumber, {} });
        }

        // With dragged set, the event is a release at the end of a drag.
        void click (juce::Point<float> p, bool dragged = false)
        {
            view.mouseUp (A::mouseAt (view, p, dragged));
        }

        ScratchHome scratch;
        // Declared after the scratch home, so it is built after it and destroyed before it.
        HubView view;
    };
} // namespace

TEST_F (ZoneActions, LastRegisteredZoneWinsWhereZonesOverlap)
{
    // The rectangles overlap from 50 to 100 on both axes, and the second one was registered later.
    setZones ({ { { 0, 0, 100, 100 }, HubView::help }, { { 50, 50, 100, 100 }, HubView::updates } });

    click ({ 75, 75 });
    EXPECT_EQ (A::page (view), HubView::updates) << "the zone drawn later is on top";

    view.mouseMove (A::mouseAt (view, { 75, 75 }));
    // The hover index counts in registration order, so 1 is the later zone.
    EXPECT_EQ (A::hoverIndex (view), 1);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));

    click ({ 25, 25 });
    EXPECT_EQ (A::page (view), HubView::help);
}

TEST_F (ZoneActions, EdgesAreHalfOpen)
{
    struct Case { juce::Point<float> at; bool inside; };
    // The zone spans x 10..50 and y 10..30 with its right and bottom edges excluded: 49.99, 29.99
    // is inside, while 50, 20 and 20, 30 are outside.
    for (const auto c : { Case { { 10, 10 }, true }, Case { { 49.99f, 29.99f }, true },
                          Case { { 50, 20 }, false }, Case { { 20, 30 }, false }, Case { { 9.99f, 20 }, false } })
    {
        setZones ({ { { 10, 10, 40, 20 }, HubView::account } });
        // Each case starts back on Home, so a hit from the previous case cannot make this one
        // pass.
        view.run ({ {}, Action::showPage, HubView::home, {} });
        click (c.at);
        EXPECT_EQ (A::page (view) == HubView::account, c.inside) << "click at " << c.at.toString();
    }
}

TEST_F (ZoneActions, DragThenReleaseRunsNothing)
{
    setZones ({ { { 0, 0, 100, 100 }, HubView::help } });
    // Released in the middle of the zone, but after a drag, so the page stays on Home.
    click ({ 50, 50 }, true);
    EXPECT_EQ (A::page (view), HubView::home);
}

TEST_F (ZoneActions, MovingOutOfAllZonesRestoresTheNormalCursor)
{
    setZones ({ { { 0, 0, 100, 100 }, HubView::help } });
    view.mouseMove (A::mouseAt (view, { 50, 50 }));
    view.mouseMove (A::mouseAt (view, { 500, 500 }));
    EXPECT_EQ (A::hoverIndex (view), -1);
    EXPECT_EQ (view.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (ZoneActions, OpenOverlayBlocksEverythingButItsOwnButton)
{
    // While the result overlay is open, only its own close action runs.
    view.showResult ("You're poured in.", "Glaze is ready on this device.");

    view.run ({ {}, Action::showPage, HubView::help, {} });
    view.run ({ {}, Action::signOut, -1, {} });
    EXPECT_EQ (A::page (view), HubView::home);
    EXPECT_TRUE (A::client (view).isSignedIn()) << "sign-out behind the overlay must not run";

    view.run ({ {}, Action::closeOverlay, -1, {} });
    EXPECT_EQ (A::overlay (view), HubView::Overlay::none);
}

TEST_F (ZoneActions, WheelScrollsWithinTheContent)
{
    A::paint (view);
    const auto viewportHeight = A::viewport (view).getHeight();
    // Content 200 px taller than the viewport allows a scroll from 0 to 200.
    A::setContentHeight (view, viewportHeight + 200);

    juce::MouseWheelDetails wheel {};
    // One notch down moves the view 140 px; a second notch would reach 280, which is clamped to
    // 200.
    wheel.deltaY = -1.0f;
    view.mouseWheelMove (A::mouseAt (view, { 600, 300 }), wheel);
    EXPECT_FLOAT_EQ (A::scroll (view), 140.0f);

    view.mouseWheelMove (A::mouseAt (view, { 600, 300 }), wheel);
    EXPECT_FLOAT_EQ (A::scroll (view), 200.0f) << "stops at content height minus viewport height";

    // A large upward delta clamps at 0.
    wheel.deltaY = 5.0f;
    view.mouseWheelMove (A::mouseAt (view, { 600, 300 }), wheel);
    EXPECT_FLOAT_EQ (A::scroll (view), 0.0f);

    A::setContentHeight (view, viewportHeight - 10);
    wheel.deltaY = -1.0f;
    view.mouseWheelMove (A::mouseAt (view, { 600, 300 }), wheel);
    EXPECT_FLOAT_EQ (A::scroll (view), 0.0f) << "a page that fits cannot scroll";

    A::setContentHeight (view, viewportHeight + 500);
    view.showResult ("t", "b");
    view.mouseWheelMove (A::mouseAt (view, { 600, 300 }), wheel);
    EXPECT_FLOAT_EQ (A::scroll (view), 0.0f) << "the overlay takes the wheel";
}

TEST_F (ZoneActions, SignOutReturnsToTheFormAtTheTop)
{
    view.run ({ {}, Action::showPage, HubView::account, {} });
    A::setScroll (view, 40);
    view.run ({ {}, Action::signOut, -1, {} });

    EXPECT_FALSE (A::client (view).isSignedIn());
    EXPECT_EQ (A::page (view), HubView::home);
    EXPECT_FLOAT_EQ (A::scroll (view), 0.0f);
    EXPECT_TRUE (A::emailEditor (view).isVisible());
}

TEST_F (ZoneActions, AProductNoLongerInTheCatalogueIsNotActedOn)
{
    // Neither an id that is missing from the catalogue nor index -1 with no id may start an
    // install or show a toast.
    for (const auto action : { Action::install, Action::showInFolder })
    {
        view.run ({ {}, action, 0, "gone-since-the-paint" });
        view.run ({ {}, action, -1, {} });
    }

    EXPECT_TRUE (A::toast (view).isEmpty());
    EXPECT_FALSE (A::installer (view).isThreadRunning());
}

TEST (SentenceCase, KeepsTheFirstCharacterAndLowersTheRest)
{
    // Lowers everything after the first character, including letters after a full stop, and
    // handles non-ASCII letters such as É; an empty string stays empty.
    EXPECT_EQ (toSentenceCase ("NO CONNECTION. CHECK YOUR INTERNET."), "No connection. check your internet.");
    EXPECT_EQ (toSentenceCase ("SIGN IN FAILED (503)"), "Sign in failed (503)");
    EXPECT_EQ (toSentenceCase (juce::String::fromUTF8 ("ÉCHEC")), juce::String::fromUTF8 ("Échec"));
    EXPECT_EQ (toSentenceCase (""), "");
}

TEST_F (ZoneActions, LongPagesScrollToTheirLastRow)
{
    // Regression: page painters were handed only the viewport's height and cut their
    // bands from it, so the demo shelf lost its second row of modules with no way to scroll.
    view.run ({ {}, Action::showPage, HubView::myProducts, {} });
    A::paint (view);
    // A content height of 1112 goes beyond the viewport, so a long page can scroll.
    ASSERT_FLOAT_EQ (A::contentHeight (view), 1112.0f) << "header, one row of products, two rows of modules";

    juce::MouseWheelDetails wheel {};
    // A ten-notch wheel move would overshoot, so the scroll stops at content height minus viewport
    // height.
    wheel.deltaY = -10.0f;
    view.mouseWheelMove (A::mouseAt (view, { 600, 300 }), wheel);
    EXPECT_FLOAT_EQ (A::scroll (view), 1112.0f - A::viewport (view).getHeight());
}
