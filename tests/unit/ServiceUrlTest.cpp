#include "account/ServiceUrl.h"

#include <gtest/gtest.h>

struct OriginCase
{
    const char* url;
    bool parses;
    const char* scheme;
    const char* host;
    int port;
};

class ParseOrigin : public ::testing::TestWithParam<OriginCase> {};

TEST_P (ParseOrigin, FindsTheHostTheRequestWouldReach)
{
    const auto& c = GetParam();
    const auto origin = parseOrigin (c.url);

    ASSERT_EQ (origin.has_value(), c.parses) << c.url;
    if (! c.parses)
        return;

    EXPECT_EQ (origin->scheme, juce::String (c.scheme)) << c.url;
    EXPECT_EQ (origin->host, juce::String (c.host)) << c.url;
    EXPECT_EQ (origin->port, c.port) << c.url;
}

INSTANTIATE_TEST_SUITE_P (Table, ParseOrigin, ::testing::Values (
    OriginCase { "https://Account.Glaze.Example/v1/account", true, "https", "account.glaze.example", 443 },
    OriginCase { "HTTP://LOCALHOST", true, "http", "localhost", 80 },
    OriginCase { "http://127.0.0.1:8080/x", true, "http", "127.0.0.1", 8080 },
    OriginCase { "http://[::1]:9000/", true, "http", "[::1]", 9000 },
    // Where parsers disagree on the host (user info, backslashes, blanks), nothing is read at all.
    OriginCase { "http://user:secret@evil.example:81/", false, "", "", 0 },
    OriginCase { "http://127.0.0.1@evil.example/", false, "", "", 0 },
    OriginCase { "https://evil.example\\@account.glaze.example/", false, "", "", 0 },
    OriginCase { "https://evil.example\\.account.glaze.example/", false, "", "", 0 },
    OriginCase { "https://account.glaze.example @evil.example/", false, "", "", 0 },
    OriginCase { "https://account.glaze.example\r\nHost: evil.example/", false, "", "", 0 },
    OriginCase { "https://account.glaze.example\t/", false, "", "", 0 },
    OriginCase { "http://evil.example#@127.0.0.1/", true, "http", "evil.example", 80 },
    OriginCase { "http://evil.example?@127.0.0.1", true, "http", "evil.example", 80 },
    OriginCase { "ftp://files.example/x", true, "ftp", "files.example", 0 },
    OriginCase { "account.glaze.example/v1", false, "", "", 0 },
    OriginCase { "://host", false, "", "", 0 },
    OriginCase { "http://", false, "", "", 0 },
    OriginCase { "http://host:80a/", false, "", "", 0 },
    OriginCase { "http://[::1/", false, "", "", 0 }));

struct HostCase
{
    const char* host;
    bool loopback;
};

class IsLoopbackHost : public ::testing::TestWithParam<HostCase> {};

TEST_P (IsLoopbackHost, AcceptsOnlyThisMachine)
{
    EXPECT_EQ (isLoopbackHost (GetParam().host), GetParam().loopback) << GetParam().host;
}

INSTANTIATE_TEST_SUITE_P (Table, IsLoopbackHost, ::testing::Values (
    HostCase { "localhost", true },
    HostCase { "[::1]", true },
    HostCase { "127.0.0.1", true },
    HostCase { "127.255.255.254", true },
    HostCase { "127.0.0.256", false },
    HostCase { "127.1", false },                  // shorthand forms are refused rather than interpreted
    HostCase { "128.0.0.1", false },
    HostCase { "10.0.0.1", false },
    HostCase { "0.0.0.0", false },
    HostCase { "127.0.0.1.evil.example", false },
    HostCase { "localhost.evil.example", false },
    HostCase { "::1", false },
    HostCase { "", false }));

struct BaseCase
{
    const char* url;
    bool permitted;
};

class IsPermittedBaseUrl : public ::testing::TestWithParam<BaseCase> {};

TEST_P (IsPermittedBaseUrl, KeepsTheTokenOffPlainHttpNetworks)
{
    EXPECT_EQ (isPermittedBaseUrl (GetParam().url), GetParam().permitted) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P (Table, IsPermittedBaseUrl, ::testing::Values (
    BaseCase { "https://account.glaze.example", true },
    BaseCase { "https://10.0.0.5:8443/v1/account/login", true },
    BaseCase { "http://127.0.0.1:5000/v1/account/login", true },
    BaseCase { "http://localhost:5000", true },
    BaseCase { "http://[::1]:5000", true },
    BaseCase { "HTTP://127.0.0.1", true },
    BaseCase { "http://account.glaze.example", false },
    BaseCase { "http://10.0.0.5:5000", false },
    BaseCase { "http://127.0.0.1@evil.example", false },
    BaseCase { "http://localhost.evil.example", false },
    BaseCase { "file:///etc/passwd", false },
    BaseCase { "ftp://127.0.0.1/", false },
    BaseCase { " https://account.glaze.example", false },
    BaseCase { "", false }));

struct RedirectCase
{
    const char* location;
    const char* resolved; // null: no place to go
    bool sameOrigin;
};

class ResolveRedirect : public ::testing::TestWithParam<RedirectCase> {};

TEST_P (ResolveRedirect, ResolvesAgainstTheRequestAndJudgesTheOrigin)
{
    const auto& c = GetParam();
    const juce::URL from ("https://api.glaze.example:8443/v1/account/licenses");
    const auto next = resolveRedirect (from, c.location);

    ASSERT_EQ (next.has_value(), c.resolved != nullptr) << c.location;
    if (! next.has_value())
        return;

    EXPECT_EQ (next->toString (true), juce::String (c.resolved)) << c.location;
    EXPECT_EQ (isSameOrigin (from, *next), c.sameOrigin) << c.location;
}

INSTANTIATE_TEST_SUITE_P (Table, ResolveRedirect, ::testing::Values (
    RedirectCase { "", nullptr, false },
    RedirectCase { "/v1/account/moved", "https://api.glaze.example:8443/v1/account/moved", true },
    RedirectCase { "moved", "https://api.glaze.example:8443/v1/account/moved", true },
    RedirectCase { "HTTPS://API.GLAZE.EXAMPLE:8443/v1/x", "HTTPS://API.GLAZE.EXAMPLE:8443/v1/x", true },
    RedirectCase { "https://api.glaze.example/v1/x", "https://api.glaze.example/v1/x", false },   // 443 is another port
    RedirectCase { "http://api.glaze.example:8443/v1/x", "http://api.glaze.example:8443/v1/x", false },
    RedirectCase { "//cdn.glaze.example/x", "https://cdn.glaze.example/x", false },
    RedirectCase { "https://api.glaze.example:8443@evil.example/x", nullptr, false },
    RedirectCase { "https://api.glaze.example:8443\\@evil.example/x", nullptr, false },
    RedirectCase { "https://evil.example/steal", "https://evil.example/steal", false }));
