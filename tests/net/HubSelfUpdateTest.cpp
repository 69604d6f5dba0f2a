#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/LaunchRecorder.h"
#include "support/LocalServer.h"
#include "support/Payload.h"
#include "support/PolicyValues.h"
#include "support/RegistryStandIn.h"
#include "support/ScratchHome.h"
#include "support/StandInInstaller.h"

#include "install/LocalProducts.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    // Built once and reused as the body for the good Hub route, the stalling route and /comp.exe,
    // so all three share one digest.
    const std::string okScript { StandInInstaller {}.bytes() };

    // Serves stand-in installers: on this platform the "installer" is run directly with /S.
    struct InstallerServer
    {
        InstallerServer()
        {
            serveScript ("/hub-ok.exe", okScript);
            // Built with 3, which failureCases pairs with the "code 3" toast.
            serveScript ("/hub-fails.exe", StandInInstaller { 3 }.bytes());

            // Gets no digest entry, so hubEntry falls back to the /hub-ok.exe digest; this matches
            // because the route finally serves okScript.
            server.routes.Get ("/hub-stalls.exe", [this] (const httplib::Request&, httplib::Response& res)
                               {
                                   // Held until the test lets it go; never past the server's own end.
                                   for (int waited = 0; ! isReleased && waited < 20000; waited += 10)
                                       if (server.waitForRelease (std::chrono::milliseconds (10)))
                                           break;

                                   res.set_content (okScript, "application/octet-stream");
                               });
        }

        void serveScript (const std::string& path, const std::string& body)
        {
            // Kept so hubEntry can publish the digest that the downloaded body must match.
            digests[path] = sha256Of (body);
            server.routes.Get (path, [body] (const httplib::Request&, httplib::Response& res) { res.set_content (body, "application/octet-stream"); });
        }

        void release() { isReleased = true; }

        juce::var hubEntry (const std::string& path) const
        {
            // Paths with no served script, such as /hub-missing.exe (no route, so a 404) or the
            // page-like addresses, borrow the /hub-ok.exe digest so the entry is still well
            // formed.
            return catalogueReply::product (hubProductId, "VOCALGLAZE Hub", "0.6.0", server.url (path),
                                            digests.count (path) > 0 ? digests.at (path) : digests.at ("/hub-ok.exe"));
        }

        LocalServer server;
        std::map<std::string, juce::String> digests;
        // Atomic because the route handler reads it while the test thread sets it through
        // release().
        std::atomic<bool> isReleased { false };
    };

    struct HubSelfUpdate : ::testing::Test
    {
        void SetUp() override
        {
            A::stopTimer (view);
            // Counts quit requests so a test can see one without the application quitting.
            view.onQuitRequested = [this] { ++quits; };
        }

        // The main product is installed and current, so only the Hub has something to update.
        void showHubUpdate (const std::string& path, juce::var main = {}, int pageNumber = HubView::updates)
        {
            if (main.isVoid())
                main = catalogueReply::product (mainProductId, "VOCALGLAZE", "0.4.2", {}, {});

            // Each call writes a fresh file (registry-1.json, registry-2.json, ...), so the
            // failure loop gets a new registry on every pass.
            RegistryStandIn (scratch, "registry-" + juce::String (++registryFiles) + ".json").setInstalled ("VOCALGLAZE", "0.4.2");

            // The main product is listed at 0.4.2, the same version the registry reports, so only
            // the Hub entry is newer.
            A::showCatalogue (view, catalogueReply::of ({ main, installers.hubEntry (path) }), pageNumber);
            A::paint (view);
        }

        HubView::Zone bannerButton() const
        {
            // pageTop is where the scrolled page starts in view coordinates; an Update zone above
            // it lies in the banner rather than in the Hub row.
            const auto pageTop = A::viewport (view).getY() - A::scroll (view);
            for (const auto& zone : A::zones (view))
                if (zone.action == Action::updateHub && zone.area.getY() < pageTop)
                    return zone;

            ADD_FAILURE() << "no Update button in the banner";
            return {};
        }

        // Success ends in a quit and failure ends in a toast; checking the thread as well keeps a
        // test from passing before the worker has finished.
        bool jobEnded() { return ! A::installer (view).isThreadRunning() && (quits > 0 || A::toast (view).isNotEmpty()); }

        ScratchHome scratch;
        int registryFiles = 0;
        HubView view;
        // After the view, so that a held download is let go before the view waits for its job.
        InstallerServer installers;
        int quits = 0;
    };

    struct FailureCase
    {
        const char* name;
        std::string path;
        const char* toast;
    };

    // Each toast is compared verbatim with the worker's message.
    const FailureCase failureCases[] {
        { "installer exits with 3", "/hub-fails.exe", "The installer stopped (code 3)." },
        { "installer missing on the server", "/hub-missing.exe", "Download failed (404). Check your internet." },
    };
} // namespace

TEST_F (HubSelfUpdate, SuccessAsksTheApplicationToQuit)
{
    showHubUpdate ("/hub-ok.exe");
    view.run (bannerButton());

    ASSERT_TRUE (pumpUntil ([this] { return jobEnded(); }));
    EXPECT_EQ (quits, 1);
    EXPECT_EQ (A::toast (view), "") << "a successful Hub update says nothing before quitting";
}

// A studio that deploys the Hub itself: an Update pressed once the policy is in force (a
// frame painted before it, an Update all) fetches and runs nothing.
TEST_F (HubSelfUpdate, UnderAStudiosHubUpdatesPolicyNothingReplacesTheHub)
{
    showHubUpdate ("/hub-ok.exe");
    const auto press = bannerButton();
    // Written after the zone was captured and painted, so the view must check the policy when the
    // press runs, not when it paints.
    const policyValues::Written policy (scratch, { policyValues::machine ("HubUpdates", 0) });

    view.run (press);
    pumpFor (500);
    EXPECT_EQ (A::toast (view), "Your studio manages Glaze Hub's updates.");
    EXPECT_FALSE (view.isInstalling (hubProductId));
    EXPECT_EQ (quits, 0);
    // Zero requests shows that nothing was downloaded, not only that nothing ran.
    EXPECT_EQ (installers.server.requestCount(), 0u);
}

TEST_F (HubSelfUpdate, FailureShowsTheWorkersWordsAndKeepsTheBanner)
{
    for (const auto& c : failureCases)
    {
        SCOPED_TRACE (c.name);
        showHubUpdate (c.path);
        view.run (bannerButton());

        ASSERT_TRUE (pumpUntil ([this] { return jobEnded(); }));
        EXPECT_EQ (quits, 0);
        EXPECT_EQ (A::toast (view), c.toast) << "unchanged, not sentence-cased";
        EXPECT_FALSE (A::toastGood (view));

        A::paint (view);
        // Two zones: one in the banner and one in the Hub row.
        EXPECT_EQ (A::zonesFor (view, Action::updateHub).size(), 2u) << "banner and Hub row offer Update again";
    }
}

TEST_F (HubSelfUpdate, WhileItRunsTheBannerSaysSoAndOffersNoButton)
{
    showHubUpdate ("/hub-stalls.exe");
    const auto button = bannerButton();
    view.run (button);

    A::paint (view);
    EXPECT_TRUE (A::zonesFor (view, Action::updateHub).empty()) << "neither the banner nor the Hub row offers Update during the update";
    // Expected height is 328 while the install panel is open.
    EXPECT_FLOAT_EQ (A::contentHeight (view), 76 + 110 + 142) << "the Hub row grows for its install panel";

    // A stale zone pressed again while the download is still held at the server.
    view.run (button);
    // Lets the stalling route answer with okScript, so the update completes and requests its
    // single quit.
    installers.release();
    ASSERT_TRUE (pumpUntil ([this] { return jobEnded(); }));
    EXPECT_EQ (quits, 1) << "a second click during the update starts nothing more";
}

//==============================================================================
// The Hub's update quits the Hub, so it waits for every product job, queued before or after it.
namespace
{
    struct UpdateQueue : HubSelfUpdate
    {
        void SetUp() override
        {
#ifdef _WIN32
            // On Windows the whole fixture is skipped before any setup runs.
            GTEST_SKIP() << "the products installed a version behind come from the registry stand-in, which only POSIX builds read";
#endif
            HubSelfUpdate::SetUp();
            view.onAnnouncement = [this] (const juce::String& text) { toasts.add (text); };
            // Replaces the base handler so the test also records how many announcements had
            // arrived when the quit came.
            view.onQuitRequested = [this] { ++quits; toastsAtQuit = toasts.size(); };
            installers.serveScript ("/comp.exe", okScript);

            // Two products a version behind, the first held at the server until released, and a newer Hub.
            RegistryStandIn (scratch, "registry-queue.json").write ({ { versionValuePaths ("GLAZE EQ")[0], "0.9" },
                                                                      { versionValuePaths ("GLAZE COMP")[0], "0.9" } });

            // Page order is EQ, COMP, Hub; EQ downloads from the stalling route, so it keeps the
            // installer thread busy until release().
            A::showCatalogue (view,
                              catalogueReply::of ({ productAt ("glaze-eq", "GLAZE EQ", "/hub-stalls.exe"),
                                                    productAt ("glaze-comp", "GLAZE COMP", "/comp.exe"),
                                                    installers.hubEntry ("/hub-ok.exe") }),
                              HubView::updates);
            A::paint (view);
        }

        juce::var productAt (const juce::String& id, const juce::String& name, const std::string& path) const
        {
            // Every product publishes the /hub-ok.exe digest, which matches because
            // /hub-stalls.exe and /comp.exe both serve okScript.
            return catalogueReply::product (id, name, "1.0", installers.server.url (path), installers.digests.at ("/hub-ok.exe"));
        }

        // Paints first so the zones are current, and accepts only zones at or below pageTop,
        // leaving the banner's zones to bannerButton.
        HubView::Zone pageZone (Action action, const juce::String& param = {})
        {
            A::paint (view);
            const auto pageTop = A::viewport (view).getY() - A::scroll (view);
            for (const auto& zone : A::zones (view))
                if (zone.action == action && zone.param == param && zone.area.getY() >= pageTop)
                    return zone;

            ADD_FAILURE() << "no zone for action " << (int) action << " " << param;
            return {};
        }

        // Request paths in the order the server received them, which shows the order in which jobs
        // ran.
        std::vector<std::string> downloads() const
        {
            std::vector<std::string> paths;
            for (const auto& seen : installers.server.requests())
                paths.push_back (seen.path);
            return paths;
        }

        juce::StringArray toasts;
        int toastsAtQuit = -1;
    };

    // The held EQ download comes first, then COMP, then the Hub last, even though the Hub was
    // asked for before COMP.
    const std::vector<std::string> productsThenHub { "/hub-stalls.exe", "/comp.exe", "/hub-ok.exe" };
} // namespace

TEST_F (UpdateQueue, AHubUpdateAskedForDuringAnInstallRunsLastAndQuitsAfterIt)
{
    view.run (pageZone (Action::install, "glaze-eq"));
    ASSERT_TRUE (A::installer (view).isThreadRunning());

    view.run (pageZone (Action::updateHub));
    // Both Hub zones show the queued state while the EQ job holds the thread.
    EXPECT_EQ (pageZone (Action::updateHub).label, "Queued");
    EXPECT_EQ (bannerButton().label, "Queued");

    // Asked for after the Hub, still before it.
    view.run (pageZone (Action::install, "glaze-comp"));
    EXPECT_EQ (pageZone (Action::install, "glaze-comp").label, "Queued");

    installers.release();
    // Waits up to 20000 ms; on failure the message lists every announcement seen.
    ASSERT_TRUE (pumpUntil ([this] { return quits > 0; }, 20000)) << toasts.joinIntoString (" | ");
    EXPECT_EQ (downloads(), productsThenHub);
    // One announcement per product job must come before the quit.
    EXPECT_EQ (toastsAtQuit, 2) << "both products had ended before the Hub quit: " << toasts.joinIntoString (" | ");
    EXPECT_EQ (quits, 1);
}

TEST_F (UpdateQueue, UpdateAllQueuesTheRowsInThePagesOrderAndTheHubLast)
{
    // Both products and the Hub are outdated, so the page offers Update all.
    const auto updateAll = pageZone (Action::updateAll);
    EXPECT_EQ (updateAll.label, "Update all");

    view.run (updateAll);
    A::paint (view);
    // After the press, no zone on the page should still offer Update all.
    for (const auto& zone : A::zones (view))
        EXPECT_NE (zone.action, Action::updateAll) << "nothing is left for Update all once everything is in line";

    installers.release();
    ASSERT_TRUE (pumpUntil ([this] { return quits > 0; }, 20000)) << toasts.joinIntoString (" | ");
    EXPECT_EQ (downloads(), productsThenHub);
    EXPECT_EQ (toastsAtQuit, 2) << toasts.joinIntoString (" | ");
}

// The Hub's own entry is judged like any product's: an address that does not name an
// installer by its path is a page to read, never a file to download and run.
TEST_F (HubSelfUpdate, AnEntryThatIsNotAnInstallerOpensAsAPage)
{
    // Each address ends in .exe only in its query or fragment, not in its path.
    for (const auto* path : { "/hub-ok.bat?.exe", "/hub/download#.exe" })
    {
        SCOPED_TRACE (path);
        // Made fresh on each pass, so launched holds only this address.
        LaunchRecorder recorder { view };
        showHubUpdate (path);

        view.run (bannerButton());

        EXPECT_FALSE (A::installer (view).isThreadRunning());
        EXPECT_EQ (recorder.launched, juce::StringArray (juce::String (installers.server.url (path))));
        EXPECT_EQ (A::toast (view), "Opened the download page in your browser.");
        // Pumps a little longer to show that no quit arrives late.
        pumpFor (300);
        EXPECT_EQ (quits, 0);
    }
}
