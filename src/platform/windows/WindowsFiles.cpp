#include "platform/Platform.h"

#include <windows.h>
#include <sddl.h>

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

    juce::File downloadsRoot()
    {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("VocalGlazeHub");
        root.createDirectory();
        return root;
    }

    // The user's temp folder is already private to the user.
    bool createFolderExclusively (const juce::File& folder)
    {
        return CreateDirectoryW (folder.getFullPathName().toWideCharPointer(), nullptr) != 0;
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
