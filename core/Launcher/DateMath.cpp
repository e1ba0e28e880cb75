/*
 * Turns short English date phrases into instants, spans or Unix times by trying a fixed series of
 * text forms. parse() normalises the question, then tries Unix time, spans, "what day" and
 * offsets; date() resolves the days these name, going from fixed words through holidays and
 * weekdays to typed formats. A form that does not fit hands over to the next, so the order of the
 * tests is part of the behaviour. The current instant and the zone are passed down from the
 * caller, and the tables are constant.
 */
#include "Launcher/DateMath.h"

#include "Platform/NumberText.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <array>
#include <climits>
#include <cmath>
#include <vector>

namespace kelvo::DateMath {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}
bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// `what` must not be empty: an empty match would leave `start` where it is and the loop would not
// end.
std::string replacingAll(std::string_view s, std::string_view what, std::string_view with) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    std::size_t at = s.find(what, start);
    if (at == std::string_view::npos) break;
    out.append(s.substr(start, at - start));
    out.append(with);
    start = at + what.size();
  }
  out.append(s.substr(start));
  return out;
}

// Stops counting at the limit, so a long text costs no more than one at the limit.
bool tooLong(std::string_view text) {
  // A user-perceived character takes at least one byte, so text of up to kMaxLength bytes cannot
  // be too long and skips the segmentation. Past that, a prefix shorter than the text means
  // characters were left over.
  return text.size() > kMaxLength && text::graphemePrefix(text, kMaxLength).size() < text.size();
}

// "3rd" -> "3": a digit followed by an ordinal suffix at the end of a word.
std::string withoutOrdinals(const std::string& text) {
  static const Regex pattern(R"((\d)(st|nd|rd|th)\b)");
  auto found = pattern.findAll(text);
  if (found.timedOut || found.matches.empty()) return text;
  std::string out;
  std::size_t start = 0;
  for (const auto& m : found.matches) {
    if (m.groups.size() < 3 || !m.groups[2]) continue;
    // Copies through the digit and resumes after the suffix: "march 3rd 2025" becomes "march 3
    // 2025". The digit the pattern demands keeps "august" whole.
    out.append(text, start, m.groups[2]->begin - start);
    start = m.groups[2]->end;
  }
  out.append(text, start, std::string::npos);
  return out;
}

// byFormats() takes the first pattern that fits, so order matters. One without "y" gets its year
// from nearestOccurrence(), and one with a year but no "d" means the first of the month.
constexpr std::array<std::string_view, 14> kFormats = {
    "MMM d yyyy", "MMMM d yyyy", "d MMM yyyy", "d MMMM yyyy", "yyyy-MM-dd", "M/d/yyyy", "M/d/yy",
    "MMM d",      "MMMM d",      "d MMM",      "d MMMM",      "M/d",        "MMM yyyy", "MMMM yyyy",
};

// ICU reports no field widths, so the year's digits are counted on the text: the first run
// of digits when the pattern starts with the year, else the last.
std::size_t typedYearDigits(std::string_view text, std::string_view pattern) {
  std::u32string points = text::toCodePoints(text);
  std::vector<std::size_t> runs;
  std::size_t run = 0;
  for (char32_t c : points) {
    if (text::isDecimalDigit(c)) {
      ++run;
    } else if (run > 0) {
      runs.push_back(run);
      run = 0;
    }
  }
  if (run > 0) runs.push_back(run);
  if (runs.empty()) return 0;
  // "2025-06-01" has runs of 4, 2 and 2 and its pattern starts with the year, giving 4; "3/3/25"
  // has 1, 1 and 2 and gives the last, 2. The 0 returned for text without digits matches neither
  // width byFormats() wants.
  return pattern.front() == 'y' ? runs.front() : runs.back();
}

// The (month, day) of the current year, or of the year after or before so that it is not
// before (with `preferFuture`) or after today.
std::optional<Date> nearestOccurrence(int month, int day, int year, Date today,
                                      const TimeZone& zone, bool preferFuture) {
  auto d = calendar::dayStart(year, month, day, zone);
  if (!d) return std::nullopt;
  // `today` has to be the start of the day, or today's own date would count as past. On 10 June
  // 2025, 1 March becomes 2026-03-01 looking ahead and stays 2025-03-01 looking back.
  if (preferFuture && *d < today) return calendar::dayStart(year + 1, month, day, zone);
  if (!preferFuture && *d > today) return calendar::dayStart(year - 1, month, day, zone);
  return d;
}

std::optional<Date> byFormats(const std::string& text, Date now, int year, Date today,
                              const TimeZone& zone, bool preferFuture) {
  for (std::string_view pattern : kFormats) {
    auto fields = calendar::parseDateFields(text, pattern, now);
    if (!fields) continue;
    const bool hasYear = pattern.find('y') != std::string_view::npos;
    if (hasYear) {
      // Strict ICU still reads "3/3/25" under "M/d/yyyy" as the year 25.
      const std::size_t wanted = pattern.find("yyyy") != std::string_view::npos ? 4 : 2;
      if (typedYearDigits(text, pattern) != wanted) continue;
      const bool hasDay = pattern.find('d') != std::string_view::npos;
      return calendar::dayStart(fields->year, fields->month, hasDay ? fields->day : 1, zone);
    }
    return nearestOccurrence(fields->month, fields->day, year, today, zone, preferFuture);
  }
  return std::nullopt;
}

std::optional<int> weekdayNumber(std::string_view name) {
  static constexpr std::array<std::string_view, 7> kNames = {
      "sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (kNames[i] == name) return static_cast<int>(i);
  }
  return std::nullopt;
}

// `matched` is set once the last word is a weekday, even if nothing is returned, so that date()
// stops at "some friday" instead of trying the formats.
std::optional<Date> byWeekday(const std::vector<std::string_view>& words, Date today,
                              const TimeZone& zone, bool& matched) {
  matched = false;
  if (words.empty() || words.size() > 2) return std::nullopt;
  auto target = weekdayNumber(words.back());
  if (!target) return std::nullopt;
  matched = true;
  std::string_view prefix = words.size() == 2 ? words.front() : std::string_view();
  auto weekday = calendar::weekdayOf(today, zone);
  if (!weekday) return std::nullopt;
  const int w = *weekday - 1;
  // Days ahead to the target, 0 to 6; the added 7 keeps the remainder from going negative. On a
  // Wednesday (w = 3) Monday gives (1 - 3 + 7) % 7 = 5 and Friday 2.
  const int d = ((*target - w) + 7) % 7;
  int days = 0;
  if (prefix.empty() || prefix == "this") {
    days = d;
  } else if (prefix == "next") {
    // "next" moves 1 to 7 days on and "last" 1 to 7 back, so neither means today: on a Wednesday,
    // "last friday" is 2 - 7 = -5 days.
    days = d == 0 ? 7 : d;
  } else if (prefix == "last") {
    days = d - 7;
  } else {
    return std::nullopt;
  }
  return calendar::startOfDay(today, days, zone);
}

std::optional<std::int64_t> wholeNumber(std::string_view text) {
  return numbertext::parseInteger(text, 10);
}

// Unix seconds, or milliseconds when the value is above 1e11; nothing for a value that is no
// instant the calendar can hold.
std::optional<Answer> unixDate(double v) {
  if (!std::isfinite(v)) return std::nullopt;
  Date d = v > 1e11 ? v / 1000 : v;
  if (!calendar::components(d, TimeZone::utc())) return std::nullopt;
  return Answer::at(d);
}

std::optional<Date> moved(Date from, std::int64_t amount, DateUnit unit, int sign,
                          const TimeZone& zone) {
  // Amounts beyond 32 bits are refused below; refusing them here keeps the negation defined.
  if (amount < INT32_MIN || amount > INT32_MAX) return std::nullopt;
  return calendar::adding(from, unit, amount * sign, zone);
}

}  // namespace

// Keys must be lower-case and without commas, because date() looks them up after that clean-up.
const std::map<std::string, std::pair<int, int>, std::less<>>& holidays() {
  static const std::map<std::string, std::pair<int, int>, std::less<>> table = {
      {"christmas", {12, 25}},      {"xmas", {12, 25}},
      {"christmas eve", {12, 24}},  {"new year", {1, 1}},
      {"new years", {1, 1}},        {"new year's", {1, 1}},
      {"new years day", {1, 1}},    {"new year's day", {1, 1}},
      {"new years eve", {12, 31}},  {"new year's eve", {12, 31}},
      {"halloween", {10, 31}},      {"valentines", {2, 14}},
      {"valentine's", {2, 14}},     {"valentines day", {2, 14}},
      {"valentine's day", {2, 14}}, {"independence day", {7, 4}},
      {"4th of july", {7, 4}},      {"fourth of july", {7, 4}},
      {"st patricks day", {3, 17}}, {"st. patrick's day", {3, 17}},
      {"april fools", {4, 1}},
  };
  return table;
}

std::optional<Date> date(std::string_view input, Date now, const TimeZone& zone,
                         bool preferFuture) {
  if (tooLong(input)) return std::nullopt;
  // Two forms are kept. The holiday table needs the ordinals, as in "4th of july", while weekdays
  // and formats read `s` without them. Removing commas turns "march 3, 2025" into "march 3 2025".
  std::string holidayText = replacingAll(text::lowercased(text::trimWhitespace(input)), ",", "");
  std::string s = withoutOrdinals(holidayText);
  auto today = calendar::startOfDay(now, zone);
  auto fields = calendar::components(now, zone);
  if (!today || !fields) return std::nullopt;
  const int year = fields->year;

  if (s == "today") return today;
  if (s == "now") return now;
  if (s == "tomorrow") return calendar::startOfDay(now, 1, zone);
  if (s == "yesterday") return calendar::startOfDay(now, -1, zone);
  if (s == "end of year" || s == "eoy") return calendar::dayStart(year, 12, 31, zone);
  if (s == "end of month" || s == "eom") {
    auto month = calendar::monthInterval(now, zone);
    if (!month) return std::nullopt;
    // Stepping one day back from the interval's end, the start of the next month, lands on the
    // last day of this one.
    return calendar::startOfDay(month->second, -1, zone);
  }
  if (s == "thanksgiving") {
    // The fourth Thursday of November; the last one when looking back, as for the other
    // named days.
    auto thisYear = calendar::nthWeekday(year, 11, 5, 4, zone);
    // Today counts in both directions. On 1 December 2025 the holiday of 27 November has passed,
    // so looking ahead gives 26 November 2026.
    if (thisYear && (preferFuture ? *thisYear >= *today : *thisYear <= *today)) return thisYear;
    return calendar::nthWeekday(preferFuture ? year + 1 : year - 1, 11, 5, 4, zone);
  }
  if (auto it = holidays().find(holidayText); it != holidays().end()) {
    return nearestOccurrence(it->second.first, it->second.second, year, *today, zone, preferFuture);
  }
  bool weekdayForm = false;
  auto weekday = byWeekday(text::splitDroppingEmpty(s, ' '), *today, zone, weekdayForm);
  if (weekdayForm) return weekday;
  return byFormats(s, now, year, *today, zone, preferFuture);
}

// Takes fewer spellings than component(): "yrs" and "minutes" are not span units. The name is
// singular because parse() adds the "s".
std::optional<std::pair<DateUnit, std::string>> spanUnit(std::string_view word) {
  static const std::map<std::string, std::pair<DateUnit, std::string>, std::less<>> table = {
      {"days", {DateUnit::day, "day"}},       {"day", {DateUnit::day, "day"}},
      {"d", {DateUnit::day, "day"}},          {"weeks", {DateUnit::week, "week"}},
      {"week", {DateUnit::week, "week"}},     {"w", {DateUnit::week, "week"}},
      {"months", {DateUnit::month, "month"}}, {"month", {DateUnit::month, "month"}},
      {"years", {DateUnit::year, "year"}},    {"year", {DateUnit::year, "year"}},
      {"hours", {DateUnit::hour, "hour"}},    {"hour", {DateUnit::hour, "hour"}},
  };
  auto it = table.find(word);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<DateUnit> component(std::string_view word) {
  static const std::map<std::string, DateUnit, std::less<>> table = {
      {"day", DateUnit::day},       {"days", DateUnit::day},       {"d", DateUnit::day},
      {"week", DateUnit::week},     {"weeks", DateUnit::week},     {"w", DateUnit::week},
      {"wk", DateUnit::week},       {"wks", DateUnit::week},       {"month", DateUnit::month},
      {"months", DateUnit::month},  {"mo", DateUnit::month},       {"year", DateUnit::year},
      {"years", DateUnit::year},    {"y", DateUnit::year},         {"yr", DateUnit::year},
      {"yrs", DateUnit::year},      {"hour", DateUnit::hour},      {"hours", DateUnit::hour},
      {"h", DateUnit::hour},        {"hr", DateUnit::hour},        {"hrs", DateUnit::hour},
      {"minute", DateUnit::minute}, {"minutes", DateUnit::minute}, {"min", DateUnit::minute},
      {"mins", DateUnit::minute},
  };
  auto it = table.find(word);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<std::pair<std::int64_t, DateUnit>> amountUnit(std::string_view input) {
  auto words = text::splitDroppingEmpty(input, ' ');
  if (words.size() == 2) {
    if (auto n = wholeNumber(words[0])) {
      if (auto unit = component(words[1])) return std::pair{*n, *unit};
    }
  }
  std::string_view t = text::trimWhitespace(input);
  std::size_t offset = 0;
  while (offset < t.size()) {
    // nextCodePoint() moves `offset` on, so `at` keeps where the letter began: in "10min" it is 2,
    // which splits the text into "10" and "min". A letter at 0 means there is no amount.
    std::size_t at = offset;
    if (text::isLetter(text::nextCodePoint(t, offset))) {
      if (at == 0) return std::nullopt;
      auto n = wholeNumber(t.substr(0, at));
      auto unit = component(t.substr(at));
      if (!n || !unit) return std::nullopt;
      return std::pair{*n, *unit};
    }
  }
  return std::nullopt;
}

std::optional<Date> offset(std::string_view s, Date now, const TimeZone& zone) {
  if (tooLong(s)) return std::nullopt;
  // Each step that yields no instant (an unknown amount, or one the calendar cannot take)
  // hands over to the next.
  auto step = [&](std::string_view amount, Date from, int sign) -> std::optional<Date> {
    auto a = amountUnit(amount);
    if (!a) return std::nullopt;
    return moved(from, a->first, a->second, sign, zone);
  };
  if (startsWith(s, "in ")) {
    if (auto d = step(s.substr(3), now, 1)) return d;
  }
  for (std::string_view suffix : {" from now", " from today", " later", " after today"}) {
    if (!endsWith(s, suffix)) continue;
    if (auto d = step(s.substr(0, s.size() - suffix.size()), now, 1)) return d;
  }
  if (endsWith(s, " ago")) {
    if (auto d = step(s.substr(0, s.size() - 4), now, -1)) return d;
  }
  struct Operator {
    std::string_view text;
    int sign;
  };
  // The last operator splits the text, and the right side must be an amount before the left is
  // read as a date. A minus needs spaces around it, since a bare one occurs inside "2025-06-01";
  // "christmas+3d" is caught by the bare plus.
  for (Operator op : {Operator{" + ", 1}, Operator{" - ", -1}, Operator{"+", 1}}) {
    std::size_t at = s.rfind(op.text);
    if (at == std::string_view::npos) continue;
    if (!amountUnit(text::trimWhitespace(s.substr(at + op.text.size())))) continue;
    // The left side goes to date() looking ahead, so "christmas - 3 days" counts back from the
    // coming Christmas.
    auto base = date(text::trimWhitespace(s.substr(0, at)), now, zone, true);
    if (!base) continue;
    if (auto d = step(text::trimWhitespace(s.substr(at + op.text.size())), *base, op.sign)) {
      return d;
    }
  }
  return std::nullopt;
}

std::optional<Answer> parse(std::string_view input, Date now, const TimeZone& zone) {
  if (tooLong(input)) return std::nullopt;
  std::string s = text::lowercased(text::trimWhitespace(input));
  s = replacingAll(s, "how many ", "");
  s = replacingAll(s, "  ", " ");
  if (endsWith(s, "?")) s.pop_back();

  for (std::string_view q : {"now in unix", "unix time", "unix timestamp", "timestamp", "epoch",
                             "unix now", "now unix"}) {
    if (s != q) continue;
    // Converting a double outside the 64-bit range is undefined; 9e18 lies just under the limit of
    // about 9.22e18.
    if (!std::isfinite(now) || std::fabs(now) > 9e18) return std::nullopt;
    return Answer::timestamp(static_cast<std::int64_t>(std::trunc(now)));
  }
  for (std::string_view prefix : {"unix ", "timestamp ", "epoch "}) {
    if (!startsWith(s, prefix)) continue;
    auto v = numbertext::parseDecimal(std::string_view(s).substr(prefix.size()));
    if (!v) continue;
    if (auto answer = unixDate(*v)) return answer;
  }
  if (endsWith(s, " to date")) {
    auto v = numbertext::parseDecimal(std::string_view(s).substr(0, s.size() - 8));
    // Requires a number above 1e8, unlike the prefix forms, where the word before the number
    // already says it is Unix time.
    if (v && *v > 1e8) {
      if (auto answer = unixDate(*v)) return answer;
    }
  }

  struct Connector {
    std::string_view text;
    bool future;
  };
  // "days ago since may 1" meets " since " first, but "days ago" is no unit, so the loop goes on
  // to " ago since ", which leaves "days".
  for (Connector c :
       {Connector{" until ", true}, Connector{" till ", true}, Connector{" til ", true},
        Connector{" to ", true}, Connector{" since ", false}, Connector{" ago since ", false}}) {
    std::size_t at = s.find(c.text);
    if (at == std::string::npos) continue;
    auto unit = spanUnit(text::trimWhitespace(std::string_view(s).substr(0, at)));
    if (!unit) continue;
    auto resolved = date(std::string_view(s).substr(at + c.text.size()), now, zone, c.future);
    if (!resolved) continue;
    auto today = calendar::startOfDay(now, zone);
    auto day = calendar::startOfDay(*resolved, zone);
    if (!today || !day) continue;
    // Day starts are compared, so the hour of asking does not matter. The ends swap for "since" to
    // count upwards: on 10 June 2025, "days since christmas" runs from 25 December 2024 and gives
    // 167.
    auto value = c.future ? calendar::unitsBetween(*today, *day, unit->first, zone)
                          : calendar::unitsBetween(*day, *today, unit->first, zone);
    std::int64_t n = value.value_or(0);
    std::string name = n == 1 ? unit->second : unit->second + "s";
    return Answer::span(n, std::move(name), *resolved, !c.future);
  }

  for (std::string_view prefix : {"what day is ", "what day was ", "day of "}) {
    if (!startsWith(s, prefix)) continue;
    if (auto d = date(std::string_view(s).substr(prefix.size()), now, zone, true)) {
      return Answer::at(*d);
    }
  }
  // A bare date such as "tomorrow" fits none of these forms and gets no answer here; date() is the
  // entry point for that.
  if (auto d = offset(s, now, zone)) return Answer::at(*d);
  return std::nullopt;
}

}  // namespace kelvo::DateMath
