// The per-event and per-frame input paths must not allocate. This file replaces the global
// operator new with a counting one, so it runs as its own executable, apart from kelvo_tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "Input/SmoothScrolling.h"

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

TEST(InputAllocation, WheelPathsAllocateNothing) {
  ScrollSmoother smoother({10, 1.3, 0.1, 0.05, 0.3, 2});
  long before = allocations.load();
  long sum = 0;
  for (int i = 0; i < 1000; ++i) {
    auto plan = WheelPlan::make(i % 3 - 1, 0, false, {.reverse = true, .smooth = true});
    smoother.notch(plan->dy, plan->dx, i * 0.01);
    auto [dy, dx] = smoother.step(i % 2 ? 0.016 : 0);
    sum += dy + dx;
  }
  EXPECT_EQ(allocations.load(), before);
  EXPECT_NE(sum, 1);  // keeps the loop observable
}

}  // namespace
}  // namespace kelvo
