#include "support/ScratchHome.h"

#include "support/SupportFile.h"

#include <gtest/gtest.h>

#include <filesystem>

#ifndef _WIN32
 #include <sys/stat.h>
 #include <unistd.h>
#endif

// The support file may be asked for in a folder other users can write to (/tmp): nothing
// they put there beforehand receives it, and the zip is the user's alone. Before, the zip
// went through a fixed ".NAME.part" beside it, opened to append and through any link, and
// came out 0644 (or with the planted file's own mode).
TEST (SupportFileWriting, NothingPlantedBesideItReceivesTheZip)
{
#ifdef _WIN32
    GTEST_SKIP() << "links and modes are POSIX's";
#else
    struct Case
    {
        const char* name;
        bool plantFile, plantLink, linkAtDestination;
    };

    const Case cases[] {
        { "nothing planted", false, false, false },
        { "a world-writable file at the old temporary name", true, false, false },
        { "a link at the old temporary name", false, true, false },
        { "a dangling link where the zip goes", false, false, true },
    };

    for (const auto& c : cases)
    {
        ScratchHome home;
        const auto shared = home.temp().getChildFile ("shared");
        shared.createDirectory();
        ::chmod (shared.getFullPathName().toRawUTF8(), 01777);

        const auto destination = shared.getChildFile ("x.zip");
        const auto planted = shared.getChildFile (".x.zip.part");
        const auto victim = home.temp().getChildFile ("victim");

        if (c.plantFile)
        {
            planted.replaceWithText ("planted");
            ::chmod (planted.getFullPathName().toRawUTF8(), 0666);
        }
        if (c.plantLink)
        {
            victim.replaceWithText ("victim");
            victim.createSymbolicLink (planted, true);
        }
        if (c.linkAtDestination)
            victim.createSymbolicLink (destination, true);

        HubClient client;
        const auto written = supportFile::write (destination, client, "none");

        if (c.plantFile)
            EXPECT_EQ (planted.loadFileAsString(), "planted") << c.name;
        if (c.plantLink)
            EXPECT_EQ (victim.loadFileAsString(), "victim") << c.name << ": written through the link";

        if (c.linkAtDestination)
        {
            EXPECT_TRUE (written.failure.isNotEmpty()) << c.name;
            EXPECT_FALSE (victim.exists()) << c.name << ": written through the link";
            continue;
        }

        ASSERT_TRUE (written.failure.isEmpty()) << c.name << ": " << written.failure;
        struct stat info {};
        ASSERT_EQ (::lstat (destination.getFullPathName().toRawUTF8(), &info), 0) << c.name;
        EXPECT_TRUE (S_ISREG (info.st_mode)) << c.name;
        EXPECT_EQ (info.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ (info.st_uid, ::geteuid()) << c.name;
        EXPECT_EQ (juce::ZipFile (destination).getNumEntries(), 1) << c.name << ": the report, and no log yet";

        int entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator (shared.getFullPathName().toStdString()))
            entries += entry.path().filename() != ".x.zip.part" ? 1 : 0;
        EXPECT_EQ (entries, 1) << c.name << ": a temporary file stayed behind";
    }
#endif
}
