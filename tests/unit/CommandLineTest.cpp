/*
 * Checks cli::parse, which turns an argument list into one Command or refuses it with a problem
 * text, and the exit-code part of cli::helpText. One table holds command lines that must parse,
 * with every field of the result; another holds lines that must be refused; the last test holds
 * the help text to its codes and to a terminal's width.
 */
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

using Kind = cli::Command::Kind;

TEST (CommandLineParsing, ReadsEveryCommandWithItsValues)
{
    // An empty string marks a value the command does not take, and withModel stays true unless
    // "--no-model" is given.
    struct Case
    {
        juce::StringArray args;
        Kind kind;
        bool json, withModel;
        const char *email, *code, *productId, *path;
    };

    // "--json" is read on either side of "--status", and "--sign-in" with only an e-mail still
    // parses, leaving the code empty.
    const Case cases[] {
        { { "--help" }, Kind::help, false, true, "", "", "", "" },
        { { "--status" }, Kind::status, false, true, "", "", "", "" },
        { { "--status", "--json" }, Kind::status, true, true, "", "", "", "" },
        { { "--json", "--status" }, Kind::status, true, true, "", "", "", "" },
        { { "--sign-in", "a@b.test", "#1001" }, Kind::signIn, false, true, "a@b.test", "#1001", "", "" },
        // Read from standard input, and from the environment, when the command runs.
        { { "--sign-in", "a@b.test", "-" }, Kind::signIn, false, true, "a@b.test", "-", "", "" },
        { { "--sign-in", "a@b.test" }, Kind::signIn, false, true, "a@b.test", "", "", "" },
        { { "--sign-out" }, Kind::signOut, false, true, "", "", "", "" },
        { { "--install", "vocalglaze" }, Kind::install, false, true, "", "", "vocalglaze", "" },
        { { "--install", "vocalglaze", "--no-model" }, Kind::install, false, false, "", "", "vocalglaze", "" },
        { { "--roll-back", "vocalglaze" }, Kind::rollBack, false, true, "", "", "vocalglaze", "" },
        { { "--roll-back", "vocalglaze", "--no-model" }, Kind::rollBack, false, false, "", "", "vocalglaze", "" },
        { { "--update-all", "--no-model" }, Kind::updateAll, false, false, "", "", "", "" },
        { { "--support-file", "out.zip" }, Kind::supportFile, false, true, "", "", "", "out.zip" },
    };

    for (const auto& c : cases)
    {
        juce::String problem;
        const auto command = cli::parse (c.args, problem);
        const auto name = c.args.joinIntoString (" ");

        // An assertion rather than an expectation, since the checks below dereference the command;
        // one refused case ends the whole test.
        ASSERT_TRUE (command.has_value()) << name << ": " << problem;
        EXPECT_EQ (command->kind, c.kind) << name;
        EXPECT_EQ (command->json, c.json) << name;
        EXPECT_EQ (command->withModel, c.withModel) << name;
        EXPECT_EQ (command->email, juce::String (c.email)) << name;
        EXPECT_EQ (command->code, juce::String (c.code)) << name;
        EXPECT_EQ (command->productId, juce::String (c.productId)) << name;
        EXPECT_EQ (command->path, juce::String (c.path)) << name;
    }
}

TEST (CommandLineParsing, RefusesWhatMakesNoSingleCommand)
{
    // Refused: no arguments, an unknown option or one without its dashes, two commands, a command
    // missing its value, a flag the command does not take, a stray extra argument, and a
    // 5000-character product id.
    const juce::StringArray cases[] {
        {},
        { "--frobnicate" },
        { "status" },
        { "--status", "--sign-out" },
        { "--sign-in" },
        { "--sign-in", "a@b.test", "--json" },
        { "--install" },
        { "--install", "--no-model" },
        { "--roll-back" },
        { "--roll-back", "--json" },
        { "--roll-back", "vocalglaze", "--install", "vocalglaze" },
        { "--support-file" },
        { "--sign-out", "--json" },
        { "--status", "--no-model" },
        { "--install", "vocalglaze", "extra" },
        { "--install", juce::String::repeatedString ("x", 5000) },
    };

    for (const auto& args : cases)
    {
        juce::String problem;
        // Cut to 60 characters so the 5000-character case does not flood the failure output.
        const auto name = args.joinIntoString (" ").substring (0, 60);
        EXPECT_FALSE (cli::parse (args, problem).has_value()) << name;
        // Every refusal must say why, never fail silently.
        EXPECT_TRUE (problem.isNotEmpty()) << name;
    }
}

// Scripts learn the exit codes from --help: every code is there with its meaning, in lines
// that stay within a terminal's 80 columns.
TEST (CommandLineHelp, ListsEveryExitCode)
{
    const auto help = cli::helpText();
    // Everything from "Exit codes:" to the end of the help, the heading included.
    const auto codes = help.fromFirstOccurrenceOf ("Exit codes:", true, false);
    ASSERT_TRUE (codes.isNotEmpty());

    for (const auto& [code, meaning] : cli::exitCodeMeanings)
        EXPECT_TRUE (codes.replace ("\n", " ").contains (juce::String ((int) code) + " " + meaning)) << meaning;

    // Strictly under 80, so each line fills at most 79 columns.
    for (const auto& line : juce::StringArray::fromLines (codes))
        EXPECT_LT (line.length(), 80) << line;
}
