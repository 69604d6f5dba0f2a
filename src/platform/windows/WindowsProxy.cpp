#include "platform/Platform.h"

#include <windows.h>
#include <winhttp.h>

namespace platform
{
    namespace
    {
        juce::String takeText (LPWSTR& text)
        {
            juce::String result (text != nullptr ? juce::String (text) : juce::String());
            if (text != nullptr)
                GlobalFree (text);
            text = nullptr;
            return result;
        }

        // Windows writes proxy lists as "host:port" or "http=host:port;https=host:port",
        // entries apart by semicolons or blanks; a scheme's own entry wins over a plain one.
        juce::String pickProxy (const juce::String& list, const juce::String& scheme)
        {
            juce::String plain;
            for (const auto& entry : juce::StringArray::fromTokens (list, "; \t", ""))
            {
                if (! entry.containsChar ('='))
                {
                    if (plain.isEmpty())
                        plain = entry;
                    continue;
                }

                if (entry.upToFirstOccurrenceOf ("=", false, false).equalsIgnoreCase (scheme))
                    return entry.fromFirstOccurrenceOf ("=", false, false);
            }
            return plain;
        }

        bool isBypassed (const juce::String& host, const juce::String& bypassList)
        {
            for (const auto& pattern : juce::StringArray::fromTokens (bypassList, "; \t", ""))
            {
                if (pattern == "<local>" ? ! host.containsChar ('.') : host.matchesWildcard (pattern, true))
                    return true;
            }
            return false;
        }

        // The automatic configuration (a script address, or discovery on the network) as
        // WinHTTP evaluates it for this address; nothing when there is none or it failed.
        std::optional<juce::String> automaticProxy (const juce::String& url, const wchar_t* scriptUrl, bool detect)
        {
            const auto session = WinHttpOpen (L"Glaze Hub", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
            if (session == nullptr)
                return std::nullopt;

            WINHTTP_AUTOPROXY_OPTIONS options {};
            if (scriptUrl != nullptr)
            {
                options.dwFlags |= WINHTTP_AUTOPROXY_CONFIG_URL;
                options.lpszAutoConfigUrl = scriptUrl;
            }
            if (detect)
            {
                options.dwFlags |= WINHTTP_AUTOPROXY_AUTO_DETECT;
                options.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
            }
            // The user's login exchange goes to a discovery host only once it has answered
            // that it needs one, as WinHTTP's documentation asks: whoever answers a DHCP or
            // DNS discovery on the local network could otherwise ask for it unprompted.
            options.fAutoLogonIfChallenged = FALSE;

            WINHTTP_PROXY_INFO info {};
            auto found = WinHttpGetProxyForUrl (session, url.toWideCharPointer(), &options, &info);
            if (! found && GetLastError() == ERROR_WINHTTP_LOGIN_FAILURE)
            {
                options.fAutoLogonIfChallenged = TRUE;
                found = WinHttpGetProxyForUrl (session, url.toWideCharPointer(), &options, &info);
            }

            std::optional<juce::String> proxy;
            if (found)
            {
                const auto list = takeText (info.lpszProxy);
                takeText (info.lpszProxyBypass);
                proxy = info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? pickProxy (list, url.upToFirstOccurrenceOf (":", false, false)) : juce::String();
            }

            WinHttpCloseHandle (session);
            return proxy;
        }
    } // namespace

    std::optional<juce::String> systemProxyFor (const juce::String& url)
    {
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings {};
        if (! WinHttpGetIEProxyConfigForCurrentUser (&settings))
            return juce::String();

        const auto script = takeText (settings.lpszAutoConfigUrl);
        const auto manual = takeText (settings.lpszProxy);
        const auto bypass = takeText (settings.lpszProxyBypass);

        if (settings.fAutoDetect || script.isNotEmpty())
            if (auto proxy = automaticProxy (url, script.isNotEmpty() ? script.toWideCharPointer() : nullptr, settings.fAutoDetect))
                return proxy;

        const auto host = juce::URL (url).getDomain();
        if (manual.isEmpty() || isBypassed (host, bypass))
            return juce::String();

        return pickProxy (manual, url.upToFirstOccurrenceOf (":", false, false));
    }
} // namespace platform
