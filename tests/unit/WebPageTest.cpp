/*
 * Checks webpage::isWebPageAddress and webpage::open against one table: for each address, the
 * check's answer, what open returns and what reached the launcher must agree. LaunchRecorder
 * stands in for the system opener and keeps every address handed to it.
 */
#include "platform/WebPage.h"
#include "support/LaunchRecorder.h"

#include <gtest/gtest.h>

// Catalogue and link addresses are outside input. Handed to the system's opener as they
// come, each of the refused ones below starts a program, reads a network share or runs a
// shell command instead of showing a page.

struct AddressCase
{
    const char* what;
    const char* url;
    // The same expectation holds for the check, for open and for the launch.
    bool opens;
};

class WebPageAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P (WebPageAddress, OnlyPlainWebPagesReachTheBrowser)
{
    const auto& c = GetParam();
    LaunchRecorder recorder;

    EXPECT_EQ (webpage::isWebPageAddress (c.url), c.opens) << c.what;
    EXPECT_EQ (webpage::open (c.url, recorder.launcher()), c.opens) << c.what;
    // An accepted address reaches the launcher once and exactly as given; a refused one never
    // reaches it.
    EXPECT_EQ (recorder.launched, c.opens ? juce::StringArray (c.url) : juce::StringArray()) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Table, WebPageAddress, ::testing::Values (
    AddressCase { "a page", "https://glaze.example/buy?plan=pro&x=1#top", true },
    AddressCase { "capital scheme", "HTTPS://glaze.example/", true },
    AddressCase { "percent escapes", "https://glaze.example/a%20b", true },
    AddressCase { "the local service", "http://127.0.0.1:5000/help", true },
    AddressCase { "localhost", "http://localhost:5000/", true },
    AddressCase { "plain http elsewhere", "http://glaze.example/", false },
    AddressCase { "no host", "https:///etc/passwd", false },
    AddressCase { "no slashes", "https:glaze.example", false },
    AddressCase { "file", "file:///C:/Windows/System32/calc.exe", false },
    AddressCase { "UNC share", "\\\\host\\share\\x.js", false },
    AddressCase { "UNC after a scheme", "https://\\\\host\\share\\x.js", false },
    AddressCase { "settings", "ms-settings:privacy", false },
    AddressCase { "search", "search-ms:query=x&crumb=location:\\\\host\\share", false },
    AddressCase { "javascript", "javascript:alert(1)", false },
    AddressCase { "a local program", "C:\\Windows\\System32\\cmd.exe", false },
    AddressCase { "a local path", "/usr/bin/xterm", false },
    AddressCase { "command substitution", "https://glaze.example/$(touch /tmp/p)", false },
    AddressCase { "backticks", "https://glaze.example/`id`", false },
    AddressCase { "double quote", "https://glaze.example/\" && calc \"", false },
    AddressCase { "single quote", "https://glaze.example/'; touch /tmp/p; '", false },
    AddressCase { "space", "https://glaze.example/a b", false },
    AddressCase { "line break", "https://glaze.example/\nfile:///etc/passwd", false },
    AddressCase { "user info", "https://glaze.example@evil.example/", false },
    AddressCase { "backslash host", "https://evil.example\\@glaze.example/", false },
    AddressCase { "empty", "", false }));
