#include "install/HubFlow.h"
#include "install/KeptInstallers.h"
#include "platform/Platform.h"
#include "support/CatalogueReply.h"
#include "support/LocalServer.h"
#include "support/Payload.h"
#include "support/PolicyValues.h"
#include "support/ScratchHome.h"
#include "support/StandInInstaller.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#ifndef _WIN32
 #include <sys/stat.h>
#endif

namespace
{
    // Stand-in installers of one length, so a tampered copy can differ in its bytes alone:
    // each notes in HOME which one ran.
    std::string installer (const std::string& mark, int exitCode = 0)
    {
        StandInInstaller standIn;
        standIn.exitCode = exitCode;
        standIn.mark = mark;
        return standIn.bytes();
    }

    // firstRelease and failing share the mark "v1" but differ in exit code, so both would note
    // "v1" when run; nextRelease notes "v2".
    const std::string firstRelease = installer ("v1"), nextRelease = installer ("v2"), failing = installer ("v1", 3);

    // As kept: the product, the digest it was checked against, the version it installed.
    juce::String keptName (const juce::String& id, const std::string& bytes)
    {
        // For example, keptName ("glazeverb", firstRelease) is "glazeverb.", the installer's
        // SHA-256, then ".1.0.0", matching the version entry() gives.
        return id + "." + sha256Of (bytes) + ".1.0.0";
    }

    juce::var entry (const juce::String& id, const juce::String& url, const juce::String& sha256)
    {
        // Every entry has version "1.0.0" and its id in upper case as its name.
        return catalogueReply::product (id, id.toUpperCase(), "1.0.0", url, sha256);
    }
} // namespace

// A signed-in flow whose catalogue points at a loopback download host, with HOME (and the
// kept installers' folder in it) private to each test.
class KeptInstaller : public ::testing::Test
{
protected:
    void SetUp() override
    {
        serve ("/v1/setup.exe", firstRelease);
        serve ("/v2/setup.exe", nextRelease);
        serve ("/fails/setup.exe", failing);
    }

    void serve (const std::string& path, const std::string& bytes)
    {
        // The bytes are captured by value, so the handler does not depend on the caller's string.
        cdn.routes.Get (path, [bytes] (const httplib::Request&, httplib::Response& response)
                        { response.set_content (bytes, "application/octet-stream"); });
    }

    juce::var entryFor (const juce::String& id, const std::string& path, const std::string& bytes) const
    {
        return entry (id, cdn.url (path), sha256Of (bytes));
    }

    // Installs the catalogue's entry of this id and waits for the result, noting whether the
    // job said it used the kept installer on the way.
    Outcome install (const juce::String& id)
    {
        Outcome outcome;
        // Reset for each call, so usedKept only reports on this install.
        usedKept = false;
        const auto* product = flow.getClient().findProduct (id);
        EXPECT_NE (product, nullptr);
        if (product == nullptr)
            return outcome;

        // Adapts the flow's three-argument callback to Outcome, dropping the last flag.
        const auto started = flow.install (*product, [&] (bool ok, juce::String text, bool) { outcome.callback() (ok, text); }, {}, false);
        EXPECT_EQ (started, HubFlow::InstallStart::started);

        // pumpUntil's result is not checked; the caller inspects the returned outcome instead.
        pumpUntil ([&]
                   {
                       // OR-ed on every pump, so a true seen at any point during the job is kept.
                       usedKept = usedKept || flow.getInstaller().isUsingKeptInstaller();
                       return outcome.arrived();
                   });
        return outcome;
    }

    size_t downloadsOf (const std::string& path) const
    {
        const auto seen = cdn.requests();
        return (size_t) std::count_if (seen.begin(), seen.end(), [&] (const auto& r) { return r.path == path; });
    }

    juce::StringArray runs() const
    {
        return juce::StringArray::fromLines (scratch.home().getChildFile ("installs").loadFileAsString().trim());
    }

    static juce::File keptFolder() { return platform::keptInstallersFolder(); }

    juce::StringArray keptNames() const
    {
        juce::StringArray names;
        // Lists files and folders without following links, so a link is listed by its own name.
        // Sorting gives a stable order for comparison.
        for (const auto& file : keptFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            names.add (file.getFileName());
        names.sort (false);
        return names;
    }

    // scratch is declared first, so it is built before cdn and flow and destroyed after them.
    ScratchHome scratch;
    LocalServer cdn;
    HubFlow flow;
    bool usedKept = false;
};

TEST_F (KeptInstaller, AReinstallOfTheSameDigestRunsTheKeptCopyWithoutARequest)
{
    flow.getClient().applyAccount (catalogueReply::of ({ entryFor ("glazeverb", "/v1/setup.exe", firstRelease) }));

    ASSERT_TRUE (install ("glazeverb").ok);
    // The first install has nothing to reuse and must download.
    EXPECT_FALSE (usedKept);
    EXPECT_EQ (keptNames(), juce::StringArray (keptName ("glazeverb", firstRelease)));
    EXPECT_TRUE (contentsOf (KeptInstallers::find ("glazeverb", sha256Of (firstRelease))) == firstRelease);

#ifndef _WIN32
    // lstat examines the path itself, so a link would be examined rather than its target.
    struct stat folder {}, file {};
    ASSERT_EQ (::lstat (keptFolder().getFullPathName().toRawUTF8(), &folder), 0);
    ASSERT_EQ (::lstat (KeptInstallers::find ("glazeverb", sha256Of (firstRelease)).getFullPathName().toRawUTF8(), &file), 0);
    EXPECT_EQ (folder.st_mode & 0777, 0700u) << "only the user may put an installer here";
    EXPECT_EQ (file.st_mode & 0077, 0u);
#endif

    const auto again = install ("glazeverb");
    EXPECT_TRUE (again.ok) << again.text;
    EXPECT_TRUE (usedKept) << "the panel tells the user no download is needed";
    EXPECT_EQ (downloadsOf ("/v1/setup.exe"), 1u) << "the reinstall must not touch the download host";
    // Both runs note "v1": the kept copy that runs is the genuine installer.
    EXPECT_EQ (runs(), juce::StringArray ({ "v1", "v1" }));
    EXPECT_EQ (keptNames(), juce::StringArray (keptName ("glazeverb", firstRelease))) << "still kept for the next time";
    // The download folder must be empty, including the job's copy.
    EXPECT_TRUE (scratch.downloadFolder().findChildFiles (juce::File::findFiles, true).isEmpty()) << "the job's copy goes with the job";
}

struct NotKeptCase
{
    const char* what;
    const char* productId;
    const char* path;
    bool installs;
};

class NotKept : public KeptInstaller, public ::testing::WithParamInterface<NotKeptCase> {};

TEST_P (NotKept, LeavesNothingInTheKeptFolder)
{
    const auto& c = GetParam();
    // A case that must install uses the good installer; the other uses the one that exits 3.
    const auto& bytes = c.installs ? firstRelease : failing;
    flow.getClient().applyAccount (catalogueReply::of ({ entryFor (c.productId, c.path, bytes) }));

    EXPECT_EQ (install (c.productId).ok, c.installs);
    EXPECT_TRUE (keptNames().isEmpty());
    EXPECT_EQ (flow.keptInstallerBytes(), 0);
}

// A failed install keeps nothing, and neither does the product with id "hub" even when it
// installs.
INSTANTIATE_TEST_SUITE_P (Table, NotKept, ::testing::Values (
    NotKeptCase { "failed", "glazeverb", "/fails/setup.exe", false },
    // Its installer replaces the Hub itself; nothing offers to reinstall it.
    NotKeptCase { "hub", "hub", "/v1/setup.exe", true }),
    [] (const auto& named) { return std::string (named.param.what); });

// One way of changing the kept file after it was kept; apply returns false when the system refuses
// it.
struct Tampering
{
    const char* what;
    // False when this system would not let the test tamper in this way.
    std::function<bool (const juce::File& kept, const juce::File& spare)> apply;
};

class TamperedKeptInstaller : public KeptInstaller, public ::testing::WithParamInterface<Tampering> {};

TEST_P (TamperedKeptInstaller, IsRefusedRemovedAndDownloadedAgain)
{
    flow.getClient().applyAccount (catalogueReply::of ({ entryFor ("glazeverb", "/v1/setup.exe", firstRelease) }));
    ASSERT_TRUE (install ("glazeverb").ok);

    const auto kept = KeptInstallers::find ("glazeverb", sha256Of (firstRelease));
    // A copy of the genuine bytes outside the kept folder, used as a link target.
    const auto spare = scratch.home().getChildFile ("spare-setup.exe");
    ASSERT_TRUE (spare.replaceWithData (firstRelease.data(), firstRelease.size()));
    if (! GetParam().apply (kept, spare))
        GTEST_SKIP() << "this user may not make a link here (Windows asks for a privilege, Wine has none to give)";
    ASSERT_TRUE (kept.exists()) << "the tampering left nothing in the kept installer's place";

    const auto again = install ("glazeverb");
    EXPECT_TRUE (again.ok) << again.text;
    // A second download shows the changed copy was refused even where, as with the link, it gives
    // the right bytes.
    EXPECT_EQ (downloadsOf ("/v1/setup.exe"), 2u) << "a kept installer that is not what was kept must be fetched again";
    EXPECT_EQ (runs(), juce::StringArray ({ "v1", "v1" })) << "only the genuine installer runs";

    EXPECT_FALSE (kept.isSymbolicLink());
    EXPECT_TRUE (contentsOf (kept) == firstRelease) << "the fresh download is kept in its place";
    EXPECT_TRUE (contentsOf (spare) == firstRelease) << "a link's target is never written";
}

INSTANTIATE_TEST_SUITE_P (Table, TamperedKeptInstaller, ::testing::Values (
    Tampering { "bytes changed", [] (const juce::File& kept, const juce::File&)
                {
                    // Same length as firstRelease, so only the bytes differ.
                    const auto other = installer ("XX");
                    return kept.replaceWithData (other.data(), other.size());
                } },
    Tampering { "cut short", [] (const juce::File& kept, const juce::File&)
                { return kept.replaceWithData (firstRelease.data(), firstRelease.size() / 2); } },
    // Not by writing no bytes, which deletes the file instead.
    Tampering { "emptied", [] (const juce::File& kept, const juce::File&) { return kept.deleteFile() && kept.create().wasOk(); } },
    // With the right bytes, even: what lies there must be the file that was kept, not a way to another.
    Tampering { "a link in its place", [] (const juce::File& kept, const juce::File& spare)
                { return kept.deleteFile() && spare.createSymbolicLink (kept, true); } }),
    [] (const auto& named) { return juce::String (named.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

// The catalogue's next path and digest, and whether that install succeeds.
struct DigestChange
{
    const char* what;
    const char* nextPath;
    bool nextInstalls;
};

class ChangedDigest : public KeptInstaller, public ::testing::WithParamInterface<DigestChange> {};

// The old kept file goes when the catalogue names another digest, not only once the new
// installer is in: a failed update must not leave an outdated one to be reinstalled later.
TEST_P (ChangedDigest, AtTheNextInstallRemovesTheKeptOne)
{
    const auto& c = GetParam();
    flow.getClient().applyAccount (catalogueReply::of ({ entryFor ("glazeverb", "/v1/setup.exe", firstRelease) }));
    ASSERT_TRUE (install ("glazeverb").ok);

    // The new entry carries nextRelease's digest. "/missing/setup.exe" has no route, so that
    // install fails.
    flow.getClient().applyAccount (catalogueReply::of ({ entryFor ("glazeverb", c.nextPath, nextRelease) }));
    EXPECT_EQ (install ("glazeverb").ok, c.nextInstalls);

    // In both rows the first release's kept copy is gone, even when the new install failed.
    EXPECT_FALSE (KeptInstallers::find ("glazeverb", sha256Of (firstRelease)).exists());
    EXPECT_EQ (keptNames(), c.nextInstalls ? juce::StringArray (keptName ("glazeverb", nextRelease)) : juce::StringArray());
}

INSTANTIATE_TEST_SUITE_P (Table, ChangedDigest, ::testing::Values (
    DigestChange { "installed", "/v2/setup.exe", true },
    DigestChange { "notfound", "/missing/setup.exe", false }),
    [] (const auto& named) { return std::string (named.param.what); });

// Played against a loopback account service, as a Check again would be.
TEST_F (KeptInstaller, ARefreshThatNamesAnotherDigestRemovesOnlyThatProductsKeptOne)
{
    // A separate loopback account service. reply is read by reference, so it can be set just
    // before the refresh asks.
    LocalServer service;
    ScratchHome::setVariable ("GV_HUB_API", service.url());
    juce::String reply;
    service.routes.Get ("/v1/account/licenses", [&reply] (const httplib::Request&, httplib::Response& response)
                        { response.set_content (reply.toStdString(), "application/json"); });
    scratch.storeSession ("held@example.com", "tok-1");

    // Created only after the service address and the session are in place.
    HubFlow signedIn;
    signedIn.getClient().applyAccount (catalogueReply::of ({ entryFor ("glazeverb", "/v1/setup.exe", firstRelease),
                                                    entryFor ("glazetune", "/v1/setup.exe", firstRelease) }));
    // Both products are served from the same path and bytes, so their kept names differ only by
    // id.
    for (const auto* id : { "glazeverb", "glazetune" })
    {
        Outcome outcome;
        signedIn.install (*signedIn.getClient().findProduct (id), [&] (bool ok, juce::String text, bool) { outcome.callback() (ok, text); }, {}, false);
        ASSERT_TRUE (pumpUntil ([&] { return outcome.arrived(); }));
        ASSERT_TRUE (outcome.ok) << id << ": " << outcome.text;
    }
    ASSERT_EQ (keptNames().size(), 2);

    // Only one product's digest changes in the refreshed catalogue.
    reply = juce::JSON::toString (catalogueReply::of ({ entryFor ("glazeverb", "/v2/setup.exe", nextRelease),
                                               entryFor ("glazetune", "/v1/setup.exe", firstRelease) }));
    Outcome refreshed;
    signedIn.refresh (refreshed.callback());
    ASSERT_TRUE (pumpUntil ([&] { return refreshed.arrived(); }));
    ASSERT_TRUE (refreshed.ok) << refreshed.text;

    // The refresh alone, with no install, removes the changed product's kept copy and leaves the
    // other one.
    EXPECT_EQ (keptNames(), juce::StringArray (keptName ("glazetune", firstRelease)));
}

TEST_F (KeptInstaller, TheFigureCountsWhatIsKeptAndRemovingEmptiesIt)
{
    flow.getClient().applyAccount (catalogueReply::of ({ entryFor ("glazeverb", "/v1/setup.exe", firstRelease),
                                                entryFor ("glazetune", "/v2/setup.exe", nextRelease) }));
    EXPECT_EQ (flow.keptInstallerBytes(), 0);

    ASSERT_TRUE (install ("glazeverb").ok);
    ASSERT_TRUE (install ("glazetune").ok);
    // The figure is the sum of both kept installers' sizes.
    EXPECT_EQ (flow.keptInstallerBytes(), (juce::int64) (firstRelease.size() + nextRelease.size()));

    flow.removeKeptInstallers();
    EXPECT_EQ (flow.keptInstallerBytes(), 0);
    EXPECT_TRUE (keptNames().isEmpty());

    // After removal nothing can be reused, so the install downloads again: the second request for
    // this path.
    ASSERT_TRUE (install ("glazeverb").ok);
    EXPECT_FALSE (usedKept);
    EXPECT_EQ (downloadsOf ("/v1/setup.exe"), 2u) << "once removed, a reinstall downloads again";
}

TEST_F (KeptInstaller, AScreenshotsFlowNeverLooksAtTheKeptFolder)
{
    flow.getClient().applyAccount (catalogueReply::of ({ entryFor ("glazeverb", "/v1/setup.exe", firstRelease) }));
    ASSERT_TRUE (install ("glazeverb").ok);

    // A sealed flow reports zero and removes nothing, so the kept copy from the ordinary flow
    // stays.
    HubFlow sealed (HubClient::Mode::sealed);
    EXPECT_EQ (sealed.keptInstallerBytes(), 0);
    sealed.removeKeptInstallers();
    EXPECT_EQ (keptNames().size(), 1);
}

// A studio that asks for no installers to be kept: the one kept before the policy is
// neither offered nor left, and a new install keeps nothing.
TEST_F (KeptInstaller, UnderAStudioPolicyThatKeepsNoneNothingIsKeptOrRunFromKeeping)
{
    flow.getClient().applyAccount (catalogueReply::of ({ entryFor ("glazeverb", "/v1/setup.exe", firstRelease) }));
    ASSERT_TRUE (install ("glazeverb").ok);
    ASSERT_FALSE (keptNames().isEmpty());

    // The written policy lasts for the rest of the test. While it holds, find returns an empty
    // File even for the copy kept before.
    const policyValues::Written policy (scratch, { policyValues::machine ("KeepInstallers", 0) });
    EXPECT_EQ (KeptInstallers::find ("glazeverb", sha256Of (firstRelease)), juce::File());

    const auto again = install ("glazeverb");
    EXPECT_TRUE (again.ok) << again.text;
    EXPECT_FALSE (usedKept);
    EXPECT_EQ (downloadsOf ("/v1/setup.exe"), 2u) << "downloaded again, as nothing may be kept";
    EXPECT_TRUE (keptNames().isEmpty()) << keptNames().joinIntoString (", ");
}
