/*
 * Converts between instants, held as seconds since 1970, and civil dates in a time zone, and
 * writes and reads dates as text, with ICU doing the zone and locale work. A zone is a database
 * name or a POSIX TZ rule; a rule is parsed here and becomes an ICU SimpleTimeZone, and
 * makeCalendar puts either kind on the same Gregorian calendar. A Calendar value holds a shared
 * prototype that each thread clones before asking it anything. Formatters are cached per thread,
 * while label patterns are shared under a lock. Failures show as empty optionals, empty strings or
 * neutral numbers.
 */
#include "Platform/Calendar.h"

#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "Platform/CalendarIcu.h"
#include "Platform/Files.h"

namespace kelvo::calendar {
namespace {

using icuwork::posixLocale;
using icuwork::representable;

// The length is passed along because a string_view need not end in a NUL.
icu::UnicodeString unicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// ICU answers an unknown name with its own "unknown" zone, which behaves as GMT, so a non-null
// result does not prove that the name exists. TimeZone::named makes that check.
std::unique_ptr<icu::TimeZone> namedIcuZone(std::string_view id) {
  return std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(unicode(id)));
}

// ---- POSIX TZ rules ---------------------------------------------------------------------

constexpr int kSecondsPerDay = 86400;

// One end of daylight saving as the rule writes it.
struct RuleDate {
  enum class Kind { monthWeekDay, julian, zeroBased } kind = Kind::monthWeekDay;
  int month = 0;    // monthWeekDay: 1...12
  int week = 0;     // monthWeekDay: 1...5, 5 = the last
  int weekday = 0;  // monthWeekDay: 0...6, 0 = Sunday
  int day = 0;      // julian: 1...365; zeroBased: 0...365
  int time = 7200;  // seconds after local midnight, -167...167 hours
};

// POSIX counts offsets westwards: "EST5" gives standardWest 18000, and icuZone flips the sign for
// ICU. The two dates carry meaning only when daylight is true.
struct PosixRule {
  int standardWest = 0;  // seconds west of Greenwich
  bool daylight = false;
  int daylightWest = 0;
  RuleDate start;
  RuleDate end;
};

// A cursor over the rule's ASCII text.
struct RuleCursor {
  std::string_view text;
  size_t pos = 0;

  bool atEnd() const { return pos >= text.size(); }
  // The NUL at the end is neither digit, letter nor sign, so the scanning loops below stop there
  // without a bounds check of their own.
  char peek() const { return atEnd() ? '\0' : text[pos]; }
  bool take(char c) {
    if (atEnd() || text[pos] != c) return false;
    ++pos;
    return true;
  }
  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

  // A run of one to `maxDigits` decimal digits.
  std::optional<int> number(int maxDigits) {
    // The digit limit also rules out overflow. A digit beyond it stays unread and fails the
    // caller's next check.
    int value = 0;
    int count = 0;
    while (count < maxDigits && isDigit(peek())) {
      value = value * 10 + (text[pos++] - '0');
      ++count;
    }
    if (count == 0) return std::nullopt;
    return value;
  }

  // "std" or "dst": three or more letters, or "<" three or more of [A-Za-z0-9+-] ">".
  bool name() {
    size_t first = pos;
    if (take('<')) {
      while (isAlpha(peek()) || isDigit(peek()) || peek() == '+' || peek() == '-') ++pos;
      // The "<" is not counted: in "<+03>-3" the cursor stops at 4, which gives the length 3.
      size_t length = pos - first - 1;
      return take('>') && length >= 3;
    }
    while (isAlpha(peek())) ++pos;
    return pos - first >= 3;
  }

  // [+|-]hh[:mm[:ss]] with hours up to `maxHours`, as signed seconds.
  std::optional<int> duration(int maxHours) {
    int sign = 1;
    if (take('-')) {
      sign = -1;
    } else {
      take('+');
    }
    // Three digits, because a change time may reach 167 hours. The limit looks at the hours alone,
    // so "24:30" passes here with a limit of 24 and parsePosixRule compares the full seconds
    // afterwards.
    auto hours = number(3);
    if (!hours || *hours > maxHours) return std::nullopt;
    int seconds = *hours * 3600;
    // Minutes come first, then seconds; the first missing colon ends the loop. "-3:30" gives
    // -(10800 + 1800) = -12600.
    for (int factor : {60, 1}) {
      if (!take(':')) break;
      auto part = number(2);
      if (!part || *part > 59) return std::nullopt;
      seconds += *part * factor;
    }
    return sign * seconds;
  }

  // Reads "M3.2.0" (second Sunday of March), "J60" (March 1 in any year, as February 29 is not
  // counted) or "59" (counted from 0, leap day included). Without a "/time" the change stays at
  // 02:00, the default of RuleDate.
  std::optional<RuleDate> date() {
    RuleDate out;
    if (take('M')) {
      auto month = number(2);
      if (!month || *month < 1 || *month > 12 || !take('.')) return std::nullopt;
      auto week = number(1);
      if (!week || *week < 1 || *week > 5 || !take('.')) return std::nullopt;
      auto weekday = number(1);
      if (!weekday || *weekday > 6) return std::nullopt;
      out.kind = RuleDate::Kind::monthWeekDay;
      out.month = *month;
      out.week = *week;
      out.weekday = *weekday;
    } else {
      bool julian = take('J');
      auto day = number(3);
      if (!day || (julian && (*day < 1 || *day > 365)) || *day > 365) return std::nullopt;
      out.kind = julian ? RuleDate::Kind::julian : RuleDate::Kind::zeroBased;
      out.day = *day;
    }
    if (take('/')) {
      auto time = duration(167);
      if (!time) return std::nullopt;
      out.time = *time;
    }
    return out;
  }
};

// Reads the whole text or refuses it: a name and offset, then optionally a second name, its offset
// and two dates. "CET-1CEST,M3.5.0,M10.5.0/3" gives standardWest -3600, daylightWest -7200, a
// start at 02:00 and an end at 03:00.
std::optional<PosixRule> parsePosixRule(std::string_view text) {
  RuleCursor c{text};
  PosixRule rule;
  if (!c.name()) return std::nullopt;
  auto standard = c.duration(24);
  if (!standard || std::abs(*standard) > kSecondsPerDay) return std::nullopt;
  rule.standardWest = *standard;
  if (c.atEnd()) return rule;
  if (!c.name()) return std::nullopt;
  rule.daylight = true;
  // One hour ahead of standard time is one hour less to the west.
  rule.daylightWest = rule.standardWest - 3600;
  if (!c.atEnd() && c.peek() != ',') {
    auto daylight = c.duration(24);
    if (!daylight) return std::nullopt;
    rule.daylightWest = *daylight;
  }
  // An offset is at most 24 hours, also one hour ahead of "-24" when the rule gives none.
  if (std::abs(rule.daylightWest) > kSecondsPerDay) return std::nullopt;
  if (c.atEnd()) {
    // The rule most zones with daylight saving and no dates have meant since 2007.
    rule.start = {RuleDate::Kind::monthWeekDay, 3, 2, 0, 0, 7200};
    rule.end = {RuleDate::Kind::monthWeekDay, 11, 1, 0, 0, 7200};
    return rule;
  }
  if (!c.take(',')) return std::nullopt;
  auto start = c.date();
  if (!start || !c.take(',')) return std::nullopt;
  auto end = c.date();
  if (!end || !c.atEnd()) return std::nullopt;
  rule.start = *start;
  rule.end = *end;
  return rule;
}

// One end of daylight saving in SimpleTimeZone's terms: a month (0-based), the encoded day and
// weekday fields of its constructor, and a time of day within 0...24 hours.
struct IcuRuleEnd {
  int month = 0;
  // ICU's encoding: a weekday of 0 means the exact day of the month; both positive mean the nth
  // such weekday, with day -1 for the last; a negative weekday means the first one on or after the
  // day, and with a negative day as well, the last one on or before it.
  int dayField = 0;
  int weekdayField = 0;
  int millis = 0;
};

constexpr int kMonthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Month (1-based) and day of day-of-year `n` of a common year (1...365).
std::pair<int, int> monthAndDay(int n) {
  // Day 60 loses 31 for January and 28 for February, which leaves March 1. The table has no leap
  // day, so the caller must keep dates clear of February 29.
  int month = 1;
  while (n > kMonthLength[month - 1]) n -= kMonthLength[month++ - 1];
  return {month, n};
}

// The same instant with the time of day brought into 0...24 hours by moving the date by whole
// days, when that date is still the same named day every year.
std::optional<IcuRuleEnd> icuRuleEnd(const RuleDate& d) {
  int shift = 0;
  int time = d.time;
  if (time < 0 || time > kSecondsPerDay) {
    // Rounds towards the earlier day. A time of -1 hour gives shift -1 and 23:00; 26 hours gives
    // shift 1 and 02:00. Exactly 24:00 is within range and does not get here.
    shift = time >= 0 ? time / kSecondsPerDay : -((-time + kSecondsPerDay - 1) / kSecondsPerDay);
    time -= shift * kSecondsPerDay;
  }
  IcuRuleEnd out;
  out.millis = time * 1000;
  if (d.kind != RuleDate::Kind::monthWeekDay) {
    // A day of the year stays one calendar date while it keeps to one side of February 29.
    int n = d.kind == RuleDate::Kind::julian ? d.day : d.day + 1;
    // Counted from 0, day 59 is March 1 in a common year but February 29 in a leap year, so from
    // there on it names no fixed date.
    if (d.kind == RuleDate::Kind::zeroBased && n > 59) return std::nullopt;
    int shifted = n + shift;
    // A shift across the end of February would land on different dates in leap years: the day
    // before J60 is February 28 or 29. A shift out of the year is refused too.
    if (shifted < 1 || shifted > 365 || (n <= 59) != (shifted <= 59)) return std::nullopt;
    auto [month, day] = monthAndDay(shifted);
    out.month = month - 1;
    out.dayField = day;  // day of month, weekday field 0
    return out;
  }
  const int length = kMonthLength[d.month - 1];
  const bool february = d.month == 2;
  out.month = d.month - 1;
  // The weekday moves along with the date. The second modulo keeps negative shifts in range:
  // Sunday (0) with shift -1 becomes 6, which is ICU's 7, Saturday.
  const int weekday = ((d.weekday + shift) % 7 + 7) % 7 + 1;  // ICU: Sunday = 1
  if (shift == 0) {
    out.dayField = d.week == 5 ? -1 : d.week;
    out.weekdayField = weekday;
    return out;
  }
  if (d.week < 5) {
    // The first such weekday on or after a day of the month.
    int first = 1 + 7 * (d.week - 1) + shift;
    // The seven candidate days must lie within the month. "M10.1.5/-1" would need a window
    // starting on day 0, the last of September, so it is refused.
    if (first < 1 || first + 6 > (february ? 28 : length)) return std::nullopt;
    out.dayField = first;
    out.weekdayField = -weekday;
    return out;
  }
  // The last such weekday on or before a day of the month.
  int last = length + shift;
  // The last Sunday of October at -1 hour becomes the last Saturday on or before October 30.
  // February is refused because its last day varies, and a later day because it may fall in the
  // next month.
  if (february || shift > 0 || last - 6 < 1) return std::nullopt;
  out.dayField = -last;
  out.weekdayField = -weekday;
  return out;
}

// Gives null when the rule cannot be written as one SimpleTimeZone that repeats yearly;
// TimeZone::posixRule relies on this to refuse such text. Offsets turn from west-positive to ICU's
// east-positive here.
std::unique_ptr<icu::TimeZone> icuZone(const PosixRule& rule, std::string_view id) {
  const int standardEast = -rule.standardWest;
  const int daylightEast = -rule.daylightWest;
  auto fixed = [&](int east) {
    return std::make_unique<icu::SimpleTimeZone>(east * 1000, unicode(id));
  };
  // Two equal offsets never move the clock, so the dates need not be convertible.
  if (!rule.daylight || daylightEast == standardEast) return fixed(standardEast);

  // All-year daylight saving: from the first instant of the year to past its last.
  auto isFirstDay = [](const RuleDate& d) {
    return (d.kind == RuleDate::Kind::julian && d.day == 1) ||
           (d.kind == RuleDate::Kind::zeroBased && d.day == 0);
  };
  const int savings = daylightEast - standardEast;
  // The end is written in daylight time, hence the added savings. For "EST5EDT,0/0,J365/25" the
  // savings are 3600 and the end is 90000, exactly 86400 + 3600, so daylight time runs into the
  // next year's start and the zone is fixed at -4 hours.
  if (isFirstDay(rule.start) && rule.start.time <= 0 && rule.end.kind == RuleDate::Kind::julian &&
      rule.end.day == 365 && rule.end.time >= kSecondsPerDay + savings) {
    return fixed(daylightEast);
  }

  auto start = icuRuleEnd(rule.start);
  auto end = icuRuleEnd(rule.end);
  if (!start || !end) return nullptr;
  // SimpleTimeZone wants a positive saving: a "daylight" time behind standard time (as
  // Ireland's winter time is written) is the same clock with the two roles swapped.
  int raw = standardEast;
  // For "IST-1GMT0,M10.5.0,M3.5.0/1" the standard offset is 3600 and the savings are -3600. After
  // the swap the base is 0 and the one-hour saving runs from March to October.
  if (savings < 0) {
    std::swap(start, end);
    raw = daylightEast;
  }
  // ICU places the wall times of a year wrongly (a year early) when daylight saving starts at
  // the stroke of its January 1: such a rule is refused rather than giving wrong day bounds.
  if (start->month == 0 && start->dayField == 1 && start->millis == 0) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // WALL_TIME reads each change on the clock in force just before it, which is how POSIX writes
  // it; the swap above therefore needs no adjustment of the times.
  auto zone = std::make_unique<icu::SimpleTimeZone>(
      raw * 1000, unicode(id), static_cast<int8_t>(start->month),
      static_cast<int8_t>(start->dayField), static_cast<int8_t>(start->weekdayField), start->millis,
      icu::SimpleTimeZone::WALL_TIME, static_cast<int8_t>(end->month),
      static_cast<int8_t>(end->dayField), static_cast<int8_t>(end->weekdayField), end->millis,
      icu::SimpleTimeZone::WALL_TIME, std::abs(savings) * 1000, status);
  if (U_FAILURE(status)) return nullptr;
  return zone;
}

// A rule zone is parsed again from its id on each call, so the calendar and formatter caches
// further down save that work as well.
std::unique_ptr<icu::TimeZone> icuZone(const TimeZone& zone) {
  if (zone.isPosixRule()) {
    auto rule = parsePosixRule(zone.id());
    return rule ? icuZone(*rule, zone.id()) : nullptr;
  }
  return namedIcuZone(zone.id());
}

// A lenient, proleptic Gregorian calendar in `zone`: out-of-range fields roll over, a skipped
// wall time moves to the end of the gap and a repeated one takes its first occurrence. The
// locale gives the week rules and the weekend.
std::unique_ptr<icu::GregorianCalendar> makeCalendar(const TimeZone& zone,
                                                     const icu::Locale& locale = posixLocale()) {
  UErrorCode status = U_ZERO_ERROR;
  auto icu = icuZone(zone);
  if (!icu) return nullptr;
  // The calendar adopts the zone, so ownership must be released to it; keeping the pointer here
  // would delete the zone twice.
  auto cal = std::make_unique<icu::GregorianCalendar>(icu.release(), locale, status);
  if (U_FAILURE(status)) return nullptr;
  // By default ICU switches to the Julian calendar before October 1582. Moving the change to the
  // earliest date keeps Gregorian rules throughout, in step with daysFromCivil.
  cal->setGregorianChange(U_DATE_MIN, status);
  if (U_FAILURE(status)) return nullptr;
  cal->setLenient(true);
  cal->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
  cal->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
  return cal;
}

std::optional<Date> instantOf(icu::Calendar& cal) {
  return icuwork::instant(cal);
}

bool isLeapYear(int y) {
  return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// The month must be 1...12, since it indexes the table; the parsers test it earlier in the same
// condition.
int daysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && isLeapYear(y) ? 29 : kDays[m - 1];
}

// A cursor over ASCII text for the ISO 8601 reader.
struct Cursor {
  std::string_view text;
  size_t pos = 0;

  bool atEnd() const { return pos >= text.size(); }
  bool take(char c) {
    if (atEnd() || text[pos] != c) return false;
    ++pos;
    return true;
  }
  bool takeEither(char a, char b) { return take(a) || take(b); }
  // Exactly `count` ASCII digits.
  std::optional<int> digits(int count) {
    // The length is checked before the digits are read, and the cursor moves only when they are
    // all good.
    if (pos + static_cast<size_t>(count) > text.size()) return std::nullopt;
    int value = 0;
    for (int i = 0; i < count; ++i) {
      char c = text[pos + static_cast<size_t>(i)];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    pos += static_cast<size_t>(count);
    return value;
  }
  bool peekDigit() const { return !atEnd() && text[pos] >= '0' && text[pos] <= '9'; }
};

// A decimal integer with an optional leading "+", within the range of int.
std::optional<int> readInteger(std::string_view piece) {
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is. A
    // "-" is refused, as is a lone "+".
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int>(value);
}

std::optional<TimeZone> zoneFromPath(std::string_view path) {
  static constexpr std::string_view kMarker = "zoneinfo/";
  // The last marker counts, so relative links work as well:
  // "../usr/share/zoneinfo/posix/Europe/Paris" yields "Europe/Paris". TimeZone::named then decides
  // whether that name exists.
  size_t at = path.rfind(kMarker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view id = path.substr(at + kMarker.size());
  // Debian keeps "posix/" and "right/" copies of the database beside the plain one.
  for (std::string_view prefix : {"posix/", "right/"}) {
    if (id.substr(0, prefix.size()) == prefix) id.remove_prefix(prefix.size());
  }
  return TimeZone::named(id);
}

// A zone of the time zone database, not one of ICU's "GMT+hh:mm" forms.
bool isSystemZone(std::string_view id) {
  icu::UnicodeString canonical;
  UBool system = false;
  UErrorCode status = U_ZERO_ERROR;
  icu::TimeZone::getCanonicalID(unicode(id), canonical, system, status);
  return U_SUCCESS(status) && system;
}

}  // namespace

// The id is kept as given, without resolving aliases to a canonical name.
std::optional<TimeZone> TimeZone::named(std::string_view id) {
  if (id.empty()) return std::nullopt;
  auto zone = namedIcuZone(id);
  if (!zone || *zone == icu::TimeZone::getUnknown()) return std::nullopt;
  return TimeZone(std::string(id), false);
}

// Building the zone once, and not just parsing the text, also refuses well-formed rules that
// icuRuleEnd or ICU cannot express.
std::optional<TimeZone> TimeZone::posixRule(std::string_view text) {
  auto rule = parsePosixRule(text);
  if (!rule || !icuZone(*rule, text)) return std::nullopt;
  return TimeZone(std::string(text), true);
}

TimeZone TimeZone::utc() {
  return TimeZone("UTC", false);
}

// Seconds east of Greenwich, daylight saving included: New York in summer is -18000 + 3600 =
// -14400. A failure gives 0, which the caller cannot tell from UTC.
int TimeZone::secondsFromGMT(Date date) const {
  if (!representable(date)) return 0;
  auto zone = icuZone(*this);
  if (!zone) return 0;
  int32_t raw = 0;
  int32_t dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  // The false says that the argument is an instant and not a local wall time.
  zone->getOffset(date * 1000.0, false, raw, dst, status);
  if (U_FAILURE(status)) return 0;
  return (raw + dst) / 1000;
}

TimeZone userTimeZone() {
  return userTimeZone(std::getenv("TZ"), "/etc/localtime", "/etc/timezone");
}

// The sources are tried in order: TZ, the localtime link, the timezone file, then UTC. An empty
// TZ, or a lone ":", means UTC and ends the search, while a value that cannot be read falls
// through to the system files.
TimeZone userTimeZone(const char* tz, const std::string& localtimePath,
                      const std::string& timezoneFilePath) {
  if (tz != nullptr) {
    std::string_view value(tz);
    const bool colon = !value.empty() && value.front() == ':';
    if (colon) value.remove_prefix(1);
    if (value.empty()) return TimeZone::utc();
    if (value.front() == '/') {
      if (auto zone = zoneFromPath(value)) return *zone;
    } else if (auto zone = TimeZone::named(value); zone && isSystemZone(value)) {
      return *zone;
    } else if (!colon) {
      // ICU also accepts "GMT+3" as a name, meaning three hours east, while in TZ it means three
      // hours west. isSystemZone turns that reading away, so the text arrives here and gives
      // UTC-3. A leading ":" rules out this form.
      if (auto rule = TimeZone::posixRule(value)) return *rule;
    }
  }
  char target[4096];
  // readlink writes no terminating NUL, so the returned length bounds the text. It gives -1 when
  // the path is not a link, and the next source is tried.
  ssize_t n = ::readlink(localtimePath.c_str(), target, sizeof target - 1);
  if (n > 0) {
    if (auto zone = zoneFromPath(std::string_view(target, static_cast<size_t>(n)))) return *zone;
  }
  // A copied (not linked) /etc/localtime: Debian names the zone in /etc/timezone.
  if (auto text = files::readFile(timezoneFilePath, 256)) {
    // The view points into the text just read, which outlives it in this block. A trailing newline
    // left in place would make the name unknown.
    std::string_view id(*text);
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.remove_suffix(1);
    if (auto zone = TimeZone::named(id)) return *zone;
  }
  return TimeZone::utc();
}

std::optional<DateComponents> components(Date date, const TimeZone& zone) {
  if (!representable(date)) return std::nullopt;
  auto cal = makeCalendar(zone);
  if (!cal) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  // Rounds down, also before 1970: -0.5 becomes -1, which is 23:59:59 on December 31, 1969.
  // Truncating would move it into the next second.
  cal->setTime(std::floor(date) * 1000.0, status);
  DateComponents out;
  // The extended year runs through 0 into negative numbers, where the plain year field would need
  // an era beside it. ICU months count from 0. A failed status makes the later reads do nothing,
  // so one check at the end covers them.
  out.year = cal->get(UCAL_EXTENDED_YEAR, status);
  out.month = cal->get(UCAL_MONTH, status) + 1;
  out.day = cal->get(UCAL_DATE, status);
  out.hour = cal->get(UCAL_HOUR_OF_DAY, status);
  out.minute = cal->get(UCAL_MINUTE, status);
  out.second = cal->get(UCAL_SECOND, status);
  if (U_FAILURE(status)) return std::nullopt;
  return out;
}

std::optional<Date> date(const DateComponents& f, const TimeZone& zone) {
  auto cal = makeCalendar(zone);
  if (!cal) return std::nullopt;
  // A new calendar holds the current time. Clearing it keeps today's milliseconds and other fields
  // out of the result.
  cal->clear();
  cal->set(UCAL_EXTENDED_YEAR, f.year);
  cal->set(UCAL_MONTH, f.month - 1);
  cal->set(UCAL_DATE, f.day);
  cal->set(UCAL_HOUR_OF_DAY, f.hour);
  cal->set(UCAL_MINUTE, f.minute);
  cal->set(UCAL_SECOND, f.second);
  return instantOf(*cal);
}

std::optional<Date> startOfDay(Date when, const TimeZone& zone) {
  return startOfDay(when, 0, zone);
}

// Counts calendar days and not steps of 86400 seconds, so days of 23 or 25 hours come out right.
// January 31 plus 1 is passed on as January 32, which the lenient calendar reads as February 1.
std::optional<Date> startOfDay(Date when, int days, const TimeZone& zone) {
  auto fields = components(when, zone);
  if (!fields) return std::nullopt;
  // The sum is made in 64 bits because `days` may be near the limits of int.
  std::int64_t day = static_cast<std::int64_t>(fields->day) + days;
  if (day > INT32_MAX || day < INT32_MIN) return std::nullopt;
  return date({fields->year, fields->month, static_cast<int>(day), 0, 0, 0}, zone);
}

namespace {

icu::DateFormat::EStyle icuStyle(FormatStyle style) {
  switch (style) {
    case FormatStyle::none:
      return icu::DateFormat::kNone;
    case FormatStyle::shortStyle:
      return icu::DateFormat::kShort;
    case FormatStyle::mediumStyle:
      return icu::DateFormat::kMedium;
    case FormatStyle::longStyle:
      return icu::DateFormat::kLong;
    case FormatStyle::fullStyle:
      return icu::DateFormat::kFull;
  }
  return icu::DateFormat::kNone;
}

// Formats `when` with the calling thread's formatter for `key`, made by `make` when there is
// none yet; the formatter computes its fields in `zone`, on this file's calendar.
template <class Make>
std::string formatWith(Date when, const TimeZone& zone, std::string key, const Make& make) {
  if (!representable(when)) return {};
  // Building a formatter costs far more than using one; keep a few per thread.
  thread_local std::map<std::string, std::unique_ptr<icu::DateFormat>> cache;
  // The last byte tells the two kinds of zone apart: "EST5EDT" is both a database name and a valid
  // rule, and the two may differ in their change dates.
  key.push_back('\0');
  key.append(zone.id());
  key.push_back(zone.isPosixRule() ? '\1' : '\0');
  auto it = cache.find(key);
  if (it == cache.end()) {
    std::unique_ptr<icu::DateFormat> formatter = make();
    auto cal = makeCalendar(zone);
    // A failed build is not cached, so the next call tries again.
    if (!formatter || !cal) return {};
    formatter->adoptCalendar(cal.release());
    // Clearing comes before the insertion, so the iterator used below stays valid. The cache holds
    // at most 32 formatters and is then rebuilt from empty.
    if (cache.size() >= 32) cache.clear();
    it = cache.emplace(std::move(key), std::move(formatter)).first;
  }
  icu::UnicodeString text;
  // Rounds down to whole milliseconds, so a time is not shown as the next millisecond before it is
  // reached.
  it->second->format(std::floor(when * 1000.0), text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

icu::Locale gregorianLocale(const std::string& locale) {
  icu::Locale made(locale.c_str());
  UErrorCode status = U_ZERO_ERROR;
  // Some locales default to another calendar, such as th_TH to the Buddhist one. Their patterns
  // and era names would not suit the Gregorian calendar that formatWith installs.
  made.setKeywordValue("calendar", "gregorian", status);
  return made;
}

}  // namespace

std::string format(Date when, std::string_view pattern, const TimeZone& zone) {
  // The first letter keeps the four kinds of formatter apart in the shared cache: "P" for a plain
  // pattern, "p" for a pattern with a locale, "s" for styles and "l" for date labels.
  std::string key = "P";
  key.append(pattern);
  return formatWith(when, zone, std::move(key), [&]() -> std::unique_ptr<icu::DateFormat> {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter =
        std::make_unique<icu::SimpleDateFormat>(unicode(pattern), posixLocale(), status);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
  });
}

std::string format(Date when, std::string_view pattern, const TimeZone& zone,
                   const std::string& locale) {
  std::string key = "p" + locale;
  // Without a separator the locale "en" with pattern "dd" would share a key with the locale "end"
  // and pattern "d".
  key.push_back('\0');
  key.append(pattern);
  return formatWith(when, zone, std::move(key), [&]() -> std::unique_ptr<icu::DateFormat> {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter =
        std::make_unique<icu::SimpleDateFormat>(unicode(pattern), gregorianLocale(locale), status);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
  });
}

std::string format(Date when, FormatStyle dateStyle, FormatStyle timeStyle, const TimeZone& zone,
                   const std::string& locale) {
  if (dateStyle == FormatStyle::none && timeStyle == FormatStyle::none) return {};
  std::string key = "s" + locale;
  key.push_back(static_cast<char>('0' + static_cast<int>(dateStyle)));
  key.push_back(static_cast<char>('0' + static_cast<int>(timeStyle)));
  return formatWith(when, zone, std::move(key), [&] {
    return std::unique_ptr<icu::DateFormat>(icu::DateFormat::createDateTimeInstance(
        icuStyle(dateStyle), icuStyle(timeStyle), gregorianLocale(locale)));
  });
}

namespace {

// The locale's pattern for the skeleton "yMMMd". The pattern generator is costly to build and
// not safe to share, so it is used once per locale, under the lock.
icu::UnicodeString dateLabelPattern(const std::string& locale) {
  static std::mutex lock;
  static std::map<std::string, icu::UnicodeString> known;
  std::lock_guard guard(lock);
  auto it = known.find(locale);
  if (it != known.end()) return it->second;
  // Used when the generator fails, and remembered like a found pattern, so a failing locale is not
  // tried again on each call.
  icu::UnicodeString found(u"MMM d, y");
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(gregorianLocale(locale), status));
  if (U_SUCCESS(status) && generator) {
    icu::UnicodeString best = generator->getBestPattern(u"yMMMd", status);
    if (U_SUCCESS(status) && !best.isEmpty()) found = best;
  }
  if (known.size() >= 64) known.clear();
  // Returned by value, so a later clear of the map does not touch a pattern already handed out.
  return known.emplace(locale, std::move(found)).first->second;
}

}  // namespace

// The key needs no pattern, as the locale determines it. The pattern is looked up inside the
// maker, so the lock is taken only when this thread has no formatter for the label yet.
std::string dateLabel(Date when, const std::string& locale, const TimeZone& zone) {
  std::string key = "l" + locale;
  return formatWith(when, zone, std::move(key), [&]() -> std::unique_ptr<icu::DateFormat> {
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(dateLabelPattern(locale),
                                                             gregorianLocale(locale), status);
    if (U_FAILURE(status)) return nullptr;
    return formatter;
  });
}

std::string iso8601(Date when, const TimeZone& zone) {
  // XXX writes "Z" for an offset of zero and the form "+02:00" otherwise.
  return format(when, "yyyy-MM-dd'T'HH:mm:ssXXX", zone);
}

std::string iso8601UTC(Date when) {
  // The "Z" is a quoted literal and true only because the zone is fixed to UTC.
  return format(when, "yyyy-MM-dd'T'HH:mm:ss'Z'", TimeZone::utc());
}

namespace {

// "yyyy-MM-ddTHH:mm:ss" then ".SSS" when `milliseconds`, then "Z", and nothing else.
std::optional<Date> parseStrictUTC(std::string_view text, bool milliseconds) {
  Cursor c{text};
  auto year = c.digits(4);
  if (!year || !c.take('-')) return std::nullopt;
  auto month = c.digits(2);
  if (!month || !c.take('-')) return std::nullopt;
  auto day = c.digits(2);
  if (!day || !c.take('T')) return std::nullopt;
  auto hour = c.digits(2);
  if (!hour || !c.take(':')) return std::nullopt;
  auto minute = c.digits(2);
  if (!minute || !c.take(':')) return std::nullopt;
  auto second = c.digits(2);
  if (!second) return std::nullopt;
  std::optional<int> millis = 0;
  // The assignment inside the condition reads exactly three digits; ".25" is refused.
  if (milliseconds && (!c.take('.') || !(millis = c.digits(3)))) return std::nullopt;
  if (!c.take('Z') || !c.atEnd()) return std::nullopt;
  // Ranges are checked here because the day count below does not refuse bad fields: "2023-02-29"
  // gives nothing instead of rolling over to March 1. A leap second written as 60 is refused too.
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  const std::int64_t seconds =
      daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  // Whole milliseconds over 1000, so that 0.250 is the double nearest to it.
  return (static_cast<double>(seconds) * 1000.0 + *millis) / 1000.0;
}

}  // namespace

std::string iso8601UTCMilliseconds(Date when) {
  if (!std::isfinite(when)) return {};
  // Rounding comes before the split, so 1.9996 becomes 2000 ms and prints as 2.000 and not as
  // second 1 with 1000 ms. Flooring keeps the rest positive: -0.25 is second -1 and 750 ms,
  // printed as 23:59:59.750.
  const double totalMillis = std::round(when * 1000.0);
  const double wholeSeconds = std::floor(totalMillis / 1000.0);
  const int millis = static_cast<int>(totalMillis - wholeSeconds * 1000.0);
  auto fields = components(wholeSeconds, TimeZone::utc());
  // Years outside 0...9999 would break the fixed width that parseISO8601UTCMilliseconds expects.
  if (!fields || fields->year < 0 || fields->year > 9999 || millis < 0 || millis > 999) return {};
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", fields->year,
                fields->month, fields->day, fields->hour, fields->minute, fields->second, millis);
  return buffer;
}

std::optional<Date> parseISO8601UTC(std::string_view text) {
  return parseStrictUTC(text, false);
}

std::optional<Date> parseISO8601UTCMilliseconds(std::string_view text) {
  return parseStrictUTC(text, true);
}

// Wider than the strict readers: "T" and "Z" may be lower case, the fraction may have one or more
// digits, and an offset is accepted. Text without "Z" or an offset is read in `zoneIfAbsent`, or
// refused when that is null.
std::optional<Date> parseISO8601(std::string_view text, const TimeZone* zoneIfAbsent) {
  Cursor c{text};
  auto year = c.digits(4);
  if (!year || !c.take('-')) return std::nullopt;
  auto month = c.digits(2);
  if (!month || !c.take('-')) return std::nullopt;
  auto day = c.digits(2);
  if (!day || !c.takeEither('T', 't')) return std::nullopt;
  auto hour = c.digits(2);
  if (!hour || !c.take(':')) return std::nullopt;
  auto minute = c.digits(2);
  if (!minute || !c.take(':')) return std::nullopt;
  auto second = c.digits(2);
  if (!second) return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > daysInMonth(*year, *month) || *hour > 23 ||
      *minute > 59 || *second > 59) {
    return std::nullopt;
  }
  double fraction = 0;
  if (c.take('.')) {
    size_t first = c.pos;
    while (c.peekDigit()) ++c.pos;
    if (c.pos == first) return std::nullopt;
    std::string digits = "0.";
    // Further digits are passed over by the cursor but not used; 18 are already more than a double
    // can hold.
    digits.append(c.text.substr(first, std::min<size_t>(c.pos - first, 18)));
    std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
  }
  std::optional<int> offset;
  if (c.takeEither('Z', 'z')) {
    offset = 0;
  } else if (!c.atEnd() && (c.text[c.pos] == '+' || c.text[c.pos] == '-')) {
    int sign = c.text[c.pos++] == '-' ? -1 : 1;
    auto oh = c.digits(2);
    if (!oh) return std::nullopt;
    int om = 0;
    // Takes "+02", "+0200" and "+02:00" alike.
    if (!c.atEnd()) {
      c.take(':');
      auto m = c.digits(2);
      if (!m) return std::nullopt;
      om = *m;
    }
    if (*oh > 23 || om > 59) return std::nullopt;
    offset = sign * (*oh * 3600 + om * 60);
  }
  if (!c.atEnd()) return std::nullopt;

  if (!offset) {
    if (zoneIfAbsent == nullptr) return std::nullopt;
    auto wall = date({*year, *month, *day, *hour, *minute, *second}, *zoneIfAbsent);
    if (!wall) return std::nullopt;
    return *wall + fraction;
  }
  // The offset is subtracted because local time runs ahead of UTC by it: 12:00 at +02:00 is 10:00
  // UTC.
  std::int64_t seconds =
      daysFromCivil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second - *offset;
  return static_cast<double>(seconds) + fraction;
}

// With `endOfDay` the result is the first instant of the next day, an exclusive bound:
// "2024-12-31" passes day 32 on and gives midnight of January 1, 2025. Fields out of range roll
// over in the same way, so "2024-02-30" is March 1.
std::optional<Date> parseDay(std::string_view text, const TimeZone& zone, bool endOfDay) {
  if (text.size() != 10) return std::nullopt;
  int fields[3];
  int count = 0;
  size_t start = 0;
  // The comparison includes the end so that a trailing dash yields one last empty piece. Empty
  // pieces are skipped, and the start then moves past the end and stops the loop.
  while (start <= text.size()) {
    size_t dash = text.find('-', start);
    if (dash == std::string_view::npos) dash = text.size();
    std::string_view piece = text.substr(start, dash - start);
    if (!piece.empty()) {
      if (count == 3) return std::nullopt;
      auto value = readInteger(piece);
      if (!value) return std::nullopt;
      fields[count++] = *value;
    }
    start = dash + 1;
  }
  if (count != 3) return std::nullopt;
  std::int64_t day = static_cast<std::int64_t>(fields[2]) + (endOfDay ? 1 : 0);
  if (day > INT32_MAX) return std::nullopt;
  return date({fields[0], fields[1], static_cast<int>(day), 0, 0, 0}, zone);
}

// ---- The Calendar value -----------------------------------------------------------------

struct Calendar::State {
  // Even reading a field can make ICU compute and store others, so a shared prototype is only
  // cloned once it is set up.
  std::unique_ptr<icu::GregorianCalendar> prototype;  // null: week rules out of range
  icu::Locale locale;
  // Mutable because weekdayName fills the names through a pointer to const; the flag makes the
  // threads sharing this state do it once.
  mutable std::once_flag namesOnce;
  mutable std::array<std::string, 8> names;  // 1...7, filled once
};

const std::shared_ptr<const Calendar::State>& stateOf(const Calendar& calendar) {
  return calendar.state_;
}

namespace {

std::shared_ptr<const Calendar::State> makeState(const TimeZone& zone, const std::string& locale,
                                                 std::optional<std::pair<int, int>> weekRules) {
  auto state = std::make_shared<Calendar::State>();
  state->locale = icu::Locale(locale.c_str());
  // Refused rules leave the prototype null, and the calendar's date queries then give nothing. The
  // locale is already set, so weekday names still work.
  if (weekRules && (weekRules->first < 1 || weekRules->first > 7 || weekRules->second < 1 ||
                    weekRules->second > 7)) {
    return state;
  }
  state->prototype = makeCalendar(zone, state->locale);
  if (state->prototype && weekRules) {
    state->prototype->setFirstDayOfWeek(static_cast<UCalendarDaysOfWeek>(weekRules->first));
    state->prototype->setMinimalDaysInFirstWeek(static_cast<uint8_t>(weekRules->second));
  }
  return state;
}

}  // namespace

Calendar::Calendar(TimeZone zone, std::string locale)
    : zone_(std::move(zone)), locale_(std::move(locale)) {
  // Reads the members and not the parameters, which have been moved from by now.
  state_ = makeState(zone_, locale_, std::nullopt);
  if (state_->prototype) {
    firstWeekday_ = state_->prototype->getFirstDayOfWeek();
    minimumDays_ = state_->prototype->getMinimalDaysInFirstWeek();
  }
}

Calendar::Calendar(TimeZone zone, int firstWeekday, int minimumDaysInFirstWeek)
    : zone_(std::move(zone)),
      locale_("en_US_POSIX"),
      firstWeekday_(firstWeekday),
      minimumDays_(minimumDaysInFirstWeek) {
  state_ = makeState(zone_, locale_, std::pair{firstWeekday, minimumDaysInFirstWeek});
}

// Compares the values and not the state pointer, so two calendars built apart from the same
// settings are equal.
bool Calendar::operator==(const Calendar& other) const {
  return zone_ == other.zone_ && locale_ == other.locale_ && firstWeekday_ == other.firstWeekday_ &&
         minimumDays_ == other.minimumDays_;
}

namespace icuwork {

// About 2.7 million years each way: well inside what ICU's calendar computes exactly.
constexpr double kMaxMagnitude = 8.64e13;

bool representable(Date date) {
  return std::isfinite(date) && std::fabs(date) <= kMaxMagnitude;
}

const icu::Locale& posixLocale() {
  static const icu::Locale locale("en_US_POSIX");
  return locale;
}

// Gives this thread's own clone for the calendar, so its users need no lock. The pointer holds
// until the slot is reused, which may happen once this thread has asked for four other calendars,
// so fetch it again for each operation.
Working* working(const Calendar& calendar) {
  struct Entry {
    std::shared_ptr<const Calendar::State> state;  // keeps the key's address from being reused
    std::unique_ptr<icu::GregorianCalendar> clone;
    Working work;
  };
  // A handful per thread: a pass reads one calendar; tests and callers juggle a few.
  thread_local std::array<Entry, 4> entries;
  thread_local std::size_t next = 0;
  const auto& state = stateOf(calendar);
  if (!state || !state->prototype) return nullptr;
  for (auto& entry : entries) {
    // Matched by the state's address, so Calendar values that share a state share the clone too.
    if (entry.state == state) return &entry.work;
  }
  Entry& entry = entries[next];
  next = (next + 1) % entries.size();
  entry.clone.reset(static_cast<icu::GregorianCalendar*>(state->prototype->clone()));
  if (!entry.clone) {
    // Drops the old key. Its clone is already gone, and a later lookup would otherwise match a
    // slot whose calendar has been deleted.
    entry.state.reset();
    return nullptr;
  }
  entry.state = state;
  // Also forgets the cached day of the calendar that held the slot before.
  entry.work = Working{};
  entry.work.cal = entry.clone.get();
  return &entry.work;
}

bool setDate(icu::Calendar& cal, Date date) {
  if (!representable(date)) return false;
  UErrorCode status = U_ZERO_ERROR;
  cal.setTime(date * 1000.0, status);
  return U_SUCCESS(status);
}

std::optional<Date> instant(icu::Calendar& cal) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU works out the time from the fields set so far at this point, so errors in them surface
  // here and not in the set calls.
  UDate millis = cal.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  Date result = millis / 1000.0;
  if (!representable(result)) return std::nullopt;
  return result;
}

bool toStartOfDay(icu::Calendar& cal) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t y = cal.get(UCAL_EXTENDED_YEAR, status);
  const int32_t m = cal.get(UCAL_MONTH, status);
  const int32_t d = cal.get(UCAL_DATE, status);
  if (U_FAILURE(status)) return false;
  // Clearing drops the time of day and fields derived from the old date. Where midnight is skipped
  // by a clock change, the day then starts at the end of the gap, such as 01:00.
  cal.clear();
  cal.set(UCAL_EXTENDED_YEAR, y);
  cal.set(UCAL_MONTH, m);
  cal.set(UCAL_DATE, d);
  return true;
}

}  // namespace icuwork

namespace {

std::optional<int> fieldAt(const Calendar& calendar, Date date, UCalendarDateFields which) {
  auto* work = icuwork::working(calendar);
  // Moves the clone to the date and leaves it there. The queries below do the same before they
  // read, so none depends on where the last one stopped.
  if (!work || !icuwork::setDate(*work->cal, date)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t value = work->cal->get(which, status);
  if (U_FAILURE(status)) return std::nullopt;
  return value;
}

// The start of the day `days` after the day holding `date`, on this thread's clone.
std::optional<Date> dayStart(icuwork::Working& work, Date date, std::int64_t days) {
  // Bounds the count before it is added, so the 64-bit sum cannot overflow; the later check guards
  // the narrowing to ICU's 32-bit field.
  if (days < INT32_MIN / 2 || days > INT32_MAX / 2) return std::nullopt;
  if (!icuwork::setDate(*work.cal, date)) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t y = work.cal->get(UCAL_EXTENDED_YEAR, status);
  const int32_t m = work.cal->get(UCAL_MONTH, status);
  const int64_t d = work.cal->get(UCAL_DATE, status) + days;
  if (U_FAILURE(status) || d < INT32_MIN || d > INT32_MAX) return std::nullopt;
  work.cal->clear();
  work.cal->set(UCAL_EXTENDED_YEAR, y);
  work.cal->set(UCAL_MONTH, m);
  work.cal->set(UCAL_DATE, static_cast<int32_t>(d));
  return icuwork::instant(*work.cal);
}

}  // namespace

std::optional<Date> Calendar::startOfDay(Date date) const {
  auto* work = icuwork::working(*this);
  if (!work || !representable(date)) return std::nullopt;
  // Learners ask for the day of event after event, mostly the same day as the last one.
  if (date >= work->dayStart && date < work->dayEnd) return work->dayStart;
  auto start = dayStart(*work, date, 0);
  if (!start) return std::nullopt;
  auto end = dayStart(*work, date, 1);
  // The day is remembered as a half-open range only when both ends are known and in order;
  // otherwise the start is still returned and the next call computes it again.
  if (end && *end > *start) {
    work->dayStart = *start;
    work->dayEnd = *end;
  }
  return start;
}

std::optional<Date> Calendar::startOfDay(Date date, std::int64_t days) const {
  if (days == 0) return startOfDay(date);
  auto* work = icuwork::working(*this);
  if (!work) return std::nullopt;
  return dayStart(*work, date, days);
}

// Takes the calendar day that holds `day` and puts a wall time on it. Going to the start of the
// day first removes the old seconds and milliseconds. Hour 24 gives the next midnight, and a time
// inside a skipped hour moves to the end of the gap.
std::optional<Date> Calendar::date(Date day, int hour, int minute, int second) const {
  auto* work = icuwork::working(*this);
  if (!work || !icuwork::setDate(*work->cal, day) || !icuwork::toStartOfDay(*work->cal)) {
    return std::nullopt;
  }
  work->cal->set(UCAL_HOUR_OF_DAY, hour);
  work->cal->set(UCAL_MINUTE, minute);
  work->cal->set(UCAL_SECOND, second);
  return icuwork::instant(*work->cal);
}

std::optional<int> Calendar::hour(Date date) const {
  return fieldAt(*this, date, UCAL_HOUR_OF_DAY);
}

std::optional<int> Calendar::minute(Date date) const {
  return fieldAt(*this, date, UCAL_MINUTE);
}

// 1 is Sunday and 7 is Saturday, whatever day the week starts on.
std::optional<int> Calendar::weekday(Date date) const {
  return fieldAt(*this, date, UCAL_DAY_OF_WEEK);
}

std::optional<bool> Calendar::isWeekend(Date date) const {
  auto* work = icuwork::working(*this);
  if (!work || !icuwork::setDate(*work->cal, date)) return std::nullopt;
  return work->cal->isWeekend() != 0;
}

std::string Calendar::weekdayName(int weekday) const {
  if (weekday < 1 || weekday > 7 || !state_) return {};
  // A failure also uses up the flag, so the names of this state then stay empty.
  std::call_once(state_->namesOnce, [&] {
    UErrorCode status = U_ZERO_ERROR;
    icu::DateFormatSymbols symbols(state_->locale, status);
    if (U_FAILURE(status)) return;
    int32_t count = 0;
    const icu::UnicodeString* names =
        symbols.getWeekdays(count, icu::DateFormatSymbols::FORMAT, icu::DateFormatSymbols::WIDE);
    // ICU's list starts with an empty entry, so Sunday is at 1 as here.
    for (int32_t i = 1; i < count && i < 8; ++i) names[i].toUTF8String(state_->names[i]);
  });
  return state_->names[static_cast<std::size_t>(weekday)];
}

// The wall clock and not the time elapsed: 03:00 is 180 even on a day whose clock skipped an hour.
// A failure gives 0, the same as midnight.
int Calendar::minuteOfDay(Date date) const {
  auto* work = icuwork::working(*this);
  if (!work || !icuwork::setDate(*work->cal, date)) return 0;
  UErrorCode status = U_ZERO_ERROR;
  const int32_t h = work->cal->get(UCAL_HOUR_OF_DAY, status);
  if (U_FAILURE(status)) return 0;
  const int32_t m = work->cal->get(UCAL_MINUTE, status);
  return U_FAILURE(status) ? h * 60 : h * 60 + m;
}

bool Calendar::isWeekdayDate(Date date) const {
  // An instant that cannot be judged counts as a weekday.
  return !isWeekend(date).value_or(false);
}

int Calendar::weekdayNumber(Date date) const {
  // 0 lies outside 1...7 and so marks a failure.
  return weekday(date).value_or(0);
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // The year is counted from March, which puts the leap day at its end: January and February
  // belong to the year before.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. The adjustment rounds down for negative years, so the
  // year of the era stays within 0...399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the era is 4, its year 369 and the day of that year 306, so doe is 135080;
  // 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

std::optional<Date> startOfWeek(Date date, const TimeZone& zone, int firstWeekday) {
  if (firstWeekday < 1 || firstWeekday > 7) return std::nullopt;
  const Calendar cal(zone, firstWeekday, 1);
  auto weekday = cal.weekday(date);
  if (!weekday) return std::nullopt;
  // The days since the week began: a Sunday (1) in a week starting on Monday (2) gives (1 - 2 + 7)
  // % 7 = 6.
  const int back = (*weekday - firstWeekday + 7) % 7;
  return cal.startOfDay(date, -static_cast<std::int64_t>(back));
}

std::string icuLocale(std::string_view posixName) {
  // Cuts the encoding and the modifier, so "de_DE.UTF-8@euro" becomes "de_DE". With neither
  // present the whole name is kept.
  const std::size_t end = posixName.find_first_of(".@");
  std::string_view base = posixName.substr(0, end);
  if (base.empty() || base == "C" || base == "POSIX") return "en_US_POSIX";
  return std::string(base);
}

std::string timeLocale(const char* lcAll, const char* lcTime, const char* lang) {
  // The usual POSIX precedence; a variable that is set but empty counts as unset.
  for (const char* value : {lcAll, lcTime, lang}) {
    if (value && *value) return icuLocale(value);
  }
  return "en_US_POSIX";
}

int firstWeekday(const std::string& locale) {
  const int first = Calendar(TimeZone::utc(), locale).firstWeekday();
  // Falls back to Sunday when the locale gives no usable first day.
  return first >= 1 && first <= 7 ? first : 1;
}

}  // namespace kelvo::calendar
