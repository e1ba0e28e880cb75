#include "AI/ShownText.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// Without hidden parts the matching is SQLite's own LIKE, which is the oracle here.
TEST(ShownTextTest, LikeAgreesWithSqliteOverPlainText) {
  const std::vector<std::string> texts = {"abcd", "ABCD", "a_c%d",    "Café", "CAFÉ",
                                          "",     "x€y",  "net 100%", "aXbXc"};
  const std::vector<std::string> patterns = {"%",     "%%",  "%abc%", "%ab_d%", "%a_c\\%%",
                                             "%é%",   "%É%", "%_€_%", "_",      "%0_%",
                                             "%a%c%", "a%",  "%x%"};
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  for (const auto& text : texts) {
    for (const auto& pattern : patterns) {
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT ?1 LIKE ?2", -1, &st, nullptr), SQLITE_OK);
      sqlite3_bind_text(st, 1, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
      ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
      const bool expected = sqlite3_column_int(st, 0) != 0;
      sqlite3_finalize(st);
      EXPECT_EQ(shown::like(pattern, shown::of(text, false)), expected)
          << text << " LIKE " << pattern;
    }
  }
  sqlite3_close(db);
}

// What the redactor hides can be passed over by "%" and nothing else.
TEST(ShownTextTest, RedactedPartsAreOutOfReach) {
  const shown::Text text = shown::of("Call Anna back at +49 30 1234567 now", true);
  EXPECT_EQ(text.text, "Call Anna back at [PHONE] now");
  struct Case {
    const char* pattern;
    bool matches;
  };
  for (const Case& c : std::vector<Case>{{"%1234%", false},
                                         {"%+49%", false},
                                         {"%PHONE%", false},
                                         {"%at % now%", true},
                                         {"%at _ now%", false},
                                         {"%anna%", true}}) {
    EXPECT_EQ(shown::like(c.pattern, text), c.matches) << c.pattern;
  }
  // The index's matching sees the words around the number, never the number or the
  // placeholder's own letters.
  const auto words = shown::words(std::string_view("Call Anna back at +49 30 1234567"), true);
  for (const char* query : {"anna", "anna back"}) {
    EXPECT_TRUE(fts::Terms(std::string("\"") + query + "\"*").allIn({words})) << query;
  }
  for (const char* query : {"1234567", "49", "phone", "at 49"}) {
    EXPECT_FALSE(fts::Terms(std::string("\"") + query + "\"*").allIn({words})) << query;
  }
  EXPECT_TRUE(fts::Terms(std::string("\"1234567\"*"))
                  .allIn({shown::words(std::string_view("Call +49 30 1234567"), false)}));
}

// Many texts judged in one pass are judged each on its own: a key block or a code keyword in
// one says nothing of the next.
TEST(ShownTextTest, HidesAnyJudgesEachTextAlone) {
  const std::vector<std::string> texts = {"-----BEGIN RSA PRIVATE KEY-----",
                                          "-----END RSA PRIVATE KEY----- call +49 30 1234567",
                                          "plain words",
                                          "alarm code",
                                          "#1234#",
                                          "alarm code\n#1234#"};
  std::vector<bool> expected;
  for (const auto& t : texts) expected.push_back(!shown::of(t, true).hidden.empty());
  EXPECT_EQ(shown::hidesAny(texts), expected);
  EXPECT_EQ(expected, (std::vector<bool>{true, true, false, false, false, true}));
}

}  // namespace
}  // namespace kelvo
