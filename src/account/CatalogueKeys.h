#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// The public keys whose catalogues the Hub accepts. The maker's are set when the Hub is
// built (a current one and the next, so a key can be replaced by a Hub update before it is
// retired); the local account service's demo key is public, so it counts only for a
// service on this machine.
struct CatalogueKey
{
    juce::String id; // the first 16 hex digits of the SHA-256 of publicKeyInfo
    juce::MemoryBlock publicKeyInfo; // DER SubjectPublicKeyInfo
    bool loopbackOnly = false;
};

const std::vector<CatalogueKey>& catalogueKeys();

// The key with this id that may sign for the service at serviceUrl, or null.
const CatalogueKey* findCatalogueKey (const juce::String& keyId, const juce::String& serviceUrl);

juce::String catalogueKeyIdOf (const juce::MemoryBlock& publicKeyInfo);
