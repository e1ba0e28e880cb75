// The calendar operations that date words need, over the `Calendar` value of Calendar.h:
// start of day, adding days, hours, months or years, the week or month holding an instant,
// the weekday, the year, and the instant of a given day.
//
// They work on the value's own ICU calendar (its zone and week rules); nothing reads the
// clock or the process locale. Every function is pure and safe from any thread at the same
// time. Failures are values: nothing for an instant that is not finite or lies beyond what
// the calendar can represent, for an amount out of range, or for week rules out of range.
#pragma once

#include <optional>

#include "Platform/Calendar.h"

namespace kelvo::calendar {

// A half-open interval of time [start, end).
struct DateInterval {
  Date start = 0;
  Date end = 0;
  bool operator==(const DateInterval&) const = default;
};

enum class CalendarUnit { day, hour, month, year };

// The first instant of the day holding `date`.
std::optional<Date> startOfDay(const Calendar& cal, Date date);

// `date` moved by `amount` units, carrying into larger units: days and months keep the wall
// time (a day across a daylight-saving change is 23 or 25 hours), hours are exact hours, and
// a month or year landing on a day the month lacks takes the month's last day (31 January
// plus one month is the last day of February).
std::optional<Date> adding(const Calendar& cal, Date date, CalendarUnit unit, long long amount);

// The week (starting on `firstWeekday`) or the month that holds `date`, from its first
// instant to the first instant of the next one.
std::optional<DateInterval> weekInterval(const Calendar& cal, Date date);
std::optional<DateInterval> monthInterval(const Calendar& cal, Date date);

// 1 for Sunday to 7 for Saturday, whatever the first weekday.
std::optional<int> weekday(const Calendar& cal, Date date);

// The calendar year holding `date` (not the week-numbering year).
std::optional<int> year(const Calendar& cal, Date date);

// The first instant of the day `year`-`month`-`day`; fields out of range are refused, not
// rolled over (30 February is nothing).
std::optional<Date> startOfDay(const Calendar& cal, int year, int month, int day);

// The first instant after `after` whose wall time is `hour`:`minute` (on `weekday`, 1 for
// Sunday, when given). A wall time skipped by a daylight-saving change is taken as the
// first instant after the gap; one that occurs twice counts once, at its first occurrence.
// Nothing for fields out of range.
std::optional<Date> nextDate(const Calendar& cal, Date after, int hour, int minute,
                             std::optional<int> weekday = std::nullopt);

}  // namespace kelvo::calendar
