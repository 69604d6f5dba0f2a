#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/LocalServer.h"
#include "support/RegistryStandIn.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    constexpr int ticksPerSecond = 30;

    // The window's side of painting: it keeps what it was given and, when the view asks,
    // has only the asked areas painted again, the way a window's backing store does.
    struct Window
    {
        explicit Window (HubView& v, float windowScale = 1.0f)
            : view (v), scale (windowScale), image (juce::Image::ARGB, (int) std::ceil (1100 * scale), (int) std::ceil (720 * scale), true)
        {
            paintAll();
        }

        void paintAll()
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            view.paintEntireComponent (g, true);
        }

        void paintAsked()
        {
            if (A::unpainted (view).isEmpty())
                return;

            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            g.reduceClipRegion (A::unpainted (view));
            view.paintEntireComponent (g, true);
        }

        // Pixels that differ from a whole new frame: what partial repaints left stale.
        int staleAgainstAFullFrame()
        {
            juce::Image fresh (juce::Image::ARGB, image.getWidth(), image.getHeight(), true);
            {
                juce::Graphics g (fresh);
                g.addTransform (juce::AffineTransform::scale (scale));
                view.paintEntireComponent (g, true);
            }

            int stale = 0;
            juce::Rectangle<int> where;
            for (int y = 0; y < image.getHeight(); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y) != fresh.getPixelAt (x, y))
                    {
                        ++stale;
                        where = where.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : where.getUnion ({ x, y, 1, 1 });
                    }

            if (stale > 0)
                ADD_FAILURE() << stale << " stale pixels within " << where.toString();
            return stale;
        }

        HubView& view;
        float scale;
        juce::Image image;
    };

    // Serves an installer in ten slices over about a second, then holds the rest back
    // until the test ends, so the download shows progress and then holds still.
    class TrickleServer
    {
    public:
        TrickleServer()
        {
            routes.Get ("/glaze.exe", [this] (const httplib::Request&, httplib::Response& response)
                        {
                            response.set_content_provider (total, "application/octet-stream",
                                                           [this] (size_t offset, size_t, httplib::DataSink& sink)
                                                           {
                                                               if (offset >= total / 2)
                                                               {
                                                                   while (! released)
                                                                       std::this_thread::sleep_for (std::chrono::milliseconds (5));
                                                                   return false;
                                                               }

                                                               std::this_thread::sleep_for (std::chrono::milliseconds (100));
                                                               const std::string slice (total / 20, 'x');
                                                               return sink.write (slice.data(), slice.size());
                                                           });
                        });

            port = routes.bind_to_any_port ("127.0.0.1");
            thread = std::thread ([this] { routes.listen_after_bind(); });
            while (! routes.is_running())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ~TrickleServer()
        {
            released = true;
            routes.stop();
            thread.join();
        }

        juce::String url() const { return "http://127.0.0.1:" + juce::String (port) + "/glaze.exe"; }

    private:
        static constexpr size_t total = 2000000;
        std::atomic<bool> released { false };
        httplib::Server routes;
        int port = 0;
        std::thread thread;
    };

    juce::var catalogueWithInstaller (const juce::String& url)
    {
        auto product = catalogueReply::product ("vocalglaze", "VOCALGLAZE", "0.4.2", url, juce::String::repeatedString ("ab", 32));
        product.getDynamicObject()->setProperty ("status", "released");
        return catalogueReply::of ({ product });
    }

    // The demo's picture on a live view: the main product installed at the version before the catalogue's.
    void installOlderMainProduct (const ScratchHome& scratch)
    {
        RegistryStandIn (scratch).setInstalled ("VOCALGLAZE", "0.4.1");
    }

    // What assistive technology is told of each control: the same from a partial repaint as from a full one.
    std::vector<juce::String> accessibleElements (HubView& v)
    {
        std::vector<juce::String> described;
        for (auto* child : v.getChildren())
            if (auto* element = dynamic_cast<ZoneElement*> (child))
            {
                const auto& spec = element->getSpec();
                described.push_back (spec.key + " | " + spec.title + " | " + spec.value + " | " + spec.area.toString() + " | "
                                     + element->getBounds().toString());
            }
        return described;
    }

    // After partial repaints, the window, the zones and the accessible elements are what a
    // full frame makes of them.
    void expectWhatAFullFrameMakes (HubView& view, Window& window)
    {
        const auto partial = A::zones (view);
        const auto partialElements = accessibleElements (view);
        EXPECT_EQ (window.staleAgainstAFullFrame(), 0) << "partial repaints left pixels behind";

        const auto full = A::zones (view);
        ASSERT_EQ (partial.size(), full.size());
        for (size_t i = 0; i < full.size(); ++i)
        {
            EXPECT_EQ (partial[i].area, full[i].area) << "zone " << i;
            EXPECT_EQ (partial[i].action, full[i].action) << "zone " << i;
            EXPECT_EQ (partial[i].page, full[i].page) << "zone " << i;
            EXPECT_EQ (partial[i].param, full[i].param) << "zone " << i;
        }
        EXPECT_EQ (partialElements, accessibleElements (view));
    }

    struct PartialRepaint : ::testing::Test
    {
        void SetUp() override
        {
            A::stopTimer (view);
        }

        void hoverTo (juce::Point<float> p) { view.mouseMove (A::mouseAt (view, p)); }

        // Presses the page's first Install button; false when the page shows none.
        bool pressInstall()
        {
            const auto* install = A::firstZone (view, Action::install);
            if (install == nullptr)
                return false;
            view.run (*install);
            return true;
        }

        ScratchHome scratch;
        HubView view;
    };
} // namespace

TEST_F (PartialRepaint, ASecondOfDownloadRepaintsOnlyInsideTheInstallPanel)
{
    const TrickleServer server;
    A::showCatalogue (view, catalogueWithInstaller (server.url()), HubView::home);
    Window window (view);

    ASSERT_TRUE (pressInstall()) << "no Install button on Home";
    ASSERT_TRUE (A::installer (view).isThreadRunning());

    A::tick (view); // the job's first tick lays the page out anew
    window.paintAsked();
    A::forgetRepaints (view);

    // The hero's right-hand column, where the panel stands in for the install button.
    const juce::Rectangle<int> panel { 770, 220, 270, 110 };
    juce::RectangleList<int> repainted;
    juce::String firstPercent, lastPercent;
    const auto laidOut = A::layoutsPainted (view);

    // A second of ticks, and more while the download has not yet moved: on a busy machine
    // its first slices can come late, and every tick's repaint must stay in the panel anyway.
    for (int tick = 0; tick < ticksPerSecond || (firstPercent == lastPercent && tick < 10 * ticksPerSecond); ++tick)
    {
        pumpFor (1000 / ticksPerSecond);
        A::tick (view);
        EXPECT_FALSE (A::unpainted (view).isEmpty()) << "the meter moves on every tick (tick " << tick << ")";

        repainted.add (A::unpainted (view));
        window.paintAsked();

        lastPercent = view.displayProgress() > 0 ? juce::String ((int) (view.displayProgress() * 100)) : juce::String();
        if (firstPercent.isEmpty())
            firstPercent = lastPercent;
    }

    EXPECT_NE (firstPercent, lastPercent) << "the download must have moved on during the second";
    EXPECT_TRUE (panel.contains (repainted.getBounds())) << "repainted " << repainted.getBounds().toString() << ", panel " << panel.toString();
    EXPECT_EQ (A::layoutsPainted (view), laidOut) << "a frame of the meter and its numbers laid the whole frame out again";

    // Once the server holds back the rest (at half the file), one more tick, and the window
    // must show what a full frame shows. Progress that merely stood still for a moment is
    // not enough: on a busy machine the next slice can still land between the two paints,
    // and neither is nearly half, since the last bytes of a slice can arrive a read later.
    for (int waited = 0; view.displayProgress() < 0.5f; waited += 100)
    {
        ASSERT_LT (waited, 10000) << "the download never reached the server's pause";
        pumpFor (100);
    }
    A::tick (view);
    window.paintAsked();
    EXPECT_EQ (window.staleAgainstAFullFrame(), 0) << "partial repaints left pixels behind";
}

// A queued job once took over between two ticks without either noticing: the window kept
// the first product's panel and the second's Queued button.
TEST_F (PartialRepaint, AQueuedJobTakingOverRepaintsBothProducts)
{
    LocalServer server;
    server.routes.Get ("/held.exe", [&server] (const httplib::Request&, httplib::Response& r)
                       {
                           server.waitForRelease (std::chrono::seconds (20));
                           r.set_content ("x", "application/octet-stream");
                       });

    auto reply = catalogueWithInstaller (server.url ("/held.exe"));
    auto second = catalogueWithInstaller (server.url ("/held.exe"))["products"][0].clone();
    second.getDynamicObject()->setProperty ("id", "glaze-eq");
    second.getDynamicObject()->setProperty ("name", "GLAZE EQ");
    reply["products"].getArray()->add (second);
    A::showCatalogue (view, catalogueReply::signedCopyOf (reply), HubView::myProducts);

    view.run ({ {}, Action::install, -1, "glaze-eq" });
    view.run ({ {}, Action::install, -1, "vocalglaze" });
    ASSERT_TRUE (A::flow (view).isQueued ("vocalglaze"));
    A::tick (view);
    Window window (view);

    A::flow (view).cancelInstall();
    ASSERT_TRUE (pumpUntil ([this] { return A::installer (view).isThreadRunning() && A::installer (view).getProductId() == "vocalglaze"; }));

    A::tick (view);
    window.paintAsked();
    EXPECT_EQ (window.staleAgainstAFullFrame(), 0) << "the panel moved from one card to the other";
}

// A paint asked for elsewhere (here a hover) computes the newest percent but draws none of
// it; the window still shows the old one, and the next tick must see that and repaint it.
TEST_F (PartialRepaint, ATextThatChangedUnderAnotherRepaintIsStillRepainted)
{
    const TrickleServer server;
    A::showCatalogue (view, catalogueWithInstaller (server.url()), HubView::home);
    Window window (view);

    ASSERT_TRUE (pressInstall()) << "no Install button on Home";
    A::tick (view);
    window.paintAsked();
    window.paintAsked(); // what the panel's new accessible element asked for as it came up

    for (int waited = 0; view.displayProgress() < 0.5f; waited += 100)
    {
        ASSERT_LT (waited, 10000) << "the download never reached the server's pause";
        pumpFor (100);
    }

    const auto* rail = A::firstZone (view, Action::showPage);
    ASSERT_NE (rail, nullptr);
    hoverTo (rail->area.getCentre());
    window.paintAsked();

    A::tick (view);
    window.paintAsked();
    EXPECT_EQ (window.staleAgainstAFullFrame(), 0) << "the percent drawn before the hover is still up";
}

TEST_F (PartialRepaint, NothingMovesNothingIsRepainted)
{
    struct Case
    {
        const char* name;
        const char* state;
        int page;
    };

    for (const auto& c : { Case { "Home", "demo", HubView::home }, Case { "My products", "demo", HubView::myProducts },
                           Case { "sign-in form", "signin", 0 }, Case { "result overlay", "success", HubView::home } })
    {
        SCOPED_TRACE (c.name);
        view.applyShotState (c.state, c.page);
        A::tick (view);
        Window window (view);
        A::forgetRepaints (view);

        for (int tick = 0; tick < ticksPerSecond; ++tick)
            A::tick (view);

        EXPECT_TRUE (A::unpainted (view).isEmpty()) << "repainted " << A::unpainted (view).getBounds().toString();
    }
}

TEST_F (PartialRepaint, AHoverChangeRepaintsThatControlAlone)
{
    installOlderMainProduct (scratch);
    view.applyShotState ("demo", HubView::home);
    A::tick (view);
    Window window (view);

    struct Case
    {
        const char* name;
        Action action;
    };

    for (const auto& c : { Case { "rail entry", Action::showPage }, Case { "button", Action::install }, Case { "link", Action::showInFolder } })
    {
        SCOPED_TRACE (c.name);
        const auto* zone = A::firstZone (view, c.action);
        ASSERT_NE (zone, nullptr);
        const auto area = zone->area;
        const auto bounds = area.getSmallestIntegerContainer().expanded (1);

        hoverTo ({ 1, 719 });
        window.paintAsked();
        A::forgetRepaints (view);

        hoverTo (area.getCentre());
        EXPECT_EQ (A::unpainted (view).getBounds(), bounds) << "entering";
        window.paintAsked();
        A::forgetRepaints (view);

        hoverTo (area.getCentre() + juce::Point<float> (1, 1));
        EXPECT_TRUE (A::unpainted (view).isEmpty()) << "moving within the control changes nothing";

        view.mouseExit (A::mouseAt (view, {}));
        EXPECT_EQ (A::unpainted (view).getBounds(), bounds) << "leaving the window";
        window.paintAsked();
        EXPECT_EQ (window.staleAgainstAFullFrame(), 0);
    }
}

TEST_F (PartialRepaint, AToastRepaintsItsBoxComingAndGoing)
{
    view.applyShotState ("demo", HubView::home);
    A::tick (view);
    Window window (view);
    A::forgetRepaints (view);

    view.showToast ("Up to date.", true);
    const auto box = A::unpainted (view).getBounds();
    EXPECT_TRUE (juce::Rectangle<int> (236, 650, 864, 70).contains (box)) << "the toast's box is at the foot of the content, saw " << box.toString();
    window.paintAsked();
    A::forgetRepaints (view);

    A::age (view, 6100);
    A::tick (view);
    EXPECT_EQ (A::unpainted (view).getBounds(), box) << "it goes from where it came";
    window.paintAsked();
    EXPECT_EQ (window.staleAgainstAFullFrame(), 0);
}

// Each case drives the view for a second through ticks, hovers and toasts, the window
// painting only what was asked; after that the zones must be those of a full paint, a
// click must act as it would after one, and no pixel may differ from a full frame.
TEST_F (PartialRepaint, ZonesAndPixelsAfterPartialRepaintsMatchAFullPaint)
{
    struct Case
    {
        const char* name;
        const char* state;
        int page;
        juce::Point<float> hover;
    };

    const Case cases[] {
        { "install panel animating on Home", "installing", HubView::home, { 900, 80 } },
        { "install panel in a product card", "installing", HubView::myProducts, { 120, 150 } },
        { "install panel in an update row", "installing", HubView::updates, { 120, 150 } },
        { "result overlay over Home", "success", HubView::home, { 550, 480 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // States only a screenshot view stages: an install held part-way among them.
        HubView shot (HubView::Mode::screenshot);
        A::stopTimer (shot);
        shot.applyShotState (c.state, c.page);
        A::tick (shot);
        Window window (shot);

        for (int tick = 0; tick < ticksPerSecond; ++tick)
        {
            if (tick == 5)
                shot.mouseMove (A::mouseAt (shot, c.hover));
            if (tick == 10)
                shot.showToast ("Opened the download page in your browser.", true);
            if (tick == 20)
                shot.mouseMove (A::mouseAt (shot, { 1, 719 }));

            A::tick (shot);
            window.paintAsked();
        }

        expectWhatAFullFrameMakes (shot, window);

        // Help in the rail, or Continue on the overlay: either way the click must land.
        const auto overlay = A::overlay (shot) != HubView::Overlay::none;
        const auto* target = A::firstZone (shot, overlay ? Action::closeOverlay : Action::showPage);
        ASSERT_NE (target, nullptr);
        shot.mouseUp (A::mouseAt (shot, target->area.getCentre()));
        EXPECT_EQ (A::overlay (shot), HubView::Overlay::none);
        if (! overlay)
            EXPECT_EQ (A::page (shot), target->page);
    }
}

// A frame of the meter moving, with nothing else asked, paints the meter over what lies
// under it and nothing else: the frame is not laid out again, its zones and accessible
// elements stay, and what the window holds still matches a full frame. A hover in the
// middle lays the frame out once, as it must.
TEST_F (PartialRepaint, AMeterFrameRunsOnlyTheMetersPainter)
{
    for (const auto& [page, scale] : { std::pair { HubView::home, 1.0f }, { HubView::myProducts, 1.0f }, { HubView::updates, 1.0f },
                                      { HubView::home, 1.6f }, { HubView::myProducts, 1.25f } })
    {
        SCOPED_TRACE (juce::String (page) + " at " + juce::String (scale));
        HubView shot (HubView::Mode::screenshot);
        A::stopTimer (shot);
        shot.applyShotState ("installing", page);
        A::tick (shot);
        Window window (shot, scale);
        A::tick (shot);
        window.paintAsked();

        const auto laidOut = A::layoutsPainted (shot);
        const auto zones = A::zones (shot).size();
        const auto elements = accessibleElements (shot);

        for (int tick = 0; tick < 10; ++tick)
        {
            A::tick (shot);
            ASSERT_FALSE (A::unpainted (shot).isEmpty()) << "the meter asked for no frame";
            window.paintAsked();
        }

        EXPECT_EQ (A::layoutsPainted (shot), laidOut) << "a meter frame laid the whole frame out again";
        EXPECT_EQ (A::zones (shot).size(), zones);
        EXPECT_EQ (accessibleElements (shot), elements);

        // Another window moved away: the window paints all it lost, though the view asked only for its meter.
        A::tick (shot);
        window.image.clear (window.image.getBounds(), juce::Colours::red);
        window.paintAll();
        EXPECT_EQ (window.staleAgainstAFullFrame(), 0) << "an uncovered window was painted as a meter frame";

        shot.mouseMove (A::mouseAt (shot, { 120, 150 }));
        A::tick (shot);
        window.paintAsked();
        EXPECT_GT (A::layoutsPainted (shot), laidOut) << "a hover did not lay the frame out";

        EXPECT_EQ (window.staleAgainstAFullFrame(), 0) << "meter frames left pixels behind";
    }
}

// An installer run by hand, behind the Hub's back: with no input at all the window shows
// the new version within three seconds, and looking paints nothing while nothing changed.
TEST_F (PartialRepaint, AVersionRaisedBehindTheHubsBackShowsWithinThreeSeconds)
{
    installOlderMainProduct (scratch);
    A::showCatalogue (view, catalogueWithInstaller ("https://cdn.invalid/GlazeSetup.exe"), HubView::myProducts);
    A::endSplash (view);
    A::tick (view);
    Window window (view);
    A::forgetRepaints (view);

    const auto buttonLabel = [this] { return A::firstZone (view, Action::install) != nullptr ? A::firstZone (view, Action::install)->label : juce::String(); };
    ASSERT_EQ (buttonLabel(), "Update");

    const auto tickUntilRepaintAsked = [this] (int ms)
    {
        return pumpUntil ([this]
                          {
                              A::tick (view);
                              return ! A::unpainted (view).isEmpty();
                          },
                          ms);
    };

    EXPECT_FALSE (tickUntilRepaintAsked (2500)) << "repainted " << A::unpainted (view).getBounds().toString() << " with nothing changed";

    ASSERT_TRUE (RegistryStandIn (scratch).setInstalled ("VOCALGLAZE", "0.4.2"));
    ASSERT_TRUE (tickUntilRepaintAsked (3000)) << "the new version did not show";

    window.paintAsked();
    EXPECT_EQ (buttonLabel(), "Reinstall");
    EXPECT_EQ (window.staleAgainstAFullFrame(), 0);
}

// A long shelf and a long list paint only the rows in sight, yet place every row's
// controls: half way down 800 products, partial repaints still match a full frame, and
// every product's button is there for the keyboard, in sight or not.
TEST_F (PartialRepaint, HalfWayDownALongCatalogueOnlyTheRowsInSightArePainted)
{
    constexpr int count = 800;
    RegistryStandIn::Values values;
    juce::Array<juce::var> products;
    for (int i = 1; i <= count; ++i)
    {
        const auto name = "GLAZE MODULE " + juce::String (i);
        products.add (catalogueReply::product ("glaze-module-" + juce::String (i), name, "1.1", "https://cdn.invalid/m" + juce::String (i) + ".exe",
                                               juce::String::repeatedString ("ab", 32)));
        values.push_back ({ versionValuePaths (name)[0], "1.0" });
    }

    ASSERT_TRUE (RegistryStandIn (scratch).write (values));

    for (const auto page : { HubView::myProducts, HubView::updates })
    {
        SCOPED_TRACE (page);
        A::showCatalogue (view, catalogueReply::of (products), page);
        A::endSplash (view);
        A::paint (view);
        A::setScroll (view, std::floor ((A::contentHeight (view) - A::viewport (view).getHeight()) / 2));
        A::tick (view);
        Window window (view);

        size_t buttons = 0;
        for (const auto& zone : A::pageZones (view))
            buttons += zone.action == Action::install ? 1 : 0;
        EXPECT_EQ (buttons, (size_t) count) << "a product's button is missing where its row is out of sight";

        for (int tick = 0; tick < 10; ++tick)
        {
            if (tick == 2)
                view.mouseMove (A::mouseAt (view, A::viewport (view).getCentre()));
            if (tick == 5)
                view.showToast ("Up to date.", true);
            if (tick == 7)
                view.mouseMove (A::mouseAt (view, { 1, 719 }));

            A::tick (view);
            window.paintAsked();
        }

        expectWhatAFullFrameMakes (view, window);
    }
}
