/*
 * Computes with whole calendar units on top of `components` and `calendar::date`, and serves the
 * zone names and links known to ICU and the system's tzdata files. An instant is split into local
 * fields, the fields are changed as plain integers, and `calendar::date` turns them back, settling
 * skipped and repeated wall times. `unitsBetween` is defined through `adding`, so counting and
 * stepping follow the same rules. The zone tables are built once on first use and then only read,
 * while the parser's ICU objects belong to one thread each. An operation that cannot give a result
 * returns nothing.
 */
#include "Platform/CalendarMath.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/strenum.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "Platform/CalendarIcu.h"
#include "Platform/Files.h"
#include "Platform/Text.h"

namespace kelvo::calendar {

const std::vector<std::string>& zoneIdentifiers() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> out;
    std::unique_ptr<icu::StringEnumeration> all(icu::TimeZone::createEnumeration());
    if (!all) return out;
    UErrorCode status = U_ZERO_ERROR;
    while (const icu::UnicodeString* id = all->snext(status)) {
      if (U_FAILURE(status)) break;
      // `toUTF8String` appends, so each name needs a fresh string.
      std::string utf8;
      id->toUTF8String(utf8);
      // Only the prefix counts: "Etc/GMT+5" is dropped, a plain "UTC" would stay.
      if (utf8.rfind("Etc/", 0) == 0) continue;
      out.push_back(std::move(utf8));
    }
    return out;
  }();
  return ids;
}

namespace {

// Debian's tzdata package: its zone list ("zone.tab") and the compiled source of the whole
// database ("tzdata.zi"), which holds the links from old and alias names to current zones.
constexpr const char* kZoneListPath = "/usr/share/zoneinfo/zone.tab";
constexpr const char* kZoneSourcePath = "/usr/share/zoneinfo/tzdata.zi";
// 8 × 1,048,576 = 8,388,608 bytes, applied to each file separately.
constexpr std::uint64_t kZoneDataMaxBytes = 8u << 20;

// Whether `name` reads as a zone identifier of the database ("America/Port-au-Prince").
bool isZoneName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
           c == '_' || c == '-' || c == '+';
  });
}

struct SystemZones {
  std::vector<std::string> locations;        // current names, ascending, each once
  std::map<std::string, std::string> links;  // a link's name to the name it points at
};

// The two files are read independently: when one gives nothing, its member stays empty and the
// other is still filled.
const SystemZones& systemZones() {
  static const SystemZones zones = [] {
    SystemZones out;
    // zone.tab: country code, coordinates, zone name, comments; separated by tabs.
    if (auto list = files::readFile(kZoneListPath, kZoneDataMaxBytes)) {
      for (std::string_view line : text::splitDroppingEmpty(*list, '\n')) {
        if (line.starts_with('#')) continue;
        auto fields = text::splitDroppingEmpty(line, '\t');
        // The fourth column, comments, may be missing, so three fields are enough.
        if (fields.size() >= 3 && isZoneName(fields[2])) out.locations.emplace_back(fields[2]);
      }
    }
    // `std::unique` drops only neighbouring duplicates, so the sort must come first.
    std::sort(out.locations.begin(), out.locations.end());
    out.locations.erase(std::unique(out.locations.begin(), out.locations.end()),
                        out.locations.end());
    // tzdata.zi: a link is the line "L <target> <name>".
    if (auto source = files::readFile(kZoneSourcePath, kZoneDataMaxBytes)) {
      for (std::string_view line : text::splitDroppingEmpty(*source, '\n')) {
        if (!line.starts_with("L ")) continue;
        auto fields = text::splitDroppingEmpty(line, ' ');
        if (fields.size() == 3 && isZoneName(fields[1]) && isZoneName(fields[2])) {
          // The line puts the target first, but lookups go from the link's name, so the last field
          // is the key. A later line for the same name replaces the earlier one.
          out.links.insert_or_assign(std::string(fields[2]), std::string(fields[1]));
        }
      }
    }
    return out;
  }();
  return zones;
}

}  // namespace

const std::vector<std::string>& canonicalLocationZoneIdentifiers() {
  return systemZones().locations;
}

// Follows links from old names to the current one. A name that is no link, an unknown one
// included, comes back unchanged.
std::string currentZoneIdentifier(std::string_view id) {
  const auto& links = systemZones().links;
  std::string current(id);
  // The data links straight to zones; a few steps more cover a chain, and a loop ends.
  for (int step = 0; step < 8; ++step) {
    auto next = links.find(current);
    if (next == links.end()) break;
    current = next->second;
  }
  return current;
}

// The name depends on the date as well as the zone: America/New_York is "EST" in January and "EDT"
// in July. Instants that are not finite or are too far away give the empty text.
std::string shortZoneName(const TimeZone& zone, Date date) {
  if (!std::isfinite(date) || std::fabs(date) > 1e14) return {};
  // A POSIX rule has no entry in ICU's database: its name is the one Calendar.h writes.
  if (zone.isPosixRule()) return format(date, "zzz", zone);
  return format(date, "zzz", zone, "en_US");
}

// Positive seconds lie east of Greenwich, the reverse of a POSIX rule. Odd seconds are dropped:
// -19830 gives 330 minutes and "GMT-05:30". The largest offset is 23:59; 86400 seconds make 1440
// minutes and give nothing.
std::optional<TimeZone> fixedOffsetZone(int seconds) {
  int minutes = std::abs(seconds) / 60;
  if (minutes >= 24 * 60) return std::nullopt;
  char id[16];
  std::snprintf(id, sizeof id, "GMT%c%02d:%02d", seconds < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return TimeZone::named(id);
}

}  // namespace kelvo::calendar

namespace kelvo::calendar {
namespace {

using icuwork::posixLocale;
using icuwork::representable;

using calendar::daysFromCivil;

bool isLeapYear(std::int64_t y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// `m` indexes the table unchecked, so callers must pass 1...12.
int daysInMonth(std::int64_t y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// 1 = Sunday ... 7 = Saturday; 1970-01-01 was a Thursday.
int weekdayOfCivil(std::int64_t y, int m, int d) {
  std::int64_t days = daysFromCivil(y, m, d);
  // Day 0 gives 4 + 1 = 5, Thursday. The second modulo serves days before 1970, where `%` can be
  // negative: day -5 gives -1, then 6, then 7, Saturday.
  return static_cast<int>(((days + 4) % 7 + 7) % 7) + 1;
}

// Guards the casts into the `int` fields of `DateComponents`. Bounding an amount this way also
// keeps its products with 7 or 12 well inside 64 bits.
bool fitsInt(std::int64_t v) {
  return v >= INT32_MIN && v <= INT32_MAX;
}

// The fields of `date` moved by whole days or months; the fraction of a second is kept.
std::optional<Date> withFields(Date date, const DateComponents& fields, const TimeZone& zone) {
  auto moved = calendar::date(fields, zone);
  if (!moved) return std::nullopt;
  // The fields hold whole seconds rounded down, so the fraction is measured from the floor too:
  // -0.25 keeps 0.75, before 1970 as after.
  Date result = *moved + (date - std::floor(date));
  if (!representable(result)) return std::nullopt;
  return result;
}

// A first guess of the whole units between two instants, which `unitsBetween` then corrects
// by stepping: usually exact, off by one near a daylight-saving change or a month's end.
std::int64_t estimate(const DateComponents& a, const DateComponents& b, DateUnit unit) {
  switch (unit) {
    case DateUnit::day:
    case DateUnit::week: {
      std::int64_t days =
          daysFromCivil(b.year, b.month, b.day) - daysFromCivil(a.year, a.month, a.day);
      return unit == DateUnit::day ? days : days / 7;
    }
    case DateUnit::month:
      // The day of the month is ignored, so January 31 to March 1 is guessed as 2 months and later
      // corrected to 1.
      return (static_cast<std::int64_t>(b.year) - a.year) * 12 + (b.month - a.month);
    case DateUnit::year:
      return static_cast<std::int64_t>(b.year) - a.year;
    case DateUnit::minute:
    case DateUnit::hour:
      break;
  }
  return 0;
}

}  // namespace

// Minutes and hours are elapsed time; larger units keep the wall-clock time. Across a spring clock
// change one day may therefore be 23 hours long, while adding 24 hours lands an hour later on the
// clock.
std::optional<Date> adding(Date date, DateUnit unit, std::int64_t amount, const TimeZone& zone) {
  if (!representable(date) || !fitsInt(amount)) return std::nullopt;
  if (unit == DateUnit::minute || unit == DateUnit::hour) {
    Date result = date + static_cast<double>(amount) * (unit == DateUnit::hour ? 3600.0 : 60.0);
    if (!representable(result)) return std::nullopt;
    return result;
  }
  auto fields = components(date, zone);
  if (!fields) return std::nullopt;
  if (unit == DateUnit::day || unit == DateUnit::week) {
    // The day may leave its month here, since `calendar::date` rolls it over: January 31 plus one
    // week is day 38, February 7.
    std::int64_t day = fields->day + amount * (unit == DateUnit::week ? 7 : 1);
    if (!fitsInt(day)) return std::nullopt;
    fields->day = static_cast<int>(day);
    return withFields(date, *fields, zone);
  }
  // Months are counted from January of year 0, so a carry into the year is plain division:
  // November 2025 plus 3 is 24313, which is year 2026, remainder 1, February.
  std::int64_t months = static_cast<std::int64_t>(fields->year) * 12 + (fields->month - 1) +
                        amount * (unit == DateUnit::year ? 12 : 1);
  // Division truncates toward zero, so negative counts are shifted to round down: -1 gives year -1
  // and month 12, not a month below 1.
  std::int64_t year = months >= 0 ? months / 12 : (months - 11) / 12;
  int month = static_cast<int>(months - year * 12) + 1;
  if (!fitsInt(year)) return std::nullopt;
  fields->year = static_cast<int>(year);
  fields->month = month;
  // Without this, January 31 plus one month would roll over into March; it gives the last day of
  // February instead. The lost days do not return when the month is subtracted again.
  fields->day = std::min(fields->day, daysInMonth(year, month));
  return withFields(date, *fields, zone);
}

// The count is negative when `to` is earlier, and partial units are dropped: 90 minutes are 1
// hour, -90 minutes are -1. Each candidate is measured from `from` itself, so month-end clamping
// does not pile up.
std::optional<std::int64_t> unitsBetween(Date from, Date to, DateUnit unit, const TimeZone& zone) {
  if (!representable(from) || !representable(to)) return std::nullopt;
  if (unit == DateUnit::minute || unit == DateUnit::hour) {
    return static_cast<std::int64_t>(
        std::trunc((to - from) / (unit == DateUnit::hour ? 3600 : 60)));
  }
  auto a = components(from, zone);
  auto b = components(to, zone);
  if (!a || !b) return std::nullopt;
  const int sign = to >= from ? 1 : -1;
  // Not past `to`, in the direction of the count.
  auto within = [&](std::int64_t n) -> std::optional<bool> {
    auto moved = adding(from, unit, n, zone);
    if (!moved) return std::nullopt;
    return sign > 0 ? *moved <= to : *moved >= to;
  };
  std::int64_t n = estimate(*a, *b, unit);
  // Local dates can run against the instants when clocks go back across midnight; a guess with the
  // wrong sign restarts at 0.
  if (n * sign < 0) n = 0;
  for (int step = 0; step < 8; ++step) {
    auto ok = within(n);
    if (!ok) return std::nullopt;
    if (*ok) break;
    n -= sign;
  }
  for (int step = 0; step < 8; ++step) {
    auto ok = within(n + sign);
    // A candidate that cannot be represented only ends the search here, because `n` itself may
    // still be a valid answer.
    if (!ok || !*ok) break;
    n += sign;
  }
  // The first loop can use up its eight steps without finding a fit, so the result is checked once
  // more.
  auto ok = within(n);
  if (!ok || !*ok) return std::nullopt;
  return n;
}

std::optional<int> weekdayOf(Date date, const TimeZone& zone) {
  auto fields = components(date, zone);
  if (!fields) return std::nullopt;
  return weekdayOfCivil(fields->year, fields->month, fields->day);
}

std::optional<Date> dayStart(int year, int month, int day, const TimeZone& zone) {
  // Impossible days such as February 30 are refused instead of rolling over. The month test must
  // precede `daysInMonth`, which indexes its table with it.
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return std::nullopt;
  return calendar::date({year, month, day, 0, 0, 0}, zone);
}

std::optional<Date> nthWeekday(int year, int month, int weekday, int ordinal,
                               const TimeZone& zone) {
  if (month < 1 || month > 12 || weekday < 1 || weekday > 7 || ordinal < 1 || ordinal > 5) {
    return std::nullopt;
  }
  const int first = weekdayOfCivil(year, month, 1);
  // Third Friday of March 2025: the 1st is a Saturday (7), so 1 + (6 - 7 + 7) % 7 + 14 = 21. A
  // fifth Friday would be day 35, which `dayStart` refuses.
  const int day = 1 + (weekday - first + 7) % 7 + (ordinal - 1) * 7;
  return dayStart(year, month, day, zone);
}

// The end is the first instant of the next month and so lies outside the interval. In December the
// month field is 13, which rolls over to January.
std::optional<std::pair<Date, Date>> monthInterval(Date date, const TimeZone& zone) {
  auto fields = components(date, zone);
  if (!fields) return std::nullopt;
  auto start = calendar::date({fields->year, fields->month, 1, 0, 0, 0}, zone);
  auto end = calendar::date({fields->year, fields->month + 1, 1, 0, 0, 0}, zone);
  if (!start || !end) return std::nullopt;
  return std::pair{*start, *end};
}

std::optional<ParsedDay> parseDateFields(std::string_view text, std::string_view pattern,
                                         Date reference) {
  if (!representable(reference) || text.size() > 200) return std::nullopt;
  // Building a formatter costs far more than using one: one per pattern and thread.
  thread_local std::map<std::string, std::unique_ptr<icu::SimpleDateFormat>, std::less<>> cache;
  auto it = cache.find(pattern);
  if (it == cache.end()) {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(
        icu::UnicodeString::fromUTF8(
            icu::StringPiece(pattern.data(), static_cast<int32_t>(pattern.size()))),
        posixLocale(), status);
    if (U_FAILURE(status)) return std::nullopt;
    formatter->setLenient(false);
    // The formatter takes ownership of the zone, hence the clone of ICU's shared GMT object.
    formatter->adoptTimeZone(icu::TimeZone::getGMT()->clone());
    // Emptying the cache before the insert bounds its size and keeps the new entry alive for the
    // reference taken below.
    if (cache.size() >= 32) cache.clear();
    it = cache.emplace(std::string(pattern), std::move(formatter)).first;
  }
  icu::SimpleDateFormat& formatter = *it->second;
  UErrorCode status = U_ZERO_ERROR;
  // ICU's own window for two-digit years, taken from the reference instead of the clock.
  formatter.set2DigitYearStart((reference - 80 * 365.2425 * 86400) * 1000.0, status);
  if (U_FAILURE(status)) return std::nullopt;

  thread_local std::unique_ptr<icu::GregorianCalendar> cached;
  if (!cached) {
    auto made = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(),
                                                         posixLocale(), status);
    if (U_FAILURE(status)) return std::nullopt;
    // Removes the switch to the Julian calendar, so old dates agree with the proleptic arithmetic
    // above.
    made->setGregorianChange(U_DATE_MIN, status);
    if (U_FAILURE(status)) return std::nullopt;
    made->setLenient(false);
    // Stored only once fully set up, so a failure is retried by the next call.
    cached = std::move(made);
  }
  icu::GregorianCalendar& cal = *cached;
  cal.clear();
  // Stands in for fields the pattern does not name. As 2000 is a leap year, February 29 without a
  // year is accepted.
  cal.set(2000, UCAL_JANUARY, 1);
  const icu::UnicodeString input = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::ParsePosition position(0);
  formatter.parse(input, cal, position);
  // The whole text must be used up; trailing characters make it a mismatch.
  if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
  ParsedDay out;
  // Reading a field makes the strict calendar check the date, so an impossible day can show up as
  // a failed `status` only after these calls. ICU counts months from 0.
  out.year = cal.get(UCAL_EXTENDED_YEAR, status);
  out.month = cal.get(UCAL_MONTH, status) + 1;
  out.day = cal.get(UCAL_DATE, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

}  // namespace kelvo::calendar
