#pragma once

#include <juce_core/juce_core.h>

#include <optional>

struct Origin
{
    juce::String scheme, host;
    int port = 0;

    bool operator== (const Origin& other) const { return scheme == other.scheme && host == other.host && port == other.port; }
};

// Scheme and host lower-cased, the port made explicit (80 for http, 443 for https).
std::optional<Origin> parseOrigin (const juce::String& url);

bool isLoopbackHost (const juce::String& host);

// "https://host:443": what a session belongs to; empty for an address that is not one.
juce::String originText (const juce::String& url);

// The override when set and not empty, else a studio's AccountService policy, else the
// built-in service; read on every request.
juce::String apiBaseUrl();

// https anywhere, plain http only to this machine: a token must never cross a network in clear.
bool isPermittedBaseUrl (const juce::String& url);

std::optional<juce::URL> resolveRedirect (const juce::URL& from, const juce::String& location);
bool isSameOrigin (const juce::URL& a, const juce::URL& b);
