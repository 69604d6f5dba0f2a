// The installer gate on one signed installer, for scripts/bench.sh under Wine: holds the
// file as the worker does and checks its signer again and again. Prints three times in
// milliseconds: opening the machine's trusted roots, which Wine fills from the host's
// certificate folder the first time in a process (Windows keeps them ready); the first
// check, which also loads the trust providers; and the median of the checks after it.
//   hub_windows_signer_gate <installer.exe> <signer pin> [rounds]
#include "platform/Platform.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace
{
    double millisecondsOf (const std::function<void()>& work)
    {
        const auto started = juce::Time::getMillisecondCounterHiRes();
        work();
        return juce::Time::getMillisecondCounterHiRes() - started;
    }

    void openTrustedRoots()
    {
        if (auto store = CertOpenSystemStoreW (0, L"ROOT"))
        {
            const CERT_CONTEXT* certificate = nullptr;
            while ((certificate = CertEnumCertificatesInStore (store, certificate)) != nullptr)
            {
            }

            CertCloseStore (store, 0);
        }
    }
} // namespace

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

    const auto roots = millisecondsOf (openTrustedRoots);

    std::vector<double> times;
    for (int i = 0; i <= rounds; ++i)
    {
        juce::String refusal;
        times.push_back (millisecondsOf ([&] { refusal = held.refusesSigner (pins); }));

        if (refusal.isNotEmpty())
        {
            std::fprintf (stderr, "refused: %s\n", refusal.toRawUTF8());
            return 1;
        }
    }

    const auto first = times.front();
    times.erase (times.begin());
    std::sort (times.begin(), times.end());
    std::printf ("%.1f %.1f %.2f\n", roots, first, times[times.size() / 2]);
    return 0;
}
