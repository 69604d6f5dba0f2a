/*
 * Checks that a newly made view starts 1100 pixels wide.
 */
#include "support/HubViewTestAccess.h"

#include <gtest/gtest.h>

using A = HubViewTestAccess;

TEST (Splash, PlaceholderUntilRealTestsLand)
{
    HubView view;
    EXPECT_EQ (view.getWidth(), 1100);
}
