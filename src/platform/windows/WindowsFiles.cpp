#include "platform/Platform.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <random>

namespace platform
{
    namespace
    {
        HANDLE handleOf (std::intptr_t handle) { return reinterpret_cast<HANDLE> (handle); }
        std::intptr_t valueOf (HANDLE handle) { return reinterpret_cast<std::intptr_t> (handle); }
        const auto noHandle = valueOf (INVALID_HANDLE_VALUE);

        juce::String userSid()
        {
            HANDLE token = nullptr;
            if (! OpenProcessToken (GetCurrentProcess(), TOKEN_QUERY, &token))
                return {};

            juce::String sid;
            DWORD bytes = 0;
            GetTokenInformation (token, TokenUser, nullptr, 0, &bytes);
            juce::HeapBlock<char> buffer (bytes, true);

            if (bytes > 0 && GetTokenInformation (token, TokenUser, buffer.get(), bytes, &bytes))
            {
                LPWSTR text = nullptr;
                if (ConvertSidToStringSidW (reinterpret_cast<TOKEN_USER*> (buffer.get())->User.Sid, &text))
                {
                    sid = juce::String (text);
                    LocalFree (text);
                }
            }

            CloseHandle (token);
            return sid;
        }

        // The user alone, and nothing inherited from the folder above: a TEMP that other
        // users share, or a folder another user made, grants nobody else anything here.
        class OwnerOnlyAccess
        {
        public:
            explicit OwnerOnlyAccess (bool forFolder)
            {
                // Owned by the user even when the Hub runs elevated, whose token would
                // otherwise make the Administrators group the owner.
                const auto sid = userSid();
                const auto text = "O:" + sid + "D:P(A;" + juce::String (forFolder ? "OICI" : "") + ";FA;;;" + sid + ")";
                valid = sid.isNotEmpty()
                        && ConvertStringSecurityDescriptorToSecurityDescriptorW (text.toWideCharPointer(), SDDL_REVISION_1, &descriptor, nullptr);

                attributes.nLength = sizeof (attributes);
                attributes.lpSecurityDescriptor = descriptor;
                attributes.bInheritHandle = FALSE;
            }

            ~OwnerOnlyAccess()
            {
                if (descriptor != nullptr)
                    LocalFree (descriptor);
            }

            bool isValid() const { return valid; }
            SECURITY_ATTRIBUTES* get() { return &attributes; }

            // For a folder that exists already, made by an earlier version with TEMP's rights.
            // The descriptor's own control marks the list protected; SetNamedSecurityInfo
            // would merge in what the folder above hands down (Wine does, whatever it is told).
            bool applyTo (const juce::File& folder) const
            {
                return valid && SetFileSecurityW (folder.getFullPathName().toWideCharPointer(), DACL_SECURITY_INFORMATION, descriptor);
            }

        private:
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            SECURITY_ATTRIBUTES attributes {};
            bool valid = false;

            JUCE_DECLARE_NON_COPYABLE (OwnerOnlyAccess)
        };

        // Read without following a link: a junction or symbolic link reports itself.
        bool isLink (const juce::File& file)
        {
            const auto attributes = GetFileAttributesW (file.getFullPathName().toWideCharPointer());
            return attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
        }

        juce::String ownerOf (const juce::File& file)
        {
            PSID owner = nullptr;
            PSECURITY_DESCRIPTOR descriptor = nullptr;
            if (GetNamedSecurityInfoW (file.getFullPathName().toWideCharPointer(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION,
                                       &owner, nullptr, nullptr, nullptr, &descriptor)
                != ERROR_SUCCESS)
                return {};

            juce::String sid;
            LPWSTR text = nullptr;
            if (owner != nullptr && ConvertSidToStringSidW (owner, &text))
            {
                sid = juce::String (text);
                LocalFree (text);
            }

            LocalFree (descriptor);
            return sid;
        }

        const juce::String administratorsSid ("S-1-5-32-544"), systemSid ("S-1-5-18");

        bool isAdministrative (const juce::String& owner)
        {
            return owner == administratorsSid || owner == systemSid;
        }

        // A folder on the way to an installer that another user made first, or a link in
        // its place, would let them put files beside it before it runs elevated. One the
        // administrators own is no one else's either (an elevated Hub's own, for one).
        bool isOwnFolder (const juce::File& folder)
        {
            if (! folder.isDirectory() || isLink (folder))
                return false;

            const auto owner = ownerOf (folder);
            return owner == userSid() || isAdministrative (owner);
        }

        juce::String randomHex()
        {
            std::random_device entropy;
            juce::String text;
            for (int i = 0; i < 4; ++i)
                text << juce::String::toHexString ((int) entropy()).paddedLeft ('0', 8);
            return text;
        }
    } // namespace

    // Shared for reading only: writing, renaming or deleting the file fails with a sharing
    // violation for as long as the handle is open, and starting it (a read) still works.
    HeldFile::HeldFile (const juce::File& fileToHold)
        : file (fileToHold),
          handle (valueOf (CreateFileW (fileToHold.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr)))
    {
    }

    HeldFile::~HeldFile()
    {
        if (isOpen())
            CloseHandle (handleOf (handle));
    }

    bool HeldFile::isOpen() const { return handle != noHandle; }

    int HeldFile::read (void* buffer, int size)
    {
        DWORD got = 0;
        if (! ReadFile (handleOf (handle), buffer, (DWORD) size, &got, nullptr))
            return -1;

        return (int) got;
    }

    // Read at offset 0, wherever the digest left the handle's position.
    bool HeldFile::isRunnableProgram()
    {
        char magic[2] = {};
        DWORD got = 0;
        OVERLAPPED at {};

        return isOpen() && ReadFile (handleOf (handle), magic, 2, &got, &at) && got == 2 && magic[0] == 'M' && magic[1] == 'Z';
    }

    // TEMP is usually the user's own, but may be a folder all users share (a policy, a
    // service account's C:\Windows\Temp): the root is made the user's alone, and one found
    // owned by someone else, or a link, is never used (createFolderExclusively refuses it).
    juce::File downloadsRoot()
    {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("VocalGlazeHub");
        OwnerOnlyAccess access (true);

        if (access.isValid() && ! CreateDirectoryW (root.getFullPathName().toWideCharPointer(), access.get()) && isOwnFolder (root))
            access.applyTo (root);

        return root;
    }

    bool createFolderExclusively (const juce::File& folder)
    {
        if (! isOwnFolder (folder.getParentDirectory()))
            return false;

        OwnerOnlyAccess access (true);
        return access.isValid() && CreateDirectoryW (folder.getFullPathName().toWideCharPointer(), access.get()) != 0;
    }

    // The local, not the roaming, data folder: installers are large and belong to this machine.
    juce::File keptInstallersFolder()
    {
        return juce::File::getSpecialLocation (juce::File::windowsLocalAppData).getChildFile ("VocalGlaze").getChildFile ("Installers");
    }

    // The user's local data folder is private to the user; a junction planted in its place
    // could still lead elsewhere.
    bool makePrivateFolder (const juce::File& folder)
    {
        folder.createDirectory();
        const auto attributes = GetFileAttributesW (folder.getFullPathName().toWideCharPointer());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
            && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    }

    bool createFileExclusively (const juce::File& file)
    {
        const auto created = CreateFileW (file.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr);
        if (created == INVALID_HANDLE_VALUE)
            return false;

        CloseHandle (created);
        return true;
    }

    // Ordinary users may create files and folders under ProgramData, but only an
    // administrator or the system can make them theirs.
    bool isOwnedByAdministrators (const juce::File& file)
    {
        const auto folder = file.getParentDirectory();
        return file.existsAsFile() && ! isLink (file) && ! isLink (folder)
               && isAdministrative (ownerOf (file)) && isAdministrative (ownerOf (folder));
    }

    bool writeNewPrivateFile (const juce::File& file, const juce::MemoryBlock& bytes)
    {
        OwnerOnlyAccess access (false);
        const auto temporary = file.getSiblingFile ("." + file.getFileName() + "." + randomHex());

        // CREATE_NEW fails on anything already under the name, a link included.
        const auto handle = access.isValid() ? CreateFileW (temporary.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, access.get(),
                                                            CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)
                                             : INVALID_HANDLE_VALUE;
        if (handle == INVALID_HANDLE_VALUE)
            return false;

        DWORD written = 0;
        auto ok = WriteFile (handle, bytes.getData(), (DWORD) bytes.getSize(), &written, nullptr) && written == (DWORD) bytes.getSize();
        ok = CloseHandle (handle) && ok;

        // Without MOVEFILE_REPLACE_EXISTING the move fails where the name is taken.
        ok = ok && MoveFileExW (temporary.getFullPathName().toWideCharPointer(), file.getFullPathName().toWideCharPointer(), MOVEFILE_WRITE_THROUGH);

        if (! ok)
            DeleteFileW (temporary.getFullPathName().toWideCharPointer());

        return ok;
    }

    // In this session's own namespace and named after the user, so another user, or a
    // name created first in the machine-wide namespace, blocks nothing.
    SingleCopyLock::SingleCopyLock()
    {
        const auto name = "Local\\GlazeHub-" + userSid();
        const auto mutex = CreateMutexW (nullptr, FALSE, name.toWideCharPointer());
        const auto existed = GetLastError() == ERROR_ALREADY_EXISTS;

        if (mutex == nullptr)
            return;

        handle = valueOf (mutex);
        held = ! existed;
    }

    SingleCopyLock::~SingleCopyLock()
    {
        if (handle != -1)
            CloseHandle (handleOf (handle));
    }

    void bringRunningCopyForward()
    {
        if (auto window = FindWindowW (nullptr, L"Glaze Hub"))
        {
            ShowWindow (window, SW_RESTORE);
            SetForegroundWindow (window);
        }
    }

    juce::String volumeNameOf (const juce::File& folder)
    {
        const auto path = folder.getFullPathName();
        if (path.length() >= 2 && path[1] == ':')
            return path.substring (0, 2).toUpperCase();

        return path; // a network share has no letter; its path names it
    }
} // namespace platform
