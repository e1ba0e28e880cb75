#include "Platform/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

namespace kelvo {
namespace {

using namespace std::chrono_literals;

TEST(SerialExecutor, RunsInOrderOneAtATime) {
  std::vector<int> order;
  std::atomic<int> running{0}, peak{0};
  {
    SerialExecutor executor;
    for (int i = 0; i < 50; ++i) {
      executor.submit([&, i] {
        const int now = ++running;
        peak = std::max(peak.load(), now);
        order.push_back(i);
        --running;
      });
    }
    executor.waitUntilIdle();
    EXPECT_EQ(order.size(), 50u);
    executor.submit([&] { order.push_back(50); });
  }  // the destructor lets queued work finish
  ASSERT_EQ(order.size(), 51u);
  for (int i = 0; i <= 50; ++i) EXPECT_EQ(order[i], i);
  EXPECT_EQ(peak.load(), 1);
}

TEST(DelayedTimer, RunsByDeadlineAndDropsWhatIsLeftAtDestruction) {
  std::mutex mutex;
  std::vector<int> order;
  std::atomic<bool> late{false};
  {
    DelayedTimer timer;
    auto push = [&](int v) {
      return [&, v] {
        std::lock_guard lock(mutex);
        order.push_back(v);
      };
    };
    // Past and meaningless delays run at once, so they go in first: a busy machine that stalls
    // this thread must not let the timed ones run before them. The later deadline is scheduled
    // first and far enough away that no stall lets it overtake the earlier ones.
    timer.scheduleAfter(-5, push(0));
    timer.scheduleAfter(std::numeric_limits<double>::quiet_NaN(), push(0));
    // Taken only now, so that no stall above can put the timed ones before the immediate ones.
    const auto now = DelayedTimer::Clock::now();
    timer.schedule(now + 500ms, push(3));
    timer.schedule(now + 20ms, push(1));
    timer.schedule(now + 20ms, push(2));
    timer.scheduleAfter(3600, [&] { late = true; });
    const auto until = std::chrono::steady_clock::now() + 10s;
    for (;;) {
      {
        std::lock_guard lock(mutex);
        if (order.size() == 5 || std::chrono::steady_clock::now() > until) break;
      }
      std::this_thread::sleep_for(5ms);
    }
  }
  EXPECT_EQ(order, (std::vector<int>{0, 0, 1, 2, 3}));
  EXPECT_FALSE(late);
}

}  // namespace
}  // namespace kelvo
