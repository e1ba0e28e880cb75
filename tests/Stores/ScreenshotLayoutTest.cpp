// The look at a screenshot file's layout that the upkeep takes before each step: a read of it that
// a lock held elsewhere, an interruption or the deadline cuts short tells nothing, so the look
// fails as busy rather than read the marker as missing (a file "fresh", a table "not there"),
// and a failure met before the look does not make a whole look fail. Readers asking whether rows
// await the repair of what other programs wrote are told the same way: nothing when a read was
// cut short.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>

#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Stores/ScreenshotConversion.h"
#include "Stores/ScreenshotFormat.h"
#include "Stores/ScreenshotStore.h"
#include "support/TempDir.h"

namespace kelvo::layouttest {
namespace {

using Layout = ScreenshotConversion::Layout;

// Interrupts every statement of the connection whose SQL, with its values bound, holds `target`:
// that one read ends as a deadline or another thread's interrupt would end it.
class InterruptRead {
 public:
  InterruptRead(sqlite::Connection& db, std::string target)
      : handle_(db.handle()), target_(std::move(target)) {
    sqlite3_progress_handler(handle_, 1, &InterruptRead::check, this);
  }
  ~InterruptRead() { sqlite3_progress_handler(handle_, 0, nullptr, nullptr); }
  InterruptRead(const InterruptRead&) = delete;
  InterruptRead& operator=(const InterruptRead&) = delete;

  bool met() const { return met_; }

 private:
  static int check(void* self) {
    auto& read = *static_cast<InterruptRead*>(self);
    for (sqlite3_stmt* st = sqlite3_next_stmt(read.handle_, nullptr); st != nullptr;
         st = sqlite3_next_stmt(read.handle_, st)) {
      if (sqlite3_stmt_busy(st) == 0) continue;
      char* sql = sqlite3_expanded_sql(st);
      const bool hit = sql != nullptr && std::string(sql).find(read.target_) != std::string::npos;
      sqlite3_free(sql);
      if (hit) {
        read.met_ = true;
        return 1;
      }
    }
    return 0;
  }

  sqlite3* handle_;
  std::string target_;
  bool met_ = false;
};

// A file of today's layout with a row and every marker a look reads past its first: the
// capture-order key (so the newest row is read too), the rules version; no conversion, no retired
// index (so both are looked for).
struct LayoutFile {
  test::TempDir dir;
  std::string path = dir.file("kelvo.sqlite");
  std::unique_ptr<sqlite::Connection> db;
  std::unique_ptr<ScreenshotConversion> conversion;

  LayoutFile() {
    {
      ScreenshotStore store(path);
      ScreenshotRecord r("/shots/Layout.png", "Layout.png", 1.7e9, 1.7e9);
      r.ocrText = "plain words";
      store.insert(r);
    }
    db = sqlite::Connection::openStore(path);
    conversion = std::make_unique<ScreenshotConversion>(*db, ScreenshotConversion::Words{});
  }
};

TEST(ScreenshotLayoutTest, AWholeLookTellsTheFilesMarkers) {
  LayoutFile file;
  const Layout layout = file.conversion->layout();
  EXPECT_TRUE(layout.ordered);
  EXPECT_EQ(layout.conversion, ScreenshotConversion::Conversion::none);
  EXPECT_TRUE(layout.storedApart);
  EXPECT_FALSE(layout.retired);
  EXPECT_FALSE(layout.mergeOwed);
  EXPECT_TRUE(layout.shownCurrent);
}

// Each read of the look, cut short alone: the look fails as busy, whatever the read would have
// told when missing.
TEST(ScreenshotLayoutTest, AnyReadCutShortFailsTheLookAsBusy) {
  struct Case {
    const char* read;
    const char* target;  // in the read's SQL, values bound
  };
  for (const Case c : {
           Case{"the capture-order key", "= 'capture_order'"},
           Case{"the newest row the key is checked against", "ORDER BY id DESC LIMIT 1"},
           Case{"the conversion marker", "= 'converting'"},
           Case{"the stored-apart marker", "= 'stored_apart'"},
           Case{"the retired stored index", "= 'kelvo_retired_fts'"},
           Case{"the retired shown index", "= 'kelvo_retired_shown_fts'"},
           Case{"the merge owed since the switch", "= 'merge_after_switch'"},
           Case{"the deletes' merge owed", "= 'merge_owed'"},
           Case{"the rules version", "= 'shown_version'"},
       }) {
    SCOPED_TRACE(c.read);
    LayoutFile file;
    InterruptRead interrupt(*file.db, c.target);
    try {
      const Layout layout = file.conversion->layout();
      ADD_FAILURE() << "a look told a layout; ordered " << layout.ordered << ", stored apart "
                    << layout.storedApart << ", retired " << layout.retired << ", current "
                    << layout.shownCurrent;
    } catch (const StoreError& e) {
      EXPECT_EQ(sqlite::failureOf(e), sqlite::Failure::busy) << e.what();
    }
    EXPECT_TRUE(interrupt.met()) << "no read of the look ran this SQL";
  }
}

// The connection's last failure was a read cut short before the look: every read of the look is
// whole, and so is the look.
TEST(ScreenshotLayoutTest, AReadCutShortBeforeTheLookLeavesItWhole) {
  LayoutFile file;
  {
    InterruptRead interrupt(*file.db, "count(*)");
    sqlite::Statement st(*file.db, "SELECT count(*) FROM screenshots");
    EXPECT_EQ(st.tryStep(), sqlite::Statement::Step::error);
    ASSERT_TRUE(file.db->lastFailureWasBusyOrInterrupted());
  }
  const Layout layout = file.conversion->layout();
  EXPECT_TRUE(layout.ordered);
  EXPECT_TRUE(layout.shownCurrent);
}

// A file of today's layout whose capture-order key is older than its row and whose repair stands
// before it (the row is indexed): a reader asking whether rows await the repair reads every
// marker the question has, and is told none do.
struct AwaitingFile {
  test::TempDir dir;
  std::string path = dir.file("kelvo.sqlite");
  std::unique_ptr<sqlite::Connection> db;

  AwaitingFile() {
    {
      ScreenshotStore store(path);
      ScreenshotRecord r("/shots/Awaiting.png", "Awaiting.png", 1.7e9, 1.7e9);
      r.ocrText = "plain words";
      store.insert(r);
    }
    db = sqlite::Connection::openStore(path);
    db->exec(
        "UPDATE meta SET value = '1 0' WHERE key = 'capture_order';"
        "INSERT OR REPLACE INTO meta(key, value) VALUES('outside_repair', '0')");
  }
};

// Each read of the question, cut short alone: the reader is told nothing (not "none await"),
// and a read cut short before the question leaves its answer whole.
TEST(ScreenshotLayoutTest, AnyReadCutShortLeavesWhetherRowsAwaitTheRepairUntold) {
  {
    AwaitingFile file;
    EXPECT_EQ(screenshots::rowsAwaitRepair(*file.db), std::optional<bool>(false));
  }
  struct Case {
    const char* read;
    const char* target;  // in the read's SQL, values bound
  };
  for (const Case c : {
           Case{"the capture-order key", "= 'capture_order'"},
           Case{"the newest row the key is checked against", "ORDER BY id DESC LIMIT 1"},
           Case{"the conversion marker", "= 'converting'"},
           Case{"the stored-apart marker", "= 'stored_apart'"},
           Case{"where the repair stands", "= 'outside_repair'"},
           Case{"the table of values kept aside", "= 'screenshots_shown_aside'"},
           Case{"the rows awaiting the repair", "outside_remake"},
       }) {
    SCOPED_TRACE(c.read);
    AwaitingFile file;
    InterruptRead interrupt(*file.db, c.target);
    EXPECT_EQ(screenshots::rowsAwaitRepair(*file.db), std::nullopt);
    EXPECT_TRUE(interrupt.met()) << "no read of the question ran this SQL";
  }
  // Asked before, so that the question's statements are kept prepared and the second asking
  // prepares none (a prepare would clear the connection's last failure).
  AwaitingFile file;
  EXPECT_EQ(screenshots::rowsAwaitRepair(*file.db), std::optional<bool>(false));
  {
    InterruptRead interrupt(*file.db, "count(*)");
    sqlite::Statement st(*file.db, "SELECT count(*) FROM screenshots");
    EXPECT_EQ(st.tryStep(), sqlite::Statement::Step::error);
    ASSERT_TRUE(file.db->lastFailureWasBusyOrInterrupted());
  }
  EXPECT_EQ(screenshots::rowsAwaitRepair(*file.db), std::optional<bool>(false));
}

}  // namespace
}  // namespace kelvo::layouttest
