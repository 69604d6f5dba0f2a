#include "install/JobFolder.h"
#include "platform/Platform.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

// Each download gets a folder no one else could have made or filled first.
namespace
{
    int modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }
} // namespace

class JobFolders : public ::testing::Test
{
protected:
    ScratchHome scratch;
};

TEST_F (JobFolders, AreFreshPrivateAndInTheUsersOwnCache)
{
    const JobFolder first, second;

    ASSERT_TRUE (first.isValid());
    ASSERT_TRUE (second.isValid());
    EXPECT_NE (first.getFolder(), second.getFolder()) << "one folder per job";
    EXPECT_TRUE (first.getFolder().isAChildOf (scratch.home().getChildFile (".cache"))) << first.getFolder().getFullPathName();
    EXPECT_FALSE (first.getFolder().isAChildOf (scratch.temp())) << "never the shared temp folder";
    EXPECT_EQ (modeOf (first.getFolder()), 0700);
    EXPECT_EQ (modeOf (JobFolder::root()), 0700);
    EXPECT_GE (first.getFolder().getFileName().length(), 32) << "a name nobody can guess ahead";
}

TEST_F (JobFolders, FollowTheCacheVariableAndGoWithTheirJob)
{
    const auto cache = scratch.home().getChildFile ("elsewhere");
    ScratchHome::setVariable ("XDG_CACHE_HOME", cache.getFullPathName());

    juce::File made;
    {
        const JobFolder job;
        made = job.getFolder();
        ASSERT_TRUE (made.isAChildOf (cache));
        made.getChildFile ("setup.exe").replaceWithText ("x");
    }

    EXPECT_FALSE (made.exists()) << "the folder and the download go when the job is over";
}

// A root someone else could write to would let them swap the installer before it runs.
TEST_F (JobFolders, AreNotMadeInAFolderOthersCanWrite)
{
    const auto root = JobFolder::root();
    ::chmod (root.getFullPathName().toRawUTF8(), 0777);

    const JobFolder job;
    EXPECT_FALSE (job.isValid());

    ::chmod (root.getFullPathName().toRawUTF8(), 0700);
    EXPECT_TRUE (JobFolder().isValid());
}

TEST_F (JobFolders, LeftoversOfEarlierRunsAreRemoved)
{
    const auto root = JobFolder::root();
    const auto leftover = root.getChildFile ("job-0123/GlazeSetup.exe");
    leftover.getParentDirectory().createDirectory();
    leftover.replaceWithText ("an installer whose run outlived the Hub");
    root.getChildFile ("version.dll").replaceWithText ("planted beside the next installer");

    JobFolder::removeLeftovers();

    EXPECT_EQ (root.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
                   + root.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*"),
               0);
    EXPECT_TRUE (root.isDirectory());
}

TEST_F (JobFolders, AFileIsCreatedOnlyWhereNoneWas)
{
    const JobFolder job;
    const auto file = job.getFolder().getChildFile ("GlazeSetup.exe");

    ASSERT_TRUE (platform::createFileExclusively (file));
    EXPECT_EQ (modeOf (file), 0600);
    EXPECT_FALSE (platform::createFileExclusively (file)) << "a file already there is never reused or appended to";

    const auto link = job.getFolder().getChildFile ("link.exe");
    ASSERT_EQ (::symlink (scratch.home().getChildFile ("target").getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (platform::createFileExclusively (link));
    EXPECT_FALSE (scratch.home().getChildFile ("target").exists()) << "a link is not followed";
}
