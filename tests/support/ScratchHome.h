#pragma once

#include "support/MessagePump.h"

#include "account/ServiceUrl.h"

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A private HOME and temp folder for one test: the session file, the registry stand-in's
// default place and the download folder all land inside it, and every variable the Hub
// reads is put back afterwards.
class ScratchHome
{
public:
    ScratchHome()
    {
        for (const auto* name : { "HOME", "TMPDIR", "TMP", "TEMP", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "GV_HUB_API", "GV_HUB_REGISTRY", "GV_HUB_VOICE_MODEL", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY" })
            if (const auto* value = std::getenv (name))
                saved[name] = value;
            else
                saved[name] = std::nullopt;

        root = makeRoot();
        home().createDirectory();
        temp().createDirectory();

        setVariable ("HOME", home().getFullPathName());
        setVariable ("TMPDIR", temp().getFullPathName());
#ifdef _WIN32
        // Windows takes its temp folder from these.
        setVariable ("TMP", temp().getFullPathName());
        setVariable ("TEMP", temp().getFullPathName());
#endif

        for (const auto* name : { "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "GV_HUB_API", "GV_HUB_REGISTRY", "GV_HUB_VOICE_MODEL", "http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY" })
            unsetVariable (name);

        // A service on this machine that is never there: no test reaches the real one, and
        // catalogues signed with the demo key count, as they do for the local account service.
        setVariable ("GV_HUB_API", "http://127.0.0.1:9");

#ifdef _WIN32
        // The shell names these folders from the profile, not from HOME: whatever the
        // user's profile holds there waits beside them until the test is over.
        for (const auto& folder : { dataFolder(), localDataFolder(), documentsFolder().getChildFile ("VocalGlaze") })
        {
            const auto aside = folder.getSiblingFile (folder.getFileName() + ".aside-" + root.getFileName());
            if (folder.exists() && folder.moveFileTo (aside))
                setAside.push_back ({ folder, aside });
            else
                setAside.push_back ({ folder, {} });
        }
#endif
    }

    ~ScratchHome()
    {
#ifdef _WIN32
        for (const auto& [folder, aside] : setAside)
        {
            folder.deleteRecursively();
            if (aside != juce::File())
                aside.moveFileTo (folder);
        }
#endif

        for (const auto& [name, value] : saved)
            if (value.has_value())
                setVariable (name.c_str(), *value);
            else
                unsetVariable (name.c_str());

        root.deleteRecursively();
    }

    juce::File home() const { return root.getChildFile ("home"); }
    juce::File temp() const { return root.getChildFile ("tmp"); }
#ifdef _WIN32
    static juce::File dataFolder() { return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VocalGlaze"); }
    static juce::File documentsFolder() { return juce::File::getSpecialLocation (juce::File::userDocumentsDirectory); }
    static juce::File localDataFolder() { return juce::File::getSpecialLocation (juce::File::windowsLocalAppData).getChildFile ("VocalGlaze"); }
#else
    juce::File dataFolder() const { return home().getChildFile (".config/VocalGlaze"); }
    juce::File documentsFolder() const { return home().getChildFile ("Documents"); }
#endif
    juce::File sessionFile() const { return dataFolder().getChildFile ("hub.json"); }

    // A saved session, as a sign-in against the service GV_HUB_API names now leaves it.
    void storeSession (const juce::String& email, const juce::String& token) const
    {
        auto* session = new juce::DynamicObject();
        session->setProperty ("email", email);
        session->setProperty ("session", token);
        session->setProperty ("service", originText (apiBaseUrl()));
        sessionFile().getParentDirectory().createDirectory();
        sessionFile().replaceWithText (juce::JSON::toString (juce::var (session)));
    }
    // Where each job's own folder is made.
#ifdef _WIN32
    juce::File downloadFolder() const { return temp().getChildFile ("VocalGlazeHub"); }
#else
    juce::File downloadFolder() const { return home().getChildFile (".cache/VocalGlazeHub"); }
#endif
    // Where a download that broke off waits to be resumed.
    juce::File resumeFolder() const { return downloadFolder().getChildFile ("resume"); }

#ifdef _WIN32
    static void setVariable (const char* name, const juce::String& value) { ::_putenv_s (name, value.toRawUTF8()); }
    static void unsetVariable (const char* name) { ::_putenv_s (name, ""); }
#else
    static void setVariable (const char* name, const juce::String& value) { ::setenv (name, value.toRawUTF8(), 1); }
    static void unsetVariable (const char* name) { ::unsetenv (name); }
#endif

private:
    static juce::File makeRoot()
    {
#ifdef _WIN32
        const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("glaze-hub-test-", {}, false);
        folder.createDirectory();
        return folder;
#else
        char pattern[] = "/tmp/glaze-hub-test-XXXXXX";
        return juce::File (juce::String (::mkdtemp (pattern)));
#endif
    }

    juce::File root;
    std::map<std::string, std::optional<std::string>> saved;
#ifdef _WIN32
    std::vector<std::pair<juce::File, juce::File>> setAside;
#endif
};

// The (ok, message) result of an account or install operation, as delivered.
struct Outcome
{
    int calls = 0;
    bool ok = false;
    juce::String text;

    std::function<void (bool, juce::String)> callback()
    {
        return [this] (bool resultOk, juce::String resultText)
        {
            ++calls;
            ok = resultOk;
            text = resultText;
        };
    }

    bool arrived() const { return calls > 0; }
};
