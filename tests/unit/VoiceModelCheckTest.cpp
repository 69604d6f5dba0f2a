#include "support/Payload.h"
#include "support/ScratchHome.h"

#include "install/VoiceModel.h"
#include "install/VoiceModelCheck.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

namespace
{
    const juce::String standIn ("a stand-in for the voice model");
    const juce::String standInDigest = sha256Of (standIn);
} // namespace

// Tests and demos name a stand-in for the model; the variable can point at this machine
// alone, so no setting of it sends the Hub to a file someone else serves.
TEST (VoiceModelSource, IsTheRealModelUnlessALoopbackStandInIsNamed)
{
    struct Case
    {
        const char* variable;
        bool standInTaken;
    };

    const auto digest = standInDigest.toRawUTF8();
    const Case cases[] {
        { "", false },
        { nullptr, true }, // the well-formed one, made below
        { "https://cdn.example/model.bin 0123 30", false },
        { "http://example.com/model.bin DIGEST 30", false },
        { "http://127.0.0.1:9/model.bin not-a-digest 30", false },
        { "http://127.0.0.1:9/model.bin DIGEST -30", false },
        { "http://127.0.0.1:9/model.bin DIGEST", false },
    };

    for (const auto& c : cases)
    {
        ScratchHome home;
        const auto value = c.variable != nullptr ? juce::String (c.variable).replace ("DIGEST", digest)
                                                 : "http://127.0.0.1:9/model.bin " + standInDigest + " 30";
        ScratchHome::setVariable ("GV_HUB_VOICE_MODEL", value);

        const auto model = VoiceModelCheck::configured();
        if (c.standInTaken)
        {
            EXPECT_EQ (model.url, "http://127.0.0.1:9/model.bin");
            EXPECT_EQ (model.sha256, standInDigest);
            EXPECT_EQ (model.bytes, 30);
        }
        else
        {
            EXPECT_EQ (model.url, juce::String (voiceModel::url)) << value;
            EXPECT_EQ (model.sha256, juce::String (voiceModel::sha256)) << value;
            EXPECT_EQ (model.bytes, voiceModel::bytes) << value;
        }
    }
}

// The digest decides, and it is worked out once: what is remembered is the file's size
// and modification time, so any write that moves either is checked again.
TEST (VoiceModelPresence, CountsOnlyTheModelsBytesAndRemembersTheCheck)
{
    ScratchHome home;
    const VoiceModelCheck check ({ "http://127.0.0.1:9/model.bin", standInDigest, standIn.length() });
    const auto file = home.home().getChildFile ("model.bin");

    EXPECT_FALSE (check.isTheModel (file)) << "no file";

    file.replaceWithText (standIn.toUpperCase());
    EXPECT_FALSE (check.isTheModel (file)) << "its size, other bytes";

    file.replaceWithText (standIn + " and more");
    EXPECT_FALSE (check.isTheModel (file)) << "another size";

    file.replaceWithText (standIn);
    EXPECT_TRUE (check.isTheModel (file));

    // Other bytes under the size and time that were checked: the verdict stands unhashed.
    const auto checkedAt = file.getLastModificationTime();
    file.replaceWithText (standIn.toUpperCase());
    file.setLastModificationTime (checkedAt);
    EXPECT_TRUE (check.isTheModel (file)) << "the check was not remembered";

    file.setLastModificationTime (checkedAt + juce::RelativeTime::seconds (2));
    EXPECT_FALSE (check.isTheModel (file)) << "a file written since was taken on the old check";

    // A verdict for one digest says nothing about another model.
    file.replaceWithText (standIn);
    EXPECT_TRUE (check.isTheModel (file));
    const VoiceModelCheck other ({ "http://127.0.0.1:9/other.bin", juce::String::repeatedString ("0", 64), standIn.length() });
    EXPECT_FALSE (other.isTheModel (file));
}
