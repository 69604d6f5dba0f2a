#pragma once

#include <juce_core/juce_core.h>

#include <cstdio>

namespace cli
{
    // Flushed at once: a caller reading both streams, and the progress line redrawn on the
    // same terminal, see every text in the order it was written.
    inline void writeTo (std::FILE* stream, const juce::String& text)
    {
        std::fputs (text.toRawUTF8(), stream);
        std::fflush (stream);
    }
} // namespace cli
