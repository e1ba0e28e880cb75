/*
 * Fills in the placeholders of a snippet body and spots keywords at the end of typed text. Listing
 * the fields and rendering take a body through the same scan and reduce names to the same trimmed,
 * lower-cased key, so a field offered to the user is found again when its value is filled in. The
 * matcher stands apart: its calls share one buffer, which is cut and compared in graphemes, not
 * bytes.
 */
#include "Snippets.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "Platform/Calendar.h"
#include "Platform/CalendarMath.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// One placeholder: "{", 1 to 40 code points that are none of "{", "}" and line feed, "}".
struct Placeholder {
  std::size_t begin = 0;  // the "{"
  std::size_t end = 0;    // past the "}"
  // A view into the scanned body, so the body must outlive the placeholder.
  std::string_view raw;   // between the braces
};

// Placeholders left to right, without overlap. Equivalent to the pattern
// "\{([^{}\n]{1,40})\}" searched repeatedly, and linear in the body's length.
std::vector<Placeholder> placeholders(std::string_view body) {
  std::vector<Placeholder> out;
  std::size_t i = 0;
  while (i < body.size()) {
    if (body[i] != '{') {
      ++i;
      continue;
    }
    std::size_t offset = i + 1;
    std::size_t codePoints = 0;
    bool closed = false;
    // Allows 40 so that the "}" after a 40th code point is still seen; a 41st ends the scan
    // unclosed.
    while (offset < body.size() && codePoints <= 40) {
      char c = body[offset];
      if (c == '}') {
        closed = true;
        break;
      }
      if (c == '{' || c == '\n') break;
      text::nextCodePoint(body, offset);
      ++codePoints;
    }
    if (closed && codePoints >= 1 && codePoints <= 40) {
      out.push_back({i, offset + 1, body.substr(i + 1, offset - i - 1)});
      i = offset + 1;
    } else {
      // Moves on by one byte only, so an inner brace gets its own try: "{a{b}" yields "{b}".
      ++i;
    }
  }
  return out;
}

bool isBlankOrTab(char32_t c) {
  return c == U' ' || c == U'\t';
}

std::string trimmedName(std::string_view raw) {
  return std::string(text::trim(raw, [](char32_t c) { return isBlankOrTab(c); }));
}

std::string keyOf(std::string_view raw) {
  return text::lowercased(trimmedName(raw));
}

}  // namespace

const std::set<std::string>& SnippetTemplate::builtins() {
  static const std::set<std::string> names{"date", "time", "datetime", "weekday", "clipboard"};
  return names;
}

std::optional<int> SnippetTemplate::relativeDays(std::string_view name) {
  // More than 5 graphemes means at least 6 bytes, which makes the index 4 and the cut at 5 below
  // valid.
  if (!name.starts_with("date") || text::graphemeCount(name) <= 5) return std::nullopt;
  char sign = name[4];
  if (sign != '+' && sign != '-') return std::nullopt;
  std::string_view rest = name.substr(5);
  // One optional sign of its own, then digits only; no blanks, no overflow.
  std::string_view digits = rest;
  bool negative = false;
  // from_chars takes no leading "+", so the sign is removed by hand. The two signs multiply:
  // "date-+3" gives -3 and "date--3" gives 3.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  long long value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops at the first non-digit, so "3x" is caught by the pointer falling short of the
  // end.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return std::nullopt;
  if (negative) value = -value;
  if (sign == '-') value = -value;
  if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(value);
}

std::vector<std::string> SnippetTemplate::fields(std::string_view body) {
  std::vector<std::string> out;
  std::set<std::string> taken;
  for (const auto& p : placeholders(body)) {
    std::string name = trimmedName(p.raw);
    std::string key = text::lowercased(name);
    // Tests whether an offset exists, not its value, so "date+0" is skipped too.
    if (builtins().count(key) || relativeDays(key)) continue;
    if (!taken.insert(key).second) continue;
    out.push_back(std::move(name));
  }
  return out;
}

std::string SnippetTemplate::render(std::string_view body,
                                    const std::map<std::string, std::string>& values,
                                    std::string_view clipboard, Date now,
                                    const calendar::TimeZone& zone, const std::string& locale) {
  std::map<std::string, std::string> normalized;
  // Keys that differ only in case or outer blanks collapse into one, and the first in map order
  // wins: "Client" beats "client".
  for (const auto& [key, value] : values) normalized.emplace(keyOf(key), value);

  auto valueOf = [&](std::string_view raw) -> std::optional<std::string> {
    std::string key = keyOf(raw);
    using calendar::FormatStyle;
    auto day = [&](Date date) {
      return calendar::format(date, FormatStyle::mediumStyle, FormatStyle::none, zone, locale);
    };
    if (key == "date") return day(now);
    if (key == "time") {
      return calendar::format(now, FormatStyle::none, FormatStyle::shortStyle, zone, locale);
    }
    if (key == "datetime") {
      return calendar::format(now, FormatStyle::mediumStyle, FormatStyle::shortStyle, zone, locale);
    }
    if (key == "weekday") return calendar::format(now, "EEEE", zone, locale);
    if (key == "clipboard") return std::string(clipboard);
    // An offset out of range, or a move that yields no date, falls through to the user's values.
    if (auto days = relativeDays(key)) {
      // Whole days on the calendar, the time of day kept.
      if (auto moved = calendar::adding(now, calendar::DateUnit::day, *days, zone)) {
        return day(*moved);
      }
    }
    auto found = normalized.find(key);
    if (found != normalized.end()) return found->second;
    return std::nullopt;
  };

  std::string out;
  std::size_t copied = 0;
  // Only the body is scanned, so a value or clipboard text containing "{date}" is inserted
  // literally.
  for (const auto& p : placeholders(body)) {
    out.append(body.substr(copied, p.begin - copied));
    // A value that is present but empty removes the placeholder.
    if (auto value = valueOf(p.raw)) {
      out += *value;
    } else {
      out.append(body.substr(p.begin, p.end - p.begin));
    }
    copied = p.end;
  }
  out.append(body.substr(copied));
  return out;
}

std::optional<std::string> KeywordMatcher::feed(std::string_view typed) {
  buffer.append(typed);
  std::size_t count = text::graphemeCount(buffer);
  if (count > static_cast<std::size_t>(maxBuffer)) {
    // Drops the oldest graphemes: with 70 in the buffer, the first 6 go.
    buffer.erase(0, text::graphemePrefix(buffer, count - maxBuffer).size());
    count = text::graphemeCount(buffer);
  }

  std::vector<std::pair<std::size_t, const std::string*>> ordered;
  for (const auto& k : keywords) {
    // An empty keyword would be compared with an empty tail on every call. The pointers stay valid
    // because the keyword list isn't changed here.
    if (!k.empty()) ordered.emplace_back(text::graphemeCount(k), &k);
  }
  // Longest first, so a keyword that ends with a shorter one is not hidden by it; equal lengths
  // keep their list order.
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [length, keyword] : ordered) {
    // Also keeps the unsigned subtraction below from wrapping.
    if (length > count) continue;
    // Cut by graphemes because equivalent spellings can differ in bytes: "é" takes 2 or 3 in
    // UTF-8. Only the end of the buffer is tested, so a keyword in the middle of one typed chunk
    // is not reported.
    std::string_view tail =
        std::string_view(buffer).substr(text::graphemePrefix(buffer, count - length).size());
    if (text::canonicallyEquivalent(tail, *keyword)) {
      buffer.clear();
      return *keyword;
    }
  }
  return std::nullopt;
}

void KeywordMatcher::backspace() {
  std::size_t count = text::graphemeCount(buffer);
  // Without this return, count - 1 would wrap around.
  if (count == 0) return;
  buffer.resize(text::graphemePrefix(buffer, count - 1).size());
}

}  // namespace kelvo
