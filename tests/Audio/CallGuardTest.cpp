#include "Audio/CallGuard.h"

#include <gtest/gtest.h>

namespace kelvo {

// Reads the guard's private bookkeeping.
struct CallGuardTestView {
  static const std::vector<Date>& reverts(const CallGuard& guard) { return guard.reverts_; }
};

namespace {

TEST(CallGuardRecord, StartsUnlockedWithItsLimits) {
  CallGuard guard;
  EXPECT_EQ(guard.lockedInput(), std::nullopt);
  EXPECT_EQ(guard.lockedOutput(), std::nullopt);
  EXPECT_FALSE(guard.isLocked());
  EXPECT_EQ(guard.maxReverts, 4);
  EXPECT_EQ(guard.window, 10.0);
  EXPECT_TRUE(CallGuardTestView::reverts(guard).empty());
  EXPECT_EQ(guard, CallGuard{});
}

}  // namespace
}  // namespace kelvo
