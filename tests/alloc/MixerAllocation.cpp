// The limiter runs on the real-time audio thread and must not allocate.
#include <gtest/gtest.h>

#include <memory>

#include "Audio/MixerCore.h"
#include "CountingNew.h"

namespace kelvo {
namespace {

TEST(MixerAllocation, ProcessAllocatesNothing) {
  // The counter sees the construction's buffers.
  long start = test::allocations();
  auto counted = std::make_unique<LookaheadLimiter>(16, 48000, 0.05);
  EXPECT_GE(test::allocations() - start, 6);
  for (FrameNumber lookahead : {FrameNumber{2}, FrameNumber{256}, FrameNumber{4800}}) {
    LookaheadLimiter limiter(lookahead, 48000, 0.05);
    long before = test::allocations();
    float sum = 0;
    // Falling gains fill the deque; spikes and silence empty it again; a reset and a new rate
    // between frames keep the buffers.
    for (int i = 0; i < 20000; ++i) {
      if (i == 10000) limiter.reset();
      if (i == 15000) limiter.setSampleRate(44100);
      const float level = i % 5000 < 4000 ? 0.5f + static_cast<float>(i % 5000) / 1000 : 0.01f;
      auto [left, right] = limiter.process(i % 2 ? level : -level, 0.25f);
      sum += left + right;
    }
    EXPECT_EQ(test::allocations() - before, 0) << "lookahead " << lookahead;
    EXPECT_TRUE(sum == sum);
  }
}

}  // namespace
}  // namespace kelvo
