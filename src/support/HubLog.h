#pragma once

#include <juce_core/juce_core.h>

// A short record of what the Hub did, for the moment a support desk asks what failed:
// two files of at most 1 MB in the Hub's data folder, the older one set aside when the
// newer is full. Every line is masked on its way in; the session token is never given.
namespace hubLog
{
    constexpr juce::int64 maxFileBytes = 1024 * 1024;

    void write (const juce::String& line);

    juce::File currentFile();
    juce::File previousFile();
} // namespace hubLog

// "d***@glaze.test": enough for a person to recognise their own address.
juce::String maskEmail (const juce::String& email);

// "VGLZ-****-****-0001": the product's prefix and the last group, as a receipt shows it.
juce::String maskKey (const juce::String& key);

// The one mask for all that leaves the program in a log or a support file: every web
// address without its query, fragment and password, and every e-mail address, license
// key and order number found anywhere in the text, masked.
juce::String maskSecrets (const juce::String& text);
