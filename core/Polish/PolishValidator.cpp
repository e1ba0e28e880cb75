/*
 * Decides whether a model's reply is an acceptable polish of the draft or has to be rejected with
 * a reason. `validate` first removes wrappers from the reply, then checks it in a fixed order:
 * lost placeholders, unknown links, length, answer phrases, added greetings or sign-offs, word
 * overlap, and invented numbers for guided runs. The first failed check decides the verdict, and
 * an accepted reply is returned in its unwrapped form. Overlap is measured with `TypoMatcher`,
 * which treats a corrected spelling as the same word. The word lists are lower case and are
 * compared with lowered text.
 */
#include "Polish/PolishValidator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Polish/PolishMarkdown.h"

namespace kelvo {

namespace {

// Indexed by the value of `PolishRejection`, so the order must follow that enum; the lookup by
// name casts the index back.
constexpr std::array<std::string_view, 7> kRejectionNames = {
    "empty", "tooLong", "answered", "addedGreeting", "droppedDetail", "rewrote", "invented"};

using PolishVerdictCase::Accept;
using PolishVerdictCase::Reject;

std::string trimmed(std::string_view text) {
  return std::string(text::trimWhitespaceAndNewlines(text));
}

bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// User-perceived characters of a word (letters, marks and numbers only, so an ASCII word has
// one per byte).
std::size_t characterCount(std::string_view word) {
  return isAscii(word) ? word.size() : text::graphemeCount(word);
}

// A word as a sequence of characters: ASCII bytes or code points stand for themselves, a
// cluster of several code points gets an id above the code point range.
std::vector<std::uint32_t> characters(std::string_view word) {
  std::vector<std::uint32_t> out;
  if (isAscii(word)) {
    // The plain copy is right only because the bytes were found to be ASCII: each one is then a
    // whole character, and none is negative when it is widened.
    out.assign(word.begin(), word.end());
    return out;
  }
  for (std::string_view cluster : text::graphemes(word)) {
    std::size_t offset = 0;
    char32_t first = text::nextCodePoint(cluster, offset);
    if (offset == cluster.size()) {
      out.push_back(first);
    } else {
      // The offset keeps these ids clear of real code points. Two different clusters with the same
      // masked hash would count as equal, which can only make words look more alike.
      out.push_back(0x110000u +
                    static_cast<std::uint32_t>(std::hash<std::string_view>{}(cluster)&0x7FFFFFFu));
    }
  }
  return out;
}

// The number of single character insertions, deletions and substitutions that turn `a` into `b`,
// computed with one row of the usual table instead of the whole table.
std::size_t levenshtein(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.empty()) return b.size();
  if (b.empty()) return a.size();
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    // `diagonal` holds the previous row's value at j - 1, which the loop has already overwritten
    // in `row`. It has to be saved before the row's first cell changes.
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t above = row[j];
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      // Before this assignment `row[j]` is still the value from the row above (a deletion), while
      // `row[j - 1]` already belongs to the current row (an insertion).
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A word prepared once for many typo comparisons.
struct Prepared {
  std::vector<std::uint32_t> chars;
  // Character counts and presence, folded into 32 classes, for cheap lower bounds of the edit
  // distance.
  std::array<std::uint8_t, 32> bag{};
  std::uint32_t present = 0;
};

Prepared prepare(std::string_view word) {
  Prepared p{characters(word), {}, 0};
  for (std::uint32_t c : p.chars) {
    auto& slot = p.bag[c % 32];
    // Stopping at 255 prevents a wrap to 0. A capped count can only make two bags look closer, so
    // `bagDistance` stays a lower bound.
    if (slot < 255) ++slot;
    p.present |= 1u << (c % 32);
  }
  return p;
}

// At most the edit distance: characters of one bag that the other lacks must be inserted,
// deleted or substituted. Folding characters into 32 classes only lowers the bound.
std::size_t bagDistance(const Prepared& a, const Prepared& b) {
  std::size_t missingA = 0;
  std::size_t missingB = 0;
  for (std::size_t i = 0; i < a.bag.size(); ++i) {
    if (a.bag[i] > b.bag[i]) missingA += a.bag[i] - b.bag[i];
    if (b.bag[i] > a.bag[i]) missingB += b.bag[i] - a.bag[i];
  }
  // The larger side is enough, because one substitution can settle a missing character on both
  // sides at once. Adding the two could exceed the real distance.
  return std::max(missingA, missingB);
}

// Pairs two words when they share their first four characters or when at most half of the longer
// word has to change. "recieve" and "receive" differ within the first four, but two edits are
// below the 3.5 allowed for seven characters. The tests run from cheap to costly, and the full
// distance is computed only for pairs the bounds cannot exclude. The result does not depend on the
// order of the arguments.
bool typoed(const Prepared& a, const Prepared& b) {
  const std::size_t lengthA = a.chars.size();
  const std::size_t lengthB = b.chars.size();
  // Words under three characters never pair as typos; `TypoMatcher` still finds them when they are
  // identical.
  if (lengthA < 3 || lengthB < 3) return false;
  if (lengthA >= 4 && lengthB >= 4 &&
      std::equal(a.chars.begin(), a.chars.begin() + 4, b.chars.begin())) {
    return true;
  }
  const std::size_t longer = std::max(lengthA, lengthB);
  const std::size_t diff = longer - std::min(lengthA, lengthB);
  // The integer division makes this stricter than the distance limit at odd lengths: for 7 against
  // 3 characters the difference of 4 is above 3. `TypoMatcher::search` repeats the rule and has to
  // be changed together with it.
  if (longer >= 4 && diff > longer / 2) return false;
  const double allowed = static_cast<double>(longer) * 0.5;
  // Each class present in one word and absent from the other costs at least one edit.
  const auto absentFromB = static_cast<double>(std::popcount(a.present & ~b.present));
  const auto absentFromA = static_cast<double>(std::popcount(b.present & ~a.present));
  if (std::max(absentFromA, absentFromB) > allowed) return false;
  if (static_cast<double>(bagDistance(a, b)) > allowed) return false;
  return static_cast<double>(levenshtein(a.chars, b.chars)) <= allowed;
}

// Answers "is this word one of the set, or a typo of one of them" for many words against one
// set. Each set word is prepared once; words sharing their first four characters are found by
// lookup, and a word is compared in full only with set words whose length can pass.
class TypoMatcher {
 public:
  // The matcher keeps a reference to `set`, which must outlive it and stay unchanged. Words too
  // short for `typoed` are left out of the index but remain reachable through the exact lookup.
  explicit TypoMatcher(const std::unordered_set<std::string>& set) : set_(set) {
    for (const std::string& word : set) {
      Prepared p = prepare(word);
      if (p.chars.size() < 3) continue;
      if (p.chars.size() >= 4) prefixes_.insert(prefixKey(p));
      std::size_t length = p.chars.size();
      if (byLength_.size() <= length) byLength_.resize(length + 1);
      // Stores the position the word is about to get in `words_`, so this has to come before the
      // push, which moves `p` away.
      byLength_[length].push_back(static_cast<std::uint32_t>(words_.size()));
      words_.push_back(std::move(p));
    }
  }

  // True when `set` holds the word, or a word that `sameWordTypoed` pairs with it.
  bool matches(const std::string& word) {
    // The exact lookup comes first because it is the cheapest, and because it is the only way a
    // word of one or two characters can match.
    if (set_.contains(word)) return true;
    auto cached = memo_.find(word);
    if (cached != memo_.end()) return cached->second;
    bool found = search(prepare(word));
    // Misses are remembered as well as hits, so a word repeated in a long text is searched only
    // once.
    memo_.emplace(word, found);
    return found;
  }

 private:
  // Words longer than this stay out of the neighbourhood index (its size grows with the square
  // of the length); they are still found by the full search.
  static constexpr std::size_t kMaxIndexed = 20;

  // The key reads four characters without a check, so callers must test the length first.
  static std::u32string prefixKey(const Prepared& p) {
    return std::u32string(p.chars.begin(), p.chars.begin() + 4);
  }

  // Hashes of the word itself and of the word with one or two characters left out. Two words
  // within two edits of each other share at least one of them, so most typos are found by a
  // few lookups; a hash collision only adds a candidate that is then checked in full.
  template <class Visit>
  static void forEachNeighbour(const std::vector<std::uint32_t>& chars, Visit&& visit) {
    const std::size_t n = chars.size();
    auto hash = [&](std::size_t skipA, std::size_t skipB) {
      std::uint64_t h = 1469598103934665603ull;
      for (std::size_t i = 0; i < n; ++i) {
        if (i != skipA && i != skipB) h = (h ^ chars[i]) * 1099511628211ull;
      }
      return h;
    };
    // An index of `n` is never reached in the loop, so it means that nothing is skipped: this
    // visits the whole word, and `hash(a, n)` below leaves out one character. A word of 20
    // characters gives 1 + 20 + 190 = 211 hashes.
    visit(hash(n, n));
    for (std::size_t a = 0; a < n; ++a) {
      visit(hash(a, n));
      for (std::size_t b = a + 1; b < n; ++b) visit(hash(a, b));
    }
  }

  // Built when a word first gets past the exact and prefix lookups, so a text matched by those
  // alone never pays for it. The entries are positions in `words_`, which must not change
  // afterwards.
  void buildIndex() {
    indexed_ = true;
    for (std::uint32_t i = 0; i < words_.size(); ++i) {
      if (words_[i].chars.size() > kMaxIndexed) continue;
      forEachNeighbour(words_[i].chars, [&](std::uint64_t key) { index_.emplace_back(key, i); });
    }
    // `searchNeighbours` looks keys up by binary search and expects equal keys to be adjacent.
    std::sort(index_.begin(), index_.end());
  }

  bool searchNeighbours(const Prepared& word) {
    if (word.chars.size() > kMaxIndexed) return false;
    if (!indexed_) buildIndex();
    bool found = false;
    forEachNeighbour(word.chars, [&](std::uint64_t key) {
      if (found) return;
      // Position 0 is the smallest that can go with a key, so the search lands on the first entry
      // for that key.
      auto at = std::lower_bound(index_.begin(), index_.end(),
                                 std::pair<std::uint64_t, std::uint32_t>(key, 0));
      for (; at != index_.end() && at->first == key && !found; ++at) {
        // A shared hash is only a hint, and `typoed` has the last word. The neighbour lookup may
        // therefore miss a pair but cannot accept one the rule refuses.
        found = typoed(words_[at->second], word);
      }
    });
    return found;
  }

  // Goes from cheap to costly: shared prefix, neighbour index, then comparison by length. The
  // first two only speed up a hit; a miss there proves nothing, so the last stage is needed for
  // the result to agree with `typoed`.
  bool search(const Prepared& word) {
    const std::size_t length = word.chars.size();
    if (length < 3) return false;
    if (length >= 4 && prefixes_.contains(prefixKey(word))) return true;
    if (searchNeighbours(word)) return true;
    // Every length the rule allows, nearest first.
    auto tryLength = [&](std::size_t other) {
      // `byLength_` ends at the longest word of the set, so longer lengths have no entry to read.
      if (other < 3 || other >= byLength_.size()) return false;
      const std::size_t longer = std::max(length, other);
      const std::size_t diff = longer - std::min(length, other);
      if (longer >= 4 && diff > longer / 2) return false;
      for (std::uint32_t candidate : byLength_[other]) {
        if (typoed(words_[candidate], word)) return true;
      }
      return false;
    };
    if (tryLength(length)) return true;
    // Runs until both directions are used up. The test `step + 3 <= length` also keeps the
    // unsigned subtraction below from wrapping around.
    for (std::size_t step = 1; length + step < byLength_.size() || step + 3 <= length; ++step) {
      if (tryLength(length + step)) return true;
      if (step + 3 <= length && tryLength(length - step)) return true;
    }
    return false;
  }

  const std::unordered_set<std::string>& set_;
  std::vector<Prepared> words_;
  std::unordered_set<std::u32string> prefixes_;
  std::vector<std::vector<std::uint32_t>> byLength_;
  bool indexed_ = false;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> index_;
  std::unordered_map<std::string, bool> memo_;
};

// Whether `phrase` opens `text`: the text starts with it and ends there or goes on with a
// character that is not a letter.
bool opens(std::string_view text, std::string_view phrase) {
  // The letter test after the prefix lets "hi" open "hi there" but not "his plan".
  if (!text.starts_with(phrase)) return false;
  if (text.size() == phrase.size()) return true;
  std::size_t offset = phrase.size();
  return !text::isAlphabetic(text::nextCodePoint(text, offset));
}

// Tells `validate` whether a reply opener needs the word boundary test of `opens`. An opener such
// as "no," already ends at a boundary of its own.
bool lastCharacterIsLetter(std::string_view phrase) {
  std::u32string points = text::toCodePoints(phrase);
  return !points.empty() && text::isAlphabetic(points.back());
}

bool isWhitespaceNewlineOrPunctuation(char32_t c) {
  return text::isWhitespaceOrNewline(c) || text::isPunctuation(c);
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

// Digit runs (decimal digits of any script), split at every other character.
std::vector<std::string_view> digitRuns(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t offset = 0;
  std::size_t runStart = std::string_view::npos;
  while (offset < text.size()) {
    std::size_t at = offset;
    char32_t c = text::nextCodePoint(text, offset);
    bool digit = c < 0x80 ? (c >= '0' && c <= '9') : text::isDecimalDigit(c);
    if (digit) {
      if (runStart == std::string_view::npos) runStart = at;
    } else if (runStart != std::string_view::npos) {
      runs.push_back(text.substr(runStart, at - runStart));
      runStart = std::string_view::npos;
    }
  }
  // A run that reaches the end of the text has no following character to close it.
  if (runStart != std::string_view::npos) runs.push_back(text.substr(runStart));
  return runs;
}

// Makes "09" and "9" the same number. A run of only zeros becomes empty, and `inventedNumber` uses
// the empty string as its mark for zero.
std::string_view withoutLeadingZeros(std::string_view run) {
  std::size_t first = run.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : run.substr(first);
}

// The run as a whole number; nothing for a run of non-ASCII digits or one too long for 64 bits.
std::optional<std::uint64_t> wholeNumber(std::string_view run) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
  // Besides a parse error, a number that stops before the end of the run is refused, so no part of
  // a run is taken for the whole.
  if (error != std::errc() || end != run.data() + run.size()) return std::nullopt;
  return value;
}

Reject reject(PolishRejection reason) {
  return Reject{reason};
}

}  // namespace

// The value is used as an index without a check, so it has to be a real enumerator.
std::string_view toString(PolishRejection rejection) {
  return kRejectionNames[static_cast<std::size_t>(rejection)];
}

std::optional<PolishRejection> polishRejectionFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kRejectionNames.size(); ++i) {
    if (kRejectionNames[i] == raw) return static_cast<PolishRejection>(i);
  }
  return std::nullopt;
}

std::string_view message(PolishRejection rejection) {
  switch (rejection) {
    case PolishRejection::empty:
      return "The model sent nothing back. Your text is unchanged.";
    case PolishRejection::tooLong:
      return "The model made it much longer, so Kelvo kept your text.";
    case PolishRejection::answered:
      return "The model answered your message instead of cleaning it. Your text is unchanged.";
    case PolishRejection::addedGreeting:
      return "The model added a greeting or sign-off, so Kelvo kept your text.";
    case PolishRejection::droppedDetail:
      return "The model dropped an email, number or code, so Kelvo kept your text.";
    case PolishRejection::rewrote:
      return "The model rewrote too much, so Kelvo kept your text.";
    case PolishRejection::invented:
      return "The model added a number, date or link that wasn't in your text, so Kelvo kept your "
             "text.";
  }
  return "";
}

namespace PolishValidator {

// Several entries carry punctuation to narrow them: "absolutely!" and "sorry, but" match only with
// those marks, while the same words in a normal sentence pass.
const std::vector<std::string>& answerOpeners() {
  static const std::vector<std::string> list = {"sure",
                                                "certainly",
                                                "of course",
                                                "here's",
                                                "here is",
                                                "here are",
                                                "i'd be happy",
                                                "i would be happy",
                                                "i can help",
                                                "as an ai",
                                                "i'm sorry, but",
                                                "sorry, but",
                                                "thanks for your message",
                                                "thank you for your message",
                                                "great question",
                                                "absolutely!",
                                                "the cleaned",
                                                "cleaned text",
                                                "cleaned-up",
                                                "corrected text",
                                                "revised",
                                                "okay, here"};
  return list;
}

const std::vector<std::string>& greetings() {
  static const std::vector<std::string> list = {
      "hi", "hello", "hey", "dear", "good morning", "good afternoon", "good evening", "greetings"};
  return list;
}

// `validate` compares these with the whole last line, so "Thanks for the help" is not a sign-off
// while "Thanks!" is.
const std::vector<std::string>& signOffs() {
  static const std::vector<std::string> list = {
      "best",   "best regards", "regards",   "kind regards", "cheers",
      "thanks", "thank you",    "sincerely", "warmly",       "talk soon"};
  return list;
}

// Used only for guided runs whose draft contains a question, where an opening like these suggests
// that the reply answers it.
const std::vector<std::string>& replyOpeners() {
  static const std::vector<std::string> list = {
      "yes",      "yep",           "yeah",           "no,",         "no.",
      "nope",     "done",          "i checked",      "i've",        "i have",
      "i looked", "i reviewed",    "i went through", "sounds good", "will do",
      "got it",   "good question", "it is",          "it's",        "they are",
      "we did"};
  return list;
}

// These words are left out when `validate` measures how much of the draft survived, so a polish
// that removes only fillers is not counted as losing content.
const std::unordered_set<std::string>& fillers() {
  static const std::unordered_set<std::string> set = {
      "basically", "actually", "literally", "really", "just",     "like",  "kind",  "sort",
      "know",      "mean",     "think",     "maybe",  "probably", "yeah",  "okay",  "well",
      "anyway",    "stuff",    "things",    "thing",  "gonna",    "wanna", "that",  "this",
      "what",      "with",     "have",      "were",   "there",    "then",  "about", "also",
      "some",      "would",    "could",     "should", "very",     "pretty"};
  return set;
}

// Lets a reply write as digits what the draft has in words, such as "noon" becoming 12 or "third"
// becoming 3. Compounds like "twenty five" are not listed, because `inventedNumber` adds them up
// itself.
const std::map<std::string, int>& numberWords() {
  static const std::map<std::string, int> map = {
      {"zero", 0},        {"one", 1},        {"two", 2},        {"three", 3},
      {"four", 4},        {"five", 5},       {"six", 6},        {"seven", 7},
      {"eight", 8},       {"nine", 9},       {"ten", 10},       {"eleven", 11},
      {"twelve", 12},     {"thirteen", 13},  {"fourteen", 14},  {"fifteen", 15},
      {"sixteen", 16},    {"seventeen", 17}, {"eighteen", 18},  {"nineteen", 19},
      {"twenty", 20},     {"thirty", 30},    {"forty", 40},     {"fifty", 50},
      {"sixty", 60},      {"seventy", 70},   {"eighty", 80},    {"ninety", 90},
      {"first", 1},       {"second", 2},     {"third", 3},      {"fourth", 4},
      {"fifth", 5},       {"sixth", 6},      {"seventh", 7},    {"eighth", 8},
      {"ninth", 9},       {"tenth", 10},     {"eleventh", 11},  {"twelfth", 12},
      {"thirteenth", 13}, {"fifteenth", 15}, {"twentieth", 20}, {"thirtieth", 30},
      {"half", 2},        {"a", 1},          {"an", 1},         {"once", 1},
      {"twice", 2},       {"single", 1},     {"couple", 2},     {"pair", 2},
      {"dozen", 12},      {"noon", 12},      {"midnight", 12}};
  return map;
}

// Words that multiply a number. One of them anywhere in the draft relaxes the digit checks of
// `inventedNumber` for the entire reply.
const std::vector<std::string>& scaleWords() {
  static const std::vector<std::string> list = {"hundred", "thousand", "million",
                                                "billion", "k",        "grand"};
  return list;
}

std::string strip(std::string_view output, std::string_view input) {
  std::string out = trimmed(output);
  for (std::string_view label : {"Corrected:", "Corrected draft:", "Draft:"}) {
    // A label the draft itself begins with belongs to the user's text and stays.
    if (out.starts_with(label) && !input.starts_with(label))
      out = trimmed(out.substr(label.size()));
  }
  for (std::string_view tag : {"draft", "after", "text", "output"}) {
    std::string open = "<" + std::string(tag) + ">";
    std::string close = "</" + std::string(tag) + ">";
    // The length test keeps an opening and a closing mark from sharing the same characters;
    // without it the subtraction below could wrap around.
    if (out.size() >= open.size() + close.size() && out.starts_with(open) && out.ends_with(close)) {
      out = trimmed(
          std::string_view(out).substr(open.size(), out.size() - open.size() - close.size()));
    }
  }
  if (out.starts_with("```") && out.ends_with("```") && !contains(input, "```")) {
    // Three characters off each end; a reply of fewer than six characters has nothing between.
    out = out.size() < 6 ? std::string() : out.substr(3, out.size() - 6);
    std::size_t newline = out.find('\n');
    // In "```text\nhello\n```" the first line left after the fences is "text"; it has no space and
    // is removed as a language tag. A first line with a space is kept as content.
    if (newline != std::string::npos && out.substr(0, newline).find(' ') == std::string::npos) {
      out.erase(0, newline + 1);
    }
    out = trimmed(out);
  }
  const std::string draft = trimmed(input);
  static const std::array<std::pair<std::string_view, std::string_view>, 3> quotes = {{
      {"\"", "\""},
      {"\u201C", "\u201D"},
      {"'", "'"},
  }};
  for (const auto& [open, close] : quotes) {
    // Quotes stay when the draft was wrapped in the same pair, since they are then part of the
    // user's text.
    bool draftWrapped = !draft.empty() && draft.starts_with(open) && draft.ends_with(close);
    if (out.size() >= open.size() + close.size() && out.starts_with(open) && out.ends_with(close) &&
        !draftWrapped) {
      out = trimmed(
          std::string_view(out).substr(open.size(), out.size() - open.size() - close.size()));
    }
  }
  return out;
}

// Removes a first line starting with "subject:" that the draft did not have. If that line is the
// whole reply, the result is empty and `validate` rejects it as `empty`.
std::string dropAddedSubject(std::string_view reply, std::string_view input) {
  if (!text::lowercased(reply).starts_with("subject:") ||
      text::lowercased(input).starts_with("subject:")) {
    return std::string(reply);
  }
  std::size_t newline = reply.find('\n');
  if (newline == std::string_view::npos) return std::string();
  return trimmed(reply.substr(newline + 1));
}

// Finds tokens of the form "[EMAIL_1]". `validate` requires each one found in the draft to appear
// in the reply unchanged.
std::vector<std::string> placeholders(std::string_view text) {
  static const Regex pattern("\\[(EMAIL|PHONE|CODE|SECRET|CARD)_\\d+\\]");
  RegexText prepared(text);
  std::vector<std::string> out;
  pattern.forEachMatch(prepared, Regex::timeLimitFor(prepared.utf16().size()),
                       [&](const Regex::Match& match) {
                         const auto& range = *match.groups[0];
                         out.emplace_back(text.substr(range.begin, range.end - range.begin));
                       });
  return out;
}

// Lower-case runs of letters, marks and digits; everything else separates. "Twenty-five" gives
// "twenty" and "five", and "don't" gives "don" and "t". Both texts go through this function, so
// the splits agree.
std::vector<std::string> words(std::string_view input) {
  std::string lower = text::lowercased(input);
  std::vector<std::string> out;
  std::string current;
  std::size_t offset = 0;
  while (offset < lower.size()) {
    std::size_t at = offset;
    char32_t c = text::nextCodePoint(lower, offset);
    bool inWord = c < 0x80
                      ? ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
                      : text::isLetterMarkOrNumber(c);
    if (inWord) {
      current.append(lower, at, offset - at);
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

namespace {

std::string normalisedLink(std::string_view link) {
  std::string out = text::lowercased(link);
  if (out.starts_with("https://")) out.erase(0, 8);
  if (out.starts_with("http://")) out.erase(0, 7);
  if (out.starts_with("www.")) out.erase(0, 4);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace

bool urlKnown(std::string_view link, std::string_view haystack) {
  const std::string normal = normalisedLink(link);
  // Nothing is left to compare, and an empty needle would be found in any text anyway.
  if (normal.empty()) return true;
  const std::string lowerHaystack = text::lowercased(haystack);
  if (contains(lowerHaystack, text::lowercased(link))) return true;
  // Covers links that differ from the draft's only in what `normalisedLink` removes.
  for (const std::string& known : PolishMarkdown::linkURLs(haystack)) {
    if (normalisedLink(known) == normal) return true;
  }
  // Covers a draft that names an address without its scheme where the reply writes it as a full
  // link.
  return contains(lowerHaystack, normal);
}

bool sameWordTypoed(std::string_view a, std::string_view b) {
  return typoed(prepare(a), prepare(b));
}

// True when the reply shows a digit run that the draft supports neither as digits nor as number
// words. The draft's digits are compared as text and its number words as values, and a scale word
// loosens the rule for values up to 999.
bool inventedNumber(std::string_view visibleOut, std::string_view input) {
  std::unordered_set<std::string> draftRuns;
  for (std::string_view run : digitRuns(input)) draftRuns.emplace(withoutLeadingZeros(run));
  const std::vector<std::string> draftWords = words(input);
  std::unordered_set<std::uint64_t> draftValues;
  const auto& numbers = numberWords();
  std::optional<int> previous;
  bool scale = false;
  for (const std::string& word : draftWords) {
    auto found = numbers.find(word);
    std::optional<int> value =
        found == numbers.end() ? std::nullopt : std::optional<int>(found->second);
    if (value) draftValues.insert(static_cast<std::uint64_t>(*value));
    // Joins a tens word with the unit right after it: "twenty five" adds 25 beside 20 and 5. Any
    // word between them resets `previous`, so "twenty or five" adds no 25.
    if (previous && value && *previous >= 20 && *previous <= 90 && *previous % 10 == 0 &&
        *value < 10) {
      draftValues.insert(static_cast<std::uint64_t>(*previous + *value));
    }
    previous = value;
    for (const std::string& scaleWord : scaleWords()) scale = scale || word == scaleWord;
  }
  // List numbering at a line start ("1. ", "2) ") is no number of the text. Blanks only before
  // the digits: a run of blank lines would be rescanned from every line start, and a line that
  // follows blank lines is a line start of its own anyway.
  static const Regex numbering("^\\h*\\d{1,3}[.)]\\s", Regex::Options{.multiline = true});
  RegexText prepared(visibleOut);
  std::string cleaned;
  // `copied` marks the end of the last removed numbering. Each match copies the text between two
  // numberings, and the rest after the last match is appended below.
  std::size_t copied = 0;
  numbering.forEachMatch(prepared, Regex::timeLimitFor(prepared.utf16().size()),
                         [&](const Regex::Match& match) {
                           const auto& range = *match.groups[0];
                           cleaned.append(visibleOut.substr(copied, range.begin - copied));
                           copied = range.end;
                         });
  cleaned.append(visibleOut.substr(copied));
  for (std::string_view run : digitRuns(cleaned)) {
    std::string_view stripped = withoutLeadingZeros(run);
    if (stripped.empty()) {
      // A run of zeros passes if the draft has such a run itself or a scale word. "Two thousand"
      // written as "2,000" gives the runs "2" and "000": the first matches the word "two", the
      // second passes here.
      if (!scale && !draftRuns.contains(std::string())) return true;
      continue;
    }
    if (draftRuns.contains(std::string(stripped))) continue;
    std::optional<std::uint64_t> value = wholeNumber(stripped);
    if (value && draftValues.contains(*value)) continue;
    if (!scale) return true;
    // With a scale word, a value up to 999 is accepted without a direct match, as when "three
    // hundred" becomes "300". Runs in other scripts or too long for 64 bits have no value and need
    // an exact match above.
    if (!value || *value > 999) return true;
  }
  return false;
}

// Works on the unwrapped reply throughout, so wrappers neither count towards the length nor hide
// an opening phrase. The order of the checks decides which reason is reported when several would
// apply.
PolishVerdict validate(std::string_view input, std::string_view output, const Options& options) {
  std::string out = strip(output, input);
  if (options.forbidDashes) out = PolishStyle::removeDashes(out);
  const std::string draft = trimmed(input);
  const bool email = options.kind == PolishAppKind::email;
  // In an email a subject line can be wanted, so it is removed only for other kinds of app.
  if (!email) out = dropAddedSubject(out, draft);
  if (out.empty()) return reject(PolishRejection::empty);

  for (const std::string& placeholder : placeholders(draft)) {
    if (!contains(out, placeholder)) return reject(PolishRejection::droppedDetail);
  }

  // A link may also come from the context given to the model. Placeholders and numbers are checked
  // against the draft alone.
  const std::string haystack = draft + "\n" + options.context;
  for (const std::string& link : PolishMarkdown::linkURLs(out)) {
    if (!urlKnown(link, haystack)) return reject(PolishRejection::invented);
  }

  // Lengths and words are taken from the visible text, so that added markup does not count as
  // added writing.
  const std::string visibleDraft = PolishMarkdown::visibleText(draft);
  const std::string visibleOut = PolishMarkdown::visibleText(out);
  const auto inChars = static_cast<double>(text::graphemeCount(visibleDraft));
  const auto outChars = static_cast<double>(text::graphemeCount(visibleOut));
  const std::vector<std::string> inWords = words(visibleDraft);
  const std::vector<std::string> outWords = words(visibleOut);
  const auto inWordCount = static_cast<double>(inWords.size());
  double charLimit = 0;
  double wordLimit = 0;
  if (options.rewrite) {
    // `rewrite` is tested before `guided`, so a run with both gets these wider limits. The fixed
    // part matters most for short drafts: 10 words allow 20 + 20 = 40 words, or 50 in an email.
    charLimit = std::trunc(inChars * 2.2) + 200;
    wordLimit = std::trunc(inWordCount * 2) + (email ? 30 : 20);
  } else if (options.guided) {
    charLimit = std::trunc(inChars * 1.8) + 120;
    wordLimit = std::trunc(inWordCount * 1.5) + (options.guideAsksGreetings && email ? 22 : 15);
  } else {
    charLimit = std::trunc(inChars * 1.6) + 60;
    // The strictest limits, for a plain polish. A draft of 10 words gives 13.5, cut to 13, plus 8:
    // a reply of 21 words passes and one of 22 is rejected.
    wordLimit = std::trunc(inWordCount * 1.35) + 8;
  }
  if (outChars > charLimit || static_cast<double>(outWords.size()) > wordLimit) {
    return reject(PolishRejection::tooLong);
  }

  const std::string outLower = text::lowercased(out);
  const std::string draftLower = text::lowercased(draft);
  for (const std::string& opener : answerOpeners()) {
    if (!outLower.starts_with(opener)) continue;
    // A draft that starts with the same phrase makes it the user's own wording, not an answer.
    if (!draftLower.starts_with(opener)) return reject(PolishRejection::answered);
    break;
  }

  // Email rewrites, and guided emails whose guide asks for greetings, may add a greeting or
  // sign-off, so the whole block is skipped for them.
  if (!(email && (options.rewrite || (options.guided && options.guideAsksGreetings)))) {
    bool draftGreets = false;
    for (const std::string& greeting : greetings()) {
      if (opens(draftLower, greeting)) {
        draftGreets = true;
        break;
      }
    }
    const bool thankful = draftGreets || contains(draftLower, "thank");
    // The formatting is removed first so that a greeting in bold or in a heading is still seen at
    // the start.
    const std::string plainLower = text::lowercased(PolishMarkdown::plain(out));
    for (const std::string& greeting : greetings()) {
      if (!opens(plainLower, greeting)) continue;
      // The greeting may appear anywhere in the draft. A rewrite may also replace one greeting
      // with another, for instance "hey" with "hello", as long as the draft opened with one.
      if (!contains(draftLower, greeting) && !(options.rewrite && draftGreets)) {
        return reject(PolishRejection::addedGreeting);
      }
      break;
    }
    std::vector<std::string_view> lines = splitLines(out);
    // Goes backwards to the last line that is not blank and judges only that one.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
      if (text::trimWhitespaceAndNewlines(*line).empty()) continue;
      std::string last = text::lowercased(*line);
      // Trimming punctuation turns "Best regards," into "best regards", the form used in the list.
      // The result is a view into `last`, which has to stay alive while it is used.
      std::string_view closing = text::trim(last, isWhitespaceNewlineOrPunctuation);
      const auto& offs = signOffs();
      if (std::find(offs.begin(), offs.end(), closing) != offs.end() &&
          !contains(draftLower, closing) && !(options.rewrite && thankful)) {
        return reject(PolishRejection::addedGreeting);
      }
      break;
    }
  }

  const std::unordered_set<std::string> draftSet(inWords.begin(), inWords.end());
  // Pointers into `outWords`, which must not change while they are in use. Words of one or two
  // characters are left out because they occur in almost any text and would raise the overlap.
  std::vector<const std::string*> longOut;
  for (const std::string& word : outWords) {
    if (characterCount(word) > 2) longOut.push_back(&word);
  }
  // With three long words or fewer a share says little, as one changed word would move it by a
  // third or more. Such replies skip the overlap and question checks.
  if (longOut.size() > 3) {
    TypoMatcher fromDraft(draftSet);
    std::size_t kept = 0;
    for (const std::string* word : longOut) kept += fromDraft.matches(*word) ? 1 : 0;
    // The share of the reply's long words that come from the draft. Repeated words count each time
    // they occur.
    const double overlap = static_cast<double>(kept) / static_cast<double>(longOut.size());
    if (!options.guided) {
      // Without a guide this share alone decides: 4 of 10 words gives 0.4 and a rejection, 5 of 10
      // passes. Both outcomes return here, so the rewrite thresholds further down apply only when
      // `guided` is set as well.
      if (overlap < 0.5) {
        return reject(draft.ends_with("?") ? PolishRejection::answered : PolishRejection::rewrote);
      }
      return Accept{out};
    }
    const std::unordered_set<std::string> outSet(outWords.begin(), outWords.end());
    std::unordered_set<std::string> content;
    for (const std::string& word : inWords) {
      if (characterCount(word) >= 4 && !fillers().contains(word)) content.insert(word);
    }
    // Looks in the opposite direction to `overlap`: how much of the draft's distinct content is
    // still in the reply. A draft with no content words keeps 1.0, as there is nothing it could
    // have lost.
    double coverage = 1.0;
    if (!content.empty()) {
      TypoMatcher fromReply(outSet);
      std::size_t covered = 0;
      for (const std::string& word : content) covered += fromReply.matches(word) ? 1 : 0;
      coverage = static_cast<double>(covered) / static_cast<double>(content.size());
    }
    const bool question = contains(draft, "?");
    if (question) {
      for (const std::string& opener : replyOpeners()) {
        // Openers ending in a letter need a word boundary after them, so "done" does not match
        // "donetsk". Openers ending in punctuation match as a simple prefix.
        bool matches = outLower.starts_with(opener) &&
                       (!lastCharacterIsLetter(opener) || opens(outLower, opener));
        if (!matches) continue;
        // "no," is reduced to "no" here, so a draft that begins with "No" in front of other
        // punctuation still counts as having the opener itself.
        std::string_view bare = text::trim(opener, text::isPunctuation);
        if (!draftLower.starts_with(bare)) return reject(PolishRejection::answered);
        break;
      }
    }
    const PolishRejection refusal = question ? PolishRejection::answered : PolishRejection::rewrote;
    const bool asks = contains(out, "?");
    if (!options.rewrite) {
      // Low overlap is tolerated between 0.35 and 0.5 if the draft's content survived: 0.4 passes
      // with a coverage of 0.3 and fails with 0.2.
      if (overlap < 0.35 || (overlap < 0.5 && coverage < 0.3)) return reject(refusal);
      // A question that comes back without a question mark is probably answered, so it needs a
      // higher overlap to pass.
      if (question && !asks && overlap < 0.6) return reject(PolishRejection::answered);
    } else {
      // A rewrite may choose new words freely, so it is judged by what it kept of the draft. With
      // three content words or fewer, coverage is too coarse and is ignored.
      if (coverage < 0.2 && content.size() > 3) return reject(refusal);
      if (question && !asks && overlap < 0.35) return reject(PolishRejection::answered);
    }
  }

  // Runs for guided replies of any length, including those too short for the overlap checks above.
  if (options.guided && inventedNumber(visibleOut, draft)) return reject(PolishRejection::invented);
  return Accept{out};
}

// Shorthand that sets only the dash rule and leaves the other options at their defaults.
PolishVerdict validate(std::string_view input, std::string_view output, bool forbidDashes) {
  Options options;
  options.forbidDashes = forbidDashes;
  return validate(input, output, options);
}

}  // namespace PolishValidator

}  // namespace kelvo
