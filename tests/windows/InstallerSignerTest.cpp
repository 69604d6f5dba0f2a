#include "WindowsTestSupport.h"

#include "install/FileDigest.h"
#include "install/HubInstaller.h"
#include "install/KeptInstallers.h"
#include "platform/Platform.h"
#include "support/CatalogueReply.h"
#include "support/DemoCatalogueKey.h"
#include "support/StandInInstaller.h"

#include <bcrypt.h>

#include <functional>
#include <vector>

// The installer gate as Windows reports it, in a prefix that trusts the demo root as a
// customer's machine trusts the maker's: only a file whose Authenticode signature matches
// its bytes, whose chain ends at a trusted root, and whose signer's key the catalogue pins
// may run. tests/windows/run-windows-tests.sh signs copies of the stand-in installer in
// each way the gate must tell apart and computes the pins with openssl.
namespace
{
    juce::File signedInput (const juce::String& name)
    {
        return wintest::inputFolder ("HUB_TEST_SIGNED").getChildFile (name);
    }

    juce::String pinOf (const juce::String& signer)
    {
        return signedInput (signer + ".pin").loadFileAsString().trim();
    }

    juce::File makerSigned() { return wintest::besideTests ("exit_with.exe"); }

    juce::File copyWithByteChanged (const juce::File& original, const juce::File& folder)
    {
        juce::MemoryBlock bytes;
        original.loadFileAsData (bytes);
        // Inside the DOS stub's message: covered by the signature, never run.
        static_cast<char*> (bytes.getData())[0x60] ^= 0x01;
        const auto changed = folder.getChildFile ("changed.exe");
        changed.replaceWithData (bytes.getData(), bytes.getSize());
        return changed;
    }

    juce::File standInWithOrders (const juce::File& folder)
    {
        const auto bytes = StandInInstaller { 0, 0, false, 1000 }.bytes();
        const auto file = folder.getChildFile ("stand-in.exe");
        file.replaceWithData (bytes.data(), bytes.size());
        return file;
    }

    struct GateCase
    {
        const char* name;
        std::function<juce::File (const juce::File& scratch)> installer;
        std::vector<const char*> pinned; // by the names run-windows-tests.sh gives the signers
        const char* refusal; // empty: the file passes
    };

    void PrintTo (const GateCase& row, std::ostream* out) { *out << row.name; }

    class InstallerGate : public testing::TestWithParam<GateCase>
    {
    };
} // namespace

TEST_P (InstallerGate, RunsOnlyTheMakersUnchangedSignedInstaller)
{
    const auto& row = GetParam();
    wintest::ScratchFolder scratch;
    const auto file = row.installer (scratch.folder);
    ASSERT_TRUE (file.existsAsFile()) << file.getFullPathName();

    platform::HeldFile held (file);
    ASSERT_TRUE (held.isOpen());
    // As the worker does: the digest first, through the same handle, which leaves it at the end.
    EXPECT_TRUE (sha256HexOf (held).isNotEmpty());

    juce::StringArray signers;
    for (const auto* name : row.pinned)
        signers.add (pinOf (name));

    const auto refusal = held.refusesSigner (signers);
    if (juce::String (row.refusal).isEmpty())
        EXPECT_EQ (refusal, juce::String()) << row.name;
    else
        EXPECT_TRUE (refusal.contains (row.refusal)) << row.name << ": refused with \"" << refusal << "\", expected \"" << row.refusal << "\"";
}

INSTANTIATE_TEST_SUITE_P (
    Signatures, InstallerGate,
    testing::Values (
        GateCase { "unsigned", [] (const juce::File&) { return signedInput ("unsigned.exe"); }, { "maker" }, "no signature" },
        GateCase { "not a program at all", [] (const juce::File& folder)
                   {
                       const auto text = folder.getChildFile ("setup.exe");
                       text.replaceWithText ("@echo off\r\n");
                       return text;
                   },
                   { "maker" }, "no signature" },
        GateCase { "the maker's, one byte changed", [] (const juce::File& folder) { return copyWithByteChanged (makerSigned(), folder); },
                   { "maker" }, "does not match the file" },
        // Its signer is pinned too, so only the chain can refuse it. The root bears the
        // trusted root's name; without it in the signature the chain stops at the leaf,
        // which Wine's own policy lets pass.
        GateCase { "a root the machine does not trust", [] (const juce::File&) { return signedInput ("stranger-root.exe"); },
                   { "maker", "stranger" }, "chain not trusted" },
        GateCase { "a root the machine does not trust, in the signature", [] (const juce::File&) { return signedInput ("stranger-root-included.exe"); },
                   { "maker", "stranger" }, "chain not trusted" },
        GateCase { "another key under the trusted root", [] (const juce::File&) { return signedInput ("other-key.exe"); },
                   { "maker" }, "signer not pinned" },
        GateCase { "another key under the trusted root, pinned", [] (const juce::File&) { return signedInput ("other-key.exe"); },
                   { "other-key" }, "" },
        GateCase { "the maker's, nothing pinned", [] (const juce::File&) { return makerSigned(); }, {}, "signer not pinned" },
        GateCase { "the maker's", [] (const juce::File&) { return makerSigned(); }, { "other-key", "maker" }, "" },
        GateCase { "a stand-in installer, its orders inside the signature", [] (const juce::File& folder) { return standInWithOrders (folder); },
                   { "maker" }, "" }));

// The download tests' stand-in installers are files of their own (the kept-installer and
// resume tests tell them apart by digest and size), each still the demo maker's program,
// which the tests' catalogues pin.
TEST (InstallerGate, StandInInstallersAreDistinctFilesOfThePinnedMaker)
{
    wintest::ScratchFolder scratch;
    const auto standIn = standInWithOrders (scratch.folder);

    EXPECT_NE (sha256HexOfFile (standIn), sha256HexOfFile (makerSigned()));
    EXPECT_GT (standIn.getSize(), makerSigned().getSize() + 1000);
    EXPECT_EQ (pinOf ("maker"), catalogueReply::demoSignerPin);
}

// Through the worker: the download that passes its digest is still refused before elevation
// when its signer is not pinned, is never started and is not kept for reinstalling.
TEST (InstallerGate, TheWorkerRunsAndKeepsOnlyAPinnedSignersInstaller)
{
    const auto files = wintest::inputFolder ("HUB_TEST_FILES");
    const auto filesUrl = juce::SystemStats::getEnvironmentVariable ("HUB_TEST_FILES_URL", {});
    ASSERT_TRUE (files.isDirectory() && filesUrl.isNotEmpty());

    struct Row
    {
        const char* name;
        juce::File installer;
        bool runs;
    };

    const Row rows[] = {
        { "another key under the trusted root", signedInput ("other-key.exe"), false },
        { "the maker's", makerSigned(), true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto served = files.getChildFile ("GateSetup.exe");
        ASSERT_TRUE (row.installer.copyFileTo (served));
        const auto digest = sha256HexOfFile (served);
        KeptInstallers::forget ("gate-test");

        wintest::ScratchFolder scratch;
        const auto log = scratch.folder.getChildFile ("starts.log");
        SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", log.getFullPathName().toWideCharPointer());

        bool finished = false, ok = false;
        juce::String text;
        HubInstaller installer;
        ASSERT_TRUE (installer.start ("gate-test", filesUrl + "/GateSetup.exe", digest,
                                      [&] (bool resultOk, juce::String resultText)
                                      {
                                          finished = true;
                                          ok = resultOk;
                                          text = resultText;
                                      },
                                      {}, juce::StringArray (catalogueReply::demoSignerPin)));

        EXPECT_TRUE (pumpUntil ([&] { return finished && ! installer.isThreadRunning(); }, 60000));
        SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", nullptr);

        EXPECT_EQ (ok, row.runs) << text;
        EXPECT_EQ (text, row.runs ? juce::String ("Installed. Rescan plug-ins in your DAW.") : juce::String (HubInstaller::notSignedByMakerText));
        EXPECT_EQ (log.existsAsFile(), row.runs) << "started: " << log.loadFileAsString();
        EXPECT_EQ (KeptInstallers::find ("gate-test", digest).existsAsFile(), row.runs);

        KeptInstallers::forget ("gate-test");
        served.deleteFile();
    }
}

// The catalogue's signature as CNG checks it: the demo key's public half as openssl wrote
// it, documents signed with its private half here.
namespace
{
    juce::MemoryBlock derOfPem (const juce::File& pem)
    {
        const auto base64 = pem.loadFileAsString().fromFirstOccurrenceOf ("-----\n", false, false).upToFirstOccurrenceOf ("-----END", false, false).removeCharacters (" \r\n");
        juce::MemoryOutputStream der;
        juce::Base64::convertFromBase64 (der, base64);
        return der.getMemoryBlock();
    }

    juce::MemoryBlock demoPublicKeyInfo()
    {
        const juce::File key (juce::SystemStats::getEnvironmentVariable ("HUB_TEST_CATALOGUE_KEY", {}));
        return derOfPem (key.getSiblingFile ("demo-catalogue.pub.pem"));
    }

    // A fresh P-256 key's public half, in the DER form openssl writes.
    juce::MemoryBlock otherPublicKeyInfo()
    {
        static const unsigned char header[] = { 0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01, 0x06,
                                                0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04 };
        BCRYPT_ALG_HANDLE ecdsa = nullptr;
        BCRYPT_KEY_HANDLE key = nullptr;
        unsigned char blob[sizeof (BCRYPT_ECCKEY_BLOB) + 64] = {};
        ULONG size = 0;

        BCryptOpenAlgorithmProvider (&ecdsa, BCRYPT_ECDSA_P256_ALGORITHM, nullptr, 0);
        BCryptGenerateKeyPair (ecdsa, &key, 256, 0);
        BCryptFinalizeKeyPair (key, 0);
        BCryptExportKey (key, nullptr, BCRYPT_ECCPUBLIC_BLOB, blob, sizeof (blob), &size, 0);
        BCryptDestroyKey (key);
        BCryptCloseAlgorithmProvider (ecdsa, 0);

        juce::MemoryBlock info (header, sizeof (header));
        info.append (blob + sizeof (BCRYPT_ECCKEY_BLOB), 64);
        return info;
    }

    juce::MemoryBlock withByteChanged (juce::MemoryBlock bytes, size_t at)
    {
        static_cast<char*> (bytes.getData())[at] ^= 0x01;
        return bytes;
    }

    const juce::String document ("{\"serial\": 7, \"products\": []}");
    juce::MemoryBlock documentBytes() { return { document.toRawUTF8(), document.getNumBytesAsUTF8() }; }
} // namespace

TEST (CatalogueSignatureOnWindows, VerifiesOnlyTheKeysUnchangedSignature)
{
    const auto key = demoPublicKeyInfo();
    ASSERT_EQ (key.getSize(), 91u) << "HUB_TEST_CATALOGUE_KEY names the demo key: run through tests/windows/run-windows-tests.sh";
    const auto message = documentBytes();
    const auto signature = signWithDemoCatalogueKey (message);
    ASSERT_EQ (signature.getSize(), 64u) << "CNG could not sign with the demo key";

    struct Row
    {
        const char* name;
        juce::MemoryBlock key, message, signature;
        bool verifies;
    };

    const Row rows[] = {
        { "the demo key's signature", key, message, signature, true },
        { "one byte of the document changed", key, withByteChanged (message, 3), signature, false },
        { "one byte of s changed", key, message, withByteChanged (signature, 40), false },
        { "another key", otherPublicKeyInfo(), message, signature, false },
        { "a signature one byte short", key, message, juce::MemoryBlock (signature.getData(), 63), false },
        { "a key that is not P-256", withByteChanged (key, 20), message, signature, false },
        { "no key", {}, message, signature, false },
    };

    for (const auto& row : rows)
        EXPECT_EQ (platform::verifyP256Signature (row.key, row.message, row.signature), row.verifies) << row.name;
}
