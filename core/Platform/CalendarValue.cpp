#include "Platform/CalendarValue.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>

namespace kelvo::calendar {
namespace {

// About 2.7 million years each way, as in Calendar.cpp: well inside what ICU computes exactly.
constexpr double kMaxMagnitude = 8.64e13;

bool representable(Date date) {
  return std::isfinite(date) && std::fabs(date) <= kMaxMagnitude;
}

bool validRules(const Calendar& cal) {
  return cal.firstWeekday >= 1 && cal.firstWeekday <= 7 && cal.minimumDaysInFirstWeek >= 1 &&
         cal.minimumDaysInFirstWeek <= 7;
}

// An ICU calendar in the value's zone and week rules, set to `date`, or null when that cannot
// be done. Lenient, so that adding carries into larger fields; a skipped wall time moves past
// the gap and a repeated one takes its first occurrence.
std::unique_ptr<icu::GregorianCalendar> at(const Calendar& cal, Date date) {
  if (!validRules(cal) || !representable(date)) return nullptr;
  const std::string& id = cal.zone.id();
  icu::TimeZone* zone = icu::TimeZone::createTimeZone(
      icu::UnicodeString::fromUTF8(icu::StringPiece(id.data(), static_cast<int32_t>(id.size()))));
  UErrorCode status = U_ZERO_ERROR;
  auto out = std::make_unique<icu::GregorianCalendar>(zone, icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return nullptr;
  out->setGregorianChange(U_DATE_MIN, status);
  out->setLenient(true);
  out->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  out->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  out->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(cal.firstWeekday));
  out->setMinimalDaysInFirstWeek(static_cast<uint8_t>(cal.minimumDaysInFirstWeek));
  out->setTime(date * 1000.0, status);
  if (U_FAILURE(status)) return nullptr;
  return out;
}

std::optional<Date> instant(icu::Calendar& cal) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate millis = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  const Date result = millis / 1000.0;
  if (!representable(result)) return std::nullopt;
  return result;
}

std::optional<int> field(icu::Calendar& cal, UCalendarDateFields which) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t value = cal.get(which, status);
  if (U_FAILURE(status)) return std::nullopt;
  return value;
}

// Moves `cal` to the first instant of its day.
bool toStartOfDay(icu::Calendar& cal) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t y = cal.get(UCAL_EXTENDED_YEAR, status);
  const int32_t m = cal.get(UCAL_MONTH, status);
  const int32_t d = cal.get(UCAL_DATE, status);
  if (U_FAILURE(status)) return false;
  cal.clear();
  cal.set(UCAL_EXTENDED_YEAR, y);
  cal.set(UCAL_MONTH, m);
  cal.set(UCAL_DATE, d);
  return true;
}

// Adds `amount` of `which`, refusing amounts beyond what ICU's 32-bit field arithmetic takes.
bool add(icu::Calendar& cal, UCalendarDateFields which, long long amount) {
  if (amount < INT32_MIN || amount > INT32_MAX) return false;
  UErrorCode status = U_ZERO_ERROR;
  cal.add(which, static_cast<int32_t>(amount), status);
  return U_SUCCESS(status);
}

}  // namespace

std::optional<Date> startOfDay(const Calendar& cal, Date date) {
  auto c = at(cal, date);
  if (!c || !toStartOfDay(*c)) return std::nullopt;
  return instant(*c);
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
  const int back = (*day - cal.firstWeekday + 7) % 7;
  if (!add(*c, UCAL_DATE, -back) || !toStartOfDay(*c)) return std::nullopt;
  auto start = instant(*c);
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
  if (!start || !add(*c, UCAL_MONTH, 1)) return std::nullopt;
  auto end = instant(*c);
  if (!end) return std::nullopt;
  return DateInterval{*start, *end};
}

std::optional<int> weekday(const Calendar& cal, Date date) {
  auto c = at(cal, date);
  if (!c) return std::nullopt;
  return field(*c, UCAL_DAY_OF_WEEK);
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
  c->clear();
  c->set(UCAL_EXTENDED_YEAR, y);
  c->set(UCAL_MONTH, month - 1);
  c->set(UCAL_DATE, 1);
  UErrorCode status = U_ZERO_ERROR;
  const int32_t days = c->getActualMaximum(UCAL_DATE, status);
  if (U_FAILURE(status) || day > days) return std::nullopt;
  c->set(UCAL_DATE, day);
  return instant(*c);
}

}  // namespace kelvo::calendar
