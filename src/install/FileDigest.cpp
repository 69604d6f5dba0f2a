#include "install/FileDigest.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <bcrypt.h>
#else
 #include <openssl/evp.h>
#endif

#include <array>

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

    // All zeros, as juce::SHA256 gives for a file it cannot open: no real content has
    // this digest, so a catalogue entry can never match it.
    Digest digestOf (const juce::File& file)
    {
        Digest digest {};

        juce::FileInputStream in (file);
        if (! in.openedOk())
            return digest;

        Sha256 hash;
        juce::HeapBlock<char> buffer (chunkSize);

        for (;;)
        {
            const auto got = in.read (buffer.get(), (int) chunkSize);
            if (got <= 0)
                break;

            hash.update (buffer.get(), (size_t) got);
        }

        // A read that failed part-way must not pass as the digest of a shorter file.
        if (in.getStatus().failed() || ! hash.finish (digest))
            digest.fill (0);

        return digest;
    }
} // namespace

juce::String sha256HexOfFile (const juce::File& file)
{
    const auto digest = digestOf (file);
    return juce::String::toHexString (digest.data(), (int) digest.size(), 0).toLowerCase();
}
