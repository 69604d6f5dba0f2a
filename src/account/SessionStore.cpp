#include "account/HubClient.h"

#include "account/BearerToken.h"
#include "account/BoundedJson.h"
#include "account/PrivateFile.h"
#include "account/ServiceAddresses.h"
#include "account/ServiceUrl.h"

#if JUCE_WINDOWS
 #include <windows.h>
 #include <dpapi.h>
#endif

namespace
{
    constexpr juce::int64 maxSessionFileBytes = 64 * 1024;

    juce::File sessionFile()
    {
        return appDataFolder().getChildFile ("hub.json");
    }

    // Where the token rests protected, in place of the clear "session" of earlier versions.
    const juce::Identifier protectedSessionKey ("session_protected");

   #if JUCE_WINDOWS
    // The roaming profile is copied to profile servers and backups; the user's own
    // data-protection key keeps the token useless to anyone who reads a copy elsewhere.
    juce::String protectToken (const juce::String& token)
    {
        const auto* bytes = token.toRawUTF8();
        DATA_BLOB in { (DWORD) token.getNumBytesAsUTF8(), reinterpret_cast<BYTE*> (const_cast<char*> (bytes)) };
        DATA_BLOB out {};

        if (! CryptProtectData (&in, L"Glaze Hub session", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return {};

        const auto text = juce::Base64::toBase64 (out.pbData, out.cbData);
        LocalFree (out.pbData);
        return text;
    }

    juce::String unprotectToken (const juce::String& stored)
    {
        juce::MemoryOutputStream decoded;
        if (stored.isEmpty() || ! juce::Base64::convertFromBase64 (decoded, stored))
            return {};

        DATA_BLOB in { (DWORD) decoded.getDataSize(), static_cast<BYTE*> (const_cast<void*> (decoded.getData())) };
        DATA_BLOB out {};

        if (! CryptUnprotectData (&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
            return {};

        const auto token = juce::String::fromUTF8 (reinterpret_cast<const char*> (out.pbData), (int) out.cbData);
        SecureZeroMemory (out.pbData, out.cbData);
        LocalFree (out.pbData);
        return token;
    }
   #endif

    juce::String sessionText (const juce::String& email, const juce::String& session, const juce::String& service)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("email", email);
       #if JUCE_WINDOWS
        object->setProperty (protectedSessionKey, protectToken (session));
       #else
        object->setProperty ("session", session);
       #endif
        object->setProperty ("service", service);

        // JSON escapes line breaks inside strings, so every raw newline here is layout.
        return juce::JSON::toString (juce::var (object)).replace ("\r\n", "\n").replace ("\n", "\r\n");
    }

} // namespace

juce::File appDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VocalGlaze");
}

void HubClient::loadSession()
{
    if (mode == Mode::sealed)
        return;

    // The file is a few lines; anything far larger is not ours and is not read.
    const auto file = sessionFile();
    if (file.getSize() > maxSessionFileBytes)
        return;

    const auto stored = parseBoundedJson (file.loadFileAsString());

    if (stored.isObject())
    {
        email = stored["email"].toString();

        // Anything but a bearer token reads as signed out: it would go into a header as it stands.
        auto token = stored["session"].toString();
       #if JUCE_WINDOWS
        const auto clear = ! stored.hasProperty (protectedSessionKey);
        if (! clear)
            token = unprotectToken (stored[protectedSessionKey].toString());
       #endif

        session = isBearerToken (token) ? token : juce::String();

        // Sessions saved before the service was noted were all the maker's service's.
        sessionService = stored.hasProperty ("service") ? stored["service"].toString() : originText (service::defaultApiBase);

       #if JUCE_WINDOWS
        // An earlier version's clear token would otherwise stay in the roaming profile for
        // as long as its user stays signed in, since nothing else saves the session.
        if (clear && session.isNotEmpty())
            saveSession();
       #endif
    }
}

void HubClient::saveSession()
{
    if (mode == Mode::sealed)
        return;

    createPrivateFolder (appDataFolder());
    replacePrivately (sessionFile(), sessionText (email, session, sessionService));
}

void HubClient::signOut()
{
    session.clear();
    sessionService.clear();
    email.clear();
    offline = false;
    busyServiceUntil = {};
    ++signIns;
    forgetCatalogue();

    if (mode == Mode::live)
        sessionFile().deleteFile();
}
