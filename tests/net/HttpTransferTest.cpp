/*
 * Drives net::fetch directly against loopback LocalServer instances that send whole bodies, cut
 * bodies off, drip bytes, chain or loop redirects, and checks which net::Ending each case ends in
 * and how long the call held the calling thread. Every test goes through fetchBody, which times
 * one fetch, collects the streamed body and returns result, body and elapsed seconds together.
 * serveSlowly installs a route whose content provider paces or truncates the body. UserProxy sets
 * the platform's proxy setting for the length of one test. Most requests are built by
 * Transfer::get, so quickLimits applies unless a test overwrites a field afterwards.
 */
#include "net/HttpTransfer.h"
#include "support/LocalServer.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
 #include <windows.h>
#endif

// The transport on its own, against loopback servers that misbehave on purpose: what each
// way of going wrong ends as, and how long it may hold the thread that asked. The limits
// are shortened so the cases stay quick; the rules are the ones the Hub runs with.
namespace
{
    using Clock = std::chrono::steady_clock;

    // Uses steady_clock, so a change to the wall clock during a test cannot shorten or stretch a
    // measured time; a 1500 ms difference comes back as 1.5.
    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // What one fetch produced; seconds covers the whole call, including every redirect hop and the
    // body.
    struct Fetched
    {
        net::Result result;
        std::string body;
        double seconds = 0;
    };

    // The sink appends each piece and always returns true, so the body is never refused from this
    // side; any ending other than complete comes from the server, the limits or the stop flags.
    // The default stop sets neither flag.
    Fetched fetchBody (const net::Request& request, net::Stop stop = {})
    {
        Fetched fetched;
        const auto started = Clock::now();
        fetched.result = net::fetch (request, {}, [&fetched] (const char* data, size_t size)
                                     {
                                         fetched.body.append (data, size);
                                         return true;
                                     },
                                     stop);
        // Taken after fetch returns, so the time includes connecting, every hop and the whole
        // body.
        fetched.seconds = secondsSince (started);
        return fetched;
    }

    // The proxy the user chose for every host, or the address of a proxy script, set where
    // this platform's Hub looks for it: on Windows the current user's connection settings,
    // the binary value behind the Internet options dialog that WinHTTP reads (the version,
    // a counter, the flags "direct", "through a proxy" and "by a script", then the proxy,
    // the bypass list and the script address, each as a length and its bytes); elsewhere
    // the environment, which has no scripts. Put back when the object goes.
    class UserProxy
    {
    public:
        // Reads the existing value before overwriting it, so the destructor can put back exactly
        // those bytes.
        explicit UserProxy (const std::string& hostAndPort, const std::string& scriptUrl = {})
        {
#ifdef _WIN32
            // Creates the key if it does not exist yet; read and write access are both needed
            // because the old value is read here and written back in the destructor.
            RegCreateKeyExW (HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
            DWORD size = 0;
            // The first query passes no buffer and only learns the size; saved and hadValue are
            // filled only when the value already exists.
            if (RegQueryValueExW (key, valueName, nullptr, nullptr, nullptr, &size) == ERROR_SUCCESS)
            {
                saved.resize (size);
                RegQueryValueExW (key, valueName, nullptr, nullptr, reinterpret_cast<BYTE*> (saved.data()), &size);
                hadValue = true;
            }

            std::string settings;
            // Appends the four bytes of a uint32_t in the machine's byte order, which is how each
            // number in the layout described above is written.
            const auto word = [&settings] (uint32_t value) { settings.append (reinterpret_cast<const char*> (&value), 4); };
            word (0x46);
            word (0);
            // The direct bit is always set; the proxy bit only with a non-empty hostAndPort, the
            // script bit only with a non-empty scriptUrl. A proxy alone gives 1|2 = 3, a script
            // alone gives 1|4 = 5.
            word (direct | (hostAndPort.empty() ? 0 : throughTheProxy) | (scriptUrl.empty() ? 0 : byScript));
            word ((uint32_t) hostAndPort.size());
            settings += hostAndPort;
            // An empty bypass list, so the setting itself excludes no host; loopback reaching the
            // server directly in the test below has to come from the transport.
            word (0);
            word ((uint32_t) scriptUrl.size());
            settings += scriptUrl;
            settings.append (32, '\0');
            RegSetValueExW (key, valueName, 0, REG_BINARY, reinterpret_cast<const BYTE*> (settings.data()), (DWORD) settings.size());
#else
            // Only http_proxy is set on these platforms, so a script address passed in has no
            // effect here.
            juce::ignoreUnused (scriptUrl);
            ScratchHome::setVariable ("http_proxy", "http://" + hostAndPort);
            // Cleared so that no exclusion inherited from the environment lets loopback skip the
            // proxy; the loopback test then depends on the transport alone.
            ScratchHome::setVariable ("no_proxy", "");
#endif
        }

        // On Windows writes the saved bytes back, or deletes the value if the constructor created
        // it, and closes the key last.
        ~UserProxy()
        {
#ifdef _WIN32
            if (hadValue)
                RegSetValueExW (key, valueName, 0, REG_BINARY, reinterpret_cast<const BYTE*> (saved.data()), (DWORD) saved.size());
            else
                RegDeleteValueW (key, valueName);
            RegCloseKey (key);
#endif
        }

    private:
#ifdef _WIN32
        // Bits combined into the flags word written by the constructor.
        static constexpr uint32_t direct = 1, throughTheProxy = 2, byScript = 4;
        static constexpr const wchar_t* keyPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
        static constexpr const wchar_t* valueName = L"DefaultConnectionSettings";
        // Kept open from the constructor to the destructor so both write to the same key.
        HKEY key = nullptr;
        std::string saved;
        bool hadValue = false;
#endif
    };

    // Connect within 2 s, everything within 10 s, and a transfer running below 1024 bytes a second
    // for 2 s counts as too slow. The SlowServer table's expected times follow from these numbers.
    net::Limits quickLimits()
    {
        net::Limits limits;
        limits.connectTimeoutMs = 2000;
        limits.deadlineMs = 10000;
        limits.slowBytesPerSecond = 1024;
        limits.slowSeconds = 2;
        return limits;
    }

    // Sends `size` bytes (announced, or chunked), `piece` at a time with `pause` between
    // pieces; with `cutAt` below size, hangs up after that many.
    void serveSlowly (LocalServer& server, const std::string& path, size_t size, size_t piece, std::chrono::milliseconds pause,
                      bool announce = true, size_t cutAt = SIZE_MAX)
    {
        // A plain pointer is captured by value so the route can reach waitForRelease; the server
        // is a fixture member and outlives every request made in a test.
        auto* owner = &server;
        server.routes.Get (path, [=] (const httplib::Request&, httplib::Response& response)
                           {
                               // offset is the count of bytes already written. Checks run in this
                               // order: finish at size, hang up at cutAt, pause between pieces,
                               // then write. For size 200000, piece 16384, cutAt 100000: pieces go
                               // out at offsets 0 through 98304, seven pieces reaching 114688, and
                               // at 114688 ≥ cutAt false drops the connection, leaving the client
                               // short of 200000.
                               const auto provide = [=] (size_t offset, httplib::DataSink& sink)
                               {
                                   if (offset >= size)
                                   {
                                       sink.done();
                                       return true;
                                   }
                                   if (offset >= cutAt)
                                       return false;
                                   // No pause before the first piece, so headers and the first
                                   // bytes go out at once; a true result from waitForRelease ends
                                   // the body instead of writing.
                                   if (offset > 0 && owner->waitForRelease (pause))
                                       return false;

                                   const std::string bytes (std::min (piece, size - offset), 'x');
                                   return sink.write (bytes.data(), bytes.size());
                               };

                               // With announce, the content provider is given the size and the
                               // client knows the length in advance; otherwise the body goes
                               // chunked with no length. The wrapper drops the length argument
                               // httplib passes.
                               if (announce)
                                   response.set_content_provider (size, "application/octet-stream",
                                                                  [provide] (size_t offset, size_t, httplib::DataSink& sink) { return provide (offset, sink); });
                               else
                                   response.set_chunked_content_provider ("application/octet-stream", provide);
                           });
    }
} // namespace

// scratch is declared before server, so it is built first and torn down last.
class Transfer : public ::testing::Test
{
protected:
    // Points at the fixture's server with quickLimits; tests change fields on the returned copy.
    net::Request get (const std::string& path) const
    {
        net::Request request;
        request.url = server.url (path);
        request.limits = quickLimits();
        return request;
    }

    ScratchHome scratch;
    LocalServer server;
};

// Status 203 rather than 200 shows the status is passed through, not assumed, and 300000 bytes is
// larger than a single read, so several pieces have to be joined in order.
TEST_F (Transfer, AWholeBodyArrivesWithItsStatusAndHeaders)
{
    server.routes.Get ("/file", [] (const httplib::Request&, httplib::Response& response)
                       {
                           response.status = 203;
                           response.set_header ("ETag", "\"v1\"");
                           response.set_content (std::string (300000, 'b'), "application/octet-stream");
                       });

    const auto fetched = fetchBody (get ("/file"));

    EXPECT_EQ (fetched.result.ending, net::Ending::complete) << fetched.result.detail;
    EXPECT_EQ (fetched.result.answer.status, 203);
    EXPECT_EQ (fetched.result.answer.length, 300000);
    EXPECT_EQ (fetched.result.answer.headers.getValue ("etag", {}), "\"v1\"") << "header names are matched without case";
    EXPECT_EQ (fetched.body, std::string (300000, 'b'));
}

// Every way a body can break off reads as broken, never as a shorter complete answer.
struct BrokenCase
{
    // Label printed with each failure.
    const char* what;
    // true sends a Content-Length, false sends chunks with no length.
    bool announce;
    // Byte offset at or after which the server hangs up.
    size_t cutAt;
};

class BrokenBody : public Transfer, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P (BrokenBody, IsNeverTakenForAnAnswer)
{
    const auto& c = GetParam();
    // With piece 16384 and cutAt 16384, exactly one full chunk is sent before the hangup, so the
    // client must notice the missing final chunk rather than a short read.
    serveSlowly (server, "/cut", 200000, 16384, std::chrono::milliseconds (1), c.announce, c.cutAt);

    const auto fetched = fetchBody (get ("/cut"));

    EXPECT_EQ (fetched.result.ending, net::Ending::broken) << c.what;
    // A body below 200000 rules out the case where everything arrived and was still called broken.
    EXPECT_LT (fetched.body.size(), 200000u) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Table, BrokenBody, ::testing::Values (
    BrokenCase { "length announced, half sent", true, 100000 },
    BrokenCase { "chunked, cut after a chunk", false, 16384 },
    BrokenCase { "chunked, cut half way", false, 100000 }));

// Nothing answers on the unused port, so no status line ever arrives and the status stays 0.
TEST_F (Transfer, NothingListeningIsNoAnswer)
{
    net::Request request;
    request.url = "http://127.0.0.1:" + juce::String (LocalServer::unusedPort()) + "/x";
    request.limits = quickLimits();

    const auto fetched = fetchBody (request);

    EXPECT_EQ (fetched.result.ending, net::Ending::broken);
    EXPECT_EQ (fetched.result.answer.status, 0);
}

// Too slow, or too long altogether: a server that drips cannot hold the thread.
struct SlowCase
{
    const char* what;
    size_t piece;
    int pauseMs;
    int deadlineMs;
    // Upper bound on the fetch's duration, chosen with the limit that ought to end it plus margin.
    double atMostSeconds;
};

class SlowServer : public Transfer, public ::testing::WithParamInterface<SlowCase> {};

TEST_P (SlowServer, IsGivenUpInTime)
{
    const auto& c = GetParam();
    // 10 MiB is far more than either case can deliver in time, so only a limit can end the fetch.
    serveSlowly (server, "/drip", 10 * 1024 * 1024, c.piece, std::chrono::milliseconds (c.pauseMs));

    auto request = get ("/drip");
    request.limits.deadlineMs = c.deadlineMs;
    const auto fetched = fetchBody (request);

    EXPECT_EQ (fetched.result.ending, net::Ending::broken) << c.what;
    EXPECT_LT (fetched.seconds, c.atMostSeconds) << c.what;
    // Together with the upper bound, this pins the ending to the limit rather than to an early
    // failure.
    EXPECT_GT (fetched.seconds, 1.0) << c.what << ": given up before its time";
}

// First row: one byte every 500 ms is about 2 B/s, under 1024 for the 2 s window, so it ends near
// 2 s though its deadline is 60 s. Second row: 800 bytes every 100 ms is 8000 B/s, fast enough, so
// only the 1.5 s deadline can end it.
INSTANTIATE_TEST_SUITE_P (Table, SlowServer, ::testing::Values (
    SlowCase { "a byte every half second: below 1 KiB/s for the 2 s allowed", 1, 500, 60000, 6.0 },
    SlowCase { "8 KiB/s, fast enough, but past the 1.5 s deadline", 800, 100, 1500, 4.0 }));

// Each of /a and /b waits 800 ms before redirecting. With a 1200 ms deadline, the first hop
// returns near 800 ms and the second would not return before 1600 ms, so the fetch must stop
// during /b and /c is never requested.
TEST_F (Transfer, TheDeadlineCoversEveryRedirectHop)
{
    for (const auto* path : { "/a", "/b" })
    {
        const std::string next = path == std::string ("/a") ? "/b" : "/c";
        // this is captured to reach the server; next is captured by value because the loop
        // variable changes on the next pass.
        server.routes.Get (path, [this, next] (const httplib::Request&, httplib::Response& response)
                           {
                               server.waitForRelease (std::chrono::milliseconds (800));
                               response.set_redirect (next, 302);
                           });
    }
    server.routes.Get ("/c", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("here", "text/plain"); });

    auto request = get ("/a");
    request.limits.deadlineMs = 1200;
    const auto fetched = fetchBody (request);

    EXPECT_EQ (fetched.result.ending, net::Ending::broken);
    EXPECT_LT (fetched.seconds, 2.5);
    EXPECT_LT (server.requestCount(), 3u) << "the last hop started after the deadline";
}

// After the first 1000 bytes the server stalls for 30 s, so only the cancel flag can end the fetch
// early; another thread sets it 400 ms in.
TEST_F (Transfer, ACancelFromAnotherThreadEndsItWithinASecond)
{
    serveSlowly (server, "/stall", 1000000, 1000, std::chrono::seconds (30));

    std::atomic<bool> cancel { false };
    Clock::time_point cancelledAt;
    std::thread canceller ([&]
                           {
                               std::this_thread::sleep_for (std::chrono::milliseconds (400));
                               // Written before the flag is set and read only after join, so the
                               // test thread never reads it while the canceller writes.
                               cancelledAt = Clock::now();
                               cancel = true;
                           });

    // The first stop member is the cancel flag; the closing flag is left null.
    const auto fetched = fetchBody (get ("/stall"), { &cancel, nullptr });
    canceller.join();

    EXPECT_EQ (fetched.result.ending, net::Ending::cancelled);
    EXPECT_LT (secondsSince (cancelledAt), 1.0);
}

// The closing flag is already set when the fetch starts; the one exchange still completes and its
// 302 comes back as the answer, but the Location back to /loop is not followed.
TEST_F (Transfer, ClosingLetsTheExchangeFinishButFollowsNoFurtherHop)
{
    server.routes.Get ("/loop", [] (const httplib::Request&, httplib::Response& response) { response.set_redirect ("/loop", 302); });

    std::atomic<bool> closing { true };
    const auto fetched = fetchBody (get ("/loop"), { nullptr, &closing });

    EXPECT_EQ (fetched.result.answer.status, 302);
    EXPECT_EQ (server.requestCount(), 1u);
}

// Loopback servers are this machine's own: a proxy set for everything else never sees them.
TEST_F (Transfer, LoopbackNeverGoesThroughTheProxy)
{
    // Answers every path with its own text, so the body shows which way a request went.
    LocalServer proxy;
    proxy.routes.Get (R"(.*)", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("from the proxy", "text/plain"); });
    server.routes.Get ("/direct", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("direct", "text/plain"); });

    // Kept alive until the end of the test, so every fetch below runs under the setting.
    const UserProxy userProxy ("127.0.0.1:" + std::to_string (proxy.port));

    for (const auto* host : { "127.0.0.1", "localhost" })
    {
        auto request = get ("/direct");
        // Only the host changes; the port stays the server's, so both names must reach it
        // directly.
        request.url = request.url.replace ("127.0.0.1", host);
        const auto fetched = fetchBody (request);
        EXPECT_EQ (fetched.body, "direct") << host;
    }
    EXPECT_EQ (proxy.requestCount(), 0u);

    // Another host does go through it: the proxy setting itself is honoured.
    net::Request elsewhere;
    // The host sits in the reserved .invalid domain, which never resolves, so a body can only
    // arrive through the proxy.
    elsewhere.url = "http://downloads.glaze-hub.invalid/file";
    elsewhere.limits = quickLimits();
    const auto fetched = fetchBody (elsewhere);
    EXPECT_EQ (fetched.body, "from the proxy");
    ASSERT_EQ (proxy.requestCount(), 1u);
    // The proxy saw the original host in the Host header, so the request was sent to it as a proxy
    // request for that host.
    EXPECT_EQ (proxy.requests()[0].headers.find ("Host")->second, "downloads.glaze-hub.invalid");
}

// A studio's proxy script decides the way for each address, as WinHTTP evaluates it. The
// environment other systems read names a proxy and never a script.
TEST_F (Transfer, AProxyScriptDecidesTheWayOnWindows)
{
#ifndef _WIN32
    // The environment used elsewhere carries no script, so there is nothing to test.
    GTEST_SKIP() << "proxy scripts are a Windows setting";
#else
    LocalServer proxy;
    proxy.routes.Get (R"(.*)", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("from the proxy", "text/plain"); });
    // The script sends one named host to the local proxy and everything else direct.
    const auto script = "function FindProxyForURL (url, host) { return host == \"downloads.glaze-hub.invalid\" ? \"PROXY 127.0.0.1:"
                        + std::to_string (proxy.port) + "\" : \"DIRECT\"; }";
    server.routes.Get ("/proxy.pac", [script] (const httplib::Request&, httplib::Response& response)
                       { response.set_content (script, "application/x-ns-proxy-autoconfig"); });

    // No fixed proxy: the flags are direct and by script only, so any proxy used must come from
    // evaluating the script.
    const UserProxy userProxy ({}, server.url ("/proxy.pac"));

    net::Request elsewhere;
    elsewhere.url = "http://downloads.glaze-hub.invalid/file";
    elsewhere.limits = quickLimits();
    EXPECT_EQ (fetchBody (elsewhere).body, "from the proxy");

    net::Request unnamed;
    unnamed.url = "http://elsewhere.glaze-hub.invalid/file";
    unnamed.limits = quickLimits();
    EXPECT_EQ (fetchBody (unnamed).result.ending, net::Ending::broken) << "the script said DIRECT, and the name does not resolve";

    // One proxy request, for the named host; the unnamed host never reached it.
    ASSERT_EQ (proxy.requestCount(), 1u);
    EXPECT_EQ (proxy.requests()[0].headers.find ("Host")->second, "downloads.glaze-hub.invalid");
#endif
}
