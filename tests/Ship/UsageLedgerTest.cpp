/*
 * Follows usage counts from recording to display. An instant becomes the Monday of its week in the
 * calendar's zone, counts are added under that key and the event's name, and reports, time saved
 * and the weekly card are derived from them. Week keys are checked against Python's own calendar;
 * the other tests work at the edges, such as negative counts, sums past int64 and rounding. Some
 * write to the weeks map directly, because recording ignores negative counts and takes only known
 * events.
 */
#include "Ship/UsageLedger.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Calendar.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

using calendar::TimeZone;

// A literal that does not parse is reported and becomes 0, so the test runs on without reading an
// empty optional.
Date at(const char* iso) {
  auto date = calendar::parseISO8601(iso);
  EXPECT_TRUE(date) << iso;
  return date.value_or(0);
}

// The calendar comes from the ledger's own factory, so the tests use its week rules and vary only
// the zone. An unknown name is reported and falls back to UTC.
calendar::Calendar zoned(const char* id) {
  auto zone = TimeZone::named(id);
  EXPECT_TRUE(zone) << id;
  return UsageLedger::calendar(zone.value_or(TimeZone::utc()));
}

const calendar::Calendar utc = UsageLedger::calendar(TimeZone::utc());

TEST(UsageLedger, WeekKeysAgreeWithPythonZoneinfo) {
  // Every day of 2020-2030 at three wall times in four zones (daylight saving on both
  // hemispheres, a zone a day ahead of UTC): python computes the instant and the Monday of
  // its ISO week; both must agree for every line. One run of python for the whole table.
  const char* script = R"(
import datetime
from zoneinfo import ZoneInfo
for name in ["UTC", "Europe/Berlin", "America/New_York", "Pacific/Auckland"]:
    zone = ZoneInfo(name)
    day = datetime.date(2020, 1, 1)
    while day.year <= 2030:
        for hour, minute in [(0, 0), (12, 0), (23, 59)]:
            local = datetime.datetime(day.year, day.month, day.day, hour, minute, tzinfo=zone)
            monday = day - datetime.timedelta(days=day.weekday())
            print(name, int(local.timestamp()),
                  "%04d-%02d-%02d" % (monday.year, monday.month, monday.day))
        day += datetime.timedelta(days=1)
)";
  const test::RunResult result = test::run({"python3", "-c", script});
  // Stops here if python3 or its zone data is missing, and shows the script's error output instead
  // of failing later on the line count.
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream lines(result.out);
  std::string zone;
  long long seconds = 0;
  std::string expected;
  std::size_t count = 0;
  std::size_t mismatches = 0;
  std::optional<calendar::Calendar> cal;
  while (lines >> zone >> seconds >> expected) {
    // The script prints its lines grouped by zone, so the calendar is rebuilt on a change of zone
    // and not for every line.
    if (!cal || cal->zone().id() != zone) cal = zoned(zone.c_str());
    ++count;
    const std::string key = UsageLedger::weekKey(static_cast<Date>(seconds), *cal);
    // The counter goes up on every mismatch, because it stands after the &&, but only the first
    // ten are printed. A wrong rule could otherwise print thousands of lines.
    if (key != expected && ++mismatches <= 10) {
      ADD_FAILURE() << zone << " " << seconds << ": " << key << " != " << expected;
    }
  }
  // Eleven years of 365 days plus the leap days of 2020, 2024 and 2028 make 4,018 days; times four
  // zones and three times of day, 48,216 lines. Without this check, cut-off output would pass with
  // no mismatch.
  EXPECT_EQ(count, 4u * 4018u * 3u);
  EXPECT_EQ(mismatches, 0u);
}

TEST(UsageLedger, WeekKeyUsesTheCalendarYearAndTheZone) {
  // 1 January 2025 is a Wednesday whose week began on Monday, 30 December. The key is that
  // Monday's plain date, so it carries 2024 although the ISO week belongs to 2025.
  EXPECT_EQ(UsageLedger::weekKey(at("2025-01-01T12:00:00Z"), utc), "2024-12-30");
  EXPECT_EQ(UsageLedger::weekKey(at("2025-01-05T23:30:00Z"), utc), "2024-12-30");
  // 23:30 UTC on Sunday is 00:30 on Monday one hour to the east, so the same instant falls into
  // the next week.
  EXPECT_EQ(UsageLedger::weekKey(at("2025-01-05T23:30:00Z"), zoned("GMT+01:00")), "2025-01-06");
  EXPECT_EQ(UsageLedger::weekStart(at("2025-01-05T23:30:00Z"), zoned("GMT+01:00")),
            at("2025-01-06T00:00:00+01:00"));
}

TEST(UsageLedger, Recording) {
  UsageLedger ledger;
  ledger.record(UsageEvent::snap, 0, at("2025-01-01T12:00:00Z"), utc);
  ledger.record(UsageEvent::snap, -3, at("2025-01-01T12:00:00Z"), utc);
  EXPECT_TRUE(ledger.weeks.empty());  // no empty week either

  ledger.record(UsageEvent::snap, 2, at("2025-01-01T12:00:00Z"), utc);
  ledger.record(UsageEvent::snap, 3, at("2025-01-02T08:00:00Z"), utc);
  ledger.record(UsageEvent::aiAction, 1, at("2025-01-05T23:59:00Z"), utc);  // Sunday
  ledger.record(UsageEvent::aiAction, 1, at("2025-01-06T00:00:00Z"), utc);  // Monday
  // The snaps of Wednesday and Thursday add up to 5 in one week. The two AI actions are a minute
  // apart but lie on either side of Monday's midnight, so they land in different weeks.
  const std::map<std::string, std::map<std::string, std::int64_t>> expected = {
      {"2024-12-30", {{"snap", 5}, {"aiAction", 1}}},
      {"2025-01-06", {{"aiAction", 1}}},
  };
  EXPECT_EQ(ledger.weeks, expected);
}

TEST(UsageLedger, Reports) {
  UsageLedger ledger;
  // "someday" is no known event: the ledger holds it, but the reports below leave it out.
  ledger.weeks["2024-12-23"] = {{"snap", 4}, {"someday", 9}, {"rename", -2}};
  ledger.weeks["2024-12-30"] = {{"aiAction", 1}};

  // A week without data still gives a report with its key, here the Monday before Saturday, 1
  // February.
  const WeeklyReport empty = ledger.report(at("2025-02-01T12:00:00Z"), utc);
  EXPECT_EQ(empty.weekKey, "2025-01-27");
  EXPECT_TRUE(empty.counts.empty());
  EXPECT_EQ(empty.totalEvents(), 0);
  EXPECT_EQ(empty.secondsSaved(), 0);
  EXPECT_TRUE(empty.lines().empty());

  // 1 January lies in the week of 30 December, so the last week is the one of 23 December.
  const WeeklyReport last = ledger.lastWeek(at("2025-01-01T12:00:00Z"), utc);
  EXPECT_EQ(last, (WeeklyReport{"2024-12-23", {{UsageEvent::snap, 4}, {UsageEvent::rename, -2}}}));
  EXPECT_EQ(last.totalEvents(), 2);    // negative counts included
  EXPECT_EQ(last.secondsSaved(), 12);  // negative counts as 0
  // Four snaps at 3 s give 12 s. The line for rename is missing because its count is not positive.
  EXPECT_EQ(last.lines(), (std::vector<WeeklyReport::Line>{{UsageEvent::snap, 4, 12}}));

  EXPECT_EQ(
      ledger.allTime(),
      (WeeklyReport{"all",
                    {{UsageEvent::snap, 4}, {UsageEvent::rename, -2}, {UsageEvent::aiAction, 1}}}));
  EXPECT_EQ(UsageLedger().allTime(), (WeeklyReport{"all", {}}));
}

TEST(UsageLedger, LinesSortBySecondsThenRawText) {
  using Line = WeeklyReport::Line;
  struct Case {
    std::map<UsageEvent, std::int64_t> counts;
    std::vector<Line> expected;
  };
  // Seconds decide first: 4 launcher runs at 4 s make 16 and come before 5 snaps at 3 s, which
  // make 15. On a tie, such as 6 × 5 = 10 × 3 = 30, the event's text decides, so historyPaste
  // precedes snap. A count of 0 gets no line.
  const Case cases[] = {
      {{{UsageEvent::snap, 5}, {UsageEvent::launcherRun, 4}, {UsageEvent::rename, 0}},
       {{UsageEvent::launcherRun, 4, 16}, {UsageEvent::snap, 5, 15}}},
      {{{UsageEvent::snap, 10}, {UsageEvent::historyPaste, 6}},
       {{UsageEvent::historyPaste, 6, 30}, {UsageEvent::snap, 10, 30}}},
      {{{UsageEvent::snap, 15}, {UsageEvent::aiAction, 1}, {UsageEvent::historyPaste, 9}},
       {{UsageEvent::aiAction, 1, 45},
        {UsageEvent::historyPaste, 9, 45},
        {UsageEvent::snap, 15, 45}}},
  };
  for (const Case& c : cases) EXPECT_EQ(WeeklyReport({"k", c.counts}).lines(), c.expected);
}

TEST(UsageLedger, Prune) {
  const Date wednesday = at("2025-01-08T12:00:00Z");
  UsageLedger ledger;
  for (const char* key : {"2024-12-02", "2024-12-09", "2024-12-16", "2024-12-23", "2024-12-30",
                          "2025-01-06", "2025-01-13", "later", "0999-01-01"}) {
    ledger.weeks[key] = {{"snap", 1}};
  }
  // The map iterates in key order, so the expected lists are sorted by text and "later" comes
  // last.
  auto keys = [](const UsageLedger& l) {
    std::vector<std::string> out;
    for (const auto& [key, week] : l.weeks) out.push_back(key);
    return out;
  };
  // Each call prunes its own copy, so every cut-off meets the full set of weeks.
  UsageLedger four = ledger;
  // Wednesday's week starts on 6 January, and four weeks back is 9 December. That week itself
  // stays, so five weeks up to the current one survive. Future weeks stay too, and so does
  // "later", which is no date.
  four.prune(4, wednesday, utc);
  EXPECT_EQ(keys(four),
            (std::vector<std::string>{"2024-12-09", "2024-12-16", "2024-12-23", "2024-12-30",
                                      "2025-01-06", "2025-01-13", "later"}));
  UsageLedger none = ledger;
  // Zero puts the cut-off at the current Monday; -1 moves it a week ahead, to 13 January, which
  // drops even the current week.
  none.prune(0, wednesday, utc);
  EXPECT_EQ(keys(none), (std::vector<std::string>{"2025-01-06", "2025-01-13", "later"}));
  UsageLedger negative = ledger;
  negative.prune(-1, wednesday, utc);
  EXPECT_EQ(keys(negative), (std::vector<std::string>{"2025-01-13", "later"}));
  UsageLedger huge = ledger;  // a cut-off the calendar cannot give changes nothing
  huge.prune(std::numeric_limits<std::int64_t>::max(), wednesday, utc);
  EXPECT_EQ(huge, ledger);
}

TEST(UsageLedger, CountsNearTheLimitSaturate) {
  // Each of these overflowed a plain int64 sum or product (undefined behaviour).
  constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
  UsageLedger ledger;
  // max - 1 plus 5 would pass the limit by 4, so the stored count stops at max.
  ledger.record(UsageEvent::aiAction, max - 1, at("2025-01-01T12:00:00Z"), utc);
  ledger.record(UsageEvent::aiAction, 5, at("2025-01-01T12:00:00Z"), utc);
  EXPECT_EQ(ledger.weeks["2024-12-30"]["aiAction"], max);
  // The all-time AI count adds max to an entry already at max. The negative rename count must not
  // pull the saved seconds below the limit.
  ledger.weeks["2025-01-06"] = {{"aiAction", max}, {"snap", max}, {"rename", min}};
  const WeeklyReport all = ledger.allTime();
  EXPECT_EQ(all.counts.at(UsageEvent::aiAction), max);
  EXPECT_EQ(all.secondsSaved(), max);
  EXPECT_EQ(all.lines().front().seconds, max);
  EXPECT_EQ(
      (WeeklyReport{"k", {{UsageEvent::snap, max}, {UsageEvent::aiAction, max}}}).totalEvents(),
      max);
  EXPECT_EQ(
      (WeeklyReport{"k", {{UsageEvent::snap, min}, {UsageEvent::aiAction, -1}}}).totalEvents(),
      min);
  // The smallest count whose product with 45 s no longer fits in an int64.
  EXPECT_EQ(TimeSaved::seconds({{UsageEvent::aiAction, max / 45 + 1}}), max);
  // The minutes pass through a double, as the rounding rule has it: 2^63 s / 60 rounds there.
  EXPECT_EQ(TimeSaved::format(max), "2562047788015215 h 28 min");
}

TEST(UsageLedger, FormatAndFormula) {
  // From 60 s on, the time is rounded to whole minutes, halves upwards, before it is split into
  // hours: 3,570 s is 59.5 min, becomes 60 and prints as "1 h". Zero minutes are left out, and
  // negative time shows as 0 s.
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 s"},           {59, "59 s"},  {-10, "0 s"},         {60, "1 min"},
      {89, "1 min"},        {90, "2 min"}, {3569, "59 min"},     {3570, "1 h"},
      {5400, "1 h 30 min"}, {7170, "2 h"}, {9000, "2 h 30 min"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(TimeSaved::format(seconds), text) << seconds;
  EXPECT_EQ(TimeSaved::formula(),
            "snap 3 s \u00B7 auto-rename 10 s \u00B7 history paste 5 s \u00B7 launcher run 4 s "
            "\u00B7 AI action 45 s");
}

TEST(UsageLedger, WeeklyCard) {
  const Date monday = at("2025-01-06T08:00:00Z");
  const Date tuesday = at("2025-01-07T08:00:00Z");
  const WeeklyReport busy{"2024-12-30", {{UsageEvent::snap, 1}}};
  // A report whose only count is 0 is as good as empty, so no card is shown for it.
  const WeeklyReport idle{"2024-12-30", {{UsageEvent::snap, 0}}};
  EXPECT_FALSE(WeeklyCard::shouldShow(tuesday, utc, busy, std::nullopt));
  EXPECT_FALSE(WeeklyCard::shouldShow(monday, utc, idle, std::nullopt));
  EXPECT_TRUE(WeeklyCard::shouldShow(monday, utc, busy, std::nullopt));
  // The last argument is the week key of an earlier showing. This week's Monday suppresses the
  // card, an older one does not.
  EXPECT_FALSE(WeeklyCard::shouldShow(monday, utc, busy, std::string("2025-01-06")));
  EXPECT_TRUE(WeeklyCard::shouldShow(monday, utc, busy, std::string("2024-12-30")));
  // Monday by the calendar's zone, not by UTC: 23:30 UTC on Sunday is Monday in UTC+1.
  EXPECT_TRUE(
      WeeklyCard::shouldShow(at("2025-01-05T23:30:00Z"), zoned("GMT+01:00"), busy, std::nullopt));
}

TEST(UsageLedger, StoredForm) {
  // 3.0 is accepted as a whole number and the unknown event survives, while the extra top-level
  // "x" is dropped. The output has sorted keys and no spaces, so equal ledgers give equal text.
  auto ledger = UsageLedger::decode(
      R"({"weeks": {"2026-03-02": {"snap": 12, "aiAction": 3.0, "unknown": 1}}, "x": 1})");
  ASSERT_TRUE(ledger);
  EXPECT_EQ(ledger->weeks["2026-03-02"],
            (std::map<std::string, std::int64_t>{{"snap", 12}, {"aiAction", 3}, {"unknown", 1}}));
  EXPECT_EQ(ledger->encoded(), R"({"weeks":{"2026-03-02":{"aiAction":3,"snap":12,"unknown":1}}})");
  EXPECT_EQ(UsageLedger::decode(ledger->encoded()), ledger);
  // One bad count rejects the whole document: a fraction, a string, or 9223372036854775808, which
  // is one past the int64 maximum.
  for (const char* bad : {"{}", R"({"weeks": []})", R"({"weeks": {"k": {"snap": 1.5}}})",
                          R"({"weeks": {"k": {"snap": "1"}}})", R"({"weeks": {"k": []}})",
                          R"({"weeks": {"k": {"snap": 9223372036854775808}}})", "nope"}) {
    EXPECT_FALSE(UsageLedger::decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvo
