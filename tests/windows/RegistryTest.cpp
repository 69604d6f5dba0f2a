#include "WindowsTestSupport.h"

#include "install/LocalProducts.h"
#include "platform/Platform.h"

// The values are written by Wine's reg.exe, the way an installer's own tools would, and
// read back through the Hub's lookups. Each case owns one product name, so cases cannot
// see each other's values.
namespace
{
    const juce::String softwareKey ("HKLM\\Software\\");
    const juce::String uninstallKey ("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

    using Value = wintest::RegistryValue;
    using wintest::RegistryValues;

    Value version (const juce::String& product, const juce::String& data, int bits) { return { softwareKey + product, "Version", data, bits }; }
    Value displayVersion (const juce::String& product, const juce::String& data, int bits) { return { uninstallKey + product.toUpperCase(), "DisplayVersion", data, bits }; }
    Value vst3Dir (const juce::String& product, const juce::String& data, int bits) { return { softwareKey + product, "VST3Dir", data, bits }; }

    Value ofType (Value v, const juce::String& type)
    {
        v.type = type;
        return v;
    }

    struct VersionCase
    {
        const char* what;
        juce::String product;
        std::vector<Value> values;
        juce::String expected;
    };

    std::ostream& operator<< (std::ostream& os, const VersionCase& c) { return os << c.what; }

    std::vector<VersionCase> versionCases()
    {
        return {
            { "all four places: Version in the 64-bit view wins", "RegAll",
              { version ("RegAll", "4.0.1", 64), displayVersion ("RegAll", "4.0.2", 64), version ("RegAll", "4.0.3", 32), displayVersion ("RegAll", "4.0.4", 32) }, "4.0.1" },
            { "no 64-bit Version: the 64-bit Uninstall entry before any 32-bit value", "RegNoV64",
              { displayVersion ("RegNoV64", "4.0.2", 64), version ("RegNoV64", "4.0.3", 32), displayVersion ("RegNoV64", "4.0.4", 32) }, "4.0.2" },
            { "only the 32-bit view: its Version first", "RegOnly32",
              { version ("RegOnly32", "4.0.3", 32), displayVersion ("RegOnly32", "4.0.4", 32) }, "4.0.3" },
            { "only a 32-bit Uninstall entry", "RegUninstall32", { displayVersion ("RegUninstall32", "4.0.4", 32) }, "4.0.4" },
            { "the Uninstall entry under the upper-cased name", "RegMixedCase", { displayVersion ("RegMixedCase", "2.1.0", 64) }, "2.1.0" },
            { "an empty Version counts as missing", "RegEmpty",
              { version ("RegEmpty", "", 64), displayVersion ("RegEmpty", "4.0.2", 64) }, "4.0.2" },
            { "a number is not a version text", "RegDword",
              { ofType (version ("RegDword", "5", 64), "REG_DWORD"), version ("RegDword", "4.0.3", 32) }, "4.0.3" },
            { "a 32-bit Version does not pass for a 64-bit one", "RegViews",
              { version ("RegViews", "9.9.9", 32), displayVersion ("RegViews", "1.0.0", 64) }, "1.0.0" },
            { "nothing written: not installed", "RegNothing", {}, "" },
        };
    }
} // namespace

class InstalledVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P (InstalledVersion, ReadsTheFirstValueInViewOrder)
{
    const auto& c = GetParam();
    const RegistryValues written (c.values);

    EXPECT_EQ (installedVersion (c.product), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Table, InstalledVersion, ::testing::ValuesIn (versionCases()));

namespace
{
    struct FolderCase
    {
        const char* what;
        juce::String product;
        std::vector<Value> values;
        juce::String expectedBundle;
    };

    std::ostream& operator<< (std::ostream& os, const FolderCase& c) { return os << c.what; }

    std::vector<FolderCase> folderCases()
    {
        return {
            { "no VST3Dir: the system VST3 folder", "DirNone", {}, "C:\\Program Files\\Common Files\\VST3\\DIRNONE.vst3" },
            { "VST3Dir in the 64-bit view", "DirSet", { vst3Dir ("DirSet", "D:\\Audio\\VST3", 64) }, "D:\\Audio\\VST3\\DIRSET.vst3" },
            { "VST3Dir only in the 32-bit view is not looked at", "Dir32", { vst3Dir ("Dir32", "D:\\Audio\\VST3", 32) },
              "C:\\Program Files\\Common Files\\VST3\\DIR32.vst3" },
            { "a VST3Dir with variables is expanded", "DirExpand", { ofType (vst3Dir ("DirExpand", "%ProgramFiles%\\Expanded", 64), "REG_EXPAND_SZ") },
              "C:\\Program Files\\Expanded\\DIREXPAND.vst3" },
            { "the main plug-in's bundle is GLAZE.vst3 when none exists", "VOCALGLAZE", { vst3Dir ("VOCALGLAZE", "D:\\Empty", 64) }, "D:\\Empty\\GLAZE.vst3" },
        };
    }
} // namespace

class PluginLocation : public ::testing::TestWithParam<FolderCase> {};

TEST_P (PluginLocation, FollowsVst3DirOrTheDefaultFolder)
{
    const auto& c = GetParam();
    const RegistryValues written (c.values);

    EXPECT_EQ (pluginLocation (c.product).getFullPathName(), c.expectedBundle);
}

INSTANTIATE_TEST_SUITE_P (Table, PluginLocation, ::testing::ValuesIn (folderCases()));

TEST (RegistryRead, ALongValueComesBackWhole)
{
    // Longer than a first guess at a buffer size, so a read that does not grow its buffer shows.
    const auto longText = juce::String::repeatedString ("0123456789", 300);
    const RegistryValues written ({ version ("RegLong", longText, 64) });

    EXPECT_EQ (platform::readRegistryString ("HKEY_LOCAL_MACHINE\\Software\\RegLong\\Version", platform::RegistryView::bits64), longText);
}

// The window looks again at the products' values only when the registry says something
// changed: a value an installer writes in either view must say so.
TEST (RegistryWatch, AValueWrittenInEitherViewIsNoticed)
{
    platform::registryMayHaveChanged();

    // A watch that could not be set says yes every time; a working one has quiet moments.
    auto quiet = false;
    for (int i = 0; i < 50 && ! quiet; ++i, Sleep (20))
        quiet = ! platform::registryMayHaveChanged();
    ASSERT_TRUE (quiet) << "the registry is never still: is the watch set?";

    for (const auto bits : { 64, 32 })
    {
        SCOPED_TRACE (bits);
        platform::registryMayHaveChanged();
        const RegistryValues written ({ version ("RegWatch" + juce::String (bits), "1.0", bits) });

        // reg.exe's write reaches the watch through wineserver a moment later.
        auto noticed = false;
        for (int i = 0; i < 100 && ! noticed; ++i, Sleep (20))
            noticed = platform::registryMayHaveChanged();

        EXPECT_TRUE (noticed);
    }
}
