#include "platform/Platform.h"

// Placeholder until the CNG and Authenticode checks land: refuses everything.
namespace platform
{
    bool verifyP256Signature (const juce::MemoryBlock&, const juce::MemoryBlock&, const juce::MemoryBlock&) { return false; }

    juce::String HeldFile::refusesSigner (const juce::StringArray&) { return "not built yet"; }
} // namespace platform
