#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

// Installers that have installed on this machine, so that installing the same version
// again needs no download, and going back to the version before needs none either. Two
// per product at most: the one of the digest the catalogue names, and the newest of an
// earlier version. A kept file's name carries its product, the digest it was verified
// against and the version it installed, so the folder itself is the record and a file
// can never be seen apart from what it was kept as. A kept file is never run where it
// lies: a job copies it into its own folder and checks the copy as it checks a download.
class KeptInstallers
{
public:
    struct Kept
    {
        juce::File file;
        juce::String sha256, version;
    };

    // The product's kept installer when it was verified against exactly this digest, else none.
    static juce::File find (const juce::String& productId, const juce::String& sha256);

    // The newest installer kept for the product of a version older than this one, other
    // than the catalogue's own: a catalogue may give the same bytes a new version.
    static std::optional<Kept> earlier (const juce::String& productId, const juce::String& olderThan, const juce::String& currentSha256);

    // Takes over an installer just verified and installed as the product's kept one, then
    // lets go of all but it and the newest earlier version. False when it cannot be kept;
    // the install stands either way. Where a studio's policy keeps no installers (which
    // find and earlier then never offer either), it lets go of all the product's.
    static bool keep (const juce::String& productId, const juce::String& sha256, const juce::String& version, const juce::File& installer);

    // Keeps, of the product's installers, the one of the catalogue's digest and the newest
    // of a version older than the catalogue's; removes the rest.
    static void forgetOutdated (const juce::String& productId, const juce::String& sha256, const juce::String& version);
    static void forget (const juce::String& productId) { forgetOutdated (productId, {}, {}); }

    static juce::int64 totalBytes();
    static void removeAll();

    // Writes a copy of a kept installer into a file that must not exist yet; stops, false,
    // once cancelled is set.
    static bool copy (const juce::File& kept, const juce::File& target, const std::atomic<bool>& cancelled);

private:
    static juce::Array<juce::File> keptFiles();
    static std::vector<Kept> keptFor (const juce::String& productId);
};
