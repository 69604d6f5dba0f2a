#include "platform/Platform.h"
#include "support/ScratchHome.h"

#include <gtest/gtest.h>

// One running copy per user: a second start of the same user steps aside, while another
// user (another HOME here) runs a Hub of their own, and a lock file left by someone else in
// a shared folder stands in nobody's way.
TEST (SingleCopyLock, IsPerUser)
{
    ScratchHome first;
    const platform::SingleCopyLock running;
    ASSERT_TRUE (running.isHeld());
    EXPECT_FALSE (platform::SingleCopyLock().isHeld()) << "a second copy of the same user";

    {
        ScratchHome other;
        EXPECT_TRUE (platform::SingleCopyLock().isHeld()) << "another user's copy";
    }

    EXPECT_FALSE (platform::SingleCopyLock().isHeld());
}

TEST (SingleCopyLock, IsFreeAgainOnceTheCopyEnds)
{
    ScratchHome scratch;
    {
        const platform::SingleCopyLock running;
        ASSERT_TRUE (running.isHeld());
    }

    EXPECT_TRUE (platform::SingleCopyLock().isHeld());
}
