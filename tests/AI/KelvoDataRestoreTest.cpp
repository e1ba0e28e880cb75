// A backup put back by hand over "kelvo.sqlite" (renamed, or copied over the file's bytes; the
// -wal and -shm left where they are) after kelvo-mcp has answered once: the path reads as the
// backup, through the reader and through the desktop program's store, with the store closed
// during the restore and with it open.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AI/KelvoDataReader.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ScreenshotStore.h"
#include "support/Restore.h"
#include "support/TempDir.h"

namespace kelvo::restoretest {
namespace {

using test::TempDir;

enum class Restore { rename, copy };
enum class Backup {
  sameAge,  // one row; the file holds two more since, all of them in its log
  older,    // three rows; the file holds many more since and has grown past the backup's size
};
enum class Desktop { closed, open };

struct Case {
  Restore restore;
  Backup backup;
  Desktop desktop;
};

std::string nameOf(const Case& c) {
  return std::string(c.restore == Restore::rename ? "renamed " : "copied ") +
         (c.backup == Backup::older ? "older backup" : "same-age backup") +
         (c.desktop == Desktop::open ? ", store open" : ", store closed");
}

ScreenshotRecord shot(int n, std::size_t textBytes) {
  ScreenshotRecord r("/shots/s" + std::to_string(n) + ".png", "s" + std::to_string(n) + ".png",
                     1.7e9 + n);
  r.ocrText = "zqxword " + std::string(textBytes, 'a');
  return r;
}

std::vector<std::int64_t> idsOf(const std::vector<KelvoDataReader::Shot>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

std::vector<std::int64_t> idsOf(const std::vector<ScreenshotRecord>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  std::sort(out.rbegin(), out.rend());
  return out;
}

using test::copyOver;
using test::integrityOf;
using test::renameOver;

class KelvoDataRestoreTest : public ::testing::TestWithParam<Case> {};

TEST_P(KelvoDataRestoreTest, ThePathReadsAsTheBackup) {
  const Case c = GetParam();
  TempDir dir;
  const std::string path = dir.file("kelvo.sqlite");
  const std::string backup = dir.file("backup.sqlite");
  const int backupRows = c.backup == Backup::older ? 3 : 1;
  // The older backup's file has grown past it since: a few hundred rows of 2 KB.
  const int laterRows = c.backup == Backup::older ? 300 : 2;
  std::vector<std::int64_t> backupIds;
  {
    ScreenshotStore store(path);
    for (int n = 1; n <= backupRows; ++n)
      backupIds.insert(backupIds.begin(), store.insert(shot(n, 64)));
  }
  // Taken with the desktop program closed: the file alone holds every row.
  ASSERT_TRUE(files::copyFile(path, backup));
  const std::string backupBytes = files::readFile(backup, 1 << 24).value_or("");
  ASSERT_FALSE(backupBytes.empty());

  auto store = std::make_unique<ScreenshotStore>(path);
  for (int n = 0; n < laterRows; ++n) store->insert(shot(100 + n, 2048));
  KelvoDataReader reader(dir.path());
  // kelvo-mcp answers once while the desktop program writes.
  const auto before = reader.searchScreenshots("", {}, {}, {}, {}, 100);
  ASSERT_EQ(before.ending, KelvoDataReader::Ending::complete);
  ASSERT_EQ(before.size(), std::min(100, backupRows + laterRows));
  if (c.desktop == Desktop::closed) store.reset();

  if (c.restore == Restore::rename) {
    renameOver(path, backup);
  } else {
    // By hand, after the store's last write.
    if (store) test::passFileClock(path + "-wal");
    copyOver(path, backupBytes);
  }

  if (store) {
    // Until then the store holds the file it opened (or the file written over in place), and the
    // log by the path's name is that file's: the reader waits for it rather than read the backup
    // with it.
    const auto meanwhile = reader.searchScreenshots("", {}, {}, {}, {}, 100);
    EXPECT_TRUE(
        meanwhile.ending == KelvoDataReader::Ending::busy ||
        (meanwhile.ending == KelvoDataReader::Ending::complete && idsOf(meanwhile) == backupIds))
        << static_cast<int>(meanwhile.ending) << " with " << meanwhile.size() << " rows";
    // The store's next statement reads the backup, and so do its writes.
    EXPECT_EQ(idsOf(store->allRecords()), backupIds);
    EXPECT_EQ(store->count(), backupRows);
  }
  const auto after = reader.searchScreenshots("", {}, {}, {}, {}, 100);
  EXPECT_EQ(after.ending, KelvoDataReader::Ending::complete);
  EXPECT_EQ(idsOf(after), backupIds);
  const auto words = reader.searchScreenshots("zqxword", {}, {}, {}, {}, 100);
  EXPECT_EQ(words.ending, KelvoDataReader::Ending::complete);
  EXPECT_EQ(idsOf(words), backupIds);
  store.reset();
  EXPECT_EQ(integrityOf(path), "ok");
  // The desktop program's next start reads the backup and keeps it so.
  {
    ScreenshotStore reopened(path);
    EXPECT_FALSE(reopened.movedAside());
    EXPECT_EQ(idsOf(reopened.allRecords()), backupIds);
  }
  EXPECT_EQ(integrityOf(path), "ok");
  EXPECT_EQ(idsOf(reader.searchScreenshots("", {}, {}, {}, {}, 100)), backupIds);
}

INSTANTIATE_TEST_SUITE_P(EveryRestore, KelvoDataRestoreTest,
                         ::testing::Values(Case{Restore::rename, Backup::sameAge, Desktop::closed},
                                           Case{Restore::rename, Backup::older, Desktop::closed},
                                           Case{Restore::copy, Backup::sameAge, Desktop::closed},
                                           Case{Restore::copy, Backup::older, Desktop::closed},
                                           Case{Restore::rename, Backup::sameAge, Desktop::open},
                                           Case{Restore::rename, Backup::older, Desktop::open},
                                           Case{Restore::copy, Backup::sameAge, Desktop::open},
                                           Case{Restore::copy, Backup::older, Desktop::open}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name;
                           for (char ch : nameOf(info.param)) {
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           }
                           return name;
                         });

ScreenshotRecord desktopShot(int n) {
  ScreenshotRecord r("/shots/d" + std::to_string(n) + ".png", "d" + std::to_string(n) + ".png",
                     1.7e9 + n);
  r.ocrText = "zqxword " + std::string(512, 'b');
  return r;
}

std::vector<std::int64_t> shotIds(const std::vector<KelvoDataReader::Shot>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

// The desktop program in a process of its own: opens the store, writes `rows` rows (with
// `copiedBack`, then copies its log back into the file, so that its close has nothing left to
// copy), says so on `said`, waits for a byte on `told`, closes the store, says so again and ends.
pid_t runDesktop(const std::string& path, int rows, bool copiedBack, int told, int said) {
  const pid_t child = ::fork();
  if (child != 0) return child;
  bool ok = true;
  {
    ScreenshotStore store(path);
    for (int n = 0; n < rows; ++n) store.insert(desktopShot(100 + n));
    if (copiedBack) {
      sqlite3* db = nullptr;
      int log = -1;
      int copied = -2;
      ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
           sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied) ==
               SQLITE_OK &&
           log == copied;
      sqlite3_close_v2(db);
    }
    char byte = 'w';
    ok = ::write(said, &byte, 1) == 1 && ::read(told, &byte, 1) == 1;
  }
  char byte = 'c';
  ok = ::write(said, &byte, 1) == 1 && ok;
  ::_exit(ok ? 0 : 1);
}

// kelvo-mcp keeps its connection to the file between answers while the desktop program, in another
// process, holds the file. When the desktop program then closes, its close must still be the
// file's last, so that SQLite removes the log, and a backup put back by hand afterwards (renamed,
// or copied over the file's bytes) reads as the backup, through the reader and through the desktop
// program's next start.
TEST_F(KelvoDataRestoreTest, ABackupPutBackAfterTheDesktopInAnotherProcessClosedReadsAsTheBackup) {
  struct Case {
    Restore restore;
    bool copiedBack;  // the desktop program's log was all in the file before the answers
  };
  for (const Case c : {Case{Restore::rename, false}, Case{Restore::copy, false},
                       Case{Restore::rename, true}, Case{Restore::copy, true}}) {
    const Restore restore = c.restore;
    SCOPED_TRACE(std::string(restore == Restore::rename ? "renamed" : "copied") +
                 (c.copiedBack ? ", log copied back before" : ""));
    TempDir dir;
    const std::string path = dir.file("kelvo.sqlite");
    const std::string backup = dir.file("backup.sqlite");
    std::vector<std::int64_t> backupIds;
    {
      ScreenshotStore store(path);
      for (int n = 1; n <= 2; ++n)
        backupIds.insert(backupIds.begin(), store.insert(desktopShot(n)));
    }
    ASSERT_TRUE(files::copyFile(path, backup));
    const std::string backupBytes = files::readFile(backup, 1 << 24).value_or("");
    ASSERT_FALSE(backupBytes.empty());

    int toDesktop[2];
    int fromDesktop[2];
    ASSERT_EQ(::pipe(toDesktop), 0);
    ASSERT_EQ(::pipe(fromDesktop), 0);
    const pid_t desktop = runDesktop(path, 40, c.copiedBack, toDesktop[0], fromDesktop[1]);
    ASSERT_GT(desktop, 0);
    char byte = 0;
    ASSERT_EQ(::read(fromDesktop[0], &byte, 1), 1);

    KelvoDataReader reader(dir.path());
    // kelvo-mcp answers while the desktop program holds the file, and twice: the second answer
    // reads through the connection the first one kept.
    for (int answer = 0; answer < 2; ++answer) {
      const auto rows = reader.searchScreenshots("zqxword", {}, {}, {}, {}, 100);
      ASSERT_EQ(rows.ending, KelvoDataReader::Ending::complete);
      ASSERT_EQ(rows.size(), 42u);
    }
    // The desktop program closes; its close is the file's last.
    ASSERT_EQ(::write(toDesktop[1], "c", 1), 1);
    ASSERT_EQ(::read(fromDesktop[0], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(desktop, &status, 0), desktop);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {toDesktop[0], toDesktop[1], fromDesktop[0], fromDesktop[1]}) ::close(fd);
    EXPECT_FALSE(files::linkStat(path + "-wal"));
    EXPECT_FALSE(files::linkStat(path + "-shm"));

    if (restore == Restore::rename) {
      test::renameOver(path, backup);
    } else {
      test::copyOver(path, backupBytes);
    }
    const auto after = reader.searchScreenshots("zqxword", {}, {}, {}, {}, 100);
    EXPECT_EQ(after.ending, KelvoDataReader::Ending::complete);
    EXPECT_EQ(shotIds(after), backupIds);
    EXPECT_EQ(test::integrityOf(path), "ok");
    {
      ScreenshotStore reopened(path);
      EXPECT_FALSE(reopened.movedAside());
      EXPECT_EQ(reopened.count(), 2);
    }
    EXPECT_EQ(test::integrityOf(path), "ok");
  }
}

}  // namespace
}  // namespace kelvo::restoretest
