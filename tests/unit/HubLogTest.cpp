#include "support/ScratchHome.h"

#include "support/HubLog.h"

#include <gtest/gtest.h>

// Each case is a line the Hub could write; what must come out is what a support desk may read.
TEST (LogMasking, HidesAddressesKeysAndOrdersWhereverTheyStand)
{
    struct Case
    {
        const char* written;
        const char* stored;
    };

    const Case cases[] {
        { "sign-in as demo@glaze.test", "sign-in as d***@glaze.test" },
        { "two: a.b+c@x.example, z@y.example.", "two: a***@x.example, z***@y.example." },
        { "key VGLZ-DEMO-0000-0001 accepted", "key VGLZ-****-****-0001 accepted" },
        { "lower case vglz-abcd-efgh-1234", "lower case vglz-****-****-1234" },
        { "ORDER #1001 NOT FOUND", "ORDER #**** NOT FOUND" },
        { "SIGN IN FAILED (500)", "SIGN IN FAILED (500)" },
        { "GET /v1/account/licenses 200 in 12 ms", "GET /v1/account/licenses 200 in 12 ms" },
        { "a lone @ sign and user@localhost stay", "a lone @ sign and user@localhost stay" },
        { "masked twice: d***@glaze.test VGLZ-****-****-0001 #****", "masked twice: d***@glaze.test VGLZ-****-****-0001 #****" },
        // Addresses say where, never how: queries and fragments may be signatures or the account's own values.
        { "download it from https://shop.example/p?sig=abc&e=a%40b.example.", "download it from https://shop.example/p." },
        { "from http://127.0.0.1:8080/files/GlazeSetup.exe done", "from http://127.0.0.1:8080/files/GlazeSetup.exe done" },
        { "page https://user:secret@cdn.example/x#VGLZ-AAAA-BBBB-CCCC, then", "page https://cdn.example/x, then" },
        { "(https://cdn.example/?email=demo@glaze.test)", "(https://cdn.example/)" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (maskSecrets (c.written), juce::String (c.stored)) << c.written;
}

TEST (LogMasking, ShowsEnoughOfAnAddressOrKeyToRecogniseIt)
{
    EXPECT_EQ (maskEmail ("demo@glaze.test"), "d***@glaze.test");
    EXPECT_EQ (maskEmail ("@glaze.test"), "***@glaze.test");
    EXPECT_EQ (maskKey ("VGLZ-DEMO-0000-0001"), "VGLZ-****-****-0001");
    EXPECT_EQ (maskKey ("VGLZ-0001"), "VGLZ-****") << "a short key keeps nothing of its secret part";
}

TEST (HubLogFile, RotatesAtItsSizeKeepingTwoFiles)
{
    ScratchHome home;
    const auto line = juce::String::repeatedString ("x", 200);

    // Three megabytes of lines: the current file rotates more than once.
    for (int i = 0; i < 15000; ++i)
        hubLog::write ("line " + juce::String (i) + " " + line);

    const auto current = hubLog::currentFile(), previous = hubLog::previousFile();
    ASSERT_TRUE (current.existsAsFile());
    ASSERT_TRUE (previous.existsAsFile());
    EXPECT_LE (current.getSize(), hubLog::maxFileBytes);
    EXPECT_LE (previous.getSize(), hubLog::maxFileBytes);
    EXPECT_GT (previous.getSize(), hubLog::maxFileBytes - 300) << "the older file was set aside before it was full";
    EXPECT_EQ (current.getParentDirectory().findChildFiles (juce::File::findFiles, false, "hub.log*").size(), 2);

    // The newest line is last in the current file, and the previous file ends where it begins.
    const auto lastLines = juce::StringArray::fromLines (current.loadFileAsString().trimEnd());
    EXPECT_TRUE (lastLines[lastLines.size() - 1].contains ("line 14999 "));
    const auto firstNumber = lastLines[0].fromFirstOccurrenceOf ("line ", false, false).getIntValue();
    const auto olderLines = juce::StringArray::fromLines (previous.loadFileAsString().trimEnd());
    EXPECT_TRUE (olderLines[olderLines.size() - 1].contains ("line " + juce::String (firstNumber - 1) + " "));
}

TEST (HubLogFile, KeepsEachEntryOnOneMaskedLine)
{
    ScratchHome home;
    hubLog::write ("failed for demo@glaze.test:\nSECOND LINE\r\n");

    const auto text = hubLog::currentFile().loadFileAsString();
    EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 1) << text;
    EXPECT_TRUE (text.contains ("d***@glaze.test")) << text;
    EXPECT_FALSE (text.contains ("demo@")) << text;
    EXPECT_EQ (hubLog::currentFile().getParentDirectory(), home.home().getChildFile (".config/VocalGlaze"));
}
