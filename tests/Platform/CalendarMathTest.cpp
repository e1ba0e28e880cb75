/*
 * Checks calendar arithmetic in named zones: adding units, counting units between instants,
 * finding weekdays, days and months, and reading dates by pattern. Expected instants are built by
 * the helper at, which turns wall time in a zone into a Date, so the tables read as local times.
 * Many cases sit on clock changes, month ends or leap days, where fixed lengths of day and month
 * give wrong answers.
 */
#include "Platform/CalendarMath.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace kelvo::calendar {
namespace {

// Dereferences without a check, so the id must be one the zone data knows.
TimeZone named(const char* id) {
  return *TimeZone::named(id);
}
// Also unchecked: the fields must form a date that exists or that date can resolve. Seconds are
// fixed at 0.
Date at(const TimeZone& zone, int y, int mo, int d, int h = 0, int mi = 0) {
  return *date({y, mo, d, h, mi, 0}, zone);
}

TEST(CalendarMath, AddsUnitsKeepingTheWallTimeOrTheExactDuration) {
  const TimeZone ny = named("America/New_York");
  const Date before = at(ny, 2025, 3, 8, 12, 0);  // the day before clocks go forward
  // Days, weeks, months and years keep the wall time, hours and minutes add exact seconds. Month
  // and year steps clamp to the last day, so 31 January plus a month is 28 or 29 February. Amounts
  // outside int32 must give nullopt: cut to 32 bits, 9,999,999,999 would pass as 1,410,065,407
  // days.
  struct Case {
    Date from;
    DateUnit unit;
    std::int64_t amount;
    std::optional<Date> expected;
  } cases[] = {
      {before, DateUnit::day, 1, at(ny, 2025, 3, 9, 12, 0)},    // 23 hours later
      {before, DateUnit::hour, 24, at(ny, 2025, 3, 9, 13, 0)},  // exact hours
      {before, DateUnit::minute, 90, at(ny, 2025, 3, 8, 13, 30)},
      {before, DateUnit::week, -2, at(ny, 2025, 2, 22, 12, 0)},
      {at(ny, 2025, 1, 31), DateUnit::month, 1, at(ny, 2025, 2, 28)},
      {at(ny, 2024, 1, 31), DateUnit::month, 1, at(ny, 2024, 2, 29)},
      {at(ny, 2024, 2, 29), DateUnit::year, 1, at(ny, 2025, 2, 28)},
      {at(ny, 2025, 1, 15), DateUnit::month, -13, at(ny, 2023, 12, 15)},
      {at(ny, 2025, 3, 8, 2, 30), DateUnit::day, 1, at(ny, 2025, 3, 9, 3, 0)},  // skipped 2:30
      {before, DateUnit::day, std::int64_t{INT32_MAX} + 1, std::nullopt},
      {before, DateUnit::minute, std::int64_t{INT32_MIN} - 1, std::nullopt},
      {before, DateUnit::day, 9'999'999'999, std::nullopt},
      {before, DateUnit::year, INT32_MAX, std::nullopt},  // beyond the calendar's years
      {before, DateUnit::week, INT32_MAX, std::nullopt},
      {std::numeric_limits<double>::infinity(), DateUnit::day, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adding(c.from, c.unit, c.amount, ny), c.expected)
        << static_cast<int>(c.unit) << " " << c.amount;
  }
  // The fraction of a second survives a calendar step.
  EXPECT_EQ(adding(before + 0.25, DateUnit::day, 1, ny), at(ny, 2025, 3, 9, 12, 0) + 0.25);
}

TEST(CalendarMath, CountsWholeUnitsBetweenInstants) {
  const TimeZone ny = named("America/New_York");
  const TimeZone london = named("Europe/London");
  // Counts are whole units with the sign of the direction, so 13 days make 1 week and 14 make 2.
  // Months follow the clamped step of adding: 30 January plus one month is 28 February, which
  // counts as 1, while 28 January to 27 February falls a day short and counts as 0. The 73049 days
  // are 200 times 365 plus 49 leap days, as 1900 has none.
  struct Case {
    const TimeZone* zone;
    Date from;
    Date to;
    DateUnit unit;
    std::int64_t expected;
  } cases[] = {
      {&ny, at(ny, 2025, 3, 9), at(ny, 2025, 3, 10), DateUnit::hour, 23},
      {&ny, at(ny, 2025, 11, 2), at(ny, 2025, 11, 3), DateUnit::hour, 25},
      {&london, at(london, 2025, 3, 30), at(london, 2025, 3, 31), DateUnit::hour, 23},
      {&ny, at(ny, 2025, 3, 1), at(ny, 2025, 12, 25), DateUnit::day, 299},
      {&ny, at(ny, 2025, 12, 25), at(ny, 2025, 3, 1), DateUnit::day, -299},
      {&ny, at(ny, 2025, 1, 1), at(ny, 2025, 1, 14), DateUnit::week, 1},
      {&ny, at(ny, 2025, 1, 1), at(ny, 2025, 1, 15), DateUnit::week, 2},
      {&ny, at(ny, 2025, 1, 31), at(ny, 2025, 2, 28), DateUnit::month, 1},
      {&ny, at(ny, 2025, 1, 30), at(ny, 2025, 2, 28), DateUnit::month, 1},  // the step clamps
      {&ny, at(ny, 2025, 1, 28), at(ny, 2025, 2, 27), DateUnit::month, 0},
      {&ny, at(ny, 2025, 3, 31), at(ny, 2025, 2, 28), DateUnit::month, -1},
      {&ny, at(ny, 2024, 2, 29), at(ny, 2025, 2, 28), DateUnit::year, 1},
      {&ny, at(ny, 2024, 3, 1), at(ny, 2025, 2, 28), DateUnit::year, 0},
      {&ny, at(ny, 1900, 1, 1), at(ny, 2100, 1, 1), DateUnit::day, 73049},
      {&ny, at(ny, 2025, 1, 1), at(ny, 2025, 1, 1, 0, 59), DateUnit::minute, 59},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(unitsBetween(c.from, c.to, c.unit, *c.zone), c.expected)
        << c.from << " " << c.to << " " << static_cast<int>(c.unit);
  }
  // A NaN end has no distance to count, so the result is nullopt rather than a number.
  EXPECT_EQ(unitsBetween(0, std::numeric_limits<double>::quiet_NaN(), DateUnit::day, ny),
            std::nullopt);
}

TEST(CalendarMath, FindsWeekdaysAndMonths) {
  const TimeZone tokyo = named("Asia/Tokyo");
  // 2025-01-15 20:00 UTC is Thursday the 16th in Tokyo.
  EXPECT_EQ(weekdayOf(at(TimeZone::utc(), 2025, 1, 15, 20), tokyo), 5);
  EXPECT_EQ(weekdayOf(at(TimeZone::utc(), 2025, 1, 15, 20), TimeZone::utc()), 4);
  // Midnight in Tokyo is 15:00 UTC on 31 December 1969, a Wednesday, so this also covers an
  // instant before the epoch.
  EXPECT_EQ(weekdayOf(at(tokyo, 1970, 1, 1), TimeZone::utc()), 4);
  // Fourth Thursdays of November, as python3's calendar module lists them.
  const int thanksgiving[] = {28, 27, 26, 25, 23, 22, 28};
  // The list is indexed by year - 2024; extending the range of years needs a new entry for each.
  for (int year = 2024; year <= 2030; ++year) {
    // The arguments are year, month, weekday with 1 for Sunday, and which occurrence: here the
    // fourth Thursday.
    EXPECT_EQ(nthWeekday(year, 11, 5, 4, tokyo), at(tokyo, year, 11, thanksgiving[year - 2024]))
        << year;
  }
  EXPECT_EQ(nthWeekday(2025, 3, 1, 5, tokyo), at(tokyo, 2025, 3, 30));  // five Sundays
  EXPECT_EQ(nthWeekday(2025, 2, 1, 5, tokyo), std::nullopt);            // four
  // Weekdays run from 1 to 7, so 8 is refused instead of wrapping round to Sunday.
  EXPECT_EQ(nthWeekday(2025, 2, 8, 1, tokyo), std::nullopt);
  EXPECT_EQ(dayStart(2024, 2, 29, tokyo), at(tokyo, 2024, 2, 29));
  // dayStart refuses fields that name no real day; it does not roll them over into the next month
  // or year.
  EXPECT_EQ(dayStart(2025, 2, 29, tokyo), std::nullopt);
  EXPECT_EQ(dayStart(2025, 13, 1, tokyo), std::nullopt);
  // A zone that skipped midnight: the day starts at the first instant it has.
  const TimeZone santiago = named("America/Santiago");
  EXPECT_EQ(dayStart(2024, 9, 8, santiago), at(santiago, 2024, 9, 8, 1, 0));

  // The second value is the start of the next month, so the interval excludes its end. December
  // has to carry into the next year.
  auto february = monthInterval(at(tokyo, 2024, 2, 10, 15), tokyo);
  ASSERT_TRUE(february);
  EXPECT_EQ(february->first, at(tokyo, 2024, 2, 1));
  EXPECT_EQ(february->second, at(tokyo, 2024, 3, 1));
  auto december = monthInterval(at(tokyo, 2025, 12, 31, 23), tokyo);
  ASSERT_TRUE(december);
  EXPECT_EQ(december->second, at(tokyo, 2026, 1, 1));
}

TEST(CalendarMath, ReadsDatesStrictlyAndWhole) {
  const Date reference = at(TimeZone::utc(), 2025, 3, 1);
  // A pattern without a year gives 2000, although the reference lies in 2025; 2000 is a leap year,
  // so "feb 29" can be read. A missing day becomes 1. Two-digit years may land in either century:
  // 25 is 2025 and 99 is 1999. The whole text must match, so trailing text or a space is refused.
  struct Case {
    const char* text;
    const char* pattern;
    std::optional<ParsedDay> expected;
  } cases[] = {
      {"mar 3", "MMM d", ParsedDay{2000, 3, 3}},
      {"MAR 3", "MMM d", ParsedDay{2000, 3, 3}},
      {"feb 29", "MMM d", ParsedDay{2000, 2, 29}},
      {"march 3", "MMMM d", ParsedDay{2000, 3, 3}},
      {"3 march", "d MMMM", ParsedDay{2000, 3, 3}},
      {"mar 3 2025", "MMM d yyyy", ParsedDay{2025, 3, 3}},
      {"2025-06-01", "yyyy-MM-dd", ParsedDay{2025, 6, 1}},
      {"12/25", "M/d", ParsedDay{2000, 12, 25}},
      {"3/3/25", "M/d/yy", ParsedDay{2025, 3, 3}},
      {"3/3/99", "M/d/yy", ParsedDay{1999, 3, 3}},
      {"june 2025", "MMMM yyyy", ParsedDay{2025, 6, 1}},
      {"mar 3 2025", "MMM d", std::nullopt},  // a prefix only
      {"mar 3 ", "MMM d", std::nullopt},
      {"feb 30", "MMM d", std::nullopt},
      {"13/1", "M/d", std::nullopt},
      {"someday", "MMM d", std::nullopt},
      {"", "MMM d", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parseDateFields(c.text, c.pattern, reference), c.expected)
        << c.text << " / " << c.pattern;
  }
}

}  // namespace
}  // namespace kelvo::calendar
