#include "install/FileDigest.h"

#include <juce_cryptography/juce_cryptography.h>

juce::String sha256HexOfFile (const juce::File& file)
{
    return juce::SHA256 (file).toHexString().removeCharacters (" ").toLowerCase();
}
