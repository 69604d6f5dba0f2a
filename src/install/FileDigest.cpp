#include "install/FileDigest.h"

#include "platform/Platform.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <bcrypt.h>
#else
 #include <openssl/evp.h>
#endif

#include <array>
#include <optional>

// juce::SHA256 is a portable C++ loop that reads a model-sized download about eight
// times slower than the system's own SHA-256, which uses the CPU's SHA or vector
// instructions. The check runs while the user watches "Checking the download...",
// so it goes to the platform: CNG on Windows, OpenSSL's libcrypto elsewhere.
namespace
{
    using Digest = std::array<juce::uint8, 32>;

    constexpr size_t chunkSize = 1 << 20;

#if JUCE_WINDOWS
    class Sha256
    {
    public:
        Sha256()
        {
            // Without an object buffer CNG allocates its own (Windows 7 and later).
            ok = BCRYPT_SUCCESS (BCryptOpenAlgorithmProvider (&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))
                 && BCRYPT_SUCCESS (BCryptCreateHash (algorithm, &hash, nullptr, 0, nullptr, 0, 0));
        }

        ~Sha256()
        {
            if (hash != nullptr)
                BCryptDestroyHash (hash);

            if (algorithm != nullptr)
                BCryptCloseAlgorithmProvider (algorithm, 0);
        }

        void update (const void* data, size_t size)
        {
            ok = ok && BCRYPT_SUCCESS (BCryptHashData (hash, static_cast<PUCHAR> (const_cast<void*> (data)), (ULONG) size, 0));
        }

        bool finish (Digest& out)
        {
            return ok && BCRYPT_SUCCESS (BCryptFinishHash (hash, out.data(), (ULONG) out.size(), 0));
        }

    private:
        BCRYPT_ALG_HANDLE algorithm = nullptr;
        BCRYPT_HASH_HANDLE hash = nullptr;
        bool ok = false;

        JUCE_DECLARE_NON_COPYABLE (Sha256)
    };
#else
    class Sha256
    {
    public:
        Sha256()
            : context (EVP_MD_CTX_new())
        {
            ok = context != nullptr && EVP_DigestInit_ex (context, EVP_sha256(), nullptr) == 1;
        }

        ~Sha256() { EVP_MD_CTX_free (context); }

        void update (const void* data, size_t size)
        {
            ok = ok && EVP_DigestUpdate (context, data, size) == 1;
        }

        bool finish (Digest& out)
        {
            return ok && EVP_DigestFinal_ex (context, out.data(), nullptr) == 1;
        }

    private:
        EVP_MD_CTX* context = nullptr;
        bool ok = false;

        JUCE_DECLARE_NON_COPYABLE (Sha256)
    };
#endif

    std::optional<Digest> digestThrough (platform::HeldFile& in)
    {
        if (! in.isOpen())
            return std::nullopt;

        Sha256 hash;
        juce::HeapBlock<char> buffer (chunkSize);

        for (;;)
        {
            const auto got = in.read (buffer.get(), (int) chunkSize);

            // A read that failed part-way must not pass as the digest of a shorter file.
            if (got < 0)
                return std::nullopt;

            if (got == 0)
                break;

            hash.update (buffer.get(), (size_t) got);
        }

        Digest digest {};
        if (! hash.finish (digest))
            return std::nullopt;

        return digest;
    }
} // namespace

juce::String sha256HexOf (platform::HeldFile& file)
{
    const auto digest = digestThrough (file);
    if (! digest.has_value())
        return {};

    return juce::String::toHexString (digest->data(), (int) digest->size(), 0).toLowerCase();
}

juce::String sha256HexOfFile (const juce::File& file)
{
    platform::HeldFile held (file);
    return sha256HexOf (held);
}

bool isSha256Hex (const juce::String& text)
{
    const auto digest = text.trim();
    return digest.length() == 64 && digest.containsOnly ("0123456789abcdefABCDEF");
}
