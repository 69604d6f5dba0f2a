#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"
#include "support/LocalServer.h"
#include "support/Payload.h"
#include "support/QuickDownloadRules.h"
#include "support/RegistryStandIn.h"
#include "support/ScratchHome.h"
#include "support/StandInInstaller.h"

#include "install/JobFolder.h"
#include "install/LocalProducts.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <map>
#ifndef _WIN32
 #include <sys/resource.h>
#endif

// Faults of the world around the Hub, each played for real: servers that stall, hang up
// or never stop talking, a data folder the Hub cannot write, a disk that fills up, and a
// window closed in the middle of every kind of job. What the Hub must do each time: say so
// in words, keep nothing half-done or unverified, stay responsive, and never crash.
using A = HubViewTestAccess;
using Action = HubView::Action;

namespace
{
    const std::string loginPath = "/v1/account/login";
    const std::string licensesPath = "/v1/account/licenses";
    const juce::String noConnection ("NO CONNECTION. CHECK YOUR INTERNET.");
    const juce::String interrupted ("Download interrupted. Try again.");


    juce::var parsed (const std::string& json) { return juce::JSON::parse (juce::String (json)); }

    // A catalogue reply of `count` released products, PRODUCT 0 to PRODUCT count - 1, each
    // offering the same installer address and digest.
    std::string catalogueOf (int count, const std::string& url = {}, const juce::String& digest = {})
    {
        std::string text = R"({"ok": true, "products": [)";
        for (int i = 0; i < count; ++i)
        {
            const auto n = std::to_string (i);
            text += (i > 0 ? "," : "");
            text += R"({"id": "p)" + n + R"(", "name": "PRODUCT )" + n + R"(", "version": "1.0.)" + n
                  + R"(", "tagline": "Single-module glaze", "downloads": {"windows": {"url": ")" + url + R"(", "sha256": ")"
                  + digest.toStdString() + R"("}}})";
        }
        return text + "]}";
    }

    // How a scripted reply's body goes out: whole, broken off half way by the server closing
    // the connection, or half of it followed by silence until the server is torn down.
    enum class Body
    {
        whole,
        closesHalfway,
        stallsHalfway
    };

    // Serves `bytes` on GET and POST at `path`, announcing the length or (chunked) not.
    void serveBody (LocalServer& server, const std::string& path, int status, std::string bytes, Body how, bool announce = true)
    {
        auto shared = std::make_shared<const std::string> (std::move (bytes));
        auto* owner = &server;

        const auto handler = [shared, status, how, announce, owner] (const httplib::Request&, httplib::Response& response)
        {
            response.status = status;
            const auto half = shared->size() / 2;

            const auto provide = [shared, how, half, owner] (size_t offset, httplib::DataSink& sink)
            {
                if (how == Body::whole && offset >= shared->size())
                {
                    sink.done(); // the end of a chunked body
                    return true;
                }

                if (how == Body::whole || offset < half)
                {
                    const auto end = how == Body::whole ? shared->size() : half;
                    return sink.write (shared->data() + offset, std::min<size_t> (end - offset, 65536));
                }

                if (how == Body::stallsHalfway)
                    owner->waitForRelease (std::chrono::seconds (60));

                return false;
            };

            if (announce)
                response.set_content_provider (shared->size(), "application/json",
                                               [provide] (size_t offset, size_t, httplib::DataSink& sink) { return provide (offset, sink); });
            else
                response.set_chunked_content_provider ("application/json", provide);
        };

        server.routes.Get (path, handler);
        server.routes.Post (path, handler);
    }

    // The account service and the download host, played by one loopback server; HOME, the
    // temp folder and the registry stand-in are private to each test.
    class Faults : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ScratchHome::setVariable ("GV_HUB_API", server.url());
        }

        void storeSession (const juce::String& token) { scratch.storeSession ("held@example.com", token); }

        void acceptLogins()
        {
            server.routes.Post (loginPath, [] (const httplib::Request&, httplib::Response& response)
                                { response.set_content (R"({"ok": true, "email": "mara@example.com", "session": "tok-new"})", "application/json"); });
        }

        static Outcome login (HubClient& client)
        {
            Outcome outcome;
            client.login ("mara@example.com", "#1001", outcome.callback());
            pumpUntil ([&] { return outcome.arrived(); }, 30000);
            return outcome;
        }

        static Outcome refresh (HubClient& client)
        {
            Outcome outcome;
            client.refresh (outcome.callback());
            pumpUntil ([&] { return outcome.arrived(); }, 30000);
            return outcome;
        }

        juce::Array<juce::File> leftInDownloadFolder() const
        {
            return scratch.downloadFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
        }

        juce::File model() const { return scratch.documentsFolder().getChildFile ("VocalGlaze/models/ggml-base.en.bin"); }
        juce::File installerMark() const { return scratch.home().getChildFile ("installer-ran"); }

        // A stand-in installer for this platform: leaves a mark, then sleeps as long as asked.
        std::string installer (int seconds = 0) const
        {
            return StandInInstaller { 0, seconds * 1000 }.bytes();
        }

        ScratchHome scratch;
        RegistryStandIn registry { scratch };
        LocalServer server;
    };

    // Paints the view and runs its messages until `done`, as the window would at 30 Hz, and
    // notes the longest time the message thread was away: the measure of a frozen window.
    // A window that waited on the network would be away for the whole time-out (12 or
    // 15 s); a sanitized frame on a busy machine can take most of a second.
    constexpr double frozenMs = 5000.0;
    struct Responsiveness
    {
        double longestGapMs = 0;
        int frames = 0;
    };

    Responsiveness paintUntil (HubView& view, const std::function<bool()>& done, int timeoutMs)
    {
        Responsiveness seen;
        const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        auto last = juce::Time::getMillisecondCounterHiRes();

        while (! done() && juce::Time::getMillisecondCounterHiRes() < until)
        {
            pumpFor (30);
            A::tick (view);
            A::paint (view);
            ++seen.frames;

            const auto now = juce::Time::getMillisecondCounterHiRes();
            seen.longestGapMs = juce::jmax (seen.longestGapMs, now - last);
            last = now;
        }

        return seen;
    }
} // namespace

//==============================================================================
// A reply that breaks off is no answer: half a catalogue is not applied, half a sign-in
// is not accepted, and half a 401 signs nobody out. Each reports no connection.
namespace
{
    struct BrokenReplyCase
    {
        const char* what;
        bool signIn;
        int status;
        std::string body;
        bool announce;
    };

    class BrokenReply : public Faults, public ::testing::WithParamInterface<BrokenReplyCase> {};
} // namespace

TEST_P (BrokenReply, CountsAsNoConnection)
{
    const auto& c = GetParam();
    serveBody (server, c.signIn ? loginPath : licensesPath, c.status, c.body, Body::closesHalfway, c.announce);

    if (c.signIn)
    {
        HubClient client;
        const auto outcome = login (client);

        EXPECT_FALSE (outcome.ok) << c.what;
        EXPECT_EQ (outcome.text, noConnection) << c.what;
        EXPECT_FALSE (client.isSignedIn()) << c.what;
        EXPECT_FALSE (scratch.sessionFile().exists()) << c.what;
        return;
    }

    storeSession ("tok-1");
    HubClient client;
    client.applyAccount (parsed (R"({"products": [{"id": "kept"}]})"));
    const auto outcome = refresh (client);

    EXPECT_FALSE (outcome.ok) << c.what;
    EXPECT_EQ (outcome.text, noConnection) << c.what;
    ASSERT_EQ (client.getProducts().size(), 1u) << c.what;
    EXPECT_EQ (client.getProducts()[0].id, "kept") << c.what;
    EXPECT_TRUE (client.isSignedIn()) << c.what;
    EXPECT_TRUE (scratch.sessionFile().exists()) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Table, BrokenReply, ::testing::Values (
    BrokenReplyCase { "sign-in, length announced", true, 200, R"({"ok": true, "email": "a@b.c", "session": "tok-half", "pad": ")" + std::string (4000, ' ') + "\"}", true },
    BrokenReplyCase { "sign-in, chunked", true, 200, R"({"ok": true, "email": "a@b.c", "session": "tok-half", "pad": ")" + std::string (4000, ' ') + "\"}", false },
    BrokenReplyCase { "refresh, length announced", false, 200, catalogueOf (50), true },
    BrokenReplyCase { "refresh, chunked", false, 200, catalogueOf (50), false },
    BrokenReplyCase { "refresh answered 401, cut short", false, 401, R"({"ok": false, "message": ")" + std::string (4000, 'x') + "\"}", true }));

// The service sends the headers and half a catalogue, then nothing. JUCE gives up on a
// connection that stays below 100 bytes a second for the 12 s request time-out; until
// then the window keeps painting and answering clicks, and afterwards the refresh is
// reported and nothing of the half catalogue is kept.
TEST_F (Faults, AStalledReplyIsReportedWhileTheWindowStaysLive)
{
    serveBody (server, licensesPath, 200, catalogueOf (40), Body::stallsHalfway);
    storeSession ("tok-1");

    HubView view;
    A::stopTimer (view);
    A::endSplash (view);
    ASSERT_TRUE (A::requestInFlight (view)) << "a stored session starts a refresh";
    ASSERT_TRUE (pumpUntil ([&] { return server.requestCount() == 1; }));

    view.run ({ {}, Action::showPage, HubView::help, {} });
    const auto seen = paintUntil (view, [&] { return ! A::requestInFlight (view); }, 25000);

    EXPECT_FALSE (A::requestInFlight (view)) << "the refresh never ended";
    EXPECT_LT (seen.longestGapMs, frozenMs) << "the message thread was held up";
    EXPECT_GT (seen.frames, 10) << "painting went on while the request waited";
    EXPECT_EQ (A::page (view), HubView::help) << "clicks are handled while the request waits";
    EXPECT_EQ (A::toast (view), noConnection);
    EXPECT_TRUE (A::client (view).getProducts().empty()) << "half a catalogue is not a catalogue";
    EXPECT_TRUE (A::client (view).isSignedIn());
}

// A reply of tens of megabytes is not an account reply: the client stops reading it after
// a few megabytes and drops it, so memory stays bounded and nothing of it is accepted.
namespace
{
    struct HugeReplyCase
    {
        const char* what;
        bool signIn;
        const char* text;
    };

    class HugeReply : public Faults, public ::testing::WithParamInterface<HugeReplyCase> {};
} // namespace

TEST_P (HugeReply, IsNotReadToItsEndNorAccepted)
{
    const auto& c = GetParam();
    // Far past what the loopback's socket buffers take in while the client stops reading
    // (some 14 MB beyond its 8 MB limit were seen under a sanitizer), so "not to the end" holds.
    constexpr size_t total = 64 * 1024 * 1024;
    const auto head = std::string (c.signIn ? R"({"ok": true, "email": "a@b.c", "session": "tok-huge", "pad": ")"
                                            : R"({"ok": true, "products": [{"id": "huge"}], "pad": ")");
    auto sent = std::make_shared<std::atomic<size_t>> (0);

    const auto handler = [head, sent] (const httplib::Request&, httplib::Response& response)
    {
        response.set_content_provider (total, "application/json", [head, sent] (size_t offset, size_t, httplib::DataSink& sink)
                                       {
                                           std::string chunk (std::min<size_t> (65536, total - offset), ' ');
                                           if (offset == 0)
                                               chunk.replace (0, head.size(), head);
                                           if (offset + chunk.size() == total)
                                               chunk.replace (chunk.size() - 2, 2, "\"}");
                                           if (! sink.write (chunk.data(), chunk.size()))
                                               return false;
                                           *sent += chunk.size();
                                           return true;
                                       });
    };
    server.routes.Get (licensesPath, handler);
    server.routes.Post (loginPath, handler);

    if (! c.signIn)
        storeSession ("tok-1");

    HubClient client;
    const auto outcome = c.signIn ? login (client) : refresh (client);

    EXPECT_FALSE (outcome.ok) << c.what;
    EXPECT_EQ (outcome.text, juce::String (c.text)) << c.what;
    EXPECT_TRUE (client.getProducts().empty()) << c.what;
    EXPECT_NE (client.getSession(), "tok-huge") << c.what;
    EXPECT_LT (sent->load(), total / 2) << c.what << ": the client read on to the end";
}

INSTANTIATE_TEST_SUITE_P (Table, HugeReply, ::testing::Values (
    HugeReplyCase { "sign-in", true, "SIGN IN FAILED (200)" },
    HugeReplyCase { "refresh", false, "COULD NOT REFRESH THE CATALOGUE (STATUS 200)" }));

//==============================================================================
// Ten thousand products arrive through a real refresh; the pages still lay all of them
// out and scroll to the last. What a frame costs as the catalogue grows is the
// benchmark's to measure, not this test's.
TEST_F (Faults, ATenThousandProductCatalogueStillPaintsAndScrolls)
{
#ifdef _WIN32
    GTEST_SKIP() << "the installed, older last product comes from the registry stand-in, which only POSIX builds read";
#endif
    constexpr int count = 10000;
    serveBody (server, licensesPath, 200, catalogueOf (count), Body::whole);
    storeSession ("tok-1");

    // The last product is installed and older, so both pages end with its Update button.
    registry.setInstalled ("PRODUCT 9999", "1.0.0");

    HubView view;
    A::stopTimer (view);
    A::endSplash (view);

    ASSERT_TRUE (pumpUntil ([&] { return ! A::requestInFlight (view); }, 30000)) << "the start-up refresh";
    ASSERT_EQ (A::client (view).getProducts().size(), (size_t) count) << A::toast (view);

    // Header 76; My products: the section's eyebrow and gap, rows of three 300-high cards
    // 16 apart, 14 after, the installed product's row 26 taller for its links; Updates: a
    // 96-high row and 14 below for each product and the Hub.
    constexpr auto shelfRows = (count + 2) / 3;
    const std::map<int, float> contentHeight { { HubView::myProducts, 76 + 20 + 10 + shelfRows * (300 + 16) + 26 + 14 },
                                               { HubView::updates, 76 + (count + 1) * (96 + 14) } };

    for (const auto page : { HubView::myProducts, HubView::updates })
    {
        SCOPED_TRACE (page);
        view.run ({ {}, Action::showPage, page, {} });
        A::paint (view);

        EXPECT_FLOAT_EQ (A::contentHeight (view), contentHeight.at (page));

        // Scroll to the end the way the wheel does; the limit is exactly the overflow.
        const auto viewport = A::viewport (view);
        const auto wheel = A::mouseAt (view, viewport.getCentre());
        for (int i = 0; i < 100000 && A::scroll (view) < A::contentHeight (view) - viewport.getHeight(); ++i)
            view.mouseWheelMove (wheel, { 0.0f, -100.0f, false, false, false });

        EXPECT_FLOAT_EQ (A::scroll (view), contentHeight.at (page) - viewport.getHeight());
        A::paint (view);

        // The last product's button is now in view.
        const auto installs = A::zonesFor (view, Action::install);
        ASSERT_FALSE (installs.empty());
        const auto* last = &installs.back();
        EXPECT_EQ (last->param, "p" + juce::String (count - 1));
        EXPECT_TRUE (viewport.contains (last->area)) << last->area.toString() << " outside " << viewport.toString();
    }
}

//==============================================================================
// With a file where the data folder should be, the session cannot be saved. The sign-in
// still holds for this run and the catalogue loads; the next start is signed out.
TEST_F (Faults, AnUnwritableDataFolderStillSignsInForTheRun)
{
    acceptLogins();
    serveBody (server, licensesPath, 200, catalogueOf (2), Body::whole);
    scratch.sessionFile().getParentDirectory().getParentDirectory().createDirectory();
    scratch.sessionFile().getParentDirectory().replaceWithText ("a file where the Hub's folder should be");

    {
        HubClient client;
        const auto outcome = login (client);

        EXPECT_TRUE (outcome.ok) << outcome.text;
        EXPECT_EQ (client.getSession(), "tok-new");
        EXPECT_EQ (client.getProducts().size(), 2u);
        EXPECT_TRUE (scratch.sessionFile().getParentDirectory().existsAsFile()) << "the file in the way is left alone";

        client.signOut();
        EXPECT_FALSE (client.isSignedIn());
    }

    HubClient nextStart;
    EXPECT_FALSE (nextStart.isSignedIn());
}

//==============================================================================
// The disk fills up part way through a download (a file-size limit on this process plays
// the full disk, for root as for anyone). The job says where it could not write, keeps
// no partial file, and runs nothing.
TEST_F (Faults, ADiskThatFillsUpMidDownloadIsReported)
{
    const auto bytes = payload (3 * 1024 * 1024);
    serveBody (server, "/files/GlazeSetup.exe", 200, bytes, Body::whole);
    serveBody (server, "/files/ggml-base.en.bin", 200, bytes, Body::whole);

#ifdef _WIN32
    GTEST_SKIP() << "a file-size limit that plays the full disk is POSIX's";
#else
    rlimit saved {};
    ASSERT_EQ (::getrlimit (RLIMIT_FSIZE, &saved), 0);
    const auto savedHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 512 * 1024;
    ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

    for (const auto isModel : { false, true })
    {
        SCOPED_TRACE (isModel ? "voice model" : "installer");
        HubInstaller worker;
        Outcome outcome;
        ASSERT_TRUE (worker.start ("vocalglaze", server.url (isModel ? "/files/ggml-base.en.bin" : "/files/GlazeSetup.exe"), sha256Of (bytes),
                                   outcome.callback(), isModel ? model() : juce::File()));
        ASSERT_TRUE (pumpUntil ([&] { return outcome.arrived(); }, 20000));

        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.text, "Cannot write the download to " + scratch.downloadFolder().getFullPathName());
        EXPECT_TRUE (leftInDownloadFolder().isEmpty()) << leftInDownloadFolder()[0].getFullPathName();
        EXPECT_FALSE (model().exists());
        EXPECT_FALSE (installerMark().exists());
    }

    ::setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, savedHandler);
#endif
}

//==============================================================================
// A download that breaks off without having announced its length cannot be told complete
// by counting. The HTTP layer knows it failed; that must count, or a cut model would be
// put in place, unverified, as if whole.
namespace
{
    struct CutDownloadCase
    {
        const char* what;
        bool isModel;
        bool withDigest;
    };

    class CutDownload : public Faults, public ::testing::WithParamInterface<CutDownloadCase> {};
} // namespace

TEST_P (CutDownload, WithoutALengthIsStillInterrupted)
{
    const auto& c = GetParam();
    const auto bytes = c.isModel ? payload (600000) : installer();
    serveBody (server, "/files/download.bin", 200, bytes, Body::closesHalfway, false);

    HubInstaller worker;
    worker.setDownloadRules (quickDownloadRules());
    Outcome outcome;
    ASSERT_TRUE (worker.start ("vocalglaze", server.url ("/files/download.bin"), c.withDigest ? sha256Of (bytes) : juce::String(),
                               outcome.callback(), c.isModel ? model() : juce::File()));
    ASSERT_TRUE (pumpUntil ([&] { return outcome.arrived(); }, 20000));

    EXPECT_FALSE (outcome.ok) << c.what;
    EXPECT_EQ (outcome.text, interrupted) << c.what;
    EXPECT_FALSE (model().exists()) << c.what;
    EXPECT_FALSE (installerMark().exists()) << c.what;
    EXPECT_TRUE (leftInDownloadFolder().isEmpty()) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Table, CutDownload, ::testing::Values (
    CutDownloadCase { "voice model without a digest", true, false },
    CutDownloadCase { "voice model with its digest", true, true },
    CutDownloadCase { "installer with its digest", false, true }));

// A download address that redirects to itself forever. JUCE stops after five hops and
// hands back the last redirect, whose empty body would otherwise pass for a whole file of
// no announced length: with no digest to stop it, an empty voice model.
TEST_F (Faults, ADownloadRedirectLoopFetchesNothing)
{
    server.routes.Get ("/files/loop.bin", [] (const httplib::Request&, httplib::Response& response) { response.set_redirect ("/files/loop.bin", 302); });

    for (const auto isModel : { false, true })
    {
        SCOPED_TRACE (isModel ? "voice model" : "installer");
        HubInstaller worker;
        Outcome outcome;
        ASSERT_TRUE (worker.start ("vocalglaze", server.url ("/files/loop.bin"), isModel ? juce::String() : sha256Of ("x"),
                                   outcome.callback(), isModel ? model() : juce::File()));
        ASSERT_TRUE (pumpUntil ([&] { return outcome.arrived(); }, 20000));

        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.text, "Download failed (302). Check your internet.");
        EXPECT_FALSE (model().exists());
        EXPECT_TRUE (leftInDownloadFolder().isEmpty());
    }
}

// The download host sends half the installer and goes quiet, every time it is asked. While
// the worker waits the window paints its progress and handles clicks; once the transfer has
// stayed below the speed floor for its time (15 s as shipped, 2 s here) on every retry, the
// install is reported interrupted, the partial file is gone and nothing was run.
namespace
{
    class StalledDownload : public Faults, public ::testing::WithParamInterface<bool> {};
} // namespace

TEST_P (StalledDownload, IsReportedWhileTheWindowStaysLive)
{
    const auto announce = GetParam();
    const auto bytes = installer() + std::string (300000, '#');
    serveBody (server, "/files/GlazeSetup.exe", 200, bytes, Body::stallsHalfway, announce);

    // Each stalled attempt holds one of the server's eight workers until the test ends, so
    // the pauses are fixed: four attempts, where drawn ones could make more than it can serve.
    auto rules = quickDownloadRules();
    rules.jitter = false;

    HubView view;
    A::stopTimer (view);
    A::flow (view).setDownloadRules (rules);
    view.applyShotState ("demo", HubView::home);
    A::client (view).applyAccount (catalogueReply::signedCopyOf (parsed (catalogueOf (1, server.url ("/files/GlazeSetup.exe"), sha256Of (bytes)))));

    view.run ({ {}, Action::install, -1, "p0" });
    ASSERT_TRUE (view.isInstalling ("p0"));

    view.run ({ {}, Action::showPage, HubView::myProducts, {} });
    const auto seen = paintUntil (view, [&] { return A::toast (view).isNotEmpty(); }, 30000);

    EXPECT_EQ (A::toast (view), interrupted);
    EXPECT_FALSE (A::toastGood (view));
    EXPECT_LT (seen.longestGapMs, frozenMs) << "the message thread was held up";
    EXPECT_EQ (A::page (view), HubView::myProducts);
    EXPECT_FALSE (installerMark().exists()) << "half an installer must never run";
    EXPECT_TRUE (leftInDownloadFolder().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (WithAndWithoutLength, StalledDownload, ::testing::Bool());

//==============================================================================
// The window closes while a job runs. The view, with its client and worker, must go within
// the promised time, and the job's late result must find nothing to touch (a use after
// free here is what AddressSanitizer reports). Downloads are cut short and a running
// installer is left to finish on its own, at once; a request to the service is waited for.
namespace
{
    struct ClosingCase
    {
        const char* what;
        enum Job
        {
            refresh,
            signIn,
            productDownload,
            installerRunning,
            modelPending,
            modelDownload,
            hubUpdate
        } job;
        double limitMs;
    };

    class ClosingMidJob : public Faults, public ::testing::WithParamInterface<ClosingCase>
    {
    protected:
        void SetUp() override
        {
            Faults::SetUp();

            const auto slowAnswer = [this] (const httplib::Request&, httplib::Response& response)
            {
                server.waitForRelease (std::chrono::milliseconds (1500));
                response.set_content (catalogueOf (3), "application/json");
            };
            server.routes.Get (licensesPath, slowAnswer);
            server.routes.Post (loginPath, slowAnswer);

            quickInstaller = installer();
            slowInstaller = installer (2);
            server.routes.Get ("/quick.exe", [this] (const httplib::Request&, httplib::Response& r) { r.set_content (quickInstaller, "application/octet-stream"); });
            server.routes.Get ("/slow.exe", [this] (const httplib::Request&, httplib::Response& r) { r.set_content (slowInstaller, "application/octet-stream"); });
            stalled = payload (400000);
            serveBody (server, "/stalls.exe", 200, stalled, Body::stallsHalfway);
            serveBody (server, "/stalls.bin", 200, stalled, Body::stallsHalfway);
        }

        juce::var productsFor (const std::string& path, const juce::String& digest, bool withHub = false)
        {
            auto text = R"({"products": [{"id": "vocalglaze", "name": "VOCALGLAZE", "version": "0.4.2", "downloads": {"windows": {"url": ")"
                      + server.url (path) + R"(", "sha256": ")" + digest.toStdString() + "\"}}}";
            if (withHub)
                text += R"(, {"id": "hub", "name": "VOCALGLAZE Hub", "version": "9.0.0", "downloads": {"windows": {"url": ")" + server.url ("/stalls.exe")
                      + R"(", "sha256": ")" + sha256Of (stalled).toStdString() + "\"}}}";
            return catalogueReply::signedCopyOf (parsed (text + "]}"));
        }

        std::string quickInstaller, slowInstaller, stalled;
    };
} // namespace

TEST_P (ClosingMidJob, EndsInTimeAndLeavesNothingBehind)
{
    const auto& c = GetParam();
    if (c.job == ClosingCase::refresh)
        storeSession ("tok-1");

    auto view = std::make_unique<HubView>();
    A::stopTimer (*view);
    A::endSplash (*view);
    view->setVoiceModelSource (server.url ("/stalls.bin"), sha256Of (stalled));

    const auto signedInWith = [&] (const juce::var& products)
    {
        view->applyShotState ("demo", HubView::home);
        A::client (*view).applyAccount (products);
    };

    auto& worker = A::installer (*view);

    switch (c.job)
    {
        case ClosingCase::refresh:
            ASSERT_TRUE (pumpUntil ([&] { return server.requestCount() == 1; }));
            break;

        case ClosingCase::signIn:
            A::emailEditor (*view).setText ("mara@example.com", false);
            A::keyEditor (*view).setText ("#1001", false);
            view->doSignIn();
            ASSERT_TRUE (pumpUntil ([&] { return server.requestCount() == 1; }));
            break;

        case ClosingCase::productDownload:
            signedInWith (productsFor ("/stalls.exe", sha256Of (stalled)));
            view->run ({ {}, Action::install, -1, "vocalglaze" });
            ASSERT_TRUE (pumpUntil ([&] { return worker.getProgress() > 0.0f; }));
            break;

        case ClosingCase::installerRunning:
            signedInWith (productsFor ("/slow.exe", sha256Of (slowInstaller)));
            view->run ({ {}, Action::install, -1, "vocalglaze" });
            ASSERT_TRUE (pumpUntil ([&] { return installerMark().exists(); }));
            break;

        case ClosingCase::modelPending:
            signedInWith (productsFor ("/quick.exe", sha256Of (quickInstaller)));
            view->run ({ {}, Action::install, -1, "vocalglaze" });
            ASSERT_TRUE (pumpUntil ([&] { return A::toast (*view).isNotEmpty(); }));
            break;

        case ClosingCase::modelDownload:
            signedInWith (productsFor ("/quick.exe", sha256Of (quickInstaller)));
            view->run ({ {}, Action::install, -1, "vocalglaze" });
            ASSERT_TRUE (pumpUntil ([&] { return worker.isModelJob() && worker.getProgress() > 0.0f; }));
            break;

        case ClosingCase::hubUpdate:
            signedInWith (productsFor ("/quick.exe", sha256Of (quickInstaller), true));
            view->run ({ {}, Action::updateHub, -1, {} });
            ASSERT_TRUE (pumpUntil ([&] { return worker.getProductId() == "hub" && worker.getProgress() > 0.0f; }));
            break;
    }

    const auto started = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_LT (took, c.limitMs) << c.what;
    pumpFor (1200); // past the model job's delayed start: late results run now, and find no view
#ifdef _WIN32
    // Windows keeps a running program's file, and so its folder, until it ends; the next
    // start sweeps them.
    if (c.job == ClosingCase::installerRunning)
        pumpUntil ([&]
                   {
                       JobFolder::removeLeftovers();
                       return leftInDownloadFolder().isEmpty();
                   });
#endif
    EXPECT_TRUE (leftInDownloadFolder().isEmpty()) << c.what;
    EXPECT_FALSE (model().exists()) << c.what;
    if (c.job == ClosingCase::signIn)
    {
        EXPECT_FALSE (scratch.sessionFile().exists()) << "a dropped sign-in saves nothing";
    }
    if (c.job == ClosingCase::modelPending)
    {
        EXPECT_EQ (server.requestCount(), 1u) << "the voice model was fetched for a closed window";
    }
}

INSTANTIATE_TEST_SUITE_P (Table, ClosingMidJob, ::testing::Values (
    ClosingCase { "catalogue refresh waiting for the service", ClosingCase::refresh, 12000 },
    ClosingCase { "sign-in waiting for the service", ClosingCase::signIn, 12000 },
    ClosingCase { "product installer downloading", ClosingCase::productDownload, 5000 },
    ClosingCase { "installer running", ClosingCase::installerRunning, 5000 },
    ClosingCase { "between the install and its voice model", ClosingCase::modelPending, 5000 },
    ClosingCase { "voice model downloading", ClosingCase::modelDownload, 5000 },
    ClosingCase { "Hub update downloading", ClosingCase::hubUpdate, 5000 }));
