#include "WindowsTestSupport.h"

#include "install/FileDigest.h"
#include "support/CatalogueReply.h"
#include "support/HubViewTestAccess.h"

// Where the Hub's files land on Windows, checked against the folders the shell names,
// with real jobs: a session saved and read back, and an install of the main plug-in
// followed by its voice model, both served over loopback by the local account service.
namespace
{
    const juce::String modelMessage ("Voice model installed: TALK is ready.");

    juce::File sessionFileByShell()
    {
        return wintest::knownFolder (FOLDERID_RoamingAppData).getChildFile ("VocalGlaze").getChildFile ("hub.json");
    }

    juce::File modelFileByShell()
    {
        return wintest::knownFolder (FOLDERID_Documents).getChildFile ("VocalGlaze").getChildFile ("models").getChildFile ("ggml-base.en.bin");
    }

    juce::String sha256Of (const juce::File& file)
    {
        return sha256HexOfFile (file);
    }

} // namespace

TEST (SessionFile, LivesInTheRoamingProfileFolder)
{
    const auto expected = sessionFileByShell();
    ASSERT_NE (expected, juce::File()) << "the shell names no roaming application-data folder";
    expected.deleteFile();

    HubClient client;
    client.loadDemo();
    client.saveSession();

    ASSERT_TRUE (expected.existsAsFile()) << "not written to " << expected.getFullPathName() << "; appDataFolder() is " << appDataFolder().getFullPathName();

    juce::MemoryBlock bytes;
    expected.loadFileAsData (bytes);
    const auto text = bytes.toString();
    EXPECT_TRUE (text.startsWith ("{")) << "a byte-order mark or other bytes before the object";
    EXPECT_TRUE (text.contains ("\r\n") && ! text.replace ("\r\n", "").containsChar ('\n')) << "lines must end in CR LF: " << text;

    HubClient next;
    EXPECT_TRUE (next.isSignedIn());
    EXPECT_EQ (next.getEmail(), client.getEmail());

    next.signOut();
    EXPECT_FALSE (expected.exists()) << "signing out left the session file";
}

// The roaming profile is copied to profile servers and backups: the token rests there
// protected by the user's own key, and a file from an earlier version still signs in.
TEST (SessionFile, KeepsTheTokenProtectedAndReadsAnEarlierClearOne)
{
    const auto file = sessionFileByShell();
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText ("{\r\n  \"email\": \"a@example.com\",\r\n  \"session\": \"clear-token-1\"\r\n}"));

    // Loading alone protects it: a user who stays signed in after the upgrade saves nothing.
    HubClient earlier;
    EXPECT_EQ (earlier.getSession(), "clear-token-1") << "a clear token from an earlier version signs in";

    const auto text = file.loadFileAsString();
    EXPECT_FALSE (text.contains ("clear-token-1")) << "the clear token stayed after loading: " << text;
    EXPECT_TRUE (text.contains ("\"email\": \"a@example.com\"")) << "the rest keeps its format: " << text;
    EXPECT_TRUE (text.contains ("\"session_protected\": \"")) << text;

    HubClient next;
    EXPECT_EQ (next.getSession(), "clear-token-1");
    EXPECT_EQ (next.getEmail(), "a@example.com");

    // A protected value that does not open with this user's key is no session at all.
    auto damaged = text.replace ("\"session_protected\": \"", "\"session_protected\": \"AAAA");
    ASSERT_TRUE (file.replaceWithText (damaged));
    EXPECT_FALSE (HubClient().isSignedIn());

    file.deleteFile();
}

TEST (InstallOnWindows, DownloadsIntoAJobFolderInTempAndPutsTheModelInDocuments)
{
    const auto files = wintest::inputFolder ("HUB_TEST_FILES");
    const auto filesUrl = juce::SystemStats::getEnvironmentVariable ("HUB_TEST_FILES_URL", {});
    ASSERT_TRUE (files.isDirectory() && filesUrl.isNotEmpty()) << "HUB_TEST_FILES and HUB_TEST_FILES_URL name the served folder";

    // No digits in the name: exit_with.exe then exits with 0, a successful install.
    const auto setup = files.getChildFile ("GlazeSetup.exe");
    ASSERT_TRUE (wintest::besideTests ("exit_with.exe").copyFileTo (setup));

    // More than one read of the worker's buffer, so the model arrives in pieces.
    const auto model = files.getChildFile ("model.bin");
    juce::MemoryBlock modelBytes (300000);
    juce::Random (7).fillBitsRandomly (modelBytes.getData(), modelBytes.getSize());
    ASSERT_TRUE (model.replaceWithData (modelBytes.getData(), modelBytes.getSize()));

    const auto modelDestination = modelFileByShell();
    modelDestination.deleteFile();
    sessionFileByShell().deleteFile();

    wintest::ScratchFolder scratch;
    const auto log = scratch.folder.getChildFile ("starts.log");
    SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", log.getFullPathName().toWideCharPointer());
    // The tests' catalogues are signed with the demo key, which counts for a service on this
    // machine only; this one is never asked anything.
    SetEnvironmentVariableW (L"GV_HUB_API", L"http://127.0.0.1:9");

    {
        HubView view;
        HubViewTestAccess::client (view).applyAccount (
            catalogueReply::of ({ catalogueReply::product ("vocalglaze", "VOCALGLAZE", "0.4.2", filesUrl + "/GlazeSetup.exe", sha256Of (setup)) }));
        view.setVoiceModelSource (filesUrl + "/model.bin", sha256Of (model));

        view.run ({ {}, HubView::Action::install, 0, "vocalglaze" });

        auto& installer = HubViewTestAccess::installer (view);
        const auto finished = pumpUntil ([&]
                                         { return HubViewTestAccess::toast (view) == modelMessage && ! installer.isThreadRunning(); },
                                         60000);
        EXPECT_TRUE (finished) << "last message: " << HubViewTestAccess::toast (view);
    }

    SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", nullptr);
    SetEnvironmentVariableW (L"GV_HUB_API", nullptr);

    // Run from a folder made for the job, while the Hub held the file it had hashed.
    const auto downloadFolder = wintest::tempFolder().getChildFile ("VocalGlazeHub");
    const auto started = juce::StringArray::fromTokens (log.loadFileAsString().trimEnd(), "\t", "");
    const juce::File ranFrom (started[0]);
    EXPECT_EQ (ranFrom.getFileName(), "GlazeSetup.exe") << "the installer ran from " << started[0];
    EXPECT_TRUE (ranFrom.getParentDirectory().getParentDirectory() == downloadFolder) << "the installer ran from " << started[0];
    EXPECT_TRUE (ranFrom.getParentDirectory().getFileName().startsWith ("job-")) << "the installer ran from " << started[0];
    EXPECT_TRUE (downloadFolder.isDirectory());
    EXPECT_EQ (downloadFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "a download was left behind";

    juce::MemoryBlock placed;
    EXPECT_TRUE (modelDestination.loadFileAsData (placed)) << "no model at " << modelDestination.getFullPathName();
    EXPECT_TRUE (placed == modelBytes) << "the model in Documents is not the file served";

    modelDestination.getParentDirectory().getParentDirectory().deleteRecursively();
}
