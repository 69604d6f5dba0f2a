/*
 * Exercises rolling a product back to an installer kept from an earlier install. The RollBack
 * fixture serves three releases' installers from a loopback LocalServer and offers one release at
 * a time through applyAccount. Each install or roll back starts through HubFlow and is pumped
 * until its Outcome arrives; after a successful install the fixture writes the release's version
 * to the registry. Tests then compare the kept installers folder, the server's request count and
 * the installs log, where each installer that ran leaves its mark. A parameterised suite damages
 * the earlier kept installer in two ways and expects the roll back to be refused.
 */
#include "install/HubFlow.h"
#include "install/KeptInstallers.h"
#include "install/LocalProducts.h"
#include "install/UpdateRules.h"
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

namespace
{
    // Of one length, so a tampered copy differs in its bytes alone; each notes which ran.
    std::string installer (const std::string& mark)
    {
        StandInInstaller standIn;
        standIn.mark = mark;
        // The mark is what the installer writes to the installs log when it runs, which is how
        // runs() tells the three releases apart.
        return standIn.bytes();
    }

    // One catalogue release: the version given to the catalogue and the registry, the path it is
    // served from, and the installer bytes whose SHA-256 is both the offered digest and part of
    // the kept name.
    struct Release
    {
        const char* version;
        const char* path;
        std::string bytes;
    };

    // Built once at namespace scope, so the bytes, digests and kept names are the same in every
    // test.
    const Release v041 { "0.4.1", "/0.4.1/setup.exe", installer ("v041") };
    const Release v042 { "0.4.2", "/0.4.2/setup.exe", installer ("v042") };
    const Release v043 { "0.4.3", "/0.4.3/setup.exe", installer ("v043") };

    juce::String keptName (const Release& release)
    {
        // The kept file name the tests expect: product id, hex digest, then version, as in
        // glazeverb.<digest>.0.4.1; because the digest comes before the version, a sorted listing
        // follows the digests.
        return "glazeverb." + sha256Of (release.bytes) + "." + release.version;
    }

    // In the order the folder is listed in, which is the digests' and not the versions'.
    juce::StringArray expectedNames (std::initializer_list<const Release*> releases)
    {
        juce::StringArray names;
        for (const auto* release : releases)
            names.add (keptName (*release));
        // Case-sensitive sort, the same one keptNames uses, so both arrays compare equal whatever
        // order the file system lists in.
        names.sort (false);
        return names;
    }
} // namespace

// One product updated on this machine release after release, against a loopback download
// host; the registry stand-in says what is installed, as each release's installer would.
class RollBack : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each release gets its own route; the handler captures its own copy of the bytes rather
        // than a reference to the Release.
        for (const auto* release : { &v041, &v042, &v043 })
            cdn.routes.Get (release->path, [bytes = release->bytes] (const httplib::Request&, httplib::Response& response)
                            { response.set_content (bytes, "application/octet-stream"); });

    }

    void setInstalled (const juce::String& version)
    {
        // Writes what the release's installer would leave, so later hasUpdate and rollBackVersion
        // checks see that version as installed.
        registry.setInstalled ("GLAZEVERB", version);
    }

    void offer (const Release& release)
    {
        // Replaces the account's whole catalogue with one glazeverb entry at this release, with
        // its loopback URL and digest, so the next install targets exactly this release.
        flow.getClient().applyAccount (catalogueReply::of (
            { catalogueReply::product ("glazeverb", "GLAZEVERB", release.version, cdn.url (release.path), sha256Of (release.bytes)) }));
    }

    // Dereferenced without a check; the caller must first have put glazeverb in the catalogue,
    // which every test does before it calls this.
    const HubClient::Product& product() const { return *flow.getClient().findProduct ("glazeverb"); }

    Outcome await (HubFlow::InstallStart start, Outcome& outcome)
    {
        // A queued or refused start fails here, and the Outcome is returned without any pumping,
        // so it has not arrived.
        EXPECT_EQ (start, HubFlow::InstallStart::started);
        if (start == HubFlow::InstallStart::started)
            pumpUntil ([&]
                       {
                           // Read on every pump and ORed in, so a kept installer in use at any
                           // moment of the job is still recorded after the job ends.
                           usedKept = usedKept || flow.getInstaller().isUsingKeptInstaller();
                           return outcome.arrived();
                       });
        return outcome;
    }

    Outcome install (const Release& release)
    {
        offer (release);
        // Cleared so that usedKept speaks for this install alone.
        usedKept = false;
        Outcome outcome;
        await (flow.install (product(), [&] (bool ok, juce::String text, bool) { outcome.callback() (ok, text); }, {}, false), outcome);
        // Only a successful install moves the registry on; after a failure the previous version
        // stays recorded.
        if (outcome.ok)
            setInstalled (release.version);
        return outcome;
    }

    Outcome rollBack()
    {
        Outcome outcome;
        // No release is offered first: the catalogue stays at whatever release was offered last,
        // and the flow picks the kept version that comes before the installed one.
        return await (flow.rollBack (product(), [&] (bool ok, juce::String text, bool) { outcome.callback() (ok, text); }, {}, false), outcome);
    }

    juce::StringArray keptNames() const
    {
        juce::StringArray names;
        // Files only, not recursive, and symlinks are not followed, so only the kept files' own
        // names are gathered.
        for (const auto& file : platform::keptInstallersFolder().findChildFiles (juce::File::findFiles, false, "*", juce::File::FollowSymlinks::no))
            names.add (file.getFileName());
        names.sort (false);
        return names;
    }

    juce::StringArray runs() const
    {
        // Each installer that runs adds its mark as a line; trim drops the final newline, so
        // "v041\nv042\n" becomes {"v041", "v042"} with no empty last entry.
        return juce::StringArray::fromLines (scratch.home().getChildFile ("installs").loadFileAsString().trim());
    }

    // Members are built in declaration order: scratch comes first because registry is built from
    // it, and flow comes last, after the home and the registry exist.
    ScratchHome scratch;
    RegistryStandIn registry { scratch };
    LocalServer cdn;
    HubFlow flow;
    bool usedKept = false;
};

TEST_F (RollBack, RunsTheEarlierKeptInstallerWithoutARequestAndTheUpdateIsOfferedAgain)
{
    ASSERT_TRUE (install (v041).ok);
    ASSERT_TRUE (install (v042).ok);
    EXPECT_EQ (keptNames(), expectedNames ({ &v041, &v042 }));
    // 0.4.2 is installed and 0.4.1's installer is kept, so 0.4.1 is the version to go back to.
    ASSERT_EQ (flow.rollBackVersion (product(), "0.4.2"), "0.4.1");

    // The roll back and the later reinstall of 0.4.2 must both leave this count unchanged.
    const auto requestsBefore = cdn.requests().size();
    const auto back = rollBack();
    ASSERT_TRUE (back.ok) << back.text;
    EXPECT_TRUE (usedKept);
    EXPECT_EQ (cdn.requests().size(), requestsBefore) << "a roll back asks no server for anything";
    EXPECT_EQ (runs(), juce::StringArray ({ "v041", "v042", "v041" }));
    EXPECT_EQ (keptNames(), expectedNames ({ &v041, &v042 })) << "both stay, for going forward again";

    // Written by hand because rollBack does not go through the fixture's install(), which is the
    // only place the registry is updated.
    setInstalled ("0.4.1");
    // The catalogue still offers 0.4.2, so once 0.4.1 is installed the update shows again.
    EXPECT_TRUE (hasUpdate (installedVersion ("GLAZEVERB"), product().version));
    EXPECT_EQ (flow.rollBackVersion (product(), "0.4.1"), "") << "nothing older than 0.4.1 is kept";

    // Offers v042 again; its digest matches a kept file, and the test expects that file to be run
    // instead of a download.
    ASSERT_TRUE (install (v042).ok);
    EXPECT_TRUE (usedKept) << "the update comes back from its kept installer";
    EXPECT_EQ (cdn.requests().size(), requestsBefore);
    EXPECT_EQ (runs(), juce::StringArray ({ "v041", "v042", "v041", "v042" }));
}

TEST_F (RollBack, KeepsTheCurrentInstallerAndTheOneJustBeforeItAndNoMore)
{
    ASSERT_TRUE (install (v041).ok);
    ASSERT_TRUE (install (v042).ok);
    ASSERT_TRUE (install (v043).ok);

    // After three installs only the last two remain: 0.4.1's file is dropped when 0.4.3 is kept.
    EXPECT_EQ (keptNames(), expectedNames ({ &v042, &v043 }));
    EXPECT_EQ (flow.rollBackVersion (product(), "0.4.3"), "0.4.2");
    // All installers are the same length, so this is twice the length of one release.
    EXPECT_EQ (flow.keptInstallerBytes(), (juce::int64) (v042.bytes.size() + v043.bytes.size())) << "the Account page counts both";

    flow.removeKeptInstallers();
    EXPECT_TRUE (keptNames().isEmpty()) << "Remove takes both";
    EXPECT_EQ (flow.rollBackVersion (product(), "0.4.3"), "");
}

TEST_F (RollBack, WithNothingEarlierKeptIsRefusedAndRunsNothing)
{
    ASSERT_TRUE (install (v042).ok);

    EXPECT_EQ (flow.rollBackVersion (product(), "0.4.2"), "");
    // Refused before any job is made, so the empty callbacks are never needed, as hasJobs
    // confirms.
    EXPECT_EQ (flow.rollBack (product(), {}, {}, false), HubFlow::InstallStart::refused);
    EXPECT_TRUE (flow.rollBackRefusal (product()).isNotEmpty());
    EXPECT_FALSE (flow.hasJobs());
}

// Asked for while another product installs, it waits its turn like any install does.
TEST_F (RollBack, WaitsItsTurnInTheQueue)
{
    ASSERT_TRUE (install (v041).ok);
    ASSERT_TRUE (install (v042).ok);

    // Set on the test thread and read on the server's handler thread, hence atomic.
    std::atomic<bool> let { false };
    cdn.routes.Get ("/held/setup.exe", [&] (const httplib::Request&, httplib::Response& response)
                    {
                        // Keeps glazetune's download open, checking every 10 ms, until let is set
                        // or waitForRelease returns true; this way the roll back is asked for
                        // while that install is still running.
                        while (! let && ! cdn.waitForRelease (std::chrono::milliseconds (10))) {}
                        response.set_content (v043.bytes, "application/octet-stream");
                    });
    // glazeverb stays at 0.4.2, so product() still resolves and the kept 0.4.1 is still the one to
    // go back to.
    flow.getClient().applyAccount (catalogueReply::of (
        { catalogueReply::product ("glazeverb", "GLAZEVERB", v042.version, cdn.url (v042.path), sha256Of (v042.bytes)),
          catalogueReply::product ("glazetune", "GLAZETUNE", "1.0", cdn.url ("/held/setup.exe"), sha256Of (v043.bytes)) }));

    Outcome other, back;
    EXPECT_EQ (flow.install (*flow.getClient().findProduct ("glazetune"), [&] (bool ok, juce::String text, bool) { other.callback() (ok, text); }, {}, false),
               HubFlow::InstallStart::started);
    EXPECT_EQ (flow.rollBack (product(), [&] (bool ok, juce::String text, bool) { back.callback() (ok, text); }, {}, false),
               HubFlow::InstallStart::queued);
    EXPECT_TRUE (flow.isQueued ("glazeverb"));

    let = true;
    // Only the roll back is waited for; it runs after glazetune, so other has arrived by then.
    ASSERT_TRUE (pumpUntil ([&] { return back.arrived(); }));
    EXPECT_TRUE (other.ok) << other.text;
    EXPECT_TRUE (back.ok) << back.text;
    EXPECT_EQ (runs(), juce::StringArray ({ "v041", "v042", "v043", "v041" })) << "one after the other, in the order asked for";
}

// Played against a loopback account service, as a Check again would be: the catalogue moving
// on leaves the installed version's installer as the one to go back to.
TEST_F (RollBack, ARefreshKeepsTheVersionJustBeforeTheCataloguesAndDropsOlderOnes)
{
    LocalServer service;
    // Set before signedIn is constructed, so that flow talks to this loopback service rather than
    // to the default one.
    ScratchHome::setVariable ("GV_HUB_API", service.url());
    juce::String reply;
    // The handler captures reply by reference, so each refreshTo changes what the next request
    // gets.
    service.routes.Get ("/v1/account/licenses", [&reply] (const httplib::Request&, httplib::Response& response)
                        { response.set_content (reply.toStdString(), "application/json"); });
    // A stored session makes signedIn signed in, so refresh goes to the service.
    scratch.storeSession ("held@example.com", "tok-1");

    // A second flow beside the fixture's, sharing the same home and kept folder; the installs
    // below still go through the fixture's flow.
    HubFlow signedIn;
    const auto refreshTo = [&] (const Release& release)
    {
        reply = juce::JSON::toString (catalogueReply::of (
            { catalogueReply::product ("glazeverb", "GLAZEVERB", release.version, cdn.url (release.path), sha256Of (release.bytes)) }));
        Outcome refreshed;
        signedIn.refresh (refreshed.callback());
        EXPECT_TRUE (pumpUntil ([&] { return refreshed.arrived(); }));
        EXPECT_TRUE (refreshed.ok) << refreshed.text;
    };

    ASSERT_TRUE (install (v041).ok);
    ASSERT_TRUE (install (v042).ok);

    // With 0.4.2 installed and 0.4.3 offered, 0.4.2's installer is the one to keep.
    refreshTo (v043);
    EXPECT_EQ (keptNames(), juce::StringArray (keptName (v042))) << "0.4.2 is the one before 0.4.3; 0.4.1 goes";
    EXPECT_EQ (signedIn.rollBackVersion (*signedIn.getClient().findProduct ("glazeverb"), "0.4.2"), "")
        << "0.4.2 is what is installed: nothing to go back to yet";
}

// One way of damaging a kept file; what also names the generated test.
struct EarlierTampering
{
    const char* what;
    // False when this system would not let the test tamper in this way.
    std::function<bool (const juce::File& kept)> apply;
};

class TamperedEarlierInstaller : public RollBack, public ::testing::WithParamInterface<EarlierTampering> {};

TEST_P (TamperedEarlierInstaller, IsRefusedRemovedAndNothingIsFetched)
{
    ASSERT_TRUE (install (v041).ok);
    ASSERT_TRUE (install (v042).ok);
    // The earlier release's kept file, found under the name keptName predicts.
    const auto earlier = platform::keptInstallersFolder().getChildFile (keptName (v041));
    ASSERT_TRUE (earlier.existsAsFile());
    // A step that cannot be carried out here skips the case instead of failing it.
    if (! GetParam().apply (earlier))
        GTEST_SKIP() << "this user may not make a link here";

    const auto requestsBefore = cdn.requests().size();
    const auto back = rollBack();

    EXPECT_FALSE (back.ok);
    EXPECT_EQ (back.text, juce::String (HubInstaller::keptInstallerGoneText));
    EXPECT_EQ (runs(), juce::StringArray ({ "v041", "v042" })) << "nothing ran";
    EXPECT_EQ (cdn.requests().size(), requestsBefore) << "a roll back never falls back on a download";
    // The damaged file is deleted, not left to be tried again.
    EXPECT_FALSE (earlier.exists()) << "what is not what was kept is removed";
    EXPECT_EQ (keptNames(), juce::StringArray (keptName (v042))) << "the current installer is left alone";
    EXPECT_EQ (flow.rollBackVersion (product(), "0.4.2"), "");
}

INSTANTIATE_TEST_SUITE_P (Table, TamperedEarlierInstaller, ::testing::Values (
    EarlierTampering { "bytes changed", [] (const juce::File& kept)
                       {
                           // The same length as v041's installer but with another mark, so only
                           // the bytes and the digest show the change.
                           const auto other = installer ("XXXX");
                           return kept.replaceWithData (other.data(), other.size());
                       } },
    EarlierTampering { "cut short", [] (const juce::File& kept)
                       { return kept.replaceWithData (v041.bytes.data(), v041.bytes.size() / 2); } }),
    [] (const auto& named) { return juce::String (named.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });
