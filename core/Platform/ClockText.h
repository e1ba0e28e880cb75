// A minute of the day as the clock text of a calendar's locale: the hour alone for a whole
// hour ("9 AM", "09 Uhr", "9時"), hour and minutes otherwise ("9:05 AM", "09:05"), in the
// locale's 12- or 24-hour style. A narrow no-break space (U+202F) becomes a plain " ".
//
// Only hours and minutes are shown, so the text is formatted at a fixed day in UTC, where no
// clock change or historic offset can move them. Safe from any thread at the same time: the
// locale's patterns are found once and shared, each thread keeps its own formatters.
#pragma once

#include <cstdint>
#include <string>

#include "Platform/Calendar.h"

namespace kelvo::ClockText {

// `minute` is first taken modulo 1440 (rounding toward minus infinity, so -5 is 23:55).
std::string string(std::int64_t minute, const calendar::Calendar& calendar);

}  // namespace kelvo::ClockText
