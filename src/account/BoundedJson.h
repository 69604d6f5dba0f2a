#pragma once

#include <juce_core/juce_core.h>

// juce::JSON::parse for text from outside: the service's replies and the files the Hub
// reads. JUCE's parser recurses once per level of nesting and gathers a number's digits
// in a fixed-size integer without a check, so deep nesting runs the thread out of stack
// and a long run of digits overflows. Text that could do either is refused, as if it
// were not JSON: nothing the Hub reads nests more than a few levels or needs such numbers.
juce::var parseBoundedJson (const juce::String& text);
