/*
 * Turns an account-service status and parsed body into what a sign-in or catalogue refresh should
 * do, and vets the headers and body those decisions rest on. Both outcome functions test for
 * success first, then specific statuses, then fall back to the reply's own "message" in capitals
 * or a numbered default, so no failure is left without words. Status 0 and the shared
 * no-connection text let callers tell a missing answer from a refusal.
 */
#include "account/ReplyOutcome.h"

#include "account/BearerToken.h"
#include "account/BoundedJson.h"
#include "net/RetryAfter.h"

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
        // Both must hold: a 200 without a true "ok" takes the failure paths, as does a true "ok"
        // under any other status.
        return status == 200 && (bool) reply.getProperty ("ok", false);
    }
} // namespace

SignInOutcome signInOutcome (int status, const juce::var& reply)
{
    // A token that could not travel in a header is a bad reply, however it was worded. An
    // empty one keeps its own path: signed in without a session, asked to sign in again.
    const auto session = textOf (reply, "session");
    // Example: a 200 with ok true and a session holding a line break is refused and, with no
    // message, reads "SIGN IN FAILED (200)".
    if (isOk (status, reply) && (session.isEmpty() || isBearerToken (session)))
        return { true, textOf (reply, "email"), session, {} };

    if (status == 0)
        return { false, {}, {}, noConnectionText };

    const auto message = textOf (reply, "message");
    return { false, {}, {}, message.isNotEmpty() ? message.toUpperCase() : "SIGN IN FAILED (" + juce::String (status) + ")" };
}

RefreshOutcome refreshOutcome (int status, const juce::var& reply, bool askedIfChanged)
{
    using Step = RefreshOutcome::Step;

    if (isOk (status, reply))
        return { Step::replaceCatalogue, {} };

    // A 304 to a refresh that sent no tag falls through, e.g. to "COULD NOT REFRESH THE CATALOGUE
    // (STATUS 304)".
    if (status == 304 && askedIfChanged)
        return { Step::keepCatalogue, {} };

    if (status == 401)
        return { Step::signOut, "PLEASE SIGN IN AGAIN." };

    if (status == 0)
        return { Step::fail, noConnectionText };

    // A failure in no words (an error page, an empty or oversized body) still has to be told.
    const auto message = textOf (reply, "message").toUpperCase();
    return { Step::fail, message.isNotEmpty() ? message : "COULD NOT REFRESH THE CATALOGUE (STATUS " + juce::String (status) + ")" };
}

std::optional<juce::int64> busyServiceWaitMs (const net::Answer& answer, juce::int64 capMs, juce::Time now)
{
    const auto wait = net::retryAfterMs (answer, now);
    // Example with the 30 s cap: a Retry-After of 5 s gives 5000, one of 45 s gives none, and a
    // wait equal to the cap is still waited.
    if (capMs <= 0 || ! wait.has_value() || *wait > capMs)
        return std::nullopt;

    return wait;
}

juce::String catalogueTagOf (const net::Answer& answer)
{
    const auto tag = answer.headers.getValue ("ETag", {});
    return isSendableTag (tag) ? tag : juce::String();
}

bool isSendableTag (const juce::String& tag)
{
    // Example: W/"v12" loses its weak prefix, leaving "v12" in quotes; the 130-character bound
    // applies to that quoted part.
    const auto opaque = tag.startsWith ("W/") ? tag.substring (2) : tag;
    if (opaque.length() < 2 || opaque.length() > 130 || ! opaque.startsWithChar ('"') || ! opaque.endsWithChar ('"'))
        return false;

    const auto inside = opaque.substring (1, opaque.length() - 1);
    for (const auto c : inside)
        if (c < 0x21 || c > 0x7e || c == '"')
            return false;

    return true;
}

bool meansNoConnection (const juce::String& failure)
{
    return failure == noConnectionText;
}

juce::var readReplyBody (juce::InputStream& stream)
{
    juce::MemoryOutputStream bytes;
    // Asking for one byte past the limit tells an oversized body from one exactly at the limit
    // without reading the rest.
    if (bytes.writeFromInputStream (stream, maxReplyBytes + 1) > maxReplyBytes)
        return {};

    return parseBoundedJson (bytes.toString());
}
