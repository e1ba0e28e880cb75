// Calendar services beyond Calendar.h that the launcher's calculators need: the list of the
// time-zone database's identifiers, short zone names in US English, zones of a fixed offset,
// calendar steps and counts, weekdays, months, and strict reading of dates by a pattern.
// Every calendar rule is the proleptic Gregorian one, in a zone passed in.
//
// Pure functions over ICU's data; safe to call from any thread at the same time.
#pragma once

#include "Platform/Calendar.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::calendar {

// Every identifier ICU knows, in ICU's order, except the "Etc/" ones (whose "GMT+5" means
// five hours behind, the opposite of what people mean). Old and new names both appear
// ("Asia/Calcutta" and "Asia/Kolkata"). Built once.
const std::vector<std::string>& zoneIdentifiers();

// The zones of places by their current names (America/New_York, Asia/Kolkata, Europe/Kyiv;
// not US/Eastern, Asia/Calcutta or Etc/GMT+5), in ascending order of identifier, each once:
// the zone list of the system's time-zone data (Debian's tzdata), since ICU's canonical
// identifiers are the old names. Empty when that data is not installed. Built once.
const std::vector<std::string>& canonicalLocationZoneIdentifiers();

// `id` under its current name: a name the system's time-zone data links to a zone (an old
// name such as "Asia/Calcutta", an alias such as "US/Eastern") gives that zone's name; any
// other text comes back unchanged. For comparing zones named either way.
std::string currentZoneIdentifier(std::string_view id);

// The short name of `zone` at `date` as US English writes it ("PST", "GMT+9" where the
// locale has none); empty when the date is not representable.
std::string shortZoneName(const TimeZone& zone, Date date);

// The zone `seconds` ahead of GMT (behind when negative), kept to whole minutes; nothing
// of 24 hours or more.
std::optional<TimeZone> fixedOffsetZone(int seconds);

// The unit of a calendar step or count.
enum class DateUnit { minute, hour, day, week, month, year };

// `date` moved by `amount` units in `zone`. Minutes and hours are exact; days and weeks keep
// the wall time (a day across a daylight-saving change is 23 or 25 hours, a skipped wall time
// moves past the gap); months and years keep the day of the month where the target month has
// it and take its last day where it does not (31 January plus one month is the last day of
// February). Nothing when `amount` does not fit 32 signed bits or the result is beyond what
// the calendar represents.
std::optional<Date> adding(Date date, DateUnit unit, std::int64_t amount, const TimeZone& zone);

// How many whole units lie between `from` and `to` in `zone`: the largest count n (towards
// zero) for which `from` moved by n units has not passed `to`; negative when `to` is earlier.
// Nothing when either instant is not representable.
std::optional<std::int64_t> unitsBetween(Date from, Date to, DateUnit unit, const TimeZone& zone);

// 1 for Sunday to 7 for Saturday, of the day that holds `date` in `zone`.
std::optional<int> weekdayOf(Date date, const TimeZone& zone);

// The first instant of the day `year`-`month`-`day` in `zone`. Fields are checked, not
// rolled over: 29 February of a common year is nothing.
std::optional<Date> dayStart(int year, int month, int day, const TimeZone& zone);

// The first instant of the `ordinal`-th (1 to 5) `weekday` (1 = Sunday ... 7 = Saturday) of
// the month; nothing when the month has no such day.
std::optional<Date> nthWeekday(int year, int month, int weekday, int ordinal, const TimeZone& zone);

// The month that holds `date` in `zone`: its first instant and the first instant of the next.
std::optional<std::pair<Date, Date>> monthInterval(Date date, const TimeZone& zone);

// Year, month and day read from a text by a date pattern.
struct ParsedDay {
  int year = 2000;
  int month = 1;
  int day = 1;
  bool operator==(const ParsedDay&) const = default;
};

// Reads `text` (matched without regard to case) with an ICU date pattern in en_US_POSIX, not
// leniently, and only when the whole text is used: ICU would otherwise accept a prefix ("mar
// 3 2025" under "MMM d"). Fields the pattern lacks keep 2000-01-01, a leap year, so "feb 29"
// parses under "MMM d". A two-digit year falls in the hundred years that start 80 years
// before `reference`. Only fields are read, so no zone is involved.
std::optional<ParsedDay> parseDateFields(std::string_view text, std::string_view pattern,
                                         Date reference);

}  // namespace kelvo::calendar
