/*
 * Checks how DayStatus::clock writes an instant when given only a time zone: twelve-hour text that
 * leaves out the minutes on the hour, with midnight as 12am and noon as 12pm.
 */
#include "ControlLogic/DayStatus.h"

#include <limits>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(DayStatus, ClockReadsTwelveHours) {
  const auto zone = *calendar::TimeZone::named("America/New_York");
  struct Row {
    int hour;
    int minute;
    const char* text;
  };
  const Row rows[] = {{0, 0, "12am"},    {12, 0, "12pm"},  {13, 5, "1:05pm"}, {23, 59, "11:59pm"},
                      {0, 5, "12:05am"}, {9, 5, "9:05am"}, {15, 0, "3pm"},    {15, 30, "3:30pm"}};
  for (const Row& row : rows) {
    const Date date = *calendar::date({2026, 3, 4, row.hour, row.minute, 0}, zone);
    EXPECT_EQ(DayStatus::clock(date, zone), row.text) << row.hour << ":" << row.minute;
  }
  // The zone is the one passed, never the process's.
  EXPECT_EQ(DayStatus::clock(0, calendar::TimeZone::utc()), "12am");
  // Tokyo is nine hours ahead, so the instant that reads midnight in UTC reads 9am there.
  EXPECT_EQ(DayStatus::clock(0, *calendar::TimeZone::named("Asia/Tokyo")), "9am");
  EXPECT_EQ(DayStatus::clock(std::numeric_limits<double>::quiet_NaN(), zone), "12am");
}

}  // namespace
}  // namespace kelvo
