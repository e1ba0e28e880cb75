/*
 * Collects words that look like names or terms from a user's texts, and orders a term list by its
 * use in a draft. Both jobs cut text with the same word splitter. Seeding filters the words by
 * shape, counts them and keeps those that reach two; the relevance pass compares lower-cased
 * forms, moves matching terms to the front and cuts the list at a cap. Nothing is kept between
 * calls except the constant table of common words.
 */
#include "Polish/PolishDictionary.h"

#include "Platform/Text.h"

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

namespace kelvo::PolishDictionary {

namespace {

bool isWordPunctuation(char32_t c) {
  return c == U'\'' || c == U'.' || c == U'-';
}

bool isWordCharacter(char32_t c) {
  return text::isLetterMarkOrNumber(c) || isWordPunctuation(c);
}

// Splits `text` at the sentence ends ".", "!", "?" and line feeds.
std::vector<std::string_view> sentences(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The extra round at text.size() closes the last piece, so a text without a final stop loses
  // nothing. Empty pieces do no harm, as words() finds nothing in them.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '.' || text[i] == '!' || text[i] == '?' || text[i] == '\n') {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace

const std::set<std::string, std::less<>>& common() {
  // Entries must be lower case, because isTermShaped lower-cases a word before looking it up.
  static const std::set<std::string, std::less<>> words = {
      "the",      "a",        "an",      "and",        "or",        "but",      "if",
      "then",     "so",       "to",      "of",         "in",        "on",       "at",
      "for",      "with",     "from",    "by",         "is",        "are",      "was",
      "were",     "be",       "it",      "this",       "that",      "these",    "those",
      "i",        "you",      "we",      "they",       "he",        "she",      "my",
      "your",     "our",      "their",   "hi",         "hey",       "hello",    "thanks",
      "thank",    "please",   "yes",     "no",         "ok",        "okay",     "new",
      "re",       "fwd",      "monday",  "tuesday",    "wednesday", "thursday", "friday",
      "saturday", "sunday",   "january", "february",   "march",     "april",    "may",
      "june",     "july",     "august",  "september",  "october",   "november", "december",
      "today",    "tomorrow", "error",   "screenshot", "untitled",  "what",     "when",
      "where",    "why",      "how",     "who",        "can",       "will",     "just",
      "also",     "not",      "all",     "any",        "one",       "two",      "here",
      "there",    "see",      "let",     "get",        "got",       "do",       "did",
      "done",     "have",     "has",     "had",        "page",      "file",     "view",
      "edit",     "open"};
  return words;
}

std::vector<std::string> words(std::string_view input) {
  std::vector<std::string> out;
  std::size_t offset = 0;
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    // Punctuation counts inside a word but not at its edges: "'node.js'" gives "node.js", and a
    // lone "-" is trimmed to nothing and dropped.
    std::string_view piece = text::trim(input.substr(start, end - start), isWordPunctuation);
    if (!piece.empty()) out.emplace_back(piece);
  };
  while (offset < input.size()) {
    // The position before decoding ends the current word, and the one after it starts the next, so
    // a separator of several bytes is left out whole.
    const std::size_t at = offset;
    const char32_t c = text::nextCodePoint(input, offset);
    if (!isWordCharacter(c)) {
      flush(at);
      start = offset;
    }
  }
  flush(input.size());
  return out;
}

bool isTermShaped(std::string_view word, bool sentenceStart) {
  const std::vector<std::string_view> characters = text::graphemes(word);
  if (characters.size() < 3 || characters.size() > 30) return false;
  if (common().contains(text::lowercased(word))) return false;
  if (!text::any(word, text::isLetter)) return false;

  std::vector<char32_t> firsts;
  firsts.reserve(characters.size());
  // Each user-perceived character is judged by its first code point, so a combining accent does
  // not break a test.
  for (std::string_view c : characters) firsts.push_back(text::firstCodePoint(c));
  const auto upperLetter = [](char32_t c) { return text::isLetter(c) && text::isUppercase(c); };
  const auto lowerLetter = [](char32_t c) { return text::isLetter(c) && text::isLowercase(c); };

  // At least three characters are certain by now, so begin() + 1 is valid. "GitHub" and "iPhone"
  // pass here wherever they stand in a sentence.
  const bool innerCapital = std::any_of(firsts.begin() + 1, firsts.end(), upperLetter);
  const bool anyLower = std::any_of(firsts.begin(), firsts.end(), lowerLetter);
  if (innerCapital && anyLower) return true;

  const bool capitals = std::all_of(firsts.begin(), firsts.end(), [&](char32_t c) {
    return upperLetter(c) || text::isNumber(c);
  });
  // "API" and "MP3" pass, while a longer word in capitals is taken for emphasis or a heading. A
  // bare number has already failed the letter test.
  if (capitals && characters.size() <= 6) return true;

  // A plain capital proves nothing at a sentence start, so "Berlin" counts only further in. An
  // apostrophe fails the test, which keeps out "Don't".
  if (!sentenceStart && upperLetter(firsts.front()) &&
      std::all_of(firsts.begin() + 1, firsts.end(),
                  [&](char32_t c) { return lowerLetter(c) || text::isNumber(c) || c == U'-'; })) {
    return true;
  }
  return false;
}

std::vector<std::string> seed(const std::vector<std::string>& snippetNames,
                              const std::vector<std::string>& texts, std::int64_t limit) {
  std::unordered_map<std::string, std::int64_t> counts;
  std::vector<std::string> order;
  const auto add = [&](const std::string& term, std::int64_t by) {
    auto [it, inserted] = counts.try_emplace(term, 0);
    if (inserted) order.push_back(term);
    it->second += by;
  };
  for (const std::string& name : snippetNames) {
    for (const std::string& word : words(name)) {
      // A weight of 2 meets the threshold below at once, so one snippet name is enough, while a
      // text word must occur twice. False lets a name's first word count with a plain capital.
      if (isTermShaped(word, false)) add(word, 2);
    }
  }
  for (const std::string& t : texts) {
    for (std::string_view sentence : sentences(t)) {
      bool first = true;
      for (const std::string& word : words(sentence)) {
        if (isTermShaped(word, first)) add(word, 1);
        // Cleared after the first word even if that was no term, since only that word owes its
        // capital to its position.
        first = false;
      }
    }
  }
  std::vector<std::string> kept;
  for (const std::string& term : order) {
    if (counts[term] >= 2) kept.push_back(term);
  }
  // Byte order of UTF-8 is the order of its scalar values.
  std::sort(kept.begin(), kept.end(), [&](const std::string& a, const std::string& b) {
    const std::int64_t ca = counts[a];
    const std::int64_t cb = counts[b];
    // Terms are distinct, so ties are fully settled and the result does not depend on input order:
    // counts of Zed 3, Bob 2, Api 2 give Zed, Api, Bob.
    return ca != cb ? ca > cb : a < b;
  });
  if (limit <= 0) return {};
  // The limit is positive here; a negative one would turn into a huge unsigned number and cut
  // nothing.
  if (kept.size() > static_cast<std::uint64_t>(limit)) kept.resize(static_cast<std::size_t>(limit));
  return kept;
}

std::vector<std::string> relevant(const std::vector<std::string>& terms, std::string_view draft,
                                  const std::optional<std::string>& thread, std::int64_t cap) {
  std::vector<std::string> trimmed;
  for (const std::string& term : terms) {
    std::string_view t = text::trimWhitespaceAndNewlines(term);
    if (!t.empty()) trimmed.emplace_back(t);
  }
  if (trimmed.empty() || cap <= 0) return {};

  std::string searched(draft);
  // The space keeps the draft's last word from merging with the thread's first.
  searched += ' ';
  if (thread) searched += *thread;
  std::unordered_set<std::string> seen;
  // Words of at least three characters by their first three, with their lengths, so that a
  // term looks only at the words that could be a form of it.
  std::unordered_map<std::string, std::vector<std::size_t>> byPrefix;
  std::vector<std::pair<std::string, std::size_t>> all;
  for (std::string& word : words(searched)) {
    std::string lower = text::lowercased(word);
    if (!seen.insert(lower).second) continue;
    const std::size_t length = text::graphemeCount(lower);
    if (length >= 3) byPrefix[std::string(text::graphemePrefix(lower, 3))].push_back(length);
    all.emplace_back(lower, length);
  }

  const auto used = [&](const std::string& term) {
    const std::string lower = text::lowercased(term);
    if (seen.contains(lower)) return true;
    const std::size_t length = text::graphemeCount(lower);
    const auto near = [&](std::size_t other) {
      // The larger length comes first in the subtraction because unsigned values would wrap below
      // zero.
      return other >= 3 && (other > length ? other - length : length - other) <= 2;
    };
    // For "Kelvo", a draft word "kelvos" shares "kel" and differs by one in length, so it counts
    // as a use. The match is loose: "kelly" counts too, "kelvinator" does not.
    if (length >= 3) {
      auto it = byPrefix.find(std::string(text::graphemePrefix(lower, 3)));
      return it != byPrefix.end() && std::any_of(it->second.begin(), it->second.end(), near);
    }
    // Terms of one or two characters have no key in byPrefix, so every word is tried: "go" matches
    // "goes" but not "going", which is three longer. Comparing the prefix sizes rejects a match
    // that ends inside a character, such as "e" before a combining accent.
    return std::any_of(all.begin(), all.end(), [&](const auto& word) {
      return near(word.second) && word.first.starts_with(lower) &&
             text::graphemePrefix(word.first, length).size() == lower.size();
    });
  };

  std::vector<std::string> first;
  std::vector<std::string> rest;
  // Both lists keep the caller's order, so terms of equal standing stay as they were ranked. The
  // terms are moved out, so trimmed must not be read afterwards.
  for (std::string& term : trimmed) (used(term) ? first : rest).push_back(std::move(term));
  first.insert(first.end(), std::make_move_iterator(rest.begin()),
               std::make_move_iterator(rest.end()));
  std::vector<std::string> out;
  std::unordered_set<std::string> taken;
  for (std::string& term : first) {
    if (out.size() >= static_cast<std::uint64_t>(cap)) break;
    // The first spelling wins among terms that differ only in case, and a dropped duplicate uses
    // up no place under the cap.
    if (taken.insert(text::lowercased(term)).second) out.push_back(std::move(term));
  }
  return out;
}

}  // namespace kelvo::PolishDictionary
