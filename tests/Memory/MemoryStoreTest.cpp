#include "Memory/MemoryStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <thread>

#include "Memory/MemoryChunker.h"
#include "Platform/Files.h"
#include "Redactor.h"
#include "Stores/ShownIndex.h"
#include "support/EarlierMemory.h"
#include "support/MergeReports.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

MemoryItem makeItem(const std::string& key, const std::string& body, Date at = 1000) {
  MemoryItem item;
  item.key = key;
  item.kind = MemoryKind::clip;
  item.sourceID = 1;
  item.title = "Title of " + key;
  item.body = body;
  item.createdAt = at;
  return item;
}

// A raw connection beside the store, for looking at and tampering with the file.
struct Raw {
  explicit Raw(const std::string& path) { sqlite3_open(path.c_str(), &db); }
  ~Raw() { sqlite3_close(db); }
  void exec(const std::string& sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
        << (error ? error : "") << " in " << sql;
  }
  std::string text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string out;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0) != nullptr) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
  }
  sqlite3* db = nullptr;
};

std::vector<float> unit(std::size_t dimension, std::size_t hot) {
  std::vector<float> v(dimension, 0.0f);
  v[hot % dimension] = 1.0f;
  return v;
}

TEST(MemoryStoreOpenTest, ReadWriteMakesFolderAndFileOwnerOnly) {
  TempDir dir;
  const std::string path = dir.file("a/b/memory.sqlite");
  { MemoryStore store(path); }
  EXPECT_EQ(files::stat(dir.file("a/b"))->mode, 0700u);
  EXPECT_EQ(files::stat(path)->mode, 0600u);
  Raw raw(path);
  EXPECT_EQ(raw.text("PRAGMA user_version"), "1");
  EXPECT_EQ(raw.text("PRAGMA journal_mode"), "wal");
  // A second open keeps one schema.
  { MemoryStore again(path); }
  EXPECT_EQ(raw.text("SELECT COUNT(*) FROM sqlite_master WHERE name='items'"), "1");
}

TEST(MemoryStoreOpenTest, ReadOnlyOfAMissingFileFailsAndCreatesNothing) {
  TempDir dir;
  const std::string path = dir.file("none/memory.sqlite");
  try {
    MemoryStore::openReadOnly(path);
    FAIL() << "opened";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.message(), "cannot open " + path);
  }
  EXPECT_FALSE(files::exists(dir.file("none")));
}

TEST(MemoryStoreWriteTest, UpsertWritesOnlyWhatChanged) {
  TempDir dir;
  MemoryStore store(dir.file("m.sqlite"));
  const MemoryItem item = makeItem("clip:1", "first body");
  const auto v0 = store.vectorVersion();
  const auto first = store.upsert(item);
  EXPECT_TRUE(first.changed);
  EXPECT_EQ(store.vectorVersion(), v0) << "a new item has no passages yet";
  store.setChunks(first.id, {{"first body", unit(4, 0)}}, "m1");
  const auto v1 = store.vectorVersion();

  // Fields outside the fingerprint do not count as a change.
  struct Case {
    const char* name;
    void (*edit)(MemoryItem&);
  };
  for (const Case& c :
       {Case{"same", [](MemoryItem&) {}}, Case{"date", [](MemoryItem& i) { i.createdAt = 5; }},
        Case{"kind", [](MemoryItem& i) { i.kind = MemoryKind::answer; }},
        Case{"source", [](MemoryItem& i) { i.sourceID = 9; }},
        Case{"thumb", [](MemoryItem& i) { i.thumbPath = "/t.png"; }}}) {
    SCOPED_TRACE(c.name);
    MemoryItem edited = item;
    c.edit(edited);
    EXPECT_EQ(store.upsert(edited), (MemoryStore::Upserted{first.id, false}));
    EXPECT_EQ(store.item("clip:1"), item);
    EXPECT_EQ(store.pendingCount("m1"), 0);
  }
  EXPECT_EQ(store.vectorVersion(), v1);

  MemoryItem changed = item;
  changed.body = "second body";
  EXPECT_EQ(store.upsert(changed), (MemoryStore::Upserted{first.id, true}));
  EXPECT_EQ(store.vectorVersion(), v1 + 1);
  EXPECT_EQ(store.pendingCount("m1"), 1);
  EXPECT_FALSE(store.chunkText(first.id, 0));
  EXPECT_EQ(store.keywordIDs({"second"}, 10), std::vector<std::int64_t>{first.id});
  EXPECT_TRUE(store.keywordIDs({"first"}, 10).empty());
}

// The row, its passages and its full-text row change together or not at all: a failed
// full-text write must not leave the new fingerprint behind, or the next sync would take the
// item for unchanged and it would stay out of word search for good.
TEST(MemoryStoreWriteTest, UpsertIsAtomicWhenTheFullTextStepFails) {
  TempDir dir;
  const std::string path = dir.file("m.sqlite");
  MemoryStore store(path);
  const MemoryItem item = makeItem("clip:1", "old words");
  const auto id = store.upsert(item).id;
  store.setChunks(id, {{"old words", unit(4, 1)}}, "m1");
  {
    Raw raw(path);
    raw.exec(
        "DROP TABLE items_fts; CREATE TABLE items_fts(title, body, app, CHECK(body != 'boom'));");
  }
  MemoryItem broken = item;
  broken.body = "boom";
  EXPECT_THROW(store.upsert(broken), StoreError);
  EXPECT_EQ(store.item("clip:1"), item);
  EXPECT_EQ(store.pendingCount("m1"), 0);
  EXPECT_EQ(store.chunkText(id, 0), "old words");
  {
    Raw raw(path);
    EXPECT_EQ(raw.text("SELECT hash FROM items"), item.contentHash());
  }
  EXPECT_THROW(store.upsert(makeItem("clip:2", "boom")), StoreError);
  EXPECT_FALSE(store.item("clip:2"));
  // Once the index takes it again, the change is written.
  broken.body = "new words";
  EXPECT_TRUE(store.upsert(broken).changed);
}

TEST(MemoryStoreWriteTest, SetChunksReplacesPassagesAtomically) {
  TempDir dir;
  const std::string path = dir.file("m.sqlite");
  MemoryStore store(path);
  const auto id = store.upsert(makeItem("clip:1", "body")).id;
  store.setChunks(id, {{"a", unit(4, 0)}, {"b", std::nullopt}}, "m1");
  EXPECT_EQ(store.chunkText(id, 1), "b");
  using Key = std::pair<std::int64_t, int>;
  EXPECT_EQ(store.chunkTexts({{id, 1}, {id, 0}, {id, 7}, {id + 1, 0}, {id, 1}}),
            (std::map<Key, std::string>{{{id, 0}, "a"}, {{id, 1}, "b"}}));
  EXPECT_EQ(store.vectors("m1", 10).size(), 1u);
  store.setChunks(id, {}, "m2");
  EXPECT_FALSE(store.chunkText(id, 0));
  EXPECT_EQ(store.pendingCount("m2"), 0);
  EXPECT_EQ(store.pendingCount("m1"), 1) << "a new model makes every item pending";

  store.setChunks(id, {{"kept", unit(4, 0)}}, "m1");
  {
    Raw raw(path);
    raw.exec(
        "CREATE TRIGGER full BEFORE INSERT ON chunks WHEN NEW.text = 'fail' BEGIN "
        "SELECT RAISE(ABORT, 'database or disk is full'); END;");
  }
  EXPECT_THROW(store.setChunks(id, {{"x", unit(4, 0)}, {"fail", unit(4, 1)}}, "m2"), StoreError);
  EXPECT_EQ(store.chunkText(id, 0), "kept");
  EXPECT_FALSE(store.chunkText(id, 1));
  EXPECT_EQ(store.pendingCount("m1"), 0);
}

// Passages are read by their keys in batches: every one asked for comes back, across the
// batches' edges, and nothing else of the same items.
TEST(MemoryStoreReadTest, ChunkTextsReadsManyPassagesByKey) {
  TempDir dir;
  MemoryStore store(dir.file("m.sqlite"));
  const auto first = store.upsert(makeItem("clip:1", "body")).id;
  const auto second = store.upsert(makeItem("clip:2", "body")).id;
  std::vector<MemoryStore::Passage> passages;
  for (int i = 0; i < 900; ++i) passages.push_back({"passage " + std::to_string(i), unit(4, 0)});
  store.setChunks(first, passages, "m1");
  store.setChunks(second, {{"other", unit(4, 1)}}, "m1");
  using Key = std::pair<std::int64_t, int>;
  std::vector<Key> asked;
  std::map<Key, std::string> expected;
  for (int ord = 0; ord < 900; ord += 2) {
    asked.push_back({first, ord});
    expected[{first, ord}] = "passage " + std::to_string(ord);
  }
  asked.push_back({second, 0});
  expected[{second, 0}] = "other";
  asked.push_back({second, 1});  // no such passage
  EXPECT_EQ(store.chunkTexts(asked), expected);
}

TEST(MemoryStoreWriteTest, RemovingItemsCountsAndRaisesTheVersion) {
  TempDir dir;
  MemoryStore store(dir.file("m.sqlite"));
  for (int i = 0; i < 5; ++i) store.upsert(makeItem("clip:" + std::to_string(i), "w"));
  MemoryItem answer = makeItem("answer:1", "w");
  answer.kind = MemoryKind::answer;
  store.upsert(answer);
  const auto v = store.vectorVersion();
  EXPECT_EQ(store.removeMissing(MemoryKind::clip, {"clip:1", "clip:3"}), 3u);
  EXPECT_EQ(store.vectorVersion(), v + 3);
  EXPECT_EQ(store.count(MemoryKind::clip), 2);
  EXPECT_EQ(store.count(), 3);
  EXPECT_TRUE(store.remove("clip:1"));
  EXPECT_FALSE(store.remove("clip:404"));
  EXPECT_EQ(store.count(), 2);
  EXPECT_EQ(store.keywordIDs({"title"}, 10).size(), 2u);
  store.setState("k", "v");
  EXPECT_EQ(store.state("k"), "v");
  store.clear();
  EXPECT_EQ(store.count(), 0);
  EXPECT_FALSE(store.state("k"));
}

// A delete that did not happen says so, and leaves every item whole and searchable: while
// another connection holds the write lock, and when a statement fails partway through a clear.
TEST(MemoryStoreWriteTest, ForgettingThatFailsTellsTheCallerAndDeletesNothing) {
  TempDir dir;
  const std::string path = dir.file("m.sqlite");
  MemoryStore store(path);
  for (int i = 0; i < 3; ++i) {
    const auto id = store.upsert(makeItem("clip:" + std::to_string(i), "w")).id;
    store.setChunks(id, {{"passage", unit(4, i)}}, "model");
  }
  Raw raw(path);
  raw.exec("INSERT OR REPLACE INTO state(key, value) VALUES('shown_version', 'stale')");
  // Read after each change made beside the store, which the version counts too.
  auto version = store.vectorVersion();
  auto expectAllThere = [&] {
    EXPECT_EQ(store.count(), 3);
    EXPECT_EQ(store.keywordIDs({"title"}, 10).size(), 3u);
    EXPECT_EQ(raw.text("SELECT COUNT(*) FROM items_shown_fts"), "3");
    EXPECT_EQ(store.vectors("model", 10).size(), 3u);
    EXPECT_EQ(store.state(shownindex::versionKey), "stale");
    EXPECT_EQ(store.vectorVersion(), version);
  };
  {
    SCOPED_TRACE("another connection holds the write lock");
    raw.exec("BEGIN IMMEDIATE");
    EXPECT_THROW(store.remove("clip:1"), StoreError);
    EXPECT_THROW(store.clear(), StoreError);
    raw.exec("COMMIT");
    expectAllThere();
  }
  {
    SCOPED_TRACE("the last of clear's deletes fails");
    raw.exec(
        "CREATE TRIGGER keep_state BEFORE DELETE ON state BEGIN SELECT RAISE(ABORT, 'kept'); END");
    version = store.vectorVersion();
    EXPECT_THROW(store.clear(), StoreError);
    expectAllThere();
    raw.exec("DROP TRIGGER keep_state");
    version = store.vectorVersion();
  }
  store.clear();
  EXPECT_EQ(store.count(), 0);
  EXPECT_EQ(raw.text("SELECT COUNT(*) FROM items_fts"), "0");
  EXPECT_EQ(store.state(shownindex::versionKey), std::to_string(Redactor::rulesVersion));
  EXPECT_GT(store.vectorVersion(), version);
}

TEST(MemoryStoreWriteTest, DeletedWordsLeaveTheFiles) {
  TempDir dir;
  const std::string path = dir.file("m.sqlite");
  const std::string secret = "zqxsecretword";
  test::MergeReports reports;
  auto store = std::make_unique<MemoryStore>(
      path, sqlite::FtsMergeOptions{.settle = 50ms, .retry = 1h, .report = reports.sink()});
  for (int i = 0; i < 30; ++i) {
    store->upsert(makeItem("clip:" + std::to_string(i), "ordinary words " + std::to_string(i)));
  }
  store->upsert(makeItem("clip:gone", "removed " + secret));
  MemoryItem replaced = makeItem("clip:replaced", "replaced zqxoldword");
  store->upsert(replaced);
  store->remove("clip:gone");
  replaced.body = "replaced with fresh text";
  store->upsert(replaced);
  ASSERT_TRUE(reports.waitForCount(1).front().ok);
  store.reset();
  Raw raw(path);
  raw.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  for (const std::string& file : {path, path + "-wal"}) {
    const std::string bytes = files::readFile(file, 1 << 26).value_or("");
    EXPECT_EQ(bytes.find(secret), std::string::npos) << file;
    EXPECT_EQ(bytes.find("zqxoldword"), std::string::npos) << file;
  }
}

TEST(MemoryStoreReadTest, MatchTextQuotesStemsAndJoins) {
  struct Case {
    std::vector<std::string> terms;
    std::optional<std::string> match;
  };
  const Case cases[] = {
      {{"!!", "--"}, std::nullopt},
      {{}, std::nullopt},
      {{"invoices"}, "\"invoic\"*"},
      {{"e-mail"}, "\"e mail\"*"},
      {{"a\"b"}, "\"a b\"*"},
      {{"tax", "receipts"}, "\"tax\"* OR \"receip\"*"},
      {{"x\"*) OR NEAR(y"}, "\"x OR NEAR y\"*"},
      // A term repeated, or stemmed alike, counts once.
      {{"tax", "tax", "receipts", "receipt"}, "\"tax\"* OR \"receip\"*"},
      // At most 64 terms, and at most 4,096 bytes of them: a lone longer word is cut.
      {std::vector<std::string>(1, std::string(5000, 'q')), "\"" + std::string(4096, 'q') + "\"*"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MemoryStore::matchText(c.terms), c.match) << testing::PrintToString(c.terms);
  }
  std::vector<std::string> many;
  for (int i = 0; i < 100; ++i) many.push_back("w" + std::to_string(i));
  const auto match = MemoryStore::matchText(many);
  ASSERT_TRUE(match);
  EXPECT_TRUE(match->ends_with(" OR \"w63\"*")) << *match;
}

TEST(MemoryStoreReadTest, ReadsItemsIdsAndDatesBack) {
  TempDir dir;
  const std::string path = dir.file("m.sqlite");
  MemoryStore store(path);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 1000; ++i) {
    ids.push_back(store.upsert(makeItem("clip:" + std::to_string(i), "b", 1000 + i)).id);
  }
  const auto before = store.itemBatchesRun();
  auto many = ids;
  many.push_back(999'999);
  EXPECT_EQ(store.items(many).size(), 1000u);
  EXPECT_EQ(store.itemBatchesRun() - before, 3u);
  EXPECT_TRUE(store.items({}).empty());
  EXPECT_EQ(store.ids(1010, 1013, 10), (std::vector<std::int64_t>{ids[12], ids[11], ids[10]}));
  EXPECT_EQ(store.recentIDs(2), (std::vector<std::int64_t>{ids[999], ids[998]}));
  EXPECT_EQ(store.recent(1).front().key, "clip:999");

  MemoryItem full = makeItem("screenshot:5", "body", 77.5);
  full.kind = MemoryKind::screenshot;
  full.app = "Preview";
  full.project = "p";
  full.path = "/a/b.png";
  full.thumbPath = "/a/t.png";
  store.upsert(full);
  EXPECT_EQ(store.item("screenshot:5"), full);
  Raw raw(path);
  raw.exec("UPDATE items SET kind='photo' WHERE key='screenshot:5'");
  EXPECT_EQ(store.item("screenshot:5")->kind, MemoryKind::clip);
}

TEST(MemoryStoreReadTest, VectorsSkipDamagedAndForeignRows) {
  TempDir dir;
  const std::string path = dir.file("m.sqlite");
  MemoryStore store(path);
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 4; ++i) {
    ids.push_back(store.upsert(makeItem("clip:" + std::to_string(i), "b", 100 + i)).id);
  }
  store.setChunks(ids[0], {{"a", unit(384, 0)}, {"b", unit(384, 1)}}, "m");
  store.setChunks(ids[1], {{"c", unit(384, 2)}}, "m");
  store.setChunks(ids[2], {{"d", unit(384, 3)}}, "other");
  // The newest item's vector is damaged: the wrong length for the model.
  store.setChunks(ids[3], {{"e", unit(512, 4)}}, "m");
  auto got = store.vectors("m", 100, 384);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].itemID, ids[1]);
  EXPECT_EQ(got[1].itemID, ids[0]);
  EXPECT_EQ(got[1].ord, 0);
  EXPECT_EQ(got[2].ord, 1);
  EXPECT_EQ(got[2].vector, unit(384, 1));
  // The matrix holds the same vectors in the same order, one row each.
  const auto matrix = store.vectorMatrix("m", 100, 384);
  ASSERT_EQ(matrix.rows(), got.size());
  ASSERT_EQ(matrix.values.size(), got.size() * 384);
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(matrix.itemIDs[i], got[i].itemID);
    EXPECT_EQ(matrix.ords[i], got[i].ord);
    EXPECT_EQ(std::vector<float>(matrix.row(i), matrix.row(i) + 384), got[i].vector);
  }
  // Without a dimension the first vector read fixes it.
  EXPECT_EQ(store.vectors("m", 100).size(), 1u);
  EXPECT_TRUE(store.vectors("m", -5, 384).empty());
  EXPECT_EQ(store.vectors("m", 2, 384).size(), 1u);

  Raw raw(path);
  const float inf = std::numeric_limits<float>::infinity();
  raw.exec("UPDATE chunks SET vec=x'000000000000' WHERE item_id=" + std::to_string(ids[1]));
  std::string blob = MemoryVector::encode({inf, 0, 0, 0});
  std::string hex;
  for (unsigned char c : blob) {
    static const char* digits = "0123456789abcdef";
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  raw.exec("UPDATE chunks SET vec=x'" + hex + "' WHERE item_id=" + std::to_string(ids[0]) +
           " AND ord=0");
  got = store.vectors("m", 100, 384);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].ord, 1);
}

// The store keeps each item's texts as the read tools show them beside the stored ones, where
// they differ, written with the item: a search reads them instead of redacting.
TEST(MemoryStoreShownTest, ShownTextsAreWrittenWithTheItemWhereTheyDiffer) {
  TempDir dir;
  const std::string path = dir.file("m.sqlite");
  MemoryStore store(path);
  MemoryItem hiding = makeItem("clip:1", "write to jane.doe@example.com today");
  hiding.app = "Mail";
  const auto hidingID = store.upsert(hiding).id;
  const auto plainID = store.upsert(makeItem("clip:2", "nothing hidden here")).id;
  std::map<std::int64_t, MemoryStore::ShownTexts> shown;
  const auto items = store.items({hidingID, plainID}, nullptr, &shown);
  ASSERT_EQ(items.size(), 2u);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[hidingID].title, hiding.title);
  EXPECT_EQ(shown[hidingID].app, std::optional<std::string>("Mail"));
  EXPECT_EQ(shown[hidingID].body.find("jane.doe"), std::string::npos);
  EXPECT_TRUE(shown[hidingID].body.starts_with("write to ")) << shown[hidingID].body;
  EXPECT_EQ(items.at(hidingID).body, hiding.body) << "the stored text stays as it was";
  EXPECT_EQ(shown[plainID], (MemoryStore::ShownTexts{items.at(plainID).title, "nothing hidden here",
                                                     std::nullopt}));
  Raw raw(path);
  EXPECT_EQ(raw.text("SELECT count(*) FROM items WHERE shown_title IS NULL AND shown_app IS NULL"),
            "2");
  EXPECT_EQ(raw.text("SELECT count(*) FROM items WHERE shown_body IS NOT NULL"), "1");
}

// A file written before the shown columns gets them at its first read-write open, and every
// item's filled by the upkeep steps; until then kelvo-mcp finds its shown index not current. Its
// vectors stay when its shown index was current (they are of shown passages already), also when
// the first store's steps failed and a later store's carry them on, and go when the rules
// changed.
TEST(MemoryStoreShownTest, FilesFromBeforeTheShownColumnsMigrateOnce) {
  struct Case {
    const char* name;
    bool rulesChanged;
    bool firstStepFails;  // the first store's upkeep fails at its first step
  };
  for (const Case& c : {Case{"current shown index", false, false},
                        Case{"current, the first upkeep cut short", false, true},
                        Case{"rules changed", true, false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("m.sqlite");
    std::int64_t hidingID = 0;
    {
      MemoryStore store(path);
      hidingID = store.upsert(makeItem("clip:1", "mail jane.doe@example.com", 200)).id;
      const auto plainID = store.upsert(makeItem("clip:2", "plain words", 100)).id;
      store.setChunks(hidingID, {{"mail", unit(8, 0)}}, "m");
      store.setChunks(plainID, {{"plain", unit(8, 1)}, {"words", unit(8, 2)}}, "m");
    }
    {
      Raw raw(path);
      raw.exec(test::dropMemoryShownColumns);
      if (c.rulesChanged) raw.exec("UPDATE state SET value='0' WHERE key='shown_version'");
    }
    EXPECT_FALSE(MemoryStore::openReadOnly(path)->shownCurrent());
    if (c.firstStepFails) {
      Raw(path).exec(
          "CREATE TRIGGER full BEFORE UPDATE ON items BEGIN "
          "SELECT RAISE(ABORT, 'database or disk is full'); END;");
      {
        MemoryStore first(path);
        EXPECT_THROW(first.upkeepStep(), StoreError);
      }
      Raw(path).exec("DROP TRIGGER full");
      EXPECT_FALSE(MemoryStore::openReadOnly(path)->shownCurrent());
    }

    MemoryStore store(path);
    EXPECT_FALSE(store.shownCurrent()) << "opening does not make it";
    EXPECT_EQ(store.upkeepAll().state, shownindex::UpkeepStep::State::idle);
    EXPECT_TRUE(store.shownCurrent());
    EXPECT_FALSE(store.state("shown_columns_only"));
    std::map<std::int64_t, MemoryStore::ShownTexts> shown;
    store.items({hidingID}, nullptr, &shown);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[hidingID].body.find("jane.doe"), std::string::npos);
    EXPECT_TRUE(shown[hidingID].body.starts_with("mail ")) << shown[hidingID].body;
    EXPECT_EQ(store.vectors("m", 100).size(), c.rulesChanged ? 0u : 3u);
    EXPECT_EQ(store.pendingCount("m"), c.rulesChanged ? 2 : 0);
    EXPECT_TRUE(MemoryStore::openReadOnly(path)->shownCurrent());
  }
}

// Any item without vectors of the model counts: never embedded, waiting to be embedded again,
// or embedded by a model named before or after it.
TEST(MemoryStoreReadTest, AwaitingVectorsFindsAnyItemWithoutTheModelsVectors) {
  struct Case {
    const char* name;
    const char* model;  // the second item's, nothing: never embedded
    bool waitsAgain;    // the second item waits to be embedded again
    bool awaiting;
  };
  for (const Case& c :
       {Case{"all embedded", "m", false, false}, Case{"never embedded", nullptr, false, true},
        Case{"waiting again", "m", true, true}, Case{"an earlier named model", "a", false, true},
        Case{"a later named model", "z", false, true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MemoryStore store(dir.file("m.sqlite"));
    EXPECT_FALSE(store.awaitingVectors("m")) << "an empty memory waits for nothing";
    store.setChunks(store.upsert(makeItem("clip:1", "one")).id, {{"one", unit(4, 0)}}, "m");
    const auto id = store.upsert(makeItem("clip:2", "two")).id;
    if (c.model) store.setChunks(id, {{"two", unit(4, 1)}}, c.model);
    if (c.waitsAgain) Raw(dir.file("m.sqlite")).exec("UPDATE items SET needs_embed=1");
    EXPECT_EQ(store.awaitingVectors("m"), c.awaiting);
    EXPECT_EQ(MemoryStore::openReadOnly(dir.file("m.sqlite"))->awaitingVectors("m"), c.awaiting);
  }
}

// A body long enough for several passages, `tail` ending its last sentence.
std::string passagesBody(const std::string& tail) {
  std::string body;
  for (int i = 1; i <= 10; ++i) {
    body += "Sentence " + std::to_string(i) +
            " weighs the quarterly revenue forecast against the hiring plan of the team. ";
  }
  return body + "The last one says" + tail + ".";
}

// An earlier memory (the first layout, whose vectors were made of the stored passages, or one
// whose shown form older rules made) keeps every vector made from a passage its item is cut
// into today as shown: the same model gives such a passage the same vector. An item keeps all
// of them and waits for nothing, or loses the passages that show differently today, text and
// vector, and waits to be embedded again.
TEST(MemoryStoreShownTest, AnEarlierMemoryKeepsTheVectorsOfPassagesShownAsTheyWereMade) {
  const MemoryItem plain = makeItem("clip:1", passagesBody(" nothing else"), 200);
  const MemoryItem hiding = makeItem("clip:2", passagesBody(" write to jane.doe@example.com"), 100);
  const auto stored = MemoryChunker::passages(hiding);
  const auto shownToday = MemoryChunker::passages(MemoryStore::shownItem(hiding));
  const std::set<std::string> today(shownToday.begin(), shownToday.end());
  std::size_t same = 0;
  for (const auto& passage : stored) same += today.contains(passage) ? 1 : 0;
  ASSERT_GT(same, 0u);
  ASSERT_LT(same, stored.size());
  ASSERT_EQ(MemoryChunker::passages(plain), MemoryChunker::passages(MemoryStore::shownItem(plain)));

  struct Case {
    const char* name;
    bool firstLayout;  // else: today's layout, made under older rules
  };
  for (const Case& c : {Case{"first layout", true}, Case{"older rules", false}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("m.sqlite");
    std::map<std::pair<std::int64_t, std::string>, std::vector<float>> made;
    std::int64_t plainID = 0, hidingID = 0;
    {
      MemoryStore store(path);
      std::size_t hot = 0;
      for (const MemoryItem* item : {&plain, &hiding}) {
        const auto id = store.upsert(*item).id;
        (item == &plain ? plainID : hidingID) = id;
        // Made of the passages as they were cut from the stored text.
        std::vector<MemoryStore::Passage> passages;
        for (const auto& text : MemoryChunker::passages(*item)) {
          passages.push_back({text, unit(16, hot++)});
          made[{id, text}] = *passages.back().vector;
        }
        store.setChunks(id, passages, "m");
      }
    }
    {
      Raw raw(path);
      if (c.firstLayout) {
        raw.exec(test::firstMemoryLayout);
      } else {
        raw.exec("UPDATE state SET value='0' WHERE key='shown_version'");
      }
    }

    MemoryStore store(path);
    EXPECT_EQ(store.upkeepAll().state, shownindex::UpkeepStep::State::idle);
    ASSERT_TRUE(store.shownCurrent());
    std::map<std::int64_t, std::size_t> kept;
    for (const auto& v : store.vectors("m", 100)) {
      const auto text = store.chunkText(v.itemID, v.ord);
      ASSERT_TRUE(text);
      EXPECT_EQ(v.vector, made.at({v.itemID, *text})) << *text;
      ++kept[v.itemID];
    }
    EXPECT_EQ(kept[plainID], MemoryChunker::passages(plain).size());
    EXPECT_EQ(kept[hidingID], same);
    const auto waiting = store.needingEmbedding("m", 10);
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting.front().first, hidingID);
    EXPECT_EQ(Raw(path).text("SELECT count(*) FROM chunks WHERE text LIKE '%jane.doe%'"), "0");
    EXPECT_EQ(
        Raw(path).text("SELECT count(*) FROM chunks WHERE item_id=" + std::to_string(hidingID)),
        std::to_string(same));
    EXPECT_EQ(store.madeVectors(hidingID, "m").size(), same);
    EXPECT_TRUE(store.madeVectors(hidingID, "another model").empty());
    EXPECT_TRUE(store.awaitingVectors("m"));
  }
}

// kelvo-mcp reads a file that no writer has open without leaving anything beside it, and
// notices a writer's later commits.
TEST(MemoryStoreReadOnlyTest, ReadsWithoutSideFilesAndFollowsTheWriter) {
  TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  {
    MemoryStore writer(path);
    writer.upsert(makeItem("clip:1", "first"));
  }
  ASSERT_FALSE(files::exists(path + "-wal"));
  const auto before = files::stat(path);
  auto reader = MemoryStore::openReadOnly(path);
  EXPECT_EQ(reader->count(), 1);
  const auto v0 = reader->vectorVersion();
  EXPECT_EQ(reader->vectorVersion(), v0);
  for (const auto& side : sqlite::sideFiles(path)) EXPECT_FALSE(files::exists(side)) << side;
  EXPECT_EQ(files::stat(path), before);
  EXPECT_THROW(reader->upsert(makeItem("clip:2", "x")), StoreError);

  // A writer that comes and goes: the immutable connection is replaced.
  {
    MemoryStore writer(path);
    writer.upsert(makeItem("clip:2", "second"));
  }
  EXPECT_NE(reader->vectorVersion(), v0);
  EXPECT_EQ(reader->count(), 2);

  // A writer that stays: its commits show through the data version.
  MemoryStore writer(path);
  EXPECT_EQ(reader->count(), 2);
  const auto v1 = reader->vectorVersion();
  const auto id = writer.upsert(makeItem("clip:3", "third")).id;
  writer.setChunks(id, {{"third", unit(4, 0)}}, "m");
  EXPECT_NE(reader->vectorVersion(), v1);
  EXPECT_EQ(reader->vectors("m", 10).size(), 1u);
  EXPECT_EQ(reader->keywordIDs({"third"}, 5), std::vector<std::int64_t>{id});
}

// A memory linked into the data folder: the writer's side files are beside the file the link
// leads to, and a reader that looked for them beside the link read a stale immutable copy.
TEST(MemoryStoreReadOnlyTest, ALinkedFileIsReadLiveBesideItsWriter) {
  TempDir dir;
  const std::string file = dir.file("elsewhere/memory.sqlite");
  const std::string link = dir.file("data/memory.sqlite");
  { MemoryStore created(file); }
  ASSERT_TRUE(files::makeDirectories(dir.file("data")));
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  auto reader = MemoryStore::openReadOnly(link);
  EXPECT_EQ(reader->count(), 0);

  MemoryStore writer(file);
  const auto id = writer.upsert(makeItem("clip:1", "first")).id;
  writer.setChunks(id, {{"first", unit(4, 0)}}, "m");
  EXPECT_EQ(reader->count(), 1);
  EXPECT_EQ(reader->vectors("m", 10).size(), 1u);
  writer.upsert(makeItem("clip:2", "second"));
  EXPECT_EQ(reader->count(), 2);
  EXPECT_EQ(reader->keywordIDs({"second"}, 5).size(), 1u);
  for (const auto& side : sqlite::sideFiles(link)) EXPECT_FALSE(files::exists(side)) << side;
}

// The batches of one look-up read one snapshot, taken on the file the link leads to when the
// look-up begins: a link since led elsewhere is followed before it, never in its middle.
TEST(MemoryStoreReadOnlyTest, ALookUpsSnapshotIsOfTheFileTheLinkLeadsToNow) {
  TempDir dir;
  const std::string first = dir.file("first/memory.sqlite");
  const std::string second = dir.file("second/memory.sqlite");
  const std::string link = dir.file("data/memory.sqlite");
  std::int64_t id = 0;
  {
    MemoryStore writer(first);
    id = writer.upsert(makeItem("clip:1", "from the first")).id;
    writer.setChunks(id, {{"from the first", unit(4, 0)}}, "m");
  }
  {
    MemoryStore writer(second);
    ASSERT_EQ(writer.upsert(makeItem("clip:1", "from the second")).id, id);
    writer.setChunks(id, {{"from the second", unit(4, 1)}}, "m");
  }
  ASSERT_TRUE(files::makeDirectories(dir.file("data")));
  ASSERT_EQ(::symlink(first.c_str(), link.c_str()), 0);
  auto reader = MemoryStore::openReadOnly(link);
  MemoryStore::ReadBudget budget{std::chrono::steady_clock::now() + 30s};
  EXPECT_EQ(reader->items({id}, &budget).at(id).body, "from the first");
  EXPECT_EQ(reader->chunkTexts({{id, 0}}, &budget).at({id, 0}), "from the first");

  ASSERT_TRUE(files::removeFile(link));
  ASSERT_EQ(::symlink(second.c_str(), link.c_str()), 0);
  EXPECT_EQ(reader->items({id}, &budget).at(id).body, "from the second");
  EXPECT_EQ(reader->chunkTexts({{id, 0}}, &budget).at({id, 0}), "from the second");
  EXPECT_FALSE(budget.busy);
  EXPECT_FALSE(budget.failed);
}

// A link that someone else could have made is not followed: there is no memory to read.
TEST(MemoryStoreReadOnlyTest, ALinkSomeoneElseCouldHaveMadeIsNotFollowed) {
  TempDir dir;
  const std::string file = dir.file("elsewhere/memory.sqlite");
  {
    MemoryStore writer(file);
    writer.upsert(makeItem("clip:1", "first"));
  }
  ASSERT_TRUE(files::makeDirectories(dir.file("data")));
  const std::string link = dir.file("data/memory.sqlite");
  ASSERT_EQ(::symlink(file.c_str(), link.c_str()), 0);
  auto reader = MemoryStore::openReadOnly(link);
  EXPECT_EQ(reader->count(), 1);
  ASSERT_EQ(::chmod(dir.file("data").c_str(), 0777), 0);
  EXPECT_THROW(MemoryStore::openReadOnly(link), StoreError);
  EXPECT_EQ(reader->count(), 0) << "a reader opened before looks again at every read";
}

// Reads from a file whose schema calls functions our statements never need find nothing,
// instead of running them.
TEST(MemoryStoreReadOnlyTest, RefusesFunctionsOfAPlantedSchema) {
  TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  { MemoryStore writer(path); }
  {
    Raw raw(path);
    raw.exec("DROP TABLE state; CREATE VIEW state AS SELECT 'k' AS key, zeroblob(10) AS value;");
  }
  auto reader = MemoryStore::openReadOnly(path);
  EXPECT_FALSE(reader->state("k"));
  EXPECT_EQ(reader->count(), 0);
}

// Every read of kelvo-mcp ends at its deadline with what it read so far.
TEST(MemoryStoreReadOnlyTest, ReadsStopAtTheirDeadline) {
  TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  {
    MemoryStore writer(path);
    writer.batch([&] {
      for (int i = 0; i < 3000; ++i) writer.upsert(makeItem("clip:" + std::to_string(i), "w"));
    });
  }
  EXPECT_EQ(MemoryStore::openReadOnly(path)->recent(5000).size(), 3000u);
  auto late = MemoryStore::openReadOnly(path, std::chrono::milliseconds(0));
  EXPECT_LT(late->recent(5000).size(), 3000u);
  EXPECT_LT(late->recentIDs(5000).size(), 3000u);
}

// The reads of one search share its budget: the wait for a store another search holds ends at
// the budget's deadline, and so do all later reads, each recording that it was cut short.
TEST(MemoryStoreReadOnlyTest, ReadsOfOneBudgetShareItsDeadline) {
  using Clock = std::chrono::steady_clock;
  TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  {
    MemoryStore writer(path);
    writer.upsert(makeItem("clip:1", "w"));
  }
  {
    auto raw = sqlite::Connection::openStore(path);
    raw->exec(
        "DROP TABLE items; CREATE VIEW items AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
        "SELECT i + 1 FROM n) SELECT i AS id, 'clip:' || i AS key, 'clip' AS kind, 0 AS "
        "source_id, '' AS title, '' AS body, NULL AS app, NULL AS project_id, i AS created_at, "
        "NULL AS path, NULL AS thumb_path FROM n;");
  }
  auto store = MemoryStore::openReadOnly(path);
  MemoryStore::ReadBudget first{Clock::now() + 1500ms};
  auto holding = std::async(std::launch::async, [&] { return store->recentIDs(10, &first); });
  std::this_thread::sleep_for(100ms);
  MemoryStore::ReadBudget second{Clock::now() + 300ms};
  EXPECT_TRUE(store->recentIDs(10, &second).empty());
  EXPECT_TRUE(store->ids(0, 1e12, 10, &second).empty());
  EXPECT_TRUE(store->items({0, -1}, &second).empty());
  EXPECT_TRUE(second.busy);
  // The order tells, not a time: reads that waited for the store past their own deadline would
  // have ended after the first.
  EXPECT_EQ(holding.wait_for(0s), std::future_status::timeout) << "the first still reads";
  EXPECT_TRUE(holding.get().empty());
  EXPECT_TRUE(first.busy);

  MemoryStore::ReadBudget unhurried{Clock::now() + 5s};
  EXPECT_EQ(store->keywordIDs({"w"}, 10, &unhurried).size(), 1u);
  EXPECT_FALSE(unhurried.cutShort()) << "the full-text table is a real one, read to its end";
}

}  // namespace
}  // namespace kelvo
