#include "WindowsTestSupport.h"

#include "install/HubInstaller.h"
#include "install/LocalProducts.h"
#include "install/UninstallEntry.h"
#include "platform/Platform.h"

#include <thread>

// A product's uninstall entry in Wine's real registry, its uninstaller (exit_with.exe,
// which notes how it was started) in the real Program Files folder, and the job run through
// the real elevated start. Each case owns one product name.
namespace
{
    // Relative to HKEY_LOCAL_MACHINE; the product name is appended to form each entry's key.
    const juce::String uninstallKey ("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

    class UninstallEntryFixture : public ::testing::Test
    {
    protected:
        UninstallEntryFixture()
        {
            SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", log.getFullPathName().toWideCharPointer());
        }

        ~UninstallEntryFixture() override
        {
            SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", nullptr);
            // Both views are cleared because a case may have written to either, and deleting an
            // absent key is harmless here.
            for (const auto bits : { 64, 32 })
                RegDeleteKeyExW (HKEY_LOCAL_MACHINE, (uninstallKey + product).toWideCharPointer(), viewOf (bits), 0);
            programs.deleteRecursively();
        }

        static REGSAM viewOf (int bits) { return bits == 64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

        void writeEntry (int bits, const juce::String& name, const juce::String& data)
        {
            HKEY key = nullptr;
            ASSERT_EQ (RegCreateKeyExW (HKEY_LOCAL_MACHINE, (uninstallKey + product).toWideCharPointer(), 0, nullptr, 0, KEY_SET_VALUE | viewOf (bits),
                                        nullptr, &key, nullptr),
                       ERROR_SUCCESS);
            const auto* text = data.toWideCharPointer();
            // REG_SZ data must count its terminating null in bytes: "ab" gives (2 + 1) * 2 = 6.
            RegSetValueExW (key, name.toWideCharPointer(), 0, REG_SZ, reinterpret_cast<const BYTE*> (text), (DWORD) ((wcslen (text) + 1) * sizeof (wchar_t)));
            RegCloseKey (key);
        }

        void removeEntryAfter (int milliseconds, int bits)
        {
            // Joined in uninstall() after the callback; a still-joinable std::thread at
            // destruction would call std::terminate.
            remover = std::thread ([this, milliseconds, bits]
                                   {
                                       std::this_thread::sleep_for (std::chrono::milliseconds (milliseconds));
                                       RegDeleteKeyExW (HKEY_LOCAL_MACHINE, (uninstallKey + product).toWideCharPointer(), viewOf (bits), 0);
                                   });
        }

        juce::File placeUninstaller (const juce::File& folder)
        {
            // The 0 in the name makes exit_with.exe exit with 0 when it carries no orders line.
            const auto file = folder.getChildFile ("uninst-0.exe");
            EXPECT_TRUE (folder.createDirectory());
            EXPECT_TRUE (wintest::besideTests ("exit_with.exe").copyFileTo (file)) << "exit_with.exe is not beside the tests";
            return file;
        }

        struct Result
        {
            bool ok = false;
            juce::String text;
            // Set only by the callback, so pumpUntil can tell a finished job from an untouched
            // default.
            bool arrived = false;
        };

        Result uninstall (int deadlineMs)
        {
            HubInstaller worker;
            worker.setUninstallDeadline (deadlineMs);
            Result result;
            // The callback writes into the local result by reference, so it must fire before this
            // function returns; the pump below waits up to a minute for it.
            EXPECT_TRUE (worker.startUninstall ("uninstalltest", product, [&result] (bool ok, juce::String text) { result = { ok, text, true }; }));
            EXPECT_TRUE (pumpUntil ([&] { return result.arrived; }, 60000));
            if (remover.joinable())
                remover.join();
            return result;
        }

        // The command line and show state of each start, as exit_with.exe notes them.
        juce::StringArray starts() const { return juce::StringArray::fromLines (log.loadFileAsString().trimEnd()); }

        // A random suffix keeps repeated or parallel runs from sharing a registry key or folder.
        juce::String product = "GlazeUninstallTest" + juce::String (juce::Random::getSystemRandom().nextInt (1000000));
        // Placed under the first program folder so the uninstaller passes the Program Files check.
        juce::File programs = platform::programFolders()[0].getChildFile (product);
        wintest::ScratchFolder scratch;
        juce::File log = scratch.folder.getChildFile ("starts.log");
        std::thread remover;
    };
} // namespace

TEST (ProgramFolders, AreTheProgramFilesFoldersOfBothViews)
{
    const auto folders = platform::programFolders();
    // Compared against the shell's own answer; on failure the first folder is printed for
    // diagnosis.
    EXPECT_TRUE (folders.contains (wintest::knownFolder (FOLDERID_ProgramFiles))) << folders[0].getFullPathName();
    EXPECT_TRUE (folders.contains (wintest::knownFolder (FOLDERID_ProgramFilesX86)));
}

// The quiet string as it stands, split by Windows and started elevated and hidden; the job
// ends once the entry is gone, here two seconds after the uninstaller has returned.
TEST_F (UninstallEntryFixture, RunsTheQuietStringElevatedAndHiddenAndWaitsForTheEntryToGo)
{
    const auto program = placeUninstaller (programs);
    writeEntry (64, "UninstallString", program.getFullPathName().quoted());
    writeEntry (64, "QuietUninstallString", program.getFullPathName().quoted() + R"( /S --mode "keep settings")");
    // The key disappears two seconds in, well inside the 20-second deadline, so the job reports
    // success.
    removeEntryAfter (2000, 64);

    const auto result = uninstall (20000);

    EXPECT_TRUE (result.ok) << result.text;
    EXPECT_EQ (result.text, uninstallEntry::uninstalledText (product));
    ASSERT_EQ (starts().size(), 1) << log.loadFileAsString();
    // Each log line holds three tab-separated fields: the executable path, its full command line,
    // and its show state.
    const auto fields = juce::StringArray::fromTokens (starts()[0], "\t", "");
    ASSERT_EQ (fields.size(), 3);
    EXPECT_TRUE (juce::File (fields[0]) == program) << fields[0];
    EXPECT_TRUE (fields[1].endsWith (R"( /S --mode "keep settings")")) << "command line: " << fields[1];
    EXPECT_EQ (fields[2].getIntValue(), SW_HIDE) << "show state";
}

// Only a 32-bit entry, without a quiet string: /S is added; the entry stays, and the
// deadline's words say so.
TEST_F (UninstallEntryFixture, AddsTheSilentSwitchAndSaysSoWhenTheEntryStays)
{
    const auto program = placeUninstaller (programs);
    writeEntry (32, "UninstallString", program.getFullPathName().quoted());

    // With no remover the entry outlives the one-second deadline, so the job must report it still
    // installed.
    const auto result = uninstall (1000);

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.text, uninstallEntry::stillInstalledText (product));
    ASSERT_EQ (starts().size(), 1) << log.loadFileAsString();
    // The quoted path followed by /S shows the silent switch was appended to the plain uninstall
    // string.
    EXPECT_TRUE (juce::StringArray::fromTokens (starts()[0], "\t", "")[1].endsWith ("\" /S")) << starts()[0];
}

TEST_F (UninstallEntryFixture, RunsNothingOutsideProgramFiles)
{
    // The Downloads folder under the scratch folder lies outside every program folder.
    const auto program = placeUninstaller (scratch.folder.getChildFile ("Downloads"));
    writeEntry (64, "QuietUninstallString", program.getFullPathName().quoted() + " /S");

    const auto result = uninstall (1000);

    EXPECT_FALSE (result.ok);
    EXPECT_EQ (result.text, uninstallEntry::notWhereProgramsLiveText);
    EXPECT_FALSE (log.exists()) << "it ran: " << log.loadFileAsString();
}
