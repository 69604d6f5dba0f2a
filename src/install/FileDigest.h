#pragma once

#include <juce_core/juce_core.h>

// SHA-256 of a file as read back from disk, as 64 lower-case hex digits. A file that
// cannot be read gives 64 zeros, a digest no real download has, so it never matches
// a catalogue digest.
juce::String sha256HexOfFile (const juce::File& file);
