#include "Audio/MixerCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace kelvo {

// Reads the records' private fields.
struct MixerCoreTestView {
  static auto dqHead(const LookaheadLimiter& x) { return x.dqHead_; }
  static auto dqCount(const LookaheadLimiter& x) { return x.dqCount_; }
  static auto frame(const LookaheadLimiter& x) { return x.frame_; }
  static float env(const LookaheadLimiter& x) { return x.env_; }
  static float releaseCoef(const LookaheadLimiter& x) { return x.releaseCoef_; }
  static auto dqCapacity(const LookaheadLimiter& x) { return x.dqCapacity_; }
  static auto lastCount(const TapWatch& x) { return x.lastCount_; }
  static double lastChange(const TapWatch& x) { return x.lastChange_; }
  static bool empty(const MixerRecovery& x) { return x.retried_.empty() && x.abandoned_.empty(); }
};

// The frame counters must not wrap in a stream that runs for years.
static_assert(
    std::is_same_v<decltype(MixerCoreTestView::frame(std::declval<const LookaheadLimiter&>())),
                   std::int64_t>);
static_assert(
    std::is_same_v<decltype(MixerCoreTestView::dqHead(std::declval<const LookaheadLimiter&>())),
                   std::int64_t>);
static_assert(
    std::is_same_v<decltype(MixerCoreTestView::dqCount(std::declval<const LookaheadLimiter&>())),
                   std::int64_t>);
static_assert(std::is_same_v<FrameNumber, std::int64_t>);
static_assert(!std::is_copy_constructible_v<LookaheadLimiter>);
static_assert(!std::is_copy_assignable_v<LookaheadLimiter>);

namespace {

using View = MixerCoreTestView;

TEST(MixerRecords, InitialValues) {
  LookaheadLimiter limiter(64, 48000, 0.05);
  EXPECT_EQ(limiter.ceiling, 0.944f);
  EXPECT_EQ(View::dqHead(limiter), 0);
  EXPECT_EQ(View::dqCount(limiter), 0);
  EXPECT_EQ(View::frame(limiter), 0);
  EXPECT_EQ(View::env(limiter), 1.0f);
  EXPECT_EQ(limiter.lookahead(), 64);
  EXPECT_EQ(limiter.latency(), 63);
  EXPECT_EQ(View::dqCapacity(limiter), 65);
  EXPECT_EQ(View::releaseCoef(limiter), static_cast<float>(std::exp(-1.0 / (0.05 * 48000))));

  LookaheadLimiter tiny(0, 100, 0);
  EXPECT_EQ(tiny.lookahead(), 2);
  EXPECT_EQ(tiny.latency(), 1);
  EXPECT_EQ(View::releaseCoef(tiny), static_cast<float>(std::exp(-1.0 / (0.001 * 8000))));

  TapWatch watch(2.5);
  EXPECT_EQ(watch.stallWindow, 2.5);
  EXPECT_EQ(View::lastCount(watch), std::nullopt);
  EXPECT_EQ(View::lastChange(watch), 0.0);

  EXPECT_TRUE(View::empty(MixerRecovery{}));
}

}  // namespace
}  // namespace kelvo
