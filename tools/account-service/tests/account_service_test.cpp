#include "AccountService.h"

#include <gtest/gtest.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <regex>
#include <set>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <utime.h>

extern char** environ;

namespace
{
using Json = nlohmann::json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// SHA-256 of the texts "abc" and "abcd", as any reference tool prints them.
const std::string abcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
const std::string abcdDigest = "88d4266fd4e6338d13b845fcf289579d209c897823b9217da3e161936f031589";

const char* const testData = R"({
    "accounts": [
        { "email": "Singer@Studio.test", "orders": [ "#1001" ], "license_keys": [ "VGLZ-AAAA-BBBB-CCCC" ] },
        { "email": "band@studio.test", "orders": [ "#2002" ], "catalogue": [ { "id": "own", "version": 7 } ] }
    ],
    "catalogue": [
        { "id": "vocalglaze", "name": "VOCALGLAZE", "version": "0.4.2", "tagline": "All-in-one vocal chain",
          "downloads": { "windows": { "file": "Setup.exe" }, "mac": "https://example.invalid/glaze.pkg" } },
        { "id": "glaze-eq", "name": "GLAZE EQ", "status": "coming_soon", "hidden": true },
        { "id": "wrong-digest", "downloads": { "windows": { "file": "Setup.exe", "sha256": "0000" } } },
        { "id": "gone", "downloads": { "windows": { "file": "Gone.exe" } } }
    ]
})";

struct TemporaryFolder
{
    TemporaryFolder()
    {
        auto pattern = (fs::temp_directory_path() / "glaze-account-XXXXXX").string();
        path = ::mkdtemp (pattern.data());
    }

    ~TemporaryFolder()
    {
        std::error_code ignored;
        fs::remove_all (path, ignored);
    }

    fs::path path;
};

void writeFile (const fs::path& file, const std::string& text)
{
    std::ofstream (file, std::ios::binary | std::ios::trunc) << text;
}

std::string readFile (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);
    return { std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
}

// File systems stamp files from a coarse clock, so a rewrite within a few
// milliseconds can keep the old time; the test moves it on as a later save would.
void rewriteFile (const fs::path& file, const std::string& text)
{
    const auto before = fs::last_write_time (file);
    writeFile (file, text);
    fs::last_write_time (file, before + 2s);
}

Json parse (const httplib::Result& result)
{
    return result ? Json::parse (result->body, nullptr, false) : Json();
}

//==============================================================================
// Made by keys/make-demo-keys.sh, which prints both.
const std::string demoKeyId = "6532496d7be0e6bb";
const std::string demoSignerPin = "a8c0a3b025a7c989120e5274ca1672b804aa2fdd69c426c74cbd7c9261ce6482";

fs::path demoKey (const char* name)
{
    return fs::path (ACCOUNT_SERVICE_DIR) / "keys" / name;
}

using Key = std::shared_ptr<EVP_PKEY>;

Key publicKeyFrom (const fs::path& pem)
{
    auto* in = BIO_new_file (pem.c_str(), "r");
    Key key (in != nullptr ? PEM_read_bio_PUBKEY (in, nullptr, nullptr, nullptr) : nullptr, EVP_PKEY_free);
    BIO_free (in);
    return key;
}

Key newKey (const char* curve, const fs::path& pem)
{
    Key key (EVP_EC_gen (curve), EVP_PKEY_free);
    auto* out = BIO_new_file (pem.c_str(), "w");
    PEM_write_bio_PrivateKey (out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    BIO_free (out);
    return key;
}

std::string fromBase64 (const std::string& text)
{
    if (text.empty() || text.size() % 4 != 0)
        return {};

    std::string bytes (text.size() / 4 * 3, '\0');
    const auto length = EVP_DecodeBlock (reinterpret_cast<unsigned char*> (bytes.data()), reinterpret_cast<const unsigned char*> (text.data()), (int) text.size());

    if (length < 0)
        return {};

    bytes.resize ((size_t) length - (size_t) std::count (text.end() - 2, text.end(), '='));
    return bytes;
}

// The Hub receives r||s; OpenSSL verifies DER, so the test converts back as the Hub's
// own verifier does.
bool verifies (const Key& key, const std::string& document, const std::string& signature)
{
    if (key == nullptr || signature.size() != 64)
        return false;

    const auto* raw = reinterpret_cast<const unsigned char*> (signature.data());
    auto* pair = ECDSA_SIG_new();
    ECDSA_SIG_set0 (pair, BN_bin2bn (raw, 32, nullptr), BN_bin2bn (raw + 32, 32, nullptr));

    unsigned char* der = nullptr;
    const auto derLength = i2d_ECDSA_SIG (pair, &der);
    ECDSA_SIG_free (pair);

    auto* context = EVP_MD_CTX_new();
    const bool good = derLength > 0 && EVP_DigestVerifyInit (context, nullptr, EVP_sha256(), nullptr, key.get()) == 1 && EVP_DigestVerify (context, der, (size_t) derLength, reinterpret_cast<const unsigned char*> (document.data()), document.size()) == 1;

    EVP_MD_CTX_free (context);
    OPENSSL_free (der);
    return good;
}

// A signed reply's catalogue, decoded; expectations print the document on failure.
struct SignedCatalogue
{
    explicit SignedCatalogue (const Json& reply)
        : present (reply.contains ("catalogue"))
        , key (reply.value ("/catalogue/key"_json_pointer, ""))
        , bytes (fromBase64 (reply.value ("/catalogue/document"_json_pointer, "")))
        , signature (fromBase64 (reply.value ("/catalogue/signature"_json_pointer, "")))
        , document (Json::parse (bytes, nullptr, false))
    {
    }

    bool present;
    std::string key, bytes, signature;
    Json document;
};

//==============================================================================
class AccountServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fs::create_directories (filesFolder() / "sub");
        writeFile (dataFile(), testData);
        writeFile (filesFolder() / "Setup.exe", "abc");
        writeFile (filesFolder() / "sub" / "Nested.exe", "nested");
        start (0ms);
    }

    void TearDown() override
    {
        stop();
    }

    void start (std::chrono::milliseconds tokenLifetime, const std::string& logFile = {})
    {
        service = std::make_unique<AccountService> (AccountService::Options{ dataFile().string(), filesFolder().string(), logFile, tokenLifetime, adminSecret, catalogueKey, signerCert, sessionLimit, busyRate });

        std::string whyNot;
        port = service->open (0, whyNot);
        ASSERT_NE (port, 0) << whyNot;

        thread = std::thread ([this]
                              { service->run(); });

        // stop() only reaches a server that has started listening.
        for (int i = 0; i < 5000 && !service->isRunning(); ++i)
            std::this_thread::sleep_for (1ms);
    }

    void stop()
    {
        if (service == nullptr)
            return;

        service->stop();
        thread.join();
        service.reset();
    }

    fs::path dataFile() const { return folder.path / "data.json"; }
    fs::path filesFolder() const { return folder.path / "files"; }
    std::string fileUrl (const std::string& name) const { return "http://127.0.0.1:" + std::to_string (port) + "/files/" + name; }

    httplib::Result post (const std::string& path, const std::string& body, const httplib::Headers& headers = {})
    {
        httplib::Client client ("127.0.0.1", port);
        return client.Post (path.c_str(), headers, body, "application/json");
    }

    httplib::Result expireTokens() { return post ("/admin/expire-tokens", "", { { "X-Admin-Secret", adminSecret } }); }

    std::string adminSecret = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    std::string catalogueKey, signerCert; // empty: the demo ones
    size_t sessionLimit = 1000;
    size_t busyRate = 0;

    httplib::Result get (const std::string& path, const std::string& authorization = {}, httplib::Headers headers = {})
    {
        httplib::Client client ("127.0.0.1", port);
        client.set_url_encode (false);

        if (!authorization.empty())
            headers.emplace ("Authorization", authorization);

        return client.Get (path.c_str(), headers);
    }

    std::string signIn (const std::string& email, const std::string& order)
    {
        return parse (post ("/v1/account/login", Json{ { "email", email }, { "order", order } }.dump())).value ("session", "");
    }

    Json licenses (const std::string& token)
    {
        const auto result = get ("/v1/account/licenses", "Bearer " + token);
        EXPECT_TRUE (result && result->status == 200);
        return parse (result);
    }

    Json catalogue (const std::string& token) { return licenses (token).value ("products", Json()); }

    SignedCatalogue signedCatalogue (const char* email, const char* order) { return SignedCatalogue (licenses (signIn (email, order))); }

    TemporaryFolder folder;
    std::unique_ptr<AccountService> service;
    std::thread thread;
    int port = 0;
};

TEST_F (AccountServiceTest, LoginChecksTheCredentialOfTheAccountWithThatEmail)
{
    struct Case
    {
        const char* fault;
        const char* body;
        int status;
        const char* email; // as the reply must spell it, or null for a refusal
        const char* message;
    };

    const Case cases[] = {
        { "order not accepted", R"({"email": "Singer@Studio.test", "order": "#1001"})", 200, "Singer@Studio.test", "" },
        { "e-mail compared with case, or not spelled as stored", R"({"email": "singer@STUDIO.test", "license_key": "VGLZ-AAAA-BBBB-CCCC"})", 200, "Singer@Studio.test", "" },
        { "key compared without case", R"({"email": "singer@studio.test", "license_key": "vglz-aaaa-bbbb-cccc"})", 200, nullptr, "Invalid license key" },
        { "wrong order accepted", R"({"email": "singer@studio.test", "order": "#1002"})", 200, nullptr, "Invalid order" },
        { "order looked for beyond the hash sign", R"({"email": "singer@studio.test", "order": "1001"})", 200, nullptr, "Invalid order" },
        { "another account's order accepted", R"({"email": "singer@studio.test", "order": "#2002"})", 200, nullptr, "Invalid order" },
        { "account without keys accepts one", R"({"email": "band@studio.test", "license_key": "VGLZ-AAAA-BBBB-CCCC"})", 200, nullptr, "Invalid license key" },
        { "unknown e-mail", R"({"email": "nobody@studio.test", "order": "#1001"})", 200, nullptr, "No account for this e-mail" },
        { "body not JSON", "email=singer@studio.test&order=%231001", 400, nullptr, "Bad request" },
        { "body not an object", R"(["singer@studio.test", "#1001"])", 400, nullptr, "Bad request" },
        { "no e-mail", R"({"order": "#1001"})", 400, nullptr, "Bad request" },
        { "no credential", R"({"email": "singer@studio.test"})", 400, nullptr, "Bad request" },
        { "two credentials", R"({"email": "singer@studio.test", "order": "#1001", "license_key": "VGLZ-AAAA-BBBB-CCCC"})", 400, nullptr, "Bad request" },
        { "credential not text", R"({"email": "singer@studio.test", "order": 1001})", 400, nullptr, "Bad request" },
    };

    std::set<std::string> tokens;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        const auto result = post ("/v1/account/login", c.body);
        ASSERT_TRUE (result);
        EXPECT_EQ (result->status, c.status);

        const auto reply = parse (result);

        if (c.email == nullptr)
        {
            EXPECT_EQ (reply, (Json{ { "ok", false }, { "message", c.message } }));
            continue;
        }

        EXPECT_EQ (reply.value ("ok", false), true);
        EXPECT_EQ (reply.value ("email", ""), c.email);

        const auto token = reply.value ("session", "");
        EXPECT_TRUE (std::regex_match (token, std::regex ("[0-9a-f]{32}"))) << token;
        EXPECT_TRUE (tokens.insert (token).second) << "token issued twice: " << token;
    }
}

TEST_F (AccountServiceTest, CatalogueFillsInServedFilesAndMissingKeys)
{
    const auto products = catalogue (signIn ("singer@studio.test", "#1001"));
    ASSERT_EQ (products.size(), 4u);

    const auto noDownload = Json{ { "url", "" }, { "sha256", "" } };

    EXPECT_EQ (products[0], (Json{ { "id", "vocalglaze" }, { "name", "VOCALGLAZE" }, { "version", "0.4.2" }, { "tagline", "All-in-one vocal chain" }, { "buy_url", "" }, { "status", "" }, { "hidden", false }, { "downloads", { { "windows", { { "url", fileUrl ("Setup.exe") }, { "sha256", abcDigest } } }, { "mac", { { "url", "https://example.invalid/glaze.pkg" }, { "sha256", "" } } } } } }));

    EXPECT_EQ (products[1]["status"], "coming_soon");
    EXPECT_EQ (products[1]["hidden"], true);
    EXPECT_EQ (products[1]["downloads"], (Json{ { "windows", noDownload }, { "mac", noDownload } }));

    // A digest written in the data file is how a test serves a download that fails its check.
    EXPECT_EQ (products[2]["downloads"]["windows"], (Json{ { "url", fileUrl ("Setup.exe") }, { "sha256", "0000" } }));
    EXPECT_EQ (products[3]["downloads"]["windows"], (Json{ { "url", fileUrl ("Gone.exe") }, { "sha256", "" } }));

    const auto own = catalogue (signIn ("band@studio.test", "#2002"));
    ASSERT_EQ (own.size(), 1u) << "an account's own catalogue replaces the shared one";
    EXPECT_EQ (own[0]["id"], "own");
    EXPECT_EQ (own[0]["version"], 7) << "values are passed on as written";
}

TEST_F (AccountServiceTest, LicensesNeedALiveBearerToken)
{
    const auto token = signIn ("singer@studio.test", "#1001");
    const auto sessionExpired = Json{ { "ok", false }, { "message", "Session expired" } };

    const auto expectRefused = [&] (const std::string& authorization)
    {
        SCOPED_TRACE ("Authorization: " + authorization);
        const auto result = get ("/v1/account/licenses", authorization);
        ASSERT_TRUE (result);
        EXPECT_EQ (result->status, 401);
        EXPECT_EQ (parse (result), sessionExpired);
    };

    const std::string refused[] = { "", "Bearer 0123456789abcdef0123456789abcdef", token, "Basic " + token, "Bearer " };

    for (const auto& authorization : refused)
        expectRefused (authorization);

    EXPECT_EQ (get ("/v1/account/licenses", "Bearer " + token)->status, 200);

    ASSERT_EQ (expireTokens()->status, 200);
    expectRefused ("Bearer " + token);

    EXPECT_EQ (get ("/v1/account/licenses", "Bearer " + signIn ("singer@studio.test", "#1001"))->status, 200) << "signing in again works after expiry";
}

TEST_F (AccountServiceTest, TokensLapseAfterTheirLifetime)
{
    // Long enough for the sign-in and the first request to fit in it on a busy machine.
    stop();
    start (2000ms);

    const auto token = signIn ("singer@studio.test", "#1001");
    EXPECT_EQ (get ("/v1/account/licenses", "Bearer " + token)->status, 200);

    std::this_thread::sleep_for (2100ms);
    EXPECT_EQ (get ("/v1/account/licenses", "Bearer " + token)->status, 401);
}

TEST_F (AccountServiceTest, EditsToDataAndServedFilesShowOnTheNextRequest)
{
    const auto token = signIn ("singer@studio.test", "#1001");
    ASSERT_EQ (catalogue (token)[0]["downloads"]["windows"]["sha256"], abcDigest);

    auto edited = std::string (testData);
    edited.replace (edited.find ("0.4.2"), 5, "0.4.3");
    rewriteFile (dataFile(), edited);
    rewriteFile (filesFolder() / "Setup.exe", "abcd");

    const auto products = catalogue (token);
    ASSERT_FALSE (products.empty()) << "a reload must not end the sessions";
    EXPECT_EQ (products[0]["version"], "0.4.3");
    EXPECT_EQ (products[0]["downloads"]["windows"]["sha256"], abcdDigest) << "stale digest of the replaced file";

    rewriteFile (dataFile(), R"({ "accounts": [)");
    EXPECT_EQ (catalogue (token)[0]["version"], "0.4.3") << "a half-saved file keeps the last good data";
}

TEST_F (AccountServiceTest, FilesAreServedByPlainNameOnly)
{
    const auto result = get ("/files/Setup.exe");
    ASSERT_TRUE (result);
    EXPECT_EQ (result->status, 200);
    EXPECT_EQ (result->body, "abc");
    EXPECT_EQ (result->get_header_value ("Content-Length"), "3");

    // data.json sits right above the files folder, so a traversal would find it.
    for (const auto* path : { "/files/../data.json", "/files/..%2Fdata.json", "/files/%2e%2e%2fdata.json", "/files/..",
                              "/files/sub/Nested.exe", "/files/sub%2FNested.exe", "/files/sub", "/files/", "/files/Missing.exe" })
    {
        const auto refused = get (path);
        ASSERT_TRUE (refused);
        EXPECT_EQ (refused->status, 404) << path;
    }
}

TEST_F (AccountServiceTest, LogMasksCredentialsAndLeavesOutTokens)
{
    const auto logFile = folder.path / "requests.log";
    stop();
    start (0ms, logFile.string());

    const auto byOrder = signIn ("singer@studio.test", "#1001");
    const auto byKey = parse (post ("/v1/account/login", R"({"email": "singer@studio.test", "license_key": "VGLZ-AAAA-BBBB-CCCC"})")).value ("session", "");
    get ("/v1/account/licenses", "Bearer " + byKey);

    // The server writes a line after answering; stopping waits for its workers.
    stop();
    const auto log = readFile (logFile);

    EXPECT_NE (log.find (R"(POST /v1/account/login 200 {"email":"singer@studio.test","order":"***"})"), std::string::npos) << log;
    EXPECT_NE (log.find ("GET /v1/account/licenses 200"), std::string::npos) << log;

    for (const auto& secret : { std::string ("#1001"), std::string ("VGLZ-AAAA-BBBB-CCCC"), byOrder, byKey })
        EXPECT_EQ (log.find (secret), std::string::npos) << secret << " leaked into the log:\n"
                                                         << log;
}

//==============================================================================
TEST_F (AccountServiceTest, CatalogueIsSignedByTheDemoKeyAndPinsTheDemoSigner)
{
    const auto demoKey = publicKeyFrom (::demoKey ("demo-catalogue.pub.pem"));
    ASSERT_NE (demoKey, nullptr);

    for (const auto& [email, order] : { std::pair ("singer@studio.test", "#1001"), std::pair ("band@studio.test", "#2002") })
    {
        SCOPED_TRACE (email);
        const auto reply = licenses (signIn (email, order));
        const SignedCatalogue signedOne (reply);

        EXPECT_EQ (signedOne.key, demoKeyId);
        EXPECT_TRUE (verifies (demoKey, signedOne.bytes, signedOne.signature));

        // Otherwise a verifier that accepts anything would pass the line above.
        auto changed = signedOne.bytes;
        changed[changed.size() / 2] ^= 1;
        EXPECT_FALSE (verifies (demoKey, changed, signedOne.signature));

        const auto& document = signedOne.document;
        ASSERT_TRUE (document.is_object()) << signedOne.bytes;
        EXPECT_EQ (document["products"], reply["products"]) << "the signed products are not the ones sent beside them";
        EXPECT_EQ (document["signers"], Json::array ({ demoSignerPin }));
        EXPECT_TRUE (document["serial"].is_number_integer() && document["serial"] >= 1) << document["serial"];

        // The expiry falls on a midnight, 30 days after the one that began today.
        const auto expires = document.value ("expires", "");
        std::tm utc{};
        ASSERT_TRUE (std::regex_match (expires, std::regex (R"(\d{4}-\d\d-\d\dT00:00:00Z)"))) << expires;
        ::strptime (expires.c_str(), "%Y-%m-%dT%H:%M:%SZ", &utc);
        const auto daysAhead = (double) (::timegm (&utc) - std::time (nullptr)) / 86400.0;
        EXPECT_TRUE (daysAhead > 29.0 && daysAhead <= 30.0) << expires;
    }
}

TEST_F (AccountServiceTest, DataFileSettingsShapeTheSignedDocumentAsWritten)
{
    struct Case
    {
        const char* fault;
        const char* patch; // JSON Patch over the test data
        const char* email;
        const char* order;
        const char* expected; // JSON pointers into the document with their values; null: no catalogue at all
    };

    const auto* singer = "singer@studio.test";
    const auto* band = "band@studio.test";

    const Case cases[] = {
        { "shared signers not taken from the data file", R"([{"op": "add", "path": "/signers", "value": ["aa", "bb"]}])", singer, "#1001", R"({"/signers": ["aa", "bb"]})" },
        { "a product's own signers dropped", R"([{"op": "add", "path": "/catalogue/0/signers", "value": ["cc"]}])", singer, "#1001", R"({"/products/0/signers": ["cc"]})" },
        { "serial not taken from the data file", R"([{"op": "add", "path": "/catalogue_serial", "value": 7}])", singer, "#1001", R"({"/serial": 7})" },
        { "expiry not taken from the data file", R"([{"op": "add", "path": "/catalogue_expires", "value": "2001-02-03T04:05:06Z"}])", singer, "#1001", R"({"/expires": "2001-02-03T04:05:06Z"})" },
        { "odd values converted instead of passed on", R"([{"op": "add", "path": "/catalogue_serial", "value": "7"}, {"op": "add", "path": "/signers", "value": "aa"}])", singer, "#1001", R"({"/serial": "7", "/signers": "aa"})" },
        { "an account's own serial loses to the shared one", R"([{"op": "add", "path": "/catalogue_serial", "value": 7}, {"op": "add", "path": "/accounts/0/catalogue_serial", "value": 9}])", singer, "#1001", R"({"/serial": 9})" },
        { "one account's serial applied to another", R"([{"op": "add", "path": "/catalogue_serial", "value": 7}, {"op": "add", "path": "/accounts/0/catalogue_serial", "value": 9}])", band, "#2002", R"({"/serial": 7})" },
        { "unsigned reply signed all the same", R"([{"op": "add", "path": "/catalogue_signed", "value": false}])", singer, "#1001", nullptr },
        { "one account's unsigned reply applied to all", R"([{"op": "add", "path": "/accounts/1/catalogue_signed", "value": false}])", singer, "#1001", "{}" },
        { "an account's unsigned reply signed", R"([{"op": "add", "path": "/accounts/1/catalogue_signed", "value": false}])", band, "#2002", nullptr },
        { "an account's own signing loses to the shared unsigned setting", R"([{"op": "add", "path": "/catalogue_signed", "value": false}, {"op": "add", "path": "/accounts/0/catalogue_signed", "value": true}])", singer, "#1001", "{}" },
    };

    const auto demoKey = publicKeyFrom (::demoKey ("demo-catalogue.pub.pem"));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        rewriteFile (dataFile(), Json::parse (testData).patch (Json::parse (c.patch)).dump());

        const auto reply = licenses (signIn (c.email, c.order));
        const SignedCatalogue signedOne (reply);
        EXPECT_FALSE (reply.value ("products", Json()).empty()) << "the plain products are sent either way";

        if (c.expected == nullptr)
        {
            EXPECT_FALSE (signedOne.present);
            continue;
        }

        EXPECT_TRUE (verifies (demoKey, signedOne.bytes, signedOne.signature));
        EXPECT_EQ (signedOne.document.value ("products", Json()), reply["products"]);

        const auto expected = Json::parse (c.expected);

        for (const auto& [pointer, value] : expected.items())
            EXPECT_EQ (signedOne.document.value (Json::json_pointer (pointer), Json()), value) << pointer << " in " << signedOne.bytes;
    }
}

// The Hub refuses a serial lower than the last one it accepted, so an edit must raise
// it and a restart must not lower it.
TEST_F (AccountServiceTest, SerialRisesWithEachEditAndHoldsAcrossRestarts)
{
    const auto serialNow = [this]
    { return signedCatalogue ("singer@studio.test", "#1001").document.value ("serial", 0LL); };

    const auto first = serialNow();
    rewriteFile (dataFile(), testData);
    const auto edited = serialNow();
    EXPECT_GT (edited, first);

    stop();
    start (0ms);
    EXPECT_EQ (serialNow(), edited);

    // A file stamped at the very start of the clock still gives a serial the Hub takes.
    const utimbuf epoch{ 0, 0 };
    ASSERT_EQ (::utime (dataFile().c_str(), &epoch), 0);
    stop();
    start (0ms);
    EXPECT_EQ (serialNow(), 1);
}

TEST_F (AccountServiceTest, KeysGivenAtStartReplaceTheDemoOnes)
{
    const auto keyFile = folder.path / "maker.pem";
    const auto key = newKey ("P-256", keyFile);

    stop();
    catalogueKey = keyFile.string();
    signerCert = demoKey ("demo-root.crt").string(); // any certificate will do as the signer
    start (0ms);

    const auto signedOne = signedCatalogue ("singer@studio.test", "#1001");
    EXPECT_TRUE (verifies (key, signedOne.bytes, signedOne.signature));
    EXPECT_FALSE (verifies (publicKeyFrom (demoKey ("demo-catalogue.pub.pem")), signedOne.bytes, signedOne.signature));

    // Worked out here as the Hub does: the first 16 hex digits of SHA-256 over the public
    // half's DER SubjectPublicKeyInfo; the root's pin the same way over its full digest.
    const auto digestOfPublicHalf = [] (EVP_PKEY* publicKey)
    {
        unsigned char* der = nullptr;
        const auto length = i2d_PUBKEY (publicKey, &der);
        unsigned char digest[32];
        EVP_Digest (der, (size_t) length, digest, nullptr, EVP_sha256(), nullptr);
        OPENSSL_free (der);

        std::string hex;
        for (const auto byte : digest)
            hex += "0123456789abcdef"[byte >> 4], hex += "0123456789abcdef"[byte & 15];
        return hex;
    };

    auto* in = BIO_new_file (signerCert.c_str(), "r");
    auto* root = PEM_read_bio_X509 (in, nullptr, nullptr, nullptr);
    BIO_free (in);
    ASSERT_NE (root, nullptr);
    const auto rootPin = digestOfPublicHalf (X509_get0_pubkey (root));
    X509_free (root);

    EXPECT_EQ (signedOne.key, digestOfPublicHalf (key.get()).substr (0, 16));
    EXPECT_EQ (signedOne.document["signers"], Json::array ({ rootPin }));
}

// A service that started without its key would send unsigned catalogues, which the Hub
// shows but cannot install from: better not to start at all and say why.
TEST_F (AccountServiceTest, OpenFailsWithTheReasonWhenAKeyCannotBeLoaded)
{
    const auto p384 = folder.path / "p384.pem";
    newKey ("P-384", p384);
    writeFile (folder.path / "garbage.pem", "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n");

    struct Case
    {
        const char* fault;
        fs::path key, certificate; // the one named is the one that must show in the reason
        bool keyIsBad;
    };

    const Case cases[] = {
        { "missing key file", folder.path / "missing.pem", demoKey ("demo-signer.crt"), true },
        { "key file that holds no key", folder.path / "garbage.pem", demoKey ("demo-signer.crt"), true },
        { "a certificate taken for a key", demoKey ("demo-signer.crt"), demoKey ("demo-signer.crt"), true },
        { "an RSA key, which the Hub cannot check", demoKey ("demo-signer.key"), demoKey ("demo-signer.crt"), true },
        { "a P-384 key, which the Hub cannot check", p384, demoKey ("demo-signer.crt"), true },
        { "missing signer certificate", demoKey ("demo-catalogue.pem"), folder.path / "missing.crt", false },
        { "a key taken for the signer certificate", demoKey ("demo-catalogue.pem"), demoKey ("demo-catalogue.pem"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fault);
        AccountService broken (AccountService::Options{ dataFile().string(), filesFolder().string(), {}, 0ms, {}, c.key.string(), c.certificate.string() });

        std::string whyNot;
        EXPECT_EQ (broken.open (0, whyNot), 0);
        EXPECT_NE (whyNot.find ((c.keyIsBad ? c.key : c.certificate).string()), std::string::npos) << whyNot;
    }
}

//==============================================================================
class ChildProcess
{
public:
    explicit ChildProcess (std::vector<std::string> arguments)
    {
        std::vector<char*> argv;

        for (auto& argument : arguments)
            argv.push_back (argument.data());

        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);

        if (posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = 0;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~ChildProcess()
    {
        if (pid == 0)
            return;

        ::kill (pid, SIGTERM);
        ::waitpid (pid, nullptr, 0);
    }

    pid_t pid = 0;
};

TEST (AccountServiceProgram, ServesTheDemoAccountOnThePortItReports)
{
    const fs::path source = ACCOUNT_SERVICE_DIR;
    TemporaryFolder folder;
    const auto portFile = folder.path / "port";

    ChildProcess service ({ ACCOUNT_SERVICE_EXE, "--port", "0", "--port-file", portFile.string(), "--data", (source / "demo-account.json").string(), "--files", (source / "demo-installer").string() });
    ASSERT_NE (service.pid, 0);

    for (int i = 0; i < 1000 && !fs::exists (portFile); ++i)
        std::this_thread::sleep_for (10ms);

    const auto port = std::atoi (readFile (portFile).c_str());
    ASSERT_GT (port, 0) << "no port file after 10 s";

    httplib::Client client ("127.0.0.1", port);
    const auto byKey = parse (client.Post ("/v1/account/login", R"({"email": "demo@glaze.test", "license_key": "VGLZ-DEMO-0000-0001"})", "application/json"));
    EXPECT_EQ (byKey.value ("ok", false), true);

    const auto byOrder = parse (client.Post ("/v1/account/login", R"({"email": "demo@glaze.test", "order": "#1001"})", "application/json"));
    ASSERT_EQ (byOrder.value ("ok", false), true);

    const auto reply = parse (client.Get ("/v1/account/licenses", { { "Authorization", "Bearer " + byOrder.value ("session", "") } }));
    EXPECT_EQ (SignedCatalogue (reply).key, demoKeyId) << "the program found no demo key of its own";

    const auto products = reply.value ("products", Json());
    ASSERT_EQ (products.size(), 8u);

    const auto& main = products[0];
    EXPECT_EQ (main["id"], "vocalglaze");
    EXPECT_EQ (main["version"], "0.4.2");
    EXPECT_EQ (main["downloads"]["windows"]["url"], "http://127.0.0.1:" + std::to_string (port) + "/files/GlazeSetup.exe");
    EXPECT_EQ (main["downloads"]["windows"]["sha256"].get<std::string>().size(), 64u);

    EXPECT_EQ (products[1]["id"], "hub");
    EXPECT_EQ (products[1]["version"], "0.5.1") << "the demo must not offer a Hub update";

    for (size_t i = 2; i < products.size(); ++i)
    {
        EXPECT_EQ (products[i]["status"], "coming_soon") << products[i]["id"];
        EXPECT_EQ (products[i]["tagline"], "Single-module glaze") << products[i]["id"];
    }

    const auto download = client.Get ("/files/GlazeSetup.exe");
    ASSERT_TRUE (download);
    EXPECT_EQ (download->body, readFile (source / "demo-installer" / "GlazeSetup.exe"));
}

//==============================================================================
// Runs the demo installer as the Hub does, directly and with a clean environment, so
// nothing from the developer's own session (a real GV_HUB_REGISTRY) leaks in.
int runProgram (const fs::path& home, const fs::path& program, const std::string& arguments, const std::string& environment)
{
    const auto command = "env -i PATH=/usr/bin:/bin HOME='" + home.string() + "' GV_DEMO_INSTALL_LOG='" + (home / "install.log").string() + "' " + environment + " '" + program.string() + "' " + arguments + " 2>/dev/null";

    const auto status = std::system (command.c_str());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

int runInstaller (const fs::path& home, const std::string& arguments, const std::string& environment = {})
{
    return runProgram (home, fs::path (ACCOUNT_SERVICE_DIR) / "demo-installer" / "GlazeSetup.exe", arguments, environment);
}

// The uninstall entry the demo installer writes beside its version, naming the stand-in
// uninstaller it puts in the stand-in Program Files folder beside the registry file.
std::string uninstallEntry (const fs::path& registryFolder, const std::string& version)
{
    const auto uninstaller = "\"" + (registryFolder / "Program Files" / "Glaze" / "Uninstall.exe").string() + "\"";
    const std::string key = R"(HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\VOCALGLAZE\)";
    const auto value = [&key] (const std::string& name, const std::string& text) { return Json (key + name).dump() + ": " + Json (text).dump(); };
    return value ("DisplayName", "Glaze") + ", " + value ("DisplayVersion", version) + ", " + value ("UninstallString", uninstaller) + ", "
           + value ("QuietUninstallString", uninstaller + " /S");
}

TEST (DemoInstaller, InstallsOnlyWhenAskedToRunSilently)
{
    TemporaryFolder home;
    const auto bundle = home.path / ".vst3" / "GLAZE.vst3";

    const std::pair<const char*, int> calls[] = { { "", 2 }, { "/s", 2 }, { "/S /D=here", 2 }, { "/S", 0 } };

    for (const auto& [arguments, exitCode] : calls)
    {
        SCOPED_TRACE (std::string ("arguments: ") + arguments);
        EXPECT_EQ (runInstaller (home.path, arguments), exitCode);
        EXPECT_EQ (fs::exists (bundle), exitCode == 0);
    }

    EXPECT_EQ (readFile (home.path / "install.log"), "\n/s\n/S /D=here\n/S\n");
    EXPECT_FALSE (fs::is_empty (bundle));

    const auto registry = Json::parse (readFile (home.path / ".config" / "VocalGlaze" / "registry.json"), nullptr, false);
    EXPECT_EQ (registry, Json::parse (R"({ "64": { "HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": "0.4.2", )"
                                      + uninstallEntry (home.path / ".config" / "VocalGlaze", "0.4.2") + R"( }, "32": {} })"));
}

TEST (DemoInstaller, MergesItsVersionIntoTheRegistryFile)
{
    TemporaryFolder home;
    const auto registryFile = home.path / "registry.json";

    writeFile (registryFile, R"({ "64": { "HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": "0.4.1", "HKEY_LOCAL_MACHINE\\Software\\OTHER\\Version": "1.0" },
                                  "32": { "HKEY_LOCAL_MACHINE\\Software\\GLAZE\\DisplayVersion": "0.4.1" } })");

    ASSERT_EQ (runInstaller (home.path, "/S", "GV_HUB_REGISTRY='" + registryFile.string() + "' GV_DEMO_VERSION=0.5.0"), 0);

    EXPECT_EQ (Json::parse (readFile (registryFile), nullptr, false),
               Json::parse (R"({ "64": { "HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": "0.5.0", "HKEY_LOCAL_MACHINE\\Software\\OTHER\\Version": "1.0", )"
                            + uninstallEntry (home.path, "0.5.0") + R"( },
                                 "32": { "HKEY_LOCAL_MACHINE\\Software\\GLAZE\\DisplayVersion": "0.4.1" } })"));
}

// Its uninstaller returns at once, as an NSIS one does, and a moment later has taken away
// the bundle, its own values and itself, and nothing of other products.
TEST (DemoInstaller, ItsUninstallerRemovesWhatItMadeAndNothingElse)
{
    TemporaryFolder home;
    const auto registryFile = home.path / "registry.json";
    writeFile (registryFile, R"({ "64": { "HKEY_LOCAL_MACHINE\\Software\\OTHER\\Version": "1.0" }, "32": {} })");
    const auto environment = "GV_HUB_REGISTRY='" + registryFile.string() + "' GV_DEMO_UNINSTALL_SECONDS=0.5";
    ASSERT_EQ (runInstaller (home.path, "/S", environment), 0);

    const auto uninstaller = home.path / "Program Files" / "Glaze" / "Uninstall.exe";
    EXPECT_EQ (runProgram (home.path, uninstaller, "", environment), 2) << "only silently";
    ASSERT_EQ (runProgram (home.path, uninstaller, "/S", environment), 0);
    EXPECT_TRUE (fs::exists (home.path / ".vst3" / "GLAZE.vst3")) << "it returned before removing anything";

    const Json untouched = Json::parse (R"({ "64": { "HKEY_LOCAL_MACHINE\\Software\\OTHER\\Version": "1.0" }, "32": {} })");
    for (int i = 0; i < 100 && Json::parse (readFile (registryFile), nullptr, false) != untouched; ++i)
        std::this_thread::sleep_for (50ms);

    EXPECT_EQ (Json::parse (readFile (registryFile), nullptr, false), untouched);
    for (int i = 0; i < 40 && fs::exists (uninstaller); ++i)
        std::this_thread::sleep_for (50ms);
    EXPECT_FALSE (fs::exists (uninstaller));
    EXPECT_FALSE (fs::exists (home.path / ".vst3" / "GLAZE.vst3"));
    EXPECT_EQ (readFile (home.path / "install.log"), "/S\nuninstall \nuninstall /S\n");
}
} // namespace

// Any local program, and any web page through the browser, can reach the port: ending
// sessions takes the secret given at start, and only requests naming this service by its
// loopback address and port are served at all.
TEST_F (AccountServiceTest, AdminRequestsNeedTheSecretGivenAtStart)
{
    const auto token = signIn ("singer@studio.test", "#1001");

    const httplib::Headers refused[] = { {}, { { "X-Admin-Secret", "" } }, { { "X-Admin-Secret", adminSecret + "0" } },
                                         { { "X-Admin-Secret", adminSecret.substr (1) } }, { { "Authorization", "Bearer " + adminSecret } } };

    for (const auto& headers : refused)
        EXPECT_EQ (post ("/admin/expire-tokens", "", headers)->status, 403);

    EXPECT_EQ (get ("/v1/account/licenses", "Bearer " + token)->status, 200) << "a refused request ended no session";
    EXPECT_EQ (expireTokens()->status, 200);
    EXPECT_EQ (get ("/v1/account/licenses", "Bearer " + token)->status, 401);
}

TEST_F (AccountServiceTest, WithoutASecretAtStartNoAdminRequestIsServed)
{
    adminSecret.clear();
    stop();
    start (0ms);

    EXPECT_EQ (post ("/admin/expire-tokens", "", { { "X-Admin-Secret", "" } })->status, 403);
}

TEST_F (AccountServiceTest, AnswersOnlyRequestsAddressedToItsLoopbackPort)
{
    const auto port = std::to_string (this->port);
    const std::string refused[] = { "evil.example", "evil.example:" + port, "127.0.0.1", "127.0.0.1:1", "localhost.evil.example:" + port,
                                    "127.0.0.2:" + port, "" };

    for (const auto& host : refused)
    {
        httplib::Client client ("127.0.0.1", this->port);
        const auto result = client.Get ("/v1/account/licenses", { { "Host", host } });
        ASSERT_TRUE (result) << host;
        EXPECT_EQ (result->status, 421) << host;
        EXPECT_EQ (post ("/admin/expire-tokens", "", { { "Host", host }, { "X-Admin-Secret", adminSecret } })->status, 421) << host;
    }

    for (const auto& host : { "127.0.0.1:" + port, "LOCALHOST:" + port, "[::1]:" + port })
    {
        httplib::Client client ("127.0.0.1", this->port);
        EXPECT_EQ (client.Get ("/v1/account/licenses", { { "Host", host } })->status, 401) << host << " is this service";
    }
}

// A page that addresses 127.0.0.1:PORT passes the Host check; its browser still says where
// the request comes from. Before, a sign-in from https://evil.example was answered with 200.
TEST_F (AccountServiceTest, RefusesWhatABrowserSendsOnAWebPagesBehalf)
{
    const auto token = signIn ("singer@studio.test", "#1001");
    const auto self = "http://127.0.0.1:" + std::to_string (port);
    const httplib::Headers refused[] = { { { "Origin", "https://evil.example" } }, { { "Origin", "null" } }, { { "Origin", self } },
                                         { { "Sec-Fetch-Site", "cross-site" } }, { { "Sec-Fetch-Site", "same-site" } },
                                         { { "Sec-Fetch-Site", "same-origin" } }, { { "Sec-Fetch-Site", "none" }, { "Origin", self } } };

    for (const auto& headers : refused)
    {
        const auto what = headers.begin()->first + ": " + headers.begin()->second;
        const auto login = post ("/v1/account/login", Json{ { "email", "singer@studio.test" }, { "order", "#1001" } }.dump(), headers);
        ASSERT_TRUE (login) << what;
        EXPECT_EQ (login->status, 403) << what;
        EXPECT_EQ (parse (login).value ("session", ""), "") << what;

        auto withToken = headers;
        withToken.emplace ("Authorization", "Bearer " + token);
        httplib::Client client ("127.0.0.1", port);
        EXPECT_EQ (client.Get ("/v1/account/licenses", withToken)->status, 403) << what;
        EXPECT_EQ (client.Get ("/files/Setup.exe", headers)->status, 403) << what;

        auto withSecret = headers;
        withSecret.emplace ("X-Admin-Secret", adminSecret);
        EXPECT_EQ (post ("/admin/expire-tokens", "", withSecret)->status, 403) << what;
    }

    EXPECT_EQ (get ("/v1/account/licenses", "Bearer " + token)->status, 200) << "no refused request ended a session";

    // What a person types into the address bar, and every client that is not a browser.
    httplib::Client client ("127.0.0.1", port);
    EXPECT_EQ (client.Get ("/files/Setup.exe", { { "Sec-Fetch-Site", "none" } })->status, 200);
    EXPECT_EQ (client.Get ("/files/Setup.exe")->status, 200);
}

// Each sign-in adds a session; before, the table grew for as long as anyone kept signing in.
TEST_F (AccountServiceTest, KeepsAtMostItsLimitOfSessionsEndingTheOldest)
{
    stop();
    sessionLimit = 3;
    start (0ms);

    std::vector<std::string> tokens;
    for (int i = 0; i < 5; ++i)
        tokens.push_back (signIn ("singer@studio.test", "#1001"));

    for (size_t i = 0; i < tokens.size(); ++i)
    {
        ASSERT_FALSE (tokens[i].empty()) << i;
        EXPECT_EQ (get ("/v1/account/licenses", "Bearer " + tokens[i])->status, i < 2 ? 401 : 200) << "sign-in " << i;
    }
}

// The tag stands for what the account is sent, not for the signature, which ECDSA draws
// afresh each time: a tag that changed with every reply would never spare a download.
TEST_F (AccountServiceTest, AnAccountsReplyIsTaggedAndNotSentAgainWhileItsTagMatches)
{
    const auto token = signIn ("singer@studio.test", "#1001");
    const auto first = get ("/v1/account/licenses", "Bearer " + token);
    ASSERT_TRUE (first && first->status == 200);
    const auto tag = first->get_header_value ("ETag");
    ASSERT_TRUE (std::regex_match (tag, std::regex (R"("[0-9a-f]{32}")"))) << tag;
    EXPECT_EQ (get ("/v1/account/licenses", "Bearer " + token)->get_header_value ("ETag"), tag);

    struct Case
    {
        std::string ifNoneMatch;
        int status;
    };

    for (const auto& c : std::vector<Case>{ { tag, 304 },
                                            { "W/" + tag, 304 },
                                            { "\"0123\", " + tag, 304 },
                                            { "*", 304 },
                                            { "\"0123\"", 200 },
                                            { tag.substr (1), 200 } })
    {
        const auto result = get ("/v1/account/licenses", "Bearer " + token, { { "If-None-Match", c.ifNoneMatch } });
        ASSERT_TRUE (result) << c.ifNoneMatch;
        EXPECT_EQ (result->status, c.status) << c.ifNoneMatch;
        EXPECT_EQ (result->get_header_value ("ETag"), tag) << c.ifNoneMatch;
        EXPECT_EQ (result->body.empty(), c.status == 304) << c.ifNoneMatch;
    }

    EXPECT_EQ (get ("/v1/account/licenses", "", { { "If-None-Match", tag } })->status, 401) << "a tag is no session";
    EXPECT_NE (licenses (signIn ("band@studio.test", "#2002")).dump(), licenses (token).dump());
    EXPECT_NE (get ("/v1/account/licenses", "Bearer " + signIn ("band@studio.test", "#2002"))->get_header_value ("ETag"), tag)
        << "another account's catalogue has its own tag";

    auto edited = std::string (testData);
    edited.replace (edited.find ("0.4.2"), 5, "0.4.3");
    rewriteFile (dataFile(), edited);

    const auto changed = get ("/v1/account/licenses", "Bearer " + token, { { "If-None-Match", tag } });
    ASSERT_TRUE (changed);
    EXPECT_EQ (changed->status, 200) << "an edited catalogue is sent again";
    EXPECT_NE (changed->get_header_value ("ETag"), tag);
}

TEST_F (AccountServiceTest, PastItsBusyRateEachRequestIsAskedToComeBackInASecond)
{
    stop();
    busyRate = 5;
    start (0ms);

    std::vector<int> statuses;
    std::string retryAfter, message;

    for (int i = 0; i < 12; ++i)
    {
        const auto result = get ("/files/Setup.exe");
        ASSERT_TRUE (result);
        statuses.push_back (result->status);
        if (result->status == 429)
        {
            retryAfter = result->get_header_value ("Retry-After");
            message = parse (result).value ("message", "");
        }
    }

    // Twelve requests take far less than a second here, so at most two windows are seen.
    EXPECT_GE (std::count (statuses.begin(), statuses.end(), 200), 5);
    EXPECT_LE (std::count (statuses.begin(), statuses.end(), 200), 10);
    EXPECT_EQ (retryAfter, "1");
    EXPECT_FALSE (message.empty());

    std::this_thread::sleep_for (1100ms);
    EXPECT_EQ (get ("/files/Setup.exe")->status, 200) << "a second later there is room again";
}
