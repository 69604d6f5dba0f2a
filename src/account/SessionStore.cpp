#include "account/HubClient.h"

#include "account/BearerToken.h"
#include "account/BoundedJson.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <cstdio>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace
{
    constexpr juce::int64 maxSessionFileBytes = 64 * 1024;

    juce::File sessionFile()
    {
        return appDataFolder().getChildFile ("hub.json");
    }

    juce::String sessionText (const juce::String& email, const juce::String& session)
    {
        auto* object = new juce::DynamicObject();
        object->setProperty ("email", email);
        object->setProperty ("session", session);

        // JSON escapes line breaks inside strings, so every raw newline here is layout.
        return juce::JSON::toString (juce::var (object)).replace ("\r\n", "\n").replace ("\n", "\r\n");
    }

   #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
    // The file holds a bearer token, so it must never exist, even for a moment, with
    // rights for other users: a sibling is created private (mkstemp gives 0600), filled,
    // and renamed over the old file, which also keeps a crash from leaving half a file.
    bool replacePrivately (const juce::File& file, const juce::String& text)
    {
        auto pattern = (file.getParentDirectory().getChildFile ("." + file.getFileName() + ".XXXXXX").getFullPathName()).toStdString();
        const auto fd = ::mkstemp (pattern.data());
        if (fd < 0)
            return false;

        const auto* bytes = text.toRawUTF8();
        auto remaining = text.getNumBytesAsUTF8();
        auto ok = true;

        while (ok && remaining > 0)
        {
            const auto written = ::write (fd, bytes, remaining);
            ok = written > 0;
            if (ok)
            {
                bytes += written;
                remaining -= (size_t) written;
            }
        }

        ok = ::fsync (fd) == 0 && ok;
        ok = ::close (fd) == 0 && ok;
        ok = ok && std::rename (pattern.c_str(), file.getFullPathName().toRawUTF8()) == 0;

        if (! ok)
            ::unlink (pattern.c_str());

        return ok;
    }

    void createPrivateFolder (const juce::File& folder)
    {
        if (! folder.isDirectory() && folder.createDirectory())
            ::chmod (folder.getFullPathName().toRawUTF8(), 0700);
    }
   #else
    // The roaming profile folder is already private to the user.
    bool replacePrivately (const juce::File& file, const juce::String& text)
    {
        return file.replaceWithText (text, false, false, nullptr);
    }

    void createPrivateFolder (const juce::File& folder)
    {
        folder.createDirectory();
    }
   #endif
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
        const auto token = stored["session"].toString();
        session = isBearerToken (token) ? token : juce::String();
    }
}

void HubClient::saveSession()
{
    if (mode == Mode::sealed)
        return;

    createPrivateFolder (appDataFolder());
    replacePrivately (sessionFile(), sessionText (email, session));
}

void HubClient::signOut()
{
    session.clear();
    email.clear();

    if (mode == Mode::live)
        sessionFile().deleteFile();
}
