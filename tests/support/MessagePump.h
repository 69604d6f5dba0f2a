#pragma once

#include <juce_events/juce_events.h>

#include <chrono>
#include <functional>
#include <thread>

namespace juce
{
    // JUCE's own message pump step; tests drive it because modal loops are compiled out.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

// Runs the message loop until `done` holds or the time is up; the result is done's last answer.
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > until)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    return true;
}

// Lets everything already posted, and whatever arrives within `ms`, run.
inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}
