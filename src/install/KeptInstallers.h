#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

// Installers that have installed on this machine, so that installing the same version
// again needs no download. One per product, the newest: its name carries the digest it
// was verified against, and it goes as soon as the catalogue names another digest for
// that product. A kept file is never run where it lies: a job copies it into its own
// folder and checks the copy as it checks a download.
class KeptInstallers
{
public:
    // The product's kept installer when it was verified against exactly this digest, else none.
    static juce::File find (const juce::String& productId, const juce::String& sha256);

    // Takes over an installer just verified and installed as the product's kept one, in
    // place of any other. False when it cannot be kept; the install stands either way.
    static bool keep (const juce::String& productId, const juce::String& sha256, const juce::File& installer);

    // Removes whatever is kept for the product under any other digest.
    static void forgetAllBut (const juce::String& productId, const juce::String& sha256);
    static void forget (const juce::String& productId) { forgetAllBut (productId, {}); }

    static juce::int64 totalBytes();
    static void removeAll();

    // Writes a copy of a kept installer into a file that must not exist yet; stops, false,
    // once cancelled is set.
    static bool copy (const juce::File& kept, const juce::File& target, const std::atomic<bool>& cancelled);

private:
    static juce::Array<juce::File> keptFiles();
};
