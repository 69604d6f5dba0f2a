/*
 * Tests how the Hub handles its catalogue against a loopback account service: signed, unsigned,
 * forged or expired, kept on disk, and served with an ETag. SetUp routes the licences endpoint to
 * whatever `reply` and `tag` hold and adds two installer downloads. It then points GV_HUB_API at
 * the server and writes a session file, so every HubFlow a test makes starts from that stored
 * session. Tests set the answer with serve(), drive a HubFlow through refresh() and install(),
 * which pump messages until the callback lands, then read the server's request log and the
 * installs file.
 */
#include "account/HubClient.h"
#include "install/HubFlow.h"
#include "install/KeptInstallers.h"
#include "support/CatalogueReply.h"
#include "support/HubLog.h"
#include "support/LocalServer.h"
#include "support/Payload.h"
#include "support/ScratchHome.h"
#include "support/StandInInstaller.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <mutex>

#ifndef _WIN32
 #include <sys/stat.h>
#endif

namespace
{
    const std::string setup = [] { StandInInstaller s; s.mark = "ran"; return s.bytes(); }();
    const std::string otherSetup = [] { StandInInstaller s; s.mark = "other"; return s.bytes(); }();
} // namespace

// A signed-in Hub against a loopback account service that hands out whatever catalogue the
// test sets, and the installers it names; the service can be taken away mid-test.
class CatalogueTrust : public ::testing::Test
{
protected:
    void SetUp() override
    {
        service = std::make_unique<LocalServer>();
        // The handler runs on a server thread, so it reads `reply` and `tag` under replyLock, the
        // same lock serve() takes on the test thread.
        service->routes.Get ("/v1/account/licenses", [this] (const httplib::Request& request, httplib::Response& response)
                             {
                                 std::lock_guard<std::mutex> guard (replyLock);
                                 // With a tag set, every answer carries it as ETag, and a request
                                 // naming it in If-None-Match gets a bodiless 304. With an empty
                                 // tag the full reply always goes out.
                                 if (! tag.empty())
                                 {
                                     response.set_header ("ETag", tag);
                                     if (request.get_header_value ("If-None-Match") == tag)
                                     {
                                         response.status = 304;
                                         return;
                                     }
                                 }
                                 response.set_content (reply, "application/json");
                             });
        // Each download route captures a copy of its installer bytes, not the pointer, so the
        // lambda does not depend on the namespace string staying alive.
        for (const auto& [path, bytes] : { std::pair { "/files/setup.exe", &setup }, std::pair { "/files/other.exe", &otherSetup } })
            service->routes.Get (path, [bytes = *bytes] (const httplib::Request&, httplib::Response& response)
                                 { response.set_content (bytes, "application/octet-stream"); });

        // Set before any HubFlow is made in a test, so none of them can reach another address.
        ScratchHome::setVariable ("GV_HUB_API", service->url());
        appDataFolder().createDirectory();
        appDataFolder().getChildFile ("hub.json").replaceWithText (R"({"email": "demo@glaze.test", "session": "0123456789abcdef0123456789abcdef"})");
    }

    juce::Array<juce::var> twoProducts() const
    {
        return { catalogueReply::product ("vocalglaze", "VOCALGLAZE", "0.4.2", service->url ("/files/setup.exe"), sha256Of (setup)),
                 catalogueReply::product ("glaze-verb", "GLAZE VERB", "1.0.0", service->url ("/files/other.exe"), sha256Of (otherSetup)) };
    }

    // Replaces reply and tag together under the lock, so a concurrent request sees both old or
    // both new. Leaving etag at its default turns 304 answers off.
    void serve (const juce::var& account, const std::string& etag = {})
    {
        std::lock_guard<std::mutex> guard (replyLock);
        reply = catalogueReply::textOf (account).toStdString();
        tag = etag;
    }

    // Returns the If-None-Match header of the newest recorded request. The markers "<no request>"
    // and "<absent>" keep the two empty cases apart in a failure message.
    std::string lastIfNoneMatch() const
    {
        const auto seen = service->requests();
        if (seen.empty())
            return "<no request>";

        const auto found = seen.back().headers.find ("If-None-Match");
        return found != seen.back().headers.end() ? found->second : "<absent>";
    }

    static Outcome refresh (HubFlow& flow)
    {
        Outcome outcome;
        flow.refresh (outcome.callback());
        pumpUntil ([&] { return outcome.arrived(); });
        return outcome;
    }

    // A missing product records a failure and returns an Outcome that never arrived. The test
    // waits, up to 20 s, only when the install started, because a refused one is checked through
    // its return value alone. The callback's third argument is dropped.
    static Outcome install (HubFlow& flow, const juce::String& id, HubFlow::InstallStart expected = HubFlow::InstallStart::started)
    {
        Outcome outcome;
        const auto* product = flow.getClient().findProduct (id);
        EXPECT_NE (product, nullptr) << id;
        if (product == nullptr)
            return outcome;

        EXPECT_EQ ((int) flow.install (*product, [&] (bool ok, juce::String text, bool) { outcome.callback() (ok, text); }, {}, false), (int) expected) << id;
        if (expected == HubFlow::InstallStart::started)
            pumpUntil ([&] { return outcome.arrived(); }, 20000);

        return outcome;
    }

    // Counts only requests whose path begins with "/files/" (rfind at 0 is a prefix test), so
    // catalogue requests never add to the count.
    size_t downloads() const
    {
        size_t count = 0;
        for (const auto& seen : service->requests())
            count += seen.path.rfind ("/files/", 0) == 0 ? 1 : 0;
        return count;
    }

    // Trimming first drops the trailing newline, so two runs compare equal to exactly { "ran",
    // "ran" }.
    juce::StringArray runs() const
    {
        return juce::StringArray::fromLines (scratch.home().getChildFile ("installs").loadFileAsString().trim());
    }

    // The signed-in Hub as it was, with a kept installer of the first product.
    void installOnceWhileOnline()
    {
        serve (catalogueReply::of (twoProducts()));
        HubFlow flow;
        ASSERT_TRUE (refresh (flow).ok);
        const auto installed = install (flow, "vocalglaze");
        ASSERT_TRUE (installed.ok) << installed.text;
    }

    // Members are built in this order, so the scratch home exists before the server. `service` is
    // a pointer so a test can take the service away with reset(). `reply` starts as "{}" until
    // serve() is called.
    ScratchHome scratch;
    std::unique_ptr<LocalServer> service;
    std::mutex replyLock;
    std::string reply = "{}";
    std::string tag; // the ETag served with the reply; none when empty
};

TEST_F (CatalogueTrust, WithTheServiceGoneTheKeptCatalogueShowsAndTheKeptInstallerReinstalls)
{
    // The first session leaves catalogue.json and a kept installer behind, and the server is then
    // destroyed. The new HubFlow must show the product from disk before any network call.
    installOnceWhileOnline();
    service.reset();

    HubFlow flow;
    ASSERT_NE (flow.getClient().findProduct ("vocalglaze"), nullptr) << "the kept catalogue shows at once, before any refresh";
    EXPECT_EQ ((int) flow.getClient().getTrust(), (int) HubClient::Trust::signedByMaker);

    // The refresh fails with no server, so the client is marked offline, and both kept products
    // stay listed. Only vocalglaze has a kept installer, so it reinstalls and a second "ran"
    // appears, while glaze-verb is refused.
    const auto refreshed = refresh (flow);
    EXPECT_FALSE (refreshed.ok);
    EXPECT_TRUE (flow.getClient().isOffline());
    EXPECT_TRUE (flow.connectionNote().startsWith (juce::String (juce::CharPointer_UTF8 ("Offline \xc2\xb7 catalogue of ")))) << flow.connectionNote();
    EXPECT_NE (flow.getClient().findProduct ("glaze-verb"), nullptr) << "a failed refresh keeps what was shown";

    const auto again = install (flow, "vocalglaze");
    EXPECT_TRUE (again.ok) << again.text;
    EXPECT_EQ (runs(), juce::StringArray ({ "ran", "ran" }));

    install (flow, "glaze-verb", HubFlow::InstallStart::refused);
    EXPECT_EQ (flow.refusalFor (*flow.getClient().findProduct ("glaze-verb")), "No connection. Check your internet.");
}

TEST_F (CatalogueTrust, AnExpiredCatalogueDownloadsNothingButReinstallsWhatWasKept)
{
    installOnceWhileOnline();

    // Serial 2 with an expiry one minute in the past.
    catalogueReply::Document expired;
    expired.serial = 2;
    expired.expires = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (1);
    serve (catalogueReply::of (twoProducts(), expired));

    HubFlow flow;
    ASSERT_TRUE (refresh (flow).ok) << "an expired catalogue is still shown";
    EXPECT_TRUE (flow.getClient().isCatalogueExpired());
    // Downloads are counted after the refresh, so the later comparison covers only the two install
    // attempts.
    const auto fetched = downloads();

    install (flow, "glaze-verb", HubFlow::InstallStart::refused);
    EXPECT_TRUE (flow.refusalFor (*flow.getClient().findProduct ("glaze-verb")).contains ("expired"));

    const auto kept = install (flow, "vocalglaze");
    EXPECT_TRUE (kept.ok) << kept.text;
    EXPECT_EQ (downloads(), fetched) << "nothing is downloaded on an expired catalogue's word";
}

TEST_F (CatalogueTrust, AnUnsignedReplyIsShownButNothingFromItInstalls)
{
    // Shown but never trusted: the refusal comes before any download, so the download count stays
    // 0 and nothing runs.
    serve (catalogueReply::unsignedOf (twoProducts()));

    HubFlow flow;
    ASSERT_TRUE (refresh (flow).ok);
    ASSERT_NE (flow.getClient().findProduct ("vocalglaze"), nullptr);

    install (flow, "vocalglaze", HubFlow::InstallStart::refused);
    EXPECT_EQ (flow.refusalFor (*flow.getClient().findProduct ("vocalglaze")),
               "This catalogue is not signed by the maker, so nothing from it can be installed.");
    EXPECT_EQ (downloads(), 0u);
    EXPECT_TRUE (runs().isEmpty());
}

TEST_F (CatalogueTrust, ARefusedCatalogueOnRefreshKeepsTheProductsAndSaysWhy)
{
    serve (catalogueReply::of (twoProducts()));
    HubFlow flow;
    ASSERT_TRUE (refresh (flow).ok);

    // A forged reply: an empty document whose signature is 64 zero bytes. The refresh is refused
    // with a message naming the signature, the earlier products stay, and the client is not
    // offline because the service did answer.
    auto forged = catalogueReply::of ({});
    forged.getDynamicObject()->setProperty ("catalogue", catalogueReply::catalogueField (catalogueReply::documentBytes ({}), juce::MemoryBlock (64, true)));
    serve (forged);

    const auto refused = refresh (flow);
    EXPECT_FALSE (refused.ok);
    EXPECT_TRUE (refused.text.contains ("SIGNATURE")) << refused.text;
    EXPECT_NE (flow.getClient().findProduct ("glaze-verb"), nullptr);
    EXPECT_FALSE (flow.getClient().isOffline()) << "the service answered";
}

TEST_F (CatalogueTrust, TheKeptCatalogueIsVerifiedAgainOnLoadAndGoesWithSignOut)
{
    serve (catalogueReply::of (twoProducts()));
    {
        HubFlow flow;
        ASSERT_TRUE (refresh (flow).ok);
    }

    const auto kept = appDataFolder().getChildFile ("catalogue.json");
    ASSERT_TRUE (kept.existsAsFile());
#ifndef _WIN32
    // On POSIX, mode & 0077 must be zero: neither group nor others may have any permission bit on
    // the kept catalogue.
    struct stat info {};
    ASSERT_EQ (::stat (kept.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0077, 0u) << "the kept catalogue is the user's alone, as the session file is";
#endif

    const auto original = kept.loadFileAsString();
    {
        // Another product slipped into the stored document: its signature no longer holds.
        const auto stored = juce::JSON::parse (original);
        // The stored document is decoded from base64, one product name is altered, and it is
        // re-encoded while the stored signature is left as it was. Loading must then reject the
        // whole catalogue.
        juce::MemoryOutputStream document;
        juce::Base64::convertFromBase64 (document, stored["catalogue"]["document"].toString());
        auto text = document.toString().replace ("GLAZE VERB", "GLAZE VERX");
        stored["catalogue"].getDynamicObject()->setProperty ("document", juce::Base64::toBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8()));
        kept.replaceWithText (juce::JSON::toString (stored));

        HubFlow flow;
        EXPECT_TRUE (flow.getClient().getProducts().empty()) << "a changed kept catalogue must not be shown";
    }

    // Restoring the original bytes makes the catalogue load again, which shows the earlier
    // rejection came from the edit alone. signOut() then deletes the file.
    kept.replaceWithText (original);
    HubFlow flow;
    EXPECT_FALSE (flow.getClient().getProducts().empty());
    flow.signOut();
    EXPECT_FALSE (kept.exists());
}

// The catalogue is asked for only if it changed since the one kept; its tag is kept with it,
// so a Hub started again asks the same way.
TEST_F (CatalogueTrust, AnUnchangedCatalogueIsNotSentAgainAndWhatIsKeptStaysAsItWas)
{
    // The tag is quoted, as ETags are on the wire. The first refresh holds no kept tag, so it
    // sends no If-None-Match.
    serve (catalogueReply::of (twoProducts()), "\"v1\"");
    {
        HubFlow flow;
        ASSERT_TRUE (refresh (flow).ok);
        EXPECT_EQ (lastIfNoneMatch(), "<absent>") << "nothing was held to name";
    }

    const auto kept = appDataFolder().getChildFile ("catalogue.json");
    const auto keptText = kept.loadFileAsString();
    ASSERT_TRUE (keptText.isNotEmpty());

    // Were it sent, this reply would empty the shelf.
    serve (catalogueReply::of ({}), "\"v1\"");
    // A fresh HubFlow reads the kept tag from disk and names it. The server answers 304, so the
    // empty reply is never sent, and both the shelf and catalogue.json stay as they were.
    HubFlow flow;
    const auto unchanged = refresh (flow);
    EXPECT_TRUE (unchanged.ok) << unchanged.text;
    EXPECT_EQ (lastIfNoneMatch(), "\"v1\"");
    EXPECT_NE (flow.getClient().findProduct ("glaze-verb"), nullptr) << "a 304 keeps the catalogue held";
    EXPECT_FALSE (flow.getClient().isOffline());
    EXPECT_EQ (kept.loadFileAsString(), keptText) << "nothing kept changes";
    EXPECT_TRUE (hubLog::currentFile().loadFileAsString().contains ("catalogue unchanged since it was received"));

    // With the tag moved to "v2", the request naming "v1" gets the full empty reply, which
    // replaces the catalogue. The next refresh then names "v2".
    serve (catalogueReply::of ({}), "\"v2\"");
    ASSERT_TRUE (refresh (flow).ok);
    EXPECT_EQ (flow.getClient().findProduct ("glaze-verb"), nullptr) << "a changed catalogue is taken whole";
    ASSERT_TRUE (refresh (flow).ok);
    EXPECT_EQ (lastIfNoneMatch(), "\"v2\"") << "and named by its new tag";
}
