// Searches with redaction on read the stores' shown index: a guess that only hidden text holds
// must find, read and judge no row at all, since the time of the answer would tell it.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>

#include "AI/KelvoDataReader.h"
#include "AI/ShownText.h"
#include "Memory/MemoryEngine.h"
#include "Platform/Files.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::TempDir;
using Index = KelvoDataReader::Index;
using Ending = KelvoDataReader::Ending;

const std::string kShownTestToken = "ghp_R8tWq2ZkM5yHc7VbN4xLp9FjD3sGa6Ue1Ko0";
const std::string kShownTestMail = "ada.lovelace@example.org";

// A data folder filled through the desktop program's own stores: one screenshot, one clip and
// one snippet (its name, keyword and body) each hold the token beside words that show, and the
// screenshot's app and client are an e-mail address.
void fillShownTestFolder(const std::string& dir) {
  ScreenshotStore shots(files::join(dir, "kelvo.sqlite"));
  ScreenshotRecord held("/shots/held.png", "held.png", 1000, 1000);
  held.ocrText = "visible words token " + kShownTestToken;
  held.app = kShownTestMail;
  held.client = kShownTestMail;
  held.tags = {"visible", kShownTestToken};
  held.summary = "summary " + kShownTestToken;
  shots.insert(held);
  ScreenshotRecord plain("/shots/plain.png", "plain.png", 2000, 2000);
  plain.ocrText = "visible words only";
  plain.app = "Safari";
  shots.insert(plain);

  ClipStore clips(files::join(dir, "clipboard.sqlite"));
  clips.add({ClipContent{"public.utf8-plain-text", "a"}}, ClipKind::text, "visible clip",
            "visible clip " + kShownTestToken, kShownTestMail, std::nullopt, 0, 0, std::nullopt,
            1000);
  Snippet snippet;
  snippet.name = "visible snippet " + kShownTestToken;
  snippet.keyword = ";" + kShownTestMail;
  snippet.body = "deploy with " + kShownTestToken;
  clips.save(snippet);
}

// Whether every row a query hands on was judged: counts them.
template <class Row>
KelvoDataReader::Keep<Row> countingJudge(int& judged) {
  return [&judged](const Row&) {
    ++judged;
    return true;
  };
}

// For a guess that only hidden text holds, the reader reads and judges no row on the shown
// index (on the stored one it does: what the shown index is for), and what shows is found.
TEST(KelvoDataReaderShownTest, GuessesAtHiddenValuesReadNoRow) {
  TempDir dir;
  fillShownTestFolder(dir.path());
  KelvoDataReader reader(dir.path());
  const std::string guess = kShownTestToken.substr(0, 12);
  for (const std::string& query :
       {guess, "token " + guess, "snippet " + guess, std::string("secret"), std::string("SECRET"),
        std::string("email"), std::string("ada.lovelace"), ";" + kShownTestMail}) {
    SCOPED_TRACE(query);
    int judged = 0;
    auto shots = reader.searchScreenshots(
        query, {}, {}, {}, {}, 10, {}, countingJudge<KelvoDataReader::Shot>(judged), Index::shown);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(shots.ending, Ending::complete);
    auto clips = reader.recentClips(10, query, {}, countingJudge<KelvoDataReader::Clip>(judged),
                                    Index::shown);
    EXPECT_TRUE(clips.empty());
    auto snippets = reader.snippets(query, {}, countingJudge<KelvoDataReader::SnippetRow>(judged),
                                    Index::shown);
    EXPECT_TRUE(snippets.empty());
    EXPECT_EQ(judged, 0);
  }
  // The exact filters compare shown values: a whole hidden value is a guess as well.
  for (bool byApp : {true, false}) {
    int judged = 0;
    const std::optional<std::string> value = kShownTestMail;
    auto shots = reader.searchScreenshots(
        "", {}, {}, byApp ? value : std::nullopt, byApp ? std::nullopt : value, 10, {},
        countingJudge<KelvoDataReader::Shot>(judged), Index::shown);
    EXPECT_TRUE(shots.empty());
    EXPECT_EQ(judged, 0);
    auto stored = reader.searchScreenshots("", {}, {}, byApp ? value : std::nullopt,
                                           byApp ? std::nullopt : value, 10);
    EXPECT_EQ(stored.size(), 1u);
  }

  int judged = 0;
  EXPECT_EQ(reader
                .searchScreenshots(guess, {}, {}, {}, {}, 10, {},
                                   countingJudge<KelvoDataReader::Shot>(judged))
                .size(),
            1u);
  EXPECT_EQ(reader.recentClips(10, guess).size(), 1u);
  EXPECT_EQ(reader.snippets("R8tWq").size(), 1u);
  EXPECT_EQ(reader.snippets("snippet " + guess).size(), 1u);
  EXPECT_EQ(reader.snippets("ada.lovelace").size(), 1u);
  EXPECT_EQ(judged, 1) << "the stored index reads the row";

  EXPECT_EQ(
      reader.searchScreenshots("visible words", {}, {}, {}, {}, 10, {}, {}, Index::shown).size(),
      2u);
  EXPECT_EQ(
      reader.searchScreenshots("", {}, {}, std::string("safari"), {}, 10, {}, {}, Index::shown)
          .size(),
      1u);
  EXPECT_EQ(reader.searchScreenshots("held", {}, {}, {}, {}, 10, {}, {}, Index::shown).size(), 1u);
  EXPECT_EQ(reader.recentClips(10, "visible clip", {}, {}, Index::shown).size(), 1u);
  EXPECT_EQ(reader.snippets("deploy with", {}, {}, Index::shown).size(), 1u);
  EXPECT_EQ(reader.snippets("visible", {}, {}, Index::shown).size(), 1u);
  EXPECT_EQ(reader.snippets(";", {}, {}, Index::shown).size(), 1u);
}

// A clipboard store written before snippets' names and keywords had shown columns, though its
// shown index is otherwise current, is not searched with redaction on; a list of every snippet
// comes in the order of their ids, not of their stored names. The desktop program's upkeep steps
// fill the columns.
TEST(KelvoDataReaderShownTest, SnippetsWithoutShownNamesAreNotSearched) {
  TempDir dir;
  fillShownTestFolder(dir.path());
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.file("clipboard.sqlite").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "ALTER TABLE snippets DROP COLUMN shown_name;"
                           "ALTER TABLE snippets DROP COLUMN shown_keyword;",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
  }
  {
    KelvoDataReader reader(dir.path());
    EXPECT_EQ(reader.snippets("visible", {}, {}, Index::shown).ending, Ending::unindexed);
    auto all = reader.snippets(" ", {}, {}, Index::shown);
    EXPECT_EQ(all.ending, Ending::complete);
    EXPECT_EQ(all.size(), 1u);
    EXPECT_EQ(reader.snippets("visible").size(), 1u);
  }
  {
    ClipStore reopened(dir.file("clipboard.sqlite"));
    reopened.upkeepAll();
  }
  KelvoDataReader reader(dir.path());
  EXPECT_EQ(reader.snippets("visible", {}, {}, Index::shown).size(), 1u);
  EXPECT_EQ(reader.snippets("", {}, {}, Index::shown).size(), 1u);
  auto guess = reader.snippets(kShownTestToken.substr(0, 12), {}, {}, Index::shown);
  EXPECT_TRUE(guess.empty());
  EXPECT_EQ(guess.ending, Ending::complete);
  EXPECT_TRUE(reader.snippets("ada.lovelace", {}, {}, Index::shown).empty());
}

// Memory's keyword candidates come from its shown index: a guess at a hidden value reads no
// item (without an embedder, only words can bring candidates).
TEST(KelvoDataReaderShownTest, MemoryGuessesAtHiddenValuesReadNoItem) {
  TempDir dir;
  auto store = std::make_shared<MemoryStore>(dir.file("memory.sqlite"));
  MemoryEngine engine(store, nullptr, 1000);
  MemoryItem item;
  item.key = "clip:1";
  item.kind = MemoryKind::clip;
  item.sourceID = 1;
  item.title = "deploy notes";
  item.body = "deploy notes token " + kShownTestToken;
  item.createdAt = 1.7e9;
  ASSERT_TRUE(engine.addNow(item));
  const MemoryEngine::Showing redacted{[](std::string_view text) {
    shown::Text out = shown::of(text, true);
    return MemoryEngine::Showing::Shown{std::move(out.text), std::move(out.hidden)};
  }};
  const calendar::Calendar utc(calendar::TimeZone::utc(), 1, 1);
  for (const std::string& query : {kShownTestToken.substr(0, 12), std::string("secret")}) {
    SCOPED_TRACE(query);
    const auto before = store->itemBatchesRun();
    MemoryStore::ReadBudget budget{std::chrono::steady_clock::now() + std::chrono::seconds(30)};
    EXPECT_TRUE(engine.search(query, 1.7e9, std::nullopt, std::nullopt, 8, utc, &budget, &redacted)
                    .empty());
    EXPECT_EQ(store->itemBatchesRun(), before);
    EXPECT_FALSE(budget.unindexed);
  }
  EXPECT_EQ(engine.search(kShownTestToken.substr(0, 12), 1.7e9, std::nullopt, std::nullopt, 8, utc)
                .size(),
            1u);
  EXPECT_EQ(
      engine.search("deploy", 1.7e9, std::nullopt, std::nullopt, 8, utc, nullptr, &redacted).size(),
      1u);
}

// A store whose shown index is missing or was made under other rules is not searched: the
// answer says so rather than search the stored text. A search that needs no index still runs.
TEST(KelvoDataReaderShownTest, StoresWithoutACurrentShownIndexAreNotSearched) {
  TempDir dir;
  fillShownTestFolder(dir.path());
  auto forget = [](const std::string& path, const char* sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  };
  forget(dir.file("kelvo.sqlite"), "UPDATE meta SET value = '0' WHERE key = 'shown_version'");
  forget(dir.file("clipboard.sqlite"), "DELETE FROM shown_state");
  KelvoDataReader reader(dir.path());
  EXPECT_EQ(reader.searchScreenshots("visible", {}, {}, {}, {}, 10, {}, {}, Index::shown).ending,
            Ending::unindexed);
  EXPECT_EQ(
      reader.searchScreenshots("", {}, {}, {}, std::string("x"), 10, {}, {}, Index::shown).ending,
      Ending::unindexed);
  EXPECT_EQ(reader.recentClips(10, "visible", {}, {}, Index::shown).ending, Ending::unindexed);
  EXPECT_EQ(reader.snippets("visible", {}, {}, Index::shown).ending, Ending::unindexed);
  auto all = reader.searchScreenshots("", {}, {}, {}, {}, 10, {}, {}, Index::shown);
  EXPECT_EQ(all.ending, Ending::complete);
  EXPECT_EQ(all.size(), 2u);
  EXPECT_EQ(reader.searchScreenshots("visible", {}, {}, {}, {}, 10).size(), 2u);

  // The desktop program's upkeep steps make their shown index again.
  {
    ScreenshotStore reopened(dir.file("kelvo.sqlite"));
    reopened.upkeepAll();
  }
  {
    ClipStore reopened(dir.file("clipboard.sqlite"));
    reopened.upkeepAll();
  }
  EXPECT_EQ(reader.searchScreenshots("visible", {}, {}, {}, {}, 10, {}, {}, Index::shown).size(),
            2u);
  EXPECT_EQ(reader.snippets("visible", {}, {}, Index::shown).size(), 1u);

  auto memoryPath = dir.file("memory.sqlite");
  { MemoryStore created(memoryPath); }
  forget(memoryPath, "DELETE FROM state");
  MemoryEngine engine(MemoryStore::openReadOnly(memoryPath), nullptr, 1000);
  const MemoryEngine::Showing redacted{[](std::string_view text) {
    return MemoryEngine::Showing::Shown{std::string(text), {}};
  }};
  MemoryStore::ReadBudget budget{std::chrono::steady_clock::now() + std::chrono::seconds(30)};
  engine.search("visible", 1.7e9, std::nullopt, std::nullopt, 8,
                calendar::Calendar(calendar::TimeZone::utc(), 1, 1), &budget, &redacted);
  EXPECT_TRUE(budget.unindexed);
}

}  // namespace
}  // namespace kelvo
