/*
 * Drives HubView through HubViewTestAccess to check splash timing, how long a toast lives, when
 * the scroll bar appears, the named screenshot states and the window scaling rule. Each view has
 * its timer stopped first, so time moves only when a test calls tick, age or sets the splash hold
 * end against now(). Painted frames are judged by the brightness of sampled pixels. A ScratchHome
 * is held for each fixture test's whole run.
 */
#include "support/HubViewTestAccess.h"
#include "support/ScratchHome.h"

#include "app/ScaledHub.h"
#include "install/LocalProducts.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;

namespace
{
    // The splash's "HUB" tag sits in a band no other screen paints text into.
    bool hubTagVisible (HubView& view)
    {
        // Paints a fresh frame on each call, so the answer reflects the view at that instant; any
        // pixel brighter than 0.35 in the band x 500..599, y 445..462 counts as the tag.
        const auto image = A::paint (view);
        for (int y = 445; y < 463; ++y)
            for (int x = 500; x < 600; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.35f)
                    return true;
        return false;
    }

    struct ViewFixture : ::testing::Test
    {
        // Built before the test body runs and destroyed after it, so every view a test creates
        // lives entirely inside it.
        ScratchHome scratch;
    };
} // namespace

using Splash = ViewFixture;

// The fade is placed against the clock just before each look, so a slow first paint on a
// busy machine cannot carry the view past the moment the test means to see.
TEST_F (Splash, HoldsThenFadesThenGivesWayToSignIn)
{
    // The view reads the clock somewhere between these two reads, so the hold end is checked as a
    // range rather than a single value.
    const auto before = A::now();
    HubView view;
    const auto after = A::now();
    // With the timer stopped, nothing advances the view except the test's own clock edits and
    // ticks.
    A::stopTimer (view);
    EXPECT_GE (A::splashHoldEnds (view), before + 1300.0) << "the splash holds for 1300 ms";
    EXPECT_LE (A::splashHoldEnds (view), after + 1300.0) << "the splash holds for 1300 ms";
    EXPECT_TRUE (hubTagVisible (view)) << "first frame after construction must be the splash";
    EXPECT_FALSE (A::emailEditor (view).isVisible()) << "fields stay hidden during the splash";

    // Moving the hold end 50 ms into the past puts the view partway into its fade without waiting
    // for it.
    A::setSplashHoldEnds (view, A::now() - 50.0);
    EXPECT_TRUE (hubTagVisible (view)) << "50 ms into the fade the tag is still mostly there";

    A::setSplashHoldEnds (view, A::now() - 450.0);
    EXPECT_FALSE (hubTagVisible (view)) << "450 ms after the hold the splash must be gone";

    // A paint alone does not bring up the sign-in fields; this tick does.
    A::tick (view);
    EXPECT_TRUE (A::emailEditor (view).isVisible()) << "first tick after the splash brings up the sign-in fields";
    EXPECT_TRUE (A::keyEditor (view).isVisible());
}

TEST_F (Splash, ShotStateSplashNeverEnds)
{
    HubView view;
    A::stopTimer (view);
    // The "splash" state pins the splash, so even aging the view by 1e9 ms leaves the tag painted.
    view.applyShotState ("splash", 0);
    A::age (view, 1.0e9);
    EXPECT_TRUE (hubTagVisible (view));
}

using Toast = ViewFixture;

TEST_F (Toast, LivesSixSecondsThenGoesOnTheNextTick)
{
    HubView view;
    A::stopTimer (view);
    // The toast is shown after the demo state is applied.
    view.applyShotState ("demo", 0);
    view.showToast ("Up to date.", true);

    // A tenth of a second short of its end, so a busy machine's pause before the tick
    // does not count against it.
    A::age (view, 5900);
    // 5900 ms plus whatever the tick takes still stays short of the 6000 ms lifetime.
    A::tick (view);
    EXPECT_EQ (A::toast (view), "Up to date.") << "a toast must survive its whole 6000 ms";

    // 5900 + 120 = 6020 ms, past the end, so the next tick clears the text.
    A::age (view, 120);
    A::tick (view);
    EXPECT_TRUE (A::toast (view).isEmpty()) << "the first tick after 6000 ms removes it";
}

TEST_F (Toast, NewerReplacesOlderAtOnce)
{
    HubView view;
    A::stopTimer (view);
    view.showToast ("first", true);
    // The second call replaces both the text and the good/bad flag at once, with no tick in
    // between.
    view.showToast ("second", false);
    EXPECT_EQ (A::toast (view), "second");
    EXPECT_FALSE (A::toastGood (view));
}

using ScrollBar = ViewFixture;

TEST_F (ScrollBar, AppearsOnlyWhenContentIsMoreThanOnePixelTaller)
{
    struct Case { float extra; bool shown; };
    for (const auto c : { Case { 1.0f, false }, Case { 2.0f, true } })
    {
        HubView view;
        A::stopTimer (view);
        view.applyShotState ("demo", 0);

        // A page number no painter owns draws nothing, so the content height we set survives the paint.
        view.run ({ {}, HubView::Action::showPage, 7, {} });
        // Content 1 px taller than 668 must leave the track at x 1089, y 400 dark, and content 2
        // px taller must draw it, so the bar needs more than one pixel of overflow.
        A::setContentHeight (view, 668.0f + c.extra);

        const auto image = A::paint (view);
        const auto track = image.getPixelAt (1089, 400);
        EXPECT_EQ (track.getBrightness() > 0.1f, c.shown) << "content " << c.extra << " px taller; pixel " << track.toDisplayString (true);
    }
}

using ShotState = ViewFixture;

TEST_F (ShotState, ClampsThePageNumber)
{
    struct Case { int requested; int shown; };
    // Requests outside the page range clamp to the nearer end: 9 gives account and -3 gives home,
    // while 2 is in range and stays updates.
    for (const auto c : { Case { 9, HubView::account }, Case { -3, HubView::home }, Case { 2, HubView::updates } })
    {
        HubView view;
        A::stopTimer (view);
        view.applyShotState ("demo", c.requested);
        EXPECT_EQ (A::page (view), c.shown) << "page " << c.requested;
    }
}

TEST_F (ShotState, NamedStatesSetUpTheirScreens)
{
    // Built in screenshot mode, which the staged-install check further down relies on.
    HubView view (HubView::Mode::screenshot);
    A::stopTimer (view);

    view.applyShotState ("demo", 0);
    EXPECT_TRUE (A::client (view).isSignedIn());
    // The demo's installed version is read through the shared installedVersion lookup and must
    // come back empty there.
    EXPECT_EQ (installedVersion ("VOCALGLAZE"), "") << "the demo's installed version must stay inside the view";
    EXPECT_EQ (A::client (view).getProducts().size(), 7u);

    view.applyShotState ("signin", 0);
    EXPECT_FALSE (A::client (view).isSignedIn()) << "signin states end the stored session";
    EXPECT_FALSE (A::signInFailed (view));
    EXPECT_TRUE (A::emailEditor (view).isVisible());

    // The error state also fills the fields with a sample address and a five-character key that
    // starts with '#'.
    view.applyShotState ("signin-error", 0);
    EXPECT_TRUE (A::signInFailed (view));
    EXPECT_TRUE (A::emailEditor (view).getText().containsChar ('@'));
    EXPECT_TRUE (A::keyEditor (view).getText().startsWithChar ('#'));
    EXPECT_EQ (A::keyEditor (view).getText().length(), 5);

    view.applyShotState ("installing", 0);
    EXPECT_FLOAT_EQ (view.displayProgress(), 0.67f);
    EXPECT_TRUE (view.isInstalling ("vocalglaze"));
    EXPECT_EQ (view.installPhaseText(), "Installing AU component...");

    view.applyShotState ("success", 0);
    EXPECT_EQ (A::overlay (view), HubView::Overlay::result);
}

TEST_F (ShotState, ALiveViewNeverShowsAStagedInstall)
{
    HubView view;
    A::stopTimer (view);

    // Built in the default mode, the same staged state must not report the install as running.
    view.applyShotState ("installing", 0);
    EXPECT_FALSE (view.isInstalling ("vocalglaze")) << "only a screenshot view may paint an install that is not running";
}

TEST (ScaleRule, FollowsTheDisplaysUserAreaHeight)
{
    struct Case { float userArea; int width; int height; };
    for (const auto c : { Case { 700, 1100, 720 }, Case { 860, 1100, 720 }, Case { 1032, 1320, 864 },
                          Case { 1204, 1540, 1008 }, Case { 1376, 1760, 1152 }, Case { 2160, 1760, 1152 } })
    {
        // The scale works out to user area height over 860, bounded below by 1 and above by 1.6:
        // 1032 / 860 gives 1.2, so 1100 becomes 1320 and 720 becomes 864; 2160 stays at 1.6.
        const auto scale = ScaledHub::scaleForUserAreaHeight (c.userArea);
        EXPECT_EQ ((int) (1100.0f * scale), c.width) << "user area " << c.userArea;
        EXPECT_EQ ((int) (720.0f * scale), c.height) << "user area " << c.userArea;
    }
}

TEST_F (ShotState, ScreenshotIsTwiceTheDesignSizeAtAnyScale)
{
    ScaledHub hub;
    // The capture is twice the 1100 by 720 design size, so it comes out at 2200 by 1440 whatever
    // scale the hub was given.
    hub.setScale (1.6f);
    hub.getView().applyShotState ("success", 0);
    const auto image = ScaledHub::capture (hub.getView());
    EXPECT_EQ (image.getWidth(), 2200);
    EXPECT_EQ (image.getHeight(), 1440);
}
