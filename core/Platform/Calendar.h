// Calendar and time zones: the one door through which the core turns instants into calendar
// fields and back, formats dates and reads ISO 8601 texts.
//
// The calendar is always the Gregorian one (proleptic: no switch to the Julian calendar in
// 1582), computed by ICU, and every conversion names its time zone. Nothing here reads the
// clock; only `userTimeZone()` looks at the environment, and only entry points call it.
// Every function is safe to call from any thread at the same time. Failures are values.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo {

// A point in time: seconds since 1970-01-01 00:00:00 UTC, compared exactly.
using Date = double;

// The earliest and latest instants a record may name, as seconds since 1970: the first
// instant of 0001-01-01 in the Julian calendar (0000-12-30 in the proleptic Gregorian calendar
// used everywhere else here, two days before its year 1) and of 4001-01-01 in the Gregorian
// calendar. Record files that count seconds since 2001 hold them as -63114076800 and
// 63113904000.
inline constexpr Date distantPast = -62135769600.0;
inline constexpr Date distantFuture = 64092211200.0;

namespace calendar {

// A time zone named by its identifier ("Europe/Berlin", "UTC", "GMT+01:00"), or stated by a
// POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"). An instance is made only through `named`,
// `posixRule` or `utc`, so ICU can always compute it.
class TimeZone {
 public:
  // Nothing when ICU does not know the identifier.
  static std::optional<TimeZone> named(std::string_view id);
  // A zone stated the way the TZ variable states one without naming it: a standard name and
  // offset, then optionally a daylight-saving name, its offset (one hour ahead when left out)
  // and the start and end of daylight saving, each a date ("Mm.w.d": day d (0 = Sunday) of
  // week w (5 = last) of month m; "Jn": day n of 1...365, February 29 never counted; "n": day
  // n of 0...365, February 29 counted) and an optional "/time" of day (default 02:00:00,
  // -167...167 hours). Offsets count hours west of Greenwich ("EST5" is UTC-5), at most 24,
  // the daylight one included. Without dates, daylight saving runs from the second Sunday of
  // March to the first Sunday of November.
  // Names are three or more letters, or "<...>" around three or more letters, digits, "+" or
  // "-". Nothing when the text does not parse, when its dates cannot be stated as the same
  // day every year (a zero-based day after February 28, or a time that pushes a date over a
  // month end of varying length), or when daylight saving may start at 00:00 on January 1;
  // all-year daylight saving ("EST5EDT,0/0,J365/25") is kept.
  static std::optional<TimeZone> posixRule(std::string_view rule);
  static TimeZone utc();

  // The identifier, or the rule's text.
  const std::string& id() const { return id_; }
  bool isPosixRule() const { return posixRule_; }
  // The zone's offset from UTC at `date`, in seconds (0 when `date` is not finite).
  int secondsFromGMT(Date date) const;

  bool operator==(const TimeZone&) const = default;

 private:
  TimeZone(std::string id, bool posixRule) : id_(std::move(id)), posixRule_(posixRule) {}
  std::string id_;
  bool posixRule_ = false;
};

// The user's zone: $TZ when it names a zone (a leading ":" and a ".../zoneinfo/" prefix are
// accepted; an empty $TZ means UTC) or, without the ":", states one as a POSIX rule; else the
// zone /etc/localtime links to, else the zone named in /etc/timezone, else UTC. ICU's own
// "GMT+5" form is not taken as a name here: in TZ it is a rule, five hours west.
TimeZone userTimeZone();
// The same rule over explicit inputs (`tz` is the value of $TZ, null when unset).
TimeZone userTimeZone(const char* tz, const std::string& localtimePath,
                      const std::string& timezoneFilePath);

// Calendar fields of a wall-clock time. Fields out of their range roll over when turned into
// a date (month 13 is January of the next year, day 0 the last day of the month before).
struct DateComponents {
  int year = 1970;
  int month = 1;  // 1...12
  int day = 1;    // 1...31
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const DateComponents&) const = default;
};

// The fields of `date` in `zone` (the second rounded down). Nothing when `date` is not
// finite or lies beyond what the calendar can represent.
std::optional<DateComponents> components(Date date, const TimeZone& zone);

// The instant of a wall-clock time in `zone`. A time skipped by a daylight-saving change is
// read as the first valid instant after the gap; a repeated time as its first occurrence.
std::optional<Date> date(const DateComponents& fields, const TimeZone& zone);

// The first instant of the day that holds `date` in `zone` (not always midnight: some zones
// skip midnight when daylight saving starts).
std::optional<Date> startOfDay(Date date, const TimeZone& zone);

// The first instant of the calendar day `days` days after (or before) the day of `date`.
std::optional<Date> startOfDay(Date date, int days, const TimeZone& zone);

// Formats with an ICU date pattern ("yyyy-MM-dd HH:mm") in the en_US_POSIX locale, whatever
// the process locale. The empty text when `date` is not finite.
std::string format(Date date, std::string_view pattern, const TimeZone& zone);
// The same pattern with the names and digits of an ICU locale id ("EEEE" is "lundi" in
// fr_FR); the empty text when `date` is not finite or the locale cannot format it.
std::string format(Date date, std::string_view pattern, const TimeZone& zone,
                   const std::string& locale);

// The length of a locale's own date or time format ("Jan 5, 2026" is the medium date of
// en_US, "3:04 PM" its short time); `none` leaves that part out.
enum class FormatStyle { none, shortStyle, mediumStyle, longStyle, fullStyle };

// `date` in the locale's own date and time formats of the given styles, on the Gregorian
// calendar in `zone`. The empty text when `date` is not finite, both styles are `none` or the
// locale cannot format it.
std::string format(Date date, FormatStyle dateStyle, FormatStyle timeStyle, const TimeZone& zone,
                   const std::string& locale);

// A calendar as a value: a time zone and an ICU locale id ("en_US", "he_IL"), both named by
// the caller, never taken from the process. The locale gives the week rules (first weekday,
// minimal days in the first week), the weekend (CLDR: Saturday and Sunday in en_US, Friday
// and Saturday in he_IL, Sunday alone in en_IN) and the weekday names; a calendar made with
// explicit week rules uses en_US_POSIX for everything else.
//
// Always the proleptic Gregorian calendar, lenient (fields out of range roll over), a wall
// time skipped by a clock change read as the first valid instant after the gap and a repeated
// one as its first occurrence. The ICU calendar behind a value is built once and shared by
// its copies; each thread works on its own clone of it, kept for the next call, together with
// the last day it saw, so reading many fields of nearby instants stays cheap. Copies are
// cheap; every member is safe from any thread at the same time. Instants that are not finite
// or lie beyond what the calendar represents (and a calendar made with week rules out of
// range) give nothing.
class Calendar {
 public:
  Calendar(TimeZone zone, std::string locale);
  // Week rules: first weekday 1 (Sunday) ... 7 (Saturday), minimal days 1...7.
  Calendar(TimeZone zone, int firstWeekday, int minimumDaysInFirstWeek);

  const TimeZone& zone() const { return zone_; }
  const std::string& locale() const { return locale_; }
  int firstWeekday() const { return firstWeekday_; }
  int minimumDaysInFirstWeek() const { return minimumDays_; }

  // Equal when zone, locale and week rules are.
  bool operator==(const Calendar& other) const;

  // The first instant of the day holding `date` (not always midnight).
  std::optional<Date> startOfDay(Date date) const;
  // The first instant of the day `days` days after (before, when negative) the day of `date`.
  std::optional<Date> startOfDay(Date date, std::int64_t days) const;
  // The instant of `hour`:`minute`:`second` on the day holding `day`; a time skipped by a
  // clock change moves past the gap, a repeated one takes its first occurrence, and fields
  // out of range roll over into the next hours or days.
  std::optional<Date> date(Date day, int hour, int minute, int second = 0) const;

  std::optional<int> hour(Date date) const;     // 0...23
  std::optional<int> minute(Date date) const;   // 0...59
  std::optional<int> weekday(Date date) const;  // 1 = Sunday ... 7 = Saturday
  // Whether the locale counts the day holding `date` as weekend.
  std::optional<bool> isWeekend(Date date) const;
  // The locale's full name of weekday 1 (Sunday) ... 7 as it stands in a date ("Monday",
  // "Montag"); the empty text for any other number.
  std::string weekdayName(int weekday) const;

  // hour × 60 + minute (0...1439), a field the calendar does not give counting as 0.
  int minuteOfDay(Date date) const;
  // True unless the calendar counts `date` as weekend.
  bool isWeekdayDate(Date date) const;
  // The weekday (1 = Sunday ... 7), 0 when the calendar does not give one.
  int weekdayNumber(Date date) const;

  struct State;  // the shared ICU calendar and locale data

 private:
  TimeZone zone_;
  std::string locale_;
  int firstWeekday_ = 1;
  int minimumDays_ = 1;
  std::shared_ptr<const State> state_;

  friend const std::shared_ptr<const State>& stateOf(const Calendar& calendar);
};

// The short date label of a locale: year, abbreviated month and day ("Jan 5, 2026" in en_US,
// "5. Jan. 2026" in de_DE), in the order and with the words the locale's own pattern for the
// skeleton "yMMMd" gives, always on the Gregorian calendar (a Thai or Japanese locale too) and
// in `zone`. The empty text when `date` is not finite or the locale cannot format it.
std::string dateLabel(Date date, const std::string& locale, const TimeZone& zone);

// "2025-03-07T14:05:00+01:00" (whole seconds; "Z" when the offset is zero).
std::string iso8601(Date date, const TimeZone& zone);
// "2025-03-07T13:05:00Z".
std::string iso8601UTC(Date date);

// The strict UTC forms of stored documents. The writer gives "2025-03-07T13:05:00.250Z",
// `date` rounded to the nearest millisecond (so what the reader gives back writes the same
// text again); the empty text when `date` is not finite or its year is not within 0...9999.
// The readers take exactly "yyyy-MM-ddTHH:mm:ssZ" (`parseISO8601UTC`) or
// "yyyy-MM-ddTHH:mm:ss.SSSZ" (`parseISO8601UTCMilliseconds`): upper-case "T" and "Z", no
// offset, no other number of fraction digits, every field range-checked; nothing otherwise.
std::string iso8601UTCMilliseconds(Date date);
std::optional<Date> parseISO8601UTC(std::string_view text);
std::optional<Date> parseISO8601UTCMilliseconds(std::string_view text);

// Reads an ISO 8601 date and time: "YYYY-MM-DDTHH:MM:SS", optional fractional seconds after
// "." and a zone designator "Z", "+HH:MM", "+HHMM" or "+HH" (or "-"). The letters "T" and "Z"
// may be lower case. Without a designator the text is a wall-clock time in `zoneIfAbsent`,
// and nothing when no zone is given. Fields are range-checked; nothing on any mismatch.
std::optional<Date> parseISO8601(std::string_view text, const TimeZone* zoneIfAbsent = nullptr);

// Reads a day written "YYYY-MM-DD" (exactly ten characters; three numbers between "-"
// signs) as the start of that day in `zone`, or with `endOfDay` as the start of the day
// after (an exclusive upper bound). Month and day are not range-checked: they roll over.
std::optional<Date> parseDay(std::string_view text, const TimeZone& zone, bool endOfDay);

// The first instant of the week that holds `date` in `zone`, weeks starting on `firstWeekday`
// (1 = Sunday ... 7 = Saturday). Nothing when `date` is not finite or lies beyond what the
// calendar represents, or when `firstWeekday` is out of range.
std::optional<Date> startOfWeek(Date date, const TimeZone& zone, int firstWeekday);

// The ICU locale id a POSIX locale name stands for: "de_DE.UTF-8@euro" gives "de_DE"; an
// empty name, "C" and "POSIX" give "en_US_POSIX".
std::string icuLocale(std::string_view posixName);
// The locale that governs dates: the first non-empty of `lcAll`, `lcTime` and `lang` (the
// values of LC_ALL, LC_TIME and LANG; null when unset), as an ICU id; "en_US_POSIX" when none.
std::string timeLocale(const char* lcAll, const char* lcTime, const char* lang);
// The first weekday (1 = Sunday ... 7) of an ICU locale id; 1 when ICU gives none.
int firstWeekday(const std::string& locale);

// Days since 1970-01-01 of a proleptic Gregorian date; the fields are taken as they stand.
std::int64_t daysFromCivil(std::int64_t year, int month, int day);

}  // namespace calendar
}  // namespace kelvo
