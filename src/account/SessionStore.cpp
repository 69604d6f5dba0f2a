#include "account/HubClient.h"

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <sys/stat.h>
#endif

namespace
{
    juce::File sessionFile()
    {
        return appDataFolder().getChildFile ("hub.json");
    }

    // The file holds a bearer token: keep it from other users of the machine. On Windows
    // the roaming profile folder is already private to the user.
    void restrictToOwner (const juce::File& file)
    {
       #if JUCE_LINUX || JUCE_MAC || JUCE_BSD
        ::chmod (file.getFullPathName().toRawUTF8(), file.isDirectory() ? 0700 : 0600);
       #else
        juce::ignoreUnused (file);
       #endif
    }
} // namespace

juce::File appDataFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VocalGlaze");
}

void HubClient::loadSession()
{
    const auto stored = juce::JSON::parse (sessionFile().loadFileAsString());

    if (stored.isObject())
    {
        email = stored["email"].toString();
        session = stored["session"].toString();
    }
}

void HubClient::saveSession()
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("email", email);
    object->setProperty ("session", session);

    const auto folder = appDataFolder();
    if (! folder.isDirectory() && folder.createDirectory())
        restrictToOwner (folder);

    const auto file = sessionFile();
    if (file.replaceWithText (juce::JSON::toString (juce::var (object)), false, false, "\r\n"))
        restrictToOwner (file);
}

void HubClient::signOut()
{
    session.clear();
    email.clear();
    sessionFile().deleteFile();
}
