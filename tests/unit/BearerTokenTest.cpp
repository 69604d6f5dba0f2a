/*
 * Checks isBearerToken against a table of tokens it must accept or refuse, and that signInOutcome
 * turns a 200 reply carrying such a refused token into a failed sign-in with no session kept.
 */
#include "account/BearerToken.h"
#include "account/ReplyOutcome.h"

#include <gtest/gtest.h>

// The token goes into an Authorization header as it stands: a line break in it would let
// the service's reply, or whoever wrote hub.json, add header lines to every request.
struct TokenCase
{
    const char* what;
    juce::String token;
    bool accepted;
};

class BearerToken : public ::testing::TestWithParam<TokenCase> {};

TEST_P (BearerToken, AcceptsOnlyTheCharactersOfABearerToken)
{
    const auto& c = GetParam();
    EXPECT_EQ (isBearerToken (c.token), c.accepted) << c.what;
}

// The table sets the bounds: up to 4096 characters are accepted and 4097 refused, and "=" counts
// only as trailing padding after other characters, so "dG9rZW4=" passes while "==" and "ab=cd" do
// not.
INSTANTIATE_TEST_SUITE_P (Table, BearerToken, ::testing::Values (
    TokenCase { "hex", "0123456789abcdef", true },
    TokenCase { "every allowed sign", "aZ09-._~+/", true },
    TokenCase { "base64 padding", "dG9rZW4=", true },
    TokenCase { "4 KiB", juce::String::repeatedString ("a", 4096), true },
    TokenCase { "more than 4 KiB", juce::String::repeatedString ("a", 4097), false },
    TokenCase { "empty", "", false },
    TokenCase { "padding only", "==", false },
    TokenCase { "padding inside", "ab=cd", false },
    TokenCase { "CR LF and a header", "t1\r\nX-Injected: 1", false },
    TokenCase { "LF", "t1\nx", false },
    TokenCase { "space", "t1 x", false },
    TokenCase { "tab", "t1\tx", false },
    TokenCase { "colon", "t1:x", false },
    TokenCase { "quote", "t1\"x", false },
    TokenCase { "non-ASCII letter", juce::String (juce::CharPointer_UTF8 ("t\xc3\xa9")), false }));

TEST (SignInOutcome, AReplyWithATokenThatCouldNotTravelInAHeaderIsNoSignIn)
{
    // The reply is otherwise a success, with ok true and an e-mail, so only the session token can
    // make it fail.
    for (const auto* session : { "t1\r\nX-Injected: 1", "t 1", "t1:x" })
    {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("ok", true);
        reply->setProperty ("email", "a@example.com");
        reply->setProperty ("session", session);

        const auto outcome = signInOutcome (200, juce::var (reply));
        EXPECT_FALSE (outcome.accepted) << session;
        // The session is emptied, not just flagged, so a rejected token is never kept for later
        // requests.
        EXPECT_TRUE (outcome.session.isEmpty()) << session;
        // The failure text carries the status code, here 200, even though the service answered
        // with success.
        EXPECT_EQ (outcome.failure, "SIGN IN FAILED (200)") << session;
    }
}
