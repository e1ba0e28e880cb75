/*
 * Checks a ledger that adds received and sent byte counts to a lifetime total, to a day and, if
 * the sample names one, to a network. The day is the civil date in the time zone passed with the
 * sample, so most tests build their times from wall clock values. Covered are sums that stop at
 * the largest 64-bit value, the removal of old days, windows of recent days and the JSON form. Day
 * keys and JSON output are also compared with Python, which must be installed as python3 for those
 * tests.
 */
#include "Health/TrafficLedger.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using Bytes = TrafficLedger::Bytes;
constexpr std::uint64_t u64max = std::numeric_limits<std::uint64_t>::max();

// The result is dereferenced unchecked, so id must be a zone name that the lookup knows.
calendar::TimeZone zone(const char* id) {
  return *calendar::TimeZone::named(id);
}

// Turns a wall clock time in z into a point in time. The fields must form a valid date, because
// the result is dereferenced unchecked.
Date local(int year, int month, int day, int hour, int minute, int second,
           const calendar::TimeZone& z) {
  return *calendar::date({year, month, day, hour, minute, second}, z);
}

TEST(TrafficLedger, AddsToLifetimeDayAndNetwork) {
  const auto utc = calendar::TimeZone::utc();
  const Date noon = local(2026, 3, 7, 12, 0, 0, utc);
  TrafficLedger ledger(noon - 86400);
  const TrafficLedger empty = ledger;
  // A sample of zero bytes changes nothing: it creates neither a day nor an entry for Office, even
  // though it carries a name and a new date.
  ledger.add(0, 0, "Office", noon + 86400, utc);
  EXPECT_EQ(ledger, empty);

  ledger.add(100, 0, std::nullopt, noon, utc);
  ledger.add(100, 0, "", noon, utc);
  EXPECT_TRUE(ledger.networks().empty());
  // Lifetime and day reach 300 from three samples, while Office holds only the 100 of this one.
  // The samples before it leave no network entry.
  ledger.add(100, 0, "Office", noon + 60, utc);
  EXPECT_EQ(ledger.lifetime(), (Bytes{300, 0}));
  EXPECT_EQ(ledger.days(), (std::map<std::string, Bytes>{{"2026-03-07", {300, 0}}}));
  EXPECT_EQ(ledger.networks(), (std::map<std::string, Bytes>{{"Office", {100, 0}}}));
  EXPECT_EQ(ledger.day(noon, utc), (Bytes{300, 0}));
  // Asking for a day without traffic gives zeros instead of failing.
  EXPECT_EQ(ledger.day(noon + 86400, utc), (Bytes{0, 0}));
  EXPECT_EQ(ledger.since(), noon - 86400);
}

// Counters near 2^64 are real; every sum must stop at the top instead of wrapping.
TEST(TrafficLedger, SumsSaturate) {
  const auto utc = calendar::TimeZone::utc();
  const Date now = local(2026, 3, 7, 12, 0, 0, utc);
  TrafficLedger ledger(now);
  ledger.add(u64max - 1, 5, "Home", now, utc);
  // Received would wrap to 5, since 2^64 - 2 + 7 is 5 past the top, and sent would wrap to 4. Each
  // counter has to stop at the maximum independently in the lifetime, the day and the network.
  ledger.add(7, u64max, "Home", now, utc);
  EXPECT_EQ(ledger.lifetime(), (Bytes{u64max, u64max}));
  EXPECT_EQ(ledger.day(now, utc), (Bytes{u64max, u64max}));
  EXPECT_EQ(ledger.networks().at("Home"), (Bytes{u64max, u64max}));
  EXPECT_EQ(ledger.lifetime().total(), u64max);
  // Yesterday's 9 bytes are there so that the sum over two days has to add something to a day that
  // is already full.
  ledger.add(9, 9, std::nullopt, now - 86400, utc);
  EXPECT_EQ(ledger.sum(2, now, utc), (Bytes{u64max, u64max}));
}

TEST(TrafficLedger, KeepsTheNewestDays) {
  const auto utc = calendar::TimeZone::utc();
  const Date first = local(2026, 1, 1, 12, 0, 0, utc);
  TrafficLedger ledger(first);
  // Fills exactly the 90 days kept by default, from 2026-01-01 to 2026-03-31. The next day's
  // sample then pushes out January 1.
  for (int d = 0; d < 90; ++d) ledger.add(1, 1, std::nullopt, first + d * 86400.0, utc);
  ASSERT_EQ(ledger.days().size(), 90u);
  ledger.add(1, 0, std::nullopt, first + 90 * 86400.0, utc);
  EXPECT_EQ(ledger.days().size(), 90u);
  EXPECT_EQ(ledger.days().begin()->first, "2026-01-02");

  // A late sample older than every kept day is added and removed in the same call; the
  // lifetime and the network still count it.
  ledger.add(5, 0, "Cafe", first - 86400, utc);
  EXPECT_EQ(ledger.days().size(), 90u);
  EXPECT_EQ(ledger.days().begin()->first, "2026-01-02");
  // Received is 90 + 1 + 5 = 96. Removing days never lowers the lifetime total.
  EXPECT_EQ(ledger.lifetime(), (Bytes{96, 90}));
  EXPECT_EQ(ledger.networks().at("Cafe"), (Bytes{5, 0}));

  ledger.setKeepDays(7);
  EXPECT_EQ(ledger.days().size(), 90u);  // nothing at once
  ledger.add(0, 0, std::nullopt, first + 91 * 86400.0, utc);
  EXPECT_EQ(ledger.days().size(), 90u);  // nor on an empty sample
  // This sample falls on 2026-02-10, yet the newest 7 stored days are March 26 to April 1, so its
  // own day is removed again. What counts is the newest stored dates, not the time of the sample.
  ledger.add(1, 0, std::nullopt, first + 40 * 86400.0, utc);
  ASSERT_EQ(ledger.days().size(), 7u);
  EXPECT_EQ(ledger.days().begin()->first, "2026-03-26");

  // With zero or a negative limit no day is kept, not even the one just added.
  for (std::int64_t keep : {0, -3}) {
    ledger.setKeepDays(keep);
    ledger.add(1, 0, std::nullopt, first + 92 * 86400.0, utc);
    EXPECT_TRUE(ledger.days().empty()) << keep;
  }
}

TEST(TrafficLedger, LastDays) {
  const auto berlin = zone("Europe/Berlin");
  // March 29 has only 23 hours in Berlin. Stepping back 24 hours from 00:30 on March 30 lands at
  // 23:30 on March 28 and skips the 29th, so the window has to step by calendar days. Days without
  // traffic are still listed, with zeros and oldest first.
  const Date now = local(2026, 3, 30, 0, 30, 0, berlin);  // the day after the spring change
  TrafficLedger ledger(now);
  EXPECT_EQ(ledger.lastDays(7, now, berlin), (TrafficLedger::DayList{{"2026-03-24", {}},
                                                                     {"2026-03-25", {}},
                                                                     {"2026-03-26", {}},
                                                                     {"2026-03-27", {}},
                                                                     {"2026-03-28", {}},
                                                                     {"2026-03-29", {}},
                                                                     {"2026-03-30", {}}}));
  EXPECT_TRUE(ledger.lastDays(0, now, berlin).empty());
  EXPECT_TRUE(ledger.lastDays(-1, now, berlin).empty());
  ledger.add(10, 1, std::nullopt, local(2026, 3, 29, 23, 59, 59, berlin), berlin);
  ledger.add(20, 2, std::nullopt, now, berlin);
  // March 1 lies outside the 7 days that begin on March 24, so the sum is 10 + 20 = 30 and 1 + 2 =
  // 3 without these bytes.
  ledger.add(40, 4, std::nullopt, local(2026, 3, 1, 12, 0, 0, berlin), berlin);
  const auto two = ledger.lastDays(2, now, berlin);
  EXPECT_EQ(two, (TrafficLedger::DayList{{"2026-03-29", {10, 1}}, {"2026-03-30", {20, 2}}}));
  EXPECT_EQ(ledger.sum(7, now, berlin), (Bytes{30, 3}));
  EXPECT_EQ(ledger.sum(-7, now, berlin), (Bytes{0, 0}));
}

// Day keys must be the civil date in the zone, across daylight-saving days and for years
// below 1000, as Python's zoneinfo gives it.
TEST(TrafficLedger, DayKeysMatchZoneinfo) {
  struct Wall {
    const char* zone;
    int year, month, day, hour, minute, second;
  };
  // The times sit at the edges of days with 23 or 25 hours, where one offset for the whole day
  // gives a wrong date. On October 25 Berlin starts at UTC+2 and ends at UTC+1: using the midnight
  // offset for 23:59:59 would already give October 26. The early years check that the year is
  // padded to four digits.
  const Wall walls[] = {
      {"Europe/Berlin", 2026, 3, 28, 23, 59, 59},
      {"Europe/Berlin", 2026, 3, 29, 0, 0, 0},
      {"Europe/Berlin", 2026, 3, 29, 23, 59, 59},
      {"Europe/Berlin", 2026, 3, 30, 0, 0, 0},
      {"Europe/Berlin", 2026, 10, 25, 0, 0, 0},
      {"Europe/Berlin", 2026, 10, 25, 23, 59, 59},
      {"Europe/Berlin", 2026, 10, 26, 0, 0, 0},
      {"America/New_York", 2026, 3, 7, 23, 59, 59},
      {"America/New_York", 2026, 3, 8, 0, 0, 0},
      {"America/New_York", 2026, 3, 8, 23, 59, 59},
      {"America/New_York", 2026, 11, 1, 0, 0, 0},
      {"America/New_York", 2026, 11, 1, 23, 59, 59},
      {"America/New_York", 2026, 11, 2, 0, 0, 0},
      {"UTC", 999, 12, 31, 23, 59, 59},
      {"UTC", 5, 1, 1, 0, 0, 0},
      {"Europe/Berlin", 999, 6, 15, 12, 0, 0},
      {"America/New_York", 42, 2, 28, 12, 0, 0},
  };
  std::ostringstream input;
  // 17 significant digits let a double survive the trip through text. The default of 6 would round
  // these times by far more than the single seconds tested here.
  input.precision(17);
  std::vector<std::string> ours;
  for (const auto& w : walls) {
    const auto z = zone(w.zone);
    const Date t = local(w.year, w.month, w.day, w.hour, w.minute, w.second, z);
    input << w.zone << " " << t << "\n";
    ours.push_back(TrafficLedger::dayKey(t, z));
  }
  test::RunOptions options;
  options.input = input.str();
  // Python adds the seconds to 1970 in UTC and then converts to the zone, which also works for the
  // negative times of early years. It prints one date per input line, in the same order.
  const auto result = test::run({"python3", "-c", R"(
import sys, datetime, zoneinfo
for line in sys.stdin:
    name, t = line.split()
    d = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + \
        datetime.timedelta(seconds=float(t))
    d = d.astimezone(zoneinfo.ZoneInfo(name))
    print('%04d-%02d-%02d' % (d.year, d.month, d.day))
)"},
                                options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream expected(result.out);
  std::string line;
  for (std::size_t i = 0; i < ours.size(); ++i) {
    // Stops when Python printed too few lines; otherwise a leftover line would be compared with
    // the wrong entry.
    ASSERT_TRUE(std::getline(expected, line));
    EXPECT_EQ(ours[i], line) << walls[i].zone << " " << walls[i].year << "-" << walls[i].month
                             << "-" << walls[i].day << " " << walls[i].hour;
  }
  // Not a number has no date, so a fixed all-zero key is expected. It is checked separately
  // because Python cannot convert such a value either.
  EXPECT_EQ(
      TrafficLedger::dayKey(std::numeric_limits<double>::quiet_NaN(), calendar::TimeZone::utc()),
      "0000-00-00");
}

TEST(TrafficLedger, JsonRoundTripsExactly) {
  const auto utc = calendar::TimeZone::utc();
  const Date now = local(2026, 3, 7, 12, 0, 0, utc);
  // The half second checks that fractions of the start time are kept.
  TrafficLedger ledger(now - 0.5);
  // The maximum count cannot be held exactly by a double, so it must be written and read as an
  // integer. The quotes in the name need escaping.
  ledger.add(u64max, 1, "Home \"5G\"", now, utc);
  ledger.add(2, 3, std::nullopt, now - 86400, utc);
  ledger.setKeepDays(30);
  const std::string json = ledger.toJSON();
  EXPECT_EQ(TrafficLedger::fromJSON(json), ledger);

  // Another reader sees the same exact counts.
  test::RunOptions options;
  options.input = json;
  const auto result = test::run(
      {"python3", "-c",
       "import sys, json\nd = json.load(sys.stdin)\nprint(list(d), d['lifetime']['rx'], "
       "d['days']['2026-03-07']['rx'], d['networks']['Home \"5G\"']['tx'], d['keepDays'], "
       "d['since'])"},
      options);
  ASSERT_EQ(result.status, 0) << result.err;
  // The lifetime shows the maximum because adding the other sample's 2 bytes saturates. The start
  // time is written relative to 2001: 1772884799.5 - 978307200 = 794577599.5. The key order is
  // part of the expectation too.
  EXPECT_EQ(result.out,
            "['since', 'lifetime', 'days', 'networks', 'keepDays'] 18446744073709551615 "
            "18446744073709551615 1 30 794577599.5\n");
}

TEST(TrafficLedger, DecodesStrictly) {
  // Unknown keys such as extra are accepted and ignored. A since of 0 means the start of 2001 in
  // UTC, which is 978307200 seconds after 1970.
  const std::string whole =
      R"({"since": 0, "lifetime": {"rx": 1, "tx": 2}, "days": {"2026-03-07": {"rx": 1, "tx": 2}},
          "networks": {}, "keepDays": 90, "extra": [1]})";
  const auto ledger = TrafficLedger::fromJSON(whole);
  ASSERT_TRUE(ledger);
  EXPECT_EQ(ledger->since(), 978307200.0);
  EXPECT_EQ(ledger->days().at("2026-03-07"), (Bytes{1, 2}));
  // Missing keys, wrong types, negative or fractional counts and 2^64, one more than fits, each
  // reject the whole text. Nothing is replaced by a default or clamped.
  const char* failing[] = {
      R"({"since": 0, "lifetime": {"rx": 1, "tx": 2}, "days": {}, "keepDays": 90})",
      R"({"since": 0, "lifetime": {"rx": 1}, "days": {}, "networks": {}, "keepDays": 90})",
      R"({"since": 0, "lifetime": {"rx": -1, "tx": 2}, "days": {}, "networks": {}, "keepDays": 90})",
      R"({"since": 0, "lifetime": {"rx": 1.5, "tx": 2}, "days": {}, "networks": {}, "keepDays": 9})",
      R"({"since": 0, "lifetime": {"rx": 1, "tx": 2}, "days": {"d": 5}, "networks": {}, "keepDays": 9})",
      R"({"since": 0, "lifetime": {"rx": 1, "tx": 2}, "days": {}, "networks": {}, "keepDays": "9"})",
      R"({"since": "x", "lifetime": {"rx": 1, "tx": 2}, "days": {}, "networks": {}, "keepDays": 9})",
      R"({"since": 0, "lifetime": {"rx": 18446744073709551616, "tx": 2}, "days": {}, "networks": {}, "keepDays": 9})",
      R"([])",
      "",
  };
  for (const char* text : failing) {
    // Declared inside the loop so that a message from an earlier text cannot pass for this one.
    std::string error;
    EXPECT_FALSE(TrafficLedger::fromJSON(text, &error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }
}

}  // namespace
}  // namespace kelvo
