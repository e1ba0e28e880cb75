// The calendar side of the quick controls: the one record for a calendar event of the day,
// the meeting that can be joined now and the short 12-hour clock of status lines.
//
// Pure functions over values; call them from any thread. The current time and the user's
// calendar are always parameters.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

// One calendar event of the day.
struct CalendarSlot {
  std::string title;
  Date start = 0;
  Date end = 0;
  // The video-meeting link, absent unless given.
  std::optional<std::string> link;
  bool operator==(const CalendarSlot&) const = default;
};

namespace DayStatus {

// Of the slots with a link that run from 15 minutes before their start until their end at
// `now`, the one with the earliest start (the earlier in the list on equal starts).
std::optional<CalendarSlot> joinable(Date now, const std::vector<CalendarSlot>& slots);

// The 12-hour clock of `date` in the calendar: "9am", "9:30am", "12pm".
std::string clock(Date date, const calendar::Calendar& calendar);

}  // namespace DayStatus
}  // namespace kelvo
