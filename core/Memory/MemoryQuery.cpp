/*
 * Reads a typed question from left to right and sorts its words into a date window, a kind and
 * search terms. `tokens` folds and splits the phrase; at each position `parse` then tries a date
 * phrase, a kind word and finally a plain term, skipping stopwords. Only the first date phrase and
 * the first kind word are taken as such, and later ones are treated as ordinary words. Dates are
 * worked out from the `now` and calendar passed in, so the same input and calendar give the same
 * windows.
 */
#include "Memory/MemoryQuery.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <unordered_map>
#include <unordered_set>

#include "Memory/MemoryText.h"
#include "Platform/Sqlite/FtsTerms.h"
#include "Platform/Text.h"

namespace kelvo {
namespace MemoryQueryParser {
namespace {

using calendar::CalendarUnit;
using calendar::DateInterval;

// Entries are compared with folded tokens exactly, so each must be spelled as `tokens` would
// produce it. "ago" matters here: the count rule takes only "3 days" out of "3 days ago", and the
// leftover word is dropped as a stopword.
const std::unordered_set<std::string_view>& stopwords() {
  static const std::unordered_set<std::string_view> words = {
      "a",     "an",    "the",  "that", "this", "those",  "these", "from", "of",   "in",
      "on",    "at",    "to",   "for",  "with", "about",  "my",    "i",    "me",   "we",
      "our",   "it",    "its",  "was",  "is",   "were",   "be",    "and",  "or",   "what",
      "which", "where", "when", "some", "one",  "thing",  "stuff", "find", "show", "get",
      "had",   "have",  "did",  "do",   "ago",  "around", "during"};
  return words;
}

const std::unordered_map<std::string_view, MemoryKind>& kindWords() {
  static const std::unordered_map<std::string_view, MemoryKind> words = {
      {"screenshot", MemoryKind::screenshot},
      {"screenshots", MemoryKind::screenshot},
      {"screen", MemoryKind::screenshot},
      {"shot", MemoryKind::screenshot},
      {"capture", MemoryKind::screenshot},
      {"clip", MemoryKind::clip},
      {"clips", MemoryKind::clip},
      {"copied", MemoryKind::clip},
      {"copy", MemoryKind::clip},
      {"clipboard", MemoryKind::clip},
      {"pasted", MemoryKind::clip},
      {"answer", MemoryKind::answer},
      {"answers", MemoryKind::answer},
      {"claude", MemoryKind::answer},
      {"asked", MemoryKind::answer},
      {"voice", MemoryKind::voiceNote},
      {"note", MemoryKind::voiceNote},
      {"said", MemoryKind::voiceNote},
      {"dictated", MemoryKind::voiceNote},
      {"caption", MemoryKind::voiceNote}};
  return words;
}

// The order counts: a position is compared with the calendar's weekday less one, so Sunday must
// stay first.
constexpr std::array<std::string_view, 7> kWeekdays = {"sunday",   "monday", "tuesday", "wednesday",
                                                       "thursday", "friday", "saturday"};
// A position plus one is the month number handed to the calendar.
constexpr std::array<std::string_view, 12> kMonths = {
    "january", "february", "march",     "april",   "may",      "june",
    "july",    "august",   "september", "october", "november", "december"};

std::optional<int> indexIn(std::string_view word, const auto& names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == word) return static_cast<int>(i);
  }
  return std::nullopt;
}

bool isUnitWord(std::string_view w) {
  return w == "days" || w == "day" || w == "weeks" || w == "week";
}

bool isMonthPreposition(std::string_view w) {
  return w == "in" || w == "from" || w == "during";
}

// Changes a first ASCII letter only, which is enough for the weekday and month names passed in.
std::string capitalized(std::string_view name) {
  std::string out(name);
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
  return out;
}

// A count of days or weeks: ASCII digits only, read without overflow. A token of any length
// is accepted ("0007" is 7); a value past what fits, or outside 1...399, is no count.
std::optional<int> dayCount(std::string_view token) {
  if (token.empty()) return std::nullopt;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  const std::size_t firstNonZero = token.find_first_not_of('0');
  if (firstNonZero == std::string_view::npos) return std::nullopt;  // zero
  token.remove_prefix(firstNonZero);
  int value = 0;
  // `from_chars` reports a number too large for `int` as an error instead of wrapping, and the
  // next check turns that into no count.
  auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
  if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
  // The upper bound also keeps the later multiplication by 7 small: 399 weeks are 2793 days.
  if (value < 1 || value > 399) return std::nullopt;
  return value;
}

// A recognised date phrase: its window, the label to show for it, and how many tokens the caller
// must skip.
struct DateRule {
  DateInterval window;
  std::string label;
  std::size_t consumed = 1;
};

// The date phrase that starts at token `i`, or nothing. Calendar failures make the tokens
// ordinary words.
class DateWords {
 public:
  // Keeps a reference to the calendar, which must outlive this object. Today's start is worked out
  // once; if that fails, `match` finds no dates at all.
  DateWords(Date now, const calendar::Calendar& cal) : now_(now), cal_(cal) {
    today_ = calendar::startOfDay(cal_, now_);
  }

  // `i` must be a valid index. The rules run in order and the first that yields a window wins; one
  // whose calendar step fails returns nothing, or falls through to the rules below.
  std::optional<DateRule> match(const std::vector<std::string>& tokens, std::size_t i) const {
    if (!today_) return std::nullopt;
    const std::string& t = tokens[i];
    const std::string* n = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
    const Date s = *today_;
    if (t == "today") return rule(days(s, 0), days(s, 1), "Today", 1);
    if (t == "yesterday") return rule(days(s, -1), s, "Yesterday", 1);
    if (t == "this" && n) {
      if (*n == "morning")
        return rule(s, calendar::adding(cal_, s, CalendarUnit::hour, 12), "This morning", 2);
      // Ends at the close of today, not of the week, since nothing remembered lies further ahead.
      // "This month" does the same.
      if (*n == "week") return rule(weekStart(s), days(s, 1), "This week", 2);
      if (*n == "month") return rule(monthStart(s), days(s, 1), "This month", 2);
    }
    if (t == "last" && n) {
      if (*n == "week") {
        const auto start = weekStart(s);
        // The start of this week closes the window, so last week and this week meet without
        // overlapping.
        return rule(start ? days(*start, -7) : std::nullopt, start, "Last week", 2);
      }
      if (*n == "month") {
        const auto start = monthStart(s);
        return rule(start ? calendar::adding(cal_, *start, CalendarUnit::month, -1) : std::nullopt,
                    start, "Last month", 2);
      }
    }
    if (n && isUnitWord(*n)) {
      if (auto count = dayCount(t)) {
        // Weeks become days first, so "2 weeks" is 14 and is judged by the same limit as "14
        // days".
        const int d = n->starts_with("week") ? 7 * *count : *count;
        std::string label = std::to_string(*count) + " " + *n + " ago";
        // Up to three days back, the phrase means that one day: "3 days" runs from the start of
        // day -3 to the start of day -2.
        if (d <= 3) return rule(days(s, -d), days(s, -d + 1), std::move(label), 2);
        // Further back the count is taken loosely, as five days centred on it: "2 weeks" runs from
        // the start of day -16 to the start of day -11, covering days -16 to -12.
        return rule(days(s, -(d + 2)), days(s, -d + 3), std::move(label), 2);
      }
    }
    {
      // "last friday" and "friday" give the same window; they differ only in consuming two tokens
      // or one.
      const bool afterLast = t == "last" && n && indexIn(*n, kWeekdays);
      const std::string& name = afterLast ? *n : t;
      if (auto position = indexIn(name, kWeekdays)) {
        if (auto w = calendar::weekday(cal_, now_)) {
          // Adding 7 keeps the remainder from going negative. On a Wednesday (4), "friday"
          // (position 5) gives (3 - 5 + 7) % 7 = 5 days back.
          int back = ((*w - 1) - *position + 7) % 7;
          // Today's own weekday name means the one a week ago, as "today" already names this day.
          if (back == 0) back = 7;
          if (auto r =
                  rule(days(s, -back), days(s, -back + 1), capitalized(name), afterLast ? 2 : 1)) {
            return r;
          }
        }
      }
    }
    if (auto month = indexIn(t, kMonths)) {
      // "may" is also a common verb, so it counts as a month only right after "in", "from" or
      // "during"; elsewhere it stays a search term.
      if (t != "may" || (i > 0 && isMonthPreposition(tokens[i - 1]))) {
        if (auto r = monthWindow(*month + 1, t)) return r;
      }
    }
    return std::nullopt;
  }

 private:
  std::optional<Date> days(Date from, int count) const {
    return calendar::adding(cal_, from, CalendarUnit::day, count);
  }
  // Without a week interval from the calendar, the week is taken as the seven days ending today;
  // `monthStart` falls back to 30 days before today in the same way.
  std::optional<Date> weekStart(Date s) const {
    if (auto week = calendar::weekInterval(cal_, now_)) return week->start;
    return days(s, -6);
  }
  std::optional<Date> monthStart(Date s) const {
    if (auto month = calendar::monthInterval(cal_, now_)) return month->start;
    return days(s, -30);
  }
  // Takes optional ends so that callers can pass calendar results unchecked: one failed end means
  // no rule.
  static std::optional<DateRule> rule(std::optional<Date> start, std::optional<Date> end,
                                      std::string label, std::size_t consumed) {
    if (!start || !end) return std::nullopt;
    return DateRule{{*start, *end}, std::move(label), consumed};
  }
  std::optional<DateRule> monthWindow(int month, std::string_view name) const {
    const auto y = calendar::year(cal_, now_);
    if (!y) return std::nullopt;
    auto start = calendar::startOfDay(cal_, *y, month, 1);
    // Picks the latest such month that has already begun: in March, "october" is last year's,
    // while "march" is the current month, whose window reaches past now.
    if (start && *start > now_) start = calendar::adding(cal_, *start, CalendarUnit::year, -1);
    if (!start) return std::nullopt;
    return rule(start, calendar::adding(cal_, *start, CalendarUnit::month, 1), capitalized(name),
                1);
  }

  Date now_;
  const calendar::Calendar& cal_;
  std::optional<Date> today_;
};

}  // namespace

bool isStopword(std::string_view word) {
  return stopwords().contains(word);
}

std::optional<MemoryKind> kindWord(std::string_view word) {
  const auto& words = kindWords();
  if (auto it = words.find(word); it != words.end()) return it->second;
  return std::nullopt;
}

std::vector<std::string> tokens(std::string_view phrase) {
  const std::string folded = MemoryText::fold(phrase);
  std::vector<std::string> out;
  std::string current;
  std::size_t offset = 0;
  while (offset < folded.size()) {
    const std::size_t start = offset;
    // Moves `offset` past one code point, so the append below copies its bytes whole and never
    // splits a character.
    const char32_t c = text::nextCodePoint(folded, offset);
    if (text::isLetterMarkOrNumber(c)) {
      current.append(folded, start, offset - start);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is cleared before the next token is
      // collected.
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

// "screenshot of the invoice last week" gives the kind screenshot, the window "Last week" and the
// single term "invoice". A question made only of date and kind words leaves the terms and the text
// to embed empty.
MemoryQuery parse(std::string_view phrase, Date now, const calendar::Calendar& calendar) {
  MemoryQuery query;
  query.raw = std::string(phrase);
  // Every later step works on the terms (the full-text match, the text to embed, the
  // ranking), so they are bounded here once: a phrase of any length searches as its first
  // distinct words.
  FtsTermList terms;
  const std::vector<std::string> words = tokens(phrase);
  const DateWords dates(now, calendar);
  std::size_t i = 0;
  while (i < words.size()) {
    const std::string& t = words[i];
    const std::string* n = i + 1 < words.size() ? &words[i + 1] : nullptr;
    if (!query.window) {
      // Dates must be tried before stopwords are dropped, or "this" would be gone before "this
      // week" could match.
      if (auto rule = dates.match(words, i)) {
        query.window = rule->window;
        query.windowLabel = std::move(rule->label);
        i += rule->consumed;
        continue;
      }
    }
    if (!query.kind) {
      if (auto kind = kindWord(t)) {
        query.kind = kind;
        // Takes the second half of "voice note" or "screen shot" along. Left behind, it would
        // become a search term, because the kind is already set.
        const bool pair = n && ((t == "voice" && *n == "note") || (t == "screen" && *n == "shot"));
        i += pair ? 2 : 1;
        continue;
      }
    }
    if (!isStopword(t)) terms.add(t);
    ++i;
  }
  query.terms = terms.terms();
  for (const auto& term : query.terms) {
    if (!query.semanticText.empty()) query.semanticText += ' ';
    query.semanticText += term;
  }
  return query;
}

}  // namespace MemoryQueryParser
}  // namespace kelvo
