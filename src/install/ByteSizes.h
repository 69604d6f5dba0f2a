#pragma once

#include <juce_core/juce_core.h>

// Sizes as the user reads them, in decimal units as the disk's own tools count them.

// A stored size, rounded: "840 KB", "212 MB", "1.4 GB".
juce::String sizeText (juce::int64 bytes);

// A download under way: "48.2 of 147.9 MB · 12.3 MB/s". Without a known total (0 or less)
// the bytes alone; with no rate yet (below 0) no rate. Figures are cut, not rounded, so
// the received part reaches the total only when the last byte has come.
juce::String transferText (juce::int64 received, juce::int64 total, double bytesPerSecond);
