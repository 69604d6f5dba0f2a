/*
 * Drives the uninstall confirmation overlay of the My products card. SetUp writes a registry file
 * naming the installed version and a quiet uninstall command, plus a shell script at that path
 * that notes it ran and empties the registry file, so afterwards nothing reads as installed. Tests
 * open the overlay through the card's link, then cancel it, confirm it, or tick the voice model
 * option and confirm. Each checks the overlay state, the toast, the files left behind and the
 * card's buttons.
 */
#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/MessagePump.h"
#include "support/ScratchHome.h"

#include "install/ByteSizes.h"
#include "install/LocalProducts.h"
#include "platform/Platform.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;
using Action = HubView::Action;

// My products of a live view with Glaze 0.4.2 installed, as the demo installer leaves it:
// its version and an uninstall entry naming a stand-in uninstaller that takes the entry
// away and notes that it ran.
class UninstallOverlay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        A::stopTimer (view);
        // Points registry reads at this fixture's file, which the uninstaller script later empties
        // through the same variable.
        ScratchHome::setVariable ("GV_HUB_REGISTRY", registry.getFullPathName());

        const auto program = platform::programFolders()[0].getChildFile ("Glaze").getChildFile ("Uninstall.exe");
        const auto entry = juce::String ("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOCALGLAZE\\");
        // juce::var takes these DynamicObject pointers into its reference counting, so they need
        // no delete; the result is {"64": {path: value}}.
        auto* values = new juce::DynamicObject();
        values->setProperty (versionValuePaths ("VOCALGLAZE")[0], "0.4.2");
        values->setProperty (entry + "QuietUninstallString", "\"" + program.getFullPathName() + "\" /S");
        auto* views = new juce::DynamicObject();
        views->setProperty ("64", juce::var (values));
        ASSERT_TRUE (registry.replaceWithText (juce::JSON::toString (juce::var (views))));

        ASSERT_TRUE (program.getParentDirectory().createDirectory());
        // The script appends to uninstalls under HOME and writes an empty object to the registry
        // file, so the product disappears.
        ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\necho ran >> \"$HOME/uninstalls\"\nprintf '{}' > \"$GV_HUB_REGISTRY\"\n", false, false, "\n"));
    }

    void showMyProducts()
    {
        A::showCatalogue (view,
                          catalogueReply::of ({ catalogueReply::product (mainProductId, "VOCALGLAZE", "0.4.2", "https://cdn.invalid/GlazeSetup.exe",
                                                                         juce::String::repeatedString ("a", 64)) }),
                          HubView::myProducts);
        A::paint (view);
    }

    HubView::Zone only (Action action)
    {
        const auto found = A::zonesFor (view, action);
        EXPECT_EQ (found.size(), 1u) << "zones of action " << (int) action;
        // A default zone is returned when none is found, so the test goes on past the failed
        // expectation.
        return found.empty() ? HubView::Zone {} : found[0];
    }

    void openOverlay()
    {
        showMyProducts();
        view.run (only (Action::uninstall));
        A::paint (view);
        // Pressing the uninstall link only opens confirmation; nothing runs until confirmUninstall
        // is pressed.
        ASSERT_EQ (A::overlay (view), HubView::Overlay::confirmUninstall);
    }

    bool uninstallerRan() const { return scratch.home().getChildFile ("uninstalls").exists(); }

    ScratchHome scratch;
    // Built from scratch, which is declared above it and so made first.
    juce::File registry = scratch.home().getChildFile ("registry.json");
    HubView view;
};

TEST_F (UninstallOverlay, TheCardOffersAQuietLinkBelowItsButtonNamedForItsProduct)
{
    showMyProducts();

    const auto link = only (Action::uninstall);
    EXPECT_TRUE (link.link);
    EXPECT_EQ (link.label, "Uninstall");
    const auto button = only (Action::install);
    EXPECT_GE (link.area.getY(), button.area.getBottom()) << "below the main button";

    juce::StringArray titles;
    for (auto* c : A::tabOrder (view))
        if (auto* e = dynamic_cast<ZoneElement*> (c))
            titles.add (e->getTitle());
    EXPECT_TRUE (titles.contains ("Uninstall Glaze")) << titles.joinIntoString (" | ");

    // Empties the registry and moves its modification time five seconds ahead before repainting;
    // the next paint must find nothing installed.
    registry.replaceWithText ("{}");
    registry.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5));
    A::paint (view);
    EXPECT_TRUE (A::zonesFor (view, Action::uninstall).empty()) << "nothing installed, nothing to uninstall";
}

// Escape and Cancel both leave everything as it was.
TEST_F (UninstallOverlay, CancelAndEscapeDoNothing)
{
    openOverlay();
    view.run (only (Action::closeOverlay));
    EXPECT_EQ (A::overlay (view), HubView::Overlay::none);

    openOverlay();
    EXPECT_TRUE (view.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (A::overlay (view), HubView::Overlay::none);

    // 300 ms of message loop give any wrongly started job time to show up before the checks.
    pumpFor (300);
    EXPECT_FALSE (A::flow (view).hasJobs());
    EXPECT_FALSE (uninstallerRan());
    EXPECT_EQ (installedVersion ("VOCALGLAZE"), "0.4.2");
}

TEST_F (UninstallOverlay, UninstallRunsItAndTheCardShowsInstallAgain)
{
    openOverlay();
    EXPECT_TRUE (A::zonesFor (view, Action::toggleUninstallModel).empty()) << "no voice model here to offer";

    view.run (only (Action::confirmUninstall));
    EXPECT_EQ (A::overlay (view), HubView::Overlay::none);
    // Allows up to 20 seconds for the script to run and the flow to report.
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty() && ! A::flow (view).hasJobs(); }, 20000));

    EXPECT_TRUE (A::toastGood (view)) << A::toast (view);
    EXPECT_EQ (A::toast (view), "Glaze is uninstalled.");
    EXPECT_TRUE (uninstallerRan());

    A::paint (view);
    // The registry emptied by the script makes the card's main button read Install again.
    EXPECT_EQ (only (Action::install).label, "Install");
    EXPECT_TRUE (A::zonesFor (view, Action::uninstall).empty());
}

// The voice model is offered with its size, unticked, and goes only when ticked.
TEST_F (UninstallOverlay, TheVoiceModelIsOfferedOffAndGoesOnlyWhenTicked)
{
    const auto model = HubFlow::voiceModelDestination();
    ASSERT_TRUE (model.getParentDirectory().createDirectory());
    // A 2400-byte model file; its size appears in the toggle label as sizeText formats it.
    ASSERT_TRUE (model.replaceWithText (juce::String::repeatedString ("m", 2400)));

    openOverlay();
    auto toggle = only (Action::toggleUninstallModel);
    EXPECT_EQ (toggle.label, "Also remove the voice model (" + sizeText (2400) + ")");

    // Reports both the zone's checked flag and what its accessibility handler says, taking the
    // first zone element with a checked value, so drawn and spoken state are checked together.
    const auto checked = [this]
    {
        for (auto* c : A::tabOrder (view))
            if (auto* e = dynamic_cast<ZoneElement*> (c); e != nullptr && e->getSpec().checked.has_value())
                return juce::String (*e->getSpec().checked ? "ticked" : "unticked")
                     + (e->createAccessibilityHandler()->getCurrentState().isChecked() ? ", reads ticked" : ", reads unticked");
        return juce::String ("no check box");
    };
    EXPECT_EQ (checked(), "unticked, reads unticked");

    view.run (toggle);
    A::paint (view);
    EXPECT_EQ (checked(), "ticked, reads ticked");
    view.run (only (Action::toggleUninstallModel));
    A::paint (view);
    EXPECT_EQ (checked(), "unticked, reads unticked") << "a second press unticks it";

    // A third press ticks it again, so confirming removes the model file.
    view.run (only (Action::toggleUninstallModel));
    A::paint (view);
    view.run (only (Action::confirmUninstall));
    ASSERT_TRUE (pumpUntil ([&] { return A::toast (view).isNotEmpty() && ! A::flow (view).hasJobs(); }, 20000));
    EXPECT_TRUE (A::toastGood (view)) << A::toast (view);
    EXPECT_FALSE (model.existsAsFile());
}
