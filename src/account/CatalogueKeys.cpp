/*
 * Builds, once, the list of catalogue-signing keys from base64 text set at build time, with maker
 * keys first and the demo key last. Each key is named by a short hash of its DER bytes. A key is
 * looked up by that name, and loopback-only keys are allowed only when the service URL's host is a
 * loopback one.
 */
#include "account/CatalogueKeys.h"

#include "account/ServiceUrl.h"

#include <juce_cryptography/juce_cryptography.h>

// Set by the build from PEM files: the base64 bodies of DER SubjectPublicKeyInfo blocks,
// the maker's separated by commas.
#ifndef HUB_MAKER_CATALOGUE_KEYS
 #define HUB_MAKER_CATALOGUE_KEYS ""
#endif
#ifndef HUB_DEMO_CATALOGUE_KEY
 #define HUB_DEMO_CATALOGUE_KEY ""
#endif

namespace
{
    void addKey (std::vector<CatalogueKey>& keys, const juce::String& base64, bool loopbackOnly)
    {
        juce::MemoryOutputStream der;
        // Empty or undecodable text adds no key and reports nothing.
        if (base64.isEmpty() || ! juce::Base64::convertFromBase64 (der, base64))
            return;

        CatalogueKey key;
        key.publicKeyInfo = der.getMemoryBlock();
        key.id = catalogueKeyIdOf (key.publicKeyInfo);
        key.loopbackOnly = loopbackOnly;
        keys.push_back (std::move (key));
    }

    std::vector<CatalogueKey> compiledKeys()
    {
        std::vector<CatalogueKey> keys;

        for (const auto& maker : juce::StringArray::fromTokens (HUB_MAKER_CATALOGUE_KEYS, ",", ""))
            addKey (keys, maker.trim(), false);

        addKey (keys, HUB_DEMO_CATALOGUE_KEY, true);
        return keys;
    }
} // namespace

const std::vector<CatalogueKey>& catalogueKeys()
{
    // Built on the first call only; later calls share the same list.
    static const auto keys = compiledKeys();
    return keys;
}

juce::String catalogueKeyIdOf (const juce::MemoryBlock& publicKeyInfo)
{
    // SHA-256 gives 64 hex digits; the first 16 cover 8 of its 32 bytes.
    return juce::SHA256 (publicKeyInfo).toHexString().substring (0, 16);
}

const CatalogueKey* findCatalogueKey (const juce::String& keyId, const juce::String& serviceUrl)
{
    const auto origin = parseOrigin (serviceUrl);
    // A URL that does not parse counts as not local, so loopback-only keys are passed over; among
    // matching ids the first in list order wins.
    const auto isLocalService = origin.has_value() && isLoopbackHost (origin->host);

    for (const auto& key : catalogueKeys())
        if (key.id == keyId && (isLocalService || ! key.loopbackOnly))
            return &key;

    return nullptr;
}
