// The calendar side of the day as the rest of the assistant sees it: `CalendarSlot`, the one
// record for a calendar event of the day that the agenda, meeting mode and the spoken day
// summary all take, and `DayStatus`, the short texts made from slots.
//
// Plain values and pure functions, safe from any thread. The current time and the user's time
// zone (the calendar is always the Gregorian one) are parameters.
#pragma once

#include <optional>
#include <string>

#include "Platform/Calendar.h"

namespace kelvo {

struct CalendarSlot {
  std::string title;  // shown unchanged
  Date start = 0;
  Date end = 0;                     // no order between start and end is enforced
  std::optional<std::string> link;  // the video-meeting link, as its URL text
  bool operator==(const CalendarSlot&) const = default;
};

namespace DayStatus {

// The 12-hour clock of `date` in `zone`: the hour (12 for 0 and 12), ":" and two minute digits
// only when the minute is not 0, then "am" or "pm" ("9:05am", "3pm", "12am"). A date the
// calendar cannot read counts as midnight.
std::string clock(Date date, const calendar::TimeZone& zone);

}  // namespace DayStatus

}  // namespace kelvo
