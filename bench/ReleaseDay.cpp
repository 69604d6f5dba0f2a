// Release day on one machine. Many Hubs, each a real account client (HubClient) and a real
// resumable download (net::ResumableDownload), start within seconds of a release, against
// the local account service and a loopback download host. The host stumbles: at one moment
// it cuts every transfer in flight and answers 503 for a while. It also serves only so many
// requests a second. The day is run twice, with the same starts: once with the fixed
// pauses the Hub once used, once with the policy it has now. It prints what the servers saw
// and when the Hubs held the new installer.
//
//   hub_release_day --work DIR [--hubs N] [--stumble-for SECONDS]
//
// A Hub whose refresh or download ends in failure is tried again 5 to 15 seconds later, as
// a musician would press the button again; that is the same for both policies.

#include "account/HubClient.h"
#include "install/FileDigest.h"
#include "net/ResumableDownload.h"
#include "support/MessagePump.h"

#include "AccountService.h"

#include <juce_cryptography/juce_cryptography.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace
{
    using Clock = std::chrono::steady_clock;

    // One machine's stand-in for the first hour after a release, compressed.
    struct Day
    {
        int hubs = 1000;
        double startSpreadS = 10.0;       // the Hubs start evenly spread over this
        int installerBytes = 1024 * 1024;
        int bytesPerSecond = 128 * 1024;  // a transfer's pace, so many are in flight at once
        double stumbleAtS = 6.0, stumbleForS = 4.0;
        // Servers sized for the crowd: a few times the rate at which Hubs start for the host,
        // a little over it for the service.
        double hostCapacity = 3.0, serviceCapacity = 1.2;
        double pressAgainAfterS = 5.0, pressAgainWithinS = 10.0; // a musician tries again 5 to 15 s after a failure
        double giveUpAfterS = 180.0;

        int startsPerSecond() const { return (int) std::lround (hubs / startSpreadS); }
        int hostRequestsPerSecond() const { return (int) std::lround (hostCapacity * startsPerSecond()); }
        int serviceRequestsPerSecond() const { return (int) std::lround (serviceCapacity * startsPerSecond()); }
    };

    struct Policy
    {
        const char* name;
        bool fixedPauses; // the Hub before: 1, 2, 4 s, no Retry-After believed, no waiting out a busy service, whole catalogues
    };

    // cpp-httplib listens with a backlog of 5, compiled into Debian's library. A crowd
    // connecting at once would overflow it, the kernel would drop their SYNs and they would
    // come back a second later, spread out by TCP rather than by the policy measured. The
    // listening socket on this port is found among the process's own and given room.
    void widenBacklog (int port)
    {
        for (const auto& entry : std::filesystem::directory_iterator ("/proc/self/fd"))
        {
            const auto fd = std::atoi (entry.path().filename().c_str());
            sockaddr_in address {};
            socklen_t size = sizeof (address);
            int listening = 0;
            socklen_t flagSize = sizeof (listening);

            if (::getsockname (fd, (sockaddr*) &address, &size) == 0 && address.sin_family == AF_INET && ntohs (address.sin_port) == port
                && ::getsockopt (fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &flagSize) == 0 && listening != 0)
                ::listen (fd, 4096);
        }
    }

    double secondsBetween (Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double> (to - from).count();
    }

    //==============================================================================
    // What one server saw, in tenths of a second since the release.
    class Tally
    {
    public:
        // Before the release (the sign-in the day before) nothing is counted.
        void arrived (double atS)
        {
            if (atS < 0)
                return;

            const std::lock_guard<std::mutex> guard (lock);

            const auto slot = (size_t) (atS * 10.0);
            if (slots.size() <= slot)
                slots.resize (slot + 1);
            ++slots[slot];
            ++total;
        }

        void failed()
        {
            const std::lock_guard<std::mutex> guard (lock);
            ++failures;
        }

        // The most requests in any `tenths` consecutive tenths, as requests a second.
        int peakPerSecond (size_t tenths) const
        {
            const std::lock_guard<std::mutex> guard (lock);
            int best = 0, running = 0;
            for (size_t i = 0; i < slots.size(); ++i)
            {
                running += slots[i] - (i >= tenths ? slots[i - tenths] : 0);
                best = std::max (best, running);
            }
            return (int) (best * 10 / (int) tenths);
        }

        int requests() const { const std::lock_guard<std::mutex> guard (lock); return total; }

        int failedRequests() const { const std::lock_guard<std::mutex> guard (lock); return failures; }

    private:
        mutable std::mutex lock;
        std::vector<int> slots;
        int total = 0, failures = 0;

    };

    // Requests counted in whole seconds from the first; past the limit, 429 and "come back in a second".
    class RateLimit
    {
    public:
        explicit RateLimit (int perSecond) : limit (perSecond) {}

        bool isOver()
        {
            const std::lock_guard<std::mutex> guard (lock);
            const auto now = Clock::now();
            if (now - windowStart >= std::chrono::seconds (1))
            {
                windowStart = now;
                inWindow = 0;
            }
            return ++inWindow > limit;
        }

    private:
        std::mutex lock;
        const int limit;
        Clock::time_point windowStart;
        int inWindow = 0;
    };

    class CountingPool : public httplib::TaskQueue
    {
    public:
        CountingPool (size_t workers, std::function<void()> onConnection) : pool (workers), counted (std::move (onConnection)) {}

        void enqueue (std::function<void()> task) override
        {
            counted();
            pool.enqueue (std::move (task));
        }

        void shutdown() override { pool.shutdown(); }

    private:
        httplib::ThreadPool pool;
        std::function<void()> counted;
    };

    //==============================================================================
    // The download host: a paced, resumable file that the stumble cuts everywhere at once.
    class DownloadHost
    {
    public:
        DownloadHost (const Day& d, const std::string& fileBytes, Clock::time_point releaseAt)
            : day (d), bytes (fileBytes), release (releaseAt), limit (d.hostRequestsPerSecond())
        {
            // A worker for every Hub, since a paced transfer holds one for seconds. Requests
            // are counted as their connections are taken, not as a worker gets round to
            // them: a crowd arriving at once is seen as one, however long it then queues.
            server.new_task_queue = [this, n = (size_t) d.hubs + 64] { return new CountingPool (n, [this] { seen.arrived (now()); }); };
            server.Get ("/files/GlazeSetup.exe", [this] (const httplib::Request&, httplib::Response& res) { answer (res); });
            port = server.bind_to_any_port ("127.0.0.1");
            widenBacklog (port);
            listening = std::thread ([this] { server.listen_after_bind(); });
            stumbler = std::thread ([this] { stumbleOnTime(); });
            while (! server.is_running())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ~DownloadHost()
        {
            {
                const std::lock_guard<std::mutex> guard (paceLock);
                closing = true;
            }
            paceChanged.notify_all();
            stumbler.join();
            server.stop();
            listening.join();
        }

        std::string url() const { return "http://127.0.0.1:" + std::to_string (port) + "/files/GlazeSetup.exe"; }
        Clock::time_point releasedAt() const { return release; }
        const Tally& tally() const { return seen; }

    private:
        double now() const { return secondsBetween (release, Clock::now()); }

        bool isDown (double atS) const { return atS >= day.stumbleAtS && atS < day.stumbleAtS + day.stumbleForS; }

        void answer (httplib::Response& res)
        {
            const auto at = now();

            if (isDown (at))
            {
                seen.failed();
                res.status = 503;
                return;
            }

            if (limit.isOver())
            {
                seen.failed();
                res.status = 429;
                res.set_header ("Retry-After", "1");
                return;
            }

            // Without it a transfer cut short would keep its connection open, as if waiting for
            // the next request, and the Hub would learn of the cut only when that gave up.
            res.set_header ("Connection", "close");
            res.set_header ("ETag", "\"setup-0.5.0\"");
            const auto epoch = stumblesSoFar();
            res.set_content_provider (bytes.size(), "application/octet-stream", [this, epoch] (size_t offset, size_t length, httplib::DataSink& sink)
                                      { return sendPaced (offset, length, sink, epoch); });
        }

        int stumblesSoFar()
        {
            const std::lock_guard<std::mutex> guard (paceLock);
            return stumbles;
        }

        // `epoch`: the stumbles before this transfer began; one since cuts it.
        bool sendPaced (size_t offset, size_t length, httplib::DataSink& sink, int epoch)
        {
            constexpr size_t piece = 32 * 1024;
            const auto pause = std::chrono::microseconds ((long long) piece * 1000000 / day.bytesPerSecond);
            const auto n = std::min (piece, length);

            if (! sink.write (bytes.data() + offset, n))
                return false;

            std::unique_lock<std::mutex> lock (paceLock);
            paceChanged.wait_for (lock, pause, [&] { return stumbles != epoch || closing; });

            // Cut with the others when the host stumbles: what was not sent is lost.
            if (stumbles != epoch || closing)
            {
                seen.failed();
                return false;
            }

            return true;
        }

        void stumbleOnTime()
        {
            std::unique_lock<std::mutex> lock (paceLock);
            const auto at = release + std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (day.stumbleAtS));
            if (paceChanged.wait_until (lock, at, [this] { return closing; }))
                return;

            ++stumbles;
            lock.unlock();
            paceChanged.notify_all();
        }

        const Day day;
        const std::string bytes;
        const Clock::time_point release;
        RateLimit limit;
        Tally seen;

        std::mutex paceLock;
        std::condition_variable paceChanged;
        int stumbles = 0;
        bool closing = false;


        httplib::Server server;
        int port = 0;
        std::thread listening, stumbler;
    };

    //==============================================================================
    // The local account service, in this process so that its answers can be counted.
    class AccountServiceRunning
    {
    public:
        AccountServiceRunning (const std::filesystem::path& dataFile, const Day& day, const std::atomic<Clock::time_point>& releaseAt)
        {
            AccountService::Options options;
            options.dataFile = dataFile.string();
            options.busyRate = (size_t) day.serviceRequestsPerSecond();
            options.onAnswer = [this, &releaseAt] (const httplib::Request&, const httplib::Response& res)
            {
                seen.arrived (secondsBetween (releaseAt.load(), Clock::now()));
                if (res.status != 200 && res.status != 304)
                    seen.failed();
            };

            service = std::make_unique<AccountService> (options);
            std::string whyNot;
            port = service->open (0, whyNot);
            if (port == 0)
                throw std::runtime_error ("the account service did not start: " + whyNot);
            widenBacklog (port);

            thread = std::thread ([this] { service->run(); });
            while (! service->isRunning())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        ~AccountServiceRunning()
        {
            service->stop();
            thread.join();
        }

        std::string url() const { return "http://127.0.0.1:" + std::to_string (port); }
        const Tally& tally() const { return seen; }

    private:
        Tally seen;
        std::unique_ptr<AccountService> service;
        std::thread thread;
        int port = 0;
    };

    //==============================================================================
    struct Hub
    {
        enum class State
        {
            waiting,
            refreshing,
            downloading,
            holding
        };

        std::unique_ptr<HubClient> client;
        State state = State::waiting;
        double nextTryS = 0;
        juce::File target;
        std::thread download;
        std::atomic<bool> downloadEnded { false }, downloadVerified { false };
    };

    void writeData (const std::filesystem::path& file, const std::string& version, const std::string& url, const std::string& sha256)
    {
        std::ofstream (file, std::ios::trunc)
            << R"({ "accounts": [ { "email": "studio@release.test", "orders": [ "#1" ] } ],)"
            << R"( "catalogue": [ { "id": "vocalglaze", "name": "VOCALGLAZE", "version": ")" << version
            << R"(", "downloads": { "windows": { "url": ")" << url << R"(", "sha256": ")" << sha256 << R"(" } } } ] })";
    }

    struct DayResult
    {
        int hostPeak100ms = 0, hostPeak1s = 0, servicePeak100ms = 0, servicePeak1s = 0;
        int hostRequests = 0, hostFailed = 0, serviceRequests = 0, serviceFailed = 0;
        double to95S = -1, to100S = -1;
        int held = 0, refreshesFailed = 0, downloadsGivenUp = 0;
        double worstLateS = 0; // how far behind its schedule the simulation fell
    };

    DayResult runDay (const Day& day, const Policy& policy, const juce::File& work, const std::vector<double>& startsS)
    {
        work.deleteRecursively();
        work.createDirectory();

        const auto home = work.getChildFile ("home");
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        std::string installer ((size_t) day.installerBytes, '\0');
        for (size_t i = 0; i < installer.size(); ++i)
            installer[i] = (char) ((i * 2654435761u) >> 13);
        const auto digest = juce::SHA256 (installer.data(), installer.size()).toHexString();

        std::atomic<Clock::time_point> release { Clock::now() + std::chrono::hours (1) }; // set when the day begins
        const auto dataFile = std::filesystem::path (work.getChildFile ("data.json").getFullPathName().toStdString());
        writeData (dataFile, "0.4.2", "http://127.0.0.1:9/files/GlazeSetup-0.4.2.exe", std::string (64, '0'));

        AccountServiceRunning service (dataFile, day, release);
        ::setenv ("GV_HUB_API", service.url().c_str(), 1);

        // Signed in the day before, with the catalogue of the version before kept.
        {
            HubClient first;
            bool done = false, ok = false;
            first.login ("studio@release.test", "#1", [&] (bool success, juce::String) { ok = success; done = true; });
            pumpUntil ([&] { return done; }, 20000);
            if (! ok)
                throw std::runtime_error ("the simulated musician could not sign in");
        }

        std::vector<std::unique_ptr<Hub>> hubs;
        for (int i = 0; i < day.hubs; ++i)
        {
            auto hub = std::make_unique<Hub>();
            hub->client = std::make_unique<HubClient>();
            if (policy.fixedPauses)
                hub->client->setRefreshRules ({ false, 0 });
            hub->nextTryS = startsS[(size_t) i];
            hub->target = work.getChildFile ("hubs").getChildFile (juce::String (i)).getChildFile ("GlazeSetup.exe");
            hub->target.getParentDirectory().createDirectory();
            hubs.push_back (std::move (hub));
        }

        net::DownloadRules rules;
        if (policy.fixedPauses)
        {
            rules.jitter = false;
            rules.retryAfterCapMs = 0;
        }

        // The release: the service's catalogue changes, the Hubs start.
        DownloadHost host (day, installer, Clock::now());
        writeData (dataFile, "0.5.0", host.url(), digest.toStdString());
        std::filesystem::last_write_time (dataFile, std::filesystem::last_write_time (dataFile) + std::chrono::seconds (5));
        release = host.releasedAt();

        const auto nowS = [&] { return secondsBetween (release.load(), Clock::now()); };
        std::mt19937 musicians (20261215);
        std::uniform_real_distribution<double> hesitation (day.pressAgainAfterS, day.pressAgainAfterS + day.pressAgainWithinS);
        const auto pressAgainAt = [&] { return nowS() + hesitation (musicians); };
        DayResult result;
        bool dayOver = false;
        std::vector<double> heldAt;

        const auto startDownload = [&] (Hub& hub)
        {
            const auto* product = hub.client->findProduct ("vocalglaze");
            if (product == nullptr || product->version != "0.5.0")
            {
                hub.state = Hub::State::waiting;
                hub.nextTryS = pressAgainAt();
                return;
            }

            hub.state = Hub::State::downloading;
            hub.downloadEnded = false;
            hub.download = std::thread ([&hub, url = product->windowsUrl, sha = product->windowsSha256, rules]
                                        {
                                            std::atomic<float> progress { 0 };
                                            net::ResumableDownload transfer (hub.target, url, sha, rules);
                                            const auto outcome = transfer.run (progress, {});
                                            hub.downloadVerified = outcome.kind == net::DownloadOutcome::Kind::complete && sha256HexOfFile (hub.target) == sha;
                                            if (hub.downloadVerified)
                                                hub.target.deleteFile();
                                            hub.downloadEnded = true;
                                        });
        };

        while ((int) heldAt.size() < day.hubs && nowS() < day.giveUpAfterS)
        {
            const auto now = nowS();

            for (auto& hub : hubs)
            {
                if (hub->state == Hub::State::waiting && now >= hub->nextTryS)
                {
                    result.worstLateS = std::max (result.worstLateS, now - hub->nextTryS);
                    hub->state = Hub::State::refreshing;
                    hub->client->refresh ([&, h = hub.get()] (bool ok, juce::String)
                                          {
                                              if (dayOver)
                                                  return;

                                              if (ok)
                                                  return startDownload (*h);

                                              ++result.refreshesFailed;
                                              h->state = Hub::State::waiting;
                                              h->nextTryS = pressAgainAt();
                                          });
                }
                else if (hub->state == Hub::State::downloading && hub->downloadEnded)
                {
                    hub->download.join();
                    if (hub->downloadVerified)
                    {
                        hub->state = Hub::State::holding;
                        heldAt.push_back (now);
                    }
                    else
                    {
                        ++result.downloadsGivenUp;
                        hub->state = Hub::State::waiting;
                        hub->nextTryS = pressAgainAt();
                    }
                }
            }

            pumpFor (5);
        }

        result.held = (int) heldAt.size();
        std::sort (heldAt.begin(), heldAt.end());
        const auto timeTo = [&] (double share) -> double
        {
            const auto needed = (size_t) std::ceil (share * day.hubs);
            return heldAt.size() >= needed && needed > 0 ? heldAt[needed - 1] : -1.0;
        };
        result.to95S = timeTo (0.95);
        result.to100S = timeTo (1.0);

        // What is still running ends before the servers go.
        dayOver = true;
        for (auto& hub : hubs)
            if (hub->download.joinable())
                hub->download.join();
        pumpFor (50);
        hubs.clear();

        result.hostPeak100ms = host.tally().peakPerSecond (1);
        result.hostPeak1s = host.tally().peakPerSecond (10);
        result.hostRequests = host.tally().requests();
        result.hostFailed = host.tally().failedRequests();
        result.servicePeak100ms = service.tally().peakPerSecond (1);
        result.servicePeak1s = service.tally().peakPerSecond (10);
        result.serviceRequests = service.tally().requests();
        result.serviceFailed = service.tally().failedRequests();
        return result;
    }

    juce::String secondsText (double s)
    {
        return s < 0 ? juce::String ("not reached") : juce::String (s, 1) + " s";
    }

    void printTable (const Day& day, const DayResult& fixed, const DayResult& jittered)
    {
        struct Row
        {
            juce::String figure, before, now;
        };

        const auto n = [] (int v) { return juce::String (v); };
        const auto wasted = [] (int failed, int all) { return juce::String (failed) + " of " + juce::String (all); };
        const std::vector<Row> rows {
            { "download host: peak requests/s arriving, over 100 ms", n (fixed.hostPeak100ms), n (jittered.hostPeak100ms) },
            { "download host: peak requests/s arriving, over 1 s", n (fixed.hostPeak1s), n (jittered.hostPeak1s) },
            { "account service: peak requests/s answered, over 100 ms", n (fixed.servicePeak100ms), n (jittered.servicePeak100ms) },
            { "account service: peak requests/s answered, over 1 s", n (fixed.servicePeak1s), n (jittered.servicePeak1s) },
            { "download host: requests wasted on failures", wasted (fixed.hostFailed, fixed.hostRequests), wasted (jittered.hostFailed, jittered.hostRequests) },
            { "account service: requests wasted on failures", wasted (fixed.serviceFailed, fixed.serviceRequests), wasted (jittered.serviceFailed, jittered.serviceRequests) },
            { "refreshes that failed", n (fixed.refreshesFailed), n (jittered.refreshesFailed) },
            { "downloads given up", n (fixed.downloadsGivenUp), n (jittered.downloadsGivenUp) },
            { "95 % of the Hubs hold the new installer after", secondsText (fixed.to95S), secondsText (jittered.to95S) },
            { "100 % of the Hubs hold the new installer after", secondsText (fixed.to100S), secondsText (jittered.to100S) },
        };

        size_t w0 = 6, w1 = 12, w2 = 10;
        for (const auto& r : rows)
        {
            w0 = std::max (w0, (size_t) r.figure.length());
            w1 = std::max (w1, (size_t) r.before.length());
            w2 = std::max (w2, (size_t) r.now.length());
        }

        const auto line = [&] (const juce::String& a, const juce::String& b, const juce::String& c)
        { std::printf ("%s | %s | %s\n", a.paddedRight (' ', (int) w0).toRawUTF8(), b.paddedRight (' ', (int) w1).toRawUTF8(), c.toRawUTF8()); };

        std::printf ("\n%d Hubs start evenly within %.0f s of a release. The download host serves a %d KB installer at %d KB/s a transfer\n"
                     "and at most %d requests a second; at %.0f s it cuts every transfer and answers 503 for %.0f s. The account\n"
                     "service serves at most %d requests a second. A Hub whose refresh or download fails is tried again %.0f to %.0f s later.\n\n",
                     day.hubs, day.startSpreadS, day.installerBytes / 1024, day.bytesPerSecond / 1024, day.hostRequestsPerSecond(),
                     day.stumbleAtS, day.stumbleForS, day.serviceRequestsPerSecond(), day.pressAgainAfterS, day.pressAgainAfterS + day.pressAgainWithinS);
        line ("figure", "fixed pauses", "new policy");
        line (juce::String::repeatedString ("-", (int) w0), juce::String::repeatedString ("-", (int) w1), juce::String::repeatedString ("-", (int) w2));
        for (const auto& r : rows)
            line (r.figure, r.before, r.now);

        // One process plays every Hub; when it falls behind, Hubs start late and bunched, and
        // the figures show this machine more than the policies.
        std::printf ("\nthe Hubs started or tried again within %.0f ms (fixed pauses) and %.0f ms (new policy) of their times\n",
                     fixed.worstLateS * 1000.0, jittered.worstLateS * 1000.0);

        const auto peakMet = jittered.hostPeak100ms * 2 <= fixed.hostPeak100ms;
        const auto timeMet = jittered.to100S >= 0 && (fixed.to100S < 0 || jittered.to100S <= fixed.to100S);
        std::printf ("goal: the new policy's peak at most half the fixed pauses' (download host, 100 ms): %s\n", peakMet ? "met" : "NOT MET");
        std::printf ("goal: all Hubs hold the installer no later than with the fixed pauses: %s\n", timeMet ? "met" : "NOT MET");
    }
} // namespace

int main (int argc, char** argv)
{
    Day day;
    juce::File work;

    for (int i = 1; i + 1 < argc; i += 2)
    {
        const juce::String name (argv[i]), value (argv[i + 1]);
        if (name == "--work")
            work = juce::File (juce::File::getCurrentWorkingDirectory().getChildFile (value));
        else if (name == "--hubs")
            day.hubs = juce::jmax (1, value.getIntValue());
        else if (name == "--stumble-for")
            day.stumbleForS = value.getDoubleValue();
    }

    if (work == juce::File())
    {
        std::fputs ("usage: hub_release_day --work DIR [--hubs N] [--stumble-for SECONDS]\n", stderr);
        return 2;
    }

    for (const auto* name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "GV_HUB_REGISTRY", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY" })
        ::unsetenv (name);

    const juce::ScopedJuceInitialiser_GUI juce;

    // The same starts for both runs, so only the policy differs.
    std::mt19937 draw (20261214);
    std::uniform_real_distribution<double> spread (0.0, day.startSpreadS);
    std::vector<double> starts ((size_t) day.hubs);
    for (auto& s : starts)
        s = spread (draw);

    try
    {
        const Policy fixedPolicy { "fixed pauses", true }, newPolicy { "new policy", false };
        DayResult results[2];
        for (const auto* policy : { &fixedPolicy, &newPolicy })
        {
            std::printf ("release day with %s, %d Hubs...\n", policy->name, day.hubs);
            std::fflush (stdout);
            results[policy == &newPolicy ? 1 : 0] = runDay (day, *policy, work.getChildFile (policy == &newPolicy ? "new" : "fixed"), starts);
        }

        printTable (day, results[0], results[1]);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "hub_release_day: %s\n", e.what());
        return 1;
    }

    work.deleteRecursively();
    return 0;
}
