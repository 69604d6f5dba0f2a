#include "install/UninstallEntry.h"
#include "platform/Platform.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

// The rules that turn a product's uninstall entry into what may run with administrator
// rights. The same tables run natively, against the stand-in's reading of command lines,
// and under Wine, against Windows' own.

namespace
{
    // parts is the full argument list expected, in order; an empty list means the line yields no
    // arguments.
    struct SplitCase
    {
        const char* what;
        const char* line;
        std::vector<const char*> parts;
    };

    std::ostream& operator<< (std::ostream& os, const SplitCase& c) { return os << c.what; }
} // namespace

class CommandLineSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P (CommandLineSplit, ReadsQuotesAndBackslashesAsWindowsDoes)
{
    const auto& c = GetParam();
    juce::StringArray expected;
    for (const auto* part : c.parts)
        expected.add (juce::CharPointer_UTF8 (part));

    EXPECT_EQ (platform::splitCommandLine (juce::CharPointer_UTF8 (c.line)), expected) << c.line;
}

// In the backslash rows, 2n+1 backslashes before a quote give n backslashes and a literal quote
// (three give one and the quote), while 2n give n and the quote still opens or closes quoting;
// backslashes not before a quote are copied unchanged. The last argument names each instance from
// its description, lower-cased and reduced to letters, since gtest names allow only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P (Table, CommandLineSplit, ::testing::Values (
    SplitCase { "a quoted program with a blank in it", R"("C:\Program Files\Glaze\Uninstall.exe" /S)", { R"(C:\Program Files\Glaze\Uninstall.exe)", "/S" } },
    SplitCase { "an unquoted program ends at the first blank", R"(C:\Program Files\Glaze\Uninstall.exe /S)", { R"(C:\Program)", R"(Files\Glaze\Uninstall.exe)", "/S" } },
    SplitCase { "backslashes in the program stay as they are", R"("C:\Glaze\\Uninstall.exe")", { R"(C:\Glaze\\Uninstall.exe)" } },
    SplitCase { "a quoted argument keeps its blanks", R"(u.exe "two words" plain)", { "u.exe", "two words", "plain" } },
    SplitCase { "quotes inside an argument join its parts", R"(u.exe a"b c"d)", { "u.exe", "ab cd" } },
    SplitCase { "an odd run of backslashes before a quote gives the quote", R"(u.exe a\\\"b)", { "u.exe", R"(a\"b)" } },
    SplitCase { "an even run before a quote gives half and ends the quoted part", R"(u.exe "a\\" b)", { "u.exe", R"(a\)", "b" } },
    SplitCase { "backslashes before anything else stay", R"(u.exe C:\a\\b\)", { "u.exe", R"(C:\a\\b\)" } },
    SplitCase { "tabs and runs of blanks separate", "u.exe\t/S   /D=x", { "u.exe", "/S", "/D=x" } },
    SplitCase { "an empty quoted argument is an argument", R"(u.exe "" /S)", { "u.exe", "", "/S" } },
    SplitCase { "an empty line is nothing", "", {} }),
    [] (const auto& named) { return juce::String (named.param.what).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

namespace
{
    // A product's folder inside a stand-in for Program Files, with its uninstaller, and
    // another uninstaller that exists outside it.
    struct Programs
    {
        // The script sits in the uninstaller's folder, already created by then, so only the two
        // uninstallers' parents are created; every file holds placeholder text.
        Programs()
        {
            uninstaller.getParentDirectory().createDirectory();
            uninstaller.replaceWithText ("stand-in");
            elsewhere.getParentDirectory().createDirectory();
            elsewhere.replaceWithText ("stand-in");
            script.replaceWithText ("stand-in");
        }

        // Declared first, so it is constructed before the paths below, which are taken from its
        // temp folder.
        ScratchHome scratch;
        juce::File programFiles = scratch.temp().getChildFile ("Program Files");
        juce::File uninstaller = programFiles.getChildFile ("Glaze").getChildFile ("Uninstall.exe");
        juce::File script = programFiles.getChildFile ("Glaze").getChildFile ("uninstall.cmd");
        // Has the same file name as the real uninstaller, so only its place tells it apart.
        juce::File elsewhere = scratch.temp().getChildFile ("Downloads").getChildFile ("Uninstall.exe");
    };

    // quiet and plain go to commandFrom as its first and second strings; arguments are checked
    // only when refusal is null.
    struct EntryCase
    {
        const char* what;
        // $P is replaced by the stand-in uninstaller's full path, $S by the script's, $E by
        // the path of the one outside, $F by the Program Files folder's.
        const char* quiet;
        const char* plain;
        const char* refusal; // "not installed", "not where" or null when it may run
        std::vector<const char*> arguments;
    };

    std::ostream& operator<< (std::ostream& os, const EntryCase& c) { return os << c.what; }
} // namespace

class UninstallCommandRules : public ::testing::TestWithParam<EntryCase>
{
protected:
    // Each pattern holds at most one placeholder, so the order of the replacements does not
    // matter.
    juce::String fill (const char* pattern) const
    {
        return juce::String (pattern)
            .replace ("$P", programs.uninstaller.getFullPathName())
            .replace ("$S", programs.script.getFullPathName())
            .replace ("$E", programs.elsewhere.getFullPathName())
            .replace ("$F", programs.programFiles.getFullPathName());
    }

    Programs programs;
};

TEST_P (UninstallCommandRules, RunOnlyAnExistingProgramInsideProgramFilesQuietly)
{
    const auto& c = GetParam();
    const auto command = uninstallEntry::commandFrom (fill (c.quiet), fill (c.plain), "Glaze", { programs.programFiles });

    if (c.refusal == nullptr)
    {
        ASSERT_TRUE (command.mayRun()) << command.refusal;
        EXPECT_EQ (command.program, programs.uninstaller);
        juce::StringArray expected;
        for (const auto* argument : c.arguments)
            expected.add (argument);
        EXPECT_EQ (command.arguments, expected);
        return;
    }

    // The refusal column only picks which of the two texts to expect; the comparison is against
    // the exact text.
    const auto expected = juce::String (c.refusal) == "not installed" ? uninstallEntry::notInstalledText ("Glaze")
                                                                       : uninstallEntry::notWhereProgramsLiveText;
    EXPECT_EQ (command.refusal, expected);
}

INSTANTIATE_TEST_SUITE_P (Table, UninstallCommandRules, ::testing::Values (
    EntryCase { "the quiet string first, as it stands", R"("$P" /S)", R"("$P")", nullptr, { "/S" } },
    EntryCase { "the quiet string's own switches", R"("$P" --quiet --mode "keep settings")", R"("$P")", nullptr, { "--quiet", "--mode", "keep settings" } },
    EntryCase { "otherwise the uninstall string with /S", "", R"("$P")", nullptr, { "/S" } },
    EntryCase { "a blank quiet string counts as none", "   ", R"("$P" _?=x)", nullptr, { "_?=x", "/S" } },
    EntryCase { "a program outside Program Files", R"("$E" /S)", "", "not where", {} },
    EntryCase { "a relative program", "Uninstall.exe /S", "", "not where", {} },
    EntryCase { "a path that climbs out of Program Files", R"("$F/../Downloads/Uninstall.exe" /S)", "", "not where", {} },
    EntryCase { "an unquoted path with a blank splits before the .exe", "", "$P", "not where", {} },
    EntryCase { "a program that is not an .exe", R"("$S" /S)", "", "not where", {} },
    EntryCase { "a program that is not there", R"("$F/Glaze/Gone.exe" /S)", "", "not where", {} },
    EntryCase { "no entry", "", "", "not installed", {} }),
    [] (const auto& named) { return juce::String (named.param.what).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });
