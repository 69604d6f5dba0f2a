#pragma once

#include <juce_core/juce_core.h>

#include <memory>

// One copy of the Hub at a time, window or command line: both write the session file and
// start installers, and two of them at once would overwrite each other's work. The claim
// holds while the object lives.
class RunningCopy
{
public:
    // Null while another copy holds the claim.
    static std::unique_ptr<RunningCopy> claim();

    ~RunningCopy();

private:
    RunningCopy();

    juce::InterProcessLock lock;

    JUCE_DECLARE_NON_COPYABLE (RunningCopy)
};
