#include "install/KeptInstallers.h"

#include "install/FileDigest.h"
#include "platform/Platform.h"

#include <random>

namespace
{
    const juce::String incomingPrefix (".incoming-");
    constexpr int maxIdLength = 64;
    constexpr int copyChunkBytes = 1 << 20;

    // Catalogue ids become file names here: only a plain shape is kept at all, so no id
    // can name a file outside the folder or another product's.
    bool isKeepableId (const juce::String& id)
    {
        return id.isNotEmpty() && id.length() <= maxIdLength
            && id.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-");
    }

    juce::String keptName (const juce::String& productId, const juce::String& sha256)
    {
        return productId + "." + sha256.trim().toLowerCase();
    }

    bool belongsTo (const juce::File& file, const juce::String& productId)
    {
        return file.getFileName().upToLastOccurrenceOf (".", false, false) == productId;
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

juce::File KeptInstallers::find (const juce::String& productId, const juce::String& sha256)
{
    if (! isKeepableId (productId) || ! isSha256Hex (sha256) || folder().isSymbolicLink())
        return {};

    const auto kept = folder().getChildFile (keptName (productId, sha256));
    return kept.existsAsFile() && ! kept.isSymbolicLink() ? kept : juce::File();
}

bool KeptInstallers::keep (const juce::String& productId, const juce::String& sha256, const juce::File& installer)
{
    if (! isKeepableId (productId) || ! isSha256Hex (sha256) || ! platform::makePrivateFolder (folder()))
        return false;

    // In under a name nobody can guess first, then renamed into place in one step, so a
    // kept file is never seen half-written.
    const auto incoming = incomingFile();
    const auto target = folder().getChildFile (keptName (productId, sha256));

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

    forgetAllBut (productId, sha256);
    return true;
}

void KeptInstallers::forgetAllBut (const juce::String& productId, const juce::String& sha256)
{
    if (! isKeepableId (productId))
        return;

    const auto stays = keptName (productId, sha256);

    for (const auto& file : keptFiles())
        if (belongsTo (file, productId) && file.getFileName() != stays)
            file.deleteFile();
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
