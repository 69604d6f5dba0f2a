/*
 * Runs HTTP requests on libcurl. fetch follows redirect hops under one overall deadline; each hop
 * is a performOnce on a fresh easy handle, which runCancellably drives through a multi handle in
 * slices of at most 100 ms, checking the Stop flags and a SpeedFloor between them. libcurl's
 * callbacks feed an Exchange, which parses the headers, shows the final answer to onAnswer and the
 * body to onBody and remembers a refusal; endingOf turns all of this into an Ending.
 */
#include "net/HttpTransfer.h"

#include "account/ServiceUrl.h"
#include "platform/Platform.h"

#include <curl/curl.h>

#include <deque>
#include <limits>
#include <memory>

namespace net
{
    namespace
    {
        // The longest wait per slice, which bounds how late a cancel is seen, and the least
        // spacing between speed samples.
        constexpr long receiveBufferBytes = 512 * 1024;
        constexpr int pollIntervalMs = 100;

        void initialiseCurlOnce()
        {
            // A function-local static runs the global init once, even with several threads
            // calling.
            [[maybe_unused]] static const auto initialised = curl_global_init (CURL_GLOBAL_DEFAULT);
        }

        struct EasyDeleter
        {
            void operator() (CURL* easy) const { curl_easy_cleanup (easy); }
        };

        struct MultiDeleter
        {
            void operator() (CURLM* multi) const { curl_multi_cleanup (multi); }
        };

        struct ListDeleter
        {
            void operator() (curl_slist* list) const { curl_slist_free_all (list); }
        };

        // What one exchange has seen so far; libcurl's callbacks write into it.
        struct Exchange
        {
            // References to the caller's callbacks; an Exchange lives on performOnce's stack,
            // inside the call that owns them.
            const OnAnswer& onAnswer;
            const OnBody& onBody;
            Answer answer;
            bool declined = false;
            juce::int64 received = 0; // header and body bytes, for the speed floor

            // libcurl's item size is always 1, so size is the byte count; any other return aborts
            // the transfer.
            static size_t header (char* data, size_t, size_t size, void* user)
            {
                auto& self = *static_cast<Exchange*> (user);
                self.received += (juce::int64) size;
                return self.takeHeaderLine (juce::String::fromUTF8 (data, (int) size).trimEnd()) ? size : 0;
            }

            static size_t body (char* data, size_t, size_t size, void* user)
            {
                auto& self = *static_cast<Exchange*> (user);
                self.received += (juce::int64) size;
                if (self.onBody && ! self.onBody (data, size))
                {
                    self.declined = true;
                    return 0;
                }
                return size;
            }

            bool takeHeaderLine (const juce::String& line)
            {
                if (line.startsWith ("HTTP/"))
                {
                    // Every header block, interim ones too, opens with a status line: "HTTP/1.1
                    // 200 OK" yields 200, and clearing keeps only the last block's headers.
                    answer.status = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
                    answer.headers.clear();
                    return true;
                }

                if (line.isNotEmpty())
                {
                    // Split at the first colon only, so a value such as a:b keeps its colon; a
                    // repeated name replaces the earlier value.
                    answer.headers.set (line.upToFirstOccurrenceOf (":", false, false).trim(),
                                        line.fromFirstOccurrenceOf (":", false, false).trim());
                    return true;
                }

                // The blank line that ends a header block; an interim 1xx block is followed by the real one.
                if (answer.status < 200)
                    return true;

                const auto length = answer.headers.getValue ("Content-Length", {}).trim();
                answer.length = byteCountOf (length);

                // Declining returns 0 from the header callback, aborting the transfer; declined
                // lets endingOf report refused rather than broken.
                if (onAnswer && ! onAnswer (answer))
                {
                    declined = true;
                    return false;
                }
                return true;
            }
        };

        // Loopback is never sent through a proxy: the servers there are this machine's own.
        // Elsewhere Windows asks the user's system settings, and libcurl reads the proxy
        // variables of the environment where the system leaves it to them.
        void chooseProxy (CURL* easy, const juce::String& url)
        {
            const auto origin = parseOrigin (url);
            if (origin.has_value() && isLoopbackHost (origin->host))
            {
                // An empty string tells libcurl to use no proxy at all, environment variables
                // included.
                curl_easy_setopt (easy, CURLOPT_PROXY, "");
                return;
            }

            if (const auto proxy = platform::systemProxyFor (url); proxy.has_value())
                curl_easy_setopt (easy, CURLOPT_PROXY, proxy->toRawUTF8());
        }

        Ending endingOf (CURLcode code, const Exchange& exchange, Stop stop)
        {
            // A cancel or a refusal also leaves libcurl with an error code, so both are checked
            // first.
            if (stop.cancelled())
                return Ending::cancelled;

            if (exchange.declined)
                return Ending::refused;

            if (code == CURLE_OK)
                return Ending::complete;

            const auto untrusted = code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CACERT_BADFILE
                                || code == CURLE_SSL_ISSUER_ERROR || code == CURLE_SSL_INVALIDCERTSTATUS;
            // Only these certificate failures count as untrusted; timeouts, the speed floor and
            // every other error are broken.
            return untrusted ? Ending::untrusted : Ending::broken;
        }

        // Bytes received over the last `seconds`, against a floor. libcurl's own low-speed
        // check judges a rate averaged over several seconds, so a burst followed by silence
        // would hold the thread for that much longer than the floor promises.
        class SpeedFloor
        {
        public:
            // The defaults give a 15 000 ms window and a minimum of 1024 × 15 = 15 360 bytes; a
            // zero rate or window makes minimum 0, which disables the check.
            explicit SpeedFloor (const Limits& limits)
                : windowMs ((juce::uint32) limits.slowSeconds * 1000u),
                  minimum ((juce::int64) limits.slowBytesPerSecond * limits.slowSeconds),
                  started (juce::Time::getMillisecondCounter())
            {
            }

            bool isTooSlow (juce::int64 received)
            {
                const auto now = juce::Time::getMillisecondCounter();
                if (samples.empty() || now - samples.back().first >= (juce::uint32) pollIntervalMs)
                    samples.push_back ({ now, received });

                // This leaves at the front the newest sample taken a window or more ago.
                while (samples.size() > 1 && now - samples[1].first >= windowMs)
                    samples.pop_front();

                // Nothing is judged within the first window. With the defaults, 20 KB in the first
                // second then silence fails at 16 s, since nothing came after the sample near 1 s,
                // though the 16 s average tops 1 KB/s.
                return minimum > 0 && now - started >= windowMs && received - samples.front().second < minimum;
            }

        private:
            const juce::uint32 windowMs;
            const juce::int64 minimum;
            const juce::uint32 started;
            std::deque<std::pair<juce::uint32, juce::int64>> samples;
        };

        // Runs the transfer in slices, so that a cancel from another thread and a transfer
        // below the speed floor are seen within one.
        CURLcode runCancellably (CURL* easy, const Exchange& exchange, const Limits& limits, Stop stop)
        {
            // The multi handle only gives control back between slices; the easy handle is removed
            // from it before it is destroyed.
            const std::unique_ptr<CURLM, MultiDeleter> multi (curl_multi_init());
            curl_multi_add_handle (multi.get(), easy);
            SpeedFloor floor (limits);

            auto code = CURLE_OK;
            for (int running = 1; running > 0;)
            {
                // Both checks come before each slice, so a stop is seen within one poll interval
                // of being set.
                if (stop.cancelled())
                {
                    code = CURLE_ABORTED_BY_CALLBACK;
                    break;
                }

                if (floor.isTooSlow (exchange.received))
                {
                    code = CURLE_OPERATION_TIMEDOUT;
                    break;
                }

                if (curl_multi_perform (multi.get(), &running) != CURLM_OK)
                {
                    code = CURLE_FAILED_INIT;
                    break;
                }

                if (running > 0)
                    curl_multi_poll (multi.get(), nullptr, 0, pollIntervalMs, nullptr);
            }

            int left = 0;
            // A finished transfer leaves a DONE message whose result replaces code; after an early
            // break none comes and the cancel or timeout code stands.
            while (auto* message = curl_multi_info_read (multi.get(), &left))
                if (message->msg == CURLMSG_DONE)
                    code = message->data.result;

            // The easy handle must leave the multi handle before either is cleaned up.
            curl_multi_remove_handle (multi.get(), easy);
            return code;
        }

        Result performOnce (const Request& request, const juce::String& url, int deadlineMs, const OnAnswer& onAnswer, const OnBody& onBody, Stop stop)
        {
            // A fresh Exchange per hop, so no earlier hop's headers carry over.
            Exchange exchange { onAnswer, onBody, {}, false };
            exchange.answer.url = url;

            const std::unique_ptr<CURL, EasyDeleter> easy (curl_easy_init());
            if (easy == nullptr)
                return { exchange.answer, Ending::broken, "no curl handle" };

            auto* e = easy.get();
            const auto limits = request.limits;

            // Redirects are ours to follow: libcurl would re-send the headers, token and all, to any host.
            curl_easy_setopt (e, CURLOPT_URL, url.toRawUTF8());
            curl_easy_setopt (e, CURLOPT_FOLLOWLOCATION, 0L);
            curl_easy_setopt (e, CURLOPT_PROTOCOLS_STR, "http,https");
            // NOSIGNAL keeps libcurl's timeouts off signals, as use outside the main thread needs.
            curl_easy_setopt (e, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt (e, CURLOPT_CONNECTTIMEOUT_MS, (long) limits.connectTimeoutMs);
            // jmax keeps the timeout at least 1 ms, since 0 would tell libcurl to wait without
            // limit.
            curl_easy_setopt (e, CURLOPT_TIMEOUT_MS, (long) juce::jmax (1, deadlineMs));
            curl_easy_setopt (e, CURLOPT_BUFFERSIZE, receiveBufferBytes);
            curl_easy_setopt (e, CURLOPT_SSL_VERIFYPEER, 1L);
            curl_easy_setopt (e, CURLOPT_SSL_VERIFYHOST, 2L);
            // A proxy's CONNECT reply is kept out of the header callback, where its 200 would be
            // taken for the answer.
            curl_easy_setopt (e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
            curl_easy_setopt (e, CURLOPT_USERAGENT, "Glaze Hub/" JUCE_APPLICATION_VERSION_STRING);
            curl_easy_setopt (e, CURLOPT_HEADERFUNCTION, &Exchange::header);
            curl_easy_setopt (e, CURLOPT_HEADERDATA, &exchange);
            curl_easy_setopt (e, CURLOPT_WRITEFUNCTION, &Exchange::body);
            curl_easy_setopt (e, CURLOPT_WRITEDATA, &exchange);

            if (request.caFile != juce::File())
                curl_easy_setopt (e, CURLOPT_CAINFO, request.caFile.getFullPathName().toRawUTF8());
           #if JUCE_WINDOWS
            // Without a bundle Schannel checks against Windows' own store. Our libcurl is built
            // with none; this keeps it so with a libcurl that carries a build machine's path.
            else
                curl_easy_setopt (e, CURLOPT_CAINFO, nullptr);
           #endif

            chooseProxy (e, url);

            // Without the empty Expect, libcurl holds a larger POST back for a second waiting for "100 Continue".
            curl_slist* headerList = curl_slist_append (nullptr, "Expect:");
            for (const auto& line : request.headers)
                headerList = curl_slist_append (headerList, line.toRawUTF8());
            // The list is freed when this function returns, after the transfer that reads it.
            const std::unique_ptr<curl_slist, ListDeleter> headers (headerList);
            curl_easy_setopt (e, CURLOPT_HTTPHEADER, headers.get());

            // body must outlive the transfer, as POSTFIELDS points into it; other methods send no
            // body.
            const auto body = request.body.toStdString();
            if (request.method == "POST")
            {
                curl_easy_setopt (e, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.size());
                curl_easy_setopt (e, CURLOPT_POSTFIELDS, body.c_str());
            }
            else if (request.method != "GET")
            {
                curl_easy_setopt (e, CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8());
            }

            const auto code = runCancellably (e, exchange, limits, stop);
            return { exchange.answer, endingOf (code, exchange, stop), curl_easy_strerror (code) };
        }
    } // namespace

    bool isRedirect (int status)
    {
        return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
    }

    juce::int64 byteCountOf (const juce::String& digits)
    {
        if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
            return -1;

        constexpr auto largest = std::numeric_limits<juce::int64>::max();
        juce::int64 count = 0;
        for (auto p = digits.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto digit = (juce::int64) (*p - '0');
            // Checked before multiplying: a count that would pass the largest int64 returns it
            // instead, so 9223372036854775808 gives 9223372036854775807.
            if (count > (largest - digit) / 10)
                return largest;

            count = count * 10 + digit;
        }
        return count;
    }

    Result fetch (const Request& request, const OnAnswer& onAnswer, const OnBody& onBody, Stop stop)
    {
        initialiseCurlOnce();

        const auto started = juce::Time::getMillisecondCounter();
        auto url = request.url;

        // A redirect's own body is never what was asked for.
        const OnAnswer judge = [&onAnswer] (const Answer& answer) { return ! isRedirect (answer.status) && (! onAnswer || onAnswer (answer)); };

        // judge declines every redirect status, so performOnce stops before a redirect's body and
        // onAnswer only ever sees final answers.
        for (int hop = 0;; ++hop)
        {
            // Each hop gets what is left of one deadline: 12 000 ms with 4000 spent leaves 8000
            // for the next hop.
            const auto remainingMs = request.limits.deadlineMs - (int) (juce::Time::getMillisecondCounter() - started);
            if (remainingMs <= 0)
                return { {}, Ending::broken, "deadline passed" };

            auto result = performOnce (request, url, remainingMs, judge, onBody, stop);
            // Only a redirect refused by judge goes on; anything else, a failure or a cancel
            // included, returns as it is.
            if (! isRedirect (result.answer.status) || result.ending != Ending::refused)
                return result;

            // A redirect left standing is the answer: its status tells the caller what happened.
            result.ending = Ending::complete;

            // hop counts from 0, so maxRedirects 5 follows five redirects and returns the sixth;
            // closing stops before a new hop.
            if (hop == request.maxRedirects || stop.closed())
                return result;

            const auto from = juce::URL (url);
            const auto next = resolveRedirect (from, result.answer.headers.getValue ("Location", {}).trim());
            // A missing or unresolvable Location, or one leaving the origin when that is
            // forbidden, ends the chain on the redirect itself.
            if (! next.has_value() || (request.sameOriginRedirectsOnly && ! isSameOrigin (from, *next)))
                return result;

            url = next->toString (true);
        }
    }
} // namespace net
