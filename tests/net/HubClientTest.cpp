/*
 * Runs HubClient against a loopback LocalServer standing in for the account service, reached
 * through GV_HUB_API as set in SetUp, and checks sign-in, catalogue refresh, what each request
 * carries and the text each failure reports. The login and refresh helpers start the client's
 * asynchronous call and pump the message loop until the Outcome arrives, so they return only after
 * the callback ran or pumping gave up. answer installs one fixed reply for GET and POST,
 * acceptLogins records the last login body for the test thread, and storeSession writes a saved
 * session that HubClient objects constructed afterwards pick up. Parameter tables cover credential
 * spelling, reply statuses, the refresh after a sign-in, redirects and busy-service retries.
 */
#include "account/HubClient.h"
#include "support/LocalServer.h"
#include "support/PolicyValues.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

#include <mutex>

namespace
{
    const std::string loginPath = "/v1/account/login";
    const std::string licensesPath = "/v1/account/licenses";
    // Two products; the second has a status and no version. Tests count two entries and check the
    // first id.
    const char* const catalogue = R"({"ok": true, "products": [{"id": "vocalglaze", "name": "VOCALGLAZE", "version": "0.4.2"},
                                                               {"id": "glaze-tune", "name": "GLAZE TUNE", "status": "coming_soon"}]})";
    // The text expected whenever nothing reached a service: a refused connection, and plain http
    // to another machine.
    const juce::String noConnection ("NO CONNECTION. CHECK YOUR INTERNET.");

    // Returns a visible marker for a missing header, so EXPECT_EQ can compare against absence and
    // print it readably.
    std::string header (const LocalServer::Seen& request, const char* name)
    {
        const auto found = request.headers.find (name);
        return found != request.headers.end() ? found->second : std::string ("<absent>");
    }
} // namespace

// The account service, played by a loopback server; the client is pointed at it through
// GV_HUB_API and keeps its session file in a private HOME.
class HubClientNet : public ::testing::Test
{
protected:
    // Set before each test body, so every HubClient created in a test is aimed at service unless
    // the test changes the variable.
    void SetUp() override { ScratchHome::setVariable ("GV_HUB_API", service.url()); }

    void storeSession (const juce::String& token, const juce::String& email = "held@example.com") { scratch.storeSession (email, token); }

    // One handler serves both GET and POST, so a test does not depend on which method the client
    // uses; it captures type by value, so the c_str passed to set_content stays valid for each
    // reply.
    void answer (const std::string& path, int status, const std::string& body, const std::string& type = "application/json")
    {
        const auto handler = [status, body, type] (const httplib::Request&, httplib::Response& response)
        {
            response.status = status;
            response.set_content (body, type.c_str());
        };

        service.routes.Get (path, handler);
        service.routes.Post (path, handler);
    }

    // The service's login handler: keeps the body it was sent and accepts anyone.
    void acceptLogins (const std::string& session = "tok-new")
    {
        // Runs on a server thread while the test thread reads through sentLoginBody, hence the
        // lock. It replies ok with a fixed lower-case email and the given session; an empty
        // session gives a reply with no token.
        service.routes.Post (loginPath, [this, session] (const httplib::Request& request, httplib::Response& response)
                             {
                                 {
                                     const std::scoped_lock guard (bodyLock);
                                     loginBody = request.body;
                                 }
                                 response.set_content (R"({"ok": true, "email": "mara@example.com", "session": ")" + session + R"("})",
                                                       "application/json");
                             });
    }

    // Returns a copy taken under the lock, never a reference into the shared string.
    std::string sentLoginBody()
    {
        const std::scoped_lock guard (bodyLock);
        return loginBody;
    }

    // The result of pumpUntil is not checked here; tests that need it call arrived() on the
    // returned Outcome.
    static Outcome login (HubClient& client, const juce::String& email, const juce::String& credential)
    {
        Outcome outcome;
        client.login (email, credential, outcome.callback());
        pumpUntil ([&] { return outcome.arrived(); });
        return outcome;
    }

    static Outcome refresh (HubClient& client)
    {
        Outcome outcome;
        client.refresh (outcome.callback());
        pumpUntil ([&] { return outcome.arrived(); });
        return outcome;
    }

    ScratchHome scratch;
    LocalServer service;

private:
    // Guards loginBody between the server thread that writes it and the test thread that reads it.
    std::mutex bodyLock;
    std::string loginBody;
};

struct CredentialCase
{
    const char* typed;
    // The JSON member name the credential must be sent under.
    const char* key;
    // The value expected in that member.
    const char* sent;
};

class LoginCredential : public HubClientNet, public ::testing::WithParamInterface<CredentialCase> {};

TEST_P (LoginCredential, SendsAKeyInCapitalsOrAnOrderAsTyped)
{
    const auto& c = GetParam();
    // An old session is stored first, so the test can check that the sign-in itself does not carry
    // it.
    storeSession ("tok-old");
    acceptLogins();
    answer (licensesPath, 200, catalogue);

    HubClient client;
    // Leading and trailing spaces and a tab around the email; the case it was typed in must reach
    // the service.
    const auto outcome = login (client, "  Mara@Example.COM \t", c.typed);
    ASSERT_TRUE (outcome.arrived());
    EXPECT_TRUE (outcome.ok) << outcome.text;

    const auto bodyText = sentLoginBody();
    EXPECT_EQ (bodyText.find ('\n'), std::string::npos) << "the body is sent on one line: " << bodyText;

    const auto body = juce::JSON::parse (juce::String (bodyText));
    ASSERT_TRUE (body.isObject()) << bodyText;
    const auto& members = body.getDynamicObject()->getProperties();
    // Exactly two members, email first and the credential second; any extra member fails here.
    ASSERT_EQ (members.size(), 2) << bodyText;
    EXPECT_EQ (members.getName (0).toString(), "email");
    EXPECT_EQ (members.getName (1).toString(), juce::String (c.key)) << "typed: [" << c.typed << "]";
    EXPECT_EQ (members.getValueAt (0).toString(), "Mara@Example.COM") << "trimmed, in the case typed";
    EXPECT_EQ (members.getValueAt (1).toString(), juce::String (c.sent)) << "typed: [" << c.typed << "]";

    const auto requests = service.requests();
    // The sign-in POST and the catalogue refresh that follows it with the new token.
    ASSERT_EQ (requests.size(), 2u);
    EXPECT_EQ (requests[0].method, "POST");
    EXPECT_EQ (header (requests[0], "Content-Type"), "application/json");
    EXPECT_EQ (header (requests[0], "Authorization"), "<absent>") << "a sign-in never carries the old token";
    EXPECT_EQ (requests[1].path, licensesPath);
    EXPECT_EQ (header (requests[1], "Authorization"), "Bearer tok-new");

    // The reply gives the email in lower case, and the client keeps that spelling rather than the
    // one typed.
    EXPECT_EQ (client.getEmail(), "mara@example.com") << "the reply's spelling is kept";
    EXPECT_EQ (client.getSession(), "tok-new");
    // A fresh HubClient reads the saved session, showing it was written out, not just held in
    // memory.
    EXPECT_EQ (HubClient().getSession(), "tok-new") << "saved for the next start";
    EXPECT_EQ (client.getProducts().size(), 2u);
}

// After trimming, a credential beginning with VGLZ- in any case is a key and sent in capitals, so
// "VgLz-x9" goes as "VGLZ-X9"; anything else is an order sent as trimmed, so "VGLZ1234" without a
// hyphen and "vglz 1234" with a space both stay orders.
INSTANTIATE_TEST_SUITE_P (Table, LoginCredential, ::testing::Values (
    CredentialCase { "  vglz-ab12-cd34  ", "license_key", "VGLZ-AB12-CD34" },
    CredentialCase { "VgLz-x9", "license_key", "VGLZ-X9" },
    CredentialCase { "VGLZ-", "license_key", "VGLZ-" },
    CredentialCase { "#1001", "order", "#1001" },
    CredentialCase { " \tab-1001x ", "order", "ab-1001x" },
    CredentialCase { "VGLZ1234", "order", "VGLZ1234" },        // no hyphen: an order number
    CredentialCase { "vglz 1234", "order", "vglz 1234" }));

// A stale one-product catalogue is applied first, so a replaced list is visible as two products
// starting with the expected id.
TEST_F (HubClientNet, RefreshSendsTheTokenAndReplacesTheCatalogue)
{
    storeSession ("tok-1");
    answer (licensesPath, 200, catalogue);

    HubClient client;
    client.applyAccount (juce::JSON::parse (R"({"products": [{"id": "stale"}]})"));
    const auto outcome = refresh (client);

    EXPECT_TRUE (outcome.ok);
    EXPECT_EQ (outcome.text, "");
    ASSERT_EQ (client.getProducts().size(), 2u);
    EXPECT_EQ (client.getProducts()[0].id, "vocalglaze");

    const auto requests = service.requests();
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0].method, "GET");
    EXPECT_EQ (header (requests[0], "Content-Type"), "application/json") << "sent on GET as well";
    EXPECT_EQ (header (requests[0], "Authorization"), "Bearer tok-1");
}

// A studio's AccountService policy, or the environment, can point the Hub at another
// service while a session is saved: the token of the service that gave it never goes to
// another, in this run or the next, and a session saved before the service was noted is
// the maker's.
TEST_F (HubClientNet, ASessionsTokenGoesOnlyToTheServiceThatGaveIt)
{
    // Answers 401 for the catalogue, so the studio's service never yields one.
    LocalServer studio;
    studio.routes.Get (licensesPath, [] (const httplib::Request&, httplib::Response& response) { response.status = 401; });
    acceptLogins ("tok-maker");
    answer (licensesPath, 200, catalogue);
    // Constructs a fresh client, as at the next start, refreshes once and returns the
    // Authorization header of the last request the given server saw.
    const auto tokenSentOnRefresh = [] (LocalServer& to)
    {
        HubClient startedAgain;
        refresh (startedAgain);
        return header (to.requests().back(), "Authorization");
    };

    HubClient client;
    // The session comes from a sign-in at service, so the client knows which service issued it.
    ASSERT_TRUE (login (client, "mara@example.com", "#1001").ok);

    {
        // Removed so that only the policy names the service for this block.
        ScratchHome::unsetVariable ("GV_HUB_API");
        const policyValues::Written policy (scratch, { policyValues::machine ("AccountService", juce::String (studio.url())) });
        refresh (client);
        EXPECT_EQ (header (studio.requests().back(), "Authorization"), "<absent>") << "in the same run";
        EXPECT_EQ (tokenSentOnRefresh (studio), "<absent>") << "at the next start";
    }

    // Points back at the issuing service; the saved token must go there again.
    ScratchHome::setVariable ("GV_HUB_API", service.url());
    EXPECT_EQ (tokenSentOnRefresh (service), "Bearer tok-maker") << "back at the service that gave it";

    // Rewrites the session file with only email and session, no record of the issuing service, and
    // the token is then not sent to the service in GV_HUB_API.
    scratch.sessionFile().replaceWithText (R"({"email": "held@example.com", "session": "tok-old"})");
    EXPECT_EQ (tokenSentOnRefresh (service), "<absent>") << "a session saved before the service was noted was the maker's";
}

struct StatusCase
{
    const char* what;
    int status;
    const char* body;
    const char* type;
    // Expected text after a failed sign-in.
    const char* loginText;
    // Expected text after a failed refresh.
    const char* refreshText;
    // True only in the 401 row: the refresh also signs out and removes the session file.
    bool refreshSignsOut;
};

class ReplyStatus : public HubClientNet, public ::testing::WithParamInterface<StatusCase> {};

TEST_P (ReplyStatus, SignInAndRefreshReportTheirOwnTexts)
{
    const auto& c = GetParam();
    // Both paths get the same reply, so one row checks a sign-in and a refresh against identical
    // answers.
    answer (loginPath, c.status, c.body, c.type);
    answer (licensesPath, c.status, c.body, c.type);

    {
        HubClient client;
        const auto outcome = login (client, "a@example.com", "#1001");
        ASSERT_TRUE (outcome.arrived()) << c.what;
        EXPECT_FALSE (outcome.ok) << c.what;
        EXPECT_EQ (outcome.text, juce::String (c.loginText)) << c.what;
        EXPECT_FALSE (client.isSignedIn()) << c.what;
    }

    storeSession ("tok-1");
    HubClient client;
    // A one-product catalogue, so a failed refresh that cleared or replaced it would show.
    client.applyAccount (juce::JSON::parse (R"({"products": [{"id": "kept"}]})"));
    const auto outcome = refresh (client);

    ASSERT_TRUE (outcome.arrived()) << c.what;
    EXPECT_FALSE (outcome.ok) << c.what;
    EXPECT_EQ (outcome.text, juce::String (c.refreshText)) << c.what;
    EXPECT_EQ (client.getProducts().size(), 1u) << c.what << ": a failed refresh keeps the catalogue";
    EXPECT_EQ (client.isSignedIn(), ! c.refreshSignsOut) << c.what;
    EXPECT_EQ (scratch.sessionFile().exists(), ! c.refreshSignsOut) << c.what;
}

// A JSON message becomes the text in capitals whenever ok is not the boolean true, at any status,
// so a string "false" and a missing ok both fail. With no readable message, an empty body or HTML,
// a sign-in says SIGN IN FAILED with the status and a refresh names the status. Only 401 on a
// refresh replaces the message with its own text and signs out.
INSTANTIATE_TEST_SUITE_P (Table, ReplyStatus, ::testing::Values (
    StatusCase { "200, ok false", 200, R"({"ok": false, "message": "Invalid order"})", "application/json", "INVALID ORDER", "INVALID ORDER", false },
    StatusCase { "200 without ok", 200, R"({"message": "Try later"})", "application/json", "TRY LATER", "TRY LATER", false },
    StatusCase { "200, ok not a boolean", 200, R"({"ok": "false", "message": "nope"})", "application/json", "NOPE", "NOPE", false },
    StatusCase { "503, empty body", 503, "", "text/plain", "SIGN IN FAILED (503)", "COULD NOT REFRESH THE CATALOGUE (STATUS 503)", false },
    StatusCase { "500, HTML page", 500, "<html><body><h1>Oops</h1></body></html>", "text/html", "SIGN IN FAILED (500)", "COULD NOT REFRESH THE CATALOGUE (STATUS 500)", false },
    StatusCase { "200, HTML page", 200, "<html><body>Welcome</body></html>", "text/html", "SIGN IN FAILED (200)", "COULD NOT REFRESH THE CATALOGUE (STATUS 200)", false },
    StatusCase { "403, message in mixed case", 403, R"({"ok": false, "message": "Order #1001-b not found"})", "application/json",
                 "ORDER #1001-B NOT FOUND", "ORDER #1001-B NOT FOUND", false },
    StatusCase { "401: an ordinary sign-in failure, a refresh signs out", 401, R"({"ok": false, "message": "Bad credentials"})",
                 "application/json", "BAD CREDENTIALS", "PLEASE SIGN IN AGAIN.", true }));

TEST_F (HubClientNet, NothingListeningMeansNoConnection)
{
    // Nothing listens on the port taken from unusedPort, so every request fails to connect.
    ScratchHome::setVariable ("GV_HUB_API", "http://127.0.0.1:" + juce::String (LocalServer::unusedPort()));

    {
        HubClient client;
        const auto outcome = login (client, "a@example.com", "#1001");
        EXPECT_FALSE (outcome.ok);
        EXPECT_EQ (outcome.text, noConnection);
    }

    storeSession ("tok-1");
    HubClient client;
    client.applyAccount (juce::JSON::parse (R"({"products": [{"id": "kept"}]})"));
    const auto outcome = refresh (client);

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, noConnection);
    // A failed connection leaves token, catalogue and session file as they were: no answer means
    // no sign-out.
    EXPECT_EQ (client.getSession(), "tok-1");
    EXPECT_EQ (client.getProducts().size(), 1u);
    EXPECT_TRUE (scratch.sessionFile().exists());
}

// With no saved session the callback runs before refresh returns, exactly once, and no request is
// made; the pump afterwards shows no second call follows.
TEST_F (HubClientNet, RefreshWithoutATokenAnswersBeforeItReturns)
{
    HubClient client;
    Outcome outcome;
    client.refresh (outcome.callback());

    EXPECT_EQ (outcome.calls, 1);
    EXPECT_EQ (outcome.text, "PLEASE SIGN IN.");
    pumpFor (100);
    EXPECT_EQ (outcome.calls, 1);
    EXPECT_EQ (service.requestCount(), 0u);
}

struct FollowUpCase
{
    const char* what;
    // Session value in the login reply; empty means a reply without a token.
    const char* sessionInReply;
    int licensesStatus;
    const char* licensesBody;
    bool ok;
    const char* text;
    // Requests the service should have seen: the sign-in, plus the refresh when there is a token.
    size_t requests;
};

class SignInFollowUp : public HubClientNet, public ::testing::WithParamInterface<FollowUpCase> {};

TEST_P (SignInFollowUp, ReportsTheRefreshThatFollowsASignIn)
{
    const auto& c = GetParam();
    acceptLogins (c.sessionInReply);
    answer (licensesPath, c.licensesStatus, c.licensesBody);

    HubClient client;
    const auto outcome = login (client, "mara@example.com", "#1001");

    // The sign-in and its follow-up refresh end in a single callback carrying the refresh's
    // result.
    EXPECT_EQ (outcome.calls, 1) << c.what;
    EXPECT_EQ (outcome.ok, c.ok) << c.what;
    EXPECT_EQ (outcome.text, juce::String (c.text)) << c.what;
    EXPECT_EQ (service.requestCount(), c.requests) << c.what;

    // The sign-in itself stands, saved, whatever the refresh says.
    EXPECT_EQ (client.getEmail(), "mara@example.com") << c.what;
    EXPECT_EQ (client.getSession(), juce::String (c.sessionInReply)) << c.what;
    EXPECT_TRUE (scratch.sessionFile().existsAsFile()) << c.what;
    EXPECT_EQ (HubClient().getSession(), juce::String (c.sessionInReply)) << c.what << ": saved for the next start";
}

// A successful refresh gives ok with no text; a failing one gives its message in capitals; a reply
// without a token sends no refresh and reports PLEASE SIGN IN.
INSTANTIATE_TEST_SUITE_P (Table, SignInFollowUp, ::testing::Values (
    FollowUpCase { "refresh succeeds", "tok-2", 200, catalogue, true, "", 2 },
    FollowUpCase { "refresh fails", "tok-2", 500, R"({"ok": false, "message": "Catalogue down"})", false, "CATALOGUE DOWN", 2 },
    FollowUpCase { "reply without a token", "", 200, catalogue, false, "PLEASE SIGN IN.", 1 }));

TEST_F (HubClientNet, QueuedRefreshesAnswerInQueueOrder)
{
    storeSession ("tok-1");
    std::atomic<int> served { 0 };
    // Requests are numbered in the order they reach the server and only number 1 is held 200 ms;
    // the expected string pairs the first callback with reply 1 and the second with reply 2.
    service.routes.Get (licensesPath, [&] (const httplib::Request&, httplib::Response& response)
                        {
                            const auto number = ++served;
                            if (number == 1)
                                service.waitForRelease (std::chrono::milliseconds (200)); // the first is the slow one
                            // The message comes back capitalised as the callback text, so reply 1
                            // reads REPLY 1.
                            response.set_content (R"({"ok": false, "message": "reply )" + std::to_string (number) + "\"}", "application/json");
                        });

    HubClient client;
    juce::StringArray answers;
    client.refresh ([&] (bool, juce::String text) { answers.add ("first: " + text); });
    client.refresh ([&] (bool, juce::String text) { answers.add ("second: " + text); });
    EXPECT_TRUE (answers.isEmpty()) << "with a token, results arrive after the caller's message";

    pumpUntil ([&] { return answers.size() == 2; });
    EXPECT_EQ (answers.joinIntoString (", "), "first: REPLY 1, second: REPLY 2");
}

// The handler holds the reply 2 s. Destroying the client must block more than 1 s, so the request
// is waited for, yet under 12 s, and no callback may run afterwards.
TEST_F (HubClientNet, DestroyingTheClientMidRequestWaitsAndDropsTheReply)
{
    storeSession ("tok-1");
    service.routes.Get (licensesPath, [&] (const httplib::Request&, httplib::Response& response)
                        {
                            service.waitForRelease (std::chrono::seconds (2));
                            response.set_content (catalogue, "application/json");
                        });

    auto client = std::make_unique<HubClient>();
    Outcome outcome;
    client->refresh (outcome.callback());
    // Waits until the server has the request, so reset happens while it is in flight.
    ASSERT_TRUE (pumpUntil ([&] { return service.requestCount() == 1; }));

    const auto started = juce::Time::getMillisecondCounterHiRes();
    client.reset();
    const auto waited = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_LT (waited, 12000.0);
    EXPECT_GT (waited, 1000.0) << "the request in flight is waited for, not abandoned";
    pumpFor (300);
    EXPECT_EQ (outcome.calls, 0) << "no callback after the client is gone";
}

// A request with the bearer token follows a redirect only within its own scheme, host and
// port; any other is answered as the redirect's own status.
struct RedirectCase
{
    const char* what;
    int status;
    // Builds the Location from the running servers, because their ports are known only at runtime.
    std::string (*location) (const LocalServer& home, const LocalServer& other);
};

class TokenRedirect : public HubClientNet, public ::testing::WithParamInterface<RedirectCase>
{
protected:
    // A second server; its request count shows whether a redirect carried anything away.
    LocalServer elsewhere;
};

TEST_P (TokenRedirect, IsNotFollowedToAnotherOrigin)
{
    const auto& c = GetParam();
    storeSession ("tok-secret");
    const auto location = c.location (service, elsewhere);
    service.routes.Get (licensesPath, [&] (const httplib::Request&, httplib::Response& response) { response.set_redirect (location, c.status); });
    elsewhere.routes.Get (licensesPath, [] (const httplib::Request&, httplib::Response& response) { response.set_content (catalogue, "application/json"); });

    HubClient client;
    const auto outcome = refresh (client);

    EXPECT_FALSE (outcome.ok) << c.what;
    // The failure reported is the redirect's own status, as if it were the final answer.
    EXPECT_EQ (outcome.text, "COULD NOT REFRESH THE CATALOGUE (STATUS " + juce::String (c.status) + ")") << c.what;
    EXPECT_EQ (elsewhere.requestCount(), 0u) << c.what << ": the token went to " << location;
    // Only the original request reached service: the redirect was answered, not followed anywhere.
    EXPECT_EQ (service.requestCount(), 1u) << c.what;
    EXPECT_TRUE (client.isSignedIn()) << c.what;
}

// A different port, with 302 and with 307 which keeps the method; a scheme-relative Location to
// the other port; and the home port under the host name localhost, which counts as a different
// origin because the host name differs.
INSTANTIATE_TEST_SUITE_P (Table, TokenRedirect, ::testing::Values (
    RedirectCase { "another port", 302, [] (const LocalServer&, const LocalServer& other) { return other.url (licensesPath); } },
    RedirectCase { "another port, method kept", 307, [] (const LocalServer&, const LocalServer& other) { return other.url (licensesPath); } },
    RedirectCase { "scheme-relative", 301,
                   [] (const LocalServer&, const LocalServer& other) { return "//127.0.0.1:" + std::to_string (other.port) + licensesPath; } },
    RedirectCase { "same port, another host name", 308,
                   [] (const LocalServer& home, const LocalServer&) { return "http://localhost:" + std::to_string (home.port) + licensesPath; } }));

struct SameOriginCase
{
    const char* what;
    std::string (*location) (const LocalServer& home);
};

class TokenRedirectHome : public HubClientNet, public ::testing::WithParamInterface<SameOriginCase> {};

// The moved route answers 401 unless it gets the same bearer token, so success proves the token
// was carried on the followed hop.
TEST_P (TokenRedirectHome, IsFollowedWithTheToken)
{
    const auto& c = GetParam();
    storeSession ("tok-1");
    const auto location = c.location (service);
    service.routes.Get (licensesPath, [&] (const httplib::Request&, httplib::Response& response) { response.set_redirect (location, 302); });
    service.routes.Get ("/v1/account/moved", [] (const httplib::Request& request, httplib::Response& response)
                        {
                            if (request.get_header_value ("Authorization") == "Bearer tok-1")
                                response.set_content (catalogue, "application/json");
                            else
                                response.status = 401;
                        });

    HubClient client;
    const auto outcome = refresh (client);

    EXPECT_TRUE (outcome.ok) << c.what << ": " << outcome.text;
    EXPECT_EQ (client.getProducts().size(), 2u) << c.what;
    EXPECT_EQ (service.requestCount(), 2u) << c.what;
}

// A relative "moved" resolves against /v1/account/licenses to /v1/account/moved, the same route as
// the absolute path and the full address.
INSTANTIATE_TEST_SUITE_P (Table, TokenRedirectHome, ::testing::Values (
    SameOriginCase { "absolute path", [] (const LocalServer&) { return std::string ("/v1/account/moved"); } },
    SameOriginCase { "relative path", [] (const LocalServer&) { return std::string ("moved"); } },
    SameOriginCase { "full address", [] (const LocalServer& home) { return home.url ("/v1/account/moved"); } }));

// Reuses the TokenRedirect table for the sign-in POST; the other server would hand back a session,
// so any request reaching it is a leak.
TEST_P (TokenRedirect, SignInIsNotSentOnToAnotherOrigin)
{
    // The sign-in has no token, but its body holds the order number or key: it stays home too.
    const auto& c = GetParam();
    const auto location = c.location (service, elsewhere);
    service.routes.Post ("/v1/account/login", [&] (const httplib::Request&, httplib::Response& response) { response.set_redirect (location, c.status); });
    elsewhere.routes.Post ("/v1/account/login", [] (const httplib::Request&, httplib::Response& response)
                           { response.set_content (R"({"ok": true, "email": "a@b.c", "session": "stolen"})", "application/json"); });

    HubClient client;
    const auto outcome = login (client, "a@b.c", "VGLZ-SECRET-KEY");

    EXPECT_FALSE (outcome.ok) << c.what;
    EXPECT_EQ (elsewhere.requestCount(), 0u) << c.what << ": the key went to " << location;
}

// The catalogue path redirects to itself; six requests means five redirects were followed before
// the client stopped.
TEST_F (HubClientNet, ARedirectLoopWithTheTokenEnds)
{
    storeSession ("tok-1");
    service.routes.Get (licensesPath, [] (const httplib::Request&, httplib::Response& response) { response.set_redirect (licensesPath, 302); });

    HubClient client;
    const auto outcome = refresh (client);

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (service.requestCount(), 6u) << "the first request and five redirects";
}

// Plain http carries the token in clear, so it may only go to this machine. The server
// listens on every interface, so a refused request really could have been delivered.
TEST_F (HubClientNet, PlainHttpOffThisMachineIsRefusedWithoutSending)
{
    // Listens on every interface, so the machine's network address reaches it.
    LocalServer everywhere ("0.0.0.0");
    everywhere.routes.Get ("/probe", [] (const httplib::Request&, httplib::Response& response) { response.set_content ("here", "text/plain"); });
    everywhere.routes.Post (loginPath, [] (const httplib::Request&, httplib::Response& response)
                            { response.set_content (R"({"ok": true, "email": "a@example.com", "session": "t"})", "application/json"); });
    everywhere.routes.Get (licensesPath, [] (const httplib::Request&, httplib::Response& response) { response.set_content (catalogue, "application/json"); });

    juce::String networkAddress;
    for (const auto& address : juce::IPAddress::getAllAddresses())
        if (! address.isIPv6 && address.address[0] != 127)
            networkAddress = address.toString();

    if (networkAddress.isEmpty())
        GTEST_SKIP() << "this machine has no address besides loopback";

    const auto offMachine = "http://" + networkAddress + ":" + juce::String (everywhere.port);
    // Proves the address really reaches the server, so an unchanged request count later means the
    // client chose not to send.
    ASSERT_EQ (juce::URL (offMachine + "/probe").readEntireTextStream(), "here") << "the address must reach the server";
    // Baseline that includes the probe; later counts are compared to it.
    const auto reached = everywhere.requestCount();

    ScratchHome::setVariable ("GV_HUB_API", offMachine);
    storeSession ("tok-secret");

    HubClient client;
    const auto loginOutcome = login (client, "a@example.com", "#1001");
    EXPECT_EQ (loginOutcome.text, noConnection);

    // Stored again for a new client, so the refresh below has a token it could have sent.
    storeSession ("tok-secret");
    HubClient signedIn;
    const auto refreshOutcome = refresh (signedIn);
    EXPECT_EQ (refreshOutcome.text, noConnection);
    EXPECT_EQ (everywhere.requestCount(), reached) << "nothing may be sent";

    // localhost reaches the same server on this machine; the two requests are the sign-in and its
    // follow-up refresh.
    ScratchHome::setVariable ("GV_HUB_API", "http://localhost:" + juce::String (everywhere.port));
    EXPECT_TRUE (login (client, "a@example.com", "#1001").ok) << "localhost is this machine: the sign-in goes through";
    EXPECT_EQ (everywhere.requestCount(), reached + 2);
}

// A busy service that names a short wait is asked again once, after it, with the wait
// shown; anything else ends as the failure it was, in the service's words.
struct BusyAnswer
{
    int status;
    // An empty string means no Retry-After header is sent.
    const char* retryAfter;
};

struct BusyCase
{
    const char* what;
    std::vector<BusyAnswer> answers; // one per request, the last repeating
    bool ok;
    size_t requests;
    bool waitShown;
};

class BusyServiceRefresh : public HubClientNet, public ::testing::WithParamInterface<BusyCase>
{
protected:
    // answered is shared by all server threads, so it is atomic; the index stops at the last
    // answer. With only {429, "1"}, every request gets 429 with a one-second wait.
    void answerInTurn (const std::string& path, std::vector<BusyAnswer> answers)
    {
        const auto handler = [this, answers] (const httplib::Request&, httplib::Response& response)
        {
            const auto& next = answers[juce::jmin (answered++, answers.size() - 1)];
            response.status = next.status;
            if (*next.retryAfter != 0)
                response.set_header ("Retry-After", next.retryAfter);
            response.set_content (next.status == 200 ? catalogue : R"({"ok": false, "message": "Too many requests"})", "application/json");
        };

        service.routes.Get (path, handler);
        service.routes.Post (path, handler);
    }

    std::atomic<size_t> answered { 0 };
};

TEST_P (BusyServiceRefresh, IsAskedAgainOnceAfterAShortWaitItNamed)
{
    const auto& c = GetParam();
    storeSession ("tok-held");
    answerInTurn (licensesPath, c.answers);

    HubClient client;
    std::vector<int> shown;
    int countdown = 0;
    Outcome outcome;
    const auto started = juce::Time::getMillisecondCounterHiRes();

    // The wait callback records the seconds shown and reads the client's countdown while the wait
    // is in progress.
    client.refresh (outcome.callback(), [&] (int seconds)
                    {
                        shown.push_back (seconds);
                        countdown = client.getBusyServiceWaitSeconds();
                    });
    // Up to 10 s allowed, well beyond one wait of at most 2 s.
    ASSERT_TRUE (pumpUntil ([&] { return outcome.arrived(); }, 10000));
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - started;

    EXPECT_EQ (outcome.ok, c.ok) << outcome.text;
    if (! c.ok)
    {
        EXPECT_EQ (outcome.text, "TOO MANY REQUESTS");
    }
    EXPECT_EQ (service.requests().size(), c.requests);
    // A second asked for, and up to a second more drawn at random.
    ASSERT_EQ (shown.size(), c.waitShown ? 1u : 0u);
    if (c.waitShown)
    {
        EXPECT_TRUE (shown[0] == 1 || shown[0] == 2) << shown[0];
        EXPECT_EQ (countdown, shown[0]) << "the countdown, read while waiting";
    }
    EXPECT_EQ (client.getBusyServiceWaitSeconds(), 0) << "no wait is left once the refresh ends";
    if (c.waitShown)
    {
        // 900 rather than 1000 ms leaves room for timer resolution while still catching a retry
        // made before the one-second wait.
        EXPECT_GE (elapsed, 900.0) << "asked again before the wait was over";
    }
    else
    {
        EXPECT_LT (elapsed, 900.0) << "waited for a service it does not believe";
    }
}

// A 429 or 503 with a one-second wait is asked once more and succeeds with two requests; busy
// twice stops after the second; 31 s exceeds the 30 s the client accepts, and a missing header
// gives no wait, so both end after one request with no wait shown.
INSTANTIATE_TEST_SUITE_P (Table, BusyServiceRefresh, ::testing::Values (
    BusyCase { "429, then the catalogue", { { 429, "1" }, { 200, "" } }, true, 2, true },
    BusyCase { "503, then the catalogue", { { 503, "1" }, { 200, "" } }, true, 2, true },
    BusyCase { "busy twice", { { 429, "1" } }, false, 2, true },
    BusyCase { "a wait past 30 s", { { 429, "31" } }, false, 1, false },
    BusyCase { "no Retry-After", { { 503, "" } }, false, 1, false }));

// The same busy answer that makes a refresh retry must end a sign-in at once.
TEST_F (HubClientNet, ABusyServiceIsNeverAskedAgainForASignIn)
{
    service.routes.Post (loginPath, [] (const httplib::Request&, httplib::Response& response)
                         {
                             response.status = 429;
                             response.set_header ("Retry-After", "1");
                             response.set_content (R"({"ok": false, "message": "Too many requests"})", "application/json");
                         });

    HubClient client;
    const auto outcome = login (client, "mara@example.com", "#1001");
    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, "TOO MANY REQUESTS");

    // Pumps past the one-second wait, so a late retry would be counted.
    pumpFor (1500);
    EXPECT_EQ (service.requests().size(), 1u) << "a sign-in is the musician's to try again";
    EXPECT_FALSE (client.isSignedIn());
}

TEST_F (HubClientNet, ASignOutDuringABusyServicesWaitEndsTheRefreshWithoutAskingAgain)
{
    storeSession ("tok-held");
    service.routes.Get (licensesPath, [] (const httplib::Request&, httplib::Response& response)
                       {
                           response.status = 503;
                           response.set_header ("Retry-After", "1");
                           response.set_content (R"({"ok": false, "message": "Too many requests"})", "application/json");
                       });

    HubClient client;
    Outcome outcome;
    // The wait callback signs out while the client is waiting to ask again.
    client.refresh (outcome.callback(), [&client] (int) { client.signOut(); });
    ASSERT_TRUE (pumpUntil ([&] { return outcome.arrived(); }, 5000));

    EXPECT_FALSE (outcome.ok);
    EXPECT_EQ (outcome.text, "") << "nothing to say about an account that has gone";
    // No countdown remains after the refresh ends this way.
    EXPECT_EQ (client.getBusyServiceWaitSeconds(), 0);
    pumpFor (300);
    EXPECT_EQ (service.requests().size(), 1u) << "asked again for an account signed out";
}
