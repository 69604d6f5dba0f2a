#include "install/DownloadName.h"

#include <gtest/gtest.h>

// The catalogue's URL is outside input that names a file the Hub writes and then runs.
// juce::URL does not decode percent escapes, so "%2F" stays three literal characters and
// can never become a separator; query and fragment are cut off before the name is taken.
struct NameCase
{
    const char* url;
    const char* expected;
};

class DownloadFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P (DownloadFileName, TakesOnlyAnOrdinaryLastSegment)
{
    const auto& c = GetParam();
    EXPECT_EQ (downloadFileName (juce::CharPointer_UTF8 (c.url)), juce::String (c.expected)) << c.url;
}

INSTANTIATE_TEST_SUITE_P (Table, DownloadFileName, ::testing::Values (
    NameCase { "https://cdn.glaze.example/files/GlazeSetup-0.4.2.exe", "GlazeSetup-0.4.2.exe" },
    NameCase { "https://cdn.glaze.example/files/", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example", "vocalglaze_setup" },                       // a host is not a file name
    NameCase { "https://cdn.glaze.example/files/setup.exe?sig=a/b&x=1", "setup.exe" },
    NameCase { "https://cdn.glaze.example/files/setup.exe#part/2", "setup.exe" },
    NameCase { "https://cdn.glaze.example/files/..", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/.", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/..%2F..%2Fbin%2Fsh", "..%2F..%2Fbin%2Fsh" }, // literal, stays in the folder
    NameCase { "https://cdn.glaze.example/files/a%5Cb.exe", "a%5Cb.exe" },
    NameCase { "https://cdn.glaze.example/files/..\\..\\setup.exe", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/set\x01up.exe", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/set\tup.exe", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/setup%00.exe", "setup%00.exe" },        // a NUL cannot arrive unescaped
    NameCase { "https://cdn.glaze.example/files/setup.exe:stream", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/CON", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/con.exe", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/com1.exe", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/LPT9", "vocalglaze_setup" },
    NameCase { "https://cdn.glaze.example/files/COM10.exe", "COM10.exe" },              // not a device name
    NameCase { "https://cdn.glaze.example/files/setup.exe.", "vocalglaze_setup" },      // Windows would drop the dot
    NameCase { "https://cdn.glaze.example/files/~", "vocalglaze_setup" },               // juce::File: the home folder
    NameCase { "https://cdn.glaze.example/files/~root", "vocalglaze_setup" },           // ... or another user's
    NameCase { "https://cdn.glaze.example/files/setup~1.exe", "setup~1.exe" },
    NameCase { "https://cdn.glaze.example/files/Glaze Setup.exe", "Glaze Setup.exe" }));

TEST (DownloadFileName, RefusesOverlongNames)
{
    const auto longName = juce::String::repeatedString ("a", 197) + ".exe";
    EXPECT_EQ (downloadFileName ("https://cdn.glaze.example/" + longName), "vocalglaze_setup");
    EXPECT_EQ (downloadFileName ("https://cdn.glaze.example/" + longName.substring (2)), longName.substring (2));
}

// What is downloaded and run is decided from the path alone: a query or fragment that ends
// in ".exe" must not turn a script or a page into something started as administrator.
struct KindCase
{
    const char* url;
    bool installer;
};

class InstallerAddress : public ::testing::TestWithParam<KindCase> {};

TEST_P (InstallerAddress, IsDecidedByTheLastSegmentOfThePath)
{
    EXPECT_EQ (isInstallerAddress (GetParam().url), GetParam().installer) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P (Table, InstallerAddress, ::testing::Values (
    KindCase { "https://cdn.glaze.example/files/GlazeSetup-0.4.2.exe", true },
    KindCase { "https://cdn.glaze.example/files/GlazeSetup.EXE", true },
    KindCase { "https://cdn.glaze.example/files/Glaze.pkg", true },
    KindCase { "https://cdn.glaze.example/files/GlazeSetup.exe?sig=ab&x=1", true },
    KindCase { "https://cdn.glaze.example/files/GlazeSetup.exe#top", true },
    KindCase { "https://host/a.bat?.exe", false },
    KindCase { "https://host/a.bat?x=setup.exe", false },
    KindCase { "https://host/page#.exe", false },
    KindCase { "https://host/setup.exe/", false },
    KindCase { "https://host/setup.exe/readme", false },
    KindCase { "https://host.exe", false },
    KindCase { "https://host/con.exe", false },            // not a name the download could have
    KindCase { "https://host/.exe.", false },
    KindCase { "https://host/glaze.zip", false },
    KindCase { "http://127.0.0.1:5000/GlazeSetup.exe", true },
    KindCase { "file:///C:/Windows/System32/calc.exe", false },
    KindCase { "\\\\host\\share\\setup.exe", false },
    KindCase { "ftp://host/setup.exe", false },
    KindCase { "", false }));
