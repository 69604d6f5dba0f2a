#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdlib.h>

// What every fuzz target shares: a private HOME, so the session file and the registry
// stand-in land in a folder of the run's own, and a check that stops the run with the
// broken rule and the input's text when a property does not hold.

#define FUZZ_CHECK(condition, input)                                                                  \
    do                                                                                                \
    {                                                                                                 \
        if (! (condition))                                                                            \
        {                                                                                             \
            std::fprintf (stderr, "broken: %s\ninput: [%s]\n", #condition, (input).toRawUTF8());     \
            std::abort();                                                                             \
        }                                                                                             \
    } while (false)

// libFuzzer's entry point, defined once by each target.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace fuzz
{
    // Made once per process, removed when it ends.
    inline const juce::File& scratchHome()
    {
        static const juce::File home = []
        {
            char pattern[] = "/tmp/glaze-hub-fuzz-XXXXXX";
            const juce::File root (juce::String (::mkdtemp (pattern)));
            ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
            ::unsetenv ("XDG_CONFIG_HOME");
            ::unsetenv ("GV_HUB_REGISTRY");
            std::atexit ([] { juce::File (juce::SystemStats::getEnvironmentVariable ("HOME", {})).deleteRecursively(); });
            return root;
        }();

        return home;
    }

    // Bytes as the Hub turns a file's or a reply's bytes into text. createStringFromData
    // reads one byte past text that is nothing but a byte-order mark; the Hub's buffers
    // (MemoryOutputStream, file reads) always have room after the data, libFuzzer's input
    // has none, so the bytes are copied into a block that does.
    inline juce::String textOf (const uint8_t* data, size_t size)
    {
        juce::MemoryBlock bytes (size + 1, true);
        bytes.copyFrom (data, 0, size);
        return juce::String::createStringFromData (bytes.getData(), (int) size);
    }
} // namespace fuzz
