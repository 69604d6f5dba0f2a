#include "account/HubClient.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    int modeOf (const juce::File& file)
    {
        struct stat info {};
        return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
    }

    void writeSessionFile (const ScratchHome& scratch, const juce::String& text)
    {
        scratch.sessionFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (scratch.sessionFile().replaceWithText (text, false, false, nullptr));
    }
} // namespace

class SessionStore : public ::testing::Test
{
protected:
    ScratchHome scratch;
};

TEST_F (SessionStore, WritesTheMultiLineCrLfLayoutPrivately)
{
    {
        HubClient client;
        client.loadDemo();
        client.saveSession();
    }

    EXPECT_EQ (scratch.sessionFile().loadFileAsString(),
               "{\r\n  \"email\": \"mara@bluefoxstudio.com\",\r\n  \"session\": \"demo\",\r\n  \"service\": \"http://127.0.0.1:9\"\r\n}")
        << "the service the session belongs to is the one in use when it was made";
    EXPECT_EQ (modeOf (scratch.sessionFile()), 0600) << "the file holds a bearer token";
    EXPECT_EQ (modeOf (scratch.sessionFile().getParentDirectory()), 0700);

    HubClient restarted;
    EXPECT_EQ (restarted.getEmail(), "mara@bluefoxstudio.com");
    EXPECT_EQ (restarted.getSession(), "demo");
    EXPECT_TRUE (restarted.isSignedIn());
}

TEST_F (SessionStore, ReplacingAnOpenFileLeavesItOwnerOnlyAndNoSiblingsBehind)
{
    writeSessionFile (scratch, R"({"email": "old@example.com", "session": "old"})");
    ::chmod (scratch.sessionFile().getFullPathName().toRawUTF8(), 0644);
    ::chmod (scratch.sessionFile().getParentDirectory().getFullPathName().toRawUTF8(), 0755);

    HubClient client;
    client.loadDemo();
    client.saveSession();

    EXPECT_EQ (modeOf (scratch.sessionFile()), 0600);
    EXPECT_EQ (scratch.sessionFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories
                                                                                  | juce::File::ignoreHiddenFiles, "*"), 1);
    EXPECT_EQ (scratch.sessionFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
}

TEST_F (SessionStore, AwkwardTextSurvivesTheRoundTrip)
{
    const juce::String email (juce::CharPointer_UTF8 ("Zo\xc3\xab \"Q\" <z@example.com>"));
    const juce::String token ("a/b+c~d_e.f-g==");

    auto* object = new juce::DynamicObject();
    object->setProperty ("email", email);
    object->setProperty ("session", token);
    writeSessionFile (scratch, juce::JSON::toString (juce::var (object), true));

    HubClient().saveSession();

    const auto text = scratch.sessionFile().loadFileAsString();
    EXPECT_EQ (juce::StringArray::fromLines (text).size(), 5) << "line breaks inside values must stay escaped: " << text;

    HubClient reread;
    EXPECT_EQ (reread.getEmail(), email);
    EXPECT_EQ (reread.getSession(), token);
}

struct StoredCase
{
    const char* what;
    const char* text; // null: no file at all
    const char* email;
    const char* session;
};

class SessionFileReading : public ::testing::TestWithParam<StoredCase>
{
protected:
    ScratchHome scratch;
};

TEST_P (SessionFileReading, AcceptsAnyValidLayoutAndIgnoresTheRest)
{
    const auto& c = GetParam();
    if (c.text != nullptr)
        writeSessionFile (scratch, c.text);

    HubClient client;
    EXPECT_EQ (client.getEmail(), juce::String (c.email)) << c.what;
    EXPECT_EQ (client.getSession(), juce::String (c.session)) << c.what;
    EXPECT_EQ (client.isSignedIn(), juce::String (c.session).isNotEmpty()) << c.what;

    if (c.text != nullptr)
    {
        EXPECT_EQ (scratch.sessionFile().loadFileAsString(), juce::String (c.text)) << c.what << ": reading must not touch the file";
    }
}

INSTANTIATE_TEST_SUITE_P (Table, SessionFileReading, ::testing::Values (
    StoredCase { "no file", nullptr, "", "" },
    StoredCase { "as written", "{\r\n  \"email\": \"a@example.com\",\r\n  \"session\": \"t1\"\r\n}", "a@example.com", "t1" },
    StoredCase { "other member order", R"({"session": "t1", "email": "a@example.com"})", "a@example.com", "t1" },
    StoredCase { "one line with extra members", R"({"v": 2, "email": "a@example.com", "session": "t1", "x": [1]})", "a@example.com", "t1" },
    StoredCase { "empty session means signed out", R"({"email": "a@example.com", "session": ""})", "a@example.com", "" },
    StoredCase { "missing email", R"({"session": "t1"})", "", "t1" },
    StoredCase { "malformed", R"({"email": "a@example.com", "session": )", "", "" },
    StoredCase { "not an object", R"(["a@example.com", "t1"])", "", "" },
    StoredCase { "empty file", "", "", "" },
    StoredCase { "a token with a header line in it", R"({"email": "a@example.com", "session": "t1\r\nX-Injected: 1"})", "a@example.com", "" },
    StoredCase { "a token with a space", R"({"email": "a@example.com", "session": "t 1"})", "a@example.com", "" },
    StoredCase { "a token that is not text", R"({"email": "a@example.com", "session": {"t": 1}})", "a@example.com", "" }));

TEST_F (SessionStore, SigningOutTwiceIsHarmlessAndKeepsTheCatalogue)
{
    writeSessionFile (scratch, R"({"email": "a@example.com", "session": "t1"})");
    HubClient client;
    client.applyAccount (juce::JSON::parse (R"({"products": [{"id": "vocalglaze"}]})"));

    client.signOut();
    EXPECT_FALSE (scratch.sessionFile().exists());
    EXPECT_FALSE (client.isSignedIn());
    EXPECT_TRUE (client.getEmail().isEmpty());

    client.signOut();
    EXPECT_FALSE (scratch.sessionFile().exists());
    EXPECT_EQ (client.getProducts().size(), 1u) << "the catalogue waits for the next refresh";
}
