#pragma once

#include "net/HttpTransfer.h"

#include <atomic>
#include <vector>

namespace net
{
    struct DownloadRules
    {
        // Connected within 15 s and done within the hour; stalled once slower than 1 KB/s for 15 s.
        Limits limits { 15000, 60 * 60 * 1000, 1024, 15 };
        // Failures of the network or a busy host are retried, each retry resuming. The pause
        // before each is drawn at random from retryFloorMs up to its ceiling ("full jitter"),
        // the last ceiling standing for any retry past the list: a crowd of Hubs that failed
        // together does not come back together. Retries end once the pauses add up to the
        // ceilings' sum, so none gives up sooner than with the ceilings as fixed pauses.
        std::vector<int> retryCeilingsMs { 1000, 2000, 4000 };
        int retryFloorMs = 100;
        bool jitter = true;             // off: each pause is its ceiling, as the Hub once waited
        juce::int64 randomSeed = 0;     // 0: a seed of its own for every run
        // A busy host that says when to come back (429 or 503 with Retry-After) is believed,
        // up to this long, and a drawn pause added. 0: not believed, as the Hub once did; its
        // pause is drawn like any other.
        int retryAfterCapMs = 2 * 60 * 1000;
        juce::int64 partialLifetimeMs = 24 * 60 * 60 * 1000;
    };

    struct DownloadOutcome
    {
        enum class Kind
        {
            complete,    // the whole file is on disk, not yet checked against its digest
            failed,      // answered with `status` (0: no answer, or the connection was not trusted)
            interrupted, // the file began to arrive and broke off
            cannotWrite,
            cancelled,
            noRoom       // the server's length is more than the folder's volume can take; nothing written
        };

        Kind kind = Kind::failed;
        int status = 0;
        juce::int64 bytesToCome = 0; // for noRoom: the length still to arrive
        juce::int64 retryAfterMs = -1; // a busy host's own word on when to come back, or -1
    };

    // The pause before retry number `retry` (0 for the first), as the rules draw it.
    int retryPauseMs (const DownloadRules& rules, size_t retry, juce::Random& random);

    // Asked once the server has said how many bytes are still to come; false stops the
    // download before anything is written.
    using RoomCheck = std::function<bool (juce::int64 bytesToCome)>;

    // Downloads an address into a file. A download that breaks off leaves its partial file
    // beside a record of the server's validator (ETag or Last-Modified), the address and the
    // expected digest; the next attempt asks only for the rest, on condition the file is
    // still the same (Range with If-Range). Network failures are retried after growing
    // pauses, each retry resuming. The digest over the whole file, checked by the caller,
    // still decides whether the result is the file.
    class ResumableDownload
    {
    public:
        ResumableDownload (const juce::File& target, const juce::String& url, const juce::String& sha256, const DownloadRules& rules);

        // Removes from the target's folder every kept partial that another address or digest
        // left, or that has lain there longer than the rules allow, and any partial of the
        // target without its record.
        void removeStalePartials() const;

        DownloadOutcome run (std::atomic<float>& progress, Stop stop);

        void setRoomCheck (RoomCheck check) { roomCheck = std::move (check); }

        // Where the bytes on disk so far and the whole length (-1 while unknown) are told,
        // for a reader on another thread.
        void setByteCounts (std::atomic<juce::int64>& arrived, std::atomic<juce::int64>& whole)
        {
            arrivedBytes = &arrived;
            wholeBytes = &whole;
        }

        // Where a pause before a retry is told, for a reader on another thread: the
        // millisecond counter's value when it ends (0 while not pausing), and whether the host
        // asked for it by saying it is busy.
        void setRetryWait (std::atomic<juce::uint32>& endsAt, std::atomic<bool>& hostBusy)
        {
            retryEndsAt = &endsAt;
            retryForBusyHost = &hostBusy;
        }

        // The record kept beside a partial file.
        static juce::File recordOf (const juce::File& partial);

    private:
        // What one request has learned and written so far.
        struct Attempt
        {
            juce::String validator;  // the kept part's, when resuming it
            juce::int64 offset = 0;  // the bytes already kept, asked to be skipped
            juce::int64 start = 0, total = -1, received = 0;
            std::unique_ptr<juce::FileOutputStream> out;
            bool startOver = false, cannotWrite = false;
            juce::int64 refusedLength = -1; // the length the room check turned down
        };

        // One request; startOver says the kept part no longer fits the file.
        DownloadOutcome attempt (std::atomic<float>& progress, Stop stop, bool& startOver);
        bool takeAnswer (Attempt& a, const Answer& answer);
        bool takeBody (Attempt& a, const char* data, size_t size, std::atomic<float>& progress);
        DownloadOutcome outcomeOf (const Attempt& a, const Result& result) const;
        juce::String keptValidator() const;
        void keepRecord (const juce::String& validator) const;
        void discardPartial() const;
        bool waitBeforeRetry (int pauseMs, bool hostBusy, Stop stop) const;

        juce::File target;
        juce::String url, sha256;
        DownloadRules rules;
        RoomCheck roomCheck;
        std::atomic<juce::int64>* arrivedBytes = nullptr;
        std::atomic<juce::int64>* wholeBytes = nullptr;
        std::atomic<juce::uint32>* retryEndsAt = nullptr;
        std::atomic<bool>* retryForBusyHost = nullptr;
    };
} // namespace net
