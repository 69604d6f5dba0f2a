#include "account/ReplyOutcome.h"

#include <gtest/gtest.h>

// A refresh waits out a busy service once, when it names a short wait, and asks for the
// catalogue only if it changed, with a tag it took from the service in a shape safe to send.
TEST (BusyService, IsWaitedOutOnlyWhenItNamesAShortWait)
{
    const auto now = juce::Time (2026, 11, 14, 8, 0, 0, 0, false); // 14 Dec 2026, 08:00:00 GMT

    struct Case
    {
        const char* what;
        int status;
        const char* retryAfter;
        juce::int64 expectedMs; // -1: no waiting, the refresh fails as it would have
    };

    const Case cases[] {
        { "429, seconds", 429, "12", 12000 },
        { "at once", 429, "0", 0 },
        { "503, seconds", 503, "1", 1000 },
        { "the cap itself", 503, "30", 30000 },
        { "a date 20 s ahead", 503, "Mon, 14 Dec 2026 08:00:20 GMT", 20000 },
        { "past the cap", 429, "31", -1 },
        { "a date an hour ahead", 503, "Mon, 14 Dec 2026 09:00:00 GMT", -1 },
        { "no Retry-After", 429, "", -1 },
        { "not busy", 500, "5", -1 },
        { "no answer", 0, "", -1 },
    };

    for (const auto& c : cases)
    {
        net::Answer answer;
        answer.status = c.status;
        if (*c.retryAfter != 0)
            answer.headers.set ("Retry-After", c.retryAfter);

        EXPECT_EQ (busyServiceWaitMs (answer, busyServiceWaitCapMs, now).value_or (-1), c.expectedMs) << c.what;
        EXPECT_FALSE (busyServiceWaitMs (answer, 0, now).has_value()) << c.what << ": a cap of nothing waits for nothing";
    }
}

TEST (CatalogueTag, GoesBackOnlyInAShapeThatCannotChangeTheRequest)
{
    struct Case
    {
        const char* etag;
        bool sent;
    };

    const Case cases[] {
        { "\"3f2a9c\"", true },
        { "W/\"3f2a9c\"", true },
        { "\"\"", true },
        { "3f2a9c", false },
        { "\"3f2a9c", false },
        { "\"3f 2a\"", false },
        { "\"3f\"2a\"", false },
        { "\"3f2a\r\nX-Injected: 1\"", false },
        { "\"3f2a\n\"", false },
        { "\"caf\xc3\xa9\"", false },
        { "", false },
    };

    for (const auto& c : cases)
    {
        net::Answer answer;
        answer.status = 200;
        answer.headers.set ("ETag", juce::String::fromUTF8 (c.etag));
        EXPECT_EQ (catalogueTagOf (answer).isNotEmpty(), c.sent) << c.etag;
    }

    EXPECT_TRUE (isSendableTag ("\"" + juce::String::repeatedString ("a", 128) + "\""));
    EXPECT_FALSE (isSendableTag ("\"" + juce::String::repeatedString ("a", 129) + "\"")) << "a header past any tag's length";
}

TEST (RefreshOutcome, A304KeepsTheCatalogueOnlyWhenTheRefreshNamedIt)
{
    using Step = RefreshOutcome::Step;

    EXPECT_EQ (refreshOutcome (304, {}, true).step, Step::keepCatalogue);

    const auto unasked = refreshOutcome (304, {}, false);
    EXPECT_EQ (unasked.step, Step::fail) << "a 304 to a refresh that named no catalogue leaves nothing to keep";
    EXPECT_EQ (unasked.failure, "COULD NOT REFRESH THE CATALOGUE (STATUS 304)");
}
