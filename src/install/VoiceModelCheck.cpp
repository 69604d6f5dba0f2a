/*
 * Decides whether a file in either model place is the voice model, and keeps a small record of
 * stamps of files whose digest matched. isTheModel accepts an administrator-owned file at once,
 * rejects a file of the wrong size, then looks for a matching stamp before hashing; a fresh match
 * is stamped again after the read and kept. configured takes the model from GV_HUB_VOICE_MODEL
 * when that passes its checks, else the built-in one.
 */
#include "install/VoiceModelCheck.h"

#include "account/BoundedJson.h"
#include "account/HubClient.h"
#include "account/PrivateFile.h"
#include "account/ServiceUrl.h"
#include "install/FileDigest.h"
#include "install/VoiceModel.h"
#include "platform/Platform.h"

namespace
{
    // A record file larger than 16 KiB is ignored, as if there were none.
    constexpr juce::int64 maxRecordBytes = 16 * 1024;

    // Without a known size a planted file of any length could be handed over for hashing.
    constexpr juce::int64 largestUnknownModel = 1024LL * 1024 * 1024;

    juce::File recordFile()
    {
        return appDataFolder().getChildFile ("voice-model.json");
    }

    juce::File modelIn (juce::File::SpecialLocationType location)
    {
        return juce::File::getSpecialLocation (location).getChildFile ("VocalGlaze/models/ggml-base.en.bin");
    }

    juce::var stampOf (const juce::File& file, const juce::String& sha256)
    {
        auto* stamp = new juce::DynamicObject();
        stamp->setProperty ("path", file.getFullPathName());
        stamp->setProperty ("size", file.getSize());
        stamp->setProperty ("modified", file.getLastModificationTime().toMilliseconds());
        stamp->setProperty ("sha256", sha256);
        return juce::var (stamp);
    }

    bool sameStamp (const juce::var& a, const juce::var& b)
    {
        // All four fields must agree, compared as text, so the size and time match whether they
        // were read back as numbers or as strings.
        for (const auto* key : { "path", "size", "modified", "sha256" })
            if (a[key].toString() != b[key].toString())
                return false;

        return true;
    }

    // A missing, oversized or malformed record gives an empty list, which only means the file is
    // hashed again.
    juce::Array<juce::var> readRecord()
    {
        const auto file = recordFile();
        if (! file.existsAsFile() || file.getSize() > maxRecordBytes)
            return {};

        const auto record = parseBoundedJson (file.loadFileAsString());
        if (const auto* checked = record["checked"].getArray())
            return *checked;

        return {};
    }

    std::optional<VoiceModelCheck::Model> fromEnvironment()
    {
        // The variable must split on spaces or tabs into exactly three tokens: URL, digest and
        // byte count.
        const auto named = juce::StringArray::fromTokens (juce::SystemStats::getEnvironmentVariable ("GV_HUB_VOICE_MODEL", {}), " \t", "");
        if (named.size() != 3)
            return std::nullopt;

        // Only from this machine: the variable can point the Hub at no one else's file.
        const auto origin = parseOrigin (named[0]);
        const auto bytes = named[2].getLargeIntValue();
        // The byte count must be digits only, at most 15 of them and above zero; 15 digits stays
        // far below the 64-bit limit.
        if (! origin.has_value() || ! isLoopbackHost (origin->host) || ! isSha256Hex (named[1]) || ! named[2].containsOnly ("0123456789")
            || named[2].length() > 15 || bytes <= 0)
            return std::nullopt;

        return VoiceModelCheck::Model { named[0], named[1].trim().toLowerCase(), bytes };
    }
} // namespace

VoiceModelCheck::Model VoiceModelCheck::configured()
{
    if (const auto named = fromEnvironment())
        return *named;

    return { voiceModel::url, voiceModel::sha256, voiceModel::bytes };
}

VoiceModelCheck::VoiceModelCheck (Model modelToCheck)
    : model (std::move (modelToCheck))
{
}

juce::File VoiceModelCheck::userPlace()
{
    return modelIn (juce::File::userDocumentsDirectory);
}

juce::File VoiceModelCheck::sharedPlace()
{
    return modelIn (juce::File::commonApplicationDataDirectory);
}

bool VoiceModelCheck::isPresent() const
{
    return isTheModel (userPlace()) || isTheModel (sharedPlace());
}

juce::int64 VoiceModelCheck::largestToHash() const
{
    // A size of -1 means unknown, and then no file over 1 GiB is hashed.
    return model.bytes >= 0 ? model.bytes : largestUnknownModel;
}

bool VoiceModelCheck::isTheModel (const juce::File& file) const
{
    if (! file.existsAsFile())
        return false;

    if (platform::isOwnedByAdministrators (file))
        return true;

    const auto size = file.getSize();
    // An empty digest never matches, and a known size must match exactly before any hashing.
    if (model.sha256.isEmpty() || (model.bytes >= 0 && size != model.bytes) || size > largestToHash())
        return false;

    // This stamp is taken before hashing; comparing it with one taken after the read is what
    // catches a file changed in between.
    const auto stamp = stampOf (file, model.sha256);
    // A kept stamp with the same path, size, modification time and digest stands in for hashing.
    for (const auto& checked : readRecord())
        if (sameStamp (checked, stamp))
            return true;

    if (sha256HexOfFile (file) != model.sha256)
        return false;

    // A file that changed while it was read is not the one that was hashed.
    if (! sameStamp (stamp, stampOf (file, model.sha256)))
        return false;

    keep (stamp);
    return true;
}

void VoiceModelCheck::remember (const juce::File& file) const
{
    // The stamp is kept without hashing, on the caller's word that the digest was checked.
    keep (stampOf (file, model.sha256));
}

void VoiceModelCheck::keep (const juce::var& stamp)
{
    auto checked = readRecord();

    // One stamp per place and digest: the file there now is the one that counts.
    checked.removeIf ([&stamp] (const juce::var& old)
                      { return old["path"] == stamp["path"] && old["sha256"] == stamp["sha256"]; });
    checked.add (stamp);

    // New stamps are appended, so removing from the front keeps the four newest: a fifth drops the
    // oldest.
    while (checked.size() > 4)
        checked.remove (0);

    auto* record = new juce::DynamicObject();
    record->setProperty ("checked", checked);
    // The folder is made before the record is replaced inside it.
    createPrivateFolder (appDataFolder());
    replacePrivately (recordFile(), juce::JSON::toString (juce::var (record)));
}
