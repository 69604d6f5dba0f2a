#include "AccountService.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace
{
const char* const usage =
    "usage: glaze-account-service --data FILE [--files DIR] [--port N] [--port-file PATH]\n"
    "                             [--token-ttl SECONDS] [--log FILE]\n"
    "                             [--catalogue-key FILE] [--signer-cert FILE]\n"
    "                             [--busy-rate REQUESTS-PER-SECOND]\n";

struct CommandLine
{
    AccountService::Options options;
    int port = 0;
    std::string portFile;
};

bool parseNumber (const std::string& text, long long& number)
{
    char* end = nullptr;
    number = std::strtoll (text.c_str(), &end, 10);
    return !text.empty() && *end == 0 && number >= 0;
}

bool parse (int argc, char** argv, CommandLine& commandLine)
{
    for (int i = 1; i < argc; i += 2)
    {
        const std::string name = argv[i];

        if (i + 1 >= argc)
            return false;

        const std::string value = argv[i + 1];
        long long number = 0;

        if (name == "--data")
            commandLine.options.dataFile = value;
        else if (name == "--files")
            commandLine.options.filesFolder = value;
        else if (name == "--log")
            commandLine.options.logFile = value;
        else if (name == "--catalogue-key")
            commandLine.options.catalogueKeyFile = value;
        else if (name == "--signer-cert")
            commandLine.options.signerCertFile = value;
        else if (name == "--port-file")
            commandLine.portFile = value;
        else if (name == "--port" && parseNumber (value, number) && number <= 65535)
            commandLine.port = (int) number;
        else if (name == "--busy-rate" && parseNumber (value, number))
            commandLine.options.busyRate = (size_t) number;
        else if (name == "--token-ttl" && parseNumber (value, number))
            commandLine.options.tokenLifetime = std::chrono::seconds (number);
        else
            return false;
    }

    // From the environment, not the command line, which every local user can read.
    if (const auto* secret = std::getenv ("GLAZE_SERVICE_ADMIN_SECRET"))
        commandLine.options.adminSecret = secret;

    return !commandLine.options.dataFile.empty();
}

// Written under a temporary name and renamed, so a script polling for the file
// never reads a half-written number.
bool writePortFile (const std::string& path, int port)
{
    const auto temporary = path + ".tmp";

    {
        std::ofstream out (temporary, std::ios::trunc);
        out << port << "\n";

        if (!out.flush())
            return false;
    }

    return std::rename (temporary.c_str(), path.c_str()) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    CommandLine commandLine;

    if (!parse (argc, argv, commandLine))
    {
        std::cerr << usage;
        return 2;
    }

    AccountService service (commandLine.options);
    std::string whyNot;
    const auto port = service.open (commandLine.port, whyNot);

    if (port == 0)
    {
        std::cerr << "glaze-account-service: " << whyNot << std::endl;
        return 1;
    }

    if (!commandLine.portFile.empty() && !writePortFile (commandLine.portFile, port))
    {
        std::cerr << "glaze-account-service: cannot write " << commandLine.portFile << std::endl;
        return 1;
    }

    std::cout << "http://127.0.0.1:" << port << std::endl;
    return service.run() ? 0 : 1;
}
