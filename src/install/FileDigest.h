#pragma once

#include <juce_core/juce_core.h>

// SHA-256 of a file as read back from disk, as 64 lower-case hex digits. A file that
// cannot be read hashes as no data, so it can never match a catalogue digest.
juce::String sha256HexOfFile (const juce::File& file);
