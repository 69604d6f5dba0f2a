#include "install/UpdateRules.h"

#include <gtest/gtest.h>

struct VersionCase
{
    const char* a;
    const char* b;
    int expected;
};

class CompareVersions : public ::testing::TestWithParam<VersionCase> {};

TEST_P (CompareVersions, OrdersDottedNumbersNumerically)
{
    const auto& c = GetParam();
    EXPECT_EQ (compareVersions (c.a, c.b), c.expected) << c.a << " vs " << c.b;
    EXPECT_EQ (compareVersions (c.b, c.a), -c.expected) << "not antisymmetric: " << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P (Table, CompareVersions, ::testing::Values (
    VersionCase { "1.2", "1.2.0", 0 },
    VersionCase { "1.10", "1.9", 1 },          // numeric, not text order
    VersionCase { "0.4.10", "0.4.9", 1 },
    VersionCase { "0.4.1", "0.4.2", -1 },
    VersionCase { "1.2-beta", "1.2", 0 },      // a suffix after the digits is ignored
    VersionCase { "", "0", 0 },
    VersionCase { "", "0.0.1", -1 },
    VersionCase { "1..2", "1.0.2", 0 },        // empty tokens count as zero
    VersionCase { "2", "10", -1 },
    VersionCase { " 3.-1", "3.0", -1 },        // blanks before, a minus sign, as getIntValue reads them
    VersionCase { "1.007", "1.7", 0 },
    VersionCase { "1.4294967297", "1.1", 1 },  // past 32 bits: no wrap-around to 1
    VersionCase { "1.99999999999999999999", "1.99999999999999999998", 1 }));

struct UpdateCase
{
    const char* installed;
    const char* latest;
    bool update;
};

class HasUpdate : public ::testing::TestWithParam<UpdateCase> {};

TEST_P (HasUpdate, OnlyAnInstalledOlderVersionHasOne)
{
    const auto& c = GetParam();
    EXPECT_EQ (hasUpdate (c.installed, c.latest), c.update) << c.installed << " -> " << c.latest;
}

INSTANTIATE_TEST_SUITE_P (Table, HasUpdate, ::testing::Values (
    UpdateCase { "0.4.1", "0.4.2", true },
    UpdateCase { "0.4.10", "0.4.9", false },
    UpdateCase { "0.4.2", "0.4.2", false },
    UpdateCase { "", "0.4.2", false },       // not installed
    UpdateCase { "0.4.1", "", false }));     // announced products carry no version
