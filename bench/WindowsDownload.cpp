// The Windows build's install worker fetching one voice model, for scripts/bench.sh to set
// beside curl on the same file: prints the seconds from the start of the job to the end of
// the download, measured inside the program so Wine's start-up is not in them.
//   hub_windows_download <url> <sha256>
#include "install/HubInstaller.h"

#include <juce_events/juce_events.h>

#include <cstdio>

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fputs ("usage: hub_windows_download <url> <sha256>\n", stderr);
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("glaze-hub-bench");
    const auto model = folder.getChildFile ("ggml-base.en.bin");
    model.deleteFile();

    HubInstaller installer;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    if (! installer.start ("bench", juce::String (argv[1]), juce::String (argv[2]), {}, model))
        return 1;

    while (installer.getPhase() == HubInstaller::downloading)
        juce::Thread::sleep (1);

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    while (installer.isThreadRunning())
        juce::Thread::sleep (5);

    const auto ok = installer.getPhase() == HubInstaller::done && model.existsAsFile();
    folder.deleteRecursively();
    if (! ok)
        return 1;

    std::printf ("%.3f\n", seconds);
    return 0;
}
