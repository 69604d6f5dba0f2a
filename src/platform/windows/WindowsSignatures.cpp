/*
 * Checks two kinds of signature with the Windows crypto APIs: a raw ECDSA P-256 signature over a
 * message, and the Authenticode signature of a held file whose signing key must match a pinned
 * hash. verifyP256Signature opens an Algorithm, imports the key through PublicKey, hashes the
 * message with sha256Of and lets BCrypt verify. HeldFile::refusesSigner rewinds the open handle
 * and runs a TrustCheck. It then checks the chain with chainFailure, finds the signing certificate
 * with signerCertificate and compares publicKeyPinOf against the pinned list, returning the first
 * reason it finds, or empty text when all pass. The wrapper classes release their BCrypt and
 * WinVerifyTrust state on every return path.
 */
#include "platform/Platform.h"

#include <windows.h>
#include <bcrypt.h>
#include <wincrypt.h>
#include <wintrust.h>
#include <softpub.h>

#include <array>
#include <optional>

namespace platform
{
    namespace
    {
        using Digest = std::array<unsigned char, 32>;

        // Every P-256 key's DER SubjectPublicKeyInfo is this header and then X and Y, 32 bytes
        // each: anything else is not a key we verify with, so no ASN.1 parser is needed.
        constexpr unsigned char p256InfoHeader[] = { 0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                                                     0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04 };
        // Size in bytes of one coordinate or one signature half, so a key body and a raw signature
        // are each 64 bytes.
        constexpr size_t p256Half = 32;

        // Owns a BCrypt provider handle; when opening fails the handle stays null, and every user
        // tests it rather than catching anything.
        class Algorithm
        {
        public:
            explicit Algorithm (LPCWSTR name)
            {
                if (! BCRYPT_SUCCESS (BCryptOpenAlgorithmProvider (&handle, name, nullptr, 0)))
                    handle = nullptr;
            }

            ~Algorithm()
            {
                if (handle != nullptr)
                    BCryptCloseAlgorithmProvider (handle, 0);
            }

            BCRYPT_ALG_HANDLE handle = nullptr;

            JUCE_DECLARE_NON_COPYABLE (Algorithm)
        };

        class PublicKey
        {
        public:
            PublicKey (const Algorithm& algorithm, const juce::MemoryBlock& publicKeyInfo)
            {
                // Any size or header mismatch leaves the handle null, which verifyP256Signature
                // turns into false.
                if (algorithm.handle == nullptr || publicKeyInfo.getSize() != sizeof (p256InfoHeader) + 2 * p256Half
                    || memcmp (publicKeyInfo.getData(), p256InfoHeader, sizeof (p256InfoHeader)) != 0)
                    return;

                // The import blob is the BCRYPT_ECCKEY_BLOB header followed directly by X then Y;
                // cbKey gives the length of one coordinate, not of both.
                juce::MemoryBlock blob (sizeof (BCRYPT_ECCKEY_BLOB) + 2 * p256Half);
                auto* header = static_cast<BCRYPT_ECCKEY_BLOB*> (blob.getData());
                header->dwMagic = BCRYPT_ECDSA_PUBLIC_P256_MAGIC;
                header->cbKey = (ULONG) p256Half;
                // Copies the 64 bytes that follow the header in publicKeyInfo to the offset just
                // past the blob header.
                blob.copyFrom (static_cast<const char*> (publicKeyInfo.getData()) + sizeof (p256InfoHeader), sizeof (BCRYPT_ECCKEY_BLOB), 2 * p256Half);

                if (! BCRYPT_SUCCESS (BCryptImportKeyPair (algorithm.handle, nullptr, BCRYPT_ECCPUBLIC_BLOB, &handle,
                                                           static_cast<PUCHAR> (blob.getData()), (ULONG) blob.getSize(), 0)))
                    handle = nullptr;
            }

            ~PublicKey()
            {
                if (handle != nullptr)
                    BCryptDestroyKey (handle);
            }

            BCRYPT_KEY_HANDLE handle = nullptr;

            JUCE_DECLARE_NON_COPYABLE (PublicKey)
        };

        // Opens a fresh provider for each call; gives nothing when the provider cannot open or
        // hashing fails. The const_cast only suits BCryptHash's non-const parameter, and the size
        // is narrowed to ULONG.
        std::optional<Digest> sha256Of (const void* data, size_t size)
        {
            Algorithm sha256 (BCRYPT_SHA256_ALGORITHM);
            Digest digest {};

            if (sha256.handle == nullptr
                || ! BCRYPT_SUCCESS (BCryptHash (sha256.handle, nullptr, 0, static_cast<PUCHAR> (const_cast<void*> (data)), (ULONG) size,
                                                 digest.data(), (ULONG) digest.size())))
                return std::nullopt;

            return digest;
        }

        // Fixed eight-digit hex for error texts, so 5 becomes "0x00000005".
        juce::String hexOf (DWORD code) { return "0x" + juce::String::toHexString ((juce::int64) code).paddedLeft ('0', 8); }

        // The state WinVerifyTrust keeps between its verify and close calls: the signer and
        // the chain it built are read from it, and it must be closed whatever happens.
        class TrustCheck
        {
        public:
            // The path is kept as a member because fileInfo points into it for the whole life of
            // the check. Passing the held handle makes WinVerifyTrust read through that same
            // handle.
            TrustCheck (const juce::File& file, HANDLE handle)
                : path (file.getFullPathName())
            {
                fileInfo.cbStruct = sizeof (fileInfo);
                fileInfo.pcwszFilePath = path.toWideCharPointer();
                fileInfo.hFile = handle;

                data.cbStruct = sizeof (data);
                data.dwUIChoice = WTD_UI_NONE;
                data.fdwRevocationChecks = WTD_REVOKE_NONE;
                data.dwUnionChoice = WTD_CHOICE_FILE;
                data.pFile = &fileInfo;
                // VERIFY keeps provider state in data.hWVTStateData, which signer() reads until
                // the destructor closes it.
                data.dwStateAction = WTD_STATEACTION_VERIFY;
                // Nothing fetched from the network: an installer is checked the same offline.
                data.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;

                // INVALID_HANDLE_VALUE as the window means no interactive UI; the result is stored
                // for failure() to translate.
                status = WinVerifyTrust (static_cast<HWND> (INVALID_HANDLE_VALUE), &action, &data);
            }

            ~TrustCheck()
            {
                // Closing frees the provider state, so any signer or certificate pointer taken
                // from this check is invalid afterwards.
                data.dwStateAction = WTD_STATEACTION_CLOSE;
                WinVerifyTrust (static_cast<HWND> (INVALID_HANDLE_VALUE), &action, &data);
            }

            // Empty text means the trust check passed; both "no signature" codes are reported the
            // same way.
            juce::String failure() const
            {
                switch (status)
                {
                    case ERROR_SUCCESS: return {};
                    case TRUST_E_NOSIGNATURE:
                    case TRUST_E_SUBJECT_FORM_UNKNOWN: return "no signature";
                    case TRUST_E_BAD_DIGEST: return "signature does not match the file";
                    default: return "signature not valid (" + hexOf ((DWORD) status) + ")";
                }
            }

            // Index 0 is the primary signer, not a countersigner; null when no provider state is
            // available.
            CRYPT_PROVIDER_SGNR* signer() const
            {
                auto* provider = WTHelperProvDataFromStateData (data.hWVTStateData);
                return provider != nullptr ? WTHelperGetProvSignerFromChain (provider, 0, FALSE, 0) : nullptr;
            }

        private:
            juce::String path;
            GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
            WINTRUST_FILE_INFO fileInfo {};
            WINTRUST_DATA data {};
            LONG status = TRUST_E_NOSIGNATURE;

            JUCE_DECLARE_NON_COPYABLE (TrustCheck)
        };

        // Wine's WinVerifyTrust passes a SHA-256-signed leaf under a root nobody trusts, and
        // its Authenticode policy passes a chain that stops at an issuer it never found
        // (Windows' refuses both), so the chain's own error bits are read as well.
        juce::String chainFailure (PCCERT_CHAIN_CONTEXT chain)
        {
            CERT_CHAIN_POLICY_PARA policy {};
            policy.cbSize = sizeof (policy);
            CERT_CHAIN_POLICY_STATUS status {};
            status.cbSize = sizeof (status);

            // A failed call, where the policy could not be evaluated, is reported apart from a
            // policy that ran and rejected the chain.
            if (! CertVerifyCertificateChainPolicy (CERT_CHAIN_POLICY_AUTHENTICODE, chain, &policy, &status))
                return "chain policy not checked (" + hexOf (GetLastError()) + ")";

            if (status.dwError != 0)
                return "chain not trusted (" + hexOf (status.dwError) + ")";

            // Only these bits of the chain's summary status reject the file here.
            constexpr DWORD untrusted = CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_NOT_SIGNATURE_VALID
                                      | CERT_TRUST_IS_CYCLIC | CERT_TRUST_IS_REVOKED | CERT_TRUST_IS_EXPLICIT_DISTRUST;

            if (const auto errors = chain->TrustStatus.dwErrorStatus & untrusted; errors != 0)
                return "chain not trusted (status " + hexOf (errors) + ")";

            return {};
        }

        // The certificate the signature names by issuer and serial, taken from the chain that
        // was verified: a signature may carry other certificates in any order.
        PCCERT_CONTEXT signerCertificate (const CRYPT_PROVIDER_SGNR& signer)
        {
            // Without the signer's issuer and serial, or without any simple chain, there is
            // nothing to match against.
            if (signer.psSigner == nullptr || signer.pChainContext == nullptr || signer.pChainContext->cChain == 0)
                return nullptr;

            // Only the first simple chain is searched; its elements run from the leaf towards the
            // root.
            const auto& chain = *signer.pChainContext->rgpChain[0];

            for (DWORD i = 0; i < chain.cElement; ++i)
            {
                auto* info = chain.rgpElement[i]->pCertContext->pCertInfo;

                // Both the issuer name and the serial must match, since either one alone can
                // repeat across certificates.
                if (CertCompareCertificateName (X509_ASN_ENCODING, &info->Issuer, &signer.psSigner->Issuer)
                    && CertCompareIntegerBlob (&info->SerialNumber, &signer.psSigner->SerialNumber))
                    return chain.rgpElement[i]->pCertContext;
            }

            return nullptr;
        }

        // The pin is the SHA-256 of the DER-encoded SubjectPublicKeyInfo, as 64 lowercase hex
        // digits; empty if encoding or hashing fails.
        juce::String publicKeyPinOf (PCCERT_CONTEXT certificate)
        {
            BYTE* encoded = nullptr;
            DWORD size = 0;

            // With CRYPT_ENCODE_ALLOC_FLAG and no encode parameters, the buffer is allocated for
            // the caller and released with LocalFree.
            if (! CryptEncodeObjectEx (X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, &certificate->pCertInfo->SubjectPublicKeyInfo,
                                       CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &size))
                return {};

            const auto digest = sha256Of (encoded, size);
            LocalFree (encoded);

            return digest.has_value() ? juce::String::toHexString (digest->data(), (int) digest->size(), 0).toLowerCase() : juce::String();
        }
    } // namespace

    bool verifyP256Signature (const juce::MemoryBlock& publicKeyInfo, const juce::MemoryBlock& message, const juce::MemoryBlock& signature)
    {
        // Only the raw 64-byte r-then-s form is accepted; a DER-wrapped signature fails here
        // before any key work is done.
        if (signature.getSize() != 2 * p256Half)
            return false;

        const Algorithm ecdsa (BCRYPT_ECDSA_P256_ALGORITHM);
        const PublicKey key (ecdsa, publicKeyInfo);
        // ECDSA signs the digest, so the message is hashed first and no padding information is
        // passed to BCryptVerifySignature.
        auto digest = sha256Of (message.getData(), message.getSize());

        return key.handle != nullptr && digest.has_value()
            && BCRYPT_SUCCESS (BCryptVerifySignature (key.handle, nullptr, digest->data(), (ULONG) digest->size(),
                                                      static_cast<PUCHAR> (const_cast<void*> (signature.getData())), (ULONG) signature.getSize(), 0));
    }

    // Returns empty text when the file passes and otherwise one short reason, checked in order:
    // the signature, the chain, the certificate, then the pin.
    juce::String HeldFile::refusesSigner (const juce::StringArray& pinnedSigners)
    {
        if (! isOpen())
            return "file not open";

        // The digest has just read the handle to its end; the check reads it from the start.
        LARGE_INTEGER start {};
        SetFilePointerEx (reinterpret_cast<HANDLE> (handle), start, nullptr, FILE_BEGIN);

        // The check outlives every use of signer and certificate below, because both point into
        // its state and are freed when it is destroyed.
        const TrustCheck check (file, reinterpret_cast<HANDLE> (handle));
        if (const auto failure = check.failure(); failure.isNotEmpty())
            return failure;

        const auto* signer = check.signer();
        if (signer == nullptr || signer->pChainContext == nullptr)
            return "no signer";

        if (const auto failure = chainFailure (signer->pChainContext); failure.isNotEmpty())
            return failure;

        const auto* certificate = signerCertificate (*signer);
        if (certificate == nullptr)
            return "signer certificate not in its chain";

        const auto pin = publicKeyPinOf (certificate);
        // The comparison ignores case, so pins listed in uppercase hex also match; the reason text
        // carries the computed pin, which is empty when none could be computed.
        if (pin.isEmpty() || ! pinnedSigners.contains (pin, true))
            return "signer not pinned (" + pin + ")";

        return {};
    }
} // namespace platform
