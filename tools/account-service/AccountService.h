#pragma once

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// A small account service for development and tests: it signs accounts in from a
// JSON data file, hands out their catalogue signed with a catalogue key and serves
// installer files, all on 127.0.0.1 only.
class AccountService
{
public:
    using Json = nlohmann::ordered_json;

    struct Options
    {
        std::string dataFile;
        std::string filesFolder;
        std::string logFile;
        std::chrono::milliseconds tokenLifetime{ 0 }; // 0 = tokens never expire
        std::string adminSecret;                      // empty = no admin requests at all
        std::string catalogueKeyFile;                 // PEM P-256 private key; empty = the demo key
        std::string signerCertFile;                   // PEM certificate pinned as the signer; empty = the demo one
        size_t sessionLimit = 1000;                   // the oldest session ends when a sign-in would pass it
        size_t busyRate = 0;                          // requests served a second before the rest are told to wait; 0 = no limit
        // Told of every answer as it goes out, for a program that runs the service in itself and counts them.
        std::function<void (const httplib::Request&, const httplib::Response&)> onAnswer;
    };

    explicit AccountService (Options);
    ~AccountService();

    // Loads the data file and the signing keys, opens the log and starts listening on 127.0.0.1.
    // Returns the bound port (a free one when port is 0), or 0 with the reason in whyNot.
    int open (int port, std::string& whyNot);

    // Serves requests until stop() is called from another thread.
    bool run();
    void stop();
    bool isRunning() const;

private:
    struct Session
    {
        std::string email;
        std::chrono::steady_clock::time_point expiry;
        unsigned long long number = 0; // the order of sign-ins, to find the oldest
    };

    struct FileStamp
    {
        std::filesystem::file_time_type modified{};
        std::uintmax_t size = 0;

        bool operator== (const FileStamp& other) const { return modified == other.modified && size == other.size; }
        bool operator!= (const FileStamp& other) const { return !operator== (other); }
    };

    struct Digest
    {
        FileStamp stamp;
        std::string sha256;
    };

    struct CatalogueSigner; // holds OpenSSL's key, which nothing outside the service needs to see

    void handleLogin (const httplib::Request&, httplib::Response&);
    void handleLicenses (const httplib::Request&, httplib::Response&);
    void handleFile (const httplib::Request&, httplib::Response&);
    void handleExpireTokens (const httplib::Request&, httplib::Response&);
    void logRequest (const httplib::Request&, const httplib::Response&);
    bool isAddressedToUs (const httplib::Request&) const;
    static bool comesFromAWebPage (const httplib::Request&);
    void addSession (const std::string& token, const std::string& email);
    bool carriesAdminSecret (const httplib::Request&) const;
    bool isOverBusyRate();

    static bool stampOf (const std::filesystem::path&, FileStamp&);
    bool loadData (std::string& whyNot);
    void reloadDataIfChanged();
    const Json* findAccount (const std::string& email) const;
    std::string newToken();

    Json catalogueFor (const Json& account);
    Json signedCatalogue (const std::string& document) const;
    Json catalogueDocument (const Json& account, const Json& products) const;
    const Json* settingFor (const Json& account, const char* key) const;
    Json productReply (const Json& entry);
    Json downloadReply (const Json& download);
    std::string fileUrl (const std::string& name) const;
    std::string digestOf (const std::string& name);
    std::filesystem::path servedFile (const std::string& name) const;

    Options options;
    httplib::Server server;
    int port = 0;
    std::unique_ptr<CatalogueSigner> signer;

    std::mutex lock; // guards everything below: handlers run on the server's worker threads
    Json data;
    FileStamp dataStamp;
    long long dataSerial = 0;
    std::map<std::string, Session> sessions;
    unsigned long long sessionsStarted = 0;
    std::map<std::string, Digest> digests;

    std::mutex rateLock;
    std::chrono::steady_clock::time_point rateWindowStart;
    size_t requestsInWindow = 0;

    std::mutex logLock;
    std::ofstream log;

    AccountService (const AccountService&) = delete;
    AccountService& operator= (const AccountService&) = delete;
};
