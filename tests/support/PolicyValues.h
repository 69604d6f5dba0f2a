#pragma once

#include "support/ScratchHome.h"
#include "support/StudioPolicy.h"

#ifdef _WIN32
 #include "windows/WindowsTestSupport.h"
#else
 #include "support/RegistryStandIn.h"
#endif

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Studio policies as an administrator's tools leave them: on Windows written by reg.exe
// under HKLM and HKCU, elsewhere in the registry stand-in under the same paths. So the
// same rows run in both builds.
namespace policyValues
{
    struct Set
    {
        bool machine; // else for this user
        const char* name;
        juce::var value; // a whole number is a REG_DWORD, a text a REG_SZ, a list a REG_BINARY
    };

    inline Set machine (const char* name, const juce::var& value) { return { true, name, value }; }
    inline Set user (const char* name, const juce::var& value) { return { false, name, value }; }

    // The values written, and on Windows taken away again with the object; the stand-in
    // goes with the scratch home.
    class Written
    {
    public:
        Written (const ScratchHome& home, const std::vector<Set>& values)
        {
#ifdef _WIN32
            juce::ignoreUnused (home);
            std::vector<wintest::RegistryValue> written;
            for (const auto& v : values)
            {
                const auto type = v.value.isString() ? "REG_SZ" : v.value.isArray() ? "REG_BINARY" : "REG_DWORD";
                written.push_back ({ juce::String (v.machine ? "HKLM\\" : "HKCU\\") + StudioPolicy::key, v.name, v.value.isArray() ? "00" : v.value.toString(),
                                     64, type });
            }
            registry = std::make_unique<wintest::RegistryValues> (written);
#else
            RegistryStandIn::Values written;
            for (const auto& v : values)
                written.push_back ({ juce::String (v.machine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") + StudioPolicy::key + "\\" + v.name, v.value });
            EXPECT_TRUE (RegistryStandIn (home).write (written));
#endif
        }

    private:
#ifdef _WIN32
        std::unique_ptr<wintest::RegistryValues> registry;
#endif
    };
} // namespace policyValues
