/*
 * Checks that the Help page's support file link saves a zip in the Documents folder under the
 * scratch home and names it in the toast. The view is shown in the demo state with its timer
 * stopped, and painting lays out the link, which must not overlap the contact link. It is then
 * pressed, and the zip must hold the report and the log, with the signed-in address masked in the
 * report.
 */
#include "support/HubViewTestAccess.h"
#include "support/ScratchHome.h"

#include "support/HubLog.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;
using Action = HubView::Action;

// The Help page's link writes the zip into the documents folder and names it in the toast.
TEST (SupportFileLink, SavesAZipInTheDocumentsFolderAndNamesIt)
{
    ScratchHome home;
    // Written before the view is made, so the log already has a sign-in line for the zip to carry.
    hubLog::write ("signed in as demo@glaze.test");

    HubView view;
    A::stopTimer (view);
    view.applyShotState ("demo", HubView::help);
    A::paint (view);

    const auto links = A::zonesFor (view, Action::saveSupportFile);
    ASSERT_EQ (links.size(), 1u);
    const auto contact = A::zonesFor (view, Action::openLink);
    ASSERT_FALSE (contact.empty());
    // contact.back() is the last openLink zone, the one on the same line as the save link.
    EXPECT_FALSE (links[0].area.intersects (contact.back().area)) << "the two links on the last line overlap";
    EXPECT_GE (links[0].area.getY(), 512.0f) << "the link sits inside the help cards' reference region";

    view.run (links[0]);

    const auto documents = home.home().getChildFile ("Documents");
    const auto zips = documents.findChildFiles (juce::File::findFiles, false, "*.zip");
    ASSERT_EQ (zips.size(), 1) << "toast: " << A::toast (view);
    EXPECT_TRUE (A::toastGood (view));
    EXPECT_EQ (A::toast (view), "Support file saved: " + zips[0].getFileName());

    juce::ZipFile zip (zips[0]);
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    // Entry order matters: entry 0 is read below as the report.
    EXPECT_EQ (names.joinIntoString (" "), "report.txt hub.log");

    std::unique_ptr<juce::InputStream> report (zip.createStreamForEntry (0));
    const auto text = report->readEntireStreamAsString();
    EXPECT_TRUE (text.contains ("Display: window scale 1.00")) << text;
    EXPECT_TRUE (text.contains ("  vocalglaze  ")) << text;
    EXPECT_TRUE (text.contains ("signed in as m***@bluefoxstudio.com")) << text;
    EXPECT_FALSE (text.contains ("mara@")) << text;
}
