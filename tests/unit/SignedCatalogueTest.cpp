#include "account/HubClient.h"
#include "account/SignedCatalogue.h"
#include "support/CatalogueReply.h"
#include "support/ScratchHome.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <gtest/gtest.h>

namespace
{
    constexpr const char* localService = "http://127.0.0.1:8123";

    juce::MemoryBlock bytesOf (const juce::String& text) { return { text.toRawUTF8(), text.getNumBytesAsUTF8() }; }

    // A P-256 key of the test's own: signs as well as the demo key, but the Hub trusts it nowhere.
    juce::String freshKeyPem()
    {
        auto* key = EVP_EC_gen ("P-256");
        auto* bio = BIO_new (BIO_s_mem());
        PEM_write_bio_PrivateKey (bio, key, nullptr, nullptr, 0, nullptr, nullptr);
        char* data = nullptr;
        const auto size = BIO_get_mem_data (bio, &data);
        juce::String pem (data, (size_t) size);
        BIO_free (bio);
        EVP_PKEY_free (key);
        return pem;
    }

    juce::Array<juce::var> oneProduct()
    {
        return { catalogueReply::product ("vocalglaze", "VOCALGLAZE", "0.4.2", "https://cdn.example/GlazeSetup.exe", juce::String::repeatedString ("ab", 32)) };
    }

    SignedCatalogue signedDemo (const juce::MemoryBlock& document)
    {
        return { document, signWithDemoCatalogueKey (document), demoCatalogueKeyId() };
    }

    SignedCatalogue withDocumentText (const juce::String& text) { return signedDemo (bytesOf (text)); }
} // namespace

struct CatalogueCase
{
    const char* what;
    std::function<SignedCatalogue()> make;
    const char* service;
    juce::int64 lastSerial;
    CatalogueCheck::Verdict verdict;
};

class CatalogueChecks : public ::testing::TestWithParam<CatalogueCase>
{
};

TEST_P (CatalogueChecks, AcceptOnlyTheMakersBytesInTheirShape)
{
    const auto& c = GetParam();
    const auto check = checkCatalogue (c.make(), c.service, c.lastSerial);
    EXPECT_EQ ((int) check.verdict, (int) c.verdict) << c.what;
}

using Verdict = CatalogueCheck::Verdict;

INSTANTIATE_TEST_SUITE_P (Table, CatalogueChecks, ::testing::Values (
    CatalogueCase { "as signed", [] { return signedDemo (catalogueReply::documentBytes (oneProduct())); }, localService, 0, Verdict::accepted },
    CatalogueCase { "a serial equal to the last", [] {
                        catalogueReply::Document d;
                        d.serial = 7;
                        return signedDemo (catalogueReply::documentBytes (oneProduct(), d)); }, localService, 7, Verdict::accepted },
    CatalogueCase { "one byte changed", [] {
                        auto signed_ = signedDemo (catalogueReply::documentBytes (oneProduct()));
                        static_cast<char*> (signed_.document.getData())[signed_.document.getSize() / 2] ^= 1;
                        return signed_; }, localService, 0, Verdict::badSignature },
    CatalogueCase { "signed by another key under the demo key's id", [] {
                        const auto bytes = catalogueReply::documentBytes (oneProduct());
                        return SignedCatalogue { bytes, signWithPemKey (freshKeyPem(), bytes), demoCatalogueKeyId() }; }, localService, 0, Verdict::badSignature },
    CatalogueCase { "a signature cut short", [] {
                        auto signed_ = signedDemo (catalogueReply::documentBytes (oneProduct()));
                        signed_.signature.setSize (63);
                        return signed_; }, localService, 0, Verdict::badSignature },
    CatalogueCase { "a key id the Hub does not know", [] {
                        auto signed_ = signedDemo (catalogueReply::documentBytes (oneProduct()));
                        signed_.keyId = "0123456789abcdef";
                        return signed_; }, localService, 0, Verdict::unknownKey },
    CatalogueCase { "the demo key from a service off this machine", [] { return signedDemo (catalogueReply::documentBytes (oneProduct())); },
                    "https://account.glaze.example", 0, Verdict::unknownKey },
    CatalogueCase { "a lower serial than the last accepted", [] {
                        catalogueReply::Document d;
                        d.serial = 3;
                        return signedDemo (catalogueReply::documentBytes (oneProduct(), d)); }, localService, 4, Verdict::olderSerial },
    CatalogueCase { "not JSON", [] { return withDocumentText ("serial=1"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "an array", [] { return withDocumentText ("[1, 2]"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "no serial", [] { return withDocumentText (R"({"expires": "2099-01-01T00:00:00Z", "products": [], "signers": []})"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "serial zero", [] { return withDocumentText (R"({"serial": 0, "expires": "2099-01-01T00:00:00Z", "products": [], "signers": []})"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "serial as text", [] { return withDocumentText (R"({"serial": "5", "expires": "2099-01-01T00:00:00Z", "products": [], "signers": []})"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "serial with a fraction", [] { return withDocumentText (R"({"serial": 5.5, "expires": "2099-01-01T00:00:00Z", "products": [], "signers": []})"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "expires in local time", [] { return withDocumentText (R"({"serial": 1, "expires": "2099-01-01T00:00:00+01:00", "products": [], "signers": []})"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "products an object", [] { return withDocumentText (R"({"serial": 1, "expires": "2099-01-01T00:00:00Z", "products": {}, "signers": []})"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "no signers", [] { return withDocumentText (R"({"serial": 1, "expires": "2099-01-01T00:00:00Z", "products": []})"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "a signer that is no pin", [] { return withDocumentText (R"({"serial": 1, "expires": "2099-01-01T00:00:00Z", "products": [], "signers": ["ABCD"]})"); }, localService, 0, Verdict::notShaped },
    CatalogueCase { "a product's signers that are no pins", [] { return withDocumentText (R"({"serial": 1, "expires": "2099-01-01T00:00:00Z", "products": [{"id": "a", "signers": "x"}], "signers": []})"); }, localService, 0, Verdict::notShaped }),
    [] (const auto& named)
    {
        auto name = juce::String (named.param.what).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

struct UtcCase
{
    const char* text;
    bool valid;
};

class UtcTimes : public ::testing::TestWithParam<UtcCase>
{
};

TEST_P (UtcTimes, ReadOnlyTheExactFormAndWriteItBack)
{
    const auto& c = GetParam();
    const auto parsed = parseUtcTime (c.text);
    ASSERT_EQ (parsed.has_value(), c.valid) << c.text;
    if (parsed)
        EXPECT_EQ (formatUtcTime (*parsed), juce::String (c.text));
}

INSTANTIATE_TEST_SUITE_P (Table, UtcTimes, ::testing::Values (
    UtcCase { "2026-12-12T09:30:00Z", true },
    UtcCase { "2000-02-29T23:59:59Z", true },
    UtcCase { "1970-01-01T00:00:00Z", true },
    UtcCase { "2026-12-12 09:30:00Z", false },
    UtcCase { "2026-12-12T09:30:00", false },
    UtcCase { "2026-13-12T09:30:00Z", false },
    UtcCase { "2026-12-12T24:00:00Z", false },
    UtcCase { "2026-1-12T09:30:00Z", false },
    UtcCase { "", false }));

// What a client makes of a reply: the signed catalogue wins, a refused one changes nothing,
// and a reply without one is shown but marked as not the maker's.
class SignedReplies : public ::testing::Test
{
protected:
    void SetUp() override { ScratchHome::setVariable ("GV_HUB_API", localService); }

    static juce::StringArray idsOf (const HubClient& client)
    {
        juce::StringArray ids;
        for (const auto& product : client.getProducts())
            ids.add (product.id);
        return ids;
    }

    ScratchHome scratch;
    HubClient client;
};

TEST_F (SignedReplies, TheSignedProductsWinOverThePlainOnes)
{
    auto reply = catalogueReply::of (oneProduct());
    reply.getDynamicObject()->setProperty ("products", juce::Array<juce::var> { catalogueReply::product ("planted", "PLANTED", "9.9.9", "https://evil.example/x.exe", "") });

    EXPECT_EQ (client.applyAccount (reply), juce::String());
    EXPECT_EQ (idsOf (client), juce::StringArray ("vocalglaze"));
    EXPECT_EQ ((int) client.getTrust(), (int) HubClient::Trust::signedByMaker);
    EXPECT_EQ (client.getProducts()[0].signers, juce::StringArray (catalogueReply::demoSignerPin));
}

TEST_F (SignedReplies, AProductsOwnSignersReplaceTheSharedList)
{
    auto product = oneProduct()[0];
    product.getDynamicObject()->setProperty ("signers", juce::Array<juce::var> { juce::String::repeatedString ("1", 64) });

    ASSERT_EQ (client.applyAccount (catalogueReply::of ({ product })), juce::String());
    EXPECT_EQ (client.getProducts()[0].signers, juce::StringArray (juce::String::repeatedString ("1", 64)));
}

TEST_F (SignedReplies, ARefusedCatalogueLeavesTheProductsAsTheyWere)
{
    ASSERT_EQ (client.applyAccount (catalogueReply::of (oneProduct())), juce::String());

    auto forged = catalogueReply::of ({ catalogueReply::product ("planted", "PLANTED", "9.9.9", "https://evil.example/x.exe", juce::String::repeatedString ("cd", 32)) });
    forged.getDynamicObject()->setProperty ("catalogue", catalogueReply::catalogueField (catalogueReply::documentBytes ({}), juce::MemoryBlock (64, true)));

    EXPECT_EQ (client.applyAccount (forged), refusalText (Verdict::badSignature));
    EXPECT_EQ (idsOf (client), juce::StringArray ("vocalglaze"));
    EXPECT_EQ ((int) client.getTrust(), (int) HubClient::Trust::signedByMaker);
}

TEST_F (SignedReplies, AReplayedOlderCatalogueIsRefused)
{
    catalogueReply::Document newer, older;
    newer.serial = 12;
    older.serial = 11;

    ASSERT_EQ (client.applyAccount (catalogueReply::of (oneProduct(), newer)), juce::String());
    EXPECT_EQ (client.applyAccount (catalogueReply::of ({}, older)), refusalText (Verdict::olderSerial));
    EXPECT_EQ (idsOf (client), juce::StringArray ("vocalglaze"));
}

TEST_F (SignedReplies, AReplyWithoutASignedCatalogueIsShownButNotTrusted)
{
    ASSERT_EQ (client.applyAccount (catalogueReply::unsignedOf (oneProduct())), juce::String());
    EXPECT_EQ (idsOf (client), juce::StringArray ("vocalglaze"));
    EXPECT_EQ ((int) client.getTrust(), (int) HubClient::Trust::notSigned);
}

TEST_F (SignedReplies, AnExpiredCatalogueIsShownAndKnownToBeExpired)
{
    catalogueReply::Document expired;
    expired.expires = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

    ASSERT_EQ (client.applyAccount (catalogueReply::of (oneProduct(), expired)), juce::String());
    EXPECT_EQ (idsOf (client), juce::StringArray ("vocalglaze"));
    EXPECT_TRUE (client.isCatalogueExpired());
}
