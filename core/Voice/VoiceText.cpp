/*
 * Brings spoken text into one plain form and reads numbers and sums out of that form. `normalize`
 * folds the text, rewrites figures and signs as words, unifies spellings and strips polite
 * padding, in an order where later steps rely on earlier ones. `VoiceNumber::parse` and
 * `VoiceMath::query` match lower-case words without apostrophes, such as "whats" or "2 point 5",
 * which is what `normalize` produces. The word lists are constant and shared by all calls; the
 * word views point into the text they were split from.
 */
#include "Voice/VoiceText.h"

#include <algorithm>
#include <array>
#include <map>

#include "Platform/NumberText.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/TextFold.h"
#include "Voice/VoicePatternCache.h"

namespace kelvo {

namespace {

using Words = std::vector<std::string_view>;

// Each row has a space at both ends so that it matches whole words only, and its replacement puts
// both spaces back. Order matters: "q r code" first becomes "qr code" and then, by the last row,
// "qrcode".
constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kSpellings = {{
    {" wi fi ", " wifi "},
    {" why fi ", " wifi "},
    {" wy fi ", " wifi "},
    {" blue tooth ", " bluetooth "},
    {" do not disturb ", " dnd "},
    {" dont disturb ", " dnd "},
    {" maximise ", " maximize "},
    {" centre ", " center "},
    {" colour ", " color "},
    {" full screen ", " fullscreen "},
    {" screen shots ", " screenshots "},
    {" screen shot ", " screenshot "},
    {" mike ", " mic "},
    {" mikes ", " mics "},
    {" night shift ", " nightshift "},
    {" keep alive ", " keep awake "},
    {" screen saver ", " screensaver "},
    {" scratch pad ", " scratchpad "},
    {" q r ", " qr "},
    {" qr code ", " qrcode "},
}};

constexpr std::array<std::string_view, 7> kFillers = {"um", "uh", "uhm", "umm", "er", "erm", "hmm"};

// Longer phrases must stand before their own beginnings. If "hey" came before "hey kelvo", "hey
// kelvo open notes" would keep "kelvo", which no row removes by itself.
const std::vector<Words>& leadingPhrases() {
  static const std::vector<Words> phrases = {
      {"hey", "kelvo"},
      {"ok", "kelvo"},
      {"okay", "kelvo"},
      {"hey"},
      {"okay"},
      {"ok"},
      {"so"},
      {"alright"},
      {"please"},
      {"can", "you"},
      {"could", "you"},
      {"would", "you"},
      {"will", "you"},
      {"i", "want", "to"},
      {"i", "wanna"},
      {"i", "would", "like", "to"},
      {"id", "like", "to"},
      {"lets"},
      {"go", "ahead", "and"},
      {"just"},
      {"quickly"},
      {"now"},
  };
  return phrases;
}

// "right now" stands before "now" for the same reason: taking "now" first would leave "right"
// behind.
const std::vector<Words>& trailingPhrases() {
  static const std::vector<Words> phrases = {
      {"please"}, {"for", "me"},    {"right", "now"}, {"now"},
      {"thanks"}, {"thank", "you"}, {"thankyou"},
  };
  return phrases;
}

// Every non-overlapping occurrence of `from`, left to right, replaced by `to`, in one pass.
std::string replaceLiteral(std::string_view text, std::string_view from, std::string_view to) {
  // `from` must not be empty, or the search would stay at the same place forever. Replaced text is
  // not searched again.
  std::string out;
  std::size_t copied = 0;
  for (std::size_t at = text.find(from); at != std::string_view::npos;
       at = text.find(from, at + from.size())) {
    if (copied == 0 && out.empty()) out.reserve(text.size());
    out.append(text.substr(copied, at - copied));
    out.append(to);
    copied = at + from.size();
  }
  // Every match moves `copied` past zero, so zero here means that nothing was found.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

// The matches of `pattern` replaced by `replacement`, under a limit that grows with the text;
// a search that runs out of time leaves the text as it was.
std::string replacePattern(const Regex& pattern, const std::string& text,
                           std::string_view replacement) {
  const RegexText prepared(text);
  return pattern.replaceAll(prepared, replacement, Regex::timeLimitFor(prepared.utf16().size()))
      .text;
}

// Runs of spaces give no empty words. The words are views, so `text` must outlive them.
Words splitAtSpaces(std::string_view text) {
  Words words;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t space = text.find(' ', at);
    const std::size_t end = space == std::string_view::npos ? text.size() : space;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// Compares whole words, so "umbrella" keeps its "um".
bool isFiller(std::string_view word) {
  return std::find(kFillers.begin(), kFillers.end(), word) != kFillers.end();
}

}  // namespace

// ---- VoiceText ------------------------------------------------------------------------------

std::span<const std::pair<std::string_view, std::string_view>> VoiceText::spellings() {
  return kSpellings;
}
std::span<const std::string_view> VoiceText::fillerWords() {
  return kFillers;
}
// The span stays valid after the call because the list behind it is a static that is never
// changed.
std::span<const std::vector<std::string_view>> VoiceText::leading() {
  return leadingPhrases();
}
std::span<const std::vector<std::string_view>> VoiceText::trailing() {
  return trailingPhrases();
}

std::string VoiceText::normalize(std::string_view input) {
  // 1. Case, diacritics and width folded away.
  std::string text = text::lowercased(text::foldCaseDiacriticsAndWidth(input));

  // 2. Grouping commas between digits, in one pass: "1,000,000,000" loses every comma.
  static const Regex grouping("(\\d),(?=\\d{3}(?!\\d))");
  // The lookahead leaves the three digits unconsumed, so the last of them can stand before the
  // next comma. "1,2" does not match; its comma becomes a space in step 7.
  text = replacePattern(grouping, text, "$1");
  // 3. Decimal points.
  static const Regex decimal("(\\d)\\.(\\d)");
  // Must come before step 7, which would turn the point into a space and split "2.5" into two
  // numbers.
  text = replacePattern(decimal, text, "$1 point $2");
  // 4. Money signs in front of an amount.
  static const std::array<std::pair<Regex, std::string_view>, 4> money = {{
      {Regex("\\$\\s?(\\d+(?: point \\d+)?)"), "$1 dollars"},
      {Regex("\u20AC\\s?(\\d+(?: point \\d+)?)"), "$1 euros"},
      {Regex("\u00A3\\s?(\\d+(?: point \\d+)?)"), "$1 pounds"},
      {Regex("\u00A5\\s?(\\d+(?: point \\d+)?)"), "$1 yen"},
  }};
  // Relies on steps 2 and 3: "$1,250.50" is "$1250 point 50" by now and becomes "1250 point 50
  // dollars". Step 7 would blank the signs, so they are read here.
  for (const auto& [pattern, replacement] : money) {
    text = replacePattern(pattern, text, replacement);
  }
  // 5. Percent signs.
  text = replaceLiteral(text, "%", " percent");

  // 6 and 7. Apostrophes go; every other character that is no letter, mark or number becomes
  // a space.
  std::string spaced;
  spaced.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = text::nextCodePoint(text, at);
    // Dropped without a space, so "what's" becomes "whats" and stays one word, as the tables spell
    // it.
    if (c == U'\u2019' || c == U'\'') continue;
    if (text::isLetterMarkOrNumber(c)) {
      spaced.append(text, start, at - start);
    } else {
      spaced += ' ';
    }
  }

  // 8. Single spaces, one at each end, so that the spellings match whole words.
  std::string padded = " ";
  for (std::string_view word : splitAtSpaces(spaced)) {
    padded.append(word);
    padded += ' ';
  }
  // Text without words still gets its two separate end spaces; the result is then empty.
  if (padded.size() == 1) padded += ' ';

  // 9. Spellings, in order; a row may make what a later row replaces.
  for (const auto& [from, to] : kSpellings) padded = replaceLiteral(padded, from, to);

  // 10. Filler sounds.
  Words words;
  // The words point into `padded`, which must not change from here on.
  for (std::string_view word : splitAtSpaces(padded)) {
    if (!isFiller(word)) words.push_back(word);
  }

  // 11. Lead-ins and tails, stripped by moving two indices, so that a long run of them costs
  // time in proportion to its length. A phrase that is all that is left stays.
  std::size_t begin = 0;
  std::size_t end = words.size();
  auto startsWith = [&](const Words& phrase) {
    // The strict comparison keeps at least one word, so "please" alone survives, and it stops
    // `std::equal` from reading past the words that are left.
    return end - begin > phrase.size() &&
           std::equal(phrase.begin(), phrase.end(), words.begin() + static_cast<long>(begin));
  };
  auto endsWith = [&](const Words& phrase) {
    return end - begin > phrase.size() &&
           std::equal(phrase.begin(), phrase.end(),
                      words.begin() + static_cast<long>(end - phrase.size()));
  };
  // Rounds repeat because removing one phrase can expose one that stands earlier in the list.
  // "okay can you please open notes for me now" loses "okay", "can you" and "now" in the first
  // round, "please" and "for me" in the second, and a third round finds nothing and ends with
  // "open notes".
  while (begin < end) {
    bool removed = false;
    for (const Words& phrase : leadingPhrases()) {
      if (startsWith(phrase)) {
        begin += phrase.size();
        removed = true;
      }
    }
    for (const Words& phrase : trailingPhrases()) {
      if (endsWith(phrase)) {
        end -= phrase.size();
        removed = true;
      }
    }
    if (!removed) break;
  }

  // 12. Words joined by single spaces.
  std::string out;
  for (std::size_t i = begin; i < end; ++i) {
    if (i > begin) out += ' ';
    out.append(words[i]);
  }
  return out;
}

// Removes only the space character, so "screen shot" and "screenshot" compare equal; other bytes
// pass unchanged.
std::string VoiceText::joined(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

// ---- VoiceNumber ----------------------------------------------------------------------------

namespace {

const std::map<std::string_view, std::int64_t, std::less<>>& ones() {
  static const std::map<std::string_view, std::int64_t, std::less<>> table = {
      {"zero", 0},     {"one", 1},      {"two", 2},        {"three", 3},     {"four", 4},
      {"five", 5},     {"six", 6},      {"seven", 7},      {"eight", 8},     {"nine", 9},
      {"ten", 10},     {"eleven", 11},  {"twelve", 12},    {"thirteen", 13}, {"fourteen", 14},
      {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17}, {"eighteen", 18}, {"nineteen", 19},
  };
  return table;
}

const std::map<std::string_view, std::int64_t, std::less<>>& tens() {
  static const std::map<std::string_view, std::int64_t, std::less<>> table = {
      {"twenty", 20}, {"thirty", 30},  {"forty", 40},  {"fourty", 40}, {"fifty", 50},
      {"sixty", 60},  {"seventy", 70}, {"eighty", 80}, {"ninety", 90},
  };
  return table;
}

// Words for a level, looked up only when they are the whole number: "half" is 50, but "half five"
// is nothing.
const std::map<std::string_view, std::int64_t, std::less<>>& special() {
  static const std::map<std::string_view, std::int64_t, std::less<>> table = {
      {"max", 100}, {"maximum", 100}, {"full", 100},    {"half", 50},
      {"none", 0},  {"zero", 0},      {"hundred", 100},
  };
  return table;
}

}  // namespace

std::optional<std::int64_t> VoiceNumber::parse(std::string_view text) {
  Words words;
  for (std::string_view word : splitAtSpaces(text)) {
    // Dropped wherever they stand, so "fifty percent" reads as 50; text made only of these words
    // is no number.
    if (word != "and" && word != "percent") words.push_back(word);
  }
  if (words.empty()) return std::nullopt;
  if (words.size() == 1) {
    // Digits are read only as a single word; "20 5" matches no table below and gives nothing.
    if (auto value = numbertext::parseInteger(words[0], 10)) return value;
    if (auto it = special().find(words[0]); it != special().end()) return it->second;
  } else if ((words[0] == "a" || words[0] == "one") && words[1] == "hundred") {
    // "a hundred" is 100, but anything after it, as in "one hundred and five", makes the number
    // unreadable rather than rounded.
    if (words.size() == 2) return 100;
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
    if (word == "hundred") {
      // "two hundred" and "hundred five" both end here with nothing.
      if (i + 1 == words.size() && (value == 0 || value == 1)) return 100;
      return std::nullopt;
    }
    if (auto ten = tens().find(word); ten != tens().end()) {
      if (value != 0) return std::nullopt;
      value = ten->second;
      if (i + 1 < words.size()) {
        auto one = ones().find(words[i + 1]);
        // Only 1 to 9 may follow a ten: "forty two" is 40 + 2. In "twenty ten" the second word is
        // left for the next turn, which refuses it because it is not first.
        if (one != ones().end() && one->second >= 1 && one->second <= 9) {
          value += one->second;
          // Steps over the unit just added; read again, it would fail the first-word test below.
          ++i;
        }
      }
      continue;
    }
    if (auto one = ones().find(word); one != ones().end()) {
      // A word from zero to nineteen counts only at the start, so "five six" is refused instead of
      // being added up.
      if (i != 0) return std::nullopt;
      value = one->second;
      continue;
    }
    return std::nullopt;
  }
  return value;
}

// ---- VoiceMath ------------------------------------------------------------------------------

std::string VoiceMath::query(std::string_view input) {
  static constexpr std::array<std::string_view, 8> kPrefixes = {
      "whats ",   "what is ", "how much is ", "calculate ",
      "compute ", "convert ", "work out ",    "tell me "};
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kOperators = {{
      {" multiplied by ", " * "},
      {" times ", " * "},
      {" divided by ", " / "},
      {" over ", " / "},
      {" plus ", " + "},
      {" minus ", " - "},
      {" to the power of ", " ^ "},
      {" squared", "^2"},
      {" cubed", "^3"},
      {" percent", "%"},
  }};

  std::string text(input);
  for (std::string_view prefix : kPrefixes) {
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
  }

  // Returns before the operator rewriting, so words in a place name are not taken for sums. "whats
  // the time in new york" has lost "whats " by now and gives "time in new york".
  if (auto place = VoicePatternCache::groups(
          "^(?:what time is it|the time|the current time|current time|time) in (.+)$", text)) {
    return "time in " + (*place)[0];
  }
  // Turns the question round into a conversion: "how many feet in 3 miles" captures "feet", "3"
  // and "miles" and becomes "3 miles in feet". Without a number the amount is 1, so "how many
  // ounces are in a pound" becomes "1 pound in ounces".
  if (auto g = VoicePatternCache::groups(
          "^how many (.+?) (?:are )?(?:in|per) (?:a |an |one )?(?:(\\d+(?: point \\d+)?) )?(.+)$",
          text)) {
    const std::string amount = (*g)[1].empty() ? "1" : (*g)[1];
    text = amount + " " + (*g)[2] + " in " + (*g)[0];
  }

  // The added spaces let the operator rows match at either end of the text; the trimming below
  // takes them off again.
  text = " " + text + " ";
  for (const auto& [spoken, written] : kOperators) text = replaceLiteral(text, spoken, written);
  static const Regex point("(\\d) point (\\d)");
  // Undoes the spoken decimal that `normalize` writes: "2 point 5" is "2.5" again.
  text = replacePattern(point, text, "$1.$2");
  static const Regex times("(\\d) x (\\d)");
  // An "x" is a multiplication sign only between two digits, so the letter elsewhere is left
  // alone.
  text = replacePattern(times, text, "$1 * $2");
  text = replaceLiteral(text, "square root of ", "sqrt ");

  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  const auto first = std::find_if_not(text.begin(), text.end(), blank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), blank).base();
  // For blank text `first` is the end and `last` the beginning, so the test avoids building a
  // string from a reversed range.
  return first < last ? std::string(first, last) : std::string();
}

}  // namespace kelvo
