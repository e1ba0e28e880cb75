/*
 * Finds key-value pairs in the text of a document and reads the pairs out of a model's reply.
 * extract walks the lines: a label standing alone takes the next line as its value, and other
 * lines are cut into cells and searched for colons. A Collector cleans the results and keeps the
 * first pair for each key, after which an email address, a phone number and a web address found by
 * pattern fill the gaps. parseModelReply is a separate path that tries JSON first and then "key:
 * value" lines, without the Collector's checks.
 */
#include "Assist/KeyValueExtractor.h"

#include "Assist/AssistText.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Utf8.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>
#include <unordered_set>

namespace kelvo {

namespace {

using Pair = std::pair<std::string, std::string>;

// Removes list bullets, emphasis stars and colons around a key, so "* Name:" and "Name" give the
// same key. U+FF1A is the full-width colon, U+2022 the bullet.
bool isKeyTrim(char32_t c) {
  return text::isWhitespaceOrNewline(c) || c == U'*' || c == U':' || c == U'\uFF1A' ||
         c == U'\u2022';
}
bool isValueTrim(char32_t c) {
  return text::isWhitespaceOrNewline(c) || c == U'|' || c == U'\u2022';
}
// The dash is trimmed at the end of a line too, so "Phone: -" shrinks to "Phone:" and is then
// skipped for its empty value.
bool isReplyLineTrim(char32_t c) {
  return c == U' ' || c == U'-' || c == U'*' || c == U'\u2022' || c == U'\t';
}
bool isColon(std::string_view cluster) {
  return cluster == ":" || cluster == "\uFF1A";
}

// A character takes at least one byte, so a text of no more than `characters` bytes cannot be too
// long and needs no splitting into graphemes.
bool longerThan(std::string_view text, std::size_t characters) {
  return text.size() > characters && text::graphemePrefix(text, characters).size() < text.size();
}

// Splits at every occurrence of `separator`, trims spaces and tabs and drops empty pieces.
std::vector<std::string> splitTrimmed(std::string_view text, std::string_view separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    const std::string_view piece =
        text::trimWhitespace(text.substr(start, at == std::string_view::npos ? at : at - start));
    // Dropping empty pieces makes longer gaps harmless: six spaces split at three leave an empty
    // piece in the middle, which disappears.
    if (!piece.empty()) out.emplace_back(piece);
    if (at == std::string_view::npos) return out;
    start = at + separator.size();
  }
}

// Unlike splitTrimmed, this keeps empty pieces and outer spaces, and returns at least one piece.
// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> splitAt(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      out.push_back(text.substr(start));
      return out;
    }
    out.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
}

// The pairs of one extraction and the keys already taken.
struct Collector {
  std::vector<ExtractedPair> pairs;
  std::unordered_set<std::string> seen;

  // The key's words joined by single spaces decide whether it is a duplicate, while the stored key
  // keeps its own spelling. The first pair for a key wins, so the order of the calls sets the
  // priority.
  void add(std::string_view key, std::string_view value, ExtractedPair::Origin origin) {
    const std::string_view k = text::trim(key, isKeyTrim);
    const std::string_view v = text::trim(value, isValueTrim);
    // Checked before the key is entered in `seen`, so a rejected pair leaves its key free for a
    // later one.
    if (k.empty() || v.empty() || longerThan(v, KeyValueExtractor::maxValueLength)) return;
    std::string normalized;
    for (const std::string& word : AssistText::words(k)) {
      if (!normalized.empty()) normalized += ' ';
      normalized += word;
    }
    if (normalized.empty() || !seen.insert(normalized).second) return;
    pairs.push_back({std::string(k), std::string(v), origin, std::nullopt});
  }
};

std::int32_t timeLimit(const RegexText& text) {
  return Regex::timeLimitFor(text.utf16().size());
}

// A search that runs out of time is treated like one without a match. The result is a copy, so it
// may outlive the searched text.
std::optional<std::string> firstMatch(const Regex& regex, const RegexText& text) {
  const Regex::FindResult found = regex.find(text, 0, timeLimit(text));
  if (found.timedOut || !found.match || !found.match->groups[0]) return std::nullopt;
  const Regex::Range range = *found.match->groups[0];
  return std::string(text.utf8().substr(range.begin, range.end - range.begin));
}

const Regex& emailRegex() {
  // The leftmost match of "[A-Z0-9._%+-]+@…" starts where a run of local-part characters
  // starts: "@" belongs to no run, so a later start inside the run would end at the same "@".
  // Searching from run starts only, with the run taken whole, finds the same first match
  // without going over the run again from every position inside it.
  static const Regex regex(R"((?<![A-Z0-9._%+-])[A-Z0-9._%+-]++@[A-Z0-9.-]+\.[A-Z]{2,})",
                           Regex::Options{.caseInsensitive = true});
  return regex;
}
// Matches ten digits grouped 3-3-4, with optional separators and an optional country code after a
// plus. The look-arounds demand that no word character touches either end, so a run of 14 digits
// gives no match instead of a piece of itself.
const Regex& phoneRegex() {
  static const Regex regex(
      R"((?<![\w])(?:\+\d{1,3}[ .-]?)?\(?\d{3}\)?[ .-]?\d{3}[ .-]?\d{4}(?![\w]))");
  return regex;
}
const Regex& urlRegex() {
  static const Regex regex(R"(\b(?:https?://|www\.)[^\s,;]+)",
                           Regex::Options{.caseInsensitive = true});
  return regex;
}

std::optional<std::string> emailIn(const RegexText& text) {
  // Without an "@" no address can match, so this cheap test saves the pattern search.
  if (text.utf8().find('@') == std::string_view::npos) return std::nullopt;
  return firstMatch(emailRegex(), text);
}

// ---- Model answers as JSON ------------------------------------------------------------------

// Reads the members of a top-level object whose values are strings, numbers or booleans. A
// number keeps its text: 64-bit integers exactly, anything longer as the token written. Nesting
// deeper than 512 levels is a failure, as for every JSON the system reads.
class TopLevelMembers {
 public:
  using json = nlohmann::json;
  static constexpr int maxDepth = 512;

  bool null() { return scalar(std::nullopt); }
  // "1" and "0" are among the texts FieldMatcher::truthy reads as ticked and unticked.
  bool boolean(bool b) { return scalar(std::string(b ? "1" : "0")); }
  bool number_integer(json::number_integer_t v) { return scalar(std::to_string(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return scalar(std::to_string(v)); }
  bool number_float(json::number_float_t, const std::string& token) { return scalar(token); }
  bool string(std::string& s) { return scalar(s); }
  bool binary(json::binary_t&) { return scalar(std::nullopt); }
  bool start_object(std::size_t) { return open(true); }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(false); }
  bool end_array() { return close(); }
  bool key(std::string& k) {
    // Keys of nested objects are ignored; otherwise a later value could be filed under an inner
    // name.
    if (depth_ == 1) key_ = k;
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool isObject() const { return topIsObject_; }
  // Name to text; a later member of the same name replaces an earlier one.
  const std::map<std::string, std::optional<std::string>>& members() const { return members_; }

 private:
  bool scalar(std::optional<std::string> value) {
    // Only depth 1 holds the top object's own members; deeper scalars are passed over without
    // ending the parse.
    if (depth_ == 1) members_[key_] = std::move(value);
    return true;
  }
  bool open(bool object) {
    if (depth_ == 0) topIsObject_ = object;
    // A member holding an object or array is entered without a value, which also clears an earlier
    // member of the same name.
    if (depth_ == 1) members_[key_] = std::nullopt;
    // Returning false stops the parser, so level 513 makes the whole parse fail.
    return ++depth_ <= maxDepth;
  }
  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  bool topIsObject_ = false;
  std::string key_;
  std::map<std::string, std::optional<std::string>> members_;
};

// Nothing means the text is not a JSON object, and the caller then reads it line by line; an empty
// object gives an empty list instead. The pairs come out sorted by name, not in the order of the
// reply, because the members sit in a std::map.
std::optional<std::vector<ExtractedPair>> jsonPairs(const std::string& text) {
  TopLevelMembers reader;
  bool parsed = false;
  try {
    parsed = nlohmann::json::sax_parse(text, &reader);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed || !reader.isObject()) return std::nullopt;
  std::vector<ExtractedPair> out;
  for (const auto& [name, value] : reader.members()) {
    if (value && !value->empty()) {
      out.push_back({name, *value, ExtractedPair::Origin::labeled, std::nullopt});
    }
  }
  return out;
}

}  // namespace

// ---- Steps ----------------------------------------------------------------------------------

bool KeyValueExtractor::isKeyLike(std::string_view raw) {
  const std::string_view text = text::trim(raw, isKeyTrim);
  if (text.empty() || !text::isAlphabetic(text::firstCodePoint(text))) return false;
  if (longerThan(text, 40)) return false;
  std::size_t words = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Counts a word where a non-space follows a space or starts the text, so "Date of birth"
    // counts three, however wide its gaps are.
    if (text[i] != ' ' && (i == 0 || text[i - 1] == ' ') && ++words > 5) return false;
  }
  // A final full stop suggests a sentence, but "Invoice no." still passes as a label.
  if (text.ends_with('.') && !text::lowercased(text).ends_with("no.")) return false;
  return text.find('@') == std::string_view::npos && text.find("http") == std::string_view::npos;
}

// Three spaces separate columns in any number. Two spaces are weaker evidence and count only when
// they give exactly two pieces: "Name  Ada" is split, "a  b  c" stays whole.
std::vector<std::string> KeyValueExtractor::splitOnWideGaps(std::string_view cell) {
  std::vector<std::string> parts = splitTrimmed(cell, "   ");
  if (parts.size() >= 2) return parts;
  parts = splitTrimmed(cell, "  ");
  if (parts.size() == 2) return parts;
  return {std::string(cell)};
}

// Splits one cell into pairs. The text before the first usable colon must look like a key; a later
// colon starts a new pair only if a known field phrase stands right before it, and otherwise stays
// in the running value. "Name: Ada Email: x" has colons at 4 and 15; if "Email" is a known phrase,
// the keys start at 0 and 10 and the values are "Ada" and "x".
std::vector<Pair> KeyValueExtractor::colonPairs(std::string_view part) {
  if (part.find(':') == std::string_view::npos && part.find("\uFF1A") == std::string_view::npos) {
    return {};
  }
  // An ASCII part (lines hold no line breaks) has one character per byte.
  std::vector<std::string_view> chars;
  if (std::all_of(part.begin(), part.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    chars.reserve(part.size());
    for (std::size_t i = 0; i < part.size(); ++i) chars.push_back(part.substr(i, 1));
  } else {
    chars = text::graphemes(part);
  }
  const std::size_t n = chars.size();
  // Turns a character index into a byte offset by pointer distance, which works because the
  // entries of `chars` are views into `part`. Index n maps to the end of the part.
  auto offsetOf = [&](std::size_t index) {
    return index < n ? static_cast<std::size_t>(chars[index].data() - part.data()) : part.size();
  };
  auto isNumberAt = [&](std::size_t index) {
    return text::isNumber(text::firstCodePoint(chars[index]));
  };

  std::vector<std::size_t> colons;
  for (std::size_t i = 0; i < n; ++i) {
    if (!isColon(chars[i])) continue;
    const bool numberBefore = i > 0 && isNumberAt(i - 1);
    const bool numberAfter = i + 1 < n && isNumberAt(i + 1);
    // A colon between two numbers belongs to a value such as 10:30.
    if (numberBefore && numberAfter) continue;
    // A colon before a slash belongs to the start of a web address.
    if (i + 1 < n && chars[i + 1] == "/") continue;
    colons.push_back(i);
  }
  if (colons.empty()) return {};
  if (!isKeyLike(text::trimWhitespace(part.substr(0, offsetOf(colons[0]))))) return {};

  // Where the run of spaces, or of other characters, that holds index i starts; and how many
  // letters, marks and numbers stand before each index. Both make a step back over a word, and
  // the test whether a stretch is too long to be a field phrase, cost one look-up.
  std::vector<std::size_t> runStart(n);
  std::vector<std::size_t> alphanumericBefore(n + 1, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const bool space = chars[i] == " ";
    runStart[i] = (i > 0 && (chars[i - 1] == " ") == space) ? runStart[i - 1] : i;
    alphanumericBefore[i + 1] =
        alphanumericBefore[i] + text::count(chars[i], text::isLetterMarkOrNumber);
  }
  // Worked out once, on the first call that gets this far, and then reused.
  static const std::size_t longestPhrase = [] {
    std::size_t longest = 0;
    for (FieldConcept meaning : FieldConcepts::allCases()) {
      for (const std::string& phrase : FieldConcepts::phrases(meaning)) {
        longest = std::max(longest, text::count(phrase, text::isLetterMarkOrNumber));
      }
    }
    return longest;
  }();

  // Accepted keys: (start index, colon index).
  std::vector<std::pair<std::size_t, std::size_t>> keys = {{0, colons[0]}};
  for (std::size_t c = 1; c < colons.size(); ++c) {
    const std::size_t colon = colons[c];
    const std::size_t bound = keys.back().second + 1;  // right after the previous key's colon
    // Longer phrases are tried first, so "First name:" is not cut down to "name:" when both are
    // known phrases.
    for (int count = 4; count >= 1; --count) {
      std::size_t at = colon;  // steps back over chars[at - 1]
      // Allows spaces between the phrase and its colon, and never steps back past the previous
      // key's colon.
      if (at > bound && chars[at - 1] == " ") at = std::max(runStart[at - 1], bound);
      bool fits = true;
      for (int word = 0; word < count && fits; ++word) {
        if (word > 0 && at > bound && chars[at - 1] == " ") at = std::max(runStart[at - 1], bound);
        // A run that reaches back to the previous colon, like "Name:Ada", has no space after that
        // colon and cannot be part of a new phrase.
        if (at <= bound || chars[at - 1] == " " || runStart[at - 1] <= bound) {
          fits = false;
        } else {
          at = runStart[at - 1];
        }
      }
      if (!fits) continue;
      // Spares the phrase look-up for stretches with more letters and digits than the longest
      // known phrase.
      if (alphanumericBefore[colon] - alphanumericBefore[at] > longestPhrase) continue;
      const std::string_view phrase = part.substr(offsetOf(at), offsetOf(colon) - offsetOf(at));
      if (FieldConcepts::exact(phrase)) {
        keys.push_back({at, colon});
        break;
      }
    }
  }

  std::vector<Pair> out;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    const auto [start, colon] = keys[k];
    // A value ends where the next accepted key begins, or at the end of the part.
    const std::size_t valueEnd = k + 1 < keys.size() ? keys[k + 1].first : n;
    const std::string_view key =
        text::trimWhitespace(part.substr(offsetOf(start), offsetOf(colon) - offsetOf(start)));
    const std::string_view value = text::trimWhitespace(
        part.substr(offsetOf(colon + 1), offsetOf(valueEnd) - offsetOf(colon + 1)));
    if (!value.empty()) out.emplace_back(std::string(key), std::string(value));
  }
  return out;
}

// Reads a line as a two-column row if it has exactly two parts and the first is a label without a
// colon, as in "Name", tab, "Ada". Otherwise each part is searched for colons by itself, so a
// value does not run on into the next cell.
std::vector<Pair> KeyValueExtractor::pairs(std::string_view line) {
  std::vector<std::string> parts;
  for (std::string_view tabbed : splitAt(line, "\t")) {
    // Bars are split before wide gaps because the spaces around them would count as gaps: "Name  |
    // Ada" would give three pieces and stay whole.
    for (std::string_view cell : splitAt(tabbed, "  |  ")) {
      for (std::string& part : splitOnWideGaps(cell)) parts.push_back(std::move(part));
    }
  }
  if (parts.size() == 2 && isKeyLike(parts[0]) && parts[0].find(':') == std::string::npos) {
    return {{parts[0], parts[1]}};
  }
  std::vector<Pair> out;
  for (const std::string& part : parts) {
    for (Pair& pair : colonPairs(part)) out.push_back(std::move(pair));
  }
  return out;
}

// A line counts as a bare label if it is key-like text ending in a colon, or is exactly a known
// field phrase without one.
std::optional<std::string> KeyValueExtractor::labelOnly(std::string_view line) {
  const std::string_view trimmed = text::trimWhitespace(line);
  for (std::string_view colon : {std::string_view(":"), std::string_view("\uFF1A")}) {
    if (trimmed.ends_with(colon)) {
      const std::string_view label = trimmed.substr(0, trimmed.size() - colon.size());
      if (isKeyLike(label)) return std::string(label);
      break;
    }
  }
  if (FieldConcepts::exact(trimmed)) return std::string(trimmed);
  return std::nullopt;
}

std::vector<ExtractedPair> KeyValueExtractor::extract(std::string_view input) {
  // The lines below are views into this repaired copy, so it has to live until the function
  // returns.
  const std::string text = utf8::repaired(input);
  std::vector<std::string_view> lines = AssistText::lines(text);
  for (std::string_view& line : lines) line = text::trimWhitespace(line);

  Collector found;
  for (std::size_t i = 0; i < lines.size();) {
    const std::string_view line = lines[i];
    if (line.empty()) {
      ++i;
      continue;
    }
    if (const std::optional<std::string> label = labelOnly(line); label && i + 1 < lines.size()) {
      const std::string_view next = lines[i + 1];
      // The next line is taken as the value only if it is neither a label nor a source of pairs.
      // With the lines "Name:", "Email:" and "x", Name gets nothing and Email gets "x".
      if (!next.empty() && !labelOnly(next) && pairs(next).empty()) {
        found.add(*label, next, ExtractedPair::Origin::labeled);
        // Skips the value line as well, so it is not read again as a line of its own.
        i += 2;
        continue;
      }
    }
    for (const Pair& pair : pairs(line)) {
      found.add(pair.first, pair.second, ExtractedPair::Origin::labeled);
    }
    ++i;
  }

  std::vector<std::string> taken;
  for (const ExtractedPair& pair : found.pairs) taken.push_back(AssistText::loose(pair.value));
  // A match that already appears inside a found value is not added again under a general key. Both
  // sides go through AssistText::loose, so they are compared in the same form.
  auto untaken = [&](const std::string& match) {
    const std::string needle = AssistText::loose(match);
    return std::none_of(taken.begin(), taken.end(), [&](const std::string& value) {
      return value.find(needle) != std::string::npos;
    });
  };
  const RegexText searched(text);
  if (auto email = emailIn(searched); email && untaken(*email)) {
    found.add("Email", *email, ExtractedPair::Origin::inferred);
  }
  if (auto phone = firstMatch(phoneRegex(), searched); phone && untaken(*phone)) {
    found.add("Phone", *phone, ExtractedPair::Origin::inferred);
  }
  if (auto url = firstMatch(urlRegex(), searched);
      url && url->find('@') == std::string::npos && untaken(*url)) {
    found.add("Website", *url, ExtractedPair::Origin::inferred);
  }
  return found.pairs;
}

std::optional<std::string> KeyValueExtractor::firstEmail(std::string_view text) {
  const std::string repaired = utf8::repaired(text);
  return emailIn(RegexText(repaired));
}
std::optional<std::string> KeyValueExtractor::firstPhone(std::string_view text) {
  const std::string repaired = utf8::repaired(text);
  return firstMatch(phoneRegex(), RegexText(repaired));
}
std::optional<std::string> KeyValueExtractor::firstWebAddress(std::string_view text) {
  const std::string repaired = utf8::repaired(text);
  return firstMatch(urlRegex(), RegexText(repaired));
}

// Unwraps a reply that starts with a code fence: the rest of the opening line, such as "json",
// goes, and so does everything from the last fence on. A missing closing fence keeps the remaining
// text; an opening line without a line feed leaves nothing.
std::string KeyValueExtractor::stripFences(std::string_view input) {
  std::string_view text = text::trimWhitespaceAndNewlines(input);
  if (!text.starts_with("```")) return std::string(text);
  const std::size_t lf = text.find('\n');
  text = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
  if (const std::size_t fence = text.rfind("```"); fence != std::string_view::npos) {
    text = text.substr(0, fence);
  }
  return std::string(text::trimWhitespaceAndNewlines(text));
}

std::vector<ExtractedPair> KeyValueExtractor::parseModelReply(std::string_view answer) {
  const std::string text = stripFences(utf8::repaired(answer));
  // Any JSON object settles the result here, even one without usable members.
  if (auto fromJSON = jsonPairs(text)) return *std::move(fromJSON);
  std::vector<ExtractedPair> out;
  for (std::string_view line : AssistText::lines(text)) {
    line = text::trim(line, isReplyLineTrim);
    // Only the first colon divides the line, so "Time: 10:30" gives the value "10:30".
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view key = text::trimWhitespace(line.substr(0, colon));
    const std::string_view value = text::trimWhitespace(line.substr(colon + 1));
    if (key.empty() || value.empty() || value == "-") continue;
    const std::string lowered = text::lowercased(value);
    // Placeholder answers are dropped in any letter case, so they do not become values.
    if (lowered == "none" || lowered == "unknown") continue;
    out.push_back(
        {std::string(key), std::string(value), ExtractedPair::Origin::labeled, std::nullopt});
  }
  return out;
}

}  // namespace kelvo
