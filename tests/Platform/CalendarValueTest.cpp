/*
 * Checks the calendar functions against known dates in real time zones. in() builds a Calendar and
 * at() turns wall-clock fields into an instant in that calendar's zone, so inputs and expected
 * values go through the same conversion. The cases lean on edges such as daylight-saving changes,
 * leap days and year ends, and the last test expects an empty result, not an exception, for
 * arguments out of range.
 */
#include "Platform/CalendarValue.h"

#include <gtest/gtest.h>

namespace kelvo::calendar {
namespace {

Calendar in(const char* zone, int firstWeekday = 1, int minimumDays = 1) {
  return Calendar{TimeZone::named(zone).value(), firstWeekday, minimumDays};
}

Date at(const Calendar& cal, int y, int m, int d, int hour = 0, int minute = 0) {
  return date({y, m, d, hour, minute, 0}, cal.zone()).value();
}

TEST(CalendarValue, WeekIntervalFollowsTheFirstWeekday) {
  struct Case {
    int firstWeekday;
    int day;  // in June 2025; 12 June is a Thursday
    int startDay;
  };
  // Each start is the nearest firstWeekday at or before the day. For {2, 8, 2}, 8 June is a
  // Sunday, so a Monday-first week goes back six days to 2 June.
  const Case cases[] = {
      {1, 12, 8},             // Sunday-first
      {2, 12, 9},             // Monday-first
      {2, 9, 9},              // on the first day itself
      {1, 8, 8},  {2, 8, 2},  // a Sunday ends a Monday-first week
      {7, 12, 7},             // Saturday-first
  };
  for (const auto& c : cases) {
    const Calendar cal = in("Europe/Berlin", c.firstWeekday, 4);
    auto week = weekInterval(cal, at(cal, 2025, 6, c.day, 15, 30));
    ASSERT_TRUE(week) << c.firstWeekday << " " << c.day;
    EXPECT_EQ(week->start, at(cal, 2025, 6, c.startDay)) << c.firstWeekday << " " << c.day;
    // The end is exclusive: it is midnight at the start of the next week, not the last moment of
    // this one.
    EXPECT_EQ(week->end, at(cal, 2025, 6, c.startDay + 7)) << c.firstWeekday << " " << c.day;
  }
  // A week across the new year, and one holding a daylight-saving change (167 hours).
  const Calendar monday = in("Europe/Berlin", 2, 4);
  auto newYear = weekInterval(monday, at(monday, 2025, 1, 1, 12));
  ASSERT_TRUE(newYear);
  EXPECT_EQ(newYear->start, at(monday, 2024, 12, 30));
  auto spring = weekInterval(monday, at(monday, 2025, 3, 30, 12));
  ASSERT_TRUE(spring);
  // Clocks go forward on 30 March 2025, so the week from 24 March lasts 7 * 24 - 1 hours. Dates
  // subtract to seconds.
  EXPECT_EQ(spring->end - spring->start, 167 * 3600.0);
}

TEST(CalendarValue, MonthIntervalAndAdding) {
  const Calendar cal = in("America/New_York");
  auto month = monthInterval(cal, at(cal, 2024, 2, 29, 23, 59));
  ASSERT_TRUE(month);
  EXPECT_EQ(month->start, at(cal, 2024, 2, 1));
  EXPECT_EQ(month->end, at(cal, 2024, 3, 1));

  struct Case {
    Date from;
    CalendarUnit unit;
    long long amount;
    Date expected;
  };
  // Months and years clamp to the last valid day, so 31 January plus a month is 28 February. Days
  // keep the wall clock while hours count elapsed time: 10 March minus one day must be midnight on
  // 9 March, whereas 24 hours back would be 23:00 on 8 March.
  const Case cases[] = {
      {at(cal, 2025, 1, 31), CalendarUnit::month, 1, at(cal, 2025, 2, 28)},
      {at(cal, 2024, 2, 29), CalendarUnit::year, 1, at(cal, 2025, 2, 28)},
      {at(cal, 2025, 12, 31), CalendarUnit::day, 1, at(cal, 2026, 1, 1)},
      {at(cal, 2025, 3, 1), CalendarUnit::month, -1, at(cal, 2025, 2, 1)},
      {at(cal, 2025, 5, 1), CalendarUnit::year, -1, at(cal, 2024, 5, 1)},
      {at(cal, 2025, 3, 9), CalendarUnit::hour, 12, at(cal, 2025, 3, 9, 13)},  // DST: 23-hour day
      {at(cal, 2025, 3, 8), CalendarUnit::day, 1, at(cal, 2025, 3, 9)},
      {at(cal, 2025, 3, 10), CalendarUnit::day, -1, at(cal, 2025, 3, 9)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(adding(cal, c.from, c.unit, c.amount), c.expected) << c.from << " " << c.amount;
  }
}

TEST(CalendarValue, WeekdayYearAndDays) {
  const Calendar cal = in("Asia/Tokyo", 2);
  // Sunday is 1 even in this Monday-first calendar; counting from the first weekday would give 4.
  EXPECT_EQ(weekday(cal, at(cal, 2025, 6, 12, 23)), 5);  // Thursday, whatever the first weekday
  EXPECT_EQ(weekday(cal, at(cal, 2025, 6, 8)), 1);
  EXPECT_EQ(year(cal, at(cal, 2025, 1, 1, 0, 30)), 2025);  // still 2024 in UTC
  EXPECT_EQ(startOfDay(cal, at(cal, 2025, 6, 12, 23, 59)), at(cal, 2025, 6, 12));
  EXPECT_EQ(startOfDay(cal, 2024, 2, 29), at(cal, 2024, 2, 29));
  // São Paulo skipped midnight on 4 November 2018: the day starts at 01:00.
  const Calendar brazil = in("America/Sao_Paulo");
  EXPECT_EQ(startOfDay(brazil, 2018, 11, 4), at(brazil, 2018, 11, 4, 1));
}

TEST(CalendarValue, OutOfRangeGivesNothing) {
  const Calendar cal = in("UTC");
  // Fields must not roll over: 30 February is refused, not read as 2 March.
  EXPECT_EQ(startOfDay(cal, 2025, 2, 30), std::nullopt);
  EXPECT_EQ(startOfDay(cal, 2025, 13, 1), std::nullopt);
  EXPECT_EQ(startOfDay(cal, 2025, 0, 1), std::nullopt);
  EXPECT_EQ(startOfDay(cal, 2025, 1, 0), std::nullopt);
  EXPECT_EQ(adding(cal, 0, CalendarUnit::day, 1LL << 40), std::nullopt);
  EXPECT_EQ(adding(cal, 0, CalendarUnit::year, 5'000'000), std::nullopt);
  EXPECT_EQ(startOfDay(cal, std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(weekday(cal, std::numeric_limits<double>::infinity()), std::nullopt);
  // The Calendar can be built with a first weekday of 0 or 8 minimum days; it is the query that
  // returns nothing.
  EXPECT_EQ(weekInterval(Calendar{TimeZone::utc(), 0, 1}, 0), std::nullopt);
  EXPECT_EQ(monthInterval(Calendar{TimeZone::utc(), 1, 8}, 0), std::nullopt);
}

}  // namespace
}  // namespace kelvo::calendar
