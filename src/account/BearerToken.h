#pragma once

#include <juce_core/juce_core.h>

// The session token goes into a request header as it stands, so only the characters a
// bearer token may have are accepted (letters, digits, "-._~+/", then "=" padding), and at
// most 4 KiB of them: a line break inside one would add header lines of the sender's choice.
bool isBearerToken (const juce::String& token);
