// The limiter runs on the real-time audio thread and must not allocate. This file replaces the
// global operator new with a counting one, so it runs as its own executable, apart from
// kelvo_tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

#include "Audio/MixerCore.h"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
  return ::operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
  return ::operator new(size, tag);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}

namespace kelvo {
namespace {

TEST(MixerAllocation, ProcessAllocatesNothing) {
  // The counter sees the construction's buffers.
  long start = allocations.load();
  auto counted = std::make_unique<LookaheadLimiter>(16, 48000, 0.05);
  EXPECT_GE(allocations.load() - start, 6);
  for (FrameNumber lookahead : {FrameNumber{2}, FrameNumber{256}, FrameNumber{4800}}) {
    LookaheadLimiter limiter(lookahead, 48000, 0.05);
    long before = allocations.load();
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
    EXPECT_EQ(allocations.load() - before, 0) << "lookahead " << lookahead;
    EXPECT_TRUE(sum == sum);
  }
}

}  // namespace
}  // namespace kelvo
