// FtsMerge: the full-text merge that follows deletions, away from the delete itself.
//
// FTS5 keeps the words of a deleted row in the index (in its old segments and in the delete
// markers) until the segments are merged. A full 'optimize' costs seconds on a large index,
// far too long for a delete to wait or to hold the store's lock. So a delete only commits its
// rows and tells the store's `FtsMerger`; once deletes stop arriving for a settle delay, the
// merger runs one merge for the whole burst on a thread of its own, on the store's connection,
// in steps of about 64 pages, each under the store's lock and in its own short transaction, until
// a step changes nothing. Another writer therefore waits for at most one step. The first step,
// ('merge', -64), gathers every segment into one merge; the later ones, ('merge', 64), carry that
// merge on. Repeating the negative step would restart the merge each time a write adds a
// segment: under steady writes it never ends, and FTS5 finally reports its index as corrupt
// once the segments pile up. Segments written during the merge hold no deleted words. After a
// complete merge the write-ahead log is checkpointed and truncated when no reader holds it, so
// the deleted words are gone from both files (secure_delete zeroes the freed pages).
//
// A merge that fails is reported and retried later; the delete that asked for it has long
// succeeded. Destroying the merger runs whatever merge is still due (at once, without waiting
// for the settle delay) and joins its thread, so it must be destroyed before the connection.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::sqlite {

// The outcome of one merge, as told to `FtsMergeOptions::report`.
struct FtsMergeReport {
  bool ok = false;
  bool atClose = false;    // the merge the merger's destruction ran
  std::int64_t steps = 0;  // merge steps run, the last one (which changed nothing) included
  std::chrono::steady_clock::duration elapsed{};      // from the first step to the last
  std::chrono::steady_clock::duration slowestStep{};  // the longest any writer had to wait
  std::string error;  // the database's message when the merge failed
};

struct FtsMergeOptions {
  // How long deletes must pause before their merge runs.
  std::chrono::steady_clock::duration settle = std::chrono::seconds(2);
  // How long after a failed merge it is tried again.
  std::chrono::steady_clock::duration retry = std::chrono::seconds(30);
  // Told after every merge, on the merge thread, without the store's lock held. When absent,
  // a failed merge is written to standard error.
  std::function<void(const FtsMergeReport&)> report;
};

// ---- the owed merge, a mark in the file ----
//
// A merge owed only in memory is lost with a process killed before it ran: the deleted words
// would stay in the segments until some later delete's merge. So a delete also leaves a mark in
// the store's key-value table, inside its own write; the merger's complete merge takes the mark
// away in its last step, and a store's upkeep steps, under their claim, run the merge of a mark
// they find (another process's, or one whose merger never ran).
// The key of the deletes' mark, the one a merger takes away.
inline constexpr const char* deletesMergeKey = "merge_owed";
struct MergeMark {
  std::string table;  // the store's key-value table (key TEXT PRIMARY KEY, value TEXT)
  std::string key = deletesMergeKey;
};
// Inside the delete's write: a merge is owed. Throws StoreError.
void markMergeOwed(Connection& db, const MergeMark& mark);
// Whether the file holds the mark. Throws StoreError when it cannot be read.
bool mergeOwed(Connection& db, const MergeMark& mark);
// Inside the caller's write: one merge step on each of `tables` (`first` as for `mergeStep`);
// when none changed anything the merge has ended, and the step gives back to the file system
// what `givePagesBack` gives in one step; once nothing is left to give, the mark says that only
// the log is left (what the step did). Throws StoreError.
enum class OwedMerge { merging, givingBack, ended };
OwedMerge owedMergeStep(Connection& db, const MergeMark& mark,
                        const std::vector<std::string>& tables, bool first);
// Outside any transaction, once a merge has ended: the write-ahead log is copied back and
// emptied (a TRUNCATE checkpoint), so the deleted words that its frames still hold leave it too,
// while the store stays open. It waits for no one: another connection reading or writing the log
// makes it fail at once, and the caller tries again later. True when the log was emptied.
bool emptyLog(Connection& db);
// Inside the caller's write, after `emptyLog` succeeded: the mark goes, unless a delete since
// owes a merge again.
void endMerge(Connection& db, const MergeMark& mark);

// ---- the merge work of a commit ----
//
// By default FTS5 does a share of its merge work inside each commit that writes words, and merges
// a level of its index whole inside the commit that brings it to 16 segments ('crisismerge'). On
// a large index written a few rows a commit, such a commit holds the write lock for hundreds of
// milliseconds. A writer that must keep each of its commits short switches the work at commit
// off for the table ('automerge' 0, kept in the file, so other connections' commits leave it too)
// and carries the merge on itself in bounded steps (`FtsMerger::mergeStep` with few pages, which
// merges a level only once it holds several segments); switched on again, the table merges as
// FTS5 does by default. Set through FTS5's own command, which every connection's cached setting
// follows. Inside the caller's write; writes nothing when the table is already so. Throws
// StoreError.
void mergeAtCommit(Connection& db, const std::string& table, bool on);
// Whether FTS5 merges `table` at commit (its 'automerge' setting is not 0).
bool mergesAtCommit(Connection& db, const std::string& table);

// Inside the caller's write: in a file made with `auto_vacuum=INCREMENTAL`
// (`StoreOptions::incrementalVacuum`), gives up to `pagesAStep` of its free pages back to the
// file system (the file shrinks at the next checkpoint); the free pages left that could be
// given back, 0 in a file made without it. Throws StoreError.
inline constexpr std::int64_t pagesAStep = 256;
std::int64_t givePagesBack(Connection& db, std::int64_t most = pagesAStep);

class FtsMerger {
 public:
  // `table` is the store's own FTS5 table name, never outside text. `db` must outlive this.
  FtsMerger(Connection& db, std::string table, FtsMergeOptions options = {});
  // One merger for several tables of the store, merged one after the other in each merge.
  // `mark`: where the store's deletes mark the merge owed; a complete merge takes it away.
  FtsMerger(Connection& db, std::vector<std::string> tables, FtsMergeOptions options = {},
            std::optional<MergeMark> mark = std::nullopt);
  ~FtsMerger();
  FtsMerger(const FtsMerger&) = delete;
  FtsMerger& operator=(const FtsMerger&) = delete;

  // Called once a delete that removed full-text rows has committed: (re)starts the settle
  // delay. Never blocks on a merge and never throws.
  void noteDeletes() noexcept;

  // One merge step under the connection's lock: ('merge', -pages) when it is the first of a
  // merge, else ('merge', pages). True when it changed the index. Throws StoreError.
  static bool mergeStep(Connection& db, const std::string& table, bool first, int pages = 64);

 private:
  void run();
  FtsMergeReport mergeAll(bool atClose);
  void tell(const FtsMergeReport& report) noexcept;
  void checkpoint() noexcept;

  Connection& db_;
  const std::vector<std::string> tables_;
  const FtsMergeOptions options_;
  const std::optional<MergeMark> mark_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool pending_ = false;
  bool closing_ = false;
  std::chrono::steady_clock::time_point due_{};
  std::thread thread_;  // started by the first delete
};

}  // namespace kelvo::sqlite
