/*
 * Exercises a history of recently used folders and a list of favorites, from recording a use to
 * writing both as JSON and reading them back. Calls that take a home folder bring the given text
 * to one spelling first, so "~/Work/" and a file URL reach the same entry. Recording changes the
 * list in place, ranking works out an order for a given moment, and the two meet when the list
 * outgrows its limit and is cut to the best. Times are passed in as seconds, so no test depends on
 * the clock.
 */
#include "FileDialogs/FolderHistory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using HistoryEntry = FolderHistory::Entry;

// Passed to the calls that expand "~", so results do not depend on the account running the tests.
const std::string kHomeFolderHistory = "/Users/ann";
constexpr Date kTen = 1'800'000'000;  // a morning at 10:00:00
constexpr double kHistoryDay = 86'400;

// Reduces entries to their paths, so a check on order or membership does not also pin times,
// counts and sources.
std::vector<std::string> paths(const std::vector<HistoryEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& entry : entries) out.push_back(entry.path);
  return out;
}

TEST(FolderHistory, RecordCountsSeparateUses) {
  FolderHistory history;
  history.record("~/Work/", "open", kTen, kHomeFolderHistory);
  // The URL and "~/Work/" both become /Users/ann/Work, so this updates the first entry. It comes
  // 20 seconds later, which is too soon for a second use, but the time and source still move to
  // the newer call.
  history.record("file:///Users/ann/Work", "save", kTen + 20, kHomeFolderHistory);
  ASSERT_EQ(history.recents().size(), 1u);
  EXPECT_EQ(history.recents()[0], (HistoryEntry{"/Users/ann/Work", kTen + 20, 1, "save"}));
  // 31 seconds after the last use (not the first) is a new use; exactly 30 is not.
  history.record("/Users/ann/Work", "a", kTen + 50, kHomeFolderHistory);
  // The last use was at kTen + 20, so the gap is exactly 30 seconds and the count stays 1.
  // Measured from the first use it would be 50 seconds and count as 2.
  EXPECT_EQ(history.recents()[0].uses, 1);
  history.record("/Users/ann/Work", "b", kTen + 81, kHomeFolderHistory);
  // The previous call moved the last use to kTen + 50 although it counted nothing, so this gap is
  // 31 seconds and the count rises.
  EXPECT_EQ(history.recents()[0].uses, 2);
  // A late report of an earlier use counts nothing and keeps the time, but takes the source.
  history.record("/Users/ann/Work", "late", kTen - 3600, kHomeFolderHistory);
  EXPECT_EQ(history.recents()[0], (HistoryEntry{"/Users/ann/Work", kTen + 81, 2, "late"}));

  // Entries keep their places; new ones are appended.
  history.record("/Users/ann/Docs", "x", kTen + 100, kHomeFolderHistory);
  // Work is now the more recent of the two but stays first: recents() does not reorder on use, and
  // ranked() is the call that sorts.
  history.record("/Users/ann/Work", "x", kTen + 200, kHomeFolderHistory);
  EXPECT_EQ(paths(history.recents()),
            (std::vector<std::string>{"/Users/ann/Work", "/Users/ann/Docs"}));
}

TEST(FolderHistory, RecordRefusesWhatCannotBeOffered) {
  // One history takes all the refused calls, so a single check for emptiness covers them; a
  // failure there does not tell which call got through.
  FolderHistory history;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double infinity = std::numeric_limits<double>::infinity();
  history.record("relative/path", "x", kTen, kHomeFolderHistory);
  history.record("/", "x", kTen, kHomeFolderHistory);
  history.record("~/Library/Mail", "x", kTen, kHomeFolderHistory);
  history.record("/Applications/Tool.app/Contents", "x", kTen, kHomeFolderHistory);
  history.record("/Users/ann/.ssh", "x", kTen, kHomeFolderHistory);
  // Bytes that are no UTF-8 could not be stored as JSON and read back as the same folder.
  history.record("/Users/ann/\xff", "x", kTen, kHomeFolderHistory);
  // A time that is no number would make the history impossible to store.
  history.record("/Users/ann/Work", "x", nan, kHomeFolderHistory);
  history.record("/Users/ann/Work", "x", infinity, kHomeFolderHistory);
  EXPECT_TRUE(history.recents().empty());
  // A source is only a label: broken bytes are repaired, not refused.
  history.record("/Users/ann/Work", "app \xff", kTen, kHomeFolderHistory);
  // The same path was refused above with NaN and infinity, so it was the time and not the folder
  // that kept it out.
  ASSERT_EQ(history.recents().size(), 1u);
  EXPECT_EQ(history.recents()[0].source, "app \xEF\xBF\xBD");
}

TEST(FolderHistory, Scores) {
  struct Case {
    HistoryEntry entry;
    Date now;
    double score;
  };
  // The score is the use count halved for every seven days of age: 10 uses 14 days ago give 10 / 4
  // = 2.5. A single use less than a day old scores three times that plain value, so 3 when it is
  // just now. At exactly one day the extra weight is gone, and 3 uses give 3 * 2^(-1/7).
  const Case cases[] = {
      {{"/a", kTen - 14 * kHistoryDay, 10, ""}, kTen, 2.5},
      {{"/a", kTen - 3600, 1, ""}, kTen, 3 * std::exp2(-1.0 / 24 / 7)},
      {{"/a", kTen, 1, ""}, kTen, 3},
      {{"/a", kTen + 60, 1, ""}, kTen, 3},  // a use in the future counts as now
      {{"/a", kTen - kHistoryDay, 3, ""}, kTen, 3 * std::exp2(-1.0 / 7)},
      {{"/a", kTen - 7 * kHistoryDay, 0, ""}, kTen, 0},
  };
  for (const Case& c : cases) {
    // Allows a few units in the last place, since the fractional powers of two may round
    // differently in the two computations.
    EXPECT_DOUBLE_EQ(FolderHistory::score(c.entry, c.now), c.score) << c.entry.uses;
  }
  // Exact equality holds here because 2^-2 and 2.5 have exact binary forms, so no rounding enters.
  EXPECT_EQ(FolderHistory::score({"/a", kTen - 14 * kHistoryDay, 10, ""}, kTen), 2.5);
}

TEST(FolderHistory, RankingOrdersByScoreThenRecency) {
  // Zero uses score 0 at any age, which makes ties on purpose. /fresh scores 3 * 2^(-1/168), about
  // 2.99, and so passes /old-busy at 2.5.
  const FolderHistory history({
      {"/old-busy", kTen - 14 * kHistoryDay, 10, ""},  // 2.5
      {"/fresh", kTen - 3600, 1, ""},                  // about 3
      {"/tie-early", kTen - 10 * kHistoryDay, 0, ""},  // 0
      {"/tie-late", kTen - 9 * kHistoryDay, 0, ""},    // 0, later
      {"/same-a", kTen - 20 * kHistoryDay, 0, ""},     // 0, equal to the next
      {"/same-b", kTen - 20 * kHistoryDay, 0, ""},
  });
  // Equal scores go by the later last use, and entries equal in both keep their list order, so
  // /same-a must stay before /same-b.
  EXPECT_EQ(paths(history.ranked(kTen)),
            (std::vector<std::string>{"/fresh", "/old-busy", "/tie-late", "/tie-early", "/same-a",
                                      "/same-b"}));
  // Ranking leaves the history as it was.
  EXPECT_EQ(history.recents()[0].path, "/old-busy");
  // A moment that is no number keeps the list order among equals, without breaking the sort.
  EXPECT_EQ(history.ranked(std::numeric_limits<double>::quiet_NaN()).size(), 6u);
}

TEST(FolderHistory, KeepsTheBestFortyEntries) {
  FolderHistory history;
  // The first folder is used long ago; it ranks lowest when the 41st arrives.
  history.record("/f/0", "x", kTen - 60 * kHistoryDay, kHomeFolderHistory);
  // Distinct folders, one use each and a second apart, so that recency alone decides their order
  // later.
  for (int i = 1; i < 40; ++i)
    history.record("/f/" + std::to_string(i), "x", kTen + i, kHomeFolderHistory);
  // Exactly 40 entries is still within the limit, so nothing is dropped or sorted yet.
  ASSERT_EQ(history.recents().size(), 40u);
  EXPECT_EQ(history.recents()[0].path, "/f/0");  // still in recording order
  // At this moment /f/0 is worth about 2^(-60/7), or 0.003, while the others are under a minute
  // old and score about 3.
  history.record("/f/40", "x", kTen + 40, kHomeFolderHistory);
  ASSERT_EQ(history.recents().size(), FolderHistory::keep);
  // Going over the limit replaces recording order with ranked order, judged at the time of the use
  // that caused it.
  EXPECT_EQ(history.recents(), history.ranked(kTen + 40));
  for (const auto& entry : history.recents()) EXPECT_NE(entry.path, "/f/0");
  // Ranked by recency among equal counts: the newest first.
  EXPECT_EQ(history.recents()[0].path, "/f/40");
}

TEST(FolderHistory, ForgetAndClear) {
  // The constructor takes entries that record() would refuse, such as "odd text", so stored lists
  // may hold them and forget() has to cope. Work is listed twice to show that one call removes
  // both.
  FolderHistory history({{"/Users/ann/Work", kTen, 1, ""},
                         {"odd text", kTen, 1, ""},
                         {"/Users/ann/Docs", kTen, 1, ""},
                         {"/Users/ann/Work", kTen, 3, ""}},
                        {"/Users/ann/Work"});
  history.forget("~/Work/", kHomeFolderHistory);
  EXPECT_EQ(paths(history.recents()), (std::vector<std::string>{"odd text", "/Users/ann/Docs"}));
  history.forget("odd text", kHomeFolderHistory);  // does not normalise: compared as given
  EXPECT_EQ(paths(history.recents()), (std::vector<std::string>{"/Users/ann/Docs"}));
  history.clearRecents();
  EXPECT_TRUE(history.recents().empty());
  // The same folder was forgotten and the recents cleared, yet it stays a favorite: the two lists
  // are independent.
  EXPECT_EQ(history.favorites(), (std::vector<std::string>{"/Users/ann/Work"}));
}

TEST(FolderHistory, Favorites) {
  FolderHistory history({}, {"/a", "/b", "/c"});
  EXPECT_TRUE(history.isFavorite("/b/", kHomeFolderHistory));
  EXPECT_FALSE(history.isFavorite("/d", kHomeFolderHistory));

  // The first call adds /d and the second, spelled with a slash, finds and removes it, so the list
  // ends as it began.
  history.toggleFavorite("/d", kHomeFolderHistory);
  history.toggleFavorite("/d/", kHomeFolderHistory);
  EXPECT_EQ(history.favorites(), (std::vector<std::string>{"/a", "/b", "/c"}));
  // Removing /b and adding it again puts it at the end, not back in its old place.
  history.toggleFavorite("file:///b", kHomeFolderHistory);
  history.toggleFavorite("/b", kHomeFolderHistory);
  EXPECT_EQ(history.favorites(), (std::vector<std::string>{"/a", "/c", "/b"}));
  history.toggleFavorite("~", kHomeFolderHistory);
  EXPECT_TRUE(history.isFavorite("~/", kHomeFolderHistory));
  history.toggleFavorite("~", kHomeFolderHistory);
  // Text that gives no absolute path, or is not UTF-8, leaves the favorites unchanged.
  history.toggleFavorite("relative", kHomeFolderHistory);
  history.toggleFavorite("/bad\xff", kHomeFolderHistory);
  EXPECT_EQ(history.favorites(), (std::vector<std::string>{"/a", "/c", "/b"}));

  struct Move {
    // Signed, so that the table can pass negative positions.
    std::ptrdiff_t from, to;
    std::vector<std::string> expected;
  };
  // The target is a position in the list after the item is taken out: for 0 to 2, removing "a"
  // leaves b, c and inserting at 2 gives b, c, a. A target of 3, the full length, also means the
  // end. Anything beyond that, or a negative or missing position, changes nothing.
  const Move moves[] = {
      {0, 5, {"a", "b", "c"}},  {3, 0, {"a", "b", "c"}}, {-1, 0, {"a", "b", "c"}},
      {0, -1, {"a", "b", "c"}}, {2, 0, {"c", "a", "b"}}, {0, 3, {"b", "c", "a"}},
      {0, 2, {"b", "c", "a"}},  {1, 1, {"a", "b", "c"}}, {0, 1, {"b", "a", "c"}},
  };
  for (const Move& move : moves) {
    // A fresh list for each row, so that moves do not add up.
    FolderHistory three({}, {"a", "b", "c"});
    three.moveFavorite(move.from, move.to);
    EXPECT_EQ(three.favorites(), move.expected) << move.from << " to " << move.to;
  }
}

TEST(FolderHistory, JsonRoundTrip) {
  // The fractions .25 and .5 are exact in binary, so the JSON text and the decoded times can be
  // compared exactly.
  const FolderHistory history({{"/Users/ann/Work", 1'765'000'000.25, 3, "Finder"},
                               {"/Users/ann/Ü \"q\"", 978'307'200.5, 1, ""}},
                              {"/Users/ann", "/Volumes/Backup"});
  auto json = encode(history);
  ASSERT_TRUE(json);
  // Stored times count from 978307200, the start of 2001 in UTC: 1765000000.25 - 978307200 =
  // 786692800.25. The text is compared whole, so key order, escaped quotes and the unescaped Ü are
  // part of the format.
  EXPECT_EQ(*json, R"({"recents":[{"path":"/Users/ann/Work","lastUsed":786692800.25,"uses":3,)"
                   R"("source":"Finder"},{"path":"/Users/ann/Ü \"q\"","lastUsed":0.5,"uses":1,)"
                   R"("source":""}],"favorites":["/Users/ann","/Volumes/Backup"]})");
  EXPECT_EQ(decodeFolderHistory(*json), history);
  EXPECT_EQ(encode(FolderHistory()), R"({"recents":[],"favorites":[]})");
  // JSON has no way to write infinity, so encoding gives no text at all instead of a partial one.
  EXPECT_EQ(encode(FolderHistory({{"/a", std::numeric_limits<double>::infinity(), 1, ""}})),
            std::nullopt);
}

TEST(FolderHistory, DecodingNeedsEveryKey) {
  const std::string entry = R"({"path":"/a","lastUsed":1.5,"uses":2,"source":"s"})";
  EXPECT_TRUE(decodeFolderHistory(R"({"recents":[)" + entry + R"(],"favorites":[]})"));
  // Unknown keys are ignored, and keys may come in any order.
  EXPECT_TRUE(decodeFolderHistory(R"({"favorites":["/x"],"extra":1,"recents":[]})"));
  // A count written as 2.0 is still a whole number and is accepted; 1.5 in the table below is not.
  EXPECT_EQ(decodeFolderHistory(
                R"({"recents":[{"path":"/a","lastUsed":1,"uses":2.0,"source":""}],"favorites":[]})")
                ->recents()[0]
                .uses,
            2);
  // Covers wrong top-level values, missing keys, wrong types, and numbers out of range: 1e30 fits
  // no 64-bit count and 1e400 no double. One bad entry fails the whole text; it is not skipped.
  const char* bad[] = {
      "",
      "[]",
      "null",
      R"({"recents":[]})",
      R"({"favorites":[]})",
      R"({"recents":{},"favorites":[]})",
      R"({"recents":[],"favorites":[1]})",
      R"({"recents":[],"favorites":[null]})",
      R"({"recents":[{"lastUsed":1,"uses":1,"source":""}],"favorites":[]})",
      R"({"recents":[{"path":"/a","uses":1,"source":""}],"favorites":[]})",
      R"({"recents":[{"path":"/a","lastUsed":1,"source":""}],"favorites":[]})",
      R"({"recents":[{"path":"/a","lastUsed":1,"uses":1}],"favorites":[]})",
      R"({"recents":[{"path":"/a","lastUsed":"2020-01-01T00:00:00Z","uses":1,"source":""}],"favorites":[]})",
      R"({"recents":[{"path":"/a","lastUsed":1,"uses":1.5,"source":""}],"favorites":[]})",
      R"({"recents":[{"path":"/a","lastUsed":1,"uses":"1","source":""}],"favorites":[]})",
      R"({"recents":[{"path":"/a","lastUsed":1,"uses":1e30,"source":""}],"favorites":[]})",
      R"({"recents":[{"path":null,"lastUsed":1,"uses":1,"source":""}],"favorites":[]})",
      R"({"recents":[{"path":"/a","lastUsed":1e400,"uses":1,"source":""}],"favorites":[]})",
      R"({"recents":[7],"favorites":[]})",
      R"({"recents":[],"favorites":[]} trailing)",
      "{\"recents\":[],\"favorites\":[\"\xff\"]}",
  };
  for (const char* text : bad) EXPECT_EQ(decodeFolderHistory(text), std::nullopt) << text;
}

}  // namespace
}  // namespace kelvo
