/*
 * Checks the parsers that turn the output of system tools into numbers: nettop traffic, swap
 * usage, SMART property lists and power telemetry. The four are independent of each other; within
 * the first, parse() gives the rows from which rates() derives speeds between two samples. Input
 * that is malformed or too large for its type is expected to give an absent value or a dropped
 * row, not a wrapped or invented number.
 */
#include "Health/MonitorParsers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>

#include "Platform/ByteCount.h"

#include "support/Fixtures.h"

namespace kelvo {
namespace {

std::string fixtureMonitorParsers(const std::string& name) {
  return test::readTestFile("Health/fixtures/" + name);
}

TEST(NettopParser, ReadsProcessLines) {
  // The pid is what follows the last dot, so a name may contain dots and spaces itself. Blanks
  // around a number are ignored. Rows are dropped when the dot, the pid or a count is missing, or
  // when a number is malformed, negative or too large.
  const std::string text =
      "time,bytes_in,bytes_out,\n"
      "\n"
      "com.apple.WebKit.Networking.812, 1200 ,\t340,\n"
      "Google Chrome He.4411,10,20\n"
      "nodots,1,2\n"
      "short.1,2\n"
      "bad.pid.x,1,2\n"
      "trailing.,1,2\n"
      "neg.5,-1,2\n"
      "big.99999999999,1,2\n"
      "max.7,18446744073709551615,0\n"
      ".9,1,2,extra\n";
  const auto rows = NettopParser::parse(text);
  // An empty name is kept as long as the pid is valid, and fields after the second count are
  // ignored. The largest unsigned 64-bit count must survive unchanged.
  const std::vector<AppTraffic> expected{
      {"com.apple.WebKit.Networking", 812, 1200, 340},
      {"Google Chrome He", 4411, 10, 20},
      {"max", 7, std::numeric_limits<std::uint64_t>::max(), 0},
      {"", 9, 1, 2},
  };
  EXPECT_EQ(rows, expected);
  EXPECT_TRUE(NettopParser::parse("time,bytes_in,bytes_out\n").empty());
  EXPECT_TRUE(NettopParser::parse("").empty());
  // The first non-empty line is the header, whatever it holds.
  EXPECT_TRUE(NettopParser::parse("\n\nsafari.1,2,3\n").empty());
  // The parser skips the header and takes the counts by position, so the columns have to be
  // requested in this order.
  EXPECT_EQ(NettopParser::arguments(),
            (std::vector<std::string>{"-P", "-L", "1", "-x", "-J", "bytes_in,bytes_out"}));
}

TEST(NettopParser, RatesBusiestFirstWithStableTies) {
  const std::vector<AppTraffic> previous{
      {"a", 1, 100, 100}, {"b", 2, 5000, 0},    {"c", 3, 0, 0},    {"d", 4, 0, 0},
      {"dup", 5, 0, 0},   {"dup", 5, 900, 900}, {"idle", 6, 7, 7},
  };
  const std::vector<AppTraffic> current{
      {"a", 1, 300, 100},                     // 200 down over 2 s
      {"b", 2, 300, 400},                     // restarted: received dropped, counts 0; 400 up
      {"new", 9, 50, 50},                     // not seen before
      {"c", 3, 100, 100},                     // ties with d, keeps current order
      {"d", 4, 200, 0},   {"dup", 5, 10, 0},  // the first previous entry of pid 5 counts
      {"idle", 6, 7, 7},                      // nothing moved
  };
  const auto rows = NettopParser::rates(previous, current, 2);
  std::vector<std::string> names;
  for (const auto& row : rows) names.push_back(row.traffic.name);
  // Rows are sorted by the sum of both rates. Over 2 seconds b moves 200 per second, while a, c
  // and d tie at 100 and keep their current order. The process without an earlier sample and the
  // idle one are left out.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a", "c", "d", "dup"}));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0], (AppRate{current[1], 0, 200}));
  EXPECT_EQ(rows[1], (AppRate{current[0], 100, 0}));
  // Measured against the first entry of pid 5, 10 bytes in 2 seconds give 5. Against the second
  // entry the count would have dropped, and the row would vanish.
  EXPECT_EQ(rows[4], (AppRate{current[5], 5, 0}));
  // No rate can be formed over an interval that is zero, negative or NaN, so there are no rows at
  // all.
  for (double seconds : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_TRUE(NettopParser::rates(previous, current, seconds).empty()) << seconds;
  }
}

TEST(SwapUsage, UsedBytes) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> bytes;
  };
  // Units are powers of 1024: 1024.50M is 1024.5 * 1048576 = 1074266112. A last character that is
  // no known unit leaves the number as plain bytes, cut to a whole number, so 1.5 gives 1. The
  // largest G value here lies just under 2^63.
  const Case cases[] = {
      {"total = 2048.00M  used = 1024.50M  free = 1023.50M", 1074266112},
      {"used = 512K", 524288},
      {"used = 3.25G", 3489660928},
      {"used = 0.00M", 0},
      {"total = 2048.00M  free = 1023.50M", std::nullopt},
      {"used = 512", 51},  // the last digit is taken as the unit
      {"used = M", std::nullopt},
      {"used = ", std::nullopt},
      {"used = x.5M", std::nullopt},
      {"used = 1.5\u00e9 free", 1},  // a two-byte last character is one unit
      // Products that leave int64 or are not finite give nothing, never a wrapped value.
      {"used = 9000000000G", std::nullopt},
      {"used = 1e400M", std::nullopt},
      {"used = infM", std::nullopt},
      {"used = nanM", std::nullopt},
      {"used = 8589934591.99G", 9223372036844038144},
  };
  for (const auto& c : cases) EXPECT_EQ(SwapUsage::usedBytes(c.text), c.bytes) << c.text;
}

TEST(DiskHealth, ReadsSmartLists) {
  // The binary and the XML form of the list have to give the same result.
  for (const char* name : {"smart-verified.bplist", "smart-verified.plist"}) {
    const auto health = DiskHealth::parse(fixtureMonitorParsers(name));
    ASSERT_TRUE(health) << name;
    DiskHealth expected;
    expected.smartStatus = "Verified";
    expected.percentUsed = 3;
    expected.temperatureC = 37;
    expected.powerOnHours = 1234;                // the "_0" key wins
    expected.dataWrittenBytes = 12288000000000;  // 24,000,000 units of 512,000 bytes
    expected.mediaErrors = 0;
    EXPECT_EQ(*health, expected) << name;
    EXPECT_EQ(health->summary(), "SMART verified \u00B7 97% life left \u00B7 " +
                                     bytecount::text(12288000000000, bytecount::Style::file) +
                                     " written");
  }

  const auto worn = DiskHealth::parse(fixtureMonitorParsers("smart-worn.bplist"));
  ASSERT_TRUE(worn);
  // The raw wear figure is kept above 100, and the summary stops the life left at 0% instead of
  // showing -20%.
  EXPECT_EQ(worn->percentUsed, 120);
  EXPECT_EQ(worn->temperatureC, std::nullopt);  // 200 K is no reading
  EXPECT_EQ(worn->powerOnHours, std::nullopt);  // a text of digits does not count
  EXPECT_EQ(worn->mediaErrors, 7);
  EXPECT_EQ(worn->summary(), "SMART: Failing \u00B7 0% life left");

  const auto cold = DiskHealth::parse(fixtureMonitorParsers("smart-cold.bplist"));
  ASSERT_TRUE(cold);
  EXPECT_EQ(cold->temperatureC, -72);
  // 2^54 data units are more bytes than int64 holds: absent, never wrapped.
  EXPECT_EQ(cold->dataWrittenBytes, std::nullopt);

  // One list gives no result at all, while the bare one gives a DiskHealth with nothing filled in,
  // which has its own summary text.
  EXPECT_FALSE(DiskHealth::parse(fixtureMonitorParsers("smart-array.bplist")));
  const auto bare = DiskHealth::parse(fixtureMonitorParsers("smart-bare.bplist"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(*bare, DiskHealth{});
  EXPECT_EQ(bare->summary(), "No health data from macOS");
  EXPECT_FALSE(DiskHealth::parse("not a list"));
  EXPECT_FALSE(DiskHealth::parse(""));

  DiskHealth extreme;
  // 100 minus this value does not fit in int64, so the summary has to stop at the largest value
  // instead of overflowing.
  extreme.percentUsed = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(extreme.summary(), "9223372036854775807% life left");
}

TEST(PowerTelemetry, Watts) {
  auto telemetry = [](plist::Value value) {
    return plist::Dictionary{{"SystemPowerIn", std::move(value)}};
  };
  // The raw number is divided by 1000. Integers and reals both count, but the value must lie above
  // 0 and below 1000000, so 999999 is the last whole number accepted.
  EXPECT_EQ(PowerTelemetry::systemWatts(telemetry(plist::Value{plist::Integer{12345}})), 12.345);
  EXPECT_EQ(PowerTelemetry::systemWatts(telemetry(plist::Value{999999.0})), 999.999);
  EXPECT_EQ(PowerTelemetry::systemWatts(telemetry(plist::Value{plist::Integer{0}})), std::nullopt);
  EXPECT_EQ(PowerTelemetry::systemWatts(telemetry(plist::Value{plist::Integer{1000000}})),
            std::nullopt);
  // With all 64 bits set the integer reads as -1, which falls below the range.
  EXPECT_EQ(PowerTelemetry::systemWatts(telemetry(plist::Value{plist::Integer{~0ull}})),
            std::nullopt);  // -1
  EXPECT_EQ(PowerTelemetry::systemWatts(telemetry(plist::Value{std::string("12345")})),
            std::nullopt);
  EXPECT_EQ(PowerTelemetry::systemWatts(
                telemetry(plist::Value{std::numeric_limits<double>::quiet_NaN()})),
            std::nullopt);
  EXPECT_EQ(PowerTelemetry::systemWatts({}), std::nullopt);

  // The product is divided by a million: 12000 * -1500 / 1000000 = -18, with the sign of the
  // second argument kept. Zero there is a real reading, but the first argument has to be above
  // zero.
  EXPECT_EQ(PowerTelemetry::batteryWatts(12000, -1500), -18.0);
  EXPECT_EQ(PowerTelemetry::batteryWatts(12000, 0), 0.0);
  EXPECT_EQ(PowerTelemetry::batteryWatts(0, 1500), std::nullopt);
  EXPECT_EQ(PowerTelemetry::batteryWatts(-1, 1500), std::nullopt);
  EXPECT_EQ(PowerTelemetry::batteryWatts(12000, std::nullopt), std::nullopt);
  EXPECT_EQ(PowerTelemetry::batteryWatts(std::nullopt, 10), std::nullopt);
  // Multiplied as integers these two would overflow, so the product has to be formed in double.
  const auto big = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(PowerTelemetry::batteryWatts(big, big),
            static_cast<double>(big) * static_cast<double>(big) / 1e6);
}

}  // namespace
}  // namespace kelvo
