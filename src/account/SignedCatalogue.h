#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The catalogue as the maker signed it: the document's exact bytes, the signature over
// them, and which key made it. Only a key compiled into the Hub can make a catalogue count,
// so whoever answers for the account service (a breached server, a stolen certificate, a
// hijacked name) cannot choose what the Hub runs.
struct SignedCatalogue
{
    juce::MemoryBlock document, signature;
    juce::String keyId;

    // The reply's or the stored file's "catalogue" object; none when it is not of that shape.
    static std::optional<SignedCatalogue> from (const juce::var& field);
    juce::var toVar() const;
};

// What a signed catalogue says, once its signature and shape have been checked.
struct CatalogueDocument
{
    juce::int64 serial = 0;
    juce::Time expires;
    juce::Array<juce::var> products;
    juce::StringArray signers; // for products that name none of their own
};

struct CatalogueCheck
{
    enum class Verdict
    {
        accepted,
        unknownKey,   // no key the Hub trusts for this service has that id
        badSignature, // the bytes are not what the key signed
        notShaped,    // signed, but not a catalogue document the Hub can read
        olderSerial   // older than one already accepted: a replay of an earlier catalogue
    };

    Verdict verdict = Verdict::notShaped;
    CatalogueDocument document;

    bool isAccepted() const { return verdict == Verdict::accepted; }
};

// Verifies the bytes before reading them. The demo key counts only while serviceUrl is a
// loopback address; a serial below lastSerial is refused.
CatalogueCheck checkCatalogue (const SignedCatalogue& catalogue, const juce::String& serviceUrl, juce::int64 lastSerial);

// The words for a catalogue that was refused, for the account's failure texts.
juce::String refusalText (CatalogueCheck::Verdict verdict);

// "2026-12-12T09:30:00Z" and nothing looser: a date the signer wrote, read to the second.
std::optional<juce::Time> parseUtcTime (const juce::String& text);
juce::String formatUtcTime (juce::Time time);
