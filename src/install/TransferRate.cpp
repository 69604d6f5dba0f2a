#include "install/TransferRate.h"

namespace
{
    constexpr double windowMs = 1000.0;

    // Less than this says more about the frame timing than about the download.
    constexpr double shortestSpanMs = 250.0;
} // namespace

void TransferRate::add (double timeMs, juce::int64 bytes)
{
    if (! samples.empty() && (bytes < samples.back().bytes || timeMs < samples.back().timeMs))
        samples.clear();

    samples.push_back ({ timeMs, bytes });

    // The oldest kept is the last one at least a window old, so the span covers a whole second.
    while (samples.size() > 2 && samples[1].timeMs <= timeMs - windowMs)
        samples.pop_front();
}

double TransferRate::bytesPerSecond() const
{
    if (samples.size() < 2)
        return -1.0;

    const auto span = samples.back().timeMs - samples.front().timeMs;
    if (span < shortestSpanMs)
        return -1.0;

    return (double) (samples.back().bytes - samples.front().bytes) * 1000.0 / span;
}
