/*
 * Checks how an interrupted download is resumed and how failed requests are retried, against a
 * local server whose answers each case scripts. RangeHost serves one file with an ETag, cuts off
 * or stalls its first answer, and logs the Range and If-Range of every request along with the body
 * bytes it sent and when it arrived. The Resume fixture runs a HubInstaller against that server
 * and knows where the final model, the kept partial and its record live. Parameterised suites
 * supply the cases; the last two tests drive net::ResumableDownload directly to cover the room
 * check and Retry-After.
 */
#include "install/HubInstaller.h"
#include "platform/Platform.h"
#include "support/LocalServer.h"
#include "support/Payload.h"
#include "support/QuickDownloadRules.h"
#include "support/ScratchHome.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

// A download that breaks off is resumed, not started again: the next attempt asks for the
// rest on condition the file is unchanged, and whatever the server answers, the file that
// ends up in place is whole and passes its digest.
namespace
{
    // The route RangeHost serves and every Resume run downloads; its last segment is the file name
    // model() and partial() use.
    const std::string modelPath = "/models/ggml-base.en.bin";
    // The validator the host normally sends, and the one leavePartial writes into a kept record,
    // so a resume asks with it.
    const std::string etag = "\"v1\"";


    // How the download host answers a request for the rest of the file made with the right validator.
    enum class OnRange
    {
        honour,       // 206, the rest
        ignore,       // 200, the whole file again
        newValidator, // 206 under another ETag: the file changed in between
        refuse        // 416
    };

    // One entry per request, in arrival order; range and ifRange stay empty when the client sent
    // no such header.
    struct Served
    {
        std::string range, ifRange;
        size_t bytes = 0;
        std::chrono::steady_clock::time_point at;
    };

    // Serves the model with an ETag. The first answer breaks off after `cutAt` bytes, or
    // goes quiet there until the server stops when `stall` is set; later ones run to the end.
    class RangeHost
    {
    public:
        // cutAt applies to the first request only, because later ones are answered with SIZE_MAX
        // as their cut. The host keeps a reference to the server, which must outlive it, since a
        // stalled body waits on that server.
        RangeHost (LocalServer& serverToUse, std::string content, OnRange whenAskedForARange, size_t cutAt, bool stall = false)
            : server (serverToUse), bytes (std::move (content)), onRange (whenAskedForARange)
        {
            server.routes.Get (modelPath, [this, cutAt, stall] (const httplib::Request& request, httplib::Response& response)
                               {
                                   // The server library would answer a range by itself; each case scripts its own answer.
                                   const_cast<httplib::Request&> (request).ranges.clear();
                                   // A cut of SIZE_MAX is never reached, so that answer runs to
                                   // the end of the file.
                                   answer (request, response, isFirst() ? cutAt : SIZE_MAX, stall);
                               });
        }

        // Returns a copy taken under the lock, so a test can read it while the server thread is
        // still counting bytes.
        std::vector<Served> served() const
        {
            const std::scoped_lock guard (lock);
            return log;
        }

    private:
        bool isFirst()
        {
            const std::scoped_lock guard (lock);
            return log.empty();
        }

        // Logs the request before answering it, then picks the start offset and validator. For
        // example, "bytes=600000-" with If-Range "\"v1\"" under honour gives from = 600000, a 206
        // with "bytes 600000-999999/1000000" and a 400000-byte body.
        void answer (const httplib::Request& request, httplib::Response& response, size_t cut, bool stall)
        {
            const std::scoped_lock guard (lock);
            const auto index = log.size();
            log.push_back ({ request.get_header_value ("Range"), request.get_header_value ("If-Range"), 0, std::chrono::steady_clock::now() });

            size_t from = 0;
            auto validator = etag;
            const auto& range = log.back().range;

            // A range counts only when the header starts with "bytes=" and If-Range equals the
            // current ETag exactly; anything else falls through to a 200 with the whole file.
            if (range.rfind ("bytes=", 0) == 0 && log.back().ifRange == etag)
            {
                // stoull reads the digits after "bytes=" and stops at the dash, so "600000-"
                // yields 600000; any end bound is ignored.
                const auto offset = (size_t) std::stoull (range.substr (6));
                switch (onRange)
                {
                    case OnRange::honour:
                        from = offset;
                        break;
                    case OnRange::ignore:
                        break;
                    // Sends the rest under "\"v2\"", which no longer matches the validator the
                    // client asked with; the case table expects the client to start over without a
                    // Range.
                    case OnRange::newValidator:
                        from = offset;
                        validator = "\"v2\"";
                        break;
                    // Returns before an ETag or body is set, so the 416 carries only Content-Range
                    // with the total size.
                    case OnRange::refuse:
                        response.status = 416;
                        response.set_header ("Content-Range", "bytes */" + std::to_string (bytes.size()));
                        return;
                }
            }

            response.set_header ("ETag", validator);
            // from stays 0 for a 200, including the ignore case, so no Content-Range is sent.
            if (from > 0)
            {
                response.status = 206;
                response.set_header ("Content-Range", "bytes " + std::to_string (from) + "-" + std::to_string (bytes.size() - 1) + "/" + std::to_string (bytes.size()));
            }

            // The provider's offset counts from `from`, so at is the position in the whole file.
            response.set_content_provider (bytes.size() - from, "application/octet-stream",
                                           [this, from, cut, stall, index] (size_t offset, size_t, httplib::DataSink& sink)
                                           {
                                               const auto at = from + offset;
                                               // Returning false aborts the body, so the client
                                               // gets exactly `cut` bytes of the file; with stall
                                               // the connection first goes quiet, for at most 30
                                               // seconds.
                                               if (at >= cut)
                                               {
                                                   if (stall)
                                                       server.waitForRelease (std::chrono::seconds (30));
                                                   return false;
                                               }

                                               // Pieces are at most 64 KiB and never cross the cut
                                               // or the end: from 0, cut 600000, at 589824 gives
                                               // min(65536, 10176) = 10176.
                                               const auto piece = std::min<size_t> (65536, std::min (bytes.size(), cut) - at);
                                               {
                                                   // Counted under the same lock served() takes; the
                                                   // count is of what was handed to the sink, whether
                                                   // or not the write succeeds.
                                                   const std::scoped_lock counting (lock);
                                                   log[index].bytes += piece;
                                               }
                                               return sink.write (bytes.data() + at, piece);
                                           });
        }

        LocalServer& server;
        const std::string bytes;
        const OnRange onRange;
        // Mutable so the const served() can lock it.
        mutable std::mutex lock;
        std::vector<Served> log;
    };
} // namespace

class Resume : public ::testing::Test
{
protected:
    // Pumps messages for up to 30 seconds and returns the outcome either way, so a timeout shows
    // up as a failed check on the outcome rather than a hang.
    Outcome run (HubInstaller& installer, const juce::String& digest, const net::DownloadRules& rules = quickDownloadRules())
    {
        Outcome outcome;
        installer.setDownloadRules (rules);
        EXPECT_TRUE (installer.start ("vocalglaze", server.url (modelPath), digest, outcome.callback(), model()));
        pumpUntil ([&] { return outcome.arrived(); }, 30000);
        return outcome;
    }

    juce::File model() const { return scratch.home().getChildFile ("Documents/VocalGlaze/models/ggml-base.en.bin"); }
    // The partial lives in the resume folder under the model's file name; recordOf names its
    // record beside it.
    juce::File partial() const { return scratch.resumeFolder().getChildFile ("ggml-base.en.bin"); }
    juce::File record() const { return net::ResumableDownload::recordOf (partial()); }

    // What an earlier attempt would have left: the first `size` bytes and their record.
    void leavePartial (const std::string& bytes, size_t size, const juce::String& url, const juce::String& digest)
    {
        platform::downloadsRoot();
        scratch.resumeFolder().createDirectory();
        partial().replaceWithData (bytes.data(), size);
        // The record's validator equals etag, so whether a kept partial is used depends only on
        // its address, digest and age.
        record().replaceWithText (R"({"url": ")" + url + R"(", "sha256": ")" + digest + R"(", "validator": "\"v1\""})");
    }

    ScratchHome scratch;
    LocalServer server;
};

struct ResumeCase
{
    const char* what;
    OnRange onRange;
    // Its length is the number of requests the case expects.
    std::vector<bool> asksForTheRest; // per request made: whether it carried a Range
};

class ResumeAfterACut : public Resume, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P (ResumeAfterACut, EndsWithTheWholeFile)
{
    const auto& c = GetParam();
    const auto bytes = payload (1000000);
    // 1000000 * 6 / 10 = 600000, so the first answer breaks off after 600000 bytes.
    const auto cut = bytes.size() * 6 / 10;
    RangeHost host (server, bytes, c.onRange, cut);

    HubInstaller installer;
    const auto outcome = run (installer, sha256Of (bytes));

    EXPECT_TRUE (outcome.ok) << c.what << ": " << outcome.text;
    EXPECT_TRUE (contentsOf (model()) == bytes) << c.what;
    EXPECT_FALSE (partial().exists() || record().exists()) << c.what << ": nothing is left to resume";

    const auto served = host.served();
    // honour and ignore take two requests; newValidator and refuse take three, because the client
    // starts over without a Range after a changed validator or a 416.
    ASSERT_EQ (served.size(), c.asksForTheRest.size()) << c.what;
    for (size_t i = 0; i < served.size(); ++i)
    {
        // A resuming request must ask for "bytes=600000-" with If-Range "\"v1\""; a fresh one
        // carries neither header.
        EXPECT_EQ (served[i].range, c.asksForTheRest[i] ? "bytes=" + std::to_string (cut) + "-" : "") << c.what << ", request " << i;
        EXPECT_EQ (served[i].ifRange, c.asksForTheRest[i] ? etag : "") << c.what << ", request " << i;
    }

    if (c.onRange == OnRange::honour)
    {
        // Under honour the second request's body is 1000000 - 600000 = 400000 bytes.
        EXPECT_EQ (served[1].bytes, bytes.size() - cut) << "only the rest is sent again";
    }
}

INSTANTIATE_TEST_SUITE_P (Table, ResumeAfterACut, ::testing::Values (
    ResumeCase { "the server sends the rest", OnRange::honour, { false, true } },
    ResumeCase { "the server ignores the range and sends it all", OnRange::ignore, { false, true } },
    ResumeCase { "the rest comes under another validator", OnRange::newValidator, { false, true, false } },
    ResumeCase { "the server refuses the range (416)", OnRange::refuse, { false, true, false } }));

// A kept partial is used only for the same address and digest, and only while it is fresh.
struct KeptCase
{
    const char* what;
    bool sameAddress, sameDigest;
    // Hours the partial is backdated by; 25 falls outside a day, 1 within it.
    int ageHours;
    bool resumed;
};

class KeptPartial : public Resume, public ::testing::WithParamInterface<KeptCase> {};

TEST_P (KeptPartial, IsResumedOnlyWhenItStillBelongs)
{
    const auto& c = GetParam();
    const auto bytes = payload (400000);
    // 400000 / 2 = 200000 bytes are kept.
    const auto kept = bytes.size() / 2;
    // No cut, so one request completes the file, and its Range alone shows whether the partial was
    // used.
    RangeHost host (server, bytes, OnRange::honour, SIZE_MAX);

    leavePartial (bytes, kept, c.sameAddress ? server.url (modelPath) : server.url ("/elsewhere.bin"),
                  c.sameDigest ? sha256Of (bytes) : sha256Of ("another file"));
    // Backdates the partial's modification time, which is what its age is judged by.
    partial().setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (c.ageHours));

    HubInstaller installer;
    const auto outcome = run (installer, sha256Of (bytes));

    EXPECT_TRUE (outcome.ok) << c.what << ": " << outcome.text;
    EXPECT_TRUE (contentsOf (model()) == bytes) << c.what;
    // A partial that no longer belongs costs no extra request: the single request starts from byte
    // 0.
    ASSERT_EQ (host.served().size(), 1u) << c.what;
    EXPECT_EQ (host.served()[0].range, c.resumed ? "bytes=" + std::to_string (kept) + "-" : "") << c.what;
}

INSTANTIATE_TEST_SUITE_P (Table, KeptPartial, ::testing::Values (
    KeptCase { "fresh, same address and digest", true, true, 1, true },
    KeptCase { "another address", false, true, 1, false },
    KeptCase { "another digest", true, false, 1, false },
    KeptCase { "older than a day", true, true, 25, false }));

TEST_F (Resume, AStrayPartialOfAnotherDownloadIsRemoved)
{
    const auto bytes = payload (100000);
    RangeHost host (server, bytes, OnRange::honour, SIZE_MAX);
    platform::downloadsRoot();
    scratch.resumeFolder().createDirectory();
    const auto stray = scratch.resumeFolder().getChildFile ("GlazeSetup-0.4.1.exe");
    stray.replaceWithText ("half an old installer");
    // The record's address and digest match nothing this download uses.
    net::ResumableDownload::recordOf (stray).replaceWithText (R"({"url": "http://127.0.0.1:1/GlazeSetup-0.4.1.exe", "sha256": "00", "validator": "x"})");

    HubInstaller installer;
    EXPECT_TRUE (run (installer, sha256Of (bytes)).ok);
    EXPECT_FALSE (stray.exists());
    EXPECT_FALSE (net::ResumableDownload::recordOf (stray).exists());
}

// Network failures are tried again after growing pauses; an answer that the file is not
// there, or a certificate that does not verify, is final at once.
struct RetryCase
{
    const char* what;
    int status;
    size_t requests;
    const char* text;
};

class Retry : public Resume, public ::testing::WithParamInterface<RetryCase> {};

TEST_P (Retry, OnlyFailuresOfTheNetworkAreRetried)
{
    const auto& c = GetParam();
    std::vector<std::chrono::steady_clock::time_point> seen;
    std::mutex lock;
    // Answers with the case's status and no body, and records when each request came.
    server.routes.Get (modelPath, [&, status = c.status] (const httplib::Request&, httplib::Response& response)
                       {
                           const std::scoped_lock guard (lock);
                           seen.push_back (std::chrono::steady_clock::now());
                           response.status = status;
                       });

    // Without jitter each pause is its ceiling, so every gap has a known least length.
    auto rules = quickDownloadRules();
    // One first request plus one per ceiling, so a retried status makes four requests.
    rules.retryCeilingsMs = { 100, 300, 600 };
    rules.jitter = false;
    HubInstaller installer;
    const auto outcome = run (installer, sha256Of ("x"), rules);

    EXPECT_EQ (outcome.text, juce::String (c.text)) << c.what;
    const std::scoped_lock guard (lock);
    ASSERT_EQ (seen.size(), c.requests) << c.what;
    // Without jitter, gap i is at least ceiling i-1: 100, 300 and then 600 ms.
    for (size_t i = 1; i < seen.size(); ++i)
        EXPECT_GE (seen[i] - seen[i - 1], std::chrono::milliseconds (rules.retryCeilingsMs[i - 1])) << c.what << ": pause " << i;
}

// 404 and 403 end after the first request; 503 is tried until the three ceilings are spent. The
// message has the same form in every case.
INSTANTIATE_TEST_SUITE_P (Table, Retry, ::testing::Values (
    RetryCase { "404", 404, 1, "Download failed (404). Check your internet." },
    RetryCase { "403", 403, 1, "Download failed (403). Check your internet." },
    RetryCase { "503", 503, 4, "Download failed (503). Check your internet." }));

// A host that always says "come back at once" gets a few spread-out tries, not a stream.
TEST_F (Resume, AHostThatSaysComeBackAtOnceIsNotHammered)
{
    std::atomic<int> asked { 0 };
    server.routes.Get (modelPath, [&asked] (const httplib::Request&, httplib::Response& response)
                       {
                           ++asked;
                           response.status = 503;
                           response.set_header ("Retry-After", "0");
                       });

    auto rules = quickDownloadRules();
    // A fixed seed makes the drawn pauses, and so the request count, the same on every run; 12 is
    // the bound checked below.
    rules.randomSeed = 3;
    HubInstaller installer;
    EXPECT_FALSE (run (installer, sha256Of ("x"), rules).ok);
    EXPECT_LE (asked.load(), 12) << "each retry waits a drawn pause, and the pauses end the retries";
}

// Drawn pauses are mostly shorter than their ceilings; a Hub still keeps trying for as
// long as the ceilings add up to, or a host down for a few seconds would lose more Hubs.
TEST_F (Resume, JitteredRetriesNeverGiveUpSoonerThanFixedPauses)
{
    std::vector<std::chrono::steady_clock::time_point> seen;
    std::mutex lock;
    server.routes.Get (modelPath, [&] (const httplib::Request&, httplib::Response& response)
                       {
                           const std::scoped_lock guard (lock);
                           seen.push_back (std::chrono::steady_clock::now());
                           response.status = 503;
                       });

    auto rules = quickDownloadRules();
    // The ceilings add up to 40 + 80 + 160 = 280 ms.
    rules.retryCeilingsMs = { 40, 80, 160 };
    rules.retryFloorMs = 5;

    // Several seeds, so the bound holds for more than one draw of pauses.
    for (juce::int64 seed = 1; seed <= 4; ++seed)
    {
        {
            const std::scoped_lock guard (lock);
            seen.clear();
        }
        rules.randomSeed = seed;
        HubInstaller installer;
        EXPECT_FALSE (run (installer, sha256Of ("x"), rules).ok);

        const std::scoped_lock guard (lock);
        ASSERT_GE (seen.size(), 4u) << "seed " << seed;
        // The first-to-last span must reach 280 ms and stay under 280 + 160 + 1000 = 1440 ms,
        // which allows one more ceiling plus slack.
        EXPECT_GE (seen.back() - seen.front(), std::chrono::milliseconds (280)) << "seed " << seed << ": gave up before the ceilings' span";
        EXPECT_LE (seen.back() - seen.front(), std::chrono::milliseconds (280 + 160 + 1000)) << "seed " << seed << ": went on past one more ceiling";
    }
}

TEST_F (Resume, ACancelledDownloadKeepsItsPartForTheNextAttempt)
{
    const auto bytes = payload (1000000);
    // 1000000 * 4 / 10 = 400000 bytes arrive before the host stalls.
    const auto cut = bytes.size() * 4 / 10;
    // stall is set, so the first answer hangs instead of closing and only cancel() can end it.
    RangeHost host (server, bytes, OnRange::honour, cut, true);

    HubInstaller installer;
    installer.setDownloadRules (quickDownloadRules());
    Outcome cancelled;
    ASSERT_TRUE (installer.start ("vocalglaze", server.url (modelPath), sha256Of (bytes), cancelled.callback(), model()));
    // All of the part before the host stalls, to its last byte.
    ASSERT_TRUE (pumpUntil ([&] { return installer.getBytesReceived() >= (juce::int64) cut; }));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The outcome must arrive within a second even though the host holds the connection for up to
    // 30 seconds.
    installer.cancel();
    ASSERT_TRUE (pumpUntil ([&] { return cancelled.arrived(); }, 5000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 1000.0);
    EXPECT_EQ (cancelled.text, "Cancelled.");
    EXPECT_EQ (partial().getSize(), (juce::int64) cut);
    EXPECT_TRUE (record().existsAsFile());
    EXPECT_FALSE (model().exists());

    // The same installer is reused, so its worker thread must stop before start() is called again.
    ASSERT_TRUE (pumpUntil ([&] { return ! installer.isThreadRunning(); }));
    const auto outcome = run (installer, sha256Of (bytes));
    EXPECT_TRUE (outcome.ok) << outcome.text;
    EXPECT_TRUE (contentsOf (model()) == bytes);
    // The second request resumes from byte 400000.
    ASSERT_EQ (host.served().size(), 2u);
    EXPECT_EQ (host.served()[1].range, "bytes=" + std::to_string (cut) + "-");
}

// A download the room check once turned down runs in full when there is room: what the
// refusal learned belonged to that attempt, not to the download.
TEST (ResumableDownloadRoom, ARefusalIsForgottenByTheNextRun)
{
    ScratchHome scratch;
    LocalServer host;
    const auto bytes = payload (100000);
    host.routes.Get ("/GlazeSetup.exe", [&bytes] (const httplib::Request&, httplib::Response& response)
                     { response.set_content (bytes, "application/octet-stream"); });

    const auto target = scratch.temp().getChildFile ("GlazeSetup.exe");
    // The same download object is run twice, so anything the first run learned must not block the
    // second.
    net::ResumableDownload download (target, host.url ("/GlazeSetup.exe"), sha256Of (bytes), quickDownloadRules());
    std::atomic<float> progress { 0.0f };

    bool room = false;
    // The check reads room by reference, so flipping it between runs changes the answer.
    download.setRoomCheck ([&room] (juce::int64) { return room; });
    const auto refused = download.run (progress, {});
    EXPECT_EQ (refused.kind, net::DownloadOutcome::Kind::noRoom);
    // Nothing was kept, so all 100000 bytes are still to come.
    EXPECT_EQ (refused.bytesToCome, (juce::int64) bytes.size());

    room = true;
    EXPECT_EQ (download.run (progress, {}).kind, net::DownloadOutcome::Kind::complete);
    EXPECT_TRUE (contentsOf (target) == bytes);
}

// A host that answers it is busy and says when to come back is believed, up to the cap;
// one that says nothing gets the usual pause.
TEST (BusyHost, IsRetriedWhenItSaysWithinTheCap)
{
    struct Case
    {
        const char* what;
        int status;
        const char* retryAfter;
        int capMs;
        // Bounds on the gap between the failed first request and the second one.
        int leastGapMs, mostGapMs;
    };

    // A believed "1" gives at least 950 ms; a cap of 300 cuts "60" to about 300 ms; "0", no
    // header, or a cap of 0 fall back to the usual drawn pause, and the bound of at least 4 ms in
    // the "0" case shows there is still a pause.
    const Case cases[] {
        { "503, back in a second", 503, "1", 120000, 950, 3000 },
        { "429, back in a second", 429, "1", 120000, 950, 3000 },
        { "back in a minute, capped at 300 ms", 503, "60", 300, 280, 3000 },
        { "back at once: a drawn pause still", 503, "0", 120000, 4, 900 },
        { "no word of when", 503, nullptr, 120000, 0, 900 },
        { "a minute, not believed", 503, "60", 0, 0, 900 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchHome scratch;
        LocalServer host;
        const auto bytes = payload (50000);
        std::vector<std::chrono::steady_clock::time_point> seen;
        std::mutex lock;
        host.routes.Get ("/GlazeSetup.exe", [&] (const httplib::Request&, httplib::Response& response)
                         {
                             const std::scoped_lock guard (lock);
                             seen.push_back (std::chrono::steady_clock::now());
                             // Only the first request fails; the retry gets the whole file.
                             if (seen.size() > 1)
                                 return response.set_content (bytes, "application/octet-stream");

                             response.status = c.status;
                             if (c.retryAfter != nullptr)
                                 response.set_header ("Retry-After", c.retryAfter);
                         });

        auto rules = quickDownloadRules();
        // The longest Retry-After the download will believe.
        rules.retryAfterCapMs = c.capMs;
        const auto target = scratch.temp().getChildFile ("GlazeSetup.exe");
        net::ResumableDownload download (target, host.url ("/GlazeSetup.exe"), sha256Of (bytes), rules);
        std::atomic<float> progress { 0.0f };

        EXPECT_EQ (download.run (progress, {}).kind, net::DownloadOutcome::Kind::complete);
        EXPECT_TRUE (contentsOf (target) == bytes);

        const std::scoped_lock guard (lock);
        ASSERT_EQ (seen.size(), 2u);
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds> (seen[1] - seen[0]).count();
        EXPECT_GE (gap, c.leastGapMs);
        EXPECT_LE (gap, c.mostGapMs);
    }
}
