#include "install/FileDigest.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

// The digest is what stands between a download and running it with administrator
// rights: a wrong one either refuses every good installer or lets a damaged one through.
namespace
{
    struct ScratchFolder
    {
        ScratchFolder() { folder.createDirectory(); }
        ~ScratchFolder() { folder.deleteRecursively(); }

        juce::File write (const juce::String& name, const juce::MemoryBlock& content) const
        {
            // Not replaceWithData: given no bytes, it deletes the file instead of emptying it.
            const auto file = folder.getChildFile (name);
            file.deleteFile();
            juce::FileOutputStream (file).write (content.getData(), content.getSize());
            return file;
        }

        const juce::File folder = juce::File::createTempFile ("hub-digest");
    };

    juce::MemoryBlock noise (size_t size)
    {
        juce::MemoryBlock block (size);
        juce::Random random (0x51a7e);
        random.fillBitsRandomly (block.getData(), block.getSize());
        return block;
    }

    juce::String reference (const juce::MemoryBlock& content)
    {
        return juce::SHA256 (content).toHexString().removeCharacters (" ").toLowerCase();
    }
} // namespace

struct KnownDigest
{
    const char* name;
    const char* content;
    const char* sha256;
};

class FileDigestKnown : public ::testing::TestWithParam<KnownDigest> {};

TEST_P (FileDigestKnown, MatchesThePublishedValue)
{
    const auto& c = GetParam();
    const ScratchFolder scratch;
    const auto file = scratch.write ("known", juce::MemoryBlock (c.content, std::strlen (c.content)));

    EXPECT_EQ (sha256HexOfFile (file), juce::String (c.sha256)) << c.name;
}

INSTANTIATE_TEST_SUITE_P (Table, FileDigestKnown, ::testing::Values (
    KnownDigest { "empty file", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
    KnownDigest { "abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" } ),
    [] (const auto& testInfo) { return juce::String (testInfo.param.name).replaceCharacter (' ', '_').toStdString(); });

// Files read in several chunks: the parts must be fed in order and none twice or dropped,
// including when the last read ends exactly on a chunk's edge.
TEST (FileDigest, LargeFilesAgreeWithJuceSha256)
{
    const ScratchFolder scratch;

    for (const size_t size : { size_t (1) << 20, (size_t (3) << 20) + 7, size_t (3000000) })
    {
        const auto content = noise (size);
        EXPECT_EQ (sha256HexOfFile (scratch.write ("large", content)), reference (content)) << size << " bytes";
    }
}

// A value for a file that could not be read (all zeros, once) would be a digest like any
// other; no value at all is what keeps it from ever passing a check.
TEST (FileDigest, AReadErrorGivesNoDigestAtAll)
{
    const ScratchFolder scratch;

    EXPECT_EQ (sha256HexOfFile (scratch.folder.getChildFile ("missing.exe")), juce::String());
    EXPECT_EQ (sha256HexOfFile (scratch.folder), juce::String()) << "a folder opens on Linux but fails its first read";
}

struct ShapeCase
{
    juce::String digest;
    bool accepted;
};

class CatalogueDigestShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P (CatalogueDigestShape, IsSixtyFourHexDigits)
{
    EXPECT_EQ (isSha256Hex (GetParam().digest), GetParam().accepted) << "'" << GetParam().digest << "'";
}

INSTANTIATE_TEST_SUITE_P (Table, CatalogueDigestShape, ::testing::Values (
    ShapeCase { "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", true },
    ShapeCase { "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true },
    ShapeCase { "  ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\n", true },
    ShapeCase { "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a", false },
    ShapeCase { "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad0", false },
    ShapeCase { "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ag", false },
    ShapeCase { "ba78 16bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a", false },
    ShapeCase { "sha256:ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", false },
    ShapeCase { "0000", false },
    ShapeCase { "", false }));
