#include "WindowsTestSupport.h"

#include "net/HttpTransfer.h"

// Certificates under Schannel: the wrapper script runs an HTTPS server on loopback with a
// certificate from a root it made, and hands over that root and an unrelated one. Only
// the server's own root, given as the roots to trust, lets a request through. Wine's
// re-implementation of Schannel and crypt32 can show only the refusal of a wrong root.
namespace
{
    struct TlsCase
    {
        const char* what;
        const char* rootVariable; // empty: Windows' own store alone
        bool accepted;
        const char* notUnderWine; // why Wine cannot show this case, or null
    };

    bool isUnderWine()
    {
        const auto ntdll = GetModuleHandleW (L"ntdll.dll");
        return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
    }

    class TlsUnderWine : public ::testing::TestWithParam<TlsCase> {};
} // namespace

TEST_P (TlsUnderWine, OnlyTheServersOwnRootLetsTheRequestThrough)
{
    const auto& c = GetParam();
    if (c.notUnderWine != nullptr && isUnderWine())
        GTEST_SKIP() << c.what << ": " << c.notUnderWine;

    const auto url = juce::SystemStats::getEnvironmentVariable ("HUB_TEST_TLS_URL", {});
    ASSERT_TRUE (url.isNotEmpty()) << "HUB_TEST_TLS_URL is not set: run through tests/windows/run-windows-tests.sh";

    net::Request request;
    request.url = url;
    request.limits.deadlineMs = 10000;
    if (juce::String (c.rootVariable).isNotEmpty())
        request.caFile = wintest::inputFolder (c.rootVariable);

    std::string body;
    const auto result = net::fetch (request, {}, [&body] (const char* data, size_t size)
                                    {
                                        body.append (data, size);
                                        return true;
                                    });

    if (c.accepted)
    {
        EXPECT_EQ (result.ending, net::Ending::complete) << c.what << ": " << result.detail;
        EXPECT_EQ (body, "hello over tls\n") << c.what;
    }
    else
    {
        EXPECT_EQ (result.ending, net::Ending::untrusted) << c.what << ": " << result.detail;
        EXPECT_TRUE (body.empty()) << c.what;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, TlsUnderWine, ::testing::Values (
    TlsCase { "Windows' own store alone", "", false,
              "Wine's Schannel does not check the chain it is asked to check automatically: it accepts a root no store holds" },
    TlsCase { "an unrelated root", "HUB_TEST_TLS_OTHER_ROOT", false, nullptr },
    TlsCase { "the server's root", "HUB_TEST_TLS_ROOT", true,
              "Wine's crypt32 builds no trusted chain to a root given as the only one to trust, so libcurl refuses the right root too" }));
