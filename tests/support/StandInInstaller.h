#pragma once

#include <juce_core/juce_core.h>

#include "support/AppendInsideSignature.h"

#include <string>

// A tiny installer for the platform the tests run on, served by the download tests. Like
// a product installer it must be given exactly "/S" (else it exits with 64); it leaves
// "installer-ran" in HOME (the environment is inherited), adds its mark, if it has one, as
// a line of HOME/installs, sleeps, and, when asked, waits for HOME/release (or HOME's
// removal) and then leaves "installer-finished". POSIX: a shell script. Windows: a copy
// of exit_with.exe, built beside the tests and signed by the demo maker, with these orders
// in its last line, inside the signature's certificate table so that the copy stays signed.
struct StandInInstaller
{
    int exitCode = 0;
    int sleepMs = 0;
    bool waitsForRelease = false;
    // Bytes that make the file larger without changing what it does.
    size_t paddingBytes = 0;
    // Letters and digits only: which of a test's installers ran.
    std::string mark {};

    std::string bytes() const
    {
#ifdef _WIN32
        juce::MemoryBlock program;
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("exit_with.exe").loadFileAsData (program);
        return appendInsideSignature (std::string (static_cast<const char*> (program.getData()), program.getSize()),
                                      std::string (paddingBytes, '#') + "\nhub-stand-in exit=" + std::to_string (exitCode)
                                          + " sleep=" + std::to_string (sleepMs) + (waitsForRelease ? " wait=1" : "")
                                          + (mark.empty() ? "" : " mark=" + mark) + "\n");
#else
        return "#!/bin/sh\n"
               "[ \"$#\" = 1 ] && [ \"$1\" = /S ] || exit 64\n"
               "echo ran > \"$HOME/installer-ran\"\n"
             + (mark.empty() ? "" : "echo " + mark + " >> \"$HOME/installs\"\n")
             + "sleep "
             + std::to_string (sleepMs / 1000) + "." + std::to_string (sleepMs % 1000 / 100) + "\n"
             + (waitsForRelease ? "while [ -d \"$HOME\" ] && [ ! -e \"$HOME/release\" ]; do sleep 0.05; done\n"
                                  "echo finished > \"$HOME/installer-finished\"\n"
                                : "")
             + "exit " + std::to_string (exitCode) + "\n" + std::string (paddingBytes, '#');
#endif
    }
};
