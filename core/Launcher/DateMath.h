// Dates typed into the launcher: one date expression resolved to an instant ("tomorrow",
// "eom", "christmas", "thanksgiving", "next friday", "march 3rd", "12/25", "2025-06-01"), and
// the questions built on it: spans until or since a day ("days until christmas"), the day of
// a date ("what day is march 3"), a date moved by an amount ("in 3 days", "2 weeks ago",
// "christmas + 3 days") and Unix time in both directions ("unix time", "unix 1700000000").
//
// The caller passes the current instant and the zone of the user's Gregorian calendar; every
// day is a day of that zone. Pure functions over tables built once; safe from any thread.
#pragma once

#include "Platform/CalendarMath.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvo::DateMath {

using calendar::DateUnit;
using calendar::TimeZone;

struct Answer {
  enum class Kind { span, date, timestamp };
  Kind kind = Kind::date;
  std::int64_t value = 0;  // `span`: whole units; `timestamp`: seconds since 1970
  std::string unit;        // `span`: "day" or "days" ...
  Date date = 0;           // `span`: the day it runs to or from; `date`: the instant
  bool past = false;       // `span`: a "since" question

  static Answer span(std::int64_t value, std::string unit, Date date, bool past) {
    return {Kind::span, value, std::move(unit), date, past};
  }
  static Answer at(Date date) { return {Kind::date, 0, {}, date, false}; }
  static Answer timestamp(std::int64_t seconds) { return {Kind::timestamp, seconds, {}, 0, false}; }
  bool operator==(const Answer&) const = default;
};

// Texts longer than this many user-perceived characters are not read: voice reaches these
// parsers without the launcher's 200-character window.
inline constexpr std::size_t kMaxLength = 1000;

// Named days of the year, by lower-case name: (month, day).
const std::map<std::string, std::pair<int, int>, std::less<>>& holidays();

// The instant a date expression names, or nothing. Days named without a year take the next
// occurrence on or after today (`preferFuture`) or the last one on or before today.
std::optional<Date> date(std::string_view text, Date now, const TimeZone& zone, bool preferFuture);

// A date question, or nothing.
std::optional<Answer> parse(std::string_view text, Date now, const TimeZone& zone);

// An offset expression, already normalised by `parse` ("in 3 days", "2 weeks ago",
// "christmas + 3 days").
std::optional<Date> offset(std::string_view text, Date now, const TimeZone& zone);

// The unit of a span question and its singular name ("days" is a day, "day").
std::optional<std::pair<DateUnit, std::string>> spanUnit(std::string_view word);
// The unit of an offset ("wks", "min", "y" ...).
std::optional<DateUnit> component(std::string_view word);
// "3 days", "3d", "10min", "-2 wks": a whole amount and its unit.
std::optional<std::pair<std::int64_t, DateUnit>> amountUnit(std::string_view text);

}  // namespace kelvo::DateMath
