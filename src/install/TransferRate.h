#pragma once

#include <juce_core/juce_core.h>

#include <deque>

// A download's pace as the user should see it: the bytes of about the last second, so that
// one quick or slow chunk does not make the figure jump from frame to frame.
class TransferRate
{
public:
    // Called with the bytes so far, on every frame; fewer bytes than before mean a new
    // start (another job, or a download begun again) and forget what came before.
    void add (double timeMs, juce::int64 bytes);
    void reset() { samples.clear(); }

    // Bytes per second, or -1 until enough time has passed to tell.
    double bytesPerSecond() const;

private:
    struct Sample
    {
        double timeMs;
        juce::int64 bytes;
    };

    std::deque<Sample> samples;
};
