/*
 * Checks the roll back link on the My products card for the main product. For each row of
 * linkCases the parameterised test stores kept installers and a registry file with the installed
 * version, shows a one-product catalogue and looks for a rollBack zone, expecting none where the
 * label is null. A second test presses the link and waits for the older kept installer to run and
 * the flow to report. Kept installers are cleared on set up and tear down, as their folder is not
 * always under the scratch home.
 */
#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/MessagePump.h"
#include "support/Payload.h"
#include "support/ScratchHome.h"

#include "install/KeptInstallers.h"
#include "install/LocalProducts.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    struct LinkCase
    {
        const char* what;
        std::vector<const char*> keptVersions;
        const char* installed;
        const char* label; // of the card's roll back link; null for none
    };

    // Only the first row keeps a version older than the installed one; the others keep just the
    // installed version, keep one equal to it, or have an empty installed version.
    const LinkCase linkCases[] {
        { "an earlier version kept", { "0.4.1", "0.4.2" }, "0.4.2", "Roll back to 0.4.1" },
        { "only the installed version kept", { "0.4.2" }, "0.4.2", nullptr },
        { "the kept one is what is installed", { "0.4.1" }, "0.4.1", nullptr },
        { "nothing installed", { "0.4.1", "0.4.2" }, "", nullptr },
    };

    // My products of a live view: the main product at 0.4.2 in the catalogue, with this
    // machine's kept installers and installed version as each case says.
    struct RollBackLink : ::testing::TestWithParam<LinkCase>
    {
        void SetUp() override
        {
            KeptInstallers::removeAll(); // on Windows the folder is not under the scratch HOME
            A::stopTimer (view);
        }

        // Clearing again stops installers kept by one case from reaching the next case or other
        // suites.
        void TearDown() override { KeptInstallers::removeAll(); }

        // A stand-in installer per version that only says it ran.
        void keep (const juce::String& version)
        {
            // The script appends its version to a file under HOME, so a test can tell which kept
            // installer ran.
            const auto script = ("#!/bin/sh\necho " + version + " >> \"$HOME/installs\"\n").toStdString();
            const auto file = scratch.temp().getChildFile ("setup-" + version);
            ASSERT_TRUE (file.replaceWithData (script.data(), script.size()));
            // The recorded checksum is that of the script bytes, so the kept file matches what was
            // stored for it.
            ASSERT_TRUE (KeptInstallers::keep (mainProductId, sha256Of (script), version, file));
        }

        void show (const LinkCase& c)
        {
            for (const auto* version : c.keptVersions)
                keep (version);

            const auto registry = scratch.home().getChildFile ("registry.json");
            // Registry file in the layout the hub reads, one value under its 64-bit view; the
            // nothing-installed row writes an empty string.
            registry.replaceWithText (juce::String (R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": ")") + c.installed + "\"}}");
            ScratchHome::setVariable ("GV_HUB_REGISTRY", registry.getFullPathName());

            A::showCatalogue (view,
                              catalogueReply::of ({ catalogueReply::product (mainProductId, "VOCALGLAZE", "0.4.2", "https://cdn.invalid/GlazeSetup.exe",
                                                                             juce::String::repeatedString ("a", 64)) }),
                              HubView::myProducts);
            // Painting builds the zones and accessibility elements the tests read.
            A::paint (view);
        }

        juce::StringArray titles()
        {
            // Titles of zone elements in tab order; other components fail the cast and are
            // skipped.
            juce::StringArray seen;
            for (auto* c : A::tabOrder (view))
                if (auto* e = dynamic_cast<ZoneElement*> (c))
                    seen.add (e->getTitle());
            return seen;
        }

        ScratchHome scratch;
        HubView view;
    };
} // namespace

TEST_P (RollBackLink, ShowsOnlyWhenAnOlderVersionThanTheInstalledOneIsKept)
{
    const auto& c = GetParam();
    show (c);

    const auto links = A::zonesFor (view, Action::rollBack, mainProductId);
    if (c.label == nullptr)
    {
        EXPECT_TRUE (links.empty());
        return;
    }

    ASSERT_EQ (links.size(), 1u);
    EXPECT_EQ (links[0].label, c.label);
    EXPECT_TRUE (links[0].link) << "a quiet link, not a second button";

    const auto buttons = A::zonesFor (view, Action::install, mainProductId);
    ASSERT_EQ (buttons.size(), 1u);
    // The link must start at or below the install button's bottom and no more than half a unit
    // left of it.
    EXPECT_GE (links[0].area.getY(), buttons[0].area.getBottom()) << "below the main button";
    EXPECT_GE (links[0].area.getX(), buttons[0].area.getX() - 0.5f);

    const auto seen = titles();
    const auto folder = seen.indexOf ("Show Glaze in folder");
    ASSERT_GE (folder, 0) << seen.joinIntoString (" | ");
    // Tab order must put the roll back link straight after the card's show-in-folder control.
    EXPECT_EQ (seen[folder + 1], "Roll back Glaze to 0.4.1") << "named with its product, read after the card's other controls";
}

// Case names keep only lowercase letters of what, since test names cannot hold spaces or commas.
INSTANTIATE_TEST_SUITE_P (Table, RollBackLink, ::testing::ValuesIn (linkCases),
                          [] (const auto& named) { return juce::String (named.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

// Pressed as the keyboard and a screen reader press it: the earlier installer runs and says so.
TEST_F (RollBackLink, PressingItRunsTheEarlierInstallerAndSaysSo)
{
    // Present already, so nothing is fetched after the installer: a stand-in model, whose
    // bytes are what the flow is told the model's are.
    {
        // A file already at the model destination whose checksum the flow is given, so no model
        // download follows the installer.
        const juce::String standIn ("a stand-in for the voice model");
        const auto model = HubFlow::voiceModelDestination();
        model.getParentDirectory().createDirectory();
        ASSERT_TRUE (model.replaceWithText (standIn));
        view.setVoiceModelSource ("http://127.0.0.1:9/model.bin", sha256Of (standIn));
    }

    show (linkCases[0]);
    const auto links = A::zonesFor (view, Action::rollBack, mainProductId);
    ASSERT_EQ (links.size(), 1u);

    view.run (links[0]);
    // Pumps the message loop until a toast appears and the flow's job queue is empty.
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty() && ! A::flow (view).hasJobs(); }));

    EXPECT_TRUE (A::toastGood (view)) << A::toast (view);
    EXPECT_TRUE (A::toast (view).startsWith ("Back to 0.4.1")) << A::toast (view);
#ifndef _WIN32
    EXPECT_EQ (scratch.home().getChildFile ("installs").loadFileAsString().trim(), "0.4.1");
#endif
}
