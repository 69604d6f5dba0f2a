#include "net/ResumableDownload.h"
#include "net/RetryAfter.h"

#include <gtest/gtest.h>

#include <set>

// Pauses between download retries are drawn at random below growing ceilings, so Hubs that
// failed together come back apart; a busy server's Retry-After is read in both its forms.
TEST (RetryPause, VariesBetweenRunsAndStaysUnderItsCeilings)
{
    net::DownloadRules rules;
    std::set<std::vector<int>> sequences;

    for (juce::int64 seed = 1; seed <= 20; ++seed)
    {
        juce::Random random (seed);
        std::vector<int> pauses;
        for (size_t retry = 0; retry < rules.retryCeilingsMs.size(); ++retry)
        {
            const auto pause = net::retryPauseMs (rules, retry, random);
            EXPECT_GE (pause, rules.retryFloorMs) << "seed " << seed << ", retry " << retry;
            EXPECT_LE (pause, rules.retryCeilingsMs[retry]) << "seed " << seed << ", retry " << retry;
            pauses.push_back (pause);
        }
        sequences.insert (pauses);
    }

    EXPECT_GE (sequences.size(), 19u) << "twenty seeds drew the same pauses";

    rules.jitter = false;
    juce::Random random (7);
    for (size_t retry = 0; retry < rules.retryCeilingsMs.size(); ++retry)
        EXPECT_EQ (net::retryPauseMs (rules, retry, random), rules.retryCeilingsMs[retry]) << "without jitter, the ceiling itself";
}

TEST (RetryAfter, IsReadInSecondsOrAsADateFromABusyServerOnly)
{
    const auto now = juce::Time (2026, 11, 14, 8, 0, 0, 0, false); // 14 Dec 2026, 08:00:00 GMT

    struct Case
    {
        const char* what;
        int status;
        const char* value;
        juce::int64 expectedMs; // -1: no wait of its own
    };

    const Case cases[] {
        { "seconds", 503, "20", 20000 },
        { "seconds, 429", 429, "3", 3000 },
        { "zero seconds", 503, "0", 0 },
        { "a date 90 s ahead", 503, "Mon, 14 Dec 2026 08:01:30 GMT", 90000 },
        { "a date past", 429, "Mon, 14 Dec 2026 07:59:00 GMT", 0 },
        { "a count past 64 bits", 503, "99999999999999999999999", std::numeric_limits<juce::int64>::max() },
        { "negative seconds", 503, "-5", -1 },
        { "a date in another zone", 503, "Mon, 14 Dec 2026 08:01:30 CET", -1 },
        { "a month that is not one", 503, "Mon, 14 Foo 2026 08:01:30 GMT", -1 },
        { "words", 503, "later", -1 },
        { "nothing", 503, "", -1 },
        { "a server that is not busy", 500, "20", -1 },
        { "a redirect", 301, "20", -1 },
    };

    for (const auto& c : cases)
    {
        net::Answer answer;
        answer.status = c.status;
        if (*c.value != 0)
            answer.headers.set ("Retry-After", c.value);

        const auto wait = net::retryAfterMs (answer, now);
        EXPECT_EQ (wait.value_or (-1), c.expectedMs) << c.what;
    }
}
