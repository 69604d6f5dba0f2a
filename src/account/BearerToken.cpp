/*
 * Decides whether a session token may be put into an Authorization header.
 */
#include "account/BearerToken.h"

namespace
{
    constexpr int maxTokenLength = 4096;

    bool isTokenCharacter (juce::juce_wchar c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || juce::String ("-._~+/").containsChar (c);
    }
} // namespace

bool isBearerToken (const juce::String& token)
{
    if (token.isEmpty() || token.length() > maxTokenLength)
        return false;

    // Padding is stripped from the end only: "ab==" passes as "ab", "a=b" fails on its "=", and
    // "==" leaves nothing.
    const auto body = token.trimCharactersAtEnd ("=");
    if (body.isEmpty())
        return false;

    for (const auto c : body)
        if (! isTokenCharacter (c))
            return false;

    return true;
}
