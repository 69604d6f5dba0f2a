/*
 * Checks how the view shows jobs that wait behind another in the install queue. The fixture serves
 * one installer that the local server holds until released, marks the main product as installed at
 * an older version, and shows a catalogue of the main product, a second product and the Hub. Each
 * test starts the held install first, then asks for more work, and compares zones and accessible
 * titles before and after. The first test repeats this on every page in pageCases, with the count
 * of buttons each page shows.
 */
#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/LocalServer.h"
#include "support/RegistryStandIn.h"
#include "support/ScratchHome.h"

#include "install/LocalProducts.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <atomic>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    // Catalogue entry with a fixed 64-character checksum, so callers only give id, display name,
    // version and URL.
    juce::var entry (const juce::String& id, const juce::String& name, const juce::String& version, const std::string& url)
    {
        return catalogueReply::product (id, name, version, url, juce::String::repeatedString ("a", 64));
    }

    // One job held at the server while the main product and the Hub's update wait behind it.
    struct QueuedButtons : ::testing::Test
    {
        void SetUp() override
        {
            // With the timer stopped, the view changes only when a test drives it through run and
            // paint.
            A::stopTimer (view);
            server.routes.Get ("/HeldSetup.exe", [this] (const httplib::Request&, httplib::Response& r)
                               {
                                   // Spins in 10 ms waits until the server is released, keeping
                                   // the second product's download, and so the installer thread,
                                   // busy for the whole test.
                                   while (! server.waitForRelease (std::chrono::milliseconds (10))) {}
                                   r.set_content ("#!/bin/sh\nexit 0\n", "application/octet-stream");
                               });

            // 0.4.1 installed against 0.4.2 in the catalogue gives the main product a button on
            // each page.
            registry.setInstalled ("VOCALGLAZE", "0.4.1");

            A::showCatalogue (view,
                              catalogueReply::of ({ entry (mainProductId, "VOCALGLAZE", "0.4.2", server.url ("/GlazeSetup.exe")),
                                                    entry ("glaze-eq", "GLAZE EQ", "1.0", server.url ("/HeldSetup.exe")),
                                                    entry (hubProductId, "VOCALGLAZE Hub", "0.6.0", server.url ("/HubSetup.exe")) }),
                              HubView::home);
        }

        void showPage (int pageNumber)
        {
            view.run ({ {}, Action::showPage, pageNumber });
            // Painting rebuilds the zones after the page switch; image keeps the pixels for the
            // colour check.
            image = A::paint (view);
        }

        // Keeps only zones that start one of the two later jobs: install for the main product and
        // any updateHub zone; the second product's zones are left out.
        std::vector<HubView::Zone> jobButtons()
        {
            std::vector<HubView::Zone> found;
            for (const auto& zone : A::zones (view))
                if ((zone.action == Action::install && zone.param == mainProductId) || zone.action == Action::updateHub)
                    found.push_back (zone);
            return found;
        }

        juce::StringArray titles()
        {
            juce::StringArray seen;
            for (auto* element : A::tabOrder (view))
                seen.add (element->getTitle());
            return seen;
        }

        ScratchHome scratch;
        RegistryStandIn registry { scratch };
        HubView view;
        // After the view, so that the held download is let go before the view waits for its job.
        LocalServer server;
        juce::Image image;
    };

    struct PageCase
    {
        int page;
        const char* name;
        size_t buttons; // the main product's and the Hub's, banner included
    };

    const PageCase pageCases[] {
        { HubView::home, "Home: hero and banner", 2 },
        { HubView::myProducts, "My products: card and banner", 2 },
        { HubView::updates, "Updates: banner, main product's row, Hub's row", 3 },
    };
} // namespace

TEST_F (QueuedButtons, AWaitingJobKeepsItsButtonsPlaceQuieterAndSaysQueued)
{
    std::map<int, std::vector<HubView::Zone>> before;
    for (const auto& c : pageCases)
    {
        showPage (c.page);
        before[c.page] = jobButtons();
        ASSERT_EQ (before[c.page].size(), c.buttons) << c.name;
    }

    // The second product goes first and its download is held, so the next two requests can only
    // wait in the queue.
    view.run ({ {}, Action::install, -1, "glaze-eq" });
    ASSERT_TRUE (A::installer (view).isThreadRunning());
    view.run ({ {}, Action::install, -1, mainProductId });
    view.run ({ {}, Action::updateHub, -1, {} });
    // An empty toast shows both later requests were accepted rather than refused.
    EXPECT_EQ (A::toast (view), "") << "nothing is refused";

    for (const auto& c : pageCases)
    {
        SCOPED_TRACE (c.name);
        showPage (c.page);
        const auto after = jobButtons();
        ASSERT_EQ (after.size(), c.buttons);

        for (size_t i = 0; i < after.size(); ++i)
        {
            EXPECT_EQ (after[i].label, "Queued");
            // Same place and size; on Updates the rows under the running job's panel move down with it.
            const auto was = before[c.page][i].area;
            // Only Y may differ, because on Updates the running job's panel pushes rows down; X,
            // width and height must match the button that was there.
            EXPECT_EQ (after[i].area.withY (was.getY()), was) << "in the place of the button it replaces";

            // The quiet style, not the lilac of a button that starts something.
            const auto centre = image.getPixelAt ((int) after[i].area.getCentreX(), (int) after[i].area.getBottom() - 4);
            EXPECT_LT (centre.getRed(), 100) << centre.toDisplayString (false);
        }

        const auto seen = titles();
        // Accessible titles carry the product name and its queued state for screen readers.
        EXPECT_TRUE (seen.contains ("Glaze Hub, queued")) << seen.joinIntoString (" | ");
        EXPECT_TRUE (seen.contains ("Glaze, queued")) << seen.joinIntoString (" | ");
    }
}

// An uninstall asked for while another product downloads waits in the same queue, and its
// link says so where it was.
TEST_F (QueuedButtons, AnUninstallWaitingItsTurnReadsQueued)
{
    // A runnable shell script stands in as the uninstaller, placed under the first program folder
    // the platform reports.
    const auto program = platform::programFolders()[0].getChildFile ("Glaze").getChildFile ("Uninstall.exe");
    ASSERT_TRUE (program.getParentDirectory().createDirectory());
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\nexit 0\n", false, false, "\n"));

    // The installed version plus a quiet uninstall command pointing at the script is what makes
    // the card offer its uninstall link.
    ASSERT_TRUE (registry.write ({ { versionValuePaths ("VOCALGLAZE")[0], "0.4.1" },
                                   { uninstallValuePath ("VOCALGLAZE", "QuietUninstallString"), "\"" + program.getFullPathName() + "\" /S" } }));

    showPage (HubView::myProducts);
    const auto links = A::zonesFor (view, Action::uninstall, mainProductId);
    ASSERT_EQ (links.size(), 1u);

    view.run ({ {}, Action::install, -1, "glaze-eq" });
    ASSERT_TRUE (A::installer (view).isThreadRunning());
    // Pressing the link opens confirmation; painting creates its zone so confirmUninstall can be
    // found and pressed.
    view.run (links[0]);
    A::paint (view);
    const auto confirm = A::zonesFor (view, Action::confirmUninstall);
    ASSERT_EQ (confirm.size(), 1u);
    view.run (confirm[0]);

    showPage (HubView::myProducts);
    const auto queued = A::zonesFor (view, Action::uninstall, mainProductId);
    ASSERT_EQ (queued.size(), 1u);
    EXPECT_EQ (queued[0].label, "Queued");
    EXPECT_EQ (queued[0].area.getY(), links[0].area.getY()) << "where the link was";
    EXPECT_TRUE (titles().contains ("Glaze, queued")) << titles().joinIntoString (" | ");
}
