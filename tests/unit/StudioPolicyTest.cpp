#include "support/PolicyValues.h"
#include "support/ScratchHome.h"

#include "account/HubClient.h"
#include "account/ServiceUrl.h"
#include "support/HubLog.h"
#include "support/StudioPolicy.h"
#include "support/SupportFile.h"

#include <gtest/gtest.h>

// The same rows in both builds: the policies an administrator sets, what the Hub makes of
// them, and what its support file says of them.
namespace
{
    using policyValues::machine;
    using policyValues::user;
    using Policies = policyValues::Written;

    juce::var binary() { return juce::Array<juce::var> { 0 }; }

    struct Case
    {
        const char* what;
        std::vector<policyValues::Set> values;
        juce::StringArray inForce; // as the support file lists them
        bool managed = false, keeps = true;
        juce::String service {};
    };

    const Case cases[] {
        { "nothing set: as without policies", {}, {} },
        { "HubUpdates = 0 for the machine", { machine ("HubUpdates", 0) }, { "HubUpdates = 0 (set for the machine)" }, true },
        { "HubUpdates = 0 for the user", { user ("HubUpdates", 0) }, { "HubUpdates = 0 (set for this user)" }, true },
        { "HubUpdates = 1: as today", { machine ("HubUpdates", 1) }, { "HubUpdates = 1 (set for the machine)" }, false },
        { "the machine's value wins over the user's", { machine ("HubUpdates", 1), user ("HubUpdates", 0) }, { "HubUpdates = 1 (set for the machine)" }, false },
        { "a text where a number belongs is ignored, and the user's value stands", { machine ("HubUpdates", "0"), user ("HubUpdates", 0) },
          { "HubUpdates = 0 (set for this user)" }, true },
        { "a number other than 0 or 1 is ignored", { machine ("HubUpdates", 2) }, {}, false },
        { "binary data is ignored", { machine ("HubUpdates", binary()) }, {}, false },
        { "KeepInstallers = 0", { machine ("KeepInstallers", 0) }, { "KeepInstallers = 0 (set for the machine)" }, false, false },
        { "KeepInstallers = 0 for the user", { user ("KeepInstallers", 0) }, { "KeepInstallers = 0 (set for this user)" }, false, false },
        { "AccountService over https", { machine ("AccountService", "https://hub.studio.example/api") },
          { "AccountService = https://hub.studio.example/api (set for the machine)" }, false, true, "https://hub.studio.example/api" },
        { "AccountService in plain http to this machine", { user ("AccountService", "http://127.0.0.1:8080") },
          { "AccountService = http://127.0.0.1:8080 (set for this user)" }, false, true, "http://127.0.0.1:8080" },
        { "AccountService in plain http across a network is ignored", { machine ("AccountService", "http://hub.studio.example") }, {} },
        { "AccountService's trailing slash goes: request paths follow it", { machine ("AccountService", "https://hub.studio.example/api/") },
          { "AccountService = https://hub.studio.example/api (set for the machine)" }, false, true, "https://hub.studio.example/api" },
        { "AccountService with a query is ignored: every request would carry it", { machine ("AccountService", "https://hub.studio.example/?key=1") }, {} },
        { "AccountService as a number is ignored", { machine ("AccountService", 1) }, {} },
        { "all three", { machine ("HubUpdates", 0), machine ("KeepInstallers", 0), user ("AccountService", "https://hub.studio.example") },
          { "HubUpdates = 0 (set for the machine)", "KeepInstallers = 0 (set for the machine)", "AccountService = https://hub.studio.example (set for this user)" },
          true, false, "https://hub.studio.example" },
    };
} // namespace

TEST (StudioPolicies, AreHonouredMachineBeforeUserAndIgnoredWhenMisshapen)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchHome home;
        const Policies set (home, c.values);

        const auto policy = StudioPolicy::read();
        EXPECT_EQ (policy.describe().joinIntoString ("\n"), c.inForce.joinIntoString ("\n"));
        EXPECT_EQ (policy.hubUpdatesManaged(), c.managed);
        EXPECT_EQ (policy.keepsInstallers(), c.keeps);
        EXPECT_EQ (policy.accountService, c.service);

        ScratchHome::unsetVariable ("GV_HUB_API");
        EXPECT_EQ (apiBaseUrl(), c.service.isNotEmpty() ? c.service : juce::String ("https://account.glaze.example"));
        ScratchHome::setVariable ("GV_HUB_API", "http://127.0.0.1:9");
        EXPECT_EQ (apiBaseUrl(), "http://127.0.0.1:9") << "the environment still wins, for development";

        HubClient client;
        const auto report = supportFile::report (client, "1100 x 720", {});
        for (const auto& line : c.inForce)
            EXPECT_TRUE (report.contains ("  " + line + "\n")) << report;
        if (c.inForce.isEmpty())
        {
            EXPECT_TRUE (report.contains (juce::String (StudioPolicy::key) + "):\n  none\n")) << report;
        }
    }
}

// A policy is read on every request: a value of the wrong type must not fill the log.
TEST (StudioPolicies, AMisshapenValueIsLoggedOnceARun)
{
    ScratchHome home;
    const Policies set (home, { machine ("KeepInstallers", "no") });

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (StudioPolicy::read().keepsInstallers());

    const auto log = hubLog::currentFile().loadFileAsString();
    const auto line = juce::String ("policy KeepInstallers for the machine ignored: 0 or 1 was expected, not a text");
    EXPECT_TRUE (log.contains (line)) << log;
    EXPECT_EQ (log.indexOf (line), log.lastIndexOf (line)) << "logged more than once:\n" << log;
}
