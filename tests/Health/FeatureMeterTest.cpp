#include "Health/FeatureMeter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kelvo {
namespace {

using Cost = FeatureMeter::Cost;

std::int64_t totalRuns(const FeatureMeter& meter, Date now) {
  std::int64_t runs = 0;
  for (const auto& cost : meter.report(1e12, now)) runs += cost.runs;
  return runs;
}

TEST(FeatureMeter, RecordsOnlyFiniteNonNegativeSeconds) {
  FeatureMeter meter([] { return 0.0; });
  EXPECT_TRUE(meter.report(60, 0).empty());
  for (double bad :
       {-0.5, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN()}) {
    meter.add("search", bad, 0);
  }
  EXPECT_TRUE(meter.report(60, 0).empty());
  meter.add("search", 0, 0);
  meter.add("search", 0, 0);
  meter.add("Search", 0, 0);
  EXPECT_EQ(meter.report(60, 0),
            (std::vector<Cost>{{"Search", 0, 0, 1}, {"search", 0, 0, 2}}));  // two features
}

// Pruning waits for the oldest entry to lie 1.25 × keep behind, then drops what lies more
// than keep behind the new entry.
TEST(FeatureMeter, PrunesLazily) {
  FeatureMeter meter;
  EXPECT_EQ(meter.keep(), 3600);
  meter.add("a", 1, 0);
  meter.add("a", 1, 1000);
  meter.add("a", 1, 4000);
  EXPECT_EQ(totalRuns(meter, 4000), 3);  // age 4,000 is not above 4,500
  meter.add("a", 1, 4600);
  EXPECT_EQ(totalRuns(meter, 4600), 3);  // 0 s went; 1,000 s lies exactly keep behind
  EXPECT_EQ(meter.report(3600, 4600), (std::vector<Cost>{{"a", 3, 1, 3}}));

  meter.setKeep(10);
  meter.add("b", 1, 4612);  // oldest (1,000 s) is far past 12.5 s: prune to the last 10 s
  EXPECT_EQ(meter.report(1e12, 4612), (std::vector<Cost>{{"b", 1, 1, 1}}));
}

// A run dated NaN or infinity is not recorded: first in the list, it would stop every later
// pruning.
TEST(FeatureMeter, IgnoresRunsWithoutAFiniteDate) {
  FeatureMeter meter;
  meter.add("a", 1, std::numeric_limits<double>::quiet_NaN());
  meter.add("a", 1, std::numeric_limits<double>::infinity());
  meter.add("a", 1, 0);
  meter.add("a", 1, 5000);  // 0 s lies more than 1.25 × keep behind: pruned
  EXPECT_EQ(totalRuns(meter, 5000), 1);
}

TEST(FeatureMeter, ReportsTheWindow) {
  FeatureMeter meter;
  meter.add("capture", 2, 1000);
  meter.add("polish", 1, 1030);
  meter.add("capture", 1, 1061);  // one second after now: included
  meter.add("old", 5, 939.999);   // just outside the 60 s window
  const auto costs = meter.report(60, 1060);
  EXPECT_EQ(costs, (std::vector<Cost>{{"capture", 3, 0.75, 2}, {"polish", 1, 0.25, 1}}));
  EXPECT_EQ(meter.report(0, 1061), (std::vector<Cost>{{"capture", 1, 1, 1}}));
  EXPECT_TRUE(meter.report(-1, 5000).empty());
}

TEST(FeatureMeter, CoreShareAndWatts) {
  const Cost half{"x", 30, 1, 1};
  EXPECT_EQ(half.percentOfCore(60), 50);
  EXPECT_EQ(half.percentOfCore(0), 0);
  EXPECT_EQ(half.percentOfCore(-5), 0);
  EXPECT_EQ(half.id(), "x");
  EXPECT_EQ(FeatureMeter::watts(Cost{"x", 2, 1, 1}, 4, 8), 1);
  EXPECT_EQ(FeatureMeter::watts(Cost{"x", 2, 1, 1}, 4, 0), 0);
  EXPECT_EQ(FeatureMeter::watts(Cost{"x", 10, 1, 1}, 4, 8), 4);
  EXPECT_EQ(FeatureMeter::watts(Cost{"x", 2, 1, 1}, 4, std::nan("")), 0);
}

TEST(FeatureMeter, MeasureRecordsAndRethrows) {
  FeatureMeter meter([] { return 500.0; });
  auto spin = [] {
    volatile double sink = 0;
    const double start = FeatureMeter::threadCPUTime();
    while (FeatureMeter::threadCPUTime() - start < 0.002) sink = sink + 1;
  };
  EXPECT_EQ(meter.measure("answer",
                          [&] {
                            spin();
                            return 42;
                          }),
            42);
  EXPECT_THROW(meter.measure("fail",
                             [&]() -> int {
                               spin();
                               throw std::runtime_error("work failed");
                             }),
               std::runtime_error);
  meter.measure("nothing", [] {});
  const auto costs = meter.report(1, 500);  // dated by the injected clock
  ASSERT_EQ(costs.size(), 3u);
  for (const auto& cost : costs) {
    EXPECT_EQ(cost.runs, 1) << cost.feature;
    if (cost.feature != "nothing") {
      EXPECT_GE(cost.cpuSeconds, 0.002) << cost.feature;
    }
  }
  EXPECT_GT(FeatureMeter::threadCPUTime(), 0);
  EXPECT_EQ(&FeatureMeter::shared(), &FeatureMeter::shared());
}

// Adding, reporting and changing `keep` from several threads at once. Run under
// -fsanitize=thread by hand: `keep` is read under the lock but set without it.
TEST(FeatureMeter, ManyThreads) {
  FeatureMeter meter([] { return 0.0; });
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        const Date at = i * 0.5;
        meter.add(t % 2 ? "odd" : "even", 0.001, at);
        if (i % 100 == 0) (void)meter.report(60, at);
        if (t == 0 && i % 250 == 0) meter.setKeep(i % 500 == 0 ? 3600 : 100);
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  const auto costs = meter.report(1e12, 1000);
  ASSERT_EQ(costs.size(), 2u);
  for (const auto& cost : costs) EXPECT_GT(cost.runs, 0);
}

}  // namespace
}  // namespace kelvo
