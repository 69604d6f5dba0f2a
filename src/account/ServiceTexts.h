#pragma once

#include <juce_core/juce_core.h>

// What the window and the command line both say of the account service's answers, in one
// place so that the two faces never drift apart.

// The service's failures arrive in capitals; both faces show them calmer.
juce::String toSentenceCase (const juce::String& text);

// A sign-in the service refused without words of its own.
inline constexpr const char* rejectedKeyText = "That key didn't pour. Check it and try again.";
