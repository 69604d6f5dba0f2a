#include "AccountService.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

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
        service = std::make_unique<AccountService> (AccountService::Options{ dataFile().string(), filesFolder().string(), logFile, tokenLifetime, adminSecret });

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

    httplib::Result get (const std::string& path, const std::string& authorization = {})
    {
        httplib::Client client ("127.0.0.1", port);
        client.set_url_encode (false);
        httplib::Headers headers;

        if (!authorization.empty())
            headers.emplace ("Authorization", authorization);

        return client.Get (path.c_str(), headers);
    }

    std::string signIn (const std::string& email, const std::string& order)
    {
        return parse (post ("/v1/account/login", Json{ { "email", email }, { "order", order } }.dump())).value ("session", "");
    }

    Json catalogue (const std::string& token)
    {
        const auto result = get ("/v1/account/licenses", "Bearer " + token);
        EXPECT_TRUE (result && result->status == 200);
        return parse (result).value ("products", Json());
    }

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

    const auto products = parse (client.Get ("/v1/account/licenses", { { "Authorization", "Bearer " + byOrder.value ("session", "") } })).value ("products", Json());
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
int runInstaller (const fs::path& home, const std::string& arguments, const std::string& environment = {})
{
    const auto installer = fs::path (ACCOUNT_SERVICE_DIR) / "demo-installer" / "GlazeSetup.exe";
    const auto command = "env -i PATH=/usr/bin:/bin HOME='" + home.string() + "' GV_DEMO_INSTALL_LOG='" + (home / "install.log").string() + "' " + environment + " '" + installer.string() + "' " + arguments + " 2>/dev/null";

    const auto status = std::system (command.c_str());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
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
    EXPECT_EQ (registry, Json::parse (R"({ "64": { "HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": "0.4.2" }, "32": {} })"));
}

TEST (DemoInstaller, MergesItsVersionIntoTheRegistryFile)
{
    TemporaryFolder home;
    const auto registryFile = home.path / "registry.json";

    writeFile (registryFile, R"({ "64": { "HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": "0.4.1", "HKEY_LOCAL_MACHINE\\Software\\OTHER\\Version": "1.0" },
                                  "32": { "HKEY_LOCAL_MACHINE\\Software\\GLAZE\\DisplayVersion": "0.4.1" } })");

    ASSERT_EQ (runInstaller (home.path, "/S", "GV_HUB_REGISTRY='" + registryFile.string() + "' GV_DEMO_VERSION=0.5.0"), 0);

    EXPECT_EQ (Json::parse (readFile (registryFile), nullptr, false),
               Json::parse (R"({ "64": { "HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": "0.5.0", "HKEY_LOCAL_MACHINE\\Software\\OTHER\\Version": "1.0" },
                                 "32": { "HKEY_LOCAL_MACHINE\\Software\\GLAZE\\DisplayVersion": "0.4.1" } })"));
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
