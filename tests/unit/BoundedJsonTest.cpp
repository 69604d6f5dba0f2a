/*
 * Checks parseBoundedJson against a table of texts: a refused text must come back void, and an
 * accepted one must serialise exactly as juce::JSON::parse's own result does, so the bounds refuse
 * input but never alter what passes.
 */
#include "account/BoundedJson.h"

#include <gtest/gtest.h>

// Replies and files from outside go through JUCE's JSON parser only when it can take them:
// nesting that would run it out of stack, and digit runs that would overflow its integers,
// are refused as not JSON. Everything else must parse exactly as JUCE parses it.
namespace
{
    // nested (3, "1") gives "[[[1]]]"; with nothing inside, nested (100000) is brackets alone.
    juce::String nested (int levels, const juce::String& inside = {})
    {
        return juce::String::repeatedString ("[", levels) + inside + juce::String::repeatedString ("]", levels);
    }

    struct BoundsCase
    {
        const char* what;
        juce::String text;
        bool accepted;
    };

    class BoundedJson : public ::testing::TestWithParam<BoundsCase> {};
} // namespace

TEST_P (BoundedJson, RefusesOnlyWhatTheParserCannotTake)
{
    const auto& c = GetParam();
    const auto parsed = parseBoundedJson (c.text);

    if (! c.accepted)
    {
        EXPECT_TRUE (parsed.isVoid()) << c.what;
        return;
    }

    EXPECT_FALSE (parsed.isVoid()) << c.what;
    // Both results are written on one line and compared as text, so any difference in structure or
    // value shows up.
    EXPECT_EQ (juce::JSON::toString (parsed, true), juce::JSON::toString (juce::JSON::parse (c.text), true)) << c.what;
}

// The limits here: 64 levels of nesting pass and 65 fail; an integer part may have 18 digits but
// not 19, even before a decimal point; an exponent may have 9 digits but not 10; fractions are
// unbounded, and brackets or digits inside a string, single-quoted or after an escaped quote,
// count for nothing.
INSTANTIATE_TEST_SUITE_P (Table, BoundedJson, ::testing::Values (
    BoundsCase { "a catalogue's shape", R"({"ok": true, "products": [{"downloads": {"windows": {"url": "x"}}, "hidden": 1}]})", true },
    BoundsCase { "64 levels", nested (64, "1"), true },
    BoundsCase { "65 levels", nested (65, "1"), false },
    BoundsCase { "a hundred thousand levels", nested (100000), false },
    BoundsCase { "brackets inside a string", "[\"" + juce::String::repeatedString ("[{", 100) + "\"]", true },
    BoundsCase { "brackets inside a single-quoted string", "['" + juce::String::repeatedString ("[", 100) + "']", true },
    BoundsCase { "an escaped quote does not end the string", "[\"\\\"" + juce::String::repeatedString ("[", 100) + "\"]", true },
    BoundsCase { "18 digits", "[123456789012345678, -123456789012345678]", true },
    BoundsCase { "19 digits", "[1234567890123456789]", false },
    BoundsCase { "19 digits before a decimal point", "[1234567890123456789.5]", false },
    BoundsCase { "a long fraction", "[0.123456789012345678901234567890]", true },
    BoundsCase { "digits inside a string", R"(["12345678901234567890123"])", true },
    BoundsCase { "a 9-digit exponent", "[1e123456789, 2E-123456789, 3e+000000001]", true },
    BoundsCase { "a 10-digit exponent", "[1e1234567890]", false },
    BoundsCase { "a 10-digit negative exponent", "[1.5E-1234567890]", false },
    BoundsCase { "blanks after a minus", "[- 5]", true },
    BoundsCase { "a minus before a letter", "[-x]", false },
    BoundsCase { "not JSON at all", "<html>12345678901234567890</html>", false }));
