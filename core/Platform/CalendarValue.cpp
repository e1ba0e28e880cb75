/*
 * Answers calendar questions with ICU field arithmetic: an operation either asks the Calendar
 * value directly or takes this thread's clone through at(), changes its fields and reads the
 * resulting instant back. Steps run in a fixed order, because each starts from the fields the last
 * one left. A failed ICU status or an unusable date ends in an empty result.
 */
#include "Platform/CalendarValue.h"

#include <unicode/gregocal.h>

#include <climits>
#include <cstdint>

#include "Platform/CalendarIcu.h"

namespace kelvo::calendar {
namespace {

using icuwork::instant;
using icuwork::toStartOfDay;

// This thread's clone of the value's ICU calendar, set to `date`; null when that cannot be.
icu::Calendar* at(const Calendar& cal, Date date) {
  auto* work = icuwork::working(cal);
  if (!work || !icuwork::setDate(*work->cal, date)) return nullptr;
  return work->cal;
}

std::optional<int> field(icu::Calendar& cal, UCalendarDateFields which) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t value = cal.get(which, status);
  if (U_FAILURE(status)) return std::nullopt;
  return value;
}

// Adds `amount` of `which`, refusing amounts beyond what ICU's 32-bit field arithmetic takes.
bool add(icu::Calendar& cal, UCalendarDateFields which, long long amount) {
  // The check comes before the cast: 3,000,000,000 would otherwise wrap to -1,294,967,296 and move
  // the date backwards.
  if (amount < INT32_MIN || amount > INT32_MAX) return false;
  UErrorCode status = U_ZERO_ERROR;
  cal.add(which, static_cast<int32_t>(amount), status);
  return U_SUCCESS(status);
}

}  // namespace

std::optional<Date> startOfDay(const Calendar& cal, Date date) {
  return cal.startOfDay(date);
}

std::optional<Date> adding(const Calendar& cal, Date date, CalendarUnit unit, long long amount) {
  auto c = at(cal, date);
  if (!c) return std::nullopt;
  UCalendarDateFields which = UCAL_DATE;
  switch (unit) {
    case CalendarUnit::day:
      which = UCAL_DATE;
      break;
    case CalendarUnit::hour:
      which = UCAL_HOUR_OF_DAY;
      break;
    case CalendarUnit::month:
      which = UCAL_MONTH;
      break;
    case CalendarUnit::year:
      // The extended year counts straight through zero with no era, so a positive amount moves
      // forward in time before year 1 as well.
      which = UCAL_EXTENDED_YEAR;
      break;
  }
  if (!add(*c, which, amount)) return std::nullopt;
  return instant(*c);
}

std::optional<DateInterval> weekInterval(const Calendar& cal, Date date) {
  auto c = at(cal, date);
  if (!c) return std::nullopt;
  auto day = field(*c, UCAL_DAY_OF_WEEK);
  if (!day) return std::nullopt;
  // Adding 7 keeps the remainder from going negative: with Monday (2) first, Sunday (1) gives (1 -
  // 2 + 7) % 7 = 6 days back and Wednesday (4) gives 2.
  const int back = (*day - cal.firstWeekday() + 7) % 7;
  if (!add(*c, UCAL_DATE, -back) || !toStartOfDay(*c)) return std::nullopt;
  auto start = instant(*c);
  // The calendar still stands at the week's start, and seven calendar days, not 168 hours, lead to
  // the end when the clocks change in between.
  if (!start || !add(*c, UCAL_DATE, 7)) return std::nullopt;
  auto end = instant(*c);
  if (!end) return std::nullopt;
  return DateInterval{*start, *end};
}

std::optional<DateInterval> monthInterval(const Calendar& cal, Date date) {
  auto c = at(cal, date);
  if (!c) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  c->set(UCAL_DATE, 1);
  (void)c->get(UCAL_DATE, status);  // settle the fields before clearing the time of day
  if (U_FAILURE(status) || !toStartOfDay(*c)) return std::nullopt;
  auto start = instant(*c);
  // Counting from the 1st, which every month has, the step never falls back to a shorter month's
  // last day.
  if (!start || !add(*c, UCAL_MONTH, 1)) return std::nullopt;
  auto end = instant(*c);
  if (!end) return std::nullopt;
  return DateInterval{*start, *end};
}

std::optional<int> weekday(const Calendar& cal, Date date) {
  return cal.weekday(date);
}

std::optional<int> year(const Calendar& cal, Date date) {
  auto c = at(cal, date);
  if (!c) return std::nullopt;
  return field(*c, UCAL_EXTENDED_YEAR);
}

std::optional<Date> startOfDay(const Calendar& cal, int y, int month, int day) {
  if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
  if (y < -2'000'000 || y > 2'000'000) return std::nullopt;
  auto c = at(cal, 0);
  if (!c) return std::nullopt;
  // Drops the time of day that instant 0 has in this zone, which would otherwise stay in the
  // result.
  c->clear();
  c->set(UCAL_EXTENDED_YEAR, y);
  c->set(UCAL_MONTH, month - 1);
  c->set(UCAL_DATE, 1);
  UErrorCode status = U_ZERO_ERROR;
  // Day 1 is set first so that the month cannot roll over while its length is asked: 30 February
  // 2025 finds 28 days and is refused.
  const int32_t days = c->getActualMaximum(UCAL_DATE, status);
  if (U_FAILURE(status) || day > days) return std::nullopt;
  c->set(UCAL_DATE, day);
  return instant(*c);
}

std::optional<Date> nextDate(const Calendar& cal, Date after, int hour, int minute,
                             std::optional<int> weekday) {
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59) return std::nullopt;
  if (weekday && (*weekday < 1 || *weekday > 7)) return std::nullopt;
  // Today's time may already have passed, so a week and a day cover every weekday.
  for (std::int64_t days = 0; days <= 8; ++days) {
    auto day = cal.startOfDay(after, days);
    if (!day) return std::nullopt;
    if (weekday && cal.weekday(*day) != *weekday) continue;
    auto candidate = cal.date(*day, hour, minute);
    // Strictly later: asked on Monday at 09:00 for Monday 09:00, day 0 is passed over and day 7
    // answers.
    if (candidate && *candidate > after) return candidate;
  }
  return std::nullopt;
}

}  // namespace kelvo::calendar
