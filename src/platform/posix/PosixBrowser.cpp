#include "platform/Platform.h"

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <thread>

extern char** environ;

namespace platform
{
    // The address is one element of the argument vector: no shell ever reads it, so no
    // character in it can become a command.
    bool launchBrowser (const juce::String& checkedUrl)
    {
        std::string program = "xdg-open";
        std::string address = checkedUrl.toStdString();
        char* argv[] = { program.data(), address.data(), nullptr };

        pid_t pid = 0;
        if (::posix_spawnp (&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            return false;

        // xdg-open hands the address on and exits; someone has to collect it.
        std::thread ([pid]
                     {
                         int status = 0;
                         ::waitpid (pid, &status, 0);
                     })
            .detach();

        return true;
    }
} // namespace platform
