/*
 * Tests HubFlow's uninstall of one product. Each test writes the registry values an installer
 * leaves and puts a shell script at the uninstaller's path; the script logs its arguments, may
 * clear the registry file after a delay, and exits with a chosen code. uninstallGlaze starts the
 * job and pumps until its callback arrives. Tests then check the outcome text, the registry and
 * the log. Others cover refusals, queuing behind a held install, keeping the kept installer, and
 * removing the voice model only when asked.
 */
#include "install/HubFlow.h"
#include "install/KeptInstallers.h"
#include "install/LocalProducts.h"
#include "install/UninstallEntry.h"
#include "platform/Platform.h"
#include "support/CatalogueReply.h"
#include "support/LocalServer.h"
#include "support/Payload.h"
#include "support/RegistryStandIn.h"
#include "support/ScratchHome.h"
#include "support/StandInInstaller.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <atomic>

// Uninstalls through the flow, against the registry stand-in and stand-in uninstallers in
// the stand-in Program Files folder beside it, as the demo installer leaves them.
namespace
{
    // Ends in a backslash, so value names are appended straight onto it.
    const juce::String entryKey ("HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOCALGLAZE\\");

    // What the stand-in uninstaller does: note its arguments, then take the entry away
    // after a while from a copy of itself (as NSIS uninstallers do), or never.
    struct Uninstaller
    {
        // The script's exit status; a shell can only exit with 0 to 255.
        int exitCode = 0;
        double removesEntryAfterSeconds = 0; // below 0: never
    };
} // namespace

class Uninstall : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A short 1500 ms wait for the entry to go, so the case where it never goes ends quickly;
        // the test that waits for a real removal raises it.
        flow.setUninstallDeadline (1500);
        // The second entry is the hub itself, used only to check that the hub cannot be
        // uninstalled.
        flow.getClient().applyAccount (catalogueReply::of (
            { catalogueReply::product (mainProductId, "VOCALGLAZE", "0.4.2", cdn.url ("/setup.exe"), sha256Of (setup)),
              catalogueReply::product (hubProductId, "VOCALGLAZE Hub", "9.0.0", cdn.url ("/hub.exe"), sha256Of (setup)) }));
        cdn.routes.Get ("/setup.exe", [this] (const httplib::Request&, httplib::Response& response)
                        { response.set_content (setup, "application/octet-stream"); });
    }

    juce::File uninstaller() const { return platform::programFolders()[0].getChildFile ("Glaze").getChildFile ("Uninstall.exe"); }
    juce::File uninstallLog() const { return scratch.home().getChildFile ("uninstalls"); }

    // Glaze 0.4.2 as its installer leaves it: the version, and an entry naming the uninstaller.
    void installGlaze (const Uninstaller& behaviour)
    {
        // Quoted as a Windows uninstall string would be; the quiet string adds /S, which the
        // script logs.
        const auto quoted = "\"" + uninstaller().getFullPathName() + "\"";
        ASSERT_TRUE (registry.write ({ { versionValuePaths ("VOCALGLAZE")[0], "0.4.2" },
                                       { entryKey + "DisplayVersion", "0.4.2" },
                                       { entryKey + "UninstallString", quoted },
                                       { entryKey + "QuietUninstallString", quoted + " /S" } }));

        // Runs in the background so the script can exit first; the registry file is replaced by
        // writing a temp file and renaming it, so it is never read half-written; 2.0 becomes
        // "sleep 2.0".
        const auto removal = behaviour.removesEntryAfterSeconds < 0
                               ? juce::String()
                               : "( sleep " + juce::String (behaviour.removesEntryAfterSeconds, 1) + "; printf '{}' > \"$GV_HUB_REGISTRY.tmp\" && mv \"$GV_HUB_REGISTRY.tmp\" \"$GV_HUB_REGISTRY\" ) </dev/null >/dev/null 2>&1 &\n";
        ASSERT_TRUE (uninstaller().getParentDirectory().createDirectory());
        // $* logs only the script's arguments to uninstalls in HOME; the text is written without a
        // Unicode header and with "\n" line endings, so the shell can read it.
        ASSERT_TRUE (uninstaller().replaceWithText ("#!/bin/sh\necho \"$*\" >> \"$HOME/uninstalls\"\n" + removal + "exit "
                                                    + juce::String (behaviour.exitCode) + "\n", false, false, "\n"));
    }

    const HubClient::Product& glaze() const { return *flow.getClient().findProduct (mainProductId); }

    Outcome uninstallGlaze (bool removeModel = false)
    {
        Outcome outcome;
        const auto start = flow.uninstall (glaze(), outcome.callback(), removeModel);
        EXPECT_EQ (start, HubFlow::InstallStart::started);
        if (start == HubFlow::InstallStart::started)
            EXPECT_TRUE (pumpUntil ([&] { return outcome.arrived(); }, 20000));
        return outcome;
    }

    ScratchHome scratch;
    RegistryStandIn registry { scratch };
    LocalServer cdn;
    HubFlow flow;
    std::string setup = [] { StandInInstaller s; s.mark = "installed"; return s.bytes(); }();
};

TEST_F (Uninstall, RunsTheQuietCommandAndEndsOnlyOnceTheEntryHasGone)
{
    installGlaze ({ 0, 2.0 });
    // Raised above the 2 s the entry takes to go, so the 1500 ms default cannot end the job first.
    flow.setUninstallDeadline (20000);

    const auto outcome = uninstallGlaze();

    EXPECT_TRUE (outcome.ok) << outcome.text;
    EXPECT_EQ (outcome.text, "Glaze is uninstalled.");
    // If the job had ended before the entry went, the entry would still be here now.
    EXPECT_FALSE (uninstallEntry::looksInstalled ("VOCALGLAZE")) << "the job ended before the entry went";
    EXPECT_EQ (installedVersion ("VOCALGLAZE"), "");
    EXPECT_EQ (uninstallLog().loadFileAsString().trim(), "/S") << "the quiet string's own arguments, once";
    EXPECT_FALSE (flow.hasJobs());
}

namespace
{
    struct EndCase
    {
        const char* what;
        Uninstaller uninstaller;
        bool ok;
        const char* text;
    };

    // Lets googletest print a case by its what.
    std::ostream& operator<< (std::ostream& os, const EndCase& c) { return os << c.what; }
} // namespace

class UninstallEnd : public Uninstall, public ::testing::WithParamInterface<EndCase> {};

TEST_P (UninstallEnd, SaysWhatBecameOfIt)
{
    const auto& c = GetParam();
    installGlaze (c.uninstaller);

    const auto outcome = uninstallGlaze();

    EXPECT_EQ (outcome.ok, c.ok) << outcome.text;
    EXPECT_EQ (outcome.text, juce::String (c.text));
    EXPECT_EQ (uninstallLog().loadFileAsString().trim(), "/S");
}

INSTANTIATE_TEST_SUITE_P (Table, UninstallEnd, ::testing::Values (
    EndCase { "the entry never goes", { 0, -1 }, false, "The uninstaller finished, but Glaze still looks installed." },
    EndCase { "the uninstaller fails", { 3, -1 }, false, "The uninstaller stopped (code 3)." },
    EndCase { "a restart finishes it", { 3010 & 0xff, -1 }, true, "Uninstalled. Windows must restart to finish." }),
    [] (const auto& named) { return juce::String (named.param.what).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

TEST_F (Uninstall, IsRefusedWithNothingRunWhenThereIsNothingToRunOrItIsTheHub)
{
    // Nothing has been written to the registry yet.
    EXPECT_EQ (flow.uninstall (glaze(), {}), HubFlow::InstallStart::refused) << "nothing installed";
    EXPECT_EQ (flow.uninstallRefusal (glaze()), "Glaze is not installed here, so there is nothing to uninstall.");

    installGlaze ({ 0, 0 });
    EXPECT_EQ (flow.uninstall (*flow.getClient().findProduct (hubProductId), {}), HubFlow::InstallStart::refused);

    // The entry stays, but the program it names is gone.
    uninstaller().deleteFile();
    EXPECT_EQ (flow.uninstall (glaze(), {}), HubFlow::InstallStart::refused) << "its uninstaller is gone";
    EXPECT_EQ (flow.uninstallRefusal (glaze()), uninstallEntry::notWhereProgramsLiveText);

    EXPECT_FALSE (flow.hasJobs());
    // No uninstaller ran in any of the refused attempts.
    EXPECT_FALSE (uninstallLog().exists());
}

// Installs and uninstalls share one queue: asked for while an install downloads, the
// uninstall reads as queued and runs once that install has ended.
TEST_F (Uninstall, WaitsBehindAnInstallAndLeavesItsKeptInstaller)
{
    std::atomic<bool> let { false };
    cdn.routes.Get ("/held.exe", [&] (const httplib::Request&, httplib::Response& response)
                    {
                        while (! let && ! cdn.waitForRelease (std::chrono::milliseconds (10))) {}
                        response.set_content (setup, "application/octet-stream");
                    });
    flow.getClient().applyAccount (catalogueReply::of (
        { catalogueReply::product (mainProductId, "VOCALGLAZE", "0.4.2", cdn.url ("/setup.exe"), sha256Of (setup)),
          catalogueReply::product ("glazetune", "GLAZETUNE", "1.0", cdn.url ("/held.exe"), sha256Of (setup)) }));

    // A kept installer for the product, stored before the uninstall, which must survive it.
    const auto kept = scratch.temp().getChildFile ("kept-setup.exe");
    ASSERT_TRUE (kept.replaceWithData (setup.data(), setup.size()));
    ASSERT_TRUE (KeptInstallers::keep (mainProductId, sha256Of (setup), "0.4.2", kept));
    installGlaze ({ 0, 0.2 });

    Outcome other, removed;
    EXPECT_EQ (flow.install (*flow.getClient().findProduct ("glazetune"), [&] (bool ok, juce::String text, bool) { other.callback() (ok, text); }, {}, false),
               HubFlow::InstallStart::started);
    EXPECT_EQ (flow.uninstall (glaze(), removed.callback()), HubFlow::InstallStart::queued);
    EXPECT_TRUE (flow.isUninstallQueued (mainProductId));
    // A second request for the same product is turned away as busy, not queued again.
    EXPECT_EQ (flow.uninstall (glaze(), {}), HubFlow::InstallStart::busy) << "asked twice, queued once";

    // 300 ms of pumping while the install is held; the uninstall has not run yet, so the log does
    // not exist.
    pumpFor (300);
    EXPECT_FALSE (uninstallLog().exists()) << "it ran while the install was still downloading";

    let = true;
    ASSERT_TRUE (pumpUntil ([&] { return removed.arrived(); }, 20000));
    EXPECT_TRUE (other.ok) << other.text;
    EXPECT_TRUE (removed.ok) << removed.text;
    EXPECT_FALSE (flow.isUninstallQueued (mainProductId));
    EXPECT_NE (KeptInstallers::find (mainProductId, sha256Of (setup)), juce::File()) << "installing again needs no download";
}

class UninstallModel : public Uninstall, public ::testing::WithParamInterface<bool> {};

TEST_P (UninstallModel, GoesOnlyWhenAskedFor)
{
    const auto model = HubFlow::voiceModelDestination();
    ASSERT_TRUE (model.getParentDirectory().createDirectory());
    ASSERT_TRUE (model.replaceWithText ("a stand-in for the voice model"));
    // Reported before the uninstall, as the size of the model file.
    EXPECT_EQ (HubFlow::removableVoiceModelBytes(), model.getSize());
    installGlaze ({ 0, 0 });

    const auto outcome = uninstallGlaze (GetParam());

    ASSERT_TRUE (outcome.ok) << outcome.text;
    // True means remove, so the model file should exist only when GetParam() is false.
    EXPECT_EQ (model.existsAsFile(), ! GetParam());
}

INSTANTIATE_TEST_SUITE_P (Table, UninstallModel, ::testing::Values (false, true),
                          [] (const auto& named) { return named.param ? "removed" : "kept"; });
