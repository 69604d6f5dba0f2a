#include "install/ByteSizes.h"
#include "install/TransferRate.h"

#include <gtest/gtest.h>

namespace
{
    const juce::String dot (juce::CharPointer_UTF8 (" \xc2\xb7 "));

    struct TransferCase
    {
        juce::int64 received, total;
        double rate;
        const char* expected; // "|" stands for the middle dot between the bytes and the rate
    };

    struct SizeCase
    {
        juce::int64 bytes;
        const char* expected;
    };

    struct RateStep
    {
        double timeMs;
        juce::int64 bytes;
        double expected; // -1: not yet
    };
} // namespace

class TransferNumbers : public ::testing::TestWithParam<TransferCase> {};

TEST_P (TransferNumbers, ReadAsTheUserExpects)
{
    const auto& c = GetParam();
    EXPECT_EQ (transferText (c.received, c.total, c.rate), juce::String (c.expected).replace (" | ", dot));
}

INSTANTIATE_TEST_SUITE_P (Table, TransferNumbers, ::testing::Values (
    TransferCase { 48200000, 147964211, 12300000.0, "48.2 of 147.9 MB | 12.3 MB/s" },
    // Cut, not rounded: the total shows only once the last byte is in.
    TransferCase { 147960000, 147964211, 0.0, "147.9 of 147.9 MB | 0 KB/s" },
    TransferCase { 147964211, 147964211, -1.0, "147.9 of 147.9 MB" },
    TransferCase { 0, 147964211, -1.0, "0.0 of 147.9 MB" },                   // the length is known before a byte
    TransferCase { 48200000, -1, 12300000.0, "48.2 MB | 12.3 MB/s" },          // no length: the bytes alone
    TransferCase { 48200000, 0, -1.0, "48.2 MB" },
    TransferCase { 350000, 900000, 850000.0, "350 of 900 KB | 850 KB/s" },       // under a megabyte
    TransferCase { 999, 1999, 999.0, "0 of 1 KB | 0 KB/s" },
    TransferCase { 350000, 2500000, 950000.0, "0.3 of 2.5 MB | 950 KB/s" },      // the unit follows the total
    TransferCase { 1250000000, 3400000000, 48000000.0, "1.2 of 3.4 GB | 48.0 MB/s" },
    TransferCase { 2100000000, -1, 1000000.0, "2.1 GB | 1.0 MB/s" }));

class StoredSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P (StoredSize, IsRoundedToAPlainFigure)
{
    EXPECT_EQ (sizeText (GetParam().bytes), juce::String (GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P (Table, StoredSize, ::testing::Values (
    SizeCase { 212400000, "212 MB" },
    SizeCase { 212600000, "213 MB" },
    SizeCase { 1000000, "1 MB" },
    SizeCase { 999999, "1000 KB" },
    SizeCase { 1, "1 KB" },                  // something kept never reads as nothing
    SizeCase { 0, "0 KB" },
    SizeCase { 1460000000, "1.5 GB" },
    SizeCase { 12000000000, "12.0 GB" }));

// Frames come about 30 times a second; what the user reads is the pace over the last second.
class SmoothedRate : public ::testing::TestWithParam<std::vector<RateStep>> {};

TEST_P (SmoothedRate, FollowsTheLastSecond)
{
    TransferRate rate;
    for (const auto& step : GetParam())
    {
        rate.add (step.timeMs, step.bytes);
        EXPECT_NEAR (rate.bytesPerSecond(), step.expected, 1.0) << "at " << step.timeMs << " ms, " << step.bytes << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P (Table, SmoothedRate, ::testing::Values (
    // Too soon to tell, then a steady megabyte a second.
    std::vector<RateStep> { { 0, 0, -1 }, { 100, 100000, -1 }, { 500, 500000, 1000000 }, { 1000, 1000000, 1000000 }, { 2000, 2000000, 1000000 } },
    // One burst does not make the figure jump: the second before it still counts.
    std::vector<RateStep> { { 0, 0, -1 }, { 1000, 1000000, 1000000 }, { 1100, 1900000, 1900000 / 1.1 } },
    // A stall shows as a falling pace, down to nothing once a whole second has passed without a byte.
    std::vector<RateStep> { { 0, 0, -1 }, { 250, 250000, 1000000 }, { 500, 500000, 1000000 }, { 750, 750000, 1000000 }, { 1000, 1000000, 1000000 },
                            { 1250, 1000000, 750000 }, { 1500, 1000000, 500000 }, { 1750, 1000000, 250000 }, { 2000, 1000000, 0 } },
    // Fewer bytes than before: a new start, judged afresh.
    std::vector<RateStep> { { 0, 0, -1 }, { 1000, 5000000, 5000000 }, { 1100, 0, -1 }, { 1500, 200000, 500000 } }));
