#pragma once

#include <juce_core/juce_core.h>
#include <juce_cryptography/juce_cryptography.h>

#include <string>

// Bytes the loopback servers send as a download, and what tests check them against.

// No stretch of it repeats at any power-of-two period, so bytes resumed from the wrong
// offset, or a slice written twice or lost, change the file and its digest.
inline std::string payload (size_t size, unsigned seed = 7)
{
    std::string bytes (size, '\0');
    for (size_t i = 0; i < size; ++i)
        bytes[i] = (char) ((i * 31 + seed * 17 + (i >> 9)) & 0xff);
    return bytes;
}

// Lowercase hex, as catalogues write digests.
inline juce::String sha256Of (const std::string& bytes)
{
    return juce::SHA256 (bytes.data(), bytes.size()).toHexString();
}

inline juce::String sha256Of (const char* text)
{
    return sha256Of (std::string (text));
}

inline juce::String sha256Of (const juce::String& text)
{
    return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
}

// The file's bytes, or an empty string when it is missing or empty.
inline std::string contentsOf (const juce::File& file)
{
    juce::MemoryBlock block;
    if (! file.loadFileAsData (block) || block.getSize() == 0)
        return {};
    return { static_cast<const char*> (block.getData()), block.getSize() };
}
