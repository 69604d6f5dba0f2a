#pragma once

#include <juce_core/juce_core.h>

// The Hub's own files in its data folder: the session and the kept catalogue. On POSIX
// they are the user's alone from their first byte; the Windows profile folder already is.

// Replaces the file whole: written beside it and renamed over it, so a crash never leaves half a file.
bool replacePrivately (const juce::File& file, const juce::String& text);

void createPrivateFolder (const juce::File& folder);
