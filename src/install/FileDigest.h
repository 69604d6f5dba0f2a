#pragma once

#include <juce_core/juce_core.h>

namespace platform
{
    class HeldFile;
}

// SHA-256 of a file as read back from disk, as 64 lower-case hex digits; empty text when
// the file cannot be read to its end, which no catalogue digest can equal.
juce::String sha256HexOf (platform::HeldFile& file);
juce::String sha256HexOfFile (const juce::File& file);

// The shape a catalogue digest must have before anything is fetched on its word:
// 64 hex digits in any case, surrounding spaces ignored.
bool isSha256Hex (const juce::String& text);
