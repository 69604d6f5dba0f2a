// The installer gate on one signed installer, for scripts/bench.sh under Wine: holds the
// file as the worker does and checks its signer again and again, then prints the first
// check's milliseconds and the median of the rest. The first pays for loading the trust
// providers; every install after it in the same run pays the rest.
//   hub_windows_signer_gate <installer.exe> <signer pin> [rounds]
#include "platform/Platform.h"

#include <algorithm>
#include <cstdio>
#include <vector>

int main (int argc, char** argv)
{
    if (argc < 3)
    {
        std::fputs ("usage: hub_windows_signer_gate <installer.exe> <signer pin> [rounds]\n", stderr);
        return 2;
    }

    const auto rounds = argc > 3 ? std::max (1, juce::String (argv[3]).getIntValue()) : 21;
    const juce::File installer { juce::String (argv[1]) };
    const juce::StringArray pins { juce::String (argv[2]) };
    platform::HeldFile held (installer);

    std::vector<double> times;
    for (int i = 0; i <= rounds; ++i)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto refusal = held.refusesSigner (pins);
        times.push_back (juce::Time::getMillisecondCounterHiRes() - started);

        if (refusal.isNotEmpty())
        {
            std::fprintf (stderr, "refused: %s\n", refusal.toRawUTF8());
            return 1;
        }
    }

    const auto first = times.front();
    times.erase (times.begin());
    std::sort (times.begin(), times.end());
    std::printf ("%.2f %.2f\n", first, times[times.size() / 2]);
    return 0;
}
