#pragma once

#include <juce_core/juce_core.h>

#include "net/HttpTransfer.h"

#include <optional>

// What an answer of the account service means for a sign-in or a catalogue refresh,
// decided apart from the network that carried it and the account it is applied to.
// Status 0 stands for no answer at all.

struct SignInOutcome
{
    bool accepted = false;
    juce::String email, session; // when accepted: the account as the service spells it
    juce::String failure;        // when not: the words for the caller
};

SignInOutcome signInOutcome (int status, const juce::var& reply);

struct RefreshOutcome
{
    enum class Step
    {
        replaceCatalogue,
        keepCatalogue, // unchanged since the tag the refresh sent
        signOut,
        fail
    };

    Step step = Step::fail;
    juce::String failure; // the words for the caller unless the catalogue is replaced
};

// askedIfChanged: the refresh named the catalogue it holds, so a 304 means it is current.
RefreshOutcome refreshOutcome (int status, const juce::var& reply, bool askedIfChanged);

// The longest a busy service is waited out on a refresh, once, before the refresh fails.
constexpr juce::int64 busyServiceWaitCapMs = 30 * 1000;

// The wait a busy service asked for (429 or 503 with Retry-After), when it is at most
// capMs; nothing otherwise (a cap of 0 included), and the answer is a failure like any other.
std::optional<juce::int64> busyServiceWaitMs (const net::Answer& answer, juce::int64 capMs, juce::Time now = juce::Time::getCurrentTime());

// The answer's ETag when it may go back into a request as it came: quoted, printable and
// short. Anything else, a line break smuggled into it above all, is no tag.
juce::String catalogueTagOf (const net::Answer& answer);
bool isSendableTag (const juce::String& tag);

// True for the failure words that stand for no answer at all, as opposed to a refusal.
bool meansNoConnection (const juce::String& failure);

// Replies are small; a body larger than this is not one, and is not read to its end.
constexpr int maxReplyBytes = 8 * 1024 * 1024;

// Reads a reply's body, at most maxReplyBytes of it, and parses it. Anything that is not
// a JSON object or array of sane shape, or is too large, reads as null.
juce::var readReplyBody (juce::InputStream& stream);
