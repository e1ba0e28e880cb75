// The look at a screenshot file's layout that the upkeep takes before each step: a read of it that
// a lock held elsewhere, an interruption or the deadline cuts short tells nothing, so the look
// fails as busy rather than read the marker as missing (a file "fresh", a table "not there"),
// and a failure met before the look does not make a whole look fail. Readers asking whether rows
// await the repair of what other programs wrote are told the same way: nothing when a read was
// cut short.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <initializer_list>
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

// One read of a question, and what its SQL holds with its values bound.
struct Read {
  const char* name;
  const char* target;
};

// Asks `ask` of a fresh `File` once per read, that read alone cut short, and checks that the read
// ran: a read the question no longer makes would pass unseen.
template <class File, class Ask>
void eachReadCutShort(std::initializer_list<Read> reads, Ask ask) {
  for (const Read& read : reads) {
    SCOPED_TRACE(read.name);
    File file;
    InterruptRead interrupt(*file.db, read.target);
    ask(file);
    EXPECT_TRUE(interrupt.met()) << "no read of the question ran this SQL";
  }
}

// Leaves the connection's last failure a read cut short.
void cutAReadShort(sqlite::Connection& db) {
  InterruptRead interrupt(db, "count(*)");
  sqlite::Statement st(db, "SELECT count(*) FROM screenshots");
  EXPECT_EQ(st.tryStep(), sqlite::Statement::Step::error);
  ASSERT_TRUE(db.lastFailureWasBusyOrInterrupted());
}

// A file of today's layout written by a store with one row, and a connection of a store's to it.
struct OneRowFile {
  test::TempDir dir;
  std::string path = dir.file("kelvo.sqlite");
  std::unique_ptr<sqlite::Connection> db;

  OneRowFile() {
    {
      ScreenshotStore store(path);
      ScreenshotRecord r("/shots/Row.png", "Row.png", 1.7e9, 1.7e9);
      r.ocrText = "plain words";
      store.insert(r);
    }
    db = sqlite::Connection::openStore(path);
  }
};

// A file of today's layout with a row and every marker a look reads past its first: the
// capture-order key (so the newest row is read too), the rules version; no conversion, no retired
// index (so both are looked for).
struct LayoutFile : OneRowFile {
  std::unique_ptr<ScreenshotConversion> conversion =
      std::make_unique<ScreenshotConversion>(*db, ScreenshotConversion::Words{});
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
  eachReadCutShort<LayoutFile>(
      {
          {"the capture-order key", "= 'capture_order'"},
          {"the newest row the key is checked against", "ORDER BY id DESC LIMIT 1"},
          {"the conversion marker", "= 'converting'"},
          {"the stored-apart marker", "= 'stored_apart'"},
          {"the retired stored index", "= 'kelvo_retired_fts'"},
          {"the retired shown index", "= 'kelvo_retired_shown_fts'"},
          {"the merge owed since the switch", "= 'merge_after_switch'"},
          {"the deletes' merge owed", "= 'merge_owed'"},
          {"the rules version", "= 'shown_version'"},
      },
      [](LayoutFile& file) {
        try {
          const Layout layout = file.conversion->layout();
          ADD_FAILURE() << "a look told a layout; ordered " << layout.ordered << ", stored apart "
                        << layout.storedApart << ", retired " << layout.retired << ", current "
                        << layout.shownCurrent;
        } catch (const StoreError& e) {
          EXPECT_EQ(sqlite::failureOf(e), sqlite::Failure::busy) << e.what();
        }
      });
}

// The connection's last failure was a read cut short before the look: every read of the look is
// whole, and so is the look.
TEST(ScreenshotLayoutTest, AReadCutShortBeforeTheLookLeavesItWhole) {
  LayoutFile file;
  ASSERT_NO_FATAL_FAILURE(cutAReadShort(*file.db));
  const Layout layout = file.conversion->layout();
  EXPECT_TRUE(layout.ordered);
  EXPECT_TRUE(layout.shownCurrent);
}

// A file of today's layout whose capture-order key is older than its row and whose repair stands
// before it (the row is indexed): a reader asking whether rows await the repair reads every
// marker the question has, and is told none do.
struct AwaitingFile : OneRowFile {
  AwaitingFile() {
    db->exec(
        "UPDATE meta SET value = '1 0' WHERE key = 'capture_order';"
        "INSERT OR REPLACE INTO meta(key, value) VALUES('outside_repair', '0')");
  }
};

// Each read of the question, cut short alone: the reader is told nothing (not "none await"),
// and a read cut short before the question leaves its answer whole. Which tables of values kept
// aside the file has is told from the schema its first read read, with no read of its own.
TEST(ScreenshotLayoutTest, AnyReadCutShortLeavesWhetherRowsAwaitTheRepairUntold) {
  {
    AwaitingFile file;
    EXPECT_EQ(screenshots::rowsAwaitRepair(*file.db), std::optional<bool>(false));
  }
  eachReadCutShort<AwaitingFile>(
      {
          {"the capture-order key", "= 'capture_order'"},
          {"the newest row the key is checked against", "ORDER BY id DESC LIMIT 1"},
          {"the conversion marker", "= 'converting'"},
          {"the stored-apart marker", "= 'stored_apart'"},
          {"where the repair stands", "= 'outside_repair'"},
          {"the rows awaiting the repair", "outside_remake"},
      },
      [](AwaitingFile& file) { EXPECT_EQ(screenshots::rowsAwaitRepair(*file.db), std::nullopt); });
  // Asked before, so that the question's statements are kept prepared and the second asking
  // prepares none (a prepare would clear the connection's last failure).
  AwaitingFile file;
  EXPECT_EQ(screenshots::rowsAwaitRepair(*file.db), std::optional<bool>(false));
  ASSERT_NO_FATAL_FAILURE(cutAReadShort(*file.db));
  EXPECT_EQ(screenshots::rowsAwaitRepair(*file.db), std::optional<bool>(false));
}

}  // namespace
}  // namespace kelvo::layouttest
