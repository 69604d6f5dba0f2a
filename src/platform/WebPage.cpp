#include "platform/WebPage.h"

#include "account/ServiceUrl.h"
#include "platform/Platform.h"

namespace webpage
{
    namespace
    {
        bool hasOnlyPlainCharacters (const juce::String& url)
        {
            // Any character at or below 32, DEL, or one listed mark rejects the whole address.
            for (const auto c : url)
                if (c <= 32 || c == 127 || juce::String ("\\\"'`$<>^{}|").containsChar (c))
                    return false;

            return true;
        }
    } // namespace

    bool isWebPageAddress (const juce::String& url)
    {
        if (url.length() > 2048 || ! hasOnlyPlainCharacters (url))
            return false;

        // The scheme is compared as written, so "https:" followed by anything but "//" is refused.
        const auto lower = url.toLowerCase();
        if (! lower.startsWith ("https://") && ! lower.startsWith ("http://"))
            return false;

        const auto origin = parseOrigin (url);
        if (! origin.has_value())
            return false;

        return origin->scheme == "https" || isLoopbackHost (origin->host);
    }

    bool open (const juce::String& url, const Launcher& launch)
    {
        // The launcher runs only after the check passes; a refused address returns false without
        // calling it.
        return isWebPageAddress (url) && launch (url);
    }

    bool open (const juce::String& url)
    {
        return open (url, platform::launchBrowser);
    }
} // namespace webpage
