#include "platform/Platform.h"

#include "account/BoundedJson.h"
#include "account/HubClient.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Stand-ins for development and tests. The registry is a JSON file laid out as
// { "64": { "<full value path>": "text" }, "32": { ... } }; an installer is any
// executable, run directly as a child with "/S".
namespace platform
{
    namespace
    {
        constexpr useconds_t waitPollMicroseconds = 20000;

        juce::File registryFile()
        {
            const auto named = juce::SystemStats::getEnvironmentVariable ("GV_HUB_REGISTRY", {});
            return juce::File::isAbsolutePath (named) ? juce::File (named) : appDataFolder().getChildFile ("registry.json");
        }

        // What tells one version of the file from the next without reading it: a rewrite
        // by rename brings a new inode, one in place a new change time, both to the
        // nanosecond (JUCE's own modification times are whole seconds here).
        struct FileStamp
        {
            bool exists = false;
            dev_t device = 0;
            ino_t inode = 0;
            off_t size = 0;
            timespec modified {}, changed {};

            bool operator== (const FileStamp& o) const
            {
                return exists == o.exists && device == o.device && inode == o.inode && size == o.size
                    && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
                    && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
            }
        };

        FileStamp stampOf (const juce::File& file)
        {
            struct stat info {};
            if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
                return {};

            return { true, info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim };
        }

        // Lookups happen on every paint, once per product and value, so the file is
        // parsed again only when its stamp says it changed.
        juce::var parsedRegistry (const juce::File& file)
        {
            static std::mutex lock;
            static juce::File cachedFile;
            static FileStamp cachedStamp;
            static juce::var cached;

            const std::scoped_lock guard (lock);
            const auto stamp = stampOf (file);

            if (file != cachedFile || ! (stamp == cachedStamp))
            {
                cachedFile = file;
                cachedStamp = stamp;
                cached = stamp.exists ? parseBoundedJson (file.loadFileAsString()) : juce::var();
            }

            return cached;
        }

        // A POSIX exit status keeps one byte, so a stand-in installer's "exit 3010" arrives as
        // 194. The two Windows codes meaning "installed, restart to finish" are given back
        // whole, so the stand-in exercises the same rule as the real installer.
        int windowsExitCodeOf (int status)
        {
            for (const auto code : { 3010, 1641 })
                if (status == (code & 0xff))
                    return code;

            return status;
        }

        // The exit status as an installer's caller sees it. A child killed by a signal has
        // no exit code at all; it must not read as 0 (success), so it reports the shell's
        // 128 + signal number.
        int exitCodeOf (int waitStatus)
        {
            if (WIFEXITED (waitStatus))
                return windowsExitCodeOf (WEXITSTATUS (waitStatus));

            if (WIFSIGNALED (waitStatus))
                return 128 + WTERMSIG (waitStatus);

            return 1;
        }
    } // namespace

    bool registryMayHaveChanged()
    {
        static juce::File lastFile;
        static FileStamp lastStamp;
        static bool asked = false;

        const auto file = registryFile();
        const auto stamp = stampOf (file);
        const auto changed = ! asked || file != lastFile || ! (stamp == lastStamp);
        asked = true;
        lastFile = file;
        lastStamp = stamp;
        return changed;
    }

    juce::String readRegistryString (const juce::String& valuePath, RegistryView view)
    {
        const auto value = parsedRegistry (registryFile())[view == RegistryView::bits64 ? "64" : "32"][juce::Identifier (valuePath)];
        return value.isString() ? value.toString() : juce::String();
    }

    // Policies are in the 64-bit view's object by their full paths, under either hive: a
    // JSON whole number stands for a REG_DWORD, a string for a REG_SZ.
    PolicyValue readPolicyValue (const juce::String& valuePath)
    {
        const auto value = parsedRegistry (registryFile())["64"][juce::Identifier (valuePath)];

        if (value.isVoid() || value.isUndefined())
            return {};

        if (value.isString())
            return { PolicyValue::Type::text, 0, value.toString() };

        if ((value.isInt() || value.isInt64()) && (juce::int64) value >= 0 && (juce::int64) value <= 0xffffffffLL)
            return { PolicyValue::Type::number, (juce::uint32) (juce::int64) value, {} };

        return { PolicyValue::Type::other, 0, {} };
    }

    // juce::ChildProcess cannot serve here: it reports a child killed by a signal as exit
    // code 0, and a failed exec as an ordinary exit. So fork and exec directly, and let
    // the child report a failed exec through a pipe that a successful exec closes.
    InstallerRun runElevated (const juce::File& program, const juce::StringArray& arguments, const StopRequested& stopRequested)
    {
        const InstallerRun notStarted { InstallerRun::Outcome::notStarted, 1 };

        if (! program.existsAsFile() || ! program.setExecutePermission (true))
            return notStarted;

        // Everything the child needs is made before fork: between fork and exec the child of
        // a threaded process may only make async-signal-safe calls.
        std::string path = program.getFullPathName().toStdString();
        std::vector<std::string> values;
        for (const auto& argument : arguments)
            values.push_back (argument.toStdString());

        std::vector<char*> argv { path.data() };
        for (auto& value : values)
            argv.push_back (value.data());
        argv.push_back (nullptr);

        int execFailure[2] = {};
        if (::pipe2 (execFailure, O_CLOEXEC) != 0)
            return notStarted;

        const auto pid = ::fork();

        if (pid < 0)
        {
            ::close (execFailure[0]);
            ::close (execFailure[1]);
            return notStarted;
        }

        if (pid == 0)
        {
            ::close (execFailure[0]);

            if (const auto devNull = ::open ("/dev/null", O_RDWR); devNull >= 0)
            {
                ::dup2 (devNull, STDIN_FILENO);
                ::dup2 (devNull, STDOUT_FILENO);
                ::dup2 (devNull, STDERR_FILENO);
            }

            ::execv (path.c_str(), argv.data());

            const int error = errno;
            [[maybe_unused]] const auto written = ::write (execFailure[1], &error, sizeof (error));
            ::_exit (127);
        }

        ::close (execFailure[1]);

        int execError = 0;
        ssize_t got = 0;
        do
            got = ::read (execFailure[0], &execError, sizeof (execError));
        while (got < 0 && errno == EINTR);
        ::close (execFailure[0]);

        if (got > 0)
        {
            int ignored = 0;
            while (::waitpid (pid, &ignored, 0) < 0 && errno == EINTR) {}
            return notStarted;
        }

        // Polled, so that closing the Hub ends the wait at once; the installer itself is
        // left to finish, and the next start sweeps away its file.
        int waitStatus = 0;
        for (;;)
        {
            const auto done = ::waitpid (pid, &waitStatus, WNOHANG);
            if (done == pid)
                break;

            if (done < 0 && errno != EINTR)
                return notStarted;

            if (stopRequested != nullptr && stopRequested())
                return notStarted;

            ::usleep (waitPollMicroseconds);
        }

        return { InstallerRun::Outcome::exited, exitCodeOf (waitStatus) };
    }

    // Windows' rules, as its documentation gives them: the program runs to the next quote
    // when it starts with one, else to the first blank, backslashes and all; in the
    // arguments, 2n backslashes before a quote are n and the quote opens or closes a quoted
    // part, 2n + 1 are n and a quote of the text, and backslashes before anything else stay.
    juce::StringArray splitCommandLine (const juce::String& commandLine)
    {
        juce::StringArray parts;
        auto p = commandLine.getCharPointer();
        if (p.isEmpty())
            return parts;

        const auto isBlank = [] (juce::juce_wchar c) { return c == ' ' || c == '\t'; };

        juce::String program;
        if (*p == '"')
        {
            ++p;
            while (! p.isEmpty() && *p != '"')
                program += p.getAndAdvance();

            if (*p == '"')
                ++p;
        }
        else
        {
            while (! p.isEmpty() && ! isBlank (*p))
                program += p.getAndAdvance();
        }

        parts.add (program);

        for (;;)
        {
            while (isBlank (*p))
                ++p;

            if (p.isEmpty())
                return parts;

            juce::String argument;
            auto quoted = false;

            while (! p.isEmpty() && (quoted || ! isBlank (*p)))
            {
                int backslashes = 0;
                while (*p == '\\')
                {
                    ++backslashes;
                    ++p;
                }

                if (*p == '"')
                {
                    argument += juce::String::repeatedString ("\\", backslashes / 2);
                    ++p;

                    if (backslashes % 2 == 1)
                        argument += '"';
                    else if (quoted && *p == '"')
                        argument += p.getAndAdvance(); // "" inside quotes: one quote, still quoted
                    else
                        quoted = ! quoted;

                    continue;
                }

                argument += juce::String::repeatedString ("\\", backslashes);
                if (! p.isEmpty() && (quoted || ! isBlank (*p)))
                    argument += p.getAndAdvance();
            }

            parts.add (argument);
        }
    }

    juce::Array<juce::File> programFolders()
    {
        return { registryFile().getSiblingFile ("Program Files") };
    }

    juce::File defaultVst3Folder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3");
    }

    void revealInFileBrowser (const juce::File& file)
    {
        file.revealToUser();
    }

    std::optional<juce::String> systemProxyFor (const juce::String&)
    {
        return std::nullopt;
    }

    // JUCE's Linux windows repaint on a timer of their own.
    void keepWindowsRepainting() {}
} // namespace platform
