#pragma once

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>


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
