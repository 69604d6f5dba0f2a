#pragma once

#include "platform/Platform.h"

#include <memory>

// One copy of the Hub per user at a time, window or command line: both write the session
// file and start installers, and two of them at once would overwrite each other's work.
// The claim holds while the object lives; another user's copy never stands in the way.
class RunningCopy
{
public:
    // Null while another copy of this user holds the claim.
    static std::unique_ptr<RunningCopy> claim();

private:
    RunningCopy() = default;

    platform::SingleCopyLock lock;

    JUCE_DECLARE_NON_COPYABLE (RunningCopy)
};
