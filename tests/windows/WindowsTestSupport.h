#pragma once

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <vector>


namespace wintest
{
    // Asked of the shell directly, so the tests do not take JUCE's word for JUCE's folders.
    inline juce::File knownFolder (REFKNOWNFOLDERID id)
    {
        PWSTR path = nullptr;
        juce::File folder;

        if (SHGetKnownFolderPath (id, 0, nullptr, &path) == S_OK)
            folder = juce::File (juce::String (path));

        CoTaskMemFree (path);
        return folder;
    }

    inline juce::File tempFolder()
    {
        wchar_t path[MAX_PATH + 1] = {};
        GetTempPathW (MAX_PATH + 1, path);
        return juce::File (juce::String (path).trimCharactersAtEnd ("\\"));
    }

    // Runs a console tool such as reg.exe to its end; returns its exit code and keeps its output.
    // The command line is quoted here: ChildProcess would drop an empty argument altogether.
    inline int runTool (const juce::StringArray& arguments, juce::String* output = nullptr)
    {
        juce::StringArray quoted;
        for (const auto& a : arguments)
            quoted.add (a.isEmpty() || a.containsChar (' ') ? a.quoted() : a);

        juce::ChildProcess tool;
        if (! tool.start (quoted.joinIntoString (" ")))
            return -1;

        const auto text = tool.readAllProcessOutput();
        if (output != nullptr)
            *output = text;

        tool.waitForProcessToFinish (30000);
        return (int) tool.getExitCode();
    }

    // One value as reg.exe writes it, in the 64-bit or the 32-bit view.
    struct RegistryValue
    {
        juce::String key, name, data;
        int bits = 64;
        juce::String type = "REG_SZ";
    };

    // Values written by Wine's reg.exe, the way an installer's own tools would, and
    // deleted with the object.
    class RegistryValues
    {
    public:
        explicit RegistryValues (std::vector<RegistryValue> valuesToWrite) : values (std::move (valuesToWrite))
        {
            for (const auto& v : values)
            {
                juce::String output;
                const auto code = runTool ({ "reg", "add", v.key, "/v", v.name, "/t", v.type, "/d", v.data, "/f", viewSwitch (v.bits) }, &output);
                EXPECT_EQ (code, 0) << "reg add " << v.key << "\\" << v.name << " failed: " << output;
            }
        }

        ~RegistryValues()
        {
            for (const auto& v : values)
                runTool ({ "reg", "delete", v.key, "/f", viewSwitch (v.bits) });
        }

    private:
        static juce::String viewSwitch (int bits) { return "/reg:" + juce::String (bits); }

        std::vector<RegistryValue> values;

        JUCE_DECLARE_NON_COPYABLE (RegistryValues)
    };

    // Inputs the wrapper script hands over as Windows paths; a missing one is a broken run, not a skip.
    inline juce::File inputFolder (const char* variable)
    {
        const auto path = juce::SystemStats::getEnvironmentVariable (variable, {});
        EXPECT_TRUE (path.isNotEmpty()) << variable << " is not set: run through tests/windows/run-windows-tests.sh";
        return path.isNotEmpty() ? juce::File (path) : juce::File();
    }

    inline juce::File besideTests (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile (name);
    }

    // A fresh folder under the temp folder, removed with the object.
    struct ScratchFolder
    {
        ScratchFolder() { folder.createDirectory(); }
        ~ScratchFolder() { folder.deleteRecursively(); }

        juce::File folder = juce::File::createTempFile ("hub-test");
    };
} // namespace wintest
