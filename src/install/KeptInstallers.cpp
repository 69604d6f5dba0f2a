#include "install/KeptInstallers.h"

#include "install/FileDigest.h"
#include "install/LocalProducts.h"
#include "install/UpdateRules.h"
#include "platform/Platform.h"
#include "support/HubLog.h"
#include "support/StudioPolicy.h"

#include <random>

namespace
{
    const juce::String incomingPrefix (".incoming-");
    constexpr int maxIdLength = 64;
    constexpr int maxVersionLength = 32;
    constexpr int copyChunkBytes = 1 << 20;

    // Catalogue ids become file names here: only a plain shape is kept at all, so no id
    // can name a file outside the folder or another product's.
    bool isKeepableId (const juce::String& id)
    {
        return id.isNotEmpty() && id.length() <= maxIdLength
            && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
    }

    // Versions are outside text too: a plain shape or none, so a name always reads back
    // as the product, digest and version it was written with (Windows drops a name's
    // trailing dot, so a version may not end in one).
    bool isKeepableVersion (const juce::String& version)
    {
        return version.isNotEmpty() && version.length() <= maxVersionLength && ! version.startsWithChar ('.') && ! version.endsWithChar ('.')
            && version.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-");
    }

    // "<id>.<sha256>.<version>"; installers kept before versions were recorded have no
    // version part, and stay reinstallable but never count as an earlier version.
    juce::String keptName (const juce::String& productId, const juce::String& sha256, const juce::String& version)
    {
        const auto name = productId + "." + sha256.trim().toLowerCase();
        return isKeepableVersion (version) ? name + "." + version : name;
    }

    // Ids hold no dot, so the first one ends the id and a digest of fixed length follows.
    std::optional<KeptInstallers::Kept> readName (const juce::File& file, const juce::String& productId)
    {
        const auto name = file.getFileName();
        if (! name.startsWith (productId + "."))
            return std::nullopt;

        const auto rest = name.substring (productId.length() + 1);
        const auto sha256 = rest.substring (0, 64);
        const auto tail = rest.substring (64);

        if (! isSha256Hex (sha256) || sha256 != sha256.toLowerCase())
            return std::nullopt;

        if (tail.isEmpty())
            return KeptInstallers::Kept { file, sha256, {} };

        if (! tail.startsWithChar ('.') || ! isKeepableVersion (tail.substring (1)))
            return std::nullopt;

        return KeptInstallers::Kept { file, sha256, tail.substring (1) };
    }

    // What may be copied from: the file itself, never a link to another.
    bool isUsable (const KeptInstallers::Kept& kept)
    {
        return kept.file.existsAsFile() && ! kept.file.isSymbolicLink();
    }

    juce::File folder()
    {
        return platform::keptInstallersFolder();
    }

    juce::File incomingFile()
    {
        std::random_device entropy;
        juce::String name (incomingPrefix);

        for (int i = 0; i < 4; ++i)
            name << juce::String::toHexString ((int) entropy()).paddedLeft ('0', 8);

        return folder().getChildFile (name);
    }

    bool writeCopy (platform::HeldFile& in, const juce::File& target, const std::atomic<bool>& cancelled)
    {
        juce::FileOutputStream out (target);
        if (! out.openedOk())
            return false;

        juce::HeapBlock<char> buffer (copyChunkBytes);

        for (;;)
        {
            if (cancelled)
                return false;

            const auto got = in.read (buffer.get(), copyChunkBytes);
            if (got < 0)
                return false;

            if (got == 0)
                break;

            if (! out.write (buffer.get(), (size_t) got))
                return false;
        }

        out.flush();
        return out.getStatus().wasOk();
    }
} // namespace

// Links are listed but never followed: deleting one removes the link alone, and a kept
// file that is a link is not kept.
juce::Array<juce::File> KeptInstallers::keptFiles()
{
    const auto root = folder();
    if (! root.isDirectory() || root.isSymbolicLink())
        return {};

    return root.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
}

std::vector<KeptInstallers::Kept> KeptInstallers::keptFor (const juce::String& productId)
{
    std::vector<Kept> found;
    if (! isKeepableId (productId))
        return found;

    for (const auto& file : keptFiles())
        if (auto kept = readName (file, productId))
            found.push_back (*kept);

    return found;
}

juce::File KeptInstallers::find (const juce::String& productId, const juce::String& sha256)
{
    if (! StudioPolicy::read().keepsInstallers() || ! isSha256Hex (sha256) || folder().isSymbolicLink())
        return {};

    const auto wanted = sha256.trim().toLowerCase();

    for (const auto& kept : keptFor (productId))
        if (kept.sha256 == wanted && isUsable (kept))
            return kept.file;

    return {};
}

std::optional<KeptInstallers::Kept> KeptInstallers::earlier (const juce::String& productId, const juce::String& olderThan,
                                                             const juce::String& currentSha256)
{
    const auto current = currentSha256.trim().toLowerCase();
    if (! StudioPolicy::read().keepsInstallers() || olderThan.isEmpty() || folder().isSymbolicLink())
        return std::nullopt;

    std::optional<Kept> newest;

    for (const auto& kept : keptFor (productId))
        if (kept.version.isNotEmpty() && kept.sha256 != current && isUsable (kept) && compareVersions (kept.version, olderThan) < 0)
            if (! newest.has_value() || compareVersions (kept.version, newest->version) > 0)
                newest = kept;

    return newest;
}

bool KeptInstallers::keep (const juce::String& productId, const juce::String& sha256, const juce::String& version, const juce::File& installer)
{
    if (! StudioPolicy::read().keepsInstallers())
    {
        hubLog::write (productId + ": the installer is not kept, as the studio's policy asks");
        forget (productId);
        return true;
    }

    if (! isKeepableId (productId) || ! isSha256Hex (sha256) || ! platform::makePrivateFolder (folder()))
        return false;

    // In under a name nobody can guess first, then renamed into place in one step, so a
    // kept file is never seen half-written.
    const auto incoming = incomingFile();
    const auto target = folder().getChildFile (keptName (productId, sha256, version));

    if (! installer.moveFileTo (incoming))
        return false;

    // Only ever copied from, never started where it lies. Windows has no such bit, and JUCE
    // answers false there; the file is kept all the same.
    incoming.setExecutePermission (false);

    if (! incoming.moveFileTo (target))
    {
        incoming.deleteFile();
        return false;
    }

    // The same bytes kept before under another version's name are this one now.
    for (const auto& kept : keptFor (productId))
        if (kept.sha256 == sha256.trim().toLowerCase() && kept.file != target)
            kept.file.deleteFile();

    forgetOutdated (productId, sha256, version);
    return true;
}

void KeptInstallers::forgetOutdated (const juce::String& productId, const juce::String& sha256, const juce::String& version)
{
    // Under a policy that keeps nothing, nothing stays.
    const auto current = StudioPolicy::read().keepsInstallers() ? sha256.trim().toLowerCase() : juce::String();
    const auto before = earlier (productId, version, current);

    for (const auto& kept : keptFor (productId))
    {
        const auto stays = (current.isNotEmpty() && kept.sha256 == current)
                        || (before.has_value() && kept.file == before->file);
        if (! stays)
            kept.file.deleteFile();
    }
}

juce::int64 KeptInstallers::totalBytes()
{
    juce::int64 total = 0;

    for (const auto& file : keptFiles())
        if (file.existsAsFile() && ! file.isSymbolicLink())
            total += file.getSize();

    return total;
}

void KeptInstallers::removeAll()
{
    if (folder().isSymbolicLink())
        folder().deleteFile();

    for (const auto& file : keptFiles())
    {
        if (file.isDirectory() && ! file.isSymbolicLink())
            file.deleteRecursively (false);
        else
            file.deleteFile();
    }
}

bool KeptInstallers::copy (const juce::File& kept, const juce::File& target, const std::atomic<bool>& cancelled)
{
    platform::HeldFile in (kept);
    if (! in.isOpen() || ! platform::createFileExclusively (target))
        return false;

    if (writeCopy (in, target, cancelled))
        return true;

    target.deleteFile();
    return false;
}
