#pragma once

#include <juce_core/juce_core.h>

#include "account/SignedCatalogue.h"
#include "support/DemoCatalogueKey.h"

// The account service's reply as the tests hand it to a client: products, each with a
// Windows installer's address and digest, and the same products in a catalogue signed with
// the demo key, as the local account service sends it.
namespace catalogueReply
{
    // The demo maker's code-signing key (tools/account-service/keys/demo-signer.crt).
    inline const juce::String demoSignerPin ("a8c0a3b025a7c989120e5274ca1672b804aa2fdd69c426c74cbd7c9261ce6482");

    inline juce::var product (const juce::String& id, const juce::String& name, const juce::String& version,
                              const juce::String& url, const juce::String& sha256)
    {
        auto* windows = new juce::DynamicObject();
        windows->setProperty ("url", url);
        windows->setProperty ("sha256", sha256);
        auto* downloads = new juce::DynamicObject();
        downloads->setProperty ("windows", juce::var (windows));

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", id);
        entry->setProperty ("name", name);
        entry->setProperty ("version", version);
        entry->setProperty ("downloads", juce::var (downloads));
        return juce::var (entry);
    }

    struct Document
    {
        juce::int64 serial = 1;
        juce::Time expires = juce::Time::getCurrentTime() + juce::RelativeTime::days (30);
        juce::StringArray signers { demoSignerPin };
    };

    inline juce::MemoryBlock documentBytes (const juce::Array<juce::var>& products, const Document& document = {})
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("serial", document.serial);
        object->setProperty ("expires", formatUtcTime (document.expires));
        object->setProperty ("products", products);
        object->setProperty ("signers", document.signers);
        const auto text = juce::JSON::toString (juce::var (object), true);
        return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
    }

    // The reply's "catalogue" field for these bytes, signed as given.
    inline juce::var catalogueField (const juce::MemoryBlock& bytes, const juce::MemoryBlock& signature, const juce::String& keyId = demoCatalogueKeyId())
    {
        auto* field = new juce::DynamicObject();
        field->setProperty ("document", juce::Base64::toBase64 (bytes.getData(), bytes.getSize()));
        field->setProperty ("signature", juce::Base64::toBase64 (signature.getData(), signature.getSize()));
        field->setProperty ("key", keyId);
        return juce::var (field);
    }

    inline juce::var unsignedOf (const juce::Array<juce::var>& products)
    {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("ok", true);
        reply->setProperty ("products", products);
        return juce::var (reply);
    }

    inline juce::var withCatalogue (const juce::Array<juce::var>& products, const juce::var& field)
    {
        auto reply = unsignedOf (products);
        reply.getDynamicObject()->setProperty ("catalogue", field);
        return reply;
    }

    inline juce::var of (const juce::Array<juce::var>& products, const Document& document = {})
    {
        const auto bytes = documentBytes (products, document);
        return withCatalogue (products, catalogueField (bytes, signWithDemoCatalogueKey (bytes)));
    }

    inline juce::var of (std::initializer_list<juce::var> products)
    {
        return of (juce::Array<juce::var> (products));
    }

    // A reply written out by hand, its products signed as the service would sign them.
    inline juce::var signedCopyOf (const juce::var& reply)
    {
        const auto* products = reply["products"].getArray();
        return of (products != nullptr ? *products : juce::Array<juce::var>());
    }

    // A reply as the service sends it, JSON text and all: for tests that answer over HTTP.
    inline juce::String textOf (const juce::var& reply)
    {
        return juce::JSON::toString (reply, true);
    }
} // namespace catalogueReply
