#include "net/ResumableDownload.h"

#include "account/BoundedJson.h"
#include "net/RetryAfter.h"
#include "platform/Platform.h"

#include <numeric>
#include <thread>

namespace net
{
    namespace
    {
        constexpr int fileBufferSize = 256 * 1024;
        constexpr int maxRecordBytes = 16 * 1024;
        const juce::String recordExtension (".resume");

        juce::String validatorOf (const Answer& answer)
        {
            const auto etag = answer.headers.getValue ("ETag", {}).trim();
            return etag.isNotEmpty() ? etag : answer.headers.getValue ("Last-Modified", {}).trim();
        }

        // "bytes 600-999/1000": the first byte and the whole length; -1 for what is missing.
        std::pair<juce::int64, juce::int64> contentRange (const Answer& answer)
        {
            const auto range = answer.headers.getValue ("Content-Range", {}).trim();
            if (! range.startsWithIgnoreCase ("bytes "))
                return { -1, -1 };

            const auto first = range.substring (6).upToFirstOccurrenceOf ("-", false, false).trim();
            const auto total = range.fromLastOccurrenceOf ("/", false, false).trim();
            return { byteCountOf (first), byteCountOf (total) };
        }

        juce::var readRecord (const juce::File& record)
        {
            if (! record.existsAsFile() || record.getSize() > maxRecordBytes)
                return {};
            return parseBoundedJson (record.loadFileAsString());
        }

        bool isRetryable (const DownloadOutcome& outcome)
        {
            return outcome.kind == DownloadOutcome::Kind::interrupted
                || (outcome.kind == DownloadOutcome::Kind::failed && (outcome.status == 0 || outcome.status >= 500 || isBusy (outcome.status)));
        }

        int retryCeilingMs (const DownloadRules& rules, size_t retry)
        {
            return rules.retryCeilingsMs.empty() ? 0 : rules.retryCeilingsMs[juce::jmin (retry, rules.retryCeilingsMs.size() - 1)];
        }
    } // namespace

    int retryPauseMs (const DownloadRules& rules, size_t retry, juce::Random& random)
    {
        if (rules.retryCeilingsMs.empty())
            return 0;

        const auto ceiling = retryCeilingMs (rules, retry);
        const auto floor = juce::jmin (rules.retryFloorMs, ceiling);
        return rules.jitter ? floor + random.nextInt (ceiling - floor + 1) : ceiling;
    }

    ResumableDownload::ResumableDownload (const juce::File& targetFile, const juce::String& address, const juce::String& digest, const DownloadRules& downloadRules)
        : target (targetFile), url (address), sha256 (digest), rules (downloadRules)
    {
    }

    juce::File ResumableDownload::recordOf (const juce::File& partial)
    {
        return partial.getSiblingFile (partial.getFileName() + recordExtension);
    }

    void ResumableDownload::removeStalePartials() const
    {
        const auto now = juce::Time::getCurrentTime();
        const auto folder = target.getParentDirectory();

        for (const auto& record : folder.findChildFiles (juce::File::findFiles, false, "*" + recordExtension, juce::File::FollowSymlinks::no))
        {
            const auto partial = folder.getChildFile (record.getFileName().dropLastCharacters (recordExtension.length()));
            const auto kept = readRecord (record);
            const auto age = (now - partial.getLastModificationTime()).inMilliseconds();

            if (kept["url"].toString() != url || kept["sha256"].toString() != sha256 || age > rules.partialLifetimeMs)
            {
                partial.deleteFile();
                record.deleteFile();
            }
        }

        if (! recordOf (target).existsAsFile())
            target.deleteFile();
    }

    juce::String ResumableDownload::keptValidator() const
    {
        const auto kept = readRecord (recordOf (target));
        if (kept["url"].toString() != url || kept["sha256"].toString() != sha256 || ! target.existsAsFile())
            return {};
        return kept["validator"].toString();
    }

    void ResumableDownload::keepRecord (const juce::String& validator) const
    {
        if (validator.isEmpty())
        {
            recordOf (target).deleteFile();
            return;
        }

        auto* record = new juce::DynamicObject();
        record->setProperty ("url", url);
        record->setProperty ("sha256", sha256);
        record->setProperty ("validator", validator);
        recordOf (target).replaceWithText (juce::JSON::toString (juce::var (record)));
    }

    void ResumableDownload::discardPartial() const
    {
        target.deleteFile();
        recordOf (target).deleteFile();
    }

    bool ResumableDownload::waitBeforeRetry (int pauseMs, bool hostBusy, Stop stop) const
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) pauseMs;
        if (retryEndsAt != nullptr)
        {
            retryForBusyHost->store (hostBusy);
            retryEndsAt->store (juce::jmax ((juce::uint32) 1, until));
        }

        while (juce::Time::getMillisecondCounter() < until && ! stop.cancelled() && ! stop.closed())
            std::this_thread::sleep_for (std::chrono::milliseconds (20));

        if (retryEndsAt != nullptr)
            retryEndsAt->store (0);

        return ! stop.cancelled() && ! stop.closed();
    }

    DownloadOutcome ResumableDownload::run (std::atomic<float>& progress, Stop stop)
    {
        bool startedOver = false;
        juce::Random random (rules.randomSeed != 0 ? rules.randomSeed : juce::Random::getSystemRandom().nextInt64());

        // A drawn pause is mostly shorter than its ceiling, so the retries go on until the
        // pauses add up to what the ceilings do: more tries, spread out, and never given up
        // sooner than with fixed pauses, which a host down for a few seconds would punish.
        const auto span = std::accumulate (rules.retryCeilingsMs.begin(), rules.retryCeilingsMs.end(), (juce::int64) 0);
        juce::int64 spent = 0;

        for (size_t retries = 0;;)
        {
            bool startOver = false;
            const auto outcome = attempt (progress, stop, startOver);

            // The kept part no longer fits the file (changed, or a range the server refuses):
            // once per download, begin again from the first byte without counting a failure.
            if (startOver && ! startedOver)
            {
                startedOver = true;
                discardPartial();
                continue;
            }

            if (! isRetryable (outcome) || spent >= span)
                return outcome;

            // A busy host's wait is honoured, with a drawn pause on top: Hubs it told the same
            // wait do not come back together, and a wait of nothing cannot make a Hub hammer it.
            const auto hostBusy = outcome.retryAfterMs >= 0 && rules.retryAfterCapMs > 0;
            const auto drawn = retryPauseMs (rules, retries, random);
            const auto pause = hostBusy ? (int) juce::jmin (outcome.retryAfterMs, (juce::int64) rules.retryAfterCapMs) + drawn : drawn;

            // Only time really waited counts, so none gives up sooner; a busy host's long wait
            // counts as no more than the ceiling it stands in for, so it allows as many tries.
            spent += juce::jmax (1, juce::jmax (drawn, juce::jmin (pause, retryCeilingMs (rules, retries))));
            ++retries;

            if (! waitBeforeRetry (pause, hostBusy, stop))
                return { DownloadOutcome::Kind::cancelled, 0 };
        }
    }

    DownloadOutcome ResumableDownload::attempt (std::atomic<float>& progress, Stop stop, bool& startOver)
    {
        Attempt a;
        a.validator = keptValidator();
        a.offset = a.validator.isNotEmpty() ? target.getSize() : (juce::int64) 0;
        if (a.offset == 0)
            discardPartial();

        Request request;
        request.url = url;
        request.limits = rules.limits;
        request.sameOriginRedirectsOnly = false; // download hosts hand over to mirrors; the digest vouches for the bytes
        if (a.offset > 0)
            request.headers.addArray ({ "Range: bytes=" + juce::String (a.offset) + "-", "If-Range: " + a.validator });

        const auto result = fetch (
            request,
            [this, &a] (const Answer& answer) { return takeAnswer (a, answer); },
            [this, &a, &progress] (const char* data, size_t size) { return takeBody (a, data, size, progress); },
            stop);

        // Closing writes out what is still buffered, and the file's size then shows whether
        // every byte got there. flush() would also force the file to the disk (fsync,
        // FlushFileBuffers): on the 148 MB model a wait of 70-90 ms, a quarter of the
        // download's own time, that nothing needs, since the digest check reads the file back.
        if (a.out != nullptr)
        {
            a.out.reset();
            a.cannotWrite = a.cannotWrite || target.getSize() != a.start + a.received;
        }

        startOver = a.startOver;
        return outcomeOf (a, result);
    }

    // Whether the answer's body is the file, or the rest of the kept part of it, and the
    // file opened to take it; false ends the request before its body.
    bool ResumableDownload::takeAnswer (Attempt& a, const Answer& answer)
    {
        if (answer.status == 416 && a.offset > 0)
        {
            a.startOver = true;
            return false;
        }

        if (answer.status < 200 || answer.status > 299)
            return false;

        const auto now = validatorOf (answer);
        if (answer.status == 206)
        {
            const auto [first, whole] = contentRange (answer);
            if (a.offset == 0 || first != a.offset || (now.isNotEmpty() && now != a.validator))
            {
                a.startOver = true;
                return false;
            }
            a.start = a.offset;
            a.total = whole >= 0 ? whole : (answer.length >= 0 ? a.offset + answer.length : -1);
        }
        else
        {
            a.total = answer.length;
        }

        if (const auto toCome = a.total - a.start; a.total >= 0 && toCome > 0 && roomCheck != nullptr && ! roomCheck (toCome))
        {
            a.refusedLength = toCome;
            return false;
        }

        // A fresh start makes its file anew, never opens one found in its place: a link
        // left there would send the bytes elsewhere.
        if (a.start == 0)
        {
            target.deleteFile();
            if (! platform::createFileExclusively (target))
            {
                a.cannotWrite = true;
                return false;
            }
        }

        // The stream opens at the file's end: a fresh file, made empty just now, is at 0.
        // (JUCE's truncate() would first force the file to disk.)
        a.out = std::make_unique<juce::FileOutputStream> (target, fileBufferSize);
        if (! a.out->openedOk() || (a.start == 0 && a.out->getPosition() != 0))
        {
            a.cannotWrite = true;
            return false;
        }

        keepRecord (now.isNotEmpty() ? now : a.validator);

        if (arrivedBytes != nullptr)
        {
            arrivedBytes->store (a.start);
            wholeBytes->store (a.total);
        }

        return true;
    }

    bool ResumableDownload::takeBody (Attempt& a, const char* data, size_t size, std::atomic<float>& progress)
    {
        // A short write means a full disk or a vanished folder.
        if (! a.out->write (data, size))
        {
            a.cannotWrite = true;
            return false;
        }

        a.received += (juce::int64) size;
        if (arrivedBytes != nullptr)
            arrivedBytes->store (a.start + a.received);

        if (a.total > 0)
            progress.exchange ((float) juce::jmin (1.0, (double) (a.start + a.received) / (double) a.total));
        return true;
    }

    // What the request came to, and what of its file is kept for the next attempt.
    DownloadOutcome ResumableDownload::outcomeOf (const Attempt& a, const Result& result) const
    {
        const auto status = result.answer.status;

        if (a.refusedLength >= 0)
            return { DownloadOutcome::Kind::noRoom, status, a.refusedLength };

        if (a.cannotWrite)
        {
            discardPartial();
            return { DownloadOutcome::Kind::cannotWrite, status };
        }

        if (a.startOver)
            return { DownloadOutcome::Kind::interrupted, status };

        const auto arrived = a.start + a.received;
        const auto bodyBegan = status >= 200 && status <= 299 && result.ending != Ending::refused;

        if (result.isComplete() && bodyBegan && (a.total < 0 || arrived == a.total))
        {
            recordOf (target).deleteFile();
            return { DownloadOutcome::Kind::complete, status };
        }

        // What has arrived is kept only when a later attempt can prove it is still the same
        // file; an answer that the file is not there (a 4xx, a redirect left standing) ends it too.
        if (bodyBegan ? ! (arrived > 0 && recordOf (target).existsAsFile()) : (status > 299 && status < 500))
            discardPartial();

        if (result.ending == Ending::cancelled)
            return { DownloadOutcome::Kind::cancelled, status };

        if (result.ending == Ending::untrusted || ! bodyBegan)
            return { DownloadOutcome::Kind::failed, result.ending == Ending::untrusted ? 0 : status, 0, retryAfterMs (result.answer).value_or (-1) };

        return { DownloadOutcome::Kind::interrupted, status };
    }
} // namespace net
