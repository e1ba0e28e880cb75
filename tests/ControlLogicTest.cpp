#include "ControlLogic.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

const calendar::Calendar kNewYork(*calendar::TimeZone::named("America/New_York"), "en_US");

// 2025-03-04 00:00 in New York (UTC-5).
constexpr Date kDay = 1741064400;

TEST(DayStatus, JoinableFromFifteenMinutesBeforeTheStartUntilTheEnd) {
  const Date start = kDay + 10 * 3600;
  const CalendarSlot meeting{"Standup", start, start + 1800, "https://example.com/j/1"};
  const CalendarSlot noLink{"Lunch", start - 3600, start + 3600, std::nullopt};
  EXPECT_EQ(DayStatus::joinable(start - 900, {meeting}), meeting);
  EXPECT_EQ(DayStatus::joinable(start - 901, {meeting}), std::nullopt);
  EXPECT_EQ(DayStatus::joinable(start + 1800, {meeting}), std::nullopt);
  EXPECT_EQ(DayStatus::joinable(start, {noLink}), std::nullopt);
  CalendarSlot earlier = meeting;
  earlier.title = "Earlier";
  earlier.start -= 60;
  CalendarSlot twin = meeting;
  twin.title = "Twin";
  EXPECT_EQ(DayStatus::joinable(start, {meeting, earlier}), earlier);
  EXPECT_EQ(DayStatus::joinable(start, {twin, meeting}), twin);
}

TEST(DayStatus, ShortClock) {
  struct Case {
    int hour, minute;
    const char* text;
  };
  const Case cases[] = {{0, 0, "12am"},      {12, 0, "12pm"},   {13, 5, "1:05pm"},
                        {23, 59, "11:59pm"}, {9, 30, "9:30am"}, {0, 5, "12:05am"}};
  for (const Case& c : cases) {
    EXPECT_EQ(DayStatus::clock(kDay + c.hour * 3600 + c.minute * 60, kNewYork), c.text);
  }
}

}  // namespace
}  // namespace kelvo
