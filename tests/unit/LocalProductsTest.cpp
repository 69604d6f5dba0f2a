#include "install/LocalProducts.h"
#include "view/ShotStage.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

namespace
{
    // The registry stand-in is a JSON file: { "64": { "<value path>": text }, "32": { ... } }.
    class Registry
    {
    public:
        explicit Registry (const ScratchHome& scratch)
            : file (scratch.home().getChildFile ("registry.json"))
        {
            ScratchHome::setVariable ("GV_HUB_REGISTRY", file.getFullPathName());
        }

        void write (const juce::String& text) const { ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr)); }

        const juce::File file;
    };
} // namespace

struct LookupCase
{
    const char* what;
    const char* registry;
    const char* productName;
    const char* expected;
};

class InstalledVersion : public ::testing::TestWithParam<LookupCase>
{
protected:
    ScratchHome scratch;
    Registry registry { scratch };
};

TEST_P (InstalledVersion, TakesTheFirstNonEmptyValueInLookupOrder)
{
    const auto& c = GetParam();
    registry.write (c.registry);
    EXPECT_EQ (installedVersion (c.productName), juce::String (c.expected)) << c.what;
}

INSTANTIATE_TEST_SUITE_P (Table, InstalledVersion, ::testing::Values (
    LookupCase { "all four: Version 64 wins",
                 R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": "1.0.64",
                            "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOCALGLAZE\\DisplayVersion": "2.0.64"},
                     "32": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": "1.0.32",
                            "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOCALGLAZE\\DisplayVersion": "2.0.32"}})",
                 "VocalGlaze", "1.0.64" },
    LookupCase { "DisplayVersion 64 before anything 32-bit",
                 R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOCALGLAZE\\DisplayVersion": "2.0.64"},
                     "32": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": "1.0.32"}})",
                 "VocalGlaze", "2.0.64" },
    LookupCase { "Version 32 before DisplayVersion 32",
                 R"({"32": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": "1.0.32",
                            "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOCALGLAZE\\DisplayVersion": "2.0.32"}})",
                 "VocalGlaze", "1.0.32" },
    LookupCase { "only DisplayVersion 32",
                 R"({"32": {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOCALGLAZE\\DisplayVersion": "2.0.32"}})",
                 "VocalGlaze", "2.0.32" },
    LookupCase { "the Uninstall key is looked up upper-cased",
                 R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VocalGlaze\\DisplayVersion": "2.0.64"}})",
                 "VocalGlaze", "" },
    LookupCase { "the Version key keeps the catalogue's spelling",
                 R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": "1.0.64"}})",
                 "VocalGlaze", "" },
    LookupCase { "a non-string value reads as empty",
                 R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": 1.5,
                            "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\VOCALGLAZE\\DisplayVersion": {"v": "x"}},
                     "32": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": "1.0.32"}})",
                 "VocalGlaze", "1.0.32" },
    LookupCase { "returned as stored, untrimmed",
                 R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": " 0.4.1 "}})",
                 "VocalGlaze", " 0.4.1 " },
    LookupCase { "another product's values are not ours",
                 R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\GLAZE TUNE\\Version": "0.1.0"}})",
                 "VocalGlaze", "" },
    LookupCase { "a malformed file reads as nothing installed",
                 R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": )",
                 "VocalGlaze", "" }));

class LocalProducts : public ::testing::Test
{
protected:

    ScratchHome scratch;
    Registry registry { scratch };
};

TEST_F (LocalProducts, FollowsTheFileAsSoonAsItChanges)
{
    // Rewritten within the same second and at the same size, as an installer run right
    // after a paint does: a cache keyed on whole-second times would keep the old answer.
    registry.write (R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": "0.4.1"}})");
    EXPECT_EQ (installedVersion ("VocalGlaze"), "0.4.1");

    registry.write (R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": "0.4.2"}})");
    EXPECT_EQ (installedVersion ("VocalGlaze"), "0.4.2");

    registry.file.deleteFile();
    EXPECT_EQ (installedVersion ("VocalGlaze"), "");
}

TEST_F (LocalProducts, WithoutTheVariableReadsTheFileInTheDataFolder)
{
    ::unsetenv ("GV_HUB_REGISTRY");
    const auto standard = scratch.home().getChildFile (".config/VocalGlaze/registry.json");
    standard.getParentDirectory().createDirectory();
    ASSERT_TRUE (standard.replaceWithText (R"({"32": {"HKEY_LOCAL_MACHINE\\Software\\VocalGlaze\\Version": "0.3.0"}})"));

    EXPECT_EQ (installedVersion ("VocalGlaze"), "0.3.0");
}

TEST_F (LocalProducts, AScreenshotStageStandsInForEveryLookupUntilToldToReadTheMachine)
{
    registry.write (R"({"64": {"HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version": "9.9.9",
                              "HKEY_LOCAL_MACHINE\\Software\\GLAZE TUNE\\Version": "0.1.0"}})");
    ShotStage stage ("demo");

    EXPECT_EQ (stage.installedVersion ("VOCALGLAZE"), "0.4.1");
    EXPECT_EQ (stage.installedVersion ("vocalglaze"), "0.4.1");
    EXPECT_EQ (stage.installedVersion ("GLAZE TUNE"), "") << "every other product reads as not installed";
    EXPECT_EQ (installedVersion ("VOCALGLAZE"), "9.9.9") << "the stage must not change what the machine answers";

    stage.readInstalledVersionsFromMachine();
    EXPECT_EQ (stage.installedVersion ("VOCALGLAZE"), "9.9.9");
}

struct BundleCase
{
    const char* productName;
    std::vector<const char*> bundlesPresent;
    const char* expected;
};

class PluginLocation : public ::testing::TestWithParam<BundleCase>
{
protected:
    ScratchHome scratch;
    Registry registry { scratch };
};

TEST_P (PluginLocation, PrefersTheFirstRegistryNameThatExists)
{
    const auto& c = GetParam();
    const auto folder = scratch.home().getChildFile ("Plug-ins/VST3");
    folder.createDirectory();

    for (const auto* bundle : c.bundlesPresent)
        folder.getChildFile (bundle).createDirectory();

    auto* path = new juce::DynamicObject();
    path->setProperty (juce::Identifier ("HKEY_LOCAL_MACHINE\\Software\\" + juce::String (c.productName) + "\\VST3Dir"), folder.getFullPathName());
    auto* root = new juce::DynamicObject();
    root->setProperty ("64", juce::var (path));
    registry.write (juce::JSON::toString (juce::var (root)));

    EXPECT_EQ (pluginLocation (c.productName), folder.getChildFile (c.expected)) << c.productName;
}

INSTANTIATE_TEST_SUITE_P (Table, PluginLocation, ::testing::Values (
    BundleCase { "VOCALGLAZE", { "GLAZE.vst3", "VOCALGLAZE.vst3" }, "GLAZE.vst3" },
    BundleCase { "VOCALGLAZE", { "VOCALGLAZE.vst3" }, "VOCALGLAZE.vst3" },
    BundleCase { "VOCALGLAZE", {}, "GLAZE.vst3" },
    BundleCase { "Glaze", { "VOCALGLAZE.vst3" }, "VOCALGLAZE.vst3" },
    BundleCase { "Glaze Tune", { "GLAZE.vst3" }, "GLAZE TUNE.vst3" }));

TEST_F (LocalProducts, WithoutAFolderInTheRegistryUsesTheDefaultFolder)
{
    registry.write ("{}");
    EXPECT_EQ (pluginLocation ("VOCALGLAZE"), scratch.home().getChildFile (".vst3/GLAZE.vst3"));
}

struct DisplayNameCase
{
    const char* id;
    const char* name;
    const char* expected;
};

class DisplayName : public ::testing::TestWithParam<DisplayNameCase> {};

TEST_P (DisplayName, NamesTheMainPlugInAndTheHubOurWay)
{
    const auto& c = GetParam();
    EXPECT_EQ (displayName (c.id, c.name), juce::String (c.expected)) << c.id << " / " << c.name;
}

INSTANTIATE_TEST_SUITE_P (Table, DisplayName, ::testing::Values (
    DisplayNameCase { "vocalglaze", "ANYTHING", "Glaze" },
    DisplayNameCase { "other", "vocalglaze", "Glaze" },
    DisplayNameCase { "VocalGlaze", "VOCALGLAZE PRO", "VOCALGLAZE PRO" },   // ids compare exactly
    DisplayNameCase { "hub", "", "Glaze Hub" },
    DisplayNameCase { "tools", "vocalglaze hub", "Glaze Hub" },
    DisplayNameCase { "glaze-tune", "GLAZE TUNE", "GLAZE TUNE" },
    DisplayNameCase { "", "", "" }));
