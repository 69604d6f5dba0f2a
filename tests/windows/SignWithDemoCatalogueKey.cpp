#include "support/DemoCatalogueKey.h"

#include <windows.h>
#include <bcrypt.h>

namespace
{
    // The PEM's path comes from tests/windows/run-windows-tests.sh as a Windows path: the
    // build's own path of the file means nothing inside the Wine prefix.
    juce::MemoryBlock demoCatalogueKeyDer()
    {
        const auto pem = juce::File (juce::SystemStats::getEnvironmentVariable ("HUB_TEST_CATALOGUE_KEY", {})).loadFileAsString();
        const auto base64 = pem.fromFirstOccurrenceOf ("-----BEGIN PRIVATE KEY-----", false, false)
                                .upToFirstOccurrenceOf ("-----END PRIVATE KEY-----", false, false)
                                .removeCharacters (" \r\n");
        juce::MemoryOutputStream der;
        return juce::Base64::convertFromBase64 (der, base64) ? der.getMemoryBlock() : juce::MemoryBlock();
    }

    // CNG takes a private key as its own blob of X, Y and the secret. An unencrypted PKCS#8
    // P-256 key as openssl writes it always has one layout, so the three are read at fixed
    // places once the header and the public point's tag stand where that layout puts them.
    constexpr unsigned char pkcs8Header[] = { 0x30, 0x81, 0x87, 0x02, 0x01, 0x00, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86,
                                              0x48, 0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d,
                                              0x03, 0x01, 0x07, 0x04, 0x6d, 0x30, 0x6b, 0x02, 0x01, 0x01, 0x04, 0x20 };
    constexpr unsigned char pointTag[] = { 0xa1, 0x44, 0x03, 0x42, 0x00, 0x04 };
    constexpr size_t secretAt = sizeof (pkcs8Header), pointTagAt = secretAt + 32, pointAt = pointTagAt + sizeof (pointTag);

    juce::MemoryBlock privateBlobOf (const juce::MemoryBlock& der)
    {
        const auto* bytes = static_cast<const char*> (der.getData());
        if (der.getSize() != pointAt + 64 || memcmp (bytes, pkcs8Header, sizeof (pkcs8Header)) != 0
            || memcmp (bytes + pointTagAt, pointTag, sizeof (pointTag)) != 0)
            return {};

        juce::MemoryBlock blob (sizeof (BCRYPT_ECCKEY_BLOB) + 96);
        auto* header = static_cast<BCRYPT_ECCKEY_BLOB*> (blob.getData());
        header->dwMagic = BCRYPT_ECDSA_PRIVATE_P256_MAGIC;
        header->cbKey = 32;
        blob.copyFrom (bytes + pointAt, sizeof (BCRYPT_ECCKEY_BLOB), 64);
        blob.copyFrom (bytes + secretAt, sizeof (BCRYPT_ECCKEY_BLOB) + 64, 32);
        return blob;
    }
} // namespace

juce::MemoryBlock signWithDemoCatalogueKey (const juce::MemoryBlock& document)
{
    auto blob = privateBlobOf (demoCatalogueKeyDer());
    if (blob.isEmpty())
        return {};

    BCRYPT_ALG_HANDLE ecdsa = nullptr, sha256 = nullptr;
    BCRYPT_KEY_HANDLE key = nullptr;
    unsigned char digest[32] = {};
    juce::MemoryBlock signature (64);
    ULONG written = 0;

    const auto signedIt = BCRYPT_SUCCESS (BCryptOpenAlgorithmProvider (&ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0))
                       && BCRYPT_SUCCESS (BCryptOpenAlgorithmProvider (&sha256, BCRYPT_SHA256_ALGORITHM, nullptr, 0))
                       && BCRYPT_SUCCESS (BCryptImportKeyPair (ecdsa, nullptr, BCRYPT_ECCPRIVATE_BLOB, &key,
                                                               static_cast<PUCHAR> (blob.getData()), (ULONG) blob.getSize(), 0))
                       && BCRYPT_SUCCESS (BCryptHash (sha256, nullptr, 0, static_cast<PUCHAR> (const_cast<void*> (document.getData())),
                                                      (ULONG) document.getSize(), digest, sizeof (digest)))
                       && BCRYPT_SUCCESS (BCryptSignHash (key, nullptr, digest, sizeof (digest), static_cast<PUCHAR> (signature.getData()),
                                                          (ULONG) signature.getSize(), &written, 0))
                       && written == signature.getSize();

    if (key != nullptr)
        BCryptDestroyKey (key);
    if (sha256 != nullptr)
        BCryptCloseAlgorithmProvider (sha256, 0);
    if (ecdsa != nullptr)
        BCryptCloseAlgorithmProvider (ecdsa, 0);

    return signedIt ? signature : juce::MemoryBlock();
}
