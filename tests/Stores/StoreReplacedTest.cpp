// The desktop program's stores when another file is put at their path while they are open (a
// backup renamed over it, a damaged file, a backup copied over the file in place): what the store
// set up on its connection holds on the new file, and what it set aside is named.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "Intents/IntentDirectory.h"
#include "Memory/MemoryStore.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteFile.h"
#include "Platform/Sqlite/SqliteReader.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"
#include "Stores/Upkeep.h"
#include "TitleCleaner.h"
#include "support/MemoryItems.h"
#include "support/RecoveringElsewhere.h"
#include "support/Restore.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"
#include "support/ThreadPauses.h"

namespace kelvo::storereplacedtest {
namespace {

using test::TempDir;

void prepareTable(sqlite::Connection& db) {
  db.exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, v TEXT)");
}

// Upkeep notes how far each commit of a step grew the log, to copy it back once the step ends:
// a file put in place of the one held keeps being counted from the first commit on it.
TEST(StoreReplacedTest, AStepsCommitOnAReplacedFileIsStillCounted) {
  TempDir dir;
  const std::string path = dir.file("store.sqlite");
  const std::string backup = dir.file("backup.sqlite");
  {
    auto made = sqlite::openStoreRecovering(backup, {}, &prepareTable).connection;
    made->exec("INSERT INTO t(v) VALUES('backup')");
  }
  auto db = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
  db->followReplacement(&prepareTable);
  shownindex::CheckpointsBetweenSteps checkpoints(*db);
  ASSERT_EQ(::rename(backup.c_str(), path.c_str()), 0);
  EXPECT_FALSE(checkpoints.framesAfter());
  db->exec("INSERT INTO t(v) VALUES('step')");
  EXPECT_EQ(db->filesOpened(), 2u);
  ASSERT_TRUE(checkpoints.framesAfter());
  EXPECT_GT(*checkpoints.framesAfter(), 0);
}

// A damaged file put at the path while the store is open is set aside when the store opens it, and
// `movedAside` names where it went.
TEST(StoreReplacedTest, ADamagedFilePutAtThePathIsNamedWhereItWent) {
  struct Case {
    const char* name;
    std::function<std::optional<std::string>(const std::string& path, bool replace)> run;
  };
  // Each opens its store at `path`, renames the damaged file over it when told, reads once and
  // says what the store says it moved aside.
  const std::string damaged(8192, 'x');
  const Case cases[] = {
      {"screenshots",
       [&](const std::string& path, bool replace) {
         ScreenshotStore store(path);
         store.insert(ScreenshotRecord("/s/1.png", "1.png", 1.7e9));
         if (replace) {
           const std::string placed = path + ".placed";
           EXPECT_TRUE(files::writeFileAtomically(placed, damaged, 0600));
           EXPECT_EQ(::rename(placed.c_str(), path.c_str()), 0);
         }
         EXPECT_EQ(store.count(), replace ? 0 : 1);
         return store.movedAside();
       }},
      {"clips",
       [&](const std::string& path, bool replace) {
         ClipStore store(path);
         store.add({}, ClipKind::text, "hello", "hello", std::nullopt, std::nullopt, 0, 0,
                   std::nullopt, 1.7e9);
         if (replace) {
           const std::string placed = path + ".placed";
           EXPECT_TRUE(files::writeFileAtomically(placed, damaged, 0600));
           EXPECT_EQ(::rename(placed.c_str(), path.c_str()), 0);
         }
         EXPECT_EQ(store.count(std::nullopt, false), replace ? 0 : 1);
         return store.movedAside();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(replace ? "replaced" : "kept");
      TempDir dir;
      const std::string path = dir.file("store.sqlite");
      const auto moved = c.run(path, replace);
      if (!replace) {
        EXPECT_FALSE(moved);
        continue;
      }
      ASSERT_TRUE(moved);
      EXPECT_EQ(files::readFile(*moved, 1 << 20).value_or(""), damaged);
    }
  }
}

// Writes `bytes` at `offset` of the file at `path` from another process, as another program
// damaging it would: a descriptor of the file opened and closed here would drop this process's
// locks on it, those of the open store's connection included.
void writeOver(const std::string& path, std::uint64_t offset, const std::string& bytes) {
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    bool ok = fd >= 0 && ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                             static_cast<ssize_t>(bytes.size());
    ok = fd >= 0 && ::close(fd) == 0 && ok;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A lookup of the intents over stores the caller keeps.
IntentDirectory intents(ScreenshotStore* shots, ClipStore* clips) {
  return IntentDirectory(std::shared_ptr<ScreenshotStore>(std::shared_ptr<void>(), shots),
                         std::shared_ptr<ClipStore>(std::shared_ptr<void>(), clips), "en_US",
                         calendar::TimeZone::utc());
}

// Makes the screenshot store's file at `path` with 60 rows of 2,000 letters of text each (pages
// enough for a damage to spare some), each shaped by `shape` before it is stored.
void fillShots(const std::string& path,
               const std::function<void(ScreenshotRecord&, int)>& shape = nullptr) {
  ScreenshotStore store(path);
  for (int n = 1; n <= 60; ++n) {
    ScreenshotRecord r("/s/" + std::to_string(n) + ".png", std::to_string(n) + ".png", 1.7e9 + n);
    r.ocrText = "zqxword " + std::string(2000, static_cast<char>('a' + n % 26));
    if (shape) shape(r, n);
    store.insert(r);
  }
}

// Another program damages the file under the open store. The next search says the file is
// damaged, never that nothing was found. Where no other connection holds the file, the store then
// sets it aside and starts empty, and names where it went; where another does (through whose -shm,
// left from a file since replaced, a sound file can read as damaged), the file stays where it is
// and the store is busy: what another program wrote may be a backup, never read with the log.
TEST(StoreReplacedTest, AFileDamagedUnderTheStoreIsReportedAndSetAsideOnlyWhenAlone) {
  struct Case {
    const char* name;
    bool schemaToo;  // its schema's pages damaged as well: found at the open that confirms
    bool another;    // another connection holds the file
  };
  const Case cases[] = {
      {"rows damaged, store alone", false, false},
      {"schema damaged, store alone", true, false},
      {"rows damaged, another connection", false, true},
      {"schema damaged, another connection", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("kelvo.sqlite");
    fillShots(path);
    const auto size = sqlite::fileIdentity(path)->size;
    ScreenshotStore store(path);
    sqlite3* other = nullptr;
    if (c.another) {
      ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      ASSERT_EQ(
          sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
          SQLITE_OK);
    }
    const std::uint64_t from = c.schemaToo ? 4096 : size / 2 / 4096 * 4096;
    writeOver(path, from, std::string(size - from, '\x5a'));
    const auto damagedFile = sqlite::fileIdentity(path);

    sqlite::Trouble trouble = sqlite::Trouble::none;
    store.search(SearchFilter{}, &trouble);
    // Held by another, the file another program wrote is not read with the log beside it: busy.
    EXPECT_EQ(trouble, c.another ? sqlite::Trouble::busy : sqlite::Trouble::damaged);
    // The next read opens the file again: only a connection that alone holds it sets it aside.
    const auto after = store.search(SearchFilter{}, &trouble);
    if (c.another) {
      EXPECT_EQ(trouble, sqlite::Trouble::busy);
      EXPECT_FALSE(store.movedAside());
      const auto now = sqlite::fileIdentity(path);
      ASSERT_TRUE(now);
      EXPECT_EQ(now->inode, damagedFile->inode);
      sqlite3_close(other);
      continue;
    }
    EXPECT_EQ(trouble, sqlite::Trouble::none);
    EXPECT_TRUE(after.empty());
    const auto moved = store.movedAside();
    ASSERT_TRUE(moved);
    const auto set = sqlite::fileIdentity(*moved);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->inode, damagedFile->inode);
    EXPECT_NE(sqlite::fileIdentity(path)->inode, damagedFile->inode);
    // The store goes on in a new file.
    EXPECT_GT(store.insert(ScreenshotRecord("/s/new.png", "new.png", 1.8e9)), 0);
    EXPECT_EQ(store.count(), 1);
  }
}

// Every read of the desktop's stores tells a file damaged under the open store from one with
// nothing to find: a statement that meets the damage reads as nothing, zero or the rows before
// it, and only `trouble` tells them apart. Each read runs once on the filled file (`none`) and
// once on a copy of its own whose every page but the first another program overwrote after the
// store opened (`damaged`): a page the store read before is kept in its cache, so no read runs on
// that copy before the damage.
TEST(StoreReplacedTest, EveryReadOfAFileDamagedUnderTheStoreSaysSo) {
  using Read = std::function<void(sqlite::Trouble*)>;
  struct Case {
    const char* name;
    std::function<Read(ScreenshotStore&)> screenshots = nullptr;
    std::function<Read(ClipStore&)> clips = nullptr;
  };
  auto shots = [](auto read) {
    return [read](ScreenshotStore& store) -> Read {
      return [&store, read](sqlite::Trouble* t) { read(store, t); };
    };
  };
  auto clipReads = [](auto read) {
    return [read](ClipStore& store) -> Read {
      return [&store, read](sqlite::Trouble* t) { read(store, t); };
    };
  };
  SearchFilter words;
  words.text = "zqxword";
  ClipFilter clipWords;
  clipWords.text = "zqxword";
  const Case cases[] = {
      {"record", shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.record(12, t); })},
      {"recordByPath",
       shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.recordByPath("/s/12.png", t); })},
      {"recordByInode",
       shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.recordByInode(12, t); })},
      {"recordsByProject",
       shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.recordsByProject("p", 100, t); })},
      {"recordsByStatus", shots([](ScreenshotStore& s, sqlite::Trouble* t) {
         s.recordsByStatus(AIStatus::done, 100, t);
       })},
      {"count by status",
       shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.count(AIStatus::done, t); })},
      {"allRecords", shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.allRecords(t); })},
      {"count", shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.count(t); })},
      {"caption", shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.caption(12, t); })},
      {"project", shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.project(12, t); })},
      {"search",
       shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.search(SearchFilter{}, t); })},
      {"search by words",
       shots([words](ScreenshotStore& s, sqlite::Trouble* t) { s.search(words, t); })},
      {"count of a search",
       shots([words](ScreenshotStore& s, sqlite::Trouble* t) { s.count(words, t); })},
      {"clientFacets", shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.clientFacets(t); })},
      {"appFacets", shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.appFacets(10, t); })},
      {"distinctClients",
       shots([](ScreenshotStore& s, sqlite::Trouble* t) { s.distinctClients(t); })},
      {"clip", nullptr, clipReads([](ClipStore& s, sqlite::Trouble* t) { s.clip(12, t); })},
      {"clips", nullptr,
       clipReads([](ClipStore& s, sqlite::Trouble* t) { s.clips(ClipFilter{}, t); })},
      {"clips by words", nullptr,
       clipReads([clipWords](ClipStore& s, sqlite::Trouble* t) { s.clips(clipWords, t); })},
      {"contents", nullptr, clipReads([](ClipStore& s, sqlite::Trouble* t) { s.contents(12, t); })},
      {"count of clips", nullptr,
       clipReads([](ClipStore& s, sqlite::Trouble* t) { s.count(std::nullopt, false, t); })},
      {"clip appFacets", nullptr,
       clipReads([](ClipStore& s, sqlite::Trouble* t) { s.appFacets(10, t); })},
      {"clip project", nullptr,
       clipReads([](ClipStore& s, sqlite::Trouble* t) { s.project(12, t); })},
      {"clipIDs", nullptr,
       clipReads([](ClipStore& s, sqlite::Trouble* t) { s.clipIDs("p", 100, t); })},
      {"snippets", nullptr, clipReads([](ClipStore& s, sqlite::Trouble* t) { s.snippets("", t); })},
      {"snippetKeywords", nullptr,
       clipReads([](ClipStore& s, sqlite::Trouble* t) { s.snippetKeywords(t); })},
      {"snippet", nullptr,
       clipReads([](ClipStore& s, sqlite::Trouble* t) { s.snippet("kw12", t); })},
      {"intent screenshots by words", shots([](ScreenshotStore& s, sqlite::Trouble* t) {
         intents(&s, nullptr).screenshots("zqxword", 10, t);
       })},
      {"intent screenshots by two words", shots([](ScreenshotStore& s, sqlite::Trouble* t) {
         intents(&s, nullptr).screenshots("zqxword nowhere", 10, t);
       })},
      {"intent screenshots by id", shots([](ScreenshotStore& s, sqlite::Trouble* t) {
         const std::int64_t ids[] = {3, 12};
         intents(&s, nullptr).screenshots(ids, t);
       })},
      {"intent clips by words", nullptr, clipReads([](ClipStore& s, sqlite::Trouble* t) {
         intents(nullptr, &s).clips("zqxword", false, 10, t);
       })},
      {"intent clips by id", nullptr, clipReads([](ClipStore& s, sqlite::Trouble* t) {
         const std::int64_t ids[] = {3, 12};
         intents(nullptr, &s).clips(ids, t);
       })},
      {"intent snippets by words", nullptr, clipReads([](ClipStore& s, sqlite::Trouble* t) {
         intents(nullptr, &s).snippets("snippet", 10, t);
       })},
      {"intent snippets by id", nullptr, clipReads([](ClipStore& s, sqlite::Trouble* t) {
         const std::int64_t ids[] = {3, 12};
         intents(nullptr, &s).snippets(ids, t);
       })},
  };

  TempDir made;
  const std::string shotFile = made.file("kelvo.sqlite");
  const std::string clipFile = made.file("clipboard.sqlite");
  {
    ScreenshotStore store(shotFile);
    ClipStore clips(clipFile);
    for (int n = 1; n <= 24; ++n) {
      const std::string name = std::to_string(n);
      const std::string text = "zqxword " + std::string(2000, static_cast<char>('a' + n % 26));
      ScreenshotRecord r("/s/" + name + ".png", name + ".png", 1.7e9 + n);
      r.inode = static_cast<std::uint64_t>(n);
      r.ocrText = text;
      r.app = "Mail";
      r.client = "Acme";
      r.caption = "caption " + name;
      r.project = "p";
      r.aiStatus = AIStatus::done;
      store.insert(r);
      const auto added = clips.add({ClipContent{"public.utf8-plain-text", text + name}},
                                   ClipKind::text, "clip " + name, text + name, "Mail",
                                   std::nullopt, 0, 0, std::nullopt, 1.7e9 + n);
      clips.setProject(added.id, "p");
      clips.save(Snippet{.name = "snippet " + name, .keyword = "kw" + name, .body = text});
    }
  }
  const std::string shotBytes = files::readFile(shotFile, 1 << 24).value_or("");
  const std::string clipBytes = files::readFile(clipFile, 1 << 24).value_or("");
  ASSERT_GT(shotBytes.size(), 8 * 4096u);
  ASSERT_GT(clipBytes.size(), 8 * 4096u);

  // The sound reads share a store of each kind; each damaged one has a file of its own.
  ScreenshotStore soundShots(shotFile);
  ClipStore soundClips(clipFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite::Trouble trouble = sqlite::Trouble::damaged;
    (c.screenshots ? c.screenshots(soundShots) : c.clips(soundClips))(&trouble);
    EXPECT_EQ(trouble, sqlite::Trouble::none) << "sound";

    TempDir dir;
    const std::string& bytes = c.screenshots ? shotBytes : clipBytes;
    const std::string path = dir.file(c.screenshots ? "kelvo.sqlite" : "clipboard.sqlite");
    ASSERT_TRUE(files::writeFileAtomically(path, bytes, 0600));
    std::unique_ptr<ScreenshotStore> shotStore;
    std::unique_ptr<ClipStore> clipStore;
    Read read;
    if (c.screenshots) {
      shotStore = std::make_unique<ScreenshotStore>(path);
      read = c.screenshots(*shotStore);
    } else {
      clipStore = std::make_unique<ClipStore>(path);
      read = c.clips(*clipStore);
    }
    writeOver(path, 4096, std::string(bytes.size() - 4096, '\x5a'));
    trouble = sqlite::Trouble::none;
    read(&trouble);
    EXPECT_EQ(trouble, sqlite::Trouble::damaged) << "damaged";
  }

  // Another process holds the files' locks: every read is cut short and says so; once the lock
  // is let go, the same stores read whole again.
  {
    test::InstantReadWaits instant;
    auto holder = test::recoveringElsewhere({shotFile, clipFile});
    ASSERT_TRUE(holder);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      sqlite::Trouble trouble = sqlite::Trouble::none;
      (c.screenshots ? c.screenshots(soundShots) : c.clips(soundClips))(&trouble);
      EXPECT_EQ(trouble, sqlite::Trouble::busy) << "locked elsewhere";
    }
    EXPECT_GT(test::InstantReadWaits::sleeps(), 0);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite::Trouble trouble = sqlite::Trouble::busy;
    (c.screenshots ? c.screenshots(soundShots) : c.clips(soundClips))(&trouble);
    EXPECT_EQ(trouble, sqlite::Trouble::none) << "lock let go";
  }
}

// The one-time cleaning of titles reads every record; read from a file found damaged (and kept,
// another connection holding it) some may be missing, so it is not recorded as done and the next
// start runs it again. A sound file records it.
TEST(StoreReplacedTest, TitlesCleanedFromADamagedFileAreNotRecordedAsDone) {
  for (const bool damage : {false, true}) {
    SCOPED_TRACE(damage ? "damaged" : "sound");
    TempDir dir;
    const std::string path = dir.file("kelvo.sqlite");
    fillShots(path, [](ScreenshotRecord& r, int n) {
      r.title = "Screenshot of the payout " + std::to_string(n);
      r.nameSource = NameSource::ai;
    });
    const auto size = sqlite::fileIdentity(path)->size;
    ScreenshotStore store(path);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr),
              SQLITE_OK);
    if (damage) writeOver(path, size / 2 / 4096 * 4096, std::string(size - size / 2, '\x5a'));
    TitleMigration::runOnce(store, 1.8e9);
    EXPECT_EQ(store.flag(std::string(TitleMigration::flagKey)).has_value(), !damage);
    sqlite3_close(other);
  }
}

ScreenshotRecord shot(int n, std::size_t textBytes) {
  ScreenshotRecord r("/s/" + std::to_string(n) + ".png", std::to_string(n) + ".png", 1.7e9 + n);
  r.ocrText = "zqxword " + std::string(textBytes, 'a');
  return r;
}

std::vector<std::int64_t> idsOf(const std::vector<ScreenshotRecord>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  std::sort(out.begin(), out.end());
  return out;
}

// What `reader` reads now of the screenshots (or of another `table`): their count, or nothing
// with the trouble it met. The answer then ends, as each of kelvo-mcp's does.
std::optional<std::int64_t> readerCount(sqlite::StoreReader& reader, sqlite::Trouble& trouble,
                                        const std::string& table = "screenshots") {
  sqlite::Diagnosis diagnosis;
  sqlite::Connection* db =
      reader.connect(std::chrono::steady_clock::now() + std::chrono::hours(1), diagnosis);
  trouble = diagnosis.trouble;
  std::optional<std::int64_t> count;
  if (db != nullptr) {
    auto st = sqlite::Statement::tryPrepare(*db, "SELECT count(*) FROM " + table);
    if (st && st->tryStep() == sqlite::Statement::Step::row) {
      count = st->columnInt64(0);
    } else {
      trouble = sqlite::diagnose(*db, table).trouble;
    }
  }
  reader.answered();
  return count;
}

// The same through a reader that connects now.
std::optional<std::int64_t> readerCount(const std::string& path, sqlite::Trouble& trouble,
                                        const std::string& table = "screenshots") {
  sqlite::StoreReader reader(path);
  return readerCount(reader, trouble, table);
}

// A backup copied over the file in place while the store holds it open (the same file, its bytes
// replaced, the log beside it left alone): the store's next statement reads the backup's rows, the
// log is set aside and named, and a reader that connects before that statement answers right or
// busy. A same-age backup's bytes are the file's own as it is now (all written since is in the
// log), so only the write itself tells it from the file.
TEST(StoreReplacedTest, ABackupCopiedOverTheOpenFileIsReadAsTheBackup) {
  struct Case {
    const char* name;
    int backupRows;
    int laterRows;
    std::size_t laterBytes;  // of each later row's text
    bool backupsTimes;       // the copy keeps the backup's times, as `cp -p` does
  };
  const Case cases[] = {
      {"same-age backup", 1, 2, 64, false},
      // Grown past the backup's size since.
      {"older backup", 3, 300, 2048, false},
      {"older backup, its times kept", 3, 300, 2048, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("kelvo.sqlite");
    std::vector<std::int64_t> backupIds;
    {
      ScreenshotStore store(path);
      for (int n = 1; n <= c.backupRows; ++n) backupIds.push_back(store.insert(shot(n, 64)));
    }
    const std::string backupBytes = files::readFile(path, 1 << 24).value_or("");
    ASSERT_FALSE(backupBytes.empty());
    ScreenshotStore store(path);
    for (int n = 0; n < c.laterRows; ++n) store.insert(shot(100 + n, c.laterBytes));
    const std::string log = files::readFile(path + "-wal", 1 << 26).value_or("");
    ASSERT_FALSE(log.empty());
    test::passFileClock(path + "-wal");
    test::copyOver(path, backupBytes, c.backupsTimes);

    sqlite::Trouble trouble = sqlite::Trouble::none;
    const auto meanwhile = readerCount(path, trouble);
    EXPECT_TRUE(meanwhile ? *meanwhile == c.backupRows : trouble == sqlite::Trouble::busy)
        << (meanwhile ? *meanwhile : -1) << " rows, trouble " << static_cast<int>(trouble);

    EXPECT_EQ(idsOf(store.allRecords()), backupIds);
    EXPECT_EQ(store.count(), c.backupRows);
    const auto moved = store.movedAside();
    ASSERT_TRUE(moved);
    EXPECT_EQ(files::readFile(*moved, 1 << 26).value_or(""), log);
    EXPECT_EQ(test::integrityOf(path), "ok");
    EXPECT_EQ(readerCount(path, trouble), c.backupRows);
    // Written on from there, and so it stays.
    store.insert(shot(1000, 64));
    EXPECT_EQ(store.count(), c.backupRows + 1);
    EXPECT_EQ(test::integrityOf(path), "ok");
  }
}

// A touch, a chmod, a backup tool setting times: the file's content is as it was, so the log still
// fits it and every committed save is kept. A reader meanwhile cannot tell such a change from a
// copy: it answers busy until the store's next statement has judged it.
TEST(StoreReplacedTest, TimesOrModeChangedOnTheOpenFileLoseNothing) {
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;
  };
  const Case cases[] = {
      {"touch", [](const std::string& path) { test::touchFile(path); }},
      {"chmod", [](const std::string& path) { ASSERT_EQ(::chmod(path.c_str(), 0600), 0); }},
      {"times set back",
       [](const std::string& path) {
         const struct ::timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
         ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("kelvo.sqlite");
    std::vector<std::int64_t> ids;
    {
      ScreenshotStore store(path);
      ids.push_back(store.insert(shot(1, 64)));
    }
    ScreenshotStore store(path);
    for (int n = 2; n <= 4; ++n) ids.push_back(store.insert(shot(n, 64)));
    test::passFileClock(path + "-wal");
    c.change(path);
    sqlite::Trouble trouble = sqlite::Trouble::none;
    EXPECT_FALSE(readerCount(path, trouble));
    EXPECT_EQ(trouble, sqlite::Trouble::busy);

    EXPECT_EQ(idsOf(store.allRecords()), ids);
    EXPECT_FALSE(store.movedAside());
    EXPECT_EQ(readerCount(path, trouble), 4);
    store.insert(shot(5, 64));
    EXPECT_EQ(store.count(), 5);
  }
}

// Runs `sql` on a connection of its own to the file, as another program does.
void execElsewhere(const std::string& path, const char* sql) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other, sql, nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
}

// SQLite's own checkpoints write the file: the store's and another connection's move the log's
// checkpoint record, and the log stays with the file.
TEST(StoreReplacedTest, CheckpointsWriteTheFileWithoutItsLogSetAside) {
  struct Case {
    const char* name;
    std::function<void(sqlite::Connection& db, const std::string& path)> checkpoint;
  };
  auto another = [](const char* sql) {
    return [sql](sqlite::Connection&, const std::string& path) { execElsewhere(path, sql); };
  };
  const Case cases[] = {
      {"the store's own",
       [](sqlite::Connection& db, const std::string&) {
         EXPECT_TRUE(db.checkpointWithoutWaiting(SQLITE_CHECKPOINT_PASSIVE));
       }},
      {"the store's own, emptying the log",
       [](sqlite::Connection& db, const std::string&) {
         EXPECT_TRUE(db.checkpointWithoutWaiting(SQLITE_CHECKPOINT_TRUNCATE));
       }},
      {"the store's own at each commit",
       [](sqlite::Connection& db, const std::string&) {
         db.exec("PRAGMA wal_autocheckpoint=1");
         for (int n = 0; n < 3; ++n) db.exec("INSERT INTO t(v) VALUES('more')");
       }},
      {"another connection's", another("PRAGMA wal_checkpoint(PASSIVE)")},
      {"another connection's, emptying the log", another("PRAGMA wal_checkpoint(TRUNCATE)")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("store.sqlite");
    auto db = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
    db->followReplacement(&prepareTable);
    for (int n = 0; n < 5; ++n) db->exec("INSERT INTO t(v) VALUES('saved')");
    test::passFileClock(path + "-wal");
    c.checkpoint(*db, path);
    db->exec("INSERT INTO t(v) VALUES('after')");
    sqlite::Statement saved(*db, "SELECT count(*) FROM t WHERE v IN ('saved', 'after')");
    ASSERT_TRUE(saved.step());
    EXPECT_EQ(saved.columnInt64(0), 6);
    EXPECT_EQ(db->filesOpened(), 1u);
    EXPECT_FALSE(db->movedAside());
  }
}

// An upkeep step's look copies what it can of the log back before the step's transaction, while
// another connection's read keeps the rest in the log: that write of the file is the store's own,
// judged at once, and a reader that connects before the step's next statement reads, not busy.
TEST(StoreReplacedTest, AStepsOwnCopyOfTheLogIsNoCopyOverTheFileToAReader) {
  TempDir dir;
  const std::string path = dir.file("store.sqlite");
  auto db = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
  db->exec("CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT)");
  db->followReplacement(&prepareTable);
  sqlite3* other = nullptr;
  sqlite3* pinning = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &pinning, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  auto run = [](sqlite3* on, const char* sql) {
    EXPECT_EQ(sqlite3_exec(on, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
  };
  run(other, "INSERT INTO t(v) VALUES('copied back')");
  run(pinning, "BEGIN; SELECT count(*) FROM t;");
  run(other, "INSERT INTO t(v) VALUES('kept in the log')");
  // The file's change by the copy then comes after the log's last write.
  test::passFileClock(path + "-wal");
  std::optional<sqlite::Trouble> seen;
  shownindex::UpkeepOptions options{{}, std::chrono::milliseconds(0)};
  options.afterLook = [&] {
    sqlite::StoreReader reader(path);
    sqlite::Diagnosis diagnosis;
    const bool read =
        reader.connect(std::chrono::steady_clock::now() + std::chrono::hours(1), diagnosis);
    seen = read ? sqlite::Trouble::none : diagnosis.trouble;
  };
  shownindex::Upkeep upkeep(
      *db, "kv",
      {{.due = [](const shownindex::View&) { return true; },
        .step = [](const shownindex::StepContext&,
                   const shownindex::View&) { return shownindex::StageMade{}; }}},
      options);
  upkeep.step(0);
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, sqlite::Trouble::none);
  EXPECT_FALSE(db->movedAside());
  run(pinning, "COMMIT");
  sqlite3_close(pinning);
  sqlite3_close(other);
}

// Another connection holds the file written over: the log is not set aside under it, and the
// store's statements are busy (never an answer from the file paired with the old log) until it
// lets go.
TEST(StoreReplacedTest, AFileWrittenOverWhileAnotherHoldsItIsBusyUntilItLetsGo) {
  TempDir dir;
  const std::string path = dir.file("store.sqlite");
  {
    auto made = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
    made->exec("INSERT INTO t(v) VALUES('backup')");
  }
  const std::string backupBytes = files::readFile(path, 1 << 24).value_or("");
  auto db = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
  db->followReplacement(&prepareTable);
  for (int n = 0; n < 3; ++n) db->exec("INSERT INTO t(v) VALUES('later')");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &other, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
  test::passFileClock(path + "-wal");
  test::copyOver(path, backupBytes);

  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      sqlite::Statement st(*db, "SELECT count(*) FROM t");
      ADD_FAILURE() << "read the file with the old log";
    } catch (const StoreError& e) {
      EXPECT_EQ(sqlite::failureOf(e), sqlite::Failure::busy) << e.what();
    }
    EXPECT_TRUE(db->lastFailureWasBusyOrInterrupted());
    EXPECT_FALSE(db->movedAside());
  }
  sqlite3_close(other);
  sqlite::Statement st(*db, "SELECT count(*) FROM t");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.columnInt64(0), 1);
  EXPECT_TRUE(db->movedAside());
  EXPECT_EQ(test::integrityOf(path), "ok");
}

// How many rows the table `t` of `db` holds now, or nothing, with what the read met.
std::optional<std::int64_t> rowsOf(sqlite::Connection& db, sqlite::Trouble& trouble) {
  return sqlite::readNotingTrouble(db, &trouble, [&]() -> std::optional<std::int64_t> {
    auto st = sqlite::Statement::tryPrepare(db, "SELECT count(*) FROM t");
    if (!st || st->tryStep() != sqlite::Statement::Step::row) return std::nullopt;
    return st->columnInt64(0);
  });
}

// The database's page count as its header holds it (big-endian at 28).
std::uint32_t headerPageCount(const std::string& bytes) {
  std::uint32_t count = 0;
  for (int i = 28; i < 32; ++i) count = count << 8 | static_cast<unsigned char>(bytes.at(i));
  return count;
}

// Another program's copy over the file in place that leaves it larger than it was (a backup with
// more pages, or one of as many pages taken while room was claimed in it) grows the file as the
// store's own room claim does. The claim writes only past the last page; a copy writes a first
// page of its own. The copy is read as the backup, the log set aside; the claim keeps the log.
TEST(StoreReplacedTest, AFileGrownByACopyIsToldFromTheStoresOwnRoomClaim) {
  constexpr int kBackupRows = 40;
  struct Case {
    const char* name;
    // Changes the file the backup was taken of (closed) before the store opens it again; returns
    // the bytes copied over it later, or nothing for the store's own claim instead of a copy.
    std::function<std::optional<std::string>(const std::string& path, const std::string& backup)>
        change;
  };
  const Case cases[] = {
      {"an older backup with more pages",
       [&](const std::string& path, const std::string& backup) -> std::optional<std::string> {
         execElsewhere(path, "DELETE FROM t WHERE id > 4; VACUUM");
         EXPECT_LT(files::readFile(path, 1 << 24).value_or("").size(), backup.size());
         return backup;
       }},
      {"an older backup of as many pages, room claimed in it",
       [&](const std::string& path, const std::string& backup) -> std::optional<std::string> {
         execElsewhere(path, "DELETE FROM t WHERE id > 20; PRAGMA wal_checkpoint(TRUNCATE)");
         const std::string now = files::readFile(path, 1 << 24).value_or("");
         EXPECT_EQ(headerPageCount(now), headerPageCount(backup));
         EXPECT_EQ(now.size(), backup.size());
         return backup + std::string(64 * 1024, '\0');
       }},
      {"the store's own room claim",
       [](const std::string&, const std::string&) -> std::optional<std::string> {
         return std::nullopt;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("store.sqlite");
    {
      auto made = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
      for (int n = 0; n < kBackupRows; ++n) {
        made->exec("INSERT INTO t(v) VALUES('" + std::string(1000, 'b') + "')");
      }
    }
    const std::string backup = files::readFile(path, 1 << 24).value_or("");
    ASSERT_FALSE(backup.empty());
    const auto copied = c.change(path, backup);
    auto db = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
    db->followReplacement(&prepareTable);
    sqlite::Trouble trouble = sqlite::Trouble::none;
    const auto before = rowsOf(*db, trouble);
    ASSERT_TRUE(before);
    for (int n = 0; n < 3; ++n) db->exec("INSERT INTO t(v) VALUES('later')");
    const auto size = sqlite::fileIdentity(path)->size;
    if (copied) {
      test::copyOver(path, *copied);
    } else {
      db->exec("BEGIN IMMEDIATE");
      EXPECT_EQ(sqlite::claimRoom(*db, size + 256 * 1024, 0).claim, sqlite::Claim::held);
      db->exec("COMMIT");
    }
    ASSERT_GT(sqlite::fileIdentity(path)->size, size);

    EXPECT_EQ(rowsOf(*db, trouble), copied ? kBackupRows : *before + 3);
    EXPECT_EQ(trouble, sqlite::Trouble::none);
    EXPECT_EQ(db->movedAside().has_value(), copied.has_value());
    EXPECT_EQ(db->filesOpened(), copied ? 2u : 1u);
    EXPECT_EQ(test::integrityOf(path), "ok");
  }
}

// A file renamed to the path while a reader of this process is still in the log of the file the
// store held: that log cannot be emptied when the store lets go of the file, so it is removed by
// its name, and only where that name is still the store's own log. A backup renamed there with a
// log of its own keeps it, and is read with it.
TEST(StoreReplacedTest, ALogLeftByTheFileLetGoOfIsRemovedOnlyWhereItIsItsOwn) {
  struct Case {
    const char* name;
    bool withLog;  // the backup comes with its -wal and -shm, its last rows only in that log
  };
  const Case cases[] = {{"a backup alone", false}, {"a backup with its log", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("store.sqlite");
    const std::string backup = dir.file("backup.sqlite");
    {
      sqlite3* made = nullptr;
      ASSERT_EQ(sqlite3_open(backup.c_str(), &made), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(made,
                             "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                             "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                             "INSERT INTO t(v) VALUES('backup'), ('backup')",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      if (c.withLog) sqlite3_db_config(made, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      sqlite3_close(made);
    }
    ASSERT_EQ(sqlite::fileIdentity(backup + "-wal").has_value(), c.withLog);

    auto db = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
    db->followReplacement(&prepareTable);
    for (int n = 0; n < 5; ++n) db->exec("INSERT INTO t(v) VALUES('held')");
    // A reader in the held file's log, at its end: the log is copied back whole but not emptied.
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM t", nullptr, nullptr, nullptr),
              SQLITE_OK);
    if (c.withLog) {
      ASSERT_EQ(::rename((backup + "-wal").c_str(), (path + "-wal").c_str()), 0);
      // The index of the held file's log, were it left, would be read with the backup's log.
      if (sqlite::fileIdentity(backup + "-shm")) {
        ASSERT_EQ(::rename((backup + "-shm").c_str(), (path + "-shm").c_str()), 0);
      } else {
        ASSERT_EQ(::unlink((path + "-shm").c_str()), 0);
      }
    }
    ASSERT_EQ(::rename(backup.c_str(), path.c_str()), 0);

    sqlite::Trouble trouble = sqlite::Trouble::none;
    EXPECT_EQ(rowsOf(*db, trouble), 2);
    EXPECT_EQ(trouble, sqlite::Trouble::none);
    EXPECT_EQ(db->filesOpened(), 2u);
    sqlite3_close(reader);
    EXPECT_EQ(test::integrityOf(path), "ok");
    db.reset();
    EXPECT_EQ(test::integrityOf(path), "ok");
    sqlite3* after = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &after), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(after, "SELECT count(*) FROM t", -1, &st, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int64(st, 0), 2);
    sqlite3_finalize(st);
    sqlite3_close(after);
  }
}

// While the file put at the path cannot be read yet (it cannot be opened, or its log waits for
// another connection to let go), a read finds nothing: it says busy, never "nothing there", and
// once the file opens it reads the backup's rows.
TEST(StoreReplacedTest, AReadWhileTheFilePutThereIsNotOpenYetSaysBusy) {
  struct Case {
    const char* name;
    bool renamed;  // else copied over in place while another connection holds the file
  };
  const Case cases[] = {{"renamed, its opening refused", true},
                        {"copied over, its log held by another", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("store.sqlite");
    const std::string backup = dir.file("backup.sqlite");
    {
      auto made = sqlite::openStoreRecovering(backup, {}, &prepareTable).connection;
      made->exec("INSERT INTO t(v) VALUES('backup')");
    }
    // The opening of a file put at the path meets a lock held elsewhere while `refused` holds.
    bool refused = false;
    auto prepare = [&refused](sqlite::Connection& db) {
      if (refused) throw StoreError("database is locked", SQLITE_BUSY);
      prepareTable(db);
    };
    auto db = sqlite::openStoreRecovering(path, {}, prepare).connection;
    db->followReplacement(prepare);
    for (int n = 0; n < 3; ++n) db->exec("INSERT INTO t(v) VALUES('later')");
    sqlite3* other = nullptr;
    refused = c.renamed;
    ASSERT_NO_FATAL_FAILURE(test::putBackupOver(path, backup, c.renamed, &other));

    sqlite::Trouble trouble = sqlite::Trouble::none;
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_FALSE(rowsOf(*db, trouble));
      EXPECT_EQ(trouble, sqlite::Trouble::busy);
    }
    refused = false;
    if (other != nullptr) sqlite3_close(other);
    EXPECT_EQ(rowsOf(*db, trouble), 1);
    EXPECT_EQ(trouble, sqlite::Trouble::none);
    EXPECT_EQ(test::integrityOf(path), "ok");
  }
}

// A connection to the file at `path` that is not the store's, holding the file and its -shm: one
// of this process, or one of another process (forked before this process opens the file: a child
// takes on what this process's SQLite holds, but none of its locks). It reads once, as a reader
// that keeps its connection between answers does; `enterLog` makes it read again inside a
// transaction it keeps open, as a reader in the middle of an answer does, pinning its place in the
// log; `letGo` closes it.
class OtherConnection {
 public:
  OtherConnection(const std::string& path, bool elsewhere) {
    if (!elsewhere) {
      EXPECT_EQ(sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      run(db_, "SELECT count(*) FROM t");
      return;
    }
    int asked[2];
    int told[2];
    EXPECT_EQ(::pipe(asked), 0);
    EXPECT_EQ(::pipe(told), 0);
    worker_ = std::make_unique<test::ForkedWorker>([&](const std::function<void()>& ready) {
      sqlite3* db = nullptr;
      if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK ||
          !run(db, "SELECT count(*) FROM t")) {
        return 2;
      }
      ready();
      char byte = 0;
      while (::read(asked[0], &byte, 1) == 1) {
        if (!run(db, "BEGIN; SELECT count(*) FROM t") || ::write(told[1], "x", 1) != 1) return 3;
      }
      for (;;) ::pause();
    });
    ::close(asked[0]);
    ::close(told[1]);
    ask_ = asked[1];
    answer_ = told[0];
    EXPECT_TRUE(worker_->ready());
  }
  ~OtherConnection() {
    letGo();
    if (ask_ >= 0) ::close(ask_);
    if (answer_ >= 0) ::close(answer_);
  }
  OtherConnection(const OtherConnection&) = delete;
  OtherConnection& operator=(const OtherConnection&) = delete;

  void enterLog() {
    if (db_ != nullptr) {
      EXPECT_TRUE(run(db_, "BEGIN; SELECT count(*) FROM t"));
      return;
    }
    char byte = 0;
    ASSERT_EQ(::write(ask_, "b", 1), 1);
    ASSERT_EQ(::read(answer_, &byte, 1), 1);
  }
  void letGo() {
    if (db_ != nullptr) sqlite3_close(std::exchange(db_, nullptr));
    if (worker_) std::exchange(worker_, nullptr)->kill();
  }

 private:
  static bool run(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  sqlite3* db_ = nullptr;
  std::unique_ptr<test::ForkedWorker> worker_;
  int ask_ = -1;
  int answer_ = -1;
};

// A backup copied over the open file while another connection holds it: the store's statements
// are busy, its log waiting for that connection. Meanwhile a second backup is renamed over the
// path, alone or with its own log beside it (its last rows only there). From then on the store and
// a reader read the second backup's rows or say busy, never the first backup's, the old log's, or
// the second's without its log; once the other connection lets go, the store writes on it.
TEST(StoreReplacedTest, ABackupRenamedInWhileACopysLogWaitsIsReadAsItself) {
  constexpr int kFirstRows = 1;
  // Where the other connection is when the backups come: it read once and idles, or it is inside
  // a read begun halfway through the store's later rows, or after all of them.
  enum class Place { idle, middle, end };
  struct Case {
    const char* name;
    bool elsewhere;  // the other connection is another process's
    Place place;
    bool withLog;  // the second backup comes with its -wal and -shm, its last rows only there
  };
  const Case cases[] = {
      {"this process, idle, second backup alone", false, Place::idle, false},
      {"this process, idle, second backup with its log", false, Place::idle, true},
      {"this process, in the log, second backup alone", false, Place::middle, false},
      {"this process, in the log, second backup with its log", false, Place::middle, true},
      // The store lets go of the file it held only after waiting its write wait for another
      // process's connection to let go too: each of these rows takes that long once.
      {"another process, idle, second backup alone", true, Place::idle, false},
      {"another process, in the log, second backup alone", true, Place::middle, false},
      {"another process, in the log, second backup with its log", true, Place::middle, true},
      {"another process, at the log's end, second backup alone", true, Place::end, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("store.sqlite");
    const std::string second = dir.file("second.sqlite");
    {
      sqlite3* made = nullptr;
      ASSERT_EQ(sqlite3_open(second.c_str(), &made), SQLITE_OK);
      ASSERT_EQ(
          sqlite3_exec(made,
                       "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                       "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);"
                       "INSERT INTO t(v) VALUES('second'), ('second');"
                       "PRAGMA wal_checkpoint(TRUNCATE);"
                       "INSERT INTO t(v) VALUES('in its log'), ('in its log'), ('in its log')",
                       nullptr, nullptr, nullptr),
          SQLITE_OK);
      if (c.withLog) sqlite3_db_config(made, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
      sqlite3_close(made);
    }
    ASSERT_EQ(sqlite::fileIdentity(second + "-wal").has_value(), c.withLog);
    constexpr int secondRows = 5;
    {
      auto made = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
      made->exec("INSERT INTO t(v) VALUES('first')");
    }
    const std::string firstBytes = files::readFile(path, 1 << 24).value_or("");
    ASSERT_FALSE(firstBytes.empty());
    std::optional<OtherConnection> other;
    if (c.elsewhere) other.emplace(path, true);
    auto db = sqlite::openStoreRecovering(path, {}, &prepareTable).connection;
    db->followReplacement(&prepareTable);
    if (!c.elsewhere) other.emplace(path, false);
    for (int n = 0; n < 3; ++n) db->exec("INSERT INTO t(v) VALUES('later')");
    if (c.place == Place::middle) other->enterLog();
    for (int n = 0; n < 3; ++n) db->exec("INSERT INTO t(v) VALUES('later')");
    if (c.place == Place::end) other->enterLog();
    sqlite::Trouble trouble = sqlite::Trouble::none;
    // kelvo-mcp's reader, kept across its answers, and one that connects at each look: each reads
    // the file at the path right, or says busy.
    sqlite::StoreReader mcp(path);
    EXPECT_EQ(readerCount(mcp, trouble, "t"), kFirstRows + 6);
    auto readersSay = [&](std::int64_t rows) {
      for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kelvo-mcp's reader" : "a reader that connects now");
        sqlite::Trouble seen = sqlite::Trouble::none;
        const auto read = kept ? readerCount(mcp, seen, "t") : readerCount(path, seen, "t");
        EXPECT_TRUE(read ? *read == rows : seen == sqlite::Trouble::busy)
            << (read ? *read : -1) << " rows, trouble " << static_cast<int>(seen);
      }
    };
    const std::string oldLog = files::readFile(path + "-wal", 1 << 24).value_or("");
    ASSERT_FALSE(oldLog.empty());
    test::passFileClock(path + "-wal");
    test::copyOver(path, firstBytes);

    EXPECT_FALSE(rowsOf(*db, trouble));
    EXPECT_EQ(trouble, sqlite::Trouble::busy);
    EXPECT_FALSE(db->movedAside());
    readersSay(kFirstRows);

    if (c.withLog) {
      ASSERT_EQ(::rename((second + "-wal").c_str(), (path + "-wal").c_str()), 0);
      if (sqlite::fileIdentity(second + "-shm")) {
        ASSERT_EQ(::rename((second + "-shm").c_str(), (path + "-shm").c_str()), 0);
      } else {
        ASSERT_EQ(::unlink((path + "-shm").c_str()), 0);
      }
    }
    ASSERT_EQ(::rename(second.c_str(), path.c_str()), 0);

    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(attempt);
      const auto rows = rowsOf(*db, trouble);
      EXPECT_TRUE(rows ? *rows == secondRows && trouble == sqlite::Trouble::none
                       : trouble == sqlite::Trouble::busy)
          << (rows ? *rows : -1) << " rows, trouble " << static_cast<int>(trouble);
      readersSay(secondRows);
      EXPECT_EQ(test::integrityOf(path), "ok");
      if (const auto moved = db->movedAside()) {
        EXPECT_EQ(files::readFile(*moved, 1 << 24).value_or(""), oldLog);
      }
    }
    other->letGo();
    EXPECT_EQ(rowsOf(*db, trouble), secondRows);
    EXPECT_EQ(trouble, sqlite::Trouble::none);
    db->exec("INSERT INTO t(v) VALUES('after')");
    EXPECT_EQ(rowsOf(*db, trouble), secondRows + 1);
    EXPECT_EQ(readerCount(mcp, trouble, "t"), secondRows + 1);
    // The old log, where not all of it went into its own file (another process's reader still in
    // its middle, or the store's wait on its stand-in), is set aside whole: never removed, nor left
    // beside the file put there. One copied back whole is removed, one emptied left.
    const bool oldLogAside = !c.withLog && (!c.elsewhere || c.place == Place::middle);
    EXPECT_EQ(db->movedAside().has_value(), oldLogAside);
    if (oldLogAside && db->movedAside()) {
      EXPECT_EQ(files::readFile(*db->movedAside(), 1 << 24).value_or(""), oldLog);
    }
    db.reset();
    EXPECT_EQ(test::integrityOf(path), "ok");
    EXPECT_EQ(readerCount(mcp, trouble, "t"), secondRows + 1);
  }
}

// Titles read while another process held the file's lock may be missing some records: the
// clean-up is not recorded as done, though its write, made once the lock is let go, would land;
// the next run, the file readable, records it.
TEST(StoreReplacedTest, TitlesCleanedFromAReadCutShortAreNotRecordedAsDone) {
  TempDir dir;
  const std::string path = dir.file("kelvo.sqlite");
  fillShots(path, [](ScreenshotRecord& r, int n) {
    r.title = "Screenshot of the payout " + std::to_string(n);
    r.nameSource = NameSource::ai;
  });
  ScreenshotStore store(path);
  const std::string key(TitleMigration::flagKey);
  {
    test::InstantReadWaits instant;
    auto holder = test::recoveringElsewhere({path});
    ASSERT_TRUE(holder);
    std::atomic<pid_t> cleaner{0};
    std::atomic<bool> ended{false};
    std::thread cleaning([&] {
      cleaner = test::threadID();
      TitleMigration::runOnce(store, 1.8e9);
      ended = true;
    });
    // The reads' waits pass at once, without sleeping: the cleaning thread sleeps only where a
    // write waits for the lock, pausing between its tries. The lock is let go once the run has
    // ended or is seen in such a pause (a write then lands), never while a read may still meet it.
    while (cleaner.load() == 0) std::this_thread::yield();
    while (!ended && !test::sleepingNow(cleaner)) std::this_thread::yield();
    EXPECT_GT(test::InstantReadWaits::sleeps(), 0) << "the reads met the lock";
    holder.reset();
    cleaning.join();
  }
  EXPECT_FALSE(store.flag(key).has_value());
  EXPECT_GT(TitleMigration::runOnce(store, 1.8e9), 0);
  EXPECT_TRUE(store.flag(key).has_value());
}

// The memory store's reads of the desktop program, which have no read budget, tell a file
// damaged under the store and one whose lock another process holds from nothing to find.
TEST(StoreReplacedTest, TheMemoryStoresReadsSayWhyTheyFoundNothing) {
  using Read = std::function<void(MemoryStore&, sqlite::Trouble*)>;
  struct Case {
    const char* name;
    Read read;
  };
  const Case cases[] = {
      {"count", [](MemoryStore& s, sqlite::Trouble* t) { s.count(std::nullopt, t); }},
      {"count of a kind",
       [](MemoryStore& s, sqlite::Trouble* t) { s.count(MemoryKind::screenshot, t); }},
      {"item", [](MemoryStore& s, sqlite::Trouble* t) { s.item("k12", t); }},
      {"recent", [](MemoryStore& s, sqlite::Trouble* t) { s.recent(100, t); }},
      {"state", [](MemoryStore& s, sqlite::Trouble* t) { s.state("kept", t); }},
      {"needingEmbedding",
       [](MemoryStore& s, sqlite::Trouble* t) { s.needingEmbedding("model", 100, t); }},
      {"pendingCount", [](MemoryStore& s, sqlite::Trouble* t) { s.pendingCount("model", t); }},
  };
  TempDir made;
  const std::string file = made.file("memory.sqlite");
  {
    MemoryStore store(file);
    test::addSpreadItems(store, 24);
    store.setState("kept", "value");
  }
  const std::string bytes = files::readFile(file, 1 << 24).value_or("");
  ASSERT_GT(bytes.size(), 8 * 4096u);

  MemoryStore sound(file);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite::Trouble trouble = sqlite::Trouble::damaged;
    c.read(sound, &trouble);
    EXPECT_EQ(trouble, sqlite::Trouble::none) << "sound";

    TempDir dir;
    const std::string path = dir.file("memory.sqlite");
    ASSERT_TRUE(files::writeFileAtomically(path, bytes, 0600));
    MemoryStore store(path);
    writeOver(path, 4096, std::string(bytes.size() - 4096, '\x5a'));
    trouble = sqlite::Trouble::none;
    c.read(store, &trouble);
    // The named values, all read at the open, are still in the connection's cache; the store,
    // which watches its file, sees another program's write first and reads the file as it is.
    EXPECT_EQ(trouble, sqlite::Trouble::damaged) << "damaged";
  }
  {
    test::InstantReadWaits instant;
    auto holder = test::recoveringElsewhere({file});
    ASSERT_TRUE(holder);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      sqlite::Trouble trouble = sqlite::Trouble::none;
      c.read(sound, &trouble);
      EXPECT_EQ(trouble, sqlite::Trouble::busy) << "locked elsewhere";
    }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite::Trouble trouble = sqlite::Trouble::busy;
    c.read(sound, &trouble);
    EXPECT_EQ(trouble, sqlite::Trouble::none) << "lock let go";
  }
  EXPECT_EQ(sound.count(), 24);
}

}  // namespace
}  // namespace kelvo::storereplacedtest
