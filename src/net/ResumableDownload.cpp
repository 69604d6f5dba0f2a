#include "net/ResumableDownload.h"

#include "account/BoundedJson.h"
#include "platform/Platform.h"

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
                || (outcome.kind == DownloadOutcome::Kind::failed && (outcome.status == 0 || outcome.status >= 500));
        }
    } // namespace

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

    bool ResumableDownload::waitBeforeRetry (int pauseMs, Stop stop) const
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) pauseMs;
        while (juce::Time::getMillisecondCounter() < until)
        {
            if (stop.cancelled() || stop.closed())
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        return ! stop.cancelled() && ! stop.closed();
    }

    DownloadOutcome ResumableDownload::run (std::atomic<float>& progress, Stop stop)
    {
        bool startedOver = false;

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

            if (! isRetryable (outcome) || retries == rules.retryPausesMs.size())
                return outcome;

            if (! waitBeforeRetry (rules.retryPausesMs[retries++], stop))
                return { DownloadOutcome::Kind::cancelled, 0 };
        }
    }

    DownloadOutcome ResumableDownload::attempt (std::atomic<float>& progress, Stop stop, bool& startOver)
    {
        const auto validator = keptValidator();
        const auto offset = validator.isNotEmpty() ? target.getSize() : (juce::int64) 0;
        if (offset == 0)
            discardPartial();

        Request request;
        request.url = url;
        request.limits = rules.limits;
        request.sameOriginRedirectsOnly = false; // download hosts hand over to mirrors; the digest vouches for the bytes
        if (offset > 0)
            request.headers.addArray ({ "Range: bytes=" + juce::String (offset) + "-", "If-Range: " + validator });

        std::unique_ptr<juce::FileOutputStream> out;
        juce::int64 start = 0, total = -1, received = 0;
        bool cannotWrite = false;

        const auto onAnswer = [&] (const Answer& answer)
        {
            if (answer.status == 416 && offset > 0)
            {
                startOver = true;
                return false;
            }

            if (answer.status < 200 || answer.status > 299)
                return false;

            const auto now = validatorOf (answer);
            if (answer.status == 206)
            {
                const auto [first, whole] = contentRange (answer);
                if (offset == 0 || first != offset || (now.isNotEmpty() && now != validator))
                {
                    startOver = true;
                    return false;
                }
                start = offset;
                total = whole >= 0 ? whole : (answer.length >= 0 ? offset + answer.length : -1);
            }
            else
            {
                total = answer.length;
            }

            if (const auto toCome = total - start; total >= 0 && toCome > 0 && roomCheck != nullptr && ! roomCheck (toCome))
            {
                refusedLength = toCome;
                return false;
            }

            // A fresh start makes its file anew, never opens one found in its place: a link
            // left there would send the bytes elsewhere.
            if (start == 0)
            {
                target.deleteFile();
                if (! platform::createFileExclusively (target))
                {
                    cannotWrite = true;
                    return false;
                }
            }

            // The stream opens at the file's end: a fresh file, made empty just now, is at 0.
            // (JUCE's truncate() would first force the file to disk.)
            out = std::make_unique<juce::FileOutputStream> (target, fileBufferSize);
            if (! out->openedOk() || (start == 0 && out->getPosition() != 0))
            {
                cannotWrite = true;
                return false;
            }

            keepRecord (now.isNotEmpty() ? now : validator);

            if (arrivedBytes != nullptr)
            {
                arrivedBytes->store (start);
                wholeBytes->store (total);
            }

            return true;
        };

        const auto onBody = [&] (const char* data, size_t size)
        {
            // A short write means a full disk or a vanished folder.
            if (! out->write (data, size))
            {
                cannotWrite = true;
                return false;
            }

            received += (juce::int64) size;
            if (arrivedBytes != nullptr)
                arrivedBytes->store (start + received);

            if (total > 0)
                progress.exchange ((float) juce::jmin (1.0, (double) (start + received) / (double) total));
            return true;
        };

        const auto result = fetch (request, onAnswer, onBody, stop);

        // Closing writes out what is still buffered, and the file's size then shows whether
        // every byte got there. flush() would also force the file to the disk (fsync,
        // FlushFileBuffers): on the 148 MB model a wait of 70-90 ms, a quarter of the
        // download's own time, that nothing needs, since the digest check reads the file back.
        if (out != nullptr)
        {
            out.reset();
            cannotWrite = cannotWrite || target.getSize() != start + received;
        }

        const auto status = result.answer.status;

        if (refusedLength >= 0)
            return { DownloadOutcome::Kind::noRoom, status, refusedLength };

        if (cannotWrite)
        {
            discardPartial();
            return { DownloadOutcome::Kind::cannotWrite, status };
        }

        if (startOver)
            return { DownloadOutcome::Kind::interrupted, status };

        const auto arrived = start + received;
        const auto bodyBegan = status >= 200 && status <= 299 && result.ending != Ending::refused;

        if (result.isComplete() && bodyBegan && (total < 0 || arrived == total))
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
            return { DownloadOutcome::Kind::failed, result.ending == Ending::untrusted ? 0 : status };

        return { DownloadOutcome::Kind::interrupted, status };
    }
} // namespace net
