#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

// The Hub's one HTTP client, on libcurl in every build: the account requests and the
// downloads go through here, so a cut, a stall or a bad certificate means the same thing
// on Windows as on Linux.
namespace net
{
    // How long an exchange may take. The defaults are a request's; downloads and tests set their own.
    struct Limits
    {
        int connectTimeoutMs = 12000;
        int deadlineMs = 12000; // the whole request, every redirect hop included
        int slowBytesPerSecond = 1024;
        int slowSeconds = 15; // below slowBytesPerSecond for this long, the transfer is given up
    };

    struct Request
    {
        juce::String url, method { "GET" }, body;
        juce::StringArray headers; // "Name: value"
        Limits limits;
        juce::File caFile;   // when set, the roots trusted instead of the system's
        int maxRedirects = 5;
        bool sameOriginRedirectsOnly = true;
    };

    struct Answer
    {
        int status = 0;                // 0: no answer came
        juce::StringPairArray headers; // names compared without case
        juce::int64 length = -1;       // as announced; -1 when not
        juce::String url;              // the address that gave this answer, after any redirects
    };

    enum class Ending
    {
        complete,  // the whole body arrived, as long as announced
        refused,   // a callback declined the answer or stopped the body
        broken,    // no answer, or a body cut short, stalled, too slow or past the deadline
        cancelled, // stopped from outside
        untrusted  // the server's certificate did not verify
    };

    struct Result
    {
        Answer answer;
        Ending ending = Ending::broken;
        juce::String detail; // libcurl's words, for a log; never shown as they are

        bool isComplete() const { return ending == Ending::complete; }
    };

    // Sees the final answer's status and headers before any of its body; false declines the body.
    using OnAnswer = std::function<bool (const Answer&)>;
    // Every piece of the body in order; false stops the transfer (a full disk, too much).
    using OnBody = std::function<bool (const char* data, size_t size)>;

    // Flags that another thread sets: `cancel` ends a transfer within a tenth of a second,
    // `closing` lets the exchange in flight finish but starts no further redirect hop.
    struct Stop
    {
        const std::atomic<bool>* cancel = nullptr;
        const std::atomic<bool>* closing = nullptr;

        bool cancelled() const { return cancel != nullptr && cancel->load(); }
        bool closed() const { return closing != nullptr && closing->load(); }
    };

    // One request, its redirects followed here (within the request's origin unless the
    // request says otherwise). A redirect not followed comes back as the answer, without its body.
    Result fetch (const Request& request, const OnAnswer& onAnswer, const OnBody& onBody, Stop stop = {});

    bool isRedirect (int status);

    // A count of bytes as a header writes it: -1 unless it is all digits. One too large for
    // 64 bits comes back as the largest count, never wrapped round to a small one.
    juce::int64 byteCountOf (const juce::String& digits);
} // namespace net
