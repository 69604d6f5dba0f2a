#include "cli/CommandLine.h"

#include "cli/CommandRun.h"
#include "cli/ConsoleWrite.h"
#include "cli/HiddenLine.h"
#include "app/StartUp.h"
#include "support/HubLog.h"

#include <juce_events/juce_events.h>

namespace
{
    using cli::Command;

    // Each command with the number of values it takes.
    struct Verb
    {
        const char* name;
        Command::Kind kind;
        int values;
    };

    const Verb verbs[] {
        { "--help", Command::Kind::help, 0 },
        { "--status", Command::Kind::status, 0 },
        { "--sign-in", Command::Kind::signIn, 2 },
        { "--sign-out", Command::Kind::signOut, 0 },
        { "--install", Command::Kind::install, 1 },
        { "--roll-back", Command::Kind::rollBack, 1 },
        { "--uninstall", Command::Kind::uninstall, 1 },
        { "--update-all", Command::Kind::updateAll, 0 },
        { "--support-file", Command::Kind::supportFile, 1 },
    };

    const Verb* findVerb (const juce::String& arg)
    {
        for (const auto& verb : verbs)
            if (arg == verb.name)
                return &verb;

        return nullptr;
    }

    juce::String verbName (Command::Kind kind)
    {
        for (const auto& verb : verbs)
            if (verb.kind == kind)
                return verb.name;

        return {};
    }

    // Outside text: a script may pass anything, so values are bounded before use.
    constexpr int maxValueLength = 1024;

    bool isOptionFor (const juce::String& option, Command::Kind kind)
    {
        return (option == "--json" && kind == Command::Kind::status)
               || (option == "--no-model"
                   && (kind == Command::Kind::install || kind == Command::Kind::rollBack || kind == Command::Kind::updateAll))
               || (option == "--with-model" && kind == Command::Kind::uninstall);
    }

    const char* const codeVariable = "GV_HUB_SIGN_IN_CODE";

    // Every user of the computer can read a program's arguments while it runs, and the
    // shell keeps them in its history: the code may come from standard input ("-") or
    // from the environment instead, both of which stay the user's own.
    bool takeCodeFromOutside (Command& command, juce::String& problem)
    {
        if (command.code == "-")
        {
            const auto line = cli::readHiddenLine ("Order number or license key: ", maxValueLength);
            if (! line.has_value() || line->trim().isEmpty())
            {
                problem = "No order number or key came on standard input.";
                return false;
            }

            command.code = *line;
        }
        else if (command.code.isEmpty())
        {
            command.code = juce::SystemStats::getEnvironmentVariable (codeVariable, {});
            if (command.code.trim().isEmpty())
            {
                problem = "--sign-in needs an order number or key: give \"-\" to type it, or set " + juce::String (codeVariable) + ".";
                return false;
            }
        }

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
    std::optional<Command> parse (const juce::StringArray& args, juce::String& problem)
    {
        const Verb* verb = nullptr;
        Command command;

        for (const auto& arg : args)
        {
            if (arg.length() > maxValueLength)
            {
                problem = "An argument is too long.";
                return std::nullopt;
            }
        }

        for (int i = 0; i < args.size(); ++i)
        {
            const auto& arg = args[i];

            if (auto* found = findVerb (arg))
            {
                if (verb != nullptr)
                {
                    problem = "One command at a time: " + juce::String (verb->name) + " and " + arg + ".";
                    return std::nullopt;
                }

                verb = found;
                command.kind = found->kind;

                juce::StringArray values;
                for (int v = 0; v < found->values; ++v)
                {
                    const auto value = args[i + 1 + v];
                    if (i + 1 + v >= args.size() || value.startsWith ("--"))
                    {
                        if (found->kind == Command::Kind::signIn && v == 1)
                            break; // the code then comes from the environment

                        problem = arg + " needs " + (found->values == 2 ? "an e-mail address and an order number or key." : "a value.");
                        return std::nullopt;
                    }
                    values.add (value);
                }

                i += values.size();

                if (found->kind == Command::Kind::signIn)
                {
                    command.email = values[0];
                    command.code = values[1];
                }
                else if (found->kind == Command::Kind::install || found->kind == Command::Kind::rollBack || found->kind == Command::Kind::uninstall)
                {
                    command.productId = values[0];
                }
                else if (found->kind == Command::Kind::supportFile)
                {
                    command.path = values[0];
                }

                continue;
            }

            if (arg == "--json")
                command.json = true;
            else if (arg == "--no-model")
                command.withModel = false;
            else if (arg == "--with-model")
                command.removeModel = true;
            else
            {
                problem = "Unknown argument: " + arg + ".";
                return std::nullopt;
            }
        }

        if (verb == nullptr)
        {
            problem = "No command given.";
            return std::nullopt;
        }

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
               "Exit codes: 0 done, 1 failed, 2 usage, 3 not signed in, 4 no connection,\n"
               "5 another copy of the Hub is running.\n";
    }

    int run (const juce::StringArray& args)
    {
        juce::String problem;
        auto command = parse (args, problem);

        if (! command.has_value() || (command->kind == Command::Kind::signIn && ! takeCodeFromOutside (*command, problem)))
        {
            writeTo (stderr, problem + " See --help.\n");
            return usage;
        }

        if (command->kind == Command::Kind::help)
        {
            writeTo (stdout, helpText());
            return done;
        }

        // The command alone in the log: its values may be an address or a key.
        const auto runningCopy = startUp::claimThisUsersCopy ("on the command line: " + verbName (command->kind));
        if (runningCopy == nullptr)
        {
            writeTo (stderr, "Glaze Hub is already running. Close it, or wait for it to finish, and try again.\n");
            return alreadyRunning;
        }

        // The message loop is JUCE's own; no display is opened for it.
        const juce::ScopedJuceInitialiser_GUI juceInitialiser;

        int exitCode = failed;
        {
            CommandRun commandRun (*command, [&exitCode] (int code)
                                   {
                                       exitCode = code;
                                       juce::MessageManager::getInstance()->stopDispatchLoop();
                                   });

            juce::MessageManager::callAsync ([&commandRun] { commandRun.start(); });
            juce::MessageManager::getInstance()->runDispatchLoop();
        }

        hubLog::write ("command line ended with exit code " + juce::String (exitCode));
        return exitCode;
    }
} // namespace cli
