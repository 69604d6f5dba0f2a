#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>

// The Hub without its window, for scripts and unattended set-ups: the same flow the
// window drives, told what to do by arguments, answering in lines and an exit code.
namespace cli
{
    // The program's exit codes, the window's too (no display, another copy running).
    enum ExitCode
    {
        done = 0,
        failed = 1,
        usage = 2,
        notSignedIn = 3,
        noConnection = 4,
        alreadyRunning = 5
    };

    // What each code means, in the words --help gives scripts.
    inline constexpr std::pair<ExitCode, const char*> exitCodeMeanings[] {
        { done, "done" },
        { failed, "failed" },
        { usage, "usage" },
        { notSignedIn, "not signed in" },
        { noConnection, "no connection" },
        { alreadyRunning, "another copy of the Hub is running" },
    };

    struct Command
    {
        enum class Kind
        {
            help,
            status,
            signIn,
            signOut,
            install,
            rollBack,
            uninstall,
            updateAll,
            supportFile
        };

        Kind kind = Kind::help;
        bool json = false;
        bool withModel = true;   // install: fetch the voice model too
        bool removeModel = false; // uninstall: remove the voice model too
        juce::String email, code, productId, path;
    };

    // Null with the reason in `problem` when the arguments make no command.
    std::optional<Command> parse (const juce::StringArray& args, juce::String& problem);

    juce::String helpText();

    // Runs the whole command, message loop included, and returns the exit code.
    int run (const juce::StringArray& args);
} // namespace cli
