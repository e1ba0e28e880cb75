/*
 * Finds the parts of a copied text worth offering on their own, such as a code, a link or an error
 * line. `suggest` trims the text and splits it into non-blank lines for the line-based finders,
 * while the data detector gets the trimmed text whole, so its offsets refer to that. The results
 * are joined in a fixed order that acts as priority, then duplicates and a pick equal to the whole
 * text are dropped until the limit is reached. Only the constant tables, the pattern and the
 * default detector outlive a call, each built on first use.
 */
#include "Clipboard/TextPicks.h"

#include <algorithm>
#include <set>

#include "Platform/Language.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo {

std::string_view toString(TextPick::Kind kind) {
  switch (kind) {
    case TextPick::Kind::code:
      return "code";
    case TextPick::Kind::link:
      return "link";
    case TextPick::Kind::email:
      return "email";
    case TextPick::Kind::phone:
      return "phone";
    case TextPick::Kind::address:
      return "address";
    case TextPick::Kind::error:
      return "error";
    case TextPick::Kind::passage:
      return "passage";
  }
  return "code";
}

// Inverts `toString` by trying each listed kind, so a kind missing from `allTextPickKinds` can't
// be parsed back. The match is exact, and the wording of `label` is not accepted.
std::optional<TextPick::Kind> textPickKindFromString(std::string_view raw) {
  for (auto kind : allTextPickKinds())
    if (toString(kind) == raw) return kind;
  return std::nullopt;
}

std::string_view label(TextPick::Kind kind) {
  switch (kind) {
    case TextPick::Kind::phone:
      return "phone number";
    case TextPick::Kind::passage:
      return "main text";
    default:
      return toString(kind);
  }
}

const std::vector<TextPick::Kind>& allTextPickKinds() {
  using K = TextPick::Kind;
  static const std::vector<K> all = {K::code,    K::link,  K::email,  K::phone,
                                     K::address, K::error, K::passage};
  return all;
}

std::string TextPick::id() const {
  return std::string(toString(kind)) + ":" + value;
}

std::string TextPick::preview() const {
  std::string flat = value;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  // A text of 28 graphemes stays whole; one of 29 becomes 26 plus the ellipsis, 27 in all.
  if (text::graphemeCount(flat) <= 28) return flat;
  return std::string(text::graphemePrefix(flat, 26)) + "\u2026";
}

namespace TextPicks {

namespace {

const Regex& digitsPattern() {
  // The lookarounds refuse digits that touch a further digit or a hyphen, so neither a nine-digit
  // run nor a part of "2024-05-17" matches. "12345678" fails the three-plus-three form at its
  // seventh digit and is then taken by the second one.
  static const Regex pattern("(?<![\\d-])(\\d{3}[ -]?\\d{3}|\\d{4,8})(?![\\d-])");
  return pattern;
}

std::string withoutWhitespace(std::string_view s) {
  std::string out;
  std::size_t offset = 0;
  while (offset < s.size()) {
    const std::size_t start = offset;
    const char32_t c = text::nextCodePoint(s, offset);
    if (!text::isWhitespaceOrNewline(c)) out.append(s.substr(start, offset - start));
  }
  return out;
}

std::string numberCharacters(std::string_view s) {
  std::string out;
  std::size_t offset = 0;
  while (offset < s.size()) {
    const std::size_t start = offset;
    if (text::isNumber(text::nextCodePoint(s, offset))) out.append(s.substr(start, offset - start));
  }
  return out;
}

// A four-digit code from 1900 to 2100 reads as a year. Only ASCII digits are read as a number.
bool isYear(std::string_view code) {
  // The ASCII check comes before `std::stoi`, which throws when it finds no digits to convert.
  if (code.size() != 4 ||
      !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  const int value = std::stoi(std::string(code));
  return value >= 1900 && value <= 2100;
}

bool hasLowercaseLetter(std::string_view s) {
  std::size_t offset = 0;
  while (offset < s.size()) {
    const std::size_t start = offset;
    const char32_t c = text::nextCodePoint(s, offset);
    if (!text::isLetter(c)) continue;
    const std::string_view one = s.substr(start, offset - start);
    // The second test rules out letters without case, which lower-casing also leaves unchanged; a
    // line of Chinese characters therefore has no lower-case letter here.
    if (text::lowercased(one) == one && text::uppercased(one) != one) return true;
  }
  return false;
}

std::vector<std::string> splitLines(std::string_view trimmed) {
  std::vector<std::string> lines;
  std::size_t offset = 0, lineStart = 0;
  auto flush = [&](std::size_t end) {
    std::string_view line = trimmed.substr(lineStart, end - lineStart);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    // Blank lines are dropped, so "previous line" and "next line" in `codes` and `errors` mean the
    // nearest line with content.
    if (!line.empty()) lines.emplace_back(line);
  };
  while (offset < trimmed.size()) {
    const std::size_t start = offset;
    if (text::isNewline(text::nextCodePoint(trimmed, offset))) {
      flush(start);
      lineStart = offset;
    }
  }
  flush(trimmed.size());
  return lines;
}

}  // namespace

// Entries must be lower case, since `codes` lower-cases a line before looking for them.
const std::vector<std::string>& codeWords() {
  static const std::vector<std::string> words = {"code",     "verification", "verify",   "otp",
                                                 "passcode", "pin",          "security", "one-time",
                                                 "2fa",      "login"};
  return words;
}

const std::vector<std::string>& errorWords() {
  static const std::vector<std::string> words = {"error",     "exception", "failed",    "fatal",
                                                 "traceback", "denied",    "not found", "panic",
                                                 "cannot ",   "can't ",    "unable to"};
  return words;
}

std::vector<TextPick> codes(const std::vector<std::string>& lines) {
  std::vector<TextPick> out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The line above counts too, so "Your code is:" followed by "4821" yields a pick.
    const bool context = text::containsAny(text::lowercased(line), codeWords()) ||
                         (i > 0 && text::containsAny(text::lowercased(lines[i - 1]), codeWords()));
    const RegexText prepared(line);
    const auto found =
        digitsPattern().findAll(prepared, Regex::timeLimitFor(prepared.utf16().size()));
    const std::string lineBare = withoutWhitespace(line);
    for (const auto& m : found.matches) {
      if (m.groups.size() < 2 || !m.groups[1]) continue;
      const auto r = *m.groups[1];
      const std::string_view candidate = std::string_view(line).substr(r.begin, r.end - r.begin);
      const std::string code = numberCharacters(candidate);
      const std::size_t n = text::codePointCount(code);
      const bool wholeLine = lineBare == withoutWhitespace(candidate);
      bool pick = context && !(n == 4 && isYear(code));
      // Digits that fill a line need no context word if there are more than four: "123 456" alone
      // on its line gives "123456", while a lone "4821" is left out.
      if (wholeLine && n > 4) pick = true;
      if (pick) out.push_back({TextPick::Kind::code, code});
    }
  }
  return out;
}

std::vector<TextPick> detected(std::string_view text, const DataDetector& detector) {
  if (!detector) return {};
  std::vector<TextPick> links, emails, phones, addresses;
  for (const auto& d : detector(text)) {
    if (d.begin > d.end || d.end > text.size()) continue;  // does not map onto the text
    const std::string matched(
        text::trimWhitespaceAndNewlines(text.substr(d.begin, d.end - d.begin)));
    switch (d.type) {
      case DetectedData::Type::address:
        addresses.push_back({TextPick::Kind::address, matched});
        break;
      case DetectedData::Type::phoneNumber:
        if (text::count(matched, text::isNumber) >= 7)
          phones.push_back({TextPick::Kind::phone, matched});
        break;
      case DetectedData::Type::link: {
        const bool mailto = text::lowercased(d.url.substr(0, 7)) == "mailto:";
        // An "@" alone is not enough: in "example.com/@ann" the slash keeps the match out of the
        // emails, and it is treated as a link.
        if (mailto ||
            (matched.find('@') != std::string::npos && matched.find('/') == std::string::npos)) {
          std::string value = matched;
          for (std::size_t at; (at = value.find("mailto:")) != std::string::npos;)
            value.erase(at, 7);
          emails.push_back({TextPick::Kind::email, value});
        } else if (matched.find('.') != std::string::npos && text::graphemeCount(matched) >= 6) {
          links.push_back({TextPick::Kind::link, matched});
        }
        break;
      }
    }
  }
  // Links with a scheme come first, then longer ones before shorter; equal ones keep the order
  // they were detected in. This decides which links survive a small limit.
  std::stable_sort(links.begin(), links.end(), [](const TextPick& a, const TextPick& b) {
    const bool as = a.value.find("://") != std::string::npos;
    const bool bs = b.value.find("://") != std::string::npos;
    if (as != bs) return as;
    return text::graphemeCount(a.value) > text::graphemeCount(b.value);
  });
  std::vector<TextPick> out = std::move(links);
  for (auto* group : {&emails, &phones, &addresses})
    out.insert(out.end(), group->begin(), group->end());
  return out;
}

std::vector<TextPick> errors(const std::vector<std::string>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!text::containsAny(text::lowercased(lines[i]), errorWords())) continue;
    // A bare "Error:" has six graphemes and says too little, so the search goes on to a later
    // line.
    if (text::graphemeCount(lines[i]) <= 7) continue;
    std::string value = lines[i];
    if (i + 1 < lines.size()) {
      const std::string& next = lines[i + 1];
      // A following line of more than 20 graphemes is taken as the rest of the message, unless it
      // ends in a colon. The length test also ensures that `next` is not empty when `back()` is
      // called.
      if (text::graphemeCount(next) > 20 && next.back() != ':') value += "\n" + next;
    }
    return {{TextPick::Kind::error, value}};
  }
  return {};
}

std::optional<TextPick> passage(const std::vector<std::string>& lines) {
  auto isProse = [](const std::string& line) {
    int words = 0;
    bool inWord = false;
    for (char c : line) {
      if (c == ' ') {
        inWord = false;
      } else if (!inWord) {
        inWord = true;
        ++words;
      }
    }
    return words >= 5 && hasLowercaseLetter(line);
  };
  std::size_t bestStart = 0, bestCount = 0, bestLength = 0;
  std::size_t runStart = 0, runCount = 0, runLength = 0;
  // The extra pass at `i == lines.size()` closes a run that reaches the last line; without it that
  // run would never be compared with the best.
  for (std::size_t i = 0; i <= lines.size(); ++i) {
    if (i < lines.size() && isProse(lines[i])) {
      if (runCount == 0) runStart = i;
      ++runCount;
      runLength += text::graphemeCount(lines[i]);
      continue;
    }
    // The strict comparison keeps the earlier of two runs of equal length.
    if (runCount > 0 && runLength > bestLength) {
      bestStart = runStart;
      bestCount = runCount;
      bestLength = runLength;
    }
    runCount = runLength = 0;
  }
  // If every line is prose, the passage would be the whole text, which is no pick from it.
  if (bestCount == 0 || bestCount == lines.size()) return std::nullopt;
  std::string joined;
  for (std::size_t i = bestStart; i < bestStart + bestCount; ++i) {
    if (!joined.empty()) joined += ' ';
    joined += lines[i];
  }
  // The joining spaces count here: two lines of 29 and 30 graphemes join to 60 and just pass.
  if (text::graphemeCount(joined) < 60) return std::nullopt;
  return TextPick{TextPick::Kind::passage, joined};
}

std::vector<TextPick> suggest(std::string_view input, long long limit,
                              const DataDetector& detector) {
  // The loop below tests the limit only after adding a pick, so a limit of zero has to be turned
  // away here.
  if (limit <= 0) return {};
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(input);
  if (text::graphemeCount(trimmed) < 4) return {};
  const std::vector<std::string> lines = splitLines(trimmed);
  std::vector<TextPick> all = codes(lines);
  for (auto& p : detected(trimmed, detector)) all.push_back(std::move(p));
  for (auto& p : errors(lines)) all.push_back(std::move(p));
  if (auto p = passage(lines)) all.push_back(std::move(*p));
  std::vector<TextPick> kept;
  std::set<std::string> seen;
  for (auto& pick : all) {
    // The first pick with a given value wins, whatever its kind: "12345678" found both as a code
    // and as a phone number stays a code. A value is recorded even if its pick is then dropped for
    // equalling the whole text.
    const bool fresh = seen.insert(text::lowercased(pick.value)).second;
    if (!fresh || pick.value == trimmed) continue;
    kept.push_back(std::move(pick));
    if (static_cast<long long>(kept.size()) >= limit) break;
  }
  return kept;
}

const DataDetector& defaultDetector() {
  // The region is read from the environment once, at the first call; later changes to the
  // environment have no effect. "US" stands in when there is no preferred locale or the first one
  // names no territory.
  static const DataDetector detector = [] {
    const auto locales = language::preferredLocales(language::processEnvironment());
    std::optional<std::string> region;
    if (!locales.empty()) region = language::territory(locales.front());
    return systemDataDetector(region.value_or("US"));
  }();
  return detector;
}

std::vector<TextPick> suggest(std::string_view text, long long limit) {
  return suggest(text, limit, defaultDetector());
}

}  // namespace TextPicks

}  // namespace kelvo
