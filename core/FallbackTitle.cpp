/*
 * Picks a title from recognised text lines by scoring each line on its height and position. Every
 * line is split into words, then dropped if it has too few real words, is too long, holds too few
 * letters or consists largely of menu words. The best survivor's words are kept while the rest are
 * scanned, and the first of them are joined with spaces.
 */
#include "FallbackTitle.h"

#include <algorithm>
#include <array>

#include "Platform/Text.h"

namespace kelvo {
namespace {

constexpr std::array<std::string_view, 18> kChromeWords = {
    "file", "edit",   "view",  "window", "help",      "history",  "bookmarks", "profiles", "tab",
    "go",   "format", "tools", "insert", "selection", "terminal", "shell",     "debug",    "run"};

constexpr size_t kMaxLineCharacters = 90;

// The apostrophe keeps "don't" in one piece, and marks keep a letter with its combining accents.
// Other punctuation splits: "bug-42" gives "bug" and "42".
bool isWordCharacter(char32_t c) {
  return c == U'\'' || text::isLetter(c) || text::isMark(c) || text::isDecimalDigit(c);
}

std::vector<std::string> wordsOf(std::string_view line) {
  std::vector<std::string> words;
  std::string current;
  size_t offset = 0;
  while (offset < line.size()) {
    size_t start = offset;
    char32_t c = text::nextCodePoint(line, offset);
    if (isWordCharacter(c)) {
      current.append(line.substr(start, offset - start));
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));
  return words;
}

// The share of letters among the characters that are not white space (a combining mark
// belongs to the character before it); nothing when there is no such character.
std::optional<double> letterShare(std::string_view line) {
  size_t letters = 0;
  size_t visible = 0;
  size_t offset = 0;
  while (offset < line.size()) {
    char32_t c = text::nextCodePoint(line, offset);
    if (text::isWhitespaceOrNewline(c) || text::isMark(c)) continue;
    ++visible;
    if (text::isLetter(c)) ++letters;
  }
  if (visible == 0) return std::nullopt;
  return static_cast<double>(letters) / static_cast<double>(visible);
}

// A carriage return is excluded because CR LF is a single grapheme, so the byte count would be one
// too high.
bool isPlainASCII(std::string_view word) {
  for (char c : word) {
    if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
  }
  return true;
}

// Most recognised words are ASCII: count and lower-case them without ICU.
std::size_t wordCharacters(std::string_view word) {
  return isPlainASCII(word) ? word.size() : text::graphemeCount(word);
}

std::string lowerCased(std::string_view word) {
  if (!isPlainASCII(word)) return text::lowercased(word);
  std::string out(word);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool FallbackTitle::isChromeWord(std::string_view lowerCasedWord) {
  return std::find(kChromeWords.begin(), kChromeWords.end(), lowerCasedWord) != kChromeWords.end();
}

std::optional<std::string> FallbackTitle::make(const std::vector<OCRLine>& lines, int maxWords) {
  const std::vector<std::string>* bestWords = nullptr;
  std::vector<std::string> best;
  std::vector<std::string> words;
  double bestScore = 0;
  for (const OCRLine& line : lines) {
    words = wordsOf(line.text);
    size_t realWords = 0;
    size_t lastRealLength = 0;
    for (const auto& word : words) {
      size_t length = wordCharacters(word);
      if (length >= 3 && text::any(word, text::isLetter)) {
        ++realWords;
        lastRealLength = length;
      }
    }
    // A lone real word needs five characters: "Inbox" stays, "Save" goes. Dropping lines without
    // real words also keeps `words` non-empty for the division below.
    if (realWords == 0 || (realWords == 1 && lastRealLength <= 4)) continue;
    // A line of at most 90 bytes has at most 90 characters: no need to count them.
    if (line.text.size() > kMaxLineCharacters && wordCharacters(line.text) > kMaxLineCharacters) {
      continue;
    }
    auto share = letterShare(line.text);
    if (!share || *share < 0.6) continue;
    size_t chrome = 0;
    for (const auto& word : words) {
      if (isChromeWord(lowerCased(word))) ++chrome;
    }
    // Exactly half is enough to drop a line: "Edit notes" has 1 menu word of 2.
    if (static_cast<double>(chrome) / static_cast<double>(words.size()) >= 0.5) continue;

    // The weight falls from 1.15 at top 0 to 0.85 at top 1 and beyond, so of two equally tall
    // lines the one with the smaller top wins.
    double weight = line.top <= 0 ? 1.15 : 1.15 - 0.3 * std::min(line.top, 1.0);
    double score = line.height * weight;
    // The first survivor only has to beat -1; later ones must score strictly higher, so a tie
    // keeps the earlier line.
    if (bestWords == nullptr ? score > -1 : score > bestScore) {
      best = words;
      bestWords = &best;
      bestScore = score;
    }
  }
  if (bestWords == nullptr) return std::nullopt;
  std::string title;
  // A negative `maxWords` is raised to 0 before the cast, which would otherwise wrap it to a huge
  // count. The result is then an empty title, not nullopt.
  size_t keep = std::min(best.size(), static_cast<size_t>(std::max(maxWords, 0)));
  for (size_t i = 0; i < keep; ++i) {
    if (i > 0) title.push_back(' ');
    title += best[i];
  }
  return title;
}

}  // namespace kelvo
