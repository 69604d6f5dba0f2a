#include "support/StudioPolicy.h"

#include "account/ServiceUrl.h"
#include "platform/Platform.h"
#include "support/HubLog.h"

#include <set>

namespace
{
    struct Hive
    {
        const char* root;
        const char* name;
    };

    // In the order they are asked: the first that holds a usable value decides.
    const Hive hives[] { { "HKEY_LOCAL_MACHINE\\", "the machine" }, { "HKEY_CURRENT_USER\\", "this user" } };

    // A policy read on every request would fill the log; each fault is written once a run.
    void logOnce (const juce::String& line)
    {
        static juce::CriticalSection lock;
        static std::set<juce::String> written;

        const juce::ScopedLock guard (lock);
        if (written.insert (line).second)
            hubLog::write (line);
    }

    juce::String describe (const platform::PolicyValue& value)
    {
        switch (value.type)
        {
            case platform::PolicyValue::Type::number: return "the number " + juce::String (value.number);
            case platform::PolicyValue::Type::text: return "a text";
            case platform::PolicyValue::Type::other: return "neither a number nor a text";
            case platform::PolicyValue::Type::absent: break;
        }
        return "nothing";
    }

    // 0 or 1 as a REG_DWORD, as the policy template writes it.
    std::optional<bool> asSwitch (const platform::PolicyValue& value)
    {
        if (value.type == platform::PolicyValue::Type::number && value.number <= 1)
            return value.number == 1;
        return std::nullopt;
    }

    // Request paths are put straight after it, so a trailing slash goes, and an address with
    // a query or a fragment, which would end up in the middle of every request, is refused.
    std::optional<juce::String> asServiceAddress (const platform::PolicyValue& value)
    {
        const auto address = value.text.trim().trimCharactersAtEnd ("/");
        if (value.type == platform::PolicyValue::Type::text && address.length() <= 2048 && ! address.containsAnyOf ("?#")
            && isPermittedBaseUrl (address))
            return address;
        return std::nullopt;
    }

    // The first hive's usable value, and where it was set; a value there of the wrong type
    // or shape is passed over for the next.
    template <typename Value, typename Reader>
    std::optional<Value> readSetting (const char* name, const char* expected, Reader reader, juce::String& from)
    {
        for (const auto& hive : hives)
        {
            const auto path = juce::String (hive.root) + StudioPolicy::key + "\\" + name;
            const auto value = platform::readPolicyValue (path);
            if (value.type == platform::PolicyValue::Type::absent)
                continue;

            if (auto usable = reader (value))
            {
                from = hive.name;
                return usable;
            }

            logOnce ("policy " + juce::String (name) + " for " + hive.name + " ignored: " + expected + " was expected, not " + describe (value));
        }

        return std::nullopt;
    }
} // namespace

StudioPolicy StudioPolicy::read()
{
    StudioPolicy policy;
    policy.hubUpdates = readSetting<bool> ("HubUpdates", "0 or 1", asSwitch, policy.hubUpdatesFrom);
    policy.keepInstallers = readSetting<bool> ("KeepInstallers", "0 or 1", asSwitch, policy.keepInstallersFrom);
    policy.accountService = readSetting<juce::String> ("AccountService", "an https:// address without a query (http:// only to this machine)", asServiceAddress,
                                                       policy.accountServiceFrom)
                                .value_or (juce::String());
    return policy;
}

juce::StringArray StudioPolicy::describe() const
{
    juce::StringArray lines;
    if (hubUpdates.has_value())
        lines.add ("HubUpdates = " + juce::String (*hubUpdates ? 1 : 0) + " (set for " + hubUpdatesFrom + ")");
    if (keepInstallers.has_value())
        lines.add ("KeepInstallers = " + juce::String (*keepInstallers ? 1 : 0) + " (set for " + keepInstallersFrom + ")");
    if (accountService.isNotEmpty())
        lines.add ("AccountService = " + accountService + " (set for " + accountServiceFrom + ")");
    return lines;
}
