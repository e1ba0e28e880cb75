// A backup put back by hand over "kelvo.sqlite" (renamed, or copied over the file's bytes; the
// -wal and -shm left where they are) after kelvo-mcp has answered once: the path reads as the
// backup, through the reader and through the desktop program's store, with the store closed
// during the restore and with it open.
#include <fcntl.h>
#include <gtest/gtest.h>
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

}  // namespace
}  // namespace kelvo::restoretest
