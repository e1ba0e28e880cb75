/*
 * Checks a regular expression type that takes and reports byte positions in UTF-8 text, while its
 * prepared text holds UTF-16 units and maps between the two. Searches run over a plain string or
 * over a prepared text, from its start or from an offset, and under a time limit whose expiry is
 * reported in the result. Other tests cover sharing one compiled expression between threads,
 * filling replacement templates, escaping literals and the fate of a pattern that does not
 * compile.
 */
#include "Platform/Regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace kelvo {
namespace {

using Range = Regex::Range;

std::vector<Range> wholeRanges(const Regex::FindAllResult& result) {
  std::vector<Range> out;
  // Group 0 is the whole match and is set in any match, so it is read without a check.
  for (const auto& m : result.matches) out.push_back(*m.groups[0]);
  return out;
}

TEST(Regex, FindAllReportsByteRanges) {
  // Ranges are half-open and count bytes: after the two bytes of "é", the "12" covers 2 to 4, and
  // after the three bytes of "€", the "345" covers 7 to 10. Ill-formed bytes still keep their own
  // width, so a lone FF covers one byte and a cut sequence of two covers two. Literals are split
  // where a hex escape would otherwise take in the letters or digits after it.
  struct Case {
    std::string pattern;
    Regex::Options options;
    std::string text;
    std::vector<Range> ranges;
  };
  const std::vector<Case> cases = {
      {"\\d+", {}, "", {}},
      {"\\d+", {}, "a1bc23", {{1, 2}, {4, 6}}},
      // é is 2 bytes, € 3, 😀 4 (a surrogate pair in UTF-16)
      {"\\d+",
       {},
       "\xC3\xA9"
       "12\xE2\x82\xAC"
       "345\xF0\x9F\x98\x80"
       "6",
       {{2, 4}, {7, 10}, {14, 15}}},
      {".", {}, "\xF0\x9F\x98\x80\xC3\xA9", {{0, 4}, {4, 6}}},
      {"ab",
       {},
       "\xFF"
       "ab\xE2\x82",
       {{1, 3}}},  // ill-formed bytes around
      {"\\x{FFFD}",
       {},
       "a\xFF"
       "b\xE2\x82",
       {{1, 2}, {3, 5}}},  // read as U+FFFD
      {"abc", {.caseInsensitive = true}, "xABCabc", {{1, 4}, {4, 7}}},
      {"abc", {}, "xABCabc", {{4, 7}}},
      {"x*", {}, "ab", {{0, 0}, {1, 1}, {2, 2}}},  // empty matches move on
      {"^\\w+$", {.multiline = true}, "one\ntwo", {{0, 3}, {4, 7}}},
      {"^\\w+$", {}, "one\ntwo", {}},
      {"a.b", {}, "a\nb", {}},
      {"a.b", {.dotAll = true}, "a\nb", {{0, 3}}},
  };
  for (const auto& c : cases) {
    Regex re(c.pattern, c.options);
    auto result = re.findAll(c.text);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(wholeRanges(result), c.ranges) << c.pattern << " over " << c.text;
  }
}

TEST(Regex, GroupsThatDidNotTakePartAreNothing) {
  Regex re("(a)|(b)");
  auto result = re.findAll("ab");
  ASSERT_EQ(result.matches.size(), 2u);
  // The count leaves out the whole match, so each match below lists three entries for two groups.
  EXPECT_EQ(re.groupCount(), 2);
  EXPECT_EQ(result.matches[0].groups,
            (std::vector<std::optional<Range>>{Range{0, 1}, Range{0, 1}, std::nullopt}));
  EXPECT_EQ(result.matches[1].groups,
            (std::vector<std::optional<Range>>{Range{1, 2}, std::nullopt, Range{1, 2}}));
}

TEST(Regex, WholeTextMatchIgnoresTrailingLineBreak) {
  Regex dollar("abc$");
  EXPECT_TRUE(dollar.find("abc\n").match);  // the reason matchWhole exists
  Regex plain("abc");
  EXPECT_TRUE(plain.matchWhole("abc").match);
  EXPECT_FALSE(plain.matchWhole("abc\n").match);
  EXPECT_FALSE(plain.matchWhole("xabc").match);
  auto m = Regex("(\\d+)-(\\d+)").matchWhole("12-345");
  ASSERT_TRUE(m.match);
  EXPECT_EQ(m.match->groups[2], (Range{3, 6}));
}

TEST(Regex, FindAndLookingAtFromAnOffsetSeeEarlierText) {
  // In this text "b" stands at 1 and 3 and "c" at 5. The "b" at 1 follows an "a" and the "c" has a
  // letter before it, so the "b" at 3 is the one place that can match.
  Regex re("(?<!a)b|\\bc");
  RegexText text("abxbac");
  struct Case {
    std::size_t from;
    std::optional<Range> find, lookingAt;
  };
  const std::vector<Case> cases = {
      {0, Range{3, 4}, std::nullopt},
      {1, Range{3, 4}, std::nullopt},  // "b" after "a" is not a match, even from its offset
      {3, Range{3, 4}, Range{3, 4}},
      {4, std::nullopt, std::nullopt},
      {5, std::nullopt, std::nullopt},  // "c" after "a" has no word boundary
      {6, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = re.find(text, c.from, Regex::kDefaultTimeLimit);
    // Unlike a search, this has to match exactly at the offset, so from 0 and 1 it finds nothing
    // although a match lies further on.
    auto anchored = re.lookingAt(text, c.from, Regex::kDefaultTimeLimit);
    EXPECT_EQ(found.match ? found.match->groups[0] : std::nullopt, c.find) << c.from;
    EXPECT_EQ(anchored.match ? anchored.match->groups[0] : std::nullopt, c.lookingAt) << c.from;
  }
  RegexText wide(
      "\xF0\x9F\x98\x80"
      "b");
  // Offset 2 falls within the four bytes of the emoji. The search then finds nothing, even though
  // the "b" at 4 would match.
  EXPECT_FALSE(re.find(wide, 2, Regex::kDefaultTimeLimit).match);  // inside a code point
  EXPECT_TRUE(re.lookingAt(wide, 4, Regex::kDefaultTimeLimit).match);
}

TEST(Regex, RegexTextMapsOffsetsBothWays) {
  RegexText text("a\xF0\x9F\x98\x80\xC3\xA9");  // a 😀 é: UTF-16 units a, lead, trail, é
  EXPECT_EQ(text.utf16().size(), 4u);
  struct Case {
    std::int64_t index;
    std::optional<std::size_t> byte;
  };
  // The emoji takes bytes 1 to 5 but two units, so unit 2, between its halves, has no byte offset.
  // Unit 4 is the end of the text and maps to byte 7, which is still valid; 5 and -1 lie outside.
  for (auto c : std::vector<Case>{{0, 0},
                                  {1, 1},
                                  {2, std::nullopt},
                                  {3, 5},
                                  {4, 7},
                                  {5, std::nullopt},
                                  {-1, std::nullopt}}) {
    EXPECT_EQ(text.byteOffset(c.index), c.byte) << c.index;
    if (c.byte) {
      EXPECT_EQ(text.utf16Index(*c.byte), c.index);
    }
  }
  // Bytes 2, 3 and 4 are inside the emoji, 6 is inside "é" and 8 is past the end.
  for (std::size_t b : {2u, 3u, 4u, 6u, 8u}) EXPECT_FALSE(text.utf16Index(b)) << b;
}

// Texts reuse the buffers of texts gone before them in the same thread: a longer text, ASCII
// or not, must leave nothing behind in a shorter one, and texts alive together keep their own.
TEST(Regex, TextsPreparedInTurnKeepTheirOwnUnits) {
  // This is 10001 units but 10002 bytes, because "é" takes two bytes and one unit.
  const std::string longMixed = std::string(5000, 'x') + "\xC3\xA9" + std::string(5000, 'y');
  const Regex e("\xC3\xA9");
  // From the second round on, each text is prepared after others have been destroyed in this
  // thread, so reused buffers come into play.
  for (int round = 0; round < 3; ++round) {
    {
      RegexText first(longMixed);
      RegexText second("ab\xC3\xA9");
      RegexText third("abc");
      EXPECT_EQ(first.utf16().size(), 10'001u);
      EXPECT_EQ(second.utf16(), u"ab\u00E9");
      EXPECT_EQ(third.utf16(), u"abc");
      // "é" is unit 2 and covers bytes 2 and 3, so the end of the text is unit 3 and byte 4.
      EXPECT_EQ(second.byteOffset(3), 4u);
      EXPECT_FALSE(second.byteOffset(4));
      EXPECT_EQ(third.byteOffset(3), 3u);
      EXPECT_EQ(wholeRanges(e.findAll(first, Regex::kDefaultTimeLimit)),
                (std::vector<Range>{{5000, 5002}}));
    }
    // Prepared after the long text is gone, so units or offsets left over from it would show here.
    RegexText shorter("\xC3\xA9z");
    EXPECT_EQ(shorter.utf16(), u"\u00E9z");
    EXPECT_EQ(shorter.utf16Index(2), 1);
    EXPECT_EQ(shorter.byteOffset(2), 3u);
    EXPECT_FALSE(shorter.byteOffset(3));
    RegexText moved(std::move(shorter));
    EXPECT_EQ(moved.utf16(), u"\u00E9z");
  }
}

TEST(Regex, RunawayMatchTimesOut) {
  // The nested repeats can divide a run of 40 letters in an exponential number of ways, and the
  // final "b" makes each of them fail, so the match cannot end within the limit.
  Regex re("(a+)+$");
  std::string text(40, 'a');
  text += "b";
  auto all = re.findAll(text, 5);
  EXPECT_TRUE(all.timedOut);
  EXPECT_TRUE(all.matches.empty());
  EXPECT_TRUE(re.find(text, 5).timedOut);
  EXPECT_TRUE(re.matchWhole(text, 5).timedOut);
  EXPECT_TRUE(re.find(RegexText(text), 1, 5).timedOut);
  EXPECT_TRUE(re.lookingAt(RegexText(text), 0, 5).timedOut);
  // Matches found before the time ran out are still reported.
  Regex first("x|(a+)+$");
  auto partial = first.findAll("x" + text, 5);
  EXPECT_TRUE(partial.timedOut);
  EXPECT_EQ(partial.matches.size(), 1u);
}

TEST(Regex, TimeLimitGrowsWithLength) {
  EXPECT_LT(Regex::timeLimitFor(0), Regex::timeLimitFor(1'000'000));
  EXPECT_GT(Regex::timeLimitFor(0), 0);
  // 2^60 is large enough that multiplying it could overflow, so the limit must not come out
  // smaller than the one for a million.
  EXPECT_GE(Regex::timeLimitFor(std::size_t{1} << 60),
            Regex::timeLimitFor(1'000'000));  // no overflow
}

TEST(Regex, SharedAcrossThreads) {
  static const Regex re("\\b(\\w+)@(\\w+)\\b", {.caseInsensitive = true});
  const std::string text = "to ann@example and bob@host, not @x";
  const auto expected = re.findAll(text);
  ASSERT_EQ(expected.matches.size(), 2u);
  std::vector<std::thread> threads;
  // Each thread adds to its own element, so no lock is needed, and the totals are read after the
  // threads are joined.
  std::vector<int> good(8, 0);
  for (int t = 0; t < 8; ++t) {
    // The index is captured by value because the loop changes it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) good[t] += re.findAll(text).matches == expected.matches;
    });
  }
  for (auto& th : threads) th.join();
  for (int g : good) EXPECT_EQ(g, 200);
}

TEST(Regex, ReplaceAllFillsTemplates) {
  // In the first row a comma goes only if exactly three digits follow it, so "12,34" keeps its
  // own. In the row with "z*" the empty pattern matches before "a", before "b" and at the end,
  // which gives "-a-b-".
  struct Row {
    const char* pattern;
    const char* text;
    const char* replacement;
    const char* expected;
  };
  const Row rows[] = {
      {"(\\d),(?=\\d{3}(?!\\d))", "1,000,000,000 and 12,34", "$1", "1000000000 and 12,34"},
      {"(\\d)\\.(\\d)", "2.5 and 10.25", "$1 point $2", "2 point 5 and 10 point 25"},
      {"(a)|(b)", "abc", "[$1$2]", "[a][b]c"},              // a group that took no part is empty
      {"(x)", "x", "$0-$1-$10-\\$1-\\\\", "x-x-x0-$1-\\"},  // "$10" is group 1 then "0"
      {"(x)", "x", "$ and $", "$ and $"},                   // "$" without digits is itself
      {"\u00E9", "caf\u00E9 \u00E9t\u00E9", "e", "cafe ete"},
      {"z*", "ab", "-", "-a-b-"},  // empty matches move on
      {"q", "no match here", "Q", "no match here"},
  };
  for (const Row& row : rows) {
    const Regex re(row.pattern);
    const auto result = re.replaceAll(row.text, row.replacement, Regex::kDefaultTimeLimit);
    EXPECT_FALSE(result.timedOut) << row.pattern;
    EXPECT_EQ(result.text, row.expected) << row.pattern << " on " << row.text;
  }
}

TEST(Regex, ReplaceAllThatTimesOutLeavesTheTextUnchanged) {
  const Regex re("x|(a+)+$");
  const std::string text = "x" + std::string(40, 'a') + "b";
  const auto result = re.replaceAll(text, "y", 5);
  EXPECT_TRUE(result.timedOut);
  // The "x" can match before the time runs out, but a text with some matches replaced must not be
  // returned.
  EXPECT_EQ(result.text, text);
}

TEST(Regex, EscapedLiteralMatchesItselfOnly) {
  // Holds the 128 ASCII characters, including zero and the line breaks, so any of them that the
  // escaping missed could break the match.
  std::string every;
  for (int c = 0; c < 128; ++c) every += static_cast<char>(c);
  for (const std::string& literal : {every, std::string("c++ (beta) [1] {2} a|b ^$ .* ?\\E\\Q"),
                                     std::string("caf\u00E9 \U0001F600"), std::string("#x y")}) {
    const Regex re(Regex::escaped(literal));
    EXPECT_TRUE(re.matchWhole(literal).match) << literal;
    // One more character must spoil the match, which shows that the escaped text does not match
    // more than itself.
    EXPECT_FALSE(re.matchWhole(literal + "x").match) << literal;
  }
  EXPECT_EQ(Regex::escaped("a.b"), "a\\.b");
  // Escaped parts must also work inside a larger pattern. Unescaped, "c++" would match "ccc" and
  // "a.b" would match "axb".
  const Regex alternation("^(?:" + Regex::escaped("c++") + "|" + Regex::escaped("a.b") + ")$");
  EXPECT_TRUE(alternation.find("c++").match);
  EXPECT_FALSE(alternation.find("ccc").match);
  EXPECT_FALSE(alternation.find("axb").match);
}

// The pattern is tried in a child process, which must die with this message on its error output.
// GoogleTest runs suites whose names end in "DeathTest" first, before other tests start threads.
TEST(RegexDeathTest, PatternThatDoesNotCompileStopsTheProcess) {
  EXPECT_DEATH(Regex("(unclosed"), "does not compile");
}

}  // namespace
}  // namespace kelvo
