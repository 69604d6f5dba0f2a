/*
 * Checks an ECDSA P-256 signature over SHA-256 with OpenSSL: the public key arrives as DER
 * SubjectPublicKeyInfo and the signature as 64 raw bytes, r then s, which are rewrapped as DER
 * before EVP_DigestVerify judges the message. The unique_ptr aliases free each OpenSSL object on
 * every return path.
 */
#include "platform/Platform.h"

#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace platform
{
    namespace
    {
        // Binds an OpenSSL free function into the deleter's type, so each unique_ptr alias below
        // frees its object the matching way.
        template <typename T, void (*release) (T*)>
        struct Releaser
        {
            void operator() (T* p) const { release (p); }
        };

        using Key = std::unique_ptr<EVP_PKEY, Releaser<EVP_PKEY, EVP_PKEY_free>>;
        using Signature = std::unique_ptr<ECDSA_SIG, Releaser<ECDSA_SIG, ECDSA_SIG_free>>;
        using Context = std::unique_ptr<EVP_MD_CTX, Releaser<EVP_MD_CTX, EVP_MD_CTX_free>>;

        // Bytes in each of r and s for a 256-bit curve; a raw signature is exactly twice this, 64
        // bytes.
        constexpr size_t p256Half = 32;

        Key p256KeyFrom (const juce::MemoryBlock& publicKeyInfo)
        {
            const auto* bytes = static_cast<const unsigned char*> (publicKeyInfo.getData());
            // d2i_PUBKEY advances bytes past whatever it parsed.
            Key key (d2i_PUBKEY (nullptr, &bytes, (long) publicKeyInfo.getSize()));

            // Requiring the parse to end exactly at the block's end refuses trailing bytes; only
            // an EC key of 256 bits passes.
            if (key == nullptr || bytes != static_cast<const unsigned char*> (publicKeyInfo.getData()) + publicKeyInfo.getSize()
                || EVP_PKEY_get_base_id (key.get()) != EVP_PKEY_EC || EVP_PKEY_get_bits (key.get()) != 256)
                return {};

            return key;
        }

        // OpenSSL reads ECDSA signatures in DER; the wire carries r and s as two fixed halves.
        std::vector<unsigned char> derOf (const juce::MemoryBlock& raw)
        {
            const auto* bytes = static_cast<const unsigned char*> (raw.getData());
            Signature signature (ECDSA_SIG_new());
            auto* r = BN_bin2bn (bytes, (int) p256Half, nullptr);
            auto* s = BN_bin2bn (bytes + p256Half, (int) p256Half, nullptr);

            // ECDSA_SIG_set0 takes r and s only when it succeeds, so on failure they are still
            // ours to free.
            if (signature == nullptr || r == nullptr || s == nullptr || ECDSA_SIG_set0 (signature.get(), r, s) != 1)
            {
                BN_free (r);
                BN_free (s);
                return {};
            }

            // With a null output this call only measures; the second call below writes into the
            // buffer.
            const auto size = i2d_ECDSA_SIG (signature.get(), nullptr);
            if (size <= 0)
                return {};

            std::vector<unsigned char> der ((size_t) size);
            auto* out = der.data();
            i2d_ECDSA_SIG (signature.get(), &out);
            return der;
        }
    } // namespace

    bool verifyP256Signature (const juce::MemoryBlock& publicKeyInfo, const juce::MemoryBlock& message, const juce::MemoryBlock& signature)
    {
        // Checked first, so derOf always has both 32-byte halves to read.
        if (signature.getSize() != 2 * p256Half)
            return false;

        const auto key = p256KeyFrom (publicKeyInfo);
        const auto der = derOf (signature);
        Context context (EVP_MD_CTX_new());

        return key != nullptr && ! der.empty() && context != nullptr
            && EVP_DigestVerifyInit (context.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1
            && EVP_DigestVerify (context.get(), der.data(), der.size(), static_cast<const unsigned char*> (message.getData()), message.getSize()) == 1;
    }

    // Linux runs no Windows installers: the stand-in installers are scripts, unsigned by nature.
    juce::String HeldFile::refusesSigner (const juce::StringArray&) { return {}; }
} // namespace platform
