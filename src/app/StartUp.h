#pragma once

#include "platform/Platform.h"

#include <memory>

// What the window and the command line both do before they may change anything: both
// write the session file and start installers, so only one copy per user may run.
namespace startUp
{
    // Claims this user's one copy of the Hub, sweeps the job folders a copy that ended
    // mid-job left, and logs "Glaze Hub <version> started <how>". Null, with nothing swept
    // or logged, when another copy holds the claim.
    std::unique_ptr<platform::SingleCopyLock> claimThisUsersCopy (const juce::String& how);
} // namespace startUp
