#include "platform/Platform.h"

#include "account/HubClient.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform
{
    namespace
    {
        int descriptorOf (std::intptr_t handle) { return (int) handle; }

        juce::File userCacheFolder()
        {
            const auto named = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
            if (juce::File::isAbsolutePath (named))
                return juce::File (named);

            return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
        }

        // A folder on the way to the downloads that someone else made first, or a link in
        // its place, would let them swap an installer before it runs as this user.
        bool isOwnPrivateFolder (const juce::File& folder)
        {
            struct stat info {};
            return ::lstat (folder.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode)
                && info.st_uid == ::geteuid() && (info.st_mode & 0077) == 0;
        }
    } // namespace

    HeldFile::HeldFile (const juce::File& fileToHold)
        : file (fileToHold),
          handle (::open (fileToHold.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW))
    {
    }

    HeldFile::~HeldFile()
    {
        if (isOpen())
            ::close (descriptorOf (handle));
    }

    bool HeldFile::isOpen() const { return handle >= 0; }

    int HeldFile::read (void* buffer, int size)
    {
        for (;;)
        {
            const auto got = ::read (descriptorOf (handle), buffer, (size_t) size);
            if (got >= 0 || errno != EINTR)
                return (int) got;
        }
    }

    // The stand-in runs scripts and programs of this system alike.
    bool HeldFile::isRunnableProgram() { return isOpen(); }

    juce::File downloadsRoot()
    {
        const auto cache = userCacheFolder();
        cache.createDirectory();

        const auto root = cache.getChildFile ("VocalGlazeHub");
        ::mkdir (root.getFullPathName().toRawUTF8(), 0700);
        return root;
    }

    bool createFolderExclusively (const juce::File& folder)
    {
        if (! isOwnPrivateFolder (folder.getParentDirectory()))
            return false;

        return ::mkdir (folder.getFullPathName().toRawUTF8(), 0700) == 0;
    }

    juce::File keptInstallersFolder()
    {
        return appDataFolder().getChildFile ("Installers");
    }

    bool makePrivateFolder (const juce::File& folder)
    {
        folder.getParentDirectory().createDirectory();
        ::mkdir (folder.getFullPathName().toRawUTF8(), 0700);
        return isOwnPrivateFolder (folder);
    }

    bool createFileExclusively (const juce::File& file)
    {
        const auto fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;

        ::close (fd);
        return true;
    }

    // No installer of the maker's puts the model anywhere here; only its digest can vouch for it.
    bool isOwnedByAdministrators (const juce::File&) { return false; }

    bool writeNewPrivateFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        // mkstemp: a fresh random name, O_EXCL (a link planted under it is refused), 0600.
        auto pattern = file.getParentDirectory().getChildFile ("." + file.getFileName() + ".XXXXXX").getFullPathName().toStdString();
        const auto fd = ::mkstemp (pattern.data());
        if (fd < 0)
            return false;

        const auto* data = static_cast<const char*> (bytes.getData());
        auto remaining = bytes.getSize();
        auto ok = true;

        while (ok && remaining > 0)
        {
            const auto written = ::write (fd, data, remaining);
            ok = written > 0 || (written < 0 && errno == EINTR);
            if (written > 0)
            {
                data += written;
                remaining -= (size_t) written;
            }
        }

        ok = ::close (fd) == 0 && ok;

        // Plain rename would replace whatever has the name meanwhile, a link included.
        // Without RENAME_NOREPLACE on this file system a hard link, which fails where the
        // name is taken, does the same.
        const auto target = file.getFullPathName().toStdString();
        if (ok && ::renameat2 (AT_FDCWD, pattern.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            return true;

        ok = ok && (errno == EINVAL || errno == ENOSYS) && ::link (pattern.c_str(), target.c_str()) == 0;
        ::unlink (pattern.c_str());
        return ok;
    }

    // In the user's own data folder, so that another user's copy, or a file another user
    // made in a shared folder, never stands in the way.
    SingleCopyLock::SingleCopyLock()
    {
        const auto folder = appDataFolder();
        if (! folder.isDirectory() && folder.createDirectory())
            ::chmod (folder.getFullPathName().toRawUTF8(), 0700);

        const auto path = folder.getChildFile (".hub.lock").getFullPathName();
        handle = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);

        // flock belongs to the open file, not the process: a second open in this same
        // process is refused as another copy's would be, and the kernel lets go on exit.
        held = handle >= 0 && ::flock (descriptorOf (handle), LOCK_EX | LOCK_NB) == 0;
    }

    SingleCopyLock::~SingleCopyLock()
    {
        if (handle >= 0)
            ::close (descriptorOf (handle));
    }

    // No window manager protocol here lets one program raise another's window.
    void bringRunningCopyForward() {}

    // The mount point: the highest parent still on the folder's device.
    juce::String volumeNameOf (const juce::File& folder)
    {
        auto current = folder;
        while (! current.isDirectory() && current.getParentDirectory() != current)
            current = current.getParentDirectory();

        struct stat here {};
        if (::stat (current.getFullPathName().toRawUTF8(), &here) != 0)
            return folder.getFullPathName();

        for (auto parent = current.getParentDirectory(); parent != current; parent = current.getParentDirectory())
        {
            struct stat above {};
            if (::stat (parent.getFullPathName().toRawUTF8(), &above) != 0 || above.st_dev != here.st_dev)
                break;
            current = parent;
        }

        return current.getFullPathName();
    }
} // namespace platform
