#include "WindowsTestSupport.h"

#include "install/HubFlow.h"
#include "install/JobFolder.h"
#include "install/VoiceModelCheck.h"
#include "support/ScratchHome.h"
#include "support/SupportFile.h"

#include <aclapi.h>
#include <sddl.h>

// Who owns what the Hub makes and reads, and who else may touch it: the folders an
// installer runs from, the support file, and the voice model others could have put in
// the folder all users share.
namespace
{
    juce::String sidText (PSID sid)
    {
        juce::String text;
        LPWSTR converted = nullptr;
        if (sid != nullptr && ConvertSidToStringSidW (sid, &converted))
        {
            text = juce::String (converted);
            LocalFree (converted);
        }
        return text;
    }

    juce::String userSid()
    {
        HANDLE token = nullptr;
        OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token);
        DWORD bytes = 0;
        GetTokenInformation (token, TokenUser, nullptr, 0, &bytes);
        juce::HeapBlock<char> buffer (bytes, true);
        GetTokenInformation (token, TokenUser, buffer.get(), bytes, &bytes);
        CloseHandle (token);
        return sidText (reinterpret_cast<TOKEN_USER*> (buffer.get())->User.Sid);
    }

    struct Rights
    {
        juce::String owner;
        bool inheritsNothing = false;
        juce::StringArray allowed; // each allowing entry's SID
    };

    Rights rightsOf (const juce::File& file)
    {
        Rights rights;
        PSID owner = nullptr;
        PACL list = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (GetNamedSecurityInfoW (file.getFullPathName().toWideCharPointer(), SE_FILE_OBJECT,
                                   OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &list, nullptr, &descriptor)
            != ERROR_SUCCESS)
            return rights;

        rights.owner = sidText (owner);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        rights.inheritsNothing = GetSecurityDescriptorControl (descriptor, &control, &revision) && (control & SE_DACL_PROTECTED) != 0;

        for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i)
        {
            ACE_HEADER* entry = nullptr;
            if (GetAce (list, i, reinterpret_cast<void**> (&entry)) && entry->AceType == ACCESS_ALLOWED_ACE_TYPE)
                rights.allowed.add (sidText (&reinterpret_cast<ACCESS_ALLOWED_ACE*> (entry)->SidStart));
        }

        LocalFree (descriptor);
        return rights;
    }

    bool giveTo (const juce::File& file, const char* sidString)
    {
        PSID sid = nullptr;
        if (! ConvertStringSidToSidA (sidString, &sid))
            return false;

        auto path = file.getFullPathName();
        const auto result = SetNamedSecurityInfoW (const_cast<wchar_t*> (path.toWideCharPointer()), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                                   sid, nullptr, nullptr, nullptr);
        LocalFree (sid);
        return result == ERROR_SUCCESS;
    }

    const char* const administrators = "S-1-5-32-544";
    const char* const systemAccount = "S-1-5-18";

    // On Windows the list holds the user alone. Wine keeps no lists: it shows one made from
    // the Unix mode, which always names the system too, and everyone when others may read.
    void expectTheUsersAlone (const juce::File& file)
    {
        const auto rights = rightsOf (file);
        EXPECT_EQ (rights.owner, userSid()) << file.getFullPathName();
        EXPECT_TRUE (rights.allowed.contains (userSid())) << file.getFullPathName();

        for (const auto& sid : rights.allowed)
        {
            EXPECT_TRUE (sid == userSid() || sid == systemAccount) << file.getFullPathName() << " lets " << sid << " in";
        }
    }

    void useTempFolder (const juce::File& folder)
    {
        ScratchHome::setVariable ("TMP", folder.getFullPathName());
        ScratchHome::setVariable ("TEMP", folder.getFullPathName());
    }
} // namespace

// TEMP may be a folder other users share. Before, the root took TEMP's rights, the job
// folders the root's, and a root left by an earlier version kept them.
TEST (JobFoldersOnWindows, TheRootAndEachJobFolderAreTheUsersAlone)
{
    for (const auto leftByAnEarlierVersion : { false, true })
    {
        ScratchHome home;
        if (leftByAnEarlierVersion)
        {
            ASSERT_TRUE (CreateDirectoryW (home.temp().getChildFile ("VocalGlazeHub").getFullPathName().toWideCharPointer(), nullptr));
        }

        const JobFolder job;
        ASSERT_TRUE (job.isValid()) << leftByAnEarlierVersion;

        expectTheUsersAlone (JobFolder::root());
        expectTheUsersAlone (job.getFolder());
    }
}

// Before, a root that another user had made first, or a link put in its place, was used as
// it was, and the installer ran beside whatever they had put there.
TEST (JobFoldersOnWindows, ARootAnotherUserMadeOrALinkIsNeverUsed)
{
    // Temp folders the wrapper script made, holding a root that Wine shows as another
    // Unix user's, and one that is a symbolic link. Only root can give a folder away there.
    for (const auto* variable : { "HUB_TEST_FOREIGN_TEMP", "HUB_TEST_LINK_TEMP" })
    {
        const auto path = juce::SystemStats::getEnvironmentVariable (variable, {});
        if (path.isEmpty())
        {
            std::cout << variable << " not set: that case needs the wrapper script run as root\n";
            continue;
        }

        ScratchHome home;
        const juce::File temp (path);
        useTempFolder (temp);

        const auto root = JobFolder::root();
        ASSERT_EQ (root, temp.getChildFile ("VocalGlazeHub")) << variable;
        ASSERT_TRUE (root.isDirectory()) << variable;

        const JobFolder job;
        EXPECT_FALSE (job.isValid()) << variable << ": a job folder was made in " << root.getFullPathName() << ", owned by "
                                     << rightsOf (root).owner << ", attributes " << (int) GetFileAttributesW (root.getFullPathName().toWideCharPointer());
        EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << variable;
    }
}

// The support file may be asked for in any folder; one that inherits that folder's rights
// could be readable by everyone there.
TEST (SupportFileOnWindows, IsTheUsersAlone)
{
    ScratchHome home;
    const auto zip = home.temp().getChildFile ("support.zip");
    HubClient client;
    ASSERT_TRUE (supportFile::write (zip, client, "none").failure.isEmpty());
    expectTheUsersAlone (zip);
}

// Any user may create folders and files under ProgramData. Before, any file of more than
// 100 MB there counted as the model; now only one the administrators own, or the model's
// own bytes, does. Wine keeps no owners but the file's Unix one, so whether one the
// administrators own counts is shown on Windows alone.
TEST (VoiceModelOnWindows, ASharedModelCountsOnlyWhenAdministratorsOwnIt)
{
    ScratchHome home;
    const auto shared = VoiceModelCheck::sharedPlace();
    const auto folder = shared.getParentDirectory();
    ASSERT_TRUE (folder.createDirectory());
    {
        juce::FileOutputStream out (shared);
        out.setPosition (100000000);
        out.writeByte (1);
    }

    EXPECT_FALSE (HubFlow::isVoiceModelPresent()) << "a large file of the user's own in the shared folder";

    if (giveTo (shared, administrators) && giveTo (folder, administrators) && rightsOf (shared).owner == administrators)
    {
        EXPECT_TRUE (HubFlow::isVoiceModelPresent()) << "owned by " << rightsOf (shared).owner << ", in a folder owned by " << rightsOf (folder).owner;

        giveTo (folder, userSid().toRawUTF8());
        EXPECT_FALSE (HubFlow::isVoiceModelPresent()) << "in a folder that is not the administrators'";
    }

    folder.getParentDirectory().deleteRecursively();
}
