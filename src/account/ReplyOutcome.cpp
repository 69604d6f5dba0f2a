#include "account/ReplyOutcome.h"

#include "account/BearerToken.h"
#include "account/BoundedJson.h"

namespace
{
    const juce::String noConnectionText ("NO CONNECTION. CHECK YOUR INTERNET.");

    juce::String textOf (const juce::var& reply, const char* key)
    {
        const auto value = reply.getProperty (key, {});
        return value.isVoid() || value.isUndefined() ? juce::String() : value.toString();
    }

    bool isOk (int status, const juce::var& reply)
    {
        return status == 200 && (bool) reply.getProperty ("ok", false);
    }
} // namespace

SignInOutcome signInOutcome (int status, const juce::var& reply)
{
    // A token that could not travel in a header is a bad reply, however it was worded. An
    // empty one keeps its own path: signed in without a session, asked to sign in again.
    const auto session = textOf (reply, "session");
    if (isOk (status, reply) && (session.isEmpty() || isBearerToken (session)))
        return { true, textOf (reply, "email"), session, {} };

    if (status == 0)
        return { false, {}, {}, noConnectionText };

    const auto message = textOf (reply, "message");
    return { false, {}, {}, message.isNotEmpty() ? message.toUpperCase() : "SIGN IN FAILED (" + juce::String (status) + ")" };
}

RefreshOutcome refreshOutcome (int status, const juce::var& reply)
{
    using Step = RefreshOutcome::Step;

    if (isOk (status, reply))
        return { Step::replaceCatalogue, {} };

    if (status == 401)
        return { Step::signOut, "PLEASE SIGN IN AGAIN." };

    if (status == 0)
        return { Step::fail, noConnectionText };

    // A failure in no words (an error page, an empty or oversized body) still has to be told.
    const auto message = textOf (reply, "message").toUpperCase();
    return { Step::fail, message.isNotEmpty() ? message : "COULD NOT REFRESH THE CATALOGUE (STATUS " + juce::String (status) + ")" };
}

bool meansNoConnection (const juce::String& failure)
{
    return failure == noConnectionText;
}

juce::var readReplyBody (juce::InputStream& stream)
{
    juce::MemoryOutputStream bytes;
    if (bytes.writeFromInputStream (stream, maxReplyBytes + 1) > maxReplyBytes)
        return {};

    return parseBoundedJson (bytes.toString());
}
