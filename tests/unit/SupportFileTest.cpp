#include "support/CatalogueReply.h"
#include "support/RegistryStandIn.h"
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
    // One planting per case: plantFile and plantLink put something at the temporary name beside
    // the zip, and linkAtDestination puts a link where the zip itself goes.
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
        // The shared folder is then set to 01777, writable by everyone with the sticky bit, the
        // mode /tmp has.
        shared.createDirectory();
        ::chmod (shared.getFullPathName().toRawUTF8(), 01777);

        const auto destination = shared.getChildFile ("x.zip");
        const auto planted = shared.getChildFile (".x.zip.part");
        // Lies outside the shared folder, so its text shows whether anything was written through a
        // link that points at it.
        const auto victim = home.temp().getChildFile ("victim");

        if (c.plantFile)
        {
            // Made 0666 afterwards so anyone may rewrite it; its text must still read planted
            // after the write.
            planted.replaceWithText ("planted");
            ::chmod (planted.getFullPathName().toRawUTF8(), 0666);
        }
        if (c.plantLink)
        {
            victim.replaceWithText ("victim");
            victim.createSymbolicLink (planted, true);
        }
        // victim is never created in this case, so the link at the destination dangles; the write
        // must fail rather than create victim through it.
        if (c.linkAtDestination)
            victim.createSymbolicLink (destination, true);

        HubClient client;
        const auto written = supportFile::write (destination, client, "none");

        if (c.plantFile)
            EXPECT_EQ (planted.loadFileAsString(), "planted") << c.name;
        if (c.plantLink)
            EXPECT_EQ (victim.loadFileAsString(), "victim") << c.name << ": written through the link";

        // With a link at the destination no zip is expected, so the failure text must be set and
        // the remaining checks are skipped for this case.
        if (c.linkAtDestination)
        {
            EXPECT_TRUE (written.failure.isNotEmpty()) << c.name;
            EXPECT_FALSE (victim.exists()) << c.name << ": written through the link";
            continue;
        }

        ASSERT_TRUE (written.failure.isEmpty()) << c.name << ": " << written.failure;
        struct stat info {};
        // lstat does not follow a link, so a link at the destination fails S_ISREG instead of
        // passing as the file it points to.
        ASSERT_EQ (::lstat (destination.getFullPathName().toRawUTF8(), &info), 0) << c.name;
        EXPECT_TRUE (S_ISREG (info.st_mode)) << c.name;
        // The mask keeps the permission, setuid, setgid and sticky bits; 0600 is read and write
        // for the owner alone.
        EXPECT_EQ (info.st_mode & 07777, 0600u) << c.name;
        EXPECT_EQ (info.st_uid, ::geteuid()) << c.name;
        EXPECT_EQ (juce::ZipFile (destination).getNumEntries(), 1) << c.name << ": the report, and no log yet";

        // Counts everything in the shared folder except the old temporary name, which the planted
        // cases leave there; anything beyond the zip is a leftover.
        int entries = 0;
        for (const auto& entry : std::filesystem::directory_iterator (shared.getFullPathName().toStdString()))
            entries += entry.path().filename() != ".x.zip.part" ? 1 : 0;
        EXPECT_EQ (entries, 1) << c.name << ": a temporary file stayed behind";
    }
#endif
}

namespace
{
    // Each entry in lines must match a whole line of the report, and each entry in absent must
    // appear nowhere in it.
    struct ReportCase
    {
        const char* what;
        bool signedIn;
        std::vector<juce::var> catalogue; // over the demo account's, when any
        juce::String installedGlaze;      // in the registry stand-in
        juce::String catalogueNote;
        std::vector<const char*> lines, absent;
    };

    // Builds one catalogue product at version 1.2.0 with the given status and hidden flag;
    // withDigest gives a 64-character digest, otherwise an empty one, which the report shows as no
    // installer digest.
    juce::var entry (const juce::String& id, const juce::String& name, const juce::String& status, bool hidden, bool withDigest)
    {
        auto product = catalogueReply::product (id, name, "1.2.0", "https://cdn.invalid/" + id + ".exe",
                                                withDigest ? juce::String::repeatedString ("ab", 32) : juce::String());
        product.getDynamicObject()->setProperty ("status", status);
        product.getDynamicObject()->setProperty ("hidden", hidden);
        return product;
    }
} // namespace

// What a support desk reads: the account, masked, and the catalogue and installed versions
// as the Hub sees them; nothing of the session or the e-mail in full.
TEST (SupportReport, SaysWhatTheHubSeesAndNothingSecret)
{
    const ReportCase cases[] {
        { "signed out", false, {}, {}, {},
          { "Account: not signed in", "  (empty)", "Display: 1100 x 720 at 1.6" }, { "signed in as" } },
        { "the demo account", true, {}, {}, {},
          { "Account: signed in as m***@bluefoxstudio.com", "  vocalglaze  0.4.2  released, no installer digest" }, { "mara@" } },
        { "offline, with the catalogue's age", true, {}, {}, juce::CharPointer_UTF8 ("Offline \xc2\xb7 catalogue of 12 Dec"),
          { "Catalogue: Offline \xc2\xb7 catalogue of 12 Dec" }, {} },
        { "announced, hidden and unverifiable entries", true,
          { entry ("glaze-eq", "GLAZE EQ", "coming_soon", false, true), entry ("glaze-old", "GLAZE OLD", "released", true, true),
            entry ("glaze-raw", "GLAZE RAW", "released", false, false) },
          {}, {},
          { "  glaze-eq  1.2.0  coming soon", "  glaze-old  1.2.0  released, hidden", "  glaze-raw  1.2.0  released, no installer digest" },
          {} },
        { "an installed version, and the values it was read from", true, {}, "0.4.1", {},
          { "  64  HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version  0.4.1",
            "  32  HKEY_LOCAL_MACHINE\\Software\\VOCALGLAZE\\Version  (none)" }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScratchHome home;
        RegistryStandIn registry { home };
        if (c.installedGlaze.isNotEmpty())
            ASSERT_TRUE (registry.setInstalled ("VOCALGLAZE", c.installedGlaze));

        // Signed-in cases load the demo account; a given catalogue is then applied over it and
        // must give back an empty error.
        HubClient client (HubClient::Mode::sealed);
        if (c.signedIn)
            client.loadDemo();
        if (! c.catalogue.empty())
            ASSERT_EQ (client.applyAccount (catalogueReply::of (juce::Array<juce::var> (c.catalogue.data(), (int) c.catalogue.size()))), "");

        const auto lines = juce::StringArray::fromLines (supportFile::report (client, "1100 x 720 at 1.6", c.catalogueNote));
        for (const auto* line : c.lines)
            EXPECT_TRUE (lines.contains (juce::CharPointer_UTF8 (line))) << "no line \"" << line << "\" in:\n" << lines.joinIntoString ("\n");
        for (const auto* text : c.absent)
            EXPECT_FALSE (lines.joinIntoString ("\n").contains (text)) << "\"" << text << "\" is in the report";
    }
}
