#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>
#include <optional>

// What only Windows has, behind one small interface. The Windows build makes the real
// calls; elsewhere small stand-ins let the Hub be developed and tested end to end.
namespace platform
{
    enum class RegistryView
    {
        bits64,
        bits32
    };

    // A string value by its full path under HKEY_LOCAL_MACHINE; empty when absent or not a string.
    juce::String readRegistryString (const juce::String& valuePath, RegistryView view);

    // A value as a policy holds it: a number (REG_DWORD), a text (REG_SZ), or another type.
    struct PolicyValue
    {
        enum class Type
        {
            absent,
            number,
            text,
            other
        };

        Type type = Type::absent;
        juce::uint32 number = 0;
        juce::String text;
    };

    // A value by its full path under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, where
    // administrators set policies (Software\Policies is the same in both registry views).
    PolicyValue readPolicyValue (const juce::String& valuePath);

    // Whether anything under HKEY_LOCAL_MACHINE\Software may have changed since the last
    // call (the first call says yes). Windows is told by the registry itself, at no cost
    // while nothing changes; the stand-in by its file's stamp. Message thread only.
    bool registryMayHaveChanged();

    struct InstallerRun
    {
        enum class Outcome
        {
            exited,
            declined,
            notStarted
        };

        Outcome outcome = Outcome::notStarted;
        int exitCode = 1;
    };

    // Asked again and again while an installer runs; true ends the wait, and the installer
    // is left to finish on its own.
    using StopRequested = std::function<bool()>;

    // Starts the program with administrator rights, hidden, with these arguments and no
    // others (no shell reads them), and waits until it exits or stopRequested answers true
    // (then the outcome is notStarted). Installers get the single argument "/S".
    InstallerRun runElevated (const juce::File& program, const juce::StringArray& arguments, const StopRequested& stopRequested);

    // A command line as Windows splits it (CommandLineToArgvW): the program first, then its
    // arguments, quotes and backslashes read by Windows' rules; the stand-in follows the same
    // rules. Empty for an empty line.
    juce::StringArray splitCommandLine (const juce::String& commandLine);

    // Where only administrators can put programs: the Program Files folders of both views on
    // Windows; elsewhere a "Program Files" folder beside the registry stand-in.
    juce::Array<juce::File> programFolders();

    // A downloaded file opened once for reading and held until destroyed. On Windows nobody
    // may write, rename or delete it meanwhile, so the bytes read through it are the bytes
    // that run; elsewhere the job's private folder gives that guarantee.
    class HeldFile
    {
    public:
        explicit HeldFile (const juce::File& file);
        ~HeldFile();

        bool isOpen() const;

        // The number of bytes read, 0 at the end, -1 on a read error.
        int read (void* buffer, int size);

        // On Windows the Hub runs Windows programs only, whose bytes start with "MZ".
        bool isRunnableProgram();

        // The Authenticode gate, read through this handle: the signature must verify, its
        // chain must pass the Authenticode policy, and the signer certificate's public key
        // (SHA-256 of its DER SubjectPublicKeyInfo, lower-case hex) must be one of the pins.
        // Empty when all three hold; otherwise what failed, for the log. Elsewhere there is
        // no Authenticode: the stand-in passes every file.
        juce::String refusesSigner (const juce::StringArray& pinnedSigners);

    private:
        juce::File file;
        std::intptr_t handle = -1;

        JUCE_DECLARE_NON_COPYABLE (HeldFile)
    };

    // ECDSA P-256 over the SHA-256 of message: publicKeyInfo is the key's DER
    // SubjectPublicKeyInfo, signature the raw r and s (64 bytes). OpenSSL on POSIX, CNG on Windows.
    bool verifyP256Signature (const juce::MemoryBlock& publicKeyInfo, const juce::MemoryBlock& message, const juce::MemoryBlock& signature);

    // Where the download folders of single jobs are made: the user's temp folder on Windows,
    // the user's own cache folder elsewhere (never a shared /tmp path).
    juce::File downloadsRoot();

    // The bytes a folder's volume still has for this user; -1 when it cannot be told.
    juce::int64 bytesFreeOn (const juce::File& folder);

    // How the user knows the folder's volume: "C:" on Windows, its mount point elsewhere.
    juce::String volumeNameOf (const juce::File& folder);

    using FreeSpaceQuery = std::function<juce::int64 (const juce::File& folder)>;

    // Makes a folder that did not exist before, private to the user; false if it existed.
    bool createFolderExclusively (const juce::File& folder);

    // Creates an empty file that did not exist before, private to the user.
    bool createFileExclusively (const juce::File& file);

    // Windows: the file and its folder are owned by the Administrators group or the system,
    // so that no ordinary user can have put it there or changed it. Always false elsewhere.
    bool isOwnedByAdministrators (const juce::File& file);

    // Writes a file that did not exist before, private to the user, in any folder, shared
    // ones included: the bytes go into a sibling with an unpredictable name, created
    // exclusively (never through a link), which is then renamed into place without
    // replacing anything. False, with nothing left behind, when any step fails.
    bool writeNewPrivateFile (const juce::File& file, const juce::MemoryBlock& bytes);

    // Where installers that have installed are kept for reinstalling without a download:
    // in the user's own data folder, never a temp folder that cleaners empty. Not created here.
    juce::File keptInstallersFolder();

    // Makes the folder, or finds it made before, and answers whether it is a real folder
    // (no link) that only this user can write to; nothing may be kept in it otherwise.
    bool makePrivateFolder (const juce::File& folder);

    // Starts the browser on an address already checked to be a web page, without a shell.
    bool launchBrowser (const juce::String& checkedUrl);

    // One running copy per user: held while the object lives. isHeld is false when another
    // copy of this user already holds it.
    class SingleCopyLock
    {
    public:
        SingleCopyLock();
        ~SingleCopyLock();

        bool isHeld() const { return held; }

    private:
        std::intptr_t handle = -1;
        bool held = false;

        JUCE_DECLARE_NON_COPYABLE (SingleCopyLock)
    };

    // Shows this user's running copy, for a second start that is about to step aside.
    void bringRunningCopyForward();

    juce::File defaultVst3Folder();

    void revealInFileBrowser (const juce::File& file);

    // The proxy the user's system settings choose for this address, automatic configuration
    // included ("host:port", empty for none); nothing where the system leaves proxies to the
    // environment's variables, which the HTTP client then reads itself.
    std::optional<juce::String> systemProxyFor (const juce::String& url);

    // Once, after the main window exists: makes sure the windows go on repainting where
    // the platform's own screen refresh signal never comes. Does nothing where it always does.
    void keepWindowsRepainting();
} // namespace platform
