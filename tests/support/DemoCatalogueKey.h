#pragma once

#include <juce_core/juce_core.h>

#include "account/CatalogueKeys.h"

#ifndef _WIN32
 #include <openssl/bn.h>
 #include <openssl/ecdsa.h>
 #include <openssl/evp.h>
 #include <openssl/pem.h>
#endif

// Signs catalogue documents as the local account service does, with the demo key whose
// private half lives in the repository, so tests can hand a client catalogues it accepts
// from a loopback service.

#if ! defined(HUB_DEMO_CATALOGUE_KEY_PEM) && ! defined(_WIN32)
 #error "the tests' build names the demo catalogue key's PEM file"
#endif

inline juce::String demoCatalogueKeyId()
{
    for (const auto& key : catalogueKeys())
        if (key.loopbackOnly)
            return key.id;

    return {};
}

#ifndef _WIN32
// ECDSA P-256 over SHA-256 with any PEM private key, as raw r and s (64 bytes).
inline juce::MemoryBlock signWithPemKey (const juce::String& pem, const juce::MemoryBlock& document)
{
    auto* bio = BIO_new_mem_buf (pem.toRawUTF8(), -1);
    auto* key = PEM_read_bio_PrivateKey (bio, nullptr, nullptr, nullptr);
    BIO_free (bio);

    auto* context = EVP_MD_CTX_new();
    size_t size = 0;
    juce::MemoryBlock der;

    if (key != nullptr && EVP_DigestSignInit (context, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestSign (context, nullptr, &size, static_cast<const unsigned char*> (document.getData()), document.getSize()) == 1)
    {
        der.setSize (size);
        if (EVP_DigestSign (context, static_cast<unsigned char*> (der.getData()), &size,
                            static_cast<const unsigned char*> (document.getData()), document.getSize()) == 1)
            der.setSize (size);
        else
            der.reset();
    }

    EVP_MD_CTX_free (context);
    EVP_PKEY_free (key);

    const auto* bytes = static_cast<const unsigned char*> (der.getData());
    auto* signature = der.isEmpty() ? nullptr : d2i_ECDSA_SIG (nullptr, &bytes, (long) der.getSize());
    if (signature == nullptr)
        return {};

    juce::MemoryBlock raw (64, true);
    BN_bn2binpad (ECDSA_SIG_get0_r (signature), static_cast<unsigned char*> (raw.getData()), 32);
    BN_bn2binpad (ECDSA_SIG_get0_s (signature), static_cast<unsigned char*> (raw.getData()) + 32, 32);
    ECDSA_SIG_free (signature);
    return raw;
}

inline juce::MemoryBlock signWithDemoCatalogueKey (const juce::MemoryBlock& document)
{
    return signWithPemKey (juce::File (HUB_DEMO_CATALOGUE_KEY_PEM).loadFileAsString(), document);
}
#else
// tests/windows/SignWithDemoCatalogueKey.cpp: CNG, which needs <windows.h> before the
// network tests' own socket headers.
juce::MemoryBlock signWithDemoCatalogueKey (const juce::MemoryBlock& document);
#endif
