/*
 * Recognises the two busy statuses and turns a busy answer's Retry-After header into a wait in
 * milliseconds. The header is tried first as a whole count of seconds, then as an HTTP date in
 * GMT, whose distance from `now` is floored at zero; any other text gives nothing. The date reader
 * checks the shape of every field before it converts anything, so a malformed date is never
 * half-read.
 */
#include "net/RetryAfter.h"

#include <limits>

namespace net
{
    namespace
    {
        // "Sun, 06 Nov 1994 08:49:37 GMT", the one form a server may send today.
        std::optional<juce::Time> httpDate (const juce::String& text)
        {
            static const juce::StringArray months { "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec" };

            // The weekday before the comma is skipped, not checked; what follows must split into
            // exactly five space-separated tokens, such as "06 Nov 1994 08:49:37 GMT".
            const auto parts = juce::StringArray::fromTokens (text.fromFirstOccurrenceOf (",", false, false).trim(), " ", {});
            if (parts.size() != 5 || parts[4] != "GMT")
                return std::nullopt;

            const auto clock = juce::StringArray::fromTokens (parts[3], ":", {});
            const auto month = months.indexOf (parts[1]);
            const auto allDigits = [] (const juce::String& s, int length) { return s.length() == length && s.containsOnly ("0123456789"); };

            if (month < 0 || ! allDigits (parts[0], 2) || ! allDigits (parts[2], 4) || clock.size() != 3
                || ! allDigits (clock[0], 2) || ! allDigits (clock[1], 2) || ! allDigits (clock[2], 2))
                return std::nullopt;

            const auto day = parts[0].getIntValue(), hours = clock[0].getIntValue(), minutes = clock[1].getIntValue(), seconds = clock[2].getIntValue();
            // A seconds field of 60, a leap second, passes this check and is clamped to 59 when
            // the time is built, so such a wait ends at most a second early.
            if (day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 60)
                return std::nullopt;

            // The month is the zero-based index found in the list, which is what juce::Time takes;
            // false reads the fields as UTC rather than local time.
            return juce::Time (parts[2].getIntValue(), month, day, hours, minutes, juce::jmin (seconds, 59), 0, false);
        }
    } // namespace

    bool isBusy (int status)
    {
        return status == 429 || status == 503;
    }

    std::optional<juce::int64> retryAfterMs (const Answer& answer, juce::Time now)
    {
        if (! isBusy (answer.status))
            return std::nullopt;

        const auto value = answer.headers.getValue ("Retry-After", {}).trim();

        // Seconds: byteCountOf reads digits alone, and a count too large for 64 bits as the largest.
        if (const auto seconds = byteCountOf (value); seconds >= 0)
            return seconds > std::numeric_limits<juce::int64>::max() / 1000 ? std::numeric_limits<juce::int64>::max() : seconds * 1000;

        if (const auto when = httpDate (value))
            return juce::jmax ((juce::int64) 0, (*when - now).inMilliseconds());

        return std::nullopt;
    }
} // namespace net
