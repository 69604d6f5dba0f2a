/*
 * Reads URLs into scheme, host and port, and judges addresses by that origin: which base URLs may
 * carry a session, where a redirect leads, and whether two addresses share an origin. parseOrigin
 * does the reading for every other function here, refusing any authority that could be read more
 * than one way, so each check rests on the same normalised form.
 */
#include "account/ServiceUrl.h"

#include "account/ServiceAddresses.h"
#include "support/StudioPolicy.h"

std::optional<Origin> parseOrigin (const juce::String& url)
{
    const auto schemeEnd = url.indexOf ("://");
    // A scheme must come first: "://host", or an address without "://", has no origin.
    if (schemeEnd <= 0)
        return std::nullopt;

    Origin origin;
    origin.scheme = url.substring (0, schemeEnd).toLowerCase();

    auto authority = url.substring (schemeEnd + 3);
    const auto authorityEnd = authority.indexOfAnyOf ("/?#");
    if (authorityEnd >= 0)
        authority = authority.substring (0, authorityEnd);

    // Parsers disagree on where user info ends ("a\\@b", "a@b@c"), and a host that one reads
    // as ours another may send elsewhere; an address that needs such reading is not used.
    for (const auto c : authority)
        if (c <= 32 || c == 127 || c == '\\' || c == '@')
            return std::nullopt;

    juce::String portText;
    // A bracketed IPv6 host keeps its brackets, so "[::1]:8080" gives host "[::1]" and port text
    // "8080".
    if (authority.startsWithChar ('['))
    {
        const auto close = authority.indexOfChar (']');
        if (close < 0)
            return std::nullopt;

        origin.host = authority.substring (0, close + 1);
        portText = authority.substring (close + 1).fromFirstOccurrenceOf (":", false, false);
    }
    else
    {
        origin.host = authority.upToFirstOccurrenceOf (":", false, false);
        portText = authority.fromFirstOccurrenceOf (":", false, false);
    }

    origin.host = origin.host.toLowerCase();
    if (origin.host.isEmpty() || (portText.isNotEmpty() && ! portText.containsOnly ("0123456789")))
        return std::nullopt;

    origin.port = portText.isNotEmpty() ? portText.getIntValue() : (origin.scheme == "https" ? 443 : origin.scheme == "http" ? 80 : 0);
    return origin;
}

bool isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "[::1]")
        return true;

    const auto parts = juce::StringArray::fromTokens (host, ".", "");
    return parts.size() == 4 && parts[0] == "127"
        && std::all_of (parts.begin(), parts.end(), [] (const juce::String& p)
                        { return p.isNotEmpty() && p.length() <= 3 && p.containsOnly ("0123456789") && p.getIntValue() <= 255; });
}

// The environment first, for development; then a studio's policy; then the maker's service.
juce::String apiBaseUrl()
{
    // Any non-empty override is returned as it stands; whether it may be used is judged apart, by
    // isPermittedBaseUrl.
    if (const auto custom = juce::SystemStats::getEnvironmentVariable (service::apiOverrideVariable, {}); custom.isNotEmpty())
        return custom;

    if (const auto studio = StudioPolicy::read().accountService; studio.isNotEmpty())
        return studio;

    return service::defaultApiBase;
}

juce::String originText (const juce::String& url)
{
    const auto origin = parseOrigin (url);
    return origin.has_value() ? origin->scheme + "://" + origin->host + ":" + juce::String (origin->port) : juce::String();
}

bool isPermittedBaseUrl (const juce::String& url)
{
    const auto origin = parseOrigin (url);
    if (! origin.has_value())
        return false;

    return origin->scheme == "https" || (origin->scheme == "http" && isLoopbackHost (origin->host));
}

std::optional<juce::URL> resolveRedirect (const juce::URL& from, const juce::String& location)
{
    if (location.isEmpty())
        return std::nullopt;

    // A location that parses as a whole address is returned as it is; this function does not
    // compare it with the origin of from.
    if (parseOrigin (location).has_value())
        return juce::URL (location);

    // An absolute address whose host cannot be read for certain goes nowhere; read as a
    // relative path it would pass for this origin.
    if (location.contains ("://"))
        return std::nullopt;

    const auto origin = parseOrigin (from.toString (false));
    if (! origin.has_value())
        return std::nullopt;

    // A scheme-relative location keeps the current scheme and names its own host.
    if (location.startsWith ("//"))
        return juce::URL (origin->scheme + ":" + location);

    const auto root = origin->scheme + "://" + origin->host + ":" + juce::String (origin->port);
    if (location.startsWithChar ('/'))
        return juce::URL (root + location);

    const auto path = from.toString (false).fromFirstOccurrenceOf ("://", false, false).fromFirstOccurrenceOf ("/", true, false);
    return juce::URL (root + path.upToLastOccurrenceOf ("/", true, false) + location);
}

bool isSameOrigin (const juce::URL& a, const juce::URL& b)
{
    const auto oa = parseOrigin (a.toString (false)), ob = parseOrigin (b.toString (false));
    return oa.has_value() && ob.has_value() && *oa == *ob;
}
