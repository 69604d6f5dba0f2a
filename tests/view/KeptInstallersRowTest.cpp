/*
 * Tests the Account page's row for removing kept installers: it shows only while KeptInstallers
 * holds something, its link's accessible title gives the total size, and running it empties the
 * store, shows a good toast and drops the row. The fixture gives each test a scratch HOME and a
 * live HubView on the Account page, and clears the store first. All row cases run in one test and
 * clear the store again before each, so sizes never add up across cases. Both helpers paint the
 * view before reading zones or titles.
 */
#include "support/HubViewTestAccess.h"
#include "support/ScratchHome.h"

#include "install/KeptInstallers.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    struct Kept
    {
        const char* productId;
        juce::int64 bytes;
    };

    struct RowCase
    {
        const char* what;
        std::vector<Kept> kept;
        const char* title; // of the Remove link as a screen reader says it; null for no row
    };

    // Sizes read in decimal units: 212400000 bytes is 212 MB, 600000000 plus 900000000 is 1.5 GB,
    // and 300 bytes still reads 1 KB rather than nothing.
    const RowCase rowCases[] {
        { "nothing kept", {}, nullptr },
        { "one installer", { { "vocalglaze", 212400000 } }, "Remove kept installers, 212 MB" },
        { "a small one still shows", { { "vocalglaze", 300 } }, "Remove kept installers, 1 KB" },
        { "several add up", { { "vocalglaze", 600000000 }, { "glaze-tune", 900000000 } }, "Remove kept installers, 1.5 GB" },
    };

    // The Account page of a live view (a screenshot's view never looks at this machine's
    // kept installers), with HOME and the kept folder private to the test.
    struct KeptInstallersRow : ::testing::Test
    {
        void SetUp() override
        {
            KeptInstallers::removeAll(); // on Windows the folder is not under the scratch HOME
            A::stopTimer (view);
            view.applyShotState ("demo", HubView::account);
        }

        // Sparse files: the figure counts bytes, the test need not write them.
        void keep (const Kept& k)
        {
            // The file lives in the scratch temp folder as setup-<productId> before
            // KeptInstallers.keep takes it.
            const auto file = scratch.temp().getChildFile (juce::String ("setup-") + k.productId);
            {
                juce::FileOutputStream out (file);
                // Seeking to bytes - 1 and writing one zero byte makes the file exactly bytes
                // long; a Kept must have at least 1 byte.
                ASSERT_TRUE (out.openedOk() && out.setPosition (k.bytes - 1) && out.writeByte (0));
            }
            // The hash argument is 64 characters of repeated ab, the same value the removal test
            // later passes to find.
            ASSERT_TRUE (KeptInstallers::keep (k.productId, juce::String::repeatedString ("ab", 32), "1.0", file));
        }

        std::vector<HubView::Zone> zones (Action action)
        {
            A::paint (view);
            return A::zonesFor (view, action);
        }

        juce::StringArray titles()
        {
            A::paint (view);
            juce::StringArray seen;
            // Only zone elements contribute titles, in tab order; any other component in the order
            // is skipped.
            for (auto* c : A::tabOrder (view))
                if (auto* e = dynamic_cast<ZoneElement*> (c))
                    seen.add (e->getTitle());
            return seen;
        }

        ScratchHome scratch;
        HubView view;
    };
} // namespace

TEST_F (KeptInstallersRow, ShowsTheSpaceUsedOnlyWhileSomethingIsKept)
{
    const auto signOutAlone = zones (Action::signOut);
    // Sign out's place with nothing kept, the baseline each case compares against.
    ASSERT_EQ (signOutAlone.size(), 1u);

    for (const auto& c : rowCases)
    {
        SCOPED_TRACE (c.what);
        KeptInstallers::removeAll();
        for (const auto& k : c.kept)
            keep (k);

        const auto remove = zones (Action::removeKeptInstallers);
        // A null title in the case means the Remove zone must be absent.
        ASSERT_EQ (remove.size(), c.title != nullptr ? 1u : 0u);

        if (c.title != nullptr)
        {
            EXPECT_TRUE (remove[0].link);
            EXPECT_TRUE (titles().contains (c.title)) << titles().joinIntoString (" | ");
        }

        const auto signOut = zones (Action::signOut);
        ASSERT_EQ (signOut.size(), 1u);
        EXPECT_EQ (signOut[0].area, signOutAlone[0].area) << "Sign out stays where it always was";
    }
}

TEST_F (KeptInstallersRow, RemoveDeletesThemSaysSoAndTheRowGoes)
{
    keep ({ "vocalglaze", 5000000 });
    const auto remove = zones (Action::removeKeptInstallers);
    ASSERT_EQ (remove.size(), 1u);

    // Runs the Remove zone's action through the view.
    view.run (remove[0]);

    EXPECT_EQ (KeptInstallers::totalBytes(), 0);
    // The same product and hash must no longer lead to an existing file.
    EXPECT_FALSE (KeptInstallers::find ("vocalglaze", juce::String::repeatedString ("ab", 32)).exists());
    EXPECT_EQ (A::toast (view), "Kept installers removed.");
    EXPECT_TRUE (A::toastGood (view));
    // zones repaints first, so the emptied store is what the row reflects.
    EXPECT_TRUE (zones (Action::removeKeptInstallers).empty());
}
