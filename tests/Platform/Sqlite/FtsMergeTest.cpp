#include "Platform/Sqlite/FtsMerge.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Files.h"
#include "support/FtsLevels.h"
#include "support/MergeReports.h"
#include "support/TempDir.h"

namespace kelvo::sqlite {
namespace {

using namespace std::chrono_literals;

using Reports = test::MergeReports;

const std::string kSecret = "zqvsecretword";

// A database with a small full-text table, one of whose rows carries a secret word.
class FtsMergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_.file("m.sqlite");
    db_ = Connection::openStore(path_);
    db_->exec("CREATE VIRTUAL TABLE notes USING fts5(body)");
    Statement insert(*db_, "INSERT INTO notes(rowid, body) VALUES(?, ?)");
    for (int i = 1; i <= 200; ++i) {
      std::string body = "plain words of note " + std::to_string(i) + " alpha beta gamma";
      if (i == 7) body += " " + kSecret;
      insert.reset();
      insert.bindInt64(1, i).bindText(2, body);
      insert.step();
    }
  }

  // Deletes notes first … last, one transaction each, telling the merger after each.
  void deleteNotes(FtsMerger& merger, int first, int last) {
    Statement del(*db_, "DELETE FROM notes WHERE rowid=?");
    for (int i = first; i <= last; ++i) {
      del.reset();
      del.bindInt64(1, i);
      del.step();
      merger.noteDeletes();
    }
  }

  // Whether the secret is still in the database file or its log, after emptying the log.
  bool secretInFiles() {
    db_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    auto file = files::readFile(path_, 1 << 26);
    auto log = files::readFile(path_ + "-wal", 1 << 26);
    EXPECT_TRUE(file.has_value());
    return (file && file->find(kSecret) != std::string::npos) ||
           (log && log->find(kSecret) != std::string::npos);
  }

  void setReadOnly(bool on) {
    auto guard = db_->lock();
    db_->exec(on ? "PRAGMA query_only=1" : "PRAGMA query_only=0");
  }

  test::TempDir dir_;
  std::string path_;
  std::unique_ptr<Connection> db_;
};

TEST_F(FtsMergeTest, ABurstOfDeletesIsMergedOnceAfterItSettles) {
  Reports reports;
  {
    // Wide enough that the twenty deletes fall into one burst even on a loaded machine.
    FtsMerger merger(*db_, "notes", {.settle = 1s, .retry = 1h, .report = reports.sink()});
    deleteNotes(merger, 1, 20);

    auto got = reports.waitForCount(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].ok) << got[0].error;
    EXPECT_FALSE(got[0].atClose);
    EXPECT_GE(got[0].steps, 2);  // at least one step that merged and the one that found nothing
    EXPECT_FALSE(FtsMerger::mergeStep(*db_, "notes", true));  // nothing left to merge
    EXPECT_FALSE(secretInFiles());

    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(reports.all().size(), 1u);  // one burst, one merge
  }
  EXPECT_EQ(reports.all().size(), 1u);  // nothing was owed at close
  db_->exec("INSERT INTO notes(notes) VALUES('integrity-check')");
}

// Switched off, the table's commits leave the merge to the writer: single-row commits pile up
// segments that a bounded positive merge step then gathers. Each switch writes only when it
// changes the setting, and switched on again the table is as FTS5 makes it.
// A merge that ends while another connection reads in the log cannot empty the log, whose frames
// still hold the deleted words: the mark stays, and goes with the merge that empties the log once
// the reader has let go.
TEST_F(FtsMergeTest, TheMarkStaysUntilTheLogIsEmptied) {
  db_->exec("CREATE TABLE kv(key TEXT PRIMARY KEY, value TEXT)");
  const MergeMark mark{"kv"};
  db_->exec("DELETE FROM notes WHERE rowid <= 20");
  markMergeOwed(*db_, mark);
  Reports reports;
  FtsMerger merger(*db_, std::vector<std::string>{"notes"},
                   {.settle = 0s, .retry = 1h, .report = reports.sink()}, mark);
  // The reader's snapshot is the log's frames so far: the log cannot be begun again under it.
  auto reader = Connection::openReadOnly(path_, Origin::own);
  ASSERT_NE(reader, nullptr);
  reader->exec("BEGIN");
  {
    Statement read(*reader, "SELECT count(*) FROM notes");
    ASSERT_TRUE(read.step());
  }
  merger.noteDeletes();
  auto got = reports.waitForCount(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ok) << got[0].error;
  EXPECT_TRUE(mergeOwed(*db_, mark)) << "the log still holds the deleted words";
  reader->exec("COMMIT");
  merger.noteDeletes();
  got = reports.waitForCount(2);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_TRUE(got[1].ok) << got[1].error;
  EXPECT_FALSE(mergeOwed(*db_, mark));
  EXPECT_FALSE(secretInFiles());
}

TEST_F(FtsMergeTest, TheMergeAtCommitSwitchesOffAndOnAndWritesOnlyAChange) {
  auto changes = [&] { return sqlite3_total_changes64(db_->handle()); };
  EXPECT_TRUE(mergesAtCommit(*db_, "notes"));
  for (const bool on : {true, false, false, true, true}) {
    SCOPED_TRACE(on ? "on" : "off");
    const bool was = mergesAtCommit(*db_, "notes");
    const auto before = changes();
    mergeAtCommit(*db_, "notes", on);
    EXPECT_EQ(mergesAtCommit(*db_, "notes"), on);
    EXPECT_EQ(changes() == before, was == on);
  }
  // From one segment: what the 200 notes' commits left is gathered first.
  for (bool first = true; FtsMerger::mergeStep(*db_, "notes", first); first = false) {
  }
  mergeAtCommit(*db_, "notes", false);
  Statement insert(*db_, "INSERT INTO notes(body) VALUES('one more note')");
  for (int i = 0; i < 12; ++i) {
    insert.reset();
    insert.step();
  }
  const auto piled = test::ftsSegmentsByLevel(*db_, "notes");
  ASSERT_FALSE(piled.empty());
  EXPECT_GE(piled[0], 12);
  while (FtsMerger::mergeStep(*db_, "notes", false, 8)) {
  }
  for (const int segments : test::ftsSegmentsByLevel(*db_, "notes")) EXPECT_LT(segments, 4);
  db_->exec("INSERT INTO notes(notes) VALUES('integrity-check')");
}

TEST_F(FtsMergeTest, WhatIsStillOwedIsMergedAtClose) {
  Reports reports;
  {
    FtsMerger merger(*db_, "notes", {.settle = 1h, .retry = 1h, .report = reports.sink()});
    deleteNotes(merger, 5, 9);
    EXPECT_TRUE(secretInFiles());  // the deletes themselves merge nothing
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(reports.all().empty());
  }
  auto got = reports.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].ok) << got[0].error;
  EXPECT_TRUE(got[0].atClose);
  EXPECT_FALSE(secretInFiles());
}

TEST_F(FtsMergeTest, AFailedMergeIsReportedAndTriedAgain) {
  Reports reports;
  FtsMerger merger(*db_, "notes", {.settle = 0ms, .retry = 20ms, .report = reports.sink()});
  {
    // The merge needs the lock, so it starts only once the connection refuses writes.
    auto guard = db_->lock();
    deleteNotes(merger, 7, 7);
    setReadOnly(true);
  }
  auto failed = reports.waitForCount(1);
  ASSERT_FALSE(failed.empty());
  EXPECT_FALSE(failed[0].ok);
  EXPECT_EQ(failed[0].error, "attempt to write a readonly database");
  EXPECT_TRUE(secretInFiles());

  setReadOnly(false);
  auto got = reports.waitUntil([](const auto& all) { return !all.empty() && all.back().ok; });
  ASSERT_TRUE(got.back().ok);
  EXPECT_FALSE(got.back().atClose);
  EXPECT_FALSE(secretInFiles());
}

TEST_F(FtsMergeTest, AMergeThatFailsAtCloseIsReportedOnce) {
  Reports reports;
  {
    FtsMerger merger(*db_, "notes", {.settle = 1h, .retry = 0ms, .report = reports.sink()});
    deleteNotes(merger, 7, 7);
    setReadOnly(true);
  }
  auto got = reports.all();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_FALSE(got[0].ok);
  EXPECT_TRUE(got[0].atClose);
  setReadOnly(false);
}

}  // namespace
}  // namespace kelvo::sqlite
