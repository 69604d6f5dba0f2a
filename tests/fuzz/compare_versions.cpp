#include "FuzzSupport.h"

#include "install/UpdateRules.h"

// Three version texts, separated by newlines. The comparison is an order: it answers
// -1, 0 or 1, a text equals itself, swapping the sides flips the answer, and it is
// transitive, so "update available" never goes round in a circle.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    const auto input = fuzz::textOf (data, size);
    auto parts = juce::StringArray::fromTokens (input, "\n", "");
    while (parts.size() < 3)
        parts.add ({});

    const auto& a = parts[0];
    const auto& b = parts[1];
    const auto& c = parts[2];

    const auto ab = compareVersions (a, b), ba = compareVersions (b, a);
    const auto bc = compareVersions (b, c), ac = compareVersions (a, c);

    FUZZ_CHECK (ab == -1 || ab == 0 || ab == 1, input);
    FUZZ_CHECK (compareVersions (a, a) == 0, input);
    FUZZ_CHECK (ab == -ba, input);
    FUZZ_CHECK (! (ab <= 0 && bc <= 0) || ac <= 0, input);
    FUZZ_CHECK (! (ab == 0 && bc == 0) || ac == 0, input);
    FUZZ_CHECK (hasUpdate (a, b) == (a.isNotEmpty() && ab < 0), input);

    return 0;
}
