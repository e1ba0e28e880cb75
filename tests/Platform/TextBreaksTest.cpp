// The user-perceived characters and the words of the text layer against the Unicode
// Consortium's break tests as Debian ships them (unicode-data 15.0), every line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Text.h"

namespace kelvo {
namespace {

struct BreakCase {
  std::string line;
  std::string text;
  std::vector<std::size_t> breaks;  // byte offsets, the start and the end included
};

std::vector<BreakCase> readBreakTest(const std::string& path) {
  std::ifstream in(path);
  std::vector<BreakCase> cases;
  std::string line;
  while (std::getline(in, line)) {
    const auto hash = line.find('#');
    const std::string body = line.substr(0, hash);
    if (body.find_first_not_of(" \t") == std::string::npos) continue;
    BreakCase c;
    c.line = body;
    std::size_t at = 0;
    while (at < body.size()) {
      if (body.compare(at, 2, "\xC3\xB7") == 0) {  // ÷
        c.breaks.push_back(c.text.size());
        at += 2;
      } else if (body.compare(at, 2, "\xC3\x97") == 0) {  // ×
        at += 2;
      } else if (body[at] == ' ' || body[at] == '\t') {
        ++at;
      } else {
        std::size_t end = at;
        while (end < body.size() && std::isxdigit(static_cast<unsigned char>(body[end]))) ++end;
        text::appendUTF8(c.text,
                         static_cast<char32_t>(std::stoul(body.substr(at, end - at), nullptr, 16)));
        at = end;
      }
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

TEST(TextBreaksTest, GraphemesFollowGraphemeBreakTest) {
  const auto cases = readBreakTest("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  ASSERT_GT(cases.size(), 600u) << "Debian's unicode-data is missing";
  for (const BreakCase& c : cases) {
    std::vector<std::size_t> ours{0};
    for (std::string_view g : text::graphemes(c.text))
      ours.push_back(static_cast<std::size_t>(g.data() + g.size() - c.text.data()));
    EXPECT_EQ(ours, c.breaks) << c.line;
  }
}

// Counting and cutting walk a run of ASCII without the break iterator and hand over to it
// where a byte outside ASCII follows: the same boundaries, on every line of the test alone and
// with ASCII before and after it. The context ends in a line feed and the tail starts with a
// control, which break from every neighbour, so the line's own boundaries stay as they are.
TEST(TextBreaksTest, CountsAndCutsFollowGraphemeBreakTest) {
  const auto cases = readBreakTest("/usr/share/unicode/auxiliary/GraphemeBreakTest.txt");
  ASSERT_GT(cases.size(), 600u) << "Debian's unicode-data is missing";
  for (const BreakCase& c : cases) {
    for (const auto& [before, after] : std::vector<std::pair<std::string, std::string>>{
             {"", ""}, {"ab\n", ""}, {"a\r\n", "\x01z"}, {"\r\n\n", "\x01\r\n"}}) {
      const std::string text = before + c.text + after;
      std::vector<std::size_t> breaks{0};
      for (std::size_t i = 1; i <= before.size(); ++i) {
        if (!(before[i - 1] == '\r' && i < before.size() && before[i] == '\n')) {
          breaks.push_back(i);
        }
      }
      for (std::size_t b : c.breaks) {
        if (b > 0) breaks.push_back(before.size() + b);
      }
      for (std::size_t i = 1; i <= after.size(); ++i) {
        const std::size_t at = before.size() + c.text.size() + i;
        if (!(after[i - 1] == '\r' && i < after.size() && after[i] == '\n')) breaks.push_back(at);
      }
      ASSERT_EQ(text::graphemeCount(text), breaks.size() - 1) << c.line << " in " << before;
      for (std::size_t k = 1; k < breaks.size(); ++k) {
        ASSERT_EQ(text::graphemePrefix(text, k).size(), breaks[k]) << c.line << " cut " << k;
      }
    }
  }
}

// A word must be one segment of the test, and every segment that starts and ends with a
// letter or a digit must be a word. ICU's root rules treat ":" between
// letters as a break, where the Unicode rules of 15.0 keep the letters together; the 15 lines
// that say so are left out.
TEST(TextBreaksTest, WordsFollowWordBreakTest) {
  const auto cases = readBreakTest("/usr/share/unicode/auxiliary/WordBreakTest.txt");
  ASSERT_GT(cases.size(), 1800u) << "Debian's unicode-data is missing";
  std::size_t skipped = 0;
  for (const BreakCase& c : cases) {
    if (c.line.find("\xC3\x97 003A") != std::string::npos) {
      ++skipped;
      continue;
    }
    std::vector<std::pair<std::size_t, std::size_t>> segments;
    for (std::size_t i = 0; i + 1 < c.breaks.size(); ++i)
      segments.emplace_back(c.breaks[i], c.breaks[i + 1]);
    std::vector<std::pair<std::size_t, std::size_t>> ours;
    for (std::string_view w : text::words(c.text)) {
      const auto begin = static_cast<std::size_t>(w.data() - c.text.data());
      ours.emplace_back(begin, begin + w.size());
    }
    for (const auto& word : ours) {
      EXPECT_NE(std::find(segments.begin(), segments.end(), word), segments.end())
          << c.line << " word at " << word.first;
    }
    for (const auto& segment : segments) {
      // ICU gives a segment the status of the rule that ended it, so "a" joined to an emoji
      // is no word; segments that start and end with a letter or digit always are.
      const std::u32string points = text::toCodePoints(
          std::string_view(c.text).substr(segment.first, segment.second - segment.first));
      auto wordy = [](char32_t p) { return text::isLetter(p) || text::isDecimalDigit(p); };
      if (wordy(points.front()) && wordy(points.back())) {
        EXPECT_NE(std::find(ours.begin(), ours.end(), segment), ours.end())
            << c.line << " segment at " << segment.first;
      }
    }
    EXPECT_EQ(text::wordCount(c.text), ours.size());
  }
  EXPECT_EQ(skipped, 15u);
}

TEST(TextBreaksTest, CharacterCase) {
  struct Case {
    std::string character;
    bool upper, lower;
  };
  const std::vector<Case> cases = {
      {"A", true, false},
      {"a", false, true},
      {"1", false, false},
      {"-", false, false},
      {"\xC3\x89", true, false},       // É
      {"E\xCC\x81", true, false},      // E + combining acute
      {"\xC3\x9F", false, true},       // ß
      {"\xC7\x84", true, false},       // Ǆ
      {"\xC7\x85", false, false},      // ǅ, title case
      {"\xE6\x97\xA5", false, false},  // 日
      {"\xE2\x85\xA0", true, false},   // Ⅰ, a letter number with the Uppercase property
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::isUppercaseCharacter(c.character), c.upper) << c.character;
    EXPECT_EQ(text::isLowercaseCharacter(c.character), c.lower) << c.character;
  }
}

}  // namespace
}  // namespace kelvo
