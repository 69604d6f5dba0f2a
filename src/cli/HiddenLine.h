#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace cli
{
    // One line from standard input, without its line break. On a terminal the prompt goes
    // to stderr and what is typed is not shown. Null when nothing came; a line longer than
    // maxLength is cut to maxLength + 1 characters, so that it still shows as too long.
    std::optional<juce::String> readHiddenLine (const juce::String& prompt, int maxLength);
} // namespace cli
