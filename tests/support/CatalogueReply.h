#pragma once

#include <juce_core/juce_core.h>

// The account service's reply as the tests hand it to a client: products, each with a
// Windows installer's address and digest.
namespace catalogueReply
{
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

    inline juce::var of (const juce::Array<juce::var>& products)
    {
        auto* reply = new juce::DynamicObject();
        reply->setProperty ("ok", true);
        reply->setProperty ("products", products);
        return juce::var (reply);
    }

    inline juce::var of (std::initializer_list<juce::var> products)
    {
        return of (juce::Array<juce::var> (products));
    }
} // namespace catalogueReply
