/*
 * Checks how a network quality report becomes a result with a rating, and how raw interface
 * counters become traffic totals and rates. Parsing takes the tool's whole output and gives either
 * a result or nothing, and the rating is then drawn from the responsiveness alone. TrafficTotals
 * keeps the last counters of each interface and returns what was added since the previous sample,
 * so the order of the update calls matters. RateMeter likewise remembers the time of the last add
 * and divides the new amounts by the interval. Both are therefore tested as running sequences,
 * where each expectation depends on the calls before it.
 */
#include "Health/NetworkQuality.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace kelvo {
namespace {

constexpr std::uint64_t u64maxNetworkQuality = std::numeric_limits<std::uint64_t>::max();

TEST(NetworkQualityResult, ParsesReports) {
  struct Case {
    const char* name;
    std::string output;
    std::optional<NetworkQualityResult> result;
  };
  // Throughputs are divided by a million: 250000000 gives 250 and 12500000.5 gives 12.5000005. A
  // report counts when at least one throughput can be read, as a number or as numeric text; one
  // unreadable field just stays empty. Text before the first brace is skipped, but text after the
  // object makes the whole report fail.
  const Case cases[] = {
      {"leading line",
       "==== SUMMARY ====\n{\"dl_throughput\": 250000000, \"ul_throughput\": "
       "12500000.5, \"responsiveness\": 1000, \"base_rtt\": 21.5, "
       "\"interface_name\": \"en0\"}\n",
       NetworkQualityResult{250, 12.5000005, 1000, 21.5, "en0"}},
      {"upload only", R"({"ul_throughput": 2000000, "dl_responsiveness": 850})",
       NetworkQualityResult{std::nullopt, 2, 850, std::nullopt, std::nullopt}},
      {"download only", R"({"dl_throughput": 1e6, "interface_name": 7})",
       NetworkQualityResult{1, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"numeric text", R"({"dl_throughput": "250000000", "ul_throughput": "x"})",
       NetworkQualityResult{250, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"responsiveness wins", R"({"dl_throughput": 0, "responsiveness": "199.9",
                                  "dl_responsiveness": 5000})",
       NetworkQualityResult{0, std::nullopt, 199.9, std::nullopt, std::nullopt}},
      {"u64 counter", R"({"dl_throughput": 18446744073709551615})",
       NetworkQualityResult{18446744073709.551615, std::nullopt, std::nullopt, std::nullopt,
                            std::nullopt}},
      {"no throughput", R"({"responsiveness": 900, "base_rtt": 20, "interface_name": "en0"})",
       std::nullopt},
      {"bad texts", R"({"dl_throughput": "fast", "ul_throughput": " 5", "base_rtt": 1})",
       std::nullopt},
      {"no brace", "networkQuality: no network\n", std::nullopt},
      {"not json", "{dl_throughput: 5}", std::nullopt},
      {"trailing text", "{\"dl_throughput\": 5} done", std::nullopt},
      {"array", "[{\"dl_throughput\": 5}]", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NetworkQualityResult::parse(c.output), c.result) << c.name;
  }
  EXPECT_EQ(NetworkQualityResult::arguments(), std::vector<std::string>{"-c"});
}

TEST(NetworkQualityResult, Rating) {
  struct Case {
    std::optional<double> rpm;
    const char* rating;
  };
  // Both limits are inclusive: 1000 is High and 200 is Medium, while 999.9 and 199.9 fall one step
  // lower. NaN is a present value, so it must not read as Unknown; it compares false with every
  // limit and ends as Low.
  const Case cases[] = {
      {std::nullopt, "Unknown"},
      {1000, "High"},
      {5000, "High"},
      {999.9, "Medium"},
      {200, "Medium"},
      {199.9, "Low"},
      {-1, "Low"},
      {std::numeric_limits<double>::quiet_NaN(), "Low"},
  };
  for (const auto& c : cases) {
    NetworkQualityResult result;
    result.responsivenessRPM = c.rpm;
    EXPECT_EQ(result.rating(), c.rating) << c.rpm.value_or(-99);
  }
}

TEST(TrafficTotals, CountsDeltasAcrossSamples) {
  TrafficTotals totals;
  // The first sample is a baseline. With no earlier pair to subtract, counters of 1000 and 5000
  // still count as nothing.
  EXPECT_EQ(totals.update({{"en0", {1000, 500}}, {"en1", {5000, 40}}}), (InterfaceCounters{0, 0}));
  EXPECT_EQ(totals.received(), 0u);
  EXPECT_EQ(totals.sent(), 0u);
  // en1's counter dropped from 5,000 to 300: it counts 300, never a wrapped value.
  EXPECT_EQ(totals.update({{"en0", {1600, 700}}, {"en1", {300, 40}}}),
            (InterfaceCounters{600 + 300, 200}));
  // en0 vanishes for a sample and returns higher: the difference from its last pair.
  EXPECT_EQ(totals.update({{"en1", {400, 50}}}), (InterfaceCounters{100, 10}));
  EXPECT_EQ(totals.update({{"en0", {2600, 700}}, {"en1", {400, 50}}}),
            (InterfaceCounters{1000, 0}));
  // The later samples received 900, 100 and 1000, and sent 200, 10 and 0.
  EXPECT_EQ(totals.received(), 2000u);
  EXPECT_EQ(totals.sent(), 210u);

  TrafficTotals other;
  other.update({{"utun0", {1, 1}}});
  // From the baseline of 1 this adds 2000 and 210, the same sums as above reached through another
  // interface.
  other.update({{"utun0", {2001, 211}}});
  EXPECT_EQ(other, totals);  // remembered counters take no part
}

// Counters near 2^64 are real (a counter the system never resets); sums must stop at the
// top, never wrap to a small number.
TEST(TrafficTotals, SumsSaturate) {
  TrafficTotals totals;
  // Zero baselines let the next sample add the full 64-bit maximum for each interface, so the sum
  // overflows within one update.
  totals.update({{"en0", {0, 0}}, {"en1", {0, 0}}});
  EXPECT_EQ(totals.update({{"en0", {u64maxNetworkQuality, 1}}, {"en1", {u64maxNetworkQuality, 2}}}),
            (InterfaceCounters{u64maxNetworkQuality, 3}));
  totals.update({{"en0", {10, 1}}});  // reset: counts 10
  EXPECT_EQ(totals.received(), u64maxNetworkQuality);
  // en0's sent counter stayed at 1, so nothing is added although its received counter was reset:
  // the two directions are compared separately.
  EXPECT_EQ(totals.sent(), 3u);

  // The sum since boot takes every entry it is given, lo0 included, although counts() refuses that
  // name.
  EXPECT_EQ(TrafficTotals::sinceBoot({{"en0", {u64maxNetworkQuality - 1, 5}}, {"lo0", {7, 6}}}),
            (InterfaceCounters{u64maxNetworkQuality, 11}));
  EXPECT_EQ(TrafficTotals::sinceBoot({}), (InterfaceCounters{0, 0}));
}

TEST(TrafficTotals, CountingInterfaces) {
  // The name must begin with a lower-case "en"; nothing has to follow it.
  for (const char* name : {"en0", "en12", "en"}) EXPECT_TRUE(TrafficTotals::counts(name)) << name;
  for (const char* name : {"lo0", "utun3", "bridge0", "", "e", "ben0", "En0"}) {
    EXPECT_FALSE(TrafficTotals::counts(name)) << name;
  }
}

TEST(RateMeter, RatesWithinTheGap) {
  RateMeter meter;
  EXPECT_EQ(meter, (RateMeter{0, 0, std::nullopt, 15}));
  // Without an earlier time there is no interval, so the first add stores the time and leaves both
  // rates at zero.
  meter.add(500, 500, 100);
  EXPECT_EQ(meter, (RateMeter{0, 0, 100.0, 15}));
  // Amounts are those moved since the last add, not running counters: 3000000 over 2 s is 1500000
  // per second.
  meter.add(3000000, 1000, 102);
  EXPECT_EQ(meter.downBps, 1500000);
  EXPECT_EQ(meter.upBps, 500);
  meter.add(3000000, 1000, 117);  // exactly 15 s
  EXPECT_EQ(meter.downBps, 200000);
  // Past the gap the rates drop to zero, yet the time still advances to 133, so the next add has a
  // short interval again.
  meter.add(3000000, 1000, 133);  // 16 s
  EXPECT_EQ(meter.downBps, 0);
  EXPECT_EQ(meter.upBps, 0);
  EXPECT_EQ(meter.lastAt, 133.0);
  meter.add(3000000, 1000, 140);
  meter.add(3000000, 1000, 140);  // zero interval
  EXPECT_EQ(meter.downBps, 0);
  // A clock that steps back gives zero rates, but 130 becomes the new last time. The next add at
  // 131 relies on this: it has an interval of 1 s.
  meter.add(1, 1, 130);  // backwards
  EXPECT_EQ(meter.downBps, 0);
  meter.add(u64maxNetworkQuality, 0, 131);
  EXPECT_EQ(meter.downBps, 18446744073709551615.0);
  meter.maxGap = 60;
  // 60 over 60 s gives 1, which the default gap of 15 s would have turned into zero.
  meter.add(60, 0, 191);
  EXPECT_EQ(meter.downBps, 1);
}

}  // namespace
}  // namespace kelvo
