#include "AccountService.h"

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <random>
#include <sstream>
#include <vector>

#include <sys/stat.h>

namespace
{
using Json = AccountService::Json;
namespace fs = std::filesystem;

void reply (httplib::Response& res, int status, const Json& body)
{
    res.status = status;
    res.set_content (body.dump(), "application/json");
}

void fail (httplib::Response& res, int status, const std::string& message)
{
    reply (res, status, Json{ { "ok", false }, { "message", message } });
}

std::string lowerAscii (std::string text)
{
    std::transform (text.begin(), text.end(), text.begin(), [] (unsigned char c)
                    { return (char) std::tolower (c); });
    return text;
}

// Reads text from the hand-edited data file, where a wrong type must not stop the service.
std::string textOf (const Json& object, const char* key)
{
    const auto item = object.find (key);
    return item != object.end() && item->is_string() ? item->get<std::string>() : std::string();
}

bool listContains (const Json& account, const char* key, const std::string& wanted)
{
    const auto list = account.find (key);

    if (list == account.end() || !list->is_array())
        return false;

    return std::any_of (list->begin(), list->end(), [&] (const Json& item)
                        { return item.is_string() && item.get<std::string>() == wanted; });
}

// Only a bare file name may reach the files folder, so nothing outside it can be named.
bool isPlainName (const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of (std::string ("/\\\0", 3)) == std::string::npos;
}

std::string hexOf (const unsigned char* bytes, size_t length)
{
    std::string hex;

    for (size_t i = 0; i < length; ++i)
    {
        char pair[3];
        std::snprintf (pair, sizeof (pair), "%02x", bytes[i]);
        hex += pair;
    }

    return hex;
}

std::string sha256OfFile (const fs::path& file)
{
    std::ifstream in (file, std::ios::binary);

    if (!in)
        return {};

    auto* context = EVP_MD_CTX_new();
    EVP_DigestInit_ex (context, EVP_sha256(), nullptr);

    char buffer[65536];

    while (in.read (buffer, sizeof (buffer)) || in.gcount() > 0)
        EVP_DigestUpdate (context, buffer, (size_t) in.gcount());

    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex (context, digest, &length);
    EVP_MD_CTX_free (context);

    return hexOf (digest, length);
}

std::string percentEncode (const std::string& name)
{
    std::string encoded;

    for (const unsigned char c : name)
    {
        if (std::isalnum (c) || c == '-' || c == '.' || c == '_' || c == '~')
        {
            encoded += (char) c;
        }
        else
        {
            char escape[4];
            std::snprintf (escape, sizeof (escape), "%%%02X", c);
            encoded += escape;
        }
    }

    return encoded;
}

// The log may be shared in bug reports, so credentials are masked and the body of a
// reply (which carries the session token) is never written.
std::string maskedBody (const std::string& body)
{
    auto json = Json::parse (body, nullptr, false);

    if (json.is_discarded())
        return "(" + std::to_string (body.size()) + " bytes, not JSON)";

    if (json.is_object())
        for (const auto* key : { "license_key", "order" })
            if (json.contains (key))
                json[key] = "***";

    return json.dump();
}

std::string bearerToken (const httplib::Request& req)
{
    const std::string prefix = "Bearer ";
    const auto header = req.get_header_value ("Authorization");

    if (header.compare (0, prefix.size(), prefix) != 0)
        return {};

    return header.substr (prefix.size());
}

//==============================================================================
struct OpenSslFree
{
    void operator() (BIO* p) const { BIO_free (p); }
    void operator() (EVP_PKEY* p) const { EVP_PKEY_free (p); }
    void operator() (EVP_MD_CTX* p) const { EVP_MD_CTX_free (p); }
    void operator() (X509* p) const { X509_free (p); }
    void operator() (ECDSA_SIG* p) const { ECDSA_SIG_free (p); }
};

template <typename Type>
using Owned = std::unique_ptr<Type, OpenSslFree>;

std::string base64Of (const unsigned char* bytes, size_t length)
{
    std::string text (4 * ((length + 2) / 3) + 1, '\0');
    text.resize ((size_t) EVP_EncodeBlock (reinterpret_cast<unsigned char*> (text.data()), bytes, (int) length));
    return text;
}

std::string base64Of (const std::string& bytes)
{
    return base64Of (reinterpret_cast<const unsigned char*> (bytes.data()), bytes.size());
}

// A key's public half as DER SubjectPublicKeyInfo: what key ids and signer pins are made from.
std::vector<unsigned char> publicKeyDer (const EVP_PKEY* key)
{
    const auto length = i2d_PUBKEY (key, nullptr);

    if (length <= 0)
        return {};

    std::vector<unsigned char> der ((size_t) length);
    auto* out = der.data();
    i2d_PUBKEY (key, &out);
    return der;
}

std::string sha256Hex (const std::vector<unsigned char>& bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;

    if (bytes.empty() || EVP_Digest (bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        return {};

    return hexOf (digest, length);
}

std::string entityTag (const std::string& content)
{
    return "\"" + sha256Hex ({ content.begin(), content.end() }).substr (0, 32) + "\"";
}

// If-None-Match lists tags, weak or strong, or is "*"; a match is by the weak comparison.
bool matchesEntityTag (const std::string& ifNoneMatch, const std::string& tag)
{
    std::stringstream list (ifNoneMatch);

    for (std::string item; std::getline (list, item, ',');)
    {
        const auto first = item.find_first_not_of (" \t");
        const auto last = item.find_last_not_of (" \t");

        if (first == std::string::npos)
            continue;

        item = item.substr (first, last - first + 1);

        if (item.rfind ("W/", 0) == 0)
            item = item.substr (2);

        if (item == "*" || item == tag)
            return true;
    }

    return false;
}

// Without this, OpenSSL would stop and ask on the terminal for an encrypted key's passphrase.
int refusePassphrase (char*, int, int, void*)
{
    return -1;
}

Owned<EVP_PKEY> readPrivateKey (const std::string& file)
{
    Owned<BIO> in (BIO_new_file (file.c_str(), "r"));
    return Owned<EVP_PKEY> (in != nullptr ? PEM_read_bio_PrivateKey (in.get(), nullptr, refusePassphrase, nullptr) : nullptr);
}

Owned<X509> readCertificate (const std::string& file)
{
    Owned<BIO> in (BIO_new_file (file.c_str(), "r"));
    return Owned<X509> (in != nullptr ? PEM_read_bio_X509 (in.get(), nullptr, refusePassphrase, nullptr) : nullptr);
}

bool isP256 (const EVP_PKEY* key)
{
    char group[64] = {};
    return EVP_PKEY_is_a (key, "EC") && EVP_PKEY_get_group_name (key, group, sizeof (group), nullptr) == 1 && std::string (group) == "prime256v1";
}

// Stable through the day, so replies of one day differ only where the data file does.
std::string defaultExpiry()
{
    constexpr std::time_t day = 24 * 60 * 60;
    const auto now = std::time (nullptr);
    const std::time_t expires = now - now % day + 30 * day;

    std::tm utc{};
    gmtime_r (&expires, &utc);

    char text[32];
    std::strftime (text, sizeof (text), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The serial must rise with every edit and survive restarts without a state file of our
// own; the data file's modification time does both.
long long modifiedSeconds (const std::string& file)
{
    struct stat status = {};
    return ::stat (file.c_str(), &status) == 0 ? std::max<long long> (1, (long long) status.st_mtime) : 1;
}
} // namespace

//==============================================================================
struct AccountService::CatalogueSigner
{
    static std::unique_ptr<CatalogueSigner> load (const std::string& keyFile, const std::string& certificateFile, std::string& whyNot)
    {
        auto signer = std::make_unique<CatalogueSigner>();
        signer->key = readPrivateKey (keyFile);

        if (signer->key == nullptr || !isP256 (signer->key.get()))
        {
            whyNot = "cannot load the catalogue key " + keyFile + ": not an unencrypted PEM P-256 private key";
            return nullptr;
        }

        const auto certificate = readCertificate (certificateFile);

        if (certificate == nullptr)
        {
            whyNot = "cannot load the signer certificate " + certificateFile + ": not a PEM certificate";
            return nullptr;
        }

        signer->keyId = sha256Hex (publicKeyDer (signer->key.get())).substr (0, 16);
        signer->signerPin = sha256Hex (publicKeyDer (X509_get0_pubkey (certificate.get())));
        return signer;
    }

    // ECDSA over SHA-256 as raw r||s, the form the Hub's verifiers on every platform take;
    // OpenSSL writes DER, where r and s may be shorter or carry a sign byte. Empty on failure.
    std::string sign (const std::string& bytes) const
    {
        const auto der = derSignature (bytes);
        const unsigned char* in = der.data();
        const Owned<ECDSA_SIG> signature (der.empty() ? nullptr : d2i_ECDSA_SIG (nullptr, &in, (long) der.size()));

        if (signature == nullptr)
            return {};

        unsigned char raw[64];

        if (BN_bn2binpad (ECDSA_SIG_get0_r (signature.get()), raw, 32) != 32 || BN_bn2binpad (ECDSA_SIG_get0_s (signature.get()), raw + 32, 32) != 32)
            return {};

        return base64Of (raw, sizeof (raw));
    }

    std::vector<unsigned char> derSignature (const std::string& bytes) const
    {
        const Owned<EVP_MD_CTX> context (EVP_MD_CTX_new());
        const auto* data = reinterpret_cast<const unsigned char*> (bytes.data());
        size_t length = 0;

        if (context == nullptr || EVP_DigestSignInit (context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 || EVP_DigestSign (context.get(), nullptr, &length, data, bytes.size()) != 1)
            return {};

        std::vector<unsigned char> der (length);

        if (EVP_DigestSign (context.get(), der.data(), &length, data, bytes.size()) != 1)
            return {};

        der.resize (length);
        return der;
    }

    Owned<EVP_PKEY> key;
    std::string keyId;
    std::string signerPin;
};

AccountService::AccountService (Options optionsToUse)
    : options (std::move (optionsToUse))
{
    if (options.catalogueKeyFile.empty())
        options.catalogueKeyFile = GLAZE_DEMO_KEYS "/demo-catalogue.pem";

    if (options.signerCertFile.empty())
        options.signerCertFile = GLAZE_DEMO_KEYS "/demo-signer.crt";

    using Handler = void (AccountService::*) (const httplib::Request&, httplib::Response&);

    const auto route = [this] (Handler handler)
    {
        return [this, handler] (const httplib::Request& req, httplib::Response& res)
        { (this->*handler) (req, res); };
    };

    server.Post ("/v1/account/login", route (&AccountService::handleLogin));
    server.Get ("/v1/account/licenses", route (&AccountService::handleLicenses));
    server.Get (R"(/files/(.*))", route (&AccountService::handleFile));
    server.Post ("/admin/expire-tokens", route (&AccountService::handleExpireTokens));

    // A web page can make a browser send requests here, and a DNS name rebound to
    // 127.0.0.1 even read the answers; such requests carry their own name as Host. A page
    // that addresses 127.0.0.1:PORT itself passes that check, but its browser says where
    // the request comes from, which the Hub and scripts never do.
    server.set_pre_routing_handler ([this] (const httplib::Request& req, httplib::Response& res)
                                    {
                                        if (!isAddressedToUs (req))
                                        {
                                            reply (res, 421, Json{ { "ok", false }, { "message", "Wrong host" } });
                                            return httplib::Server::HandlerResponse::Handled;
                                        }

                                        if (comesFromAWebPage (req))
                                        {
                                            reply (res, 403, Json{ { "ok", false }, { "message", "Not for web pages" } });
                                            return httplib::Server::HandlerResponse::Handled;
                                        }

                                        if (isOverBusyRate())
                                        {
                                            res.set_header ("Retry-After", "1");
                                            reply (res, 429, Json{ { "ok", false }, { "message", "The service is busy. Try again in a moment." } });
                                            return httplib::Server::HandlerResponse::Handled;
                                        }

                                        return httplib::Server::HandlerResponse::Unhandled;
                                    });
}

bool AccountService::isAddressedToUs (const httplib::Request& req) const
{
    const auto host = lowerAscii (req.get_header_value ("Host"));
    const auto suffix = ":" + std::to_string (port);

    for (const auto* name : { "127.0.0.1", "localhost", "[::1]" })
        if (host == name + suffix)
            return true;

    return false;
}

// Counted in whole seconds, so a client told to come back in one second finds room.
bool AccountService::isOverBusyRate()
{
    if (options.busyRate == 0)
        return false;

    std::lock_guard<std::mutex> guard (rateLock);
    const auto now = std::chrono::steady_clock::now();

    if (now - rateWindowStart >= std::chrono::seconds (1))
    {
        rateWindowStart = now;
        requestsInWindow = 0;
    }

    return ++requestsInWindow > options.busyRate;
}

// Browsers add Origin to every cross-site request that could change something and to
// every fetch; Sec-Fetch-Site is "none" only when the user typed the address themselves.
bool AccountService::comesFromAWebPage (const httplib::Request& req)
{
    return req.has_header ("Origin") || (req.has_header ("Sec-Fetch-Site") && lowerAscii (req.get_header_value ("Sec-Fetch-Site")) != "none");
}

// Compared in full whatever the first difference, so the time taken tells nothing.
bool AccountService::carriesAdminSecret (const httplib::Request& req) const
{
    const auto given = req.get_header_value ("X-Admin-Secret");
    const auto& wanted = options.adminSecret;

    if (wanted.empty() || given.size() != wanted.size())
        return false;

    unsigned char difference = 0;
    for (size_t i = 0; i < wanted.size(); ++i)
        difference |= (unsigned char) (given[i] ^ wanted[i]);

    return difference == 0;
}

AccountService::~AccountService()
{
    stop();
}

int AccountService::open (int portToUse, std::string& whyNot)
{
    if (!loadData (whyNot))
        return 0;

    // Refusing to start is the point: a service that fell back to unsigned replies would
    // look like an older one and hide the broken key from whoever runs it.
    signer = CatalogueSigner::load (options.catalogueKeyFile, options.signerCertFile, whyNot);

    if (signer == nullptr)
        return 0;

    if (!options.logFile.empty())
    {
        log.open (options.logFile, std::ios::app);

        if (!log)
        {
            whyNot = "cannot open the log file " + options.logFile;
            return 0;
        }
    }

    if (log.is_open() || options.onAnswer)
        server.set_logger ([this] (const httplib::Request& req, const httplib::Response& res)
                           {
                               if (log.is_open())
                                   logRequest (req, res);
                               if (options.onAnswer)
                                   options.onAnswer (req, res);
                           });

    if (portToUse == 0)
        port = server.bind_to_any_port ("127.0.0.1");
    else
        port = server.bind_to_port ("127.0.0.1", portToUse) ? portToUse : 0;

    if (port <= 0)
    {
        whyNot = "cannot listen on 127.0.0.1:" + std::to_string (portToUse);
        port = 0;
    }

    return port;
}

bool AccountService::run()
{
    return server.listen_after_bind();
}

void AccountService::stop()
{
    server.stop();
}

bool AccountService::isRunning() const
{
    return server.is_running();
}

//==============================================================================
void AccountService::handleLogin (const httplib::Request& req, httplib::Response& res)
{
    const auto body = Json::parse (req.body, nullptr, false);

    const auto textAt = [&body] (const char* key) -> const Json*
    {
        const auto item = body.find (key);
        return item != body.end() && item->is_string() ? &*item : nullptr;
    };

    const auto* email = body.is_object() ? textAt ("email") : nullptr;
    const auto* key = body.is_object() ? textAt ("license_key") : nullptr;
    const auto* order = body.is_object() ? textAt ("order") : nullptr;

    if (email == nullptr || (key == nullptr) == (order == nullptr))
        return fail (res, 400, "Bad request");

    std::lock_guard<std::mutex> guard (lock);
    reloadDataIfChanged();

    const auto* account = findAccount (email->get<std::string>());

    if (account == nullptr)
        return fail (res, 200, "No account for this e-mail");

    if (key != nullptr && !listContains (*account, "license_keys", key->get<std::string>()))
        return fail (res, 200, "Invalid license key");

    if (order != nullptr && !listContains (*account, "orders", order->get<std::string>()))
        return fail (res, 200, "Invalid order");

    const auto storedEmail = textOf (*account, "email");
    const auto token = newToken();
    addSession (token, storedEmail);

    reply (res, 200, Json{ { "ok", true }, { "email", storedEmail }, { "session", token } });
}

// Anyone who can reach the port can sign in again and again; the table stays bounded and
// the sessions of people actually using it, the newest, survive.
void AccountService::addSession (const std::string& token, const std::string& email)
{
    while (!sessions.empty() && sessions.size() >= std::max<size_t> (options.sessionLimit, 1))
    {
        const auto oldest = std::min_element (sessions.begin(), sessions.end(), [] (const auto& a, const auto& b)
                                              { return a.second.number < b.second.number; });
        sessions.erase (oldest);
    }

    sessions[token] = { email, std::chrono::steady_clock::now() + options.tokenLifetime, ++sessionsStarted };
}

void AccountService::handleLicenses (const httplib::Request& req, httplib::Response& res)
{
    std::lock_guard<std::mutex> guard (lock);
    reloadDataIfChanged();

    const auto session = sessions.find (bearerToken (req));

    if (session == sessions.end())
        return fail (res, 401, "Session expired");

    const bool expired = options.tokenLifetime.count() > 0 && std::chrono::steady_clock::now() >= session->second.expiry;
    const auto* account = findAccount (session->second.email);

    // An account removed from the data file while signed in ends its sessions too.
    if (expired || account == nullptr)
    {
        sessions.erase (session);
        return fail (res, 401, "Session expired");
    }

    auto body = Json{ { "ok", true }, { "products", catalogueFor (*account) } };
    const auto* isSigned = settingFor (*account, "catalogue_signed");

    // Older services sent the products alone; a data file can still ask for that reply.
    const bool signs = isSigned == nullptr || *isSigned != false;
    const auto document = signs ? catalogueDocument (*account, body["products"]).dump() : std::string();

    // Taken from what is signed and the key that signs it rather than the signature, which
    // differs every time: a new key is news to a Hub even over the same products.
    const auto tag = entityTag (signer->keyId + document + body["products"].dump());
    res.set_header ("ETag", tag);

    if (matchesEntityTag (req.get_header_value ("If-None-Match"), tag))
    {
        res.status = 304;
        return;
    }

    if (signs)
    {
        body["catalogue"] = signedCatalogue (document);

        if (body["catalogue"]["signature"] == "")
            return fail (res, 500, "Cannot sign the catalogue");
    }

    reply (res, 200, body);
}

void AccountService::handleFile (const httplib::Request& req, httplib::Response& res)
{
    const auto file = servedFile (req.matches[1]);
    FileStamp stamp;

    if (file.empty() || !stampOf (file, stamp))
        return fail (res, 404, "Not found");

    auto in = std::make_shared<std::ifstream> (file, std::ios::binary);

    if (!*in)
        return fail (res, 404, "Not found");

    // Streamed with a known length, so a client can show download progress.
    res.set_content_provider ((size_t) stamp.size,
                              "application/octet-stream",
                              [in] (size_t offset, size_t length, httplib::DataSink& sink)
                              {
                                  char buffer[65536];
                                  in->seekg ((std::streamoff) offset);
                                  in->read (buffer, (std::streamsize) std::min (length, sizeof (buffer)));

                                  if (in->gcount() <= 0)
                                      return false;

                                  return sink.write (buffer, (size_t) in->gcount());
                              });
}

void AccountService::handleExpireTokens (const httplib::Request& req, httplib::Response& res)
{
    if (!carriesAdminSecret (req))
        return reply (res, 403, Json{ { "ok", false }, { "message", "Not allowed" } });

    std::lock_guard<std::mutex> guard (lock);
    sessions.clear();
    reply (res, 200, Json{ { "ok", true } });
}

void AccountService::logRequest (const httplib::Request& req, const httplib::Response& res)
{
    auto line = req.method + " " + req.path + " " + std::to_string (res.status);

    if (req.method == "POST" && !req.body.empty())
        line += " " + maskedBody (req.body);

    std::lock_guard<std::mutex> guard (logLock);
    log << line << std::endl;
}

//==============================================================================
bool AccountService::stampOf (const fs::path& file, FileStamp& stamp)
{
    std::error_code error;

    if (!fs::is_regular_file (file, error))
        return false;

    const auto modified = fs::last_write_time (file, error);

    if (error)
        return false;

    const auto size = fs::file_size (file, error);

    if (error)
        return false;

    stamp.modified = modified;
    stamp.size = size;
    return true;
}

bool AccountService::loadData (std::string& whyNot)
{
    std::ifstream in (options.dataFile, std::ios::binary);
    FileStamp stamp;

    if (!in || !stampOf (options.dataFile, stamp))
    {
        whyNot = "cannot read " + options.dataFile;
        return false;
    }

    const std::string text{ std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>() };
    auto parsed = Json::parse (text, nullptr, false);

    if (parsed.is_discarded() || !parsed.is_object() || !parsed.value ("accounts", Json()).is_array())
    {
        whyNot = options.dataFile + " is not a JSON object with an \"accounts\" array";
        return false;
    }

    data = std::move (parsed);
    dataStamp = stamp;
    dataSerial = std::max (dataSerial, modifiedSeconds (options.dataFile));
    return true;
}

void AccountService::reloadDataIfChanged()
{
    FileStamp stamp;

    if (!stampOf (options.dataFile, stamp) || stamp == dataStamp)
        return;

    // An editor may save in several steps: a broken file keeps the last good data
    // until the next change, rather than signing everyone out.
    std::string whyNot;

    if (!loadData (whyNot))
    {
        std::cerr << "glaze-account-service: keeping the previous data: " << whyNot << std::endl;
        dataStamp = stamp;
    }
}

const AccountService::Json* AccountService::findAccount (const std::string& email) const
{
    const auto wanted = lowerAscii (email);

    for (const auto& account : data["accounts"])
        if (account.is_object() && lowerAscii (textOf (account, "email")) == wanted)
            return &account;

    return nullptr;
}

std::string AccountService::newToken()
{
    static std::random_device randomSource;
    std::string token;

    for (int i = 0; i < 4; ++i)
    {
        char chunk[9];
        std::snprintf (chunk, sizeof (chunk), "%08x", (unsigned int) randomSource());
        token += chunk;
    }

    return token;
}

//==============================================================================
AccountService::Json AccountService::catalogueFor (const Json& account)
{
    const auto& entries = account.contains ("catalogue") ? account["catalogue"] : data.value ("catalogue", Json::array());
    auto products = Json::array();

    if (entries.is_array())
        for (const auto& entry : entries)
            products.push_back (productReply (entry));

    return products;
}

AccountService::Json AccountService::productReply (const Json& entry)
{
    const auto& source = entry.is_object() ? entry : Json::object();
    auto product = Json::object();

    // Values are passed on as written, not converted, so a data file can also feed
    // the Hub the odd types it must cope with (a number as version, for instance).
    for (const auto* key : { "id", "name", "version", "tagline", "buy_url", "status" })
        product[key] = source.value (key, Json (""));

    product["hidden"] = source.value ("hidden", Json (false));

    const auto downloads = source.value ("downloads", Json::object());
    const auto& platforms = downloads.is_object() ? downloads : Json::object();

    product["downloads"] = Json{ { "windows", downloadReply (platforms.value ("windows", Json())) },
                                 { "mac", downloadReply (platforms.value ("mac", Json())) } };

    // A product made by another signer names them itself, in place of the shared list.
    if (source.contains ("signers"))
        product["signers"] = source["signers"];

    return product;
}

// Each of these may be set for one account or for all; the account's own value wins.
const AccountService::Json* AccountService::settingFor (const Json& account, const char* key) const
{
    if (const auto own = account.find (key); own != account.end())
        return &*own;

    if (const auto shared = data.find (key); shared != data.end())
        return &*shared;

    return nullptr;
}

// Overrides are passed on as written, like product values, so a test can hand the Hub
// a lower serial, a past expiry or a document of the wrong shape, all correctly signed.
AccountService::Json AccountService::catalogueDocument (const Json& account, const Json& products) const
{
    const auto* serial = settingFor (account, "catalogue_serial");
    const auto* expires = settingFor (account, "catalogue_expires");
    const auto* signers = settingFor (account, "signers");

    return Json{ { "serial", serial != nullptr ? *serial : Json (dataSerial) },
                 { "expires", expires != nullptr ? *expires : Json (defaultExpiry()) },
                 { "products", products },
                 { "signers", signers != nullptr ? *signers : Json::array ({ signer->signerPin }) } };
}

AccountService::Json AccountService::signedCatalogue (const std::string& document) const
{
    return Json{ { "document", base64Of (document) },
                 { "signature", signer->sign (document) },
                 { "key", signer->keyId } };
}

AccountService::Json AccountService::downloadReply (const Json& download)
{
    if (download.is_string())
        return Json{ { "url", download }, { "sha256", "" } };

    if (!download.is_object())
        return Json{ { "url", "" }, { "sha256", "" } };

    const auto file = download.value ("file", Json());

    if (!file.is_string())
        return Json{ { "url", download.value ("url", Json ("")) }, { "sha256", download.value ("sha256", Json ("")) } };

    // A digest written in the data file wins over the computed one, so a test can
    // serve a file whose digest does not match. A missing file gets no digest.
    const auto name = file.get<std::string>();
    const auto sha256 = download.contains ("sha256") ? download["sha256"] : Json (digestOf (name));

    return Json{ { "url", fileUrl (name) }, { "sha256", sha256 } };
}

std::string AccountService::fileUrl (const std::string& name) const
{
    return "http://127.0.0.1:" + std::to_string (port) + "/files/" + percentEncode (name);
}

std::string AccountService::digestOf (const std::string& name)
{
    const auto file = servedFile (name);
    FileStamp stamp;

    if (file.empty() || !stampOf (file, stamp))
        return {};

    auto& cached = digests[name];

    // Hashing a large installer on every refresh would be slow; a file replaced
    // while the service runs shows up as a new modification time or size.
    if (cached.sha256.empty() || cached.stamp != stamp)
        cached = { stamp, sha256OfFile (file) };

    return cached.sha256;
}

fs::path AccountService::servedFile (const std::string& name) const
{
    if (options.filesFolder.empty() || !isPlainName (name))
        return {};

    return fs::path (options.filesFolder) / name;
}
