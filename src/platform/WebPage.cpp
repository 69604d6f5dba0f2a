#include "platform/WebPage.h"

#include "account/ServiceUrl.h"
#include "platform/Platform.h"

#include <mutex>

namespace webpage
{
    namespace
    {
        std::mutex launcherLock;
        Launcher testLauncher;

        bool hasOnlyPlainCharacters (const juce::String& url)
        {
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

    bool open (const juce::String& url)
    {
        if (! isWebPageAddress (url))
            return false;

        {
            const std::scoped_lock guard (launcherLock);
            if (testLauncher != nullptr)
                return testLauncher (url);
        }

        return platform::launchBrowser (url);
    }

    void setLauncherForTests (Launcher launcher)
    {
        const std::scoped_lock guard (launcherLock);
        testLauncher = std::move (launcher);
    }
} // namespace webpage
