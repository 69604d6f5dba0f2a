/*
 * Tests the Windows side of holding and starting an installer and of the single-copy lock. The
 * first test copies a program, holds it through platform::HeldFile, and checks three things: the
 * digest read through the handle matches one read from the path, writing, deleting and renaming
 * are refused, and runInstaller can still start it. Once the HeldFile leaves scope, writing
 * succeeds again. Other tests show that isRunnableProgram rejects non-programs named .exe, and
 * that HubInstaller reports such a download without starting anything. The last test creates
 * mutexes under names another copy could use and checks that only a second lock of this user is
 * blocked.
 */
#include "WindowsTestSupport.h"

#include "install/FileDigest.h"
#include "install/HubInstaller.h"
#include "platform/Platform.h"

// Between the digest check and the end of the elevated run (the whole time the elevation
// prompt is up) nobody may change the file: it is held without write or delete sharing.
namespace
{
    // Asks for write access while offering every sharing mode, so only an already open handle that
    // withholds write sharing can refuse it. It returns that refusal's error code, or
    // ERROR_SUCCESS after closing the handle at once so the test holds nothing itself.
    DWORD errorOpeningForWriting (const juce::File& file)
    {
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return GetLastError();

        CloseHandle (handle);
        return ERROR_SUCCESS;
    }
} // namespace

TEST (HeldFile, RefusesWritersAndDeletersWhileTheElevatedStartStillWorks)
{
    wintest::ScratchFolder scratch;
    const auto installer = scratch.folder.getChildFile ("exit-0.exe");
    ASSERT_TRUE (wintest::besideTests ("exit_with.exe").copyFileTo (installer));
    // Read through the path before holding, so the comparison below shows the held handle reads
    // the same bytes.
    const auto digestBefore = sha256HexOfFile (installer);

    {
        platform::HeldFile held (installer);
        ASSERT_TRUE (held.isOpen());
        EXPECT_EQ (sha256HexOf (held), digestBefore) << "the digest read through the held handle";
        EXPECT_TRUE (held.isRunnableProgram());

        // A sharing violation rather than access denied shows the refusal comes from the held
        // handle, not from the file's rights.
        EXPECT_EQ (errorOpeningForWriting (installer), (DWORD) ERROR_SHARING_VIOLATION);
        EXPECT_FALSE (DeleteFileW (installer.getFullPathName().toWideCharPointer()));
        // GetLastError is read straight after DeleteFileW, before any other call can replace it.
        EXPECT_EQ (GetLastError(), (DWORD) ERROR_SHARING_VIOLATION);
        EXPECT_FALSE (MoveFileW (installer.getFullPathName().toWideCharPointer(),
                                 scratch.folder.getChildFile ("swapped.exe").getFullPathName().toWideCharPointer()));

        juce::String error;
        // The program must start while the handle withholding write and delete sharing is still
        // open.
        EXPECT_TRUE (runInstaller (installer, error)) << "started while held: " << error;
    }

    // The HeldFile was destroyed at the end of the block, so nothing withholds write sharing any
    // more.
    EXPECT_EQ (errorOpeningForWriting (installer), (DWORD) ERROR_SUCCESS) << "let go once the run is over";
}

TEST (HeldFile, OnlyAWindowsProgramIsRunnable)
{
    wintest::ScratchFolder scratch;
    const auto script = scratch.folder.getChildFile ("setup.exe");
    // Both files end in .exe, so only their content can make the check refuse them.
    ASSERT_TRUE (script.replaceWithText ("@echo off\r\ncalc.exe\r\n"));
    const auto empty = scratch.folder.getChildFile ("empty.exe");
    ASSERT_TRUE (empty.create());

    platform::HeldFile heldScript (script), heldEmpty (empty);
    EXPECT_FALSE (heldScript.isRunnableProgram());
    EXPECT_FALSE (heldEmpty.isRunnableProgram());
}

// The installer whose download is not a Windows program is never handed to the shell's
// "runas", whose prompt would then name some other program.
TEST (HeldFile, ADownloadThatIsNotAProgramIsRefusedBeforeElevation)
{
    const auto files = wintest::inputFolder ("HUB_TEST_FILES");
    const auto filesUrl = juce::SystemStats::getEnvironmentVariable ("HUB_TEST_FILES_URL", {});
    ASSERT_TRUE (files.isDirectory() && filesUrl.isNotEmpty());

    const auto batch = files.getChildFile ("NotAProgram.exe");
    ASSERT_TRUE (batch.replaceWithText ("@echo off\r\nexit 0\r\n"));

    wintest::ScratchFolder scratch;
    const auto log = scratch.folder.getChildFile ("starts.log");
    SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", log.getFullPathName().toWideCharPointer());

    // ok starts true, so if the callback never runs the later EXPECT_FALSE (ok) fails instead of
    // passing.
    bool finished = false, ok = true;
    juce::String text;
    HubInstaller installer;
    // The digest is taken from the very bytes served, so it passes and only the program check can
    // refuse the download.
    ASSERT_TRUE (installer.start ("vocalglaze", filesUrl + "/NotAProgram.exe", sha256HexOfFile (batch),
                                  [&] (bool resultOk, juce::String resultText)
                                  {
                                      finished = true;
                                      ok = resultOk;
                                      text = resultText;
                                  },
                                  {}));

    EXPECT_TRUE (pumpUntil ([&] { return finished; }, 30000));
    // Cleared so that later tests in this process do not write to this log.
    SetEnvironmentVariableW (L"HUB_TEST_INSTALLER_LOG", nullptr);

    EXPECT_FALSE (ok);
    EXPECT_EQ (text, "This download is not a Windows program.");
    EXPECT_FALSE (log.exists()) << "nothing was started";
}

// The lock lives in this session's own namespace under this user's name: the machine-wide
// name JUCE used, created first by anyone, and another user's lock block nothing.
TEST (SingleCopyLock, IsPerUserAndNotBlockedByOthersNames)
{
    // Both are created and owned here first; if SingleCopyLock used either name, isHeld below
    // would be false.
    const auto machineWide = CreateMutexW (nullptr, TRUE, L"Global\\Glaze Hub");
    const auto otherUser = CreateMutexW (nullptr, TRUE, L"Local\\GlazeHub-S-1-5-21-1111111111-2222222222-3333333333-1001");

    {
        const platform::SingleCopyLock running;
        EXPECT_TRUE (running.isHeld());
        // The temporary lock is destroyed at the end of this statement, while running still holds
        // the name.
        EXPECT_FALSE (platform::SingleCopyLock().isHeld()) << "a second copy of the same user steps aside";
    }

    EXPECT_TRUE (platform::SingleCopyLock().isHeld()) << "free again once the copy has ended";

    CloseHandle (machineWide);
    CloseHandle (otherUser);
}
