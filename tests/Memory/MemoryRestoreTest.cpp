// A backup put back by hand over "memory.sqlite" (renamed, or copied over the file's bytes; the
// -wal and -shm left where they are) after kelvo-mcp's memory tool has answered while the desktop
// program had the file open: the tool and the desktop program's next start read the backup.
// And the reader's connection, ended with each answer, keeps what it loaded while the file holds
// the same commit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Memory/MemoryBridge.h"
#include "Memory/MemoryEmbedder.h"
#include "Memory/MemoryEngine.h"
#include "Platform/Calendar.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "support/Restore.h"
#include "support/TempDir.h"

namespace kelvo::memoryrestoretest {
namespace {

using test::TempDir;

constexpr Date kNow = 1'750'000'000;

enum class Restore { rename, copy };
enum class Backup {
  sameAge,  // one item; the file holds two more since, in its log
  older,    // three items; the file has grown well past the backup's size since
};

struct Desktop {
  std::shared_ptr<MemoryStore> store;
  MemoryEngine engine;
  explicit Desktop(const std::string& path)
      : store(std::make_shared<MemoryStore>(path)),
        engine(store, std::make_shared<HashingEmbedder>(), 40'000) {}
  void add(int n, const std::string& word, std::size_t bytes) {
    engine.addAnswer("question " + std::to_string(n), std::nullopt,
                     "zqxword " + word + " " + std::string(bytes, 'a'),
                     kNow - 3600 - static_cast<double>(n), std::nullopt);
  }
};

MCPTool toolOver(const std::string& path) {
  auto reader =
      std::make_shared<KelvoBridge::MemoryReader>(path, [] { return MemorySwitch::Reading{}; });
  return KelvoBridge::searchMemory(
      reader, [] { return BridgeConfig{}; }, [] { return kNow; });
}

// The items a search for `word` finds, or the tool's error text.
std::string found(MCPTool& tool, const std::string& word) {
  const MCPToolResult r =
      tool.handler(JSONValue::object({{"query", word}, {"limit", std::int64_t{30}}}));
  if (r.isError) return r.text;
  const auto* count = (*r.structured)["count"];
  return count ? std::to_string(count->intValue().value_or(-1)) + " found" : r.text;
}

using test::copyOver;
using test::integrityOf;
using test::renameOver;

TEST(MemoryRestoreTest, ThePathReadsAsTheBackupAfterTheToolAnswered) {
  struct Case {
    Restore restore;
    Backup backup;
  };
  for (const Case c : {Case{Restore::rename, Backup::sameAge}, Case{Restore::rename, Backup::older},
                       Case{Restore::copy, Backup::sameAge}, Case{Restore::copy, Backup::older}}) {
    SCOPED_TRACE(std::string(c.restore == Restore::rename ? "renamed " : "copied ") +
                 (c.backup == Backup::older ? "older backup" : "same-age backup"));
    TempDir dir;
    const std::string path = dir.file("memory.sqlite");
    const std::string backup = dir.file("backup.sqlite");
    const int backupItems = c.backup == Backup::older ? 3 : 1;
    const int laterItems = c.backup == Backup::older ? 60 : 2;
    {
      Desktop desktop(path);
      for (int n = 1; n <= backupItems; ++n) desktop.add(n, "zqxold", 64);
    }
    ASSERT_TRUE(files::copyFile(path, backup));
    const std::string backupBytes = files::readFile(backup, 1 << 24).value_or("");
    ASSERT_FALSE(backupBytes.empty());

    MCPTool tool = toolOver(path);
    {
      auto desktop = std::make_unique<Desktop>(path);
      for (int n = 0; n < laterItems; ++n) desktop->add(100 + n, "zqxnew", 2048);
      // kelvo-mcp answers while the desktop program writes.
      ASSERT_EQ(found(tool, "zqxword"),
                std::to_string(std::min(30, backupItems + laterItems)) + " found");
      desktop.reset();
    }
    // The desktop program's close was the file's last: its log went into it and away.
    EXPECT_FALSE(files::linkStat(path + "-wal"));

    if (c.restore == Restore::rename) {
      renameOver(path, backup);
    } else {
      copyOver(path, backupBytes);
    }
    EXPECT_EQ(found(tool, "zqxword"), std::to_string(backupItems) + " found");
    EXPECT_EQ(found(tool, "zqxnew"), "0 found");
    EXPECT_EQ(integrityOf(path), "ok");
    {
      MemoryStore reopened(path);
      EXPECT_FALSE(reopened.movedAside());
      EXPECT_EQ(reopened.count(), backupItems);
    }
    EXPECT_EQ(integrityOf(path), "ok");
  }
}

// The reader's connection ends with each answer while the desktop program has the file open, and
// the next answer opens it again: what it loaded stays while nothing was committed in between,
// and is read again after a commit, whether made between two answers or while one ran.
TEST(MemoryRestoreTest, WhatTheReaderLoadedStaysOnlyWhileTheFileHoldsTheSameCommit) {
  TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  Desktop desktop(path);
  desktop.add(1, "zqxold", 64);
  auto reader = MemoryStore::openReadOnly(path);
  const std::uint64_t first = reader->vectorVersion();
  ASSERT_NE(first, MemoryStore::unknownVersion);
  EXPECT_EQ(reader->vectorVersion(), first);

  reader->answered();
  EXPECT_EQ(reader->vectorVersion(), first) << "reopened on the same commit";
  reader->answered();
  EXPECT_EQ(reader->vectorVersion(), first) << "and again";

  // A commit between two answers.
  reader->answered();
  desktop.add(2, "zqxnew", 64);
  const std::uint64_t second = reader->vectorVersion();
  EXPECT_NE(second, first);

  // A commit after the answer began, seen by the connection that read it; the next connection
  // finds another commit than the one this one began on.
  reader->answered();
  EXPECT_EQ(reader->vectorVersion(), second);
  desktop.add(3, "zqxnew", 64);
  const std::uint64_t third = reader->vectorVersion();
  EXPECT_NE(third, second);
  reader->answered();
  const std::uint64_t fourth = reader->vectorVersion();
  EXPECT_NE(fourth, second);
  reader->answered();
  EXPECT_EQ(reader->vectorVersion(), fourth);
}

// The desktop program's store is open while a backup is renamed over its file (the -wal and -shm
// left where they are): its next read shows the backup's items, what it loaded from the file
// before is loaded again, and its next write lands in the backup, which stays sound.
TEST(MemoryRestoreTest, TheDesktopsOpenStoreFollowsABackupRenamedOverIt) {
  TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  const std::string backup = dir.file("backup.sqlite");
  {
    Desktop made(backup);
    for (int n = 1; n <= 2; ++n) made.add(n, "zqxold", 64);
  }
  {
    Desktop desktop(path);
    for (int n = 1; n <= 5; ++n) desktop.add(100 + n, "zqxnew", 2048);
    const std::uint64_t loaded = desktop.store->vectorVersion();
    ASSERT_EQ(desktop.store->vectorVersion(), loaded);
    ASSERT_EQ(::rename(backup.c_str(), path.c_str()), 0);

    EXPECT_EQ(desktop.store->count(), 2);
    EXPECT_NE(desktop.store->vectorVersion(), loaded);
    const calendar::Calendar utc(calendar::TimeZone::utc(), 1, 1);
    const auto hits = desktop.engine.search("zqxword", kNow, std::nullopt, std::nullopt, 30, utc);
    std::vector<std::string> titles;
    for (const auto& hit : hits) titles.push_back(hit.item.title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::string>{"question 1", "question 2"}));

    desktop.add(3, "zqxold", 64);
    EXPECT_EQ(desktop.store->count(), 3);
    EXPECT_FALSE(desktop.store->movedAside());
  }
  EXPECT_EQ(integrityOf(path), "ok");
  MemoryStore reopened(path);
  EXPECT_FALSE(reopened.movedAside());
  EXPECT_EQ(reopened.count(), 3);
  const auto written = MemoryEngine::answerItem(
      "question 3", std::nullopt, "zqxword zqxold " + std::string(64, 'a'), kNow, std::nullopt);
  ASSERT_TRUE(written);
  EXPECT_TRUE(reopened.item(written->key));
}

}  // namespace
}  // namespace kelvo::memoryrestoretest
