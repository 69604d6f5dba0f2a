#include "account/BoundedJson.h"

namespace
{
    constexpr int maxNesting = 64;

    // The parser gathers a number's integer digits in an int64 and its exponent's in an
    // int; a fraction's digits beyond double precision it skips.
    constexpr int maxIntegerDigits = 18;
    constexpr int maxExponentDigits = 9;

    bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

    // Walks the text the way the parser would reach it: strings (either quote, with
    // backslash escapes) are skipped, brackets counted, and every run of digits measured
    // by what stands before it. Where the two readings could part, the parser has
    // already stopped at a syntax error.
    bool isWithinBounds (const juce::String& text)
    {
        int depth = 0;
        juce::juce_wchar quote = 0, previous = 0, beforePrevious = 0;

        for (auto p = text.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = p.getAndAdvance();

            if (quote != 0)
            {
                if (c == '\\')
                {
                    if (p.isEmpty())
                        return true;

                    p.getAndAdvance();
                }
                else if (c == quote)
                {
                    quote = 0;
                }

                previous = c;
                continue;
            }

            if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '[' || c == '{')
            {
                if (++depth > maxNesting)
                    return false;
            }
            else if (c == ']' || c == '}')
            {
                depth = juce::jmax (0, depth - 1);
            }
            else if (c == '-')
            {
                // The parser takes whatever follows a minus (after blanks) as a digit.
                auto next = p.findEndOfWhitespace();
                if (! isDigit (*next))
                    return false;
            }
            else if (isDigit (c))
            {
                int run = 1;
                while (isDigit (*p))
                {
                    p.getAndAdvance();
                    ++run;
                }

                const auto inExponent = previous == 'e' || previous == 'E'
                                     || ((previous == '+' || previous == '-') && (beforePrevious == 'e' || beforePrevious == 'E'));

                if (previous != '.' && run > (inExponent ? maxExponentDigits : maxIntegerDigits))
                    return false;

                beforePrevious = previous;
                previous = '0';
                continue;
            }

            beforePrevious = previous;
            previous = c;
        }

        return true;
    }
} // namespace

juce::var parseBoundedJson (const juce::String& text)
{
    return isWithinBounds (text) ? juce::JSON::parse (text) : juce::var();
}
