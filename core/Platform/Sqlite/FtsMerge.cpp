#include "Platform/Sqlite/FtsMerge.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <exception>
#include <utility>

#include "Platform/Sqlite/SqliteKeyValue.h"

namespace kelvo::sqlite {
namespace {

using Clock = std::chrono::steady_clock;

// A mutex hands itself to nobody in particular: a merge thread that took the lock again at
// once would keep a waiting writer out for many steps. Resting at least this long between
// steps lets the writer that was woken by the unlock take its turn first. A writer on another
// connection is not woken: SQLite's busy wait sleeps and looks again, so the merge rests as
// long as its last step took, which leaves the file unlocked at least half the time and such a
// writer many chances within its time-out, however slow the machine.
constexpr auto kPauseBetweenSteps = std::chrono::milliseconds(1);

// The value of a merge's mark once the merge has ended and only the log is left to empty.
constexpr const char* kLogLeft = "log";

}  // namespace

FtsMerger::FtsMerger(Connection& db, std::string table, FtsMergeOptions options)
    : FtsMerger(db, std::vector<std::string>{std::move(table)}, std::move(options)) {}

FtsMerger::FtsMerger(Connection& db, std::vector<std::string> tables, FtsMergeOptions options,
                     std::optional<MergeMark> mark)
    : db_(db), tables_(std::move(tables)), options_(std::move(options)), mark_(std::move(mark)) {}

void markMergeOwed(Connection& db, const MergeMark& mark) {
  keyvalue::set(db, mark.table, mark.key, "1");
}

std::int64_t givePagesBack(Connection& db, std::int64_t most) {
  auto guard = db.lock();
  auto pragma = [&](const std::string& name) -> std::int64_t {
    Statement st(db, "PRAGMA " + name);
    return st.step() ? st.columnInt64(0) : 0;
  };
  // 2: incremental. A file made without it gives its pages back only by a whole VACUUM, which
  // holds the write lock throughout.
  if (pragma("auto_vacuum") != 2) return 0;
  const std::int64_t free = pragma("freelist_count");
  if (free <= 0) return 0;
  const std::int64_t given = std::clamp<std::int64_t>(most, 1, free);
  db.exec("PRAGMA incremental_vacuum(" + std::to_string(given) + ")");
  return std::max<std::int64_t>(pragma("freelist_count"), 0);
}

bool mergeOwed(Connection& db, const MergeMark& mark) {
  auto guard = db.lock();
  auto st = db.prepareCached("SELECT 1 FROM " + mark.table + " WHERE key = ?");
  st->bindText(1, mark.key);
  return st->step();
}

OwedMerge owedMergeStep(Connection& db, const MergeMark& mark,
                        const std::vector<std::string>& tables, bool first) {
  auto guard = db.lock();
  bool changed = false;
  for (const auto& table : tables) changed = FtsMerger::mergeStep(db, table, first) || changed;
  if (changed) return OwedMerge::merging;
  if (givePagesBack(db) > 0) return OwedMerge::givingBack;
  keyvalue::set(db, mark.table, mark.key, kLogLeft);
  return OwedMerge::ended;
}

namespace {
// FTS5's own default: a level is merged at commit once it holds this many segments.
constexpr int kDefaultAutomerge = 4;
}  // namespace

bool mergesAtCommit(Connection& db, const std::string& table) {
  auto guard = db.lock();
  Statement st(db, "SELECT v FROM \"" + table + "_config\" WHERE k = 'automerge'");
  return !st.step() || st.columnInt64(0) != 0;
}

void mergeAtCommit(Connection& db, const std::string& table, bool on) {
  auto guard = db.lock();
  if (mergesAtCommit(db, table) == on) return;
  db.exec("INSERT INTO " + table + "(" + table + ", rank) VALUES('automerge', " +
          std::to_string(on ? kDefaultAutomerge : 0) + ")");
}

bool emptyLog(Connection& db) {
  auto guard = db.lock();
  // The copy of the whole merge's log comes first without the write lock, so that emptying it
  // holds that lock for the last few pages at most.
  db.checkpointWithoutWaiting(SQLITE_CHECKPOINT_PASSIVE);
  return db.checkpointWithoutWaiting(SQLITE_CHECKPOINT_TRUNCATE);
}

void endMerge(Connection& db, const MergeMark& mark) {
  if (keyvalue::get(db, mark.table, mark.key) == kLogLeft)
    keyvalue::remove(db, mark.table, mark.key);
}

FtsMerger::~FtsMerger() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
    return;
  }
  // No thread could be started: what is due runs here, as it would have at close anyway.
  bool due = false;
  {
    std::lock_guard lock(mutex_);
    due = pending_;
  }
  if (!due) return;
  tell(mergeAll(true));
}

void FtsMerger::noteDeletes() noexcept {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
    due_ = Clock::now() + options_.settle;
    if (!thread_.joinable() && !closing_) {
      try {
        thread_ = std::thread([this] { run(); });
      } catch (const std::exception&) {
        // Without a thread the merge waits for the merger's destruction.
      }
    }
  }
  wake_.notify_all();
}

bool FtsMerger::mergeStep(Connection& db, const std::string& table, bool first, int pages) {
  auto guard = db.lock();
  sqlite3_int64 before = sqlite3_total_changes64(db.handle());
  db.exec("INSERT INTO " + table + "(" + table + ", rank) VALUES('merge', " +
          std::to_string(first ? -pages : pages) + ")");
  // The command counts as one change of its own; anything more is the merge writing segments.
  return sqlite3_total_changes64(db.handle()) - before > 1;
}

void FtsMerger::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!pending_) {
      if (closing_) return;
      wake_.wait(lock);
      continue;
    }
    if (!closing_ && Clock::now() < due_) {
      wake_.wait_until(lock, due_);
      continue;
    }
    const bool atClose = closing_;
    pending_ = false;
    lock.unlock();
    FtsMergeReport report = mergeAll(atClose);
    tell(report);
    lock.lock();
    if (report.ok) continue;
    if (atClose) return;  // the last chance has passed; the next open's deletes merge again
    auto retryAt = Clock::now() + options_.retry;
    due_ = pending_ ? std::max(due_, retryAt) : retryAt;
    pending_ = true;
  }
}

void FtsMerger::tell(const FtsMergeReport& report) noexcept {
  try {
    if (options_.report) {
      options_.report(report);
    } else if (!report.ok) {
      std::fprintf(stderr, "kelvo: full-text merge of %s failed%s: %s\n", tables_.front().c_str(),
                   report.atClose ? "" : ", to be tried again", report.error.c_str());
    }
  } catch (...) {
    // A report that throws must not end the merges.
  }
}

FtsMergeReport FtsMerger::mergeAll(bool atClose) {
  FtsMergeReport report;
  report.atClose = atClose;
  auto start = Clock::now();
  try {
    for (const auto& table : tables_) {
      for (bool first = true;; first = false) {
        auto stepStart = Clock::now();
        ++report.steps;
        bool changed = mergeStep(db_, table, first);
        const auto step = Clock::now() - stepStart;
        report.slowestStep = std::max(report.slowestStep, step);
        if (!changed) break;
        // At close nobody else waits for the store.
        if (!atClose) {
          std::this_thread::sleep_for(std::max<Clock::duration>(kPauseBetweenSteps, step));
        }
      }
    }
    // Every segment is one now: the mark goes in a write that finds nothing more to merge (a
    // delete that came meanwhile keeps it), after the steps that give the freed pages back.
    while (mark_) {
      const auto stepStart = Clock::now();
      bool more = false;
      db_.writeSavepoint([&] {
        // A step that merges belongs to a delete that came meanwhile: its own merge follows.
        more = mergeOwed(db_, *mark_) &&
               owedMergeStep(db_, *mark_, tables_, true) == OwedMerge::givingBack;
      });
      const auto step = Clock::now() - stepStart;
      report.slowestStep = std::max(report.slowestStep, step);
      if (!more) break;
      if (!atClose)
        std::this_thread::sleep_for(std::max<Clock::duration>(kPauseBetweenSteps, step));
    }
    report.ok = true;
  } catch (const StoreError& e) {
    report.error = e.message();
  } catch (const std::exception& e) {
    report.error = e.what();
  }
  report.elapsed = Clock::now() - start;
  if (report.ok) checkpoint();
  return report;
}

// Copies the log into the database and empties it, so the pages of deleted rows that the log
// still holds are gone too, and then lets the mark go. A reader that holds the log makes this a
// no-op: the store does not wait for readers, and the mark stays for a later merge or the upkeep
// steps, which try again.
void FtsMerger::checkpoint() noexcept {
  try {
    if (!emptyLog(db_) || !mark_) return;
    db_.writeSavepoint([&] { endMerge(db_, *mark_); });
  } catch (const std::exception&) {
  }
}

}  // namespace kelvo::sqlite
