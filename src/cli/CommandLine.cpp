/*
 * Turns raw arguments into a Command and runs it without a window. parse first bounds every
 * argument's length. It then walks the arguments once to find the single verb, takes the values
 * that verb names, and sets option fields. A second pass rejects any option that does not belong
 * to that verb. run gets a sign-in code from standard input or the environment, and prints help
 * without claiming anything. Otherwise it claims this user's copy and runs a CommandRun inside
 * JUCE's message loop until its finish callback stops the loop and supplies the exit code.
 */
#include "cli/CommandLine.h"

#include "cli/CommandRun.h"
#include "cli/ConsoleWrite.h"
#include "cli/HiddenLine.h"
#include "app/StartUp.h"
#include "support/HubLog.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <vector>

namespace
{
    using cli::Command;

    using Kind = Command::Kind;

    // Each command, and the fields of the command its values fill, in order.
    struct Verb
    {
        // Compared with a case-sensitive string equality, so it must be typed exactly as written.
        const char* name;
        Kind kind;
        // Pointers to the Command string fields that the arguments right after the verb fill, in
        // order; the vector's size is how many values the verb takes.
        std::vector<juce::String Command::*> values;
    };

    // Every name and every kind here is distinct, so findVerb and verbName each have at most one
    // match.
    const Verb verbs[] {
        { "--help", Kind::help, {} },
        { "--status", Kind::status, {} },
        { "--sign-in", Kind::signIn, { &Command::email, &Command::code } },
        { "--sign-out", Kind::signOut, {} },
        { "--install", Kind::install, { &Command::productId } },
        { "--roll-back", Kind::rollBack, { &Command::productId } },
        { "--uninstall", Kind::uninstall, { &Command::productId } },
        { "--update-all", Kind::updateAll, {} },
        { "--support-file", Kind::supportFile, { &Command::path } },
    };

    // Each option, the commands it goes with, and what it sets.
    struct Option
    {
        const char* name;
        std::vector<Kind> commands;
        // The Command flag this option writes, and value is what it writes: --no-model sets
        // withModel to false, while --json sets json to true.
        bool Command::* setting;
        bool value;
    };

    // An option's command list is only checked after parsing, so --json placed before --status is
    // still accepted.
    const Option options[] {
        { "--json", { Kind::status }, &Command::json, true },
        { "--no-model", { Kind::install, Kind::rollBack, Kind::updateAll }, &Command::withModel, false },
        { "--with-model", { Kind::uninstall }, &Command::removeModel, true },
    };

    // Returns a pointer into the static table, valid for the whole program; null for anything that
    // is not a verb.
    const Verb* findVerb (const juce::String& arg)
    {
        for (const auto& verb : verbs)
            if (arg == verb.name)
                return &verb;

        return nullptr;
    }

    const Option* findOption (const juce::String& arg)
    {
        for (const auto& option : options)
            if (arg == option.name)
                return &option;

        return nullptr;
    }

    // Reverse lookup for the log line; every current Kind, help included, has an entry in verbs.
    juce::String verbName (Command::Kind kind)
    {
        for (const auto& verb : verbs)
            if (verb.kind == kind)
                return verb.name;

        return {};
    }

    // Outside text: a script may pass anything, so values are bounded before use.
    constexpr int maxValueLength = 1024;

    // False both for text that is no option and for a known option that belongs to other commands,
    // such as --json with --install.
    bool isOptionFor (const juce::String& arg, Kind kind)
    {
        const auto* option = findOption (arg);
        return option != nullptr && std::find (option->commands.begin(), option->commands.end(), kind) != option->commands.end();
    }

    // "Exit codes: 0 done, 1 failed, ..." in lines of under 80 characters.
    juce::String exitCodesText()
    {
        // Traced: "Exit codes:" grows to "Exit codes: 0 done, 1 failed, 2 usage, 3 not signed in,
        // 4 no connection," (72 characters). Adding the 37-character last item would make 110, so
        // "5 another copy of the Hub is running." starts a second line.
        constexpr auto count = std::size (cli::exitCodeMeanings);
        juce::String text, line ("Exit codes:");
        for (size_t i = 0; i < count; ++i)
        {
            const auto& [code, meaning] = cli::exitCodeMeanings[i];
            const auto item = juce::String ((int) code) + " " + meaning + (i + 1 < count ? "," : ".");
            // The joining space is counted, and a line may not reach 80; an item that does not fit
            // starts the next line instead.
            if (line.length() + 1 + item.length() >= 80)
            {
                text << line << "\n";
                line = item;
            }
            else
            {
                line << " " << item;
            }
        }

        return text + line + "\n";
    }

    // Read only when --sign-in was given no code argument at all.
    const char* const codeVariable = "GV_HUB_SIGN_IN_CODE";

    // Every user of the computer can read a program's arguments while it runs, and the
    // shell keeps them in its history: the code may come from standard input ("-") or
    // from the environment instead, both of which stay the user's own.
    bool takeCodeFromOutside (Command& command, juce::String& problem)
    {
        // A lone dash asks for the code on standard input; a missing, empty or all-blank line is
        // refused.
        if (command.code == "-")
        {
            const auto line = cli::readHiddenLine ("Order number or license key: ", maxValueLength);
            if (! line.has_value() || line->trim().isEmpty())
            {
                problem = "No order number or key came on standard input.";
                return false;
            }

            // Stored as read; trimming was only used to test for blankness.
            command.code = *line;
        }
        else if (command.code.isEmpty())
        {
            // No code argument: falls back to the environment variable, which gives an empty
            // string when unset and so fails the check below.
            command.code = juce::SystemStats::getEnvironmentVariable (codeVariable, {});
            if (command.code.trim().isEmpty())
            {
                problem = "--sign-in needs an order number or key: give \"-\" to type it, or set " + juce::String (codeVariable) + ".";
                return false;
            }
        }

        // Checked after either source, because the environment value never went through parse's
        // length check.
        if (command.code.length() > maxValueLength)
        {
            problem = "The order number or key is too long.";
            return false;
        }

        return true;
    }
} // namespace

namespace cli
{
    // Sets problem and returns nullopt at the first error; on success problem is left as it was.
    std::optional<Command> parse (const juce::StringArray& args, juce::String& problem)
    {
        const Verb* verb = nullptr;
        Command command;

        for (const auto& arg : args)
        {
            // Runs before anything else, so an overlong argument is reported as too long rather
            // than as unknown or misplaced.
            if (arg.length() > maxValueLength)
            {
                problem = "An argument is too long.";
                return std::nullopt;
            }
        }

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            // A verb takes the following arguments as its values; a second verb anywhere is an
            // error, so --status --sign-out is refused.
            if (auto* found = findVerb (arg))
            {
                if (verb != nullptr)
                {
                    problem = "One command at a time: " + juce::String (verb->name) + " and " + arg + ".";
                    return std::nullopt;
                }

                verb = found;
                command.kind = found->kind;

                const auto wanted = (int) found->values.size();
                int taken = 0;
                for (; taken < wanted; ++taken)
                {
                    const auto at = i + 1 + taken;
                    // An argument starting with -- ends the values, so --install --json reports
                    // that --install needs a value; a lone "-" is still taken as a value, which is
                    // how --sign-in EMAIL - works.
                    if (at >= args.size() || args[at].startsWith ("--"))
                    {
                        // Only sign-in may stop after its first value: --sign-in EMAIL leaves code
                        // empty for takeCodeFromOutside to fill.
                        if (found->kind == Kind::signIn && taken == 1)
                            break; // the code then comes from the environment

                        problem = arg + " needs " + (wanted == 2 ? "an e-mail address and an order number or key." : "a value.");
                        return std::nullopt;
                    }
                    command.*(found->values[(size_t) taken]) = args[at];
                }

                // Skips the values just taken so they are not read as options.
                i += taken;
                continue;
            }

            // Anything left that is not an option is unknown, including a stray extra value such
            // as a second id after --install ID.
            const auto* option = findOption (arg);
            if (option == nullptr)
            {
                problem = "Unknown argument: " + arg + ".";
                return std::nullopt;
            }

            // Applied whichever verb it came with; the pass below rejects mismatches.
            command.*(option->setting) = option->value;
        }

        // Options alone, such as just --json, make no command.
        if (verb == nullptr)
        {
            problem = "No command given.";
            return std::nullopt;
        }

        // Runs once the verb is known, since options may come before it. A value starting with --
        // is never taken as a value, so every such argument is either the verb or an option
        // checked here.
        for (const auto& arg : args)
        {
            if (arg.startsWith ("--") && findVerb (arg) == nullptr && ! isOptionFor (arg, command.kind))
            {
                problem = arg + " does not go with " + verb->name + ".";
                return std::nullopt;
            }
        }

        return command;
    }

    juce::String helpText()
    {
        return "Glaze Hub " + juce::String (JUCE_APPLICATION_VERSION_STRING) + " on the command line\n"
               "\n"
               "  --help                     this text\n"
               "  --status [--json]          who is signed in; each product, installed and latest\n"
               "  --sign-in EMAIL -          sign in with an order number (#1001) or a license key\n"
               "                             typed on standard input (not shown on a terminal)\n"
               "  --sign-in EMAIL            the same, the code taken from GV_HUB_SIGN_IN_CODE\n"
               "  --sign-in EMAIL CODE       the same, but every user of this computer can see\n"
               "                             CODE while it runs, and the shell's history keeps it\n"
               "  --sign-out                 sign out on this computer\n"
               "  --install ID [--no-model]  download, check and install a product; for Glaze,\n"
               "                             then its voice model unless --no-model\n"
               "  --roll-back ID [--no-model]\n"
               "                             install again the version before the installed one,\n"
               "                             from the installer kept of it, with no download\n"
               "  --uninstall ID [--with-model]\n"
               "                             run the product's own uninstaller; for Glaze, with\n"
               "                             --with-model its voice model goes too\n"
               "  --update-all [--no-model]  install every product that has an update\n"
               "  --support-file PATH        save a support file (a zip) at PATH\n"
               "\n"
             + exitCodesText();
    }

    int run (const juce::StringArray& args)
    {
        juce::String problem;
        auto command = parse (args, problem);

        // The sign-in code is settled before the claim, so a missing code fails with usage without
        // touching the lock, the job folders or the log.
        if (! command.has_value() || (command->kind == Command::Kind::signIn && ! takeCodeFromOutside (*command, problem)))
        {
            writeTo (stderr, problem + " See --help.\n");
            return usage;
        }

        // Help needs no claim, so it answers even while the window is open.
        if (command->kind == Command::Kind::help)
        {
            writeTo (stdout, helpText());
            return done;
        }

        // The command alone in the log: its values may be an address or a key.
        const auto runningCopy = startUp::claimThisUsersCopy ("on the command line: " + verbName (command->kind));
        // Nothing was swept or logged in this case; exit code 5 tells a script to retry later.
        if (runningCopy == nullptr)
        {
            writeTo (stderr, "Glaze Hub is already running. Close it, or wait for it to finish, and try again.\n");
            return alreadyRunning;
        }

        // The message loop is JUCE's own; no display is opened for it.
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;

        // Stays failed unless the run reports its own code before the loop ends.
        int exitCode = failed;
        {
            // The finish callback records the code and stops the loop, which lets runDispatchLoop
            // below return.
            CommandRun commandRun (*command, [&exitCode] (int code)
                                   {
                                       exitCode = code;
                                       juce::MessageManager::getInstance()->stopDispatchLoop();
                                   });

            // Posted rather than called directly, so start runs once the dispatch loop is running.
            juce::MessageManager::callAsync ([&commandRun] { commandRun.start(); });
            juce::MessageManager::getInstance()->runDispatchLoop();
        }

        // CommandRun has been destroyed by this point, so any reply still arriving finds its flag
        // cleared and does nothing.
        hubLog::write ("command line ended with exit code " + juce::String (exitCode));
        return exitCode;
    }
} // namespace cli
