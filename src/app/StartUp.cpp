#include "app/StartUp.h"

#include "install/JobFolder.h"
#include "install/LocalProducts.h"
#include "support/HubLog.h"

namespace startUp
{
    std::unique_ptr<platform::SingleCopyLock> claimThisUsersCopy (const juce::String& how)
    {
        auto claim = std::make_unique<platform::SingleCopyLock>();
        if (! claim->isHeld())
            return nullptr;

        // Safe only now that no other copy of this user can be mid-job.
        JobFolder::removeLeftovers();
        hubLog::write ("Glaze Hub " + hubVersion + " started " + how);
        return claim;
    }
} // namespace startUp
