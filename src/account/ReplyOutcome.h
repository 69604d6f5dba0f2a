#pragma once

#include <juce_core/juce_core.h>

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
        signOut,
        fail
    };

    Step step = Step::fail;
    juce::String failure; // the words for the caller unless the catalogue is replaced
};

RefreshOutcome refreshOutcome (int status, const juce::var& reply);

// True for the failure words that stand for no answer at all, as opposed to a refusal.
bool meansNoConnection (const juce::String& failure);

// Replies are small; a body larger than this is not one, and is not read to its end.
constexpr int maxReplyBytes = 8 * 1024 * 1024;

// Reads a reply's body, at most maxReplyBytes of it, and parses it. Anything that is not
// a JSON object or array of sane shape, or is too large, reads as null.
juce::var readReplyBody (juce::InputStream& stream);
