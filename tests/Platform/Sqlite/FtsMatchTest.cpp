#include "Platform/Sqlite/FtsMatch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "Stores/ScreenshotSearch.h"

namespace kelvo {
namespace {

// The index itself is the oracle: every text goes into a table tokenized as ours are, every
// query is the stores' own MATCH text, and the words of the text must match exactly when the
// table does.
TEST(FtsMatchTest, TermsMatchWordsExactlyWhenTheIndexDoes) {
  const std::vector<std::string> texts = {
      "Café au lait",
      "e-mail from Ärger",
      "straße",
      "ＧＨＰ token",
      "abc\uE001def",
      "Привет, мир",
      "日本語テキスト",
      "ab\u0903cd",
      "cafe\u0301s",
      "İstanbul",
      "ΟΔΟΣ and Σίσυφος",
      "user_name 12.5kg",
      "x",
      "",
  };
  const std::vector<std::string> queries = {
      "cafe", "CAFÉ", "e mail", "e-mail",    "arger",     "strasse", "straße", "ghp",   "ｇｈｐ",
      "def",  "abc",  "приве",  "мир",       "日本",      "cd",      "ab",     "cafes", "istan",
      "οδοσ", "οδος", "σισυ",   "user name", "name user", "12 5",    "5kg",    "x",     "kg",
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "CREATE VIRTUAL TABLE t USING fts5(a, tokenize = 'unicode61 "
                         "remove_diacritics 2')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  for (const auto& text : texts) {
    for (const auto& query : queries) {
      auto match = screenshotsearch::ftsQuery(query);
      ASSERT_TRUE(match) << query;
      sqlite3_exec(db, "DELETE FROM t", nullptr, nullptr, nullptr);
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO t(rowid, a) VALUES(1, ?)", -1, &st, nullptr),
                SQLITE_OK);
      sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_step(st);
      sqlite3_finalize(st);
      ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT rowid FROM t WHERE t MATCH ?", -1, &st, nullptr),
                SQLITE_OK);
      sqlite3_bind_text(st, 1, match->data(), static_cast<int>(match->size()), SQLITE_TRANSIENT);
      const bool indexed = sqlite3_step(st) == SQLITE_ROW;
      sqlite3_finalize(st);
      EXPECT_EQ(fts::Terms(match).allIn({fts::tokens(text)}), indexed)
          << "text " << text << ", query " << query;
    }
  }
  sqlite3_close(db);
}

// A hidden range stands for unknown characters inside a word: a match may end before it, but
// never start after it, cross it or lie inside it.
TEST(FtsMatchTest, HiddenRangesTakeNoPartInAMatch) {
  struct Case {
    std::string text;
    std::vector<fts::Range> hidden;
    std::string query;
    bool matches;
  };
  const std::vector<Case> cases = {
      {"abcXYZdef", {{3, 6}}, "abc", true},    // the word's start shows
      {"abcXYZdef", {{3, 6}}, "abcx", false},  // its hidden part does not
      {"abcXYZdef", {{3, 6}}, "def", false},   // no word starts after a hidden part
      {"abcXYZdef", {{3, 6}}, "xyz", false},
      {"foo 123 bar", {{4, 7}}, "foo-bar", false},  // a phrase does not cross it
      {"foo 123 bar", {{4, 7}}, "foo 12", false},
      {"foo 123 bar", {{4, 7}}, "foo", true},
      {"foo 123 bar", {{4, 7}}, "bar", true},
      {"foo 123 bar", {{4, 7}}, "123", false},
      {"foo 123 bar", {}, "123", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        fts::Terms(screenshotsearch::ftsQuery(c.query)).allIn({fts::tokens(c.text, c.hidden)}),
        c.matches)
        << c.text << " / " << c.query;
  }
  EXPECT_TRUE(fts::Terms(std::nullopt).empty());
  EXPECT_EQ(fts::phrasesOf("\"a b\"* AND \"c\"*"), (std::vector<std::string>{"a b", "c"}));
  EXPECT_EQ(fts::phrasesOf("\"a\"* OR \"b c\"*"), (std::vector<std::string>{"a", "b c"}));
}

}  // namespace
}  // namespace kelvo
