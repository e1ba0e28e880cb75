// MemoryStore: the memory database "memory.sqlite" — remembered items, the passages each is
// cut into with one vector per passage, a full-text index over the items, and a small table
// of named values the desktop program keeps beside them.
//
// The desktop program opens it read-write and fills it through the memory engine; kelvo-mcp
// opens the same file read-only. One store owns one connection; every public operation runs
// under the connection's recursive lock, so a store may be used from any thread.
//
// A read-write store creates its folder (0700) and file (0600) before SQLite writes anything,
// runs the schema script at every open (it only creates what is missing; user_version 1), and
// makes every multi-statement write atomic. Deleted and replaced text does not linger in the
// full-text index: each such write asks the store's `FtsMerger` for a merge, which runs off
// the caller's thread once the writes settle. Another file put at its path while it is open (a
// backup renamed over it) is opened, brought up to date, before its next statement, and
// `vectorVersion` changes; a file a statement found damaged is treated as the screenshot store's
// is (see `sqlite::Connection::damageMet`).
//
// A read-only store never creates, locks or writes anything in a folder where no writer is
// running: a write-ahead-logged file with no side file beside it is read as immutable (which
// also reads it from a folder we may not write to), and it is reopened before a read once a
// writer shows up or the file changes. A symbolic link at the path is followed, before every
// read, to the file beside which a writer keeps its side files; one someone else could have
// made (see `files::followTrustedLinks`) is not, and reads as no file. Every read ends at its
// deadline (the query time after it starts, the wait for a busy file included) with what it read so
// far, and the SQL it runs, views and triggers included, may call no function but the few our
// statements need. A search made of many reads passes them one `ReadBudget`: one deadline for all
// of them, the waits for the store's lock included, which also tells whether any of them was cut
// short.
//
// Reads never throw: a statement that cannot be prepared gives the empty result, one that
// fails while stepping gives the rows read so far.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Memory/MemoryModel.h"
#include "Platform/Sqlite/FtsMerge.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Sqlite/SqliteReader.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Stores/ShownIndex.h"
#include "Stores/Upkeep.h"

namespace kelvo {

class MemoryStore {
 public:
  // One stored passage vector.
  struct StoredVector {
    std::int64_t itemID = 0;  // the item's row id
    int ord = 0;              // the passage's position within its item, from 0
    std::vector<float> vector;
    bool operator==(const StoredVector&) const = default;
  };

  // Stored passage vectors of one dimension as one row-major matrix: row i is the vector of
  // passage `ords[i]` of item `itemIDs[i]`, so a search compares a question with all of them in
  // one matrix product.
  struct VectorMatrix {
    std::size_t dimension = 0;
    std::vector<std::int64_t> itemIDs;
    std::vector<int> ords;
    std::vector<float> values;  // itemIDs.size() * dimension floats
    std::size_t rows() const { return itemIDs.size(); }
    const float* row(std::size_t i) const { return values.data() + i * dimension; }
  };

  struct Upserted {
    std::int64_t id = 0;
    bool changed = false;
    bool operator==(const Upserted&) const = default;
  };

  // One passage as stored: its text and its vector, when the embedder gave one.
  struct Passage {
    std::string text;
    std::optional<std::vector<float>> vector;
  };

  // How long one read of a read-only store may take, the wait for a busy file included.
  static constexpr std::chrono::milliseconds defaultQueryTime{5000};

  // The reads of one search on a read-only store: each ends at `deadline` (waiting for the
  // store's lock and for a file locked elsewhere included) instead of the query time after it
  // starts, and records how it ended. Used by one thread at a time.
  struct ReadBudget {
    sqlite::Deadline deadline;
    bool busy = false;    // a read ended early: locked past the deadline, or the deadline reached
    bool failed = false;  // a read ended early on a failed step (a damaged file)
    // A read found the file, or a side file it needs, impossible to open, read or make now
    // (permissions, a full disk, something else in its place); `cause` names it and why.
    bool unreadable = false;
    std::string cause{};
    // A read found a database that holds no table (nothing there yet), or tables but not the
    // store's (another program's file).
    bool empty = false;
    bool foreign = false;
    // A read found the store's tables in a layout this reader does not know (a statement of
    // its own did not prepare there): nothing was read.
    bool layout = false;
    // A search of the shown index found none made with today's redaction rules, and searched
    // nothing.
    bool unindexed = false;
    // That index was made with a newer Kelvo's redaction rules than this program's.
    bool newer = false;
    // A search compared meaning while some items had no vectors of its model yet (they wait to
    // be embedded): those were found by their words and dates alone.
    bool awaitingVectors = false;
    bool cutShort() const { return busy || failed || unreadable; }
    bool notAStore() const { return empty || foreign || layout; }
    // Records what a failed read found of the file (see sqlite::diagnose).
    void note(const sqlite::Diagnosis& found);
    // Takes `guard`'s lock: at once without a budget, else by the budget's deadline at the
    // latest; a lock not had by then marks the budget busy and gives false.
    template <class Guard>
    static bool lock(Guard& guard, ReadBudget* budget) {
      if (budget == nullptr) {
        guard.lock();
        return true;
      }
      if (guard.try_lock_until(budget->deadline)) return true;
      budget->busy = true;
      return false;
    }
  };

  // The file's schema, run at every read-write open.
  static const std::string& schemaScript();
  // `item` as the read tools show it: its title, body and app redacted whole. Its passages are
  // what is embedded, so that no vector, nor the passage kept beside it, carries a hidden value.
  static MemoryItem shownItem(const MemoryItem& item);

  // Opens `path` read-write, creating the folder chain (0700) and the file (0600) when
  // missing. A file that is not a database or is damaged is moved aside and the store starts
  // empty (`movedAside` says where it went). Throws StoreError ("cannot open " + path, or the
  // schema script's error text, such as a busy or locked file's) or std::system_error when a
  // folder cannot be made.
  //
  // The shown index (see ShownIndex.h) is the full-text index "items_shown_fts" of each item's
  // title, body and app as the read tools show them, and the items' shown columns hold the same
  // texts where they differ from the stored ones; its rules version is kept in `state`. The
  // store opens at once: when that version is not today's, the shown index is made again by
  // `upkeepStep`, item by item, not here. A file from before the shown columns gets them here
  // (quick), and filled by the same steps.
  explicit MemoryStore(const std::string& path, sqlite::FtsMergeOptions merge = {},
                       shownindex::UpkeepOptions upkeep = {});

  // Opens an existing file read-only; creates, moves and repairs nothing. Throws
  // StoreError("cannot open " + path) when there is no regular file there or it cannot be
  // opened.
  static std::unique_ptr<MemoryStore> openReadOnly(
      const std::string& path, std::chrono::milliseconds queryTime = defaultQueryTime);
  // Why a reader could not open the store at `path`, looked for where a trusted link there
  // leads (beside which a writer keeps its side files): a link someone else could have made
  // is not followed, and reads as no store.
  static sqlite::Diagnosis diagnoseUnopened(const std::string& path);

  ~MemoryStore();
  MemoryStore(const MemoryStore&) = delete;
  MemoryStore& operator=(const MemoryStore&) = delete;

  bool readOnly() const { return readOnly_; }
  const std::string& path() const { return path_; }
  // Where the file found at a read-write open, or the last one found at the path since, was moved
  // because it was not a database or was damaged; nothing while the store has moved none (and
  // always for a read-only store).
  std::optional<std::string> movedAside() const {
    auto since = db_ ? db_->movedAside() : std::nullopt;
    return since ? since : movedAside_;
  }

  // ---- Writing (read-write stores; throw StoreError with SQLite's message) ----

  // Inserts the item, or rewrites it when its fingerprint changed (then its passages are
  // deleted and it waits for embedding again); an unchanged item is left alone. Atomic:
  // a failure leaves the row, its passages and its full-text row as they were.
  Upserted upsert(const MemoryItem& item);
  // Replaces the item's passages and marks it embedded for `model`. Atomic.
  void setChunks(std::int64_t itemID, const std::vector<Passage>& passages,
                 const std::string& model);
  // Deletes the item with that key, its passages and its full-text rows, all or none; false
  // when there was no such item. Throws StoreError when it could not delete (a write lock held
  // elsewhere past the busy time-out, a read-only or failing file): the item stays whole.
  bool remove(const std::string& key);
  // Deletes every item of `kind` whose key is not in `keeping`; the number deleted. All of
  // them or none (0 on failure).
  std::size_t removeMissing(MemoryKind kind, const std::set<std::string>& keeping);
  // Never fails.
  void setState(const std::string& key, const std::string& value);

  // One step of the store's upkeep, holding the write lock about `shownindex::stepTime` at most:
  // running the merge that deletes marked owed in the file first (see
  // `ScreenshotStore::upkeepStep`), then making the shown form of the items again under today's
  // redaction rules. An item keeps the
  // vectors made from passages it is cut into today as shown (`shownItem`): the same model
  // gives such a passage the same vector; it loses the others, whose text may be hidden today,
  // and waits to be embedded again, which makes only the missing ones. A file from before the
  // shown columns whose shown index was current keeps all its vectors (they are of shown
  // passages already). The owner calls it from a thread of its own after each read-write open
  // and now and then while idle, resting as the result tells (see `shownindex::UpkeepStep`),
  // until it says `idle`; writes go in between steps, and a step killed half-way changed
  // nothing. One process works at a time: another one's call answers `elsewhere` until the
  // first is gone. Until the last step, a search of the shown index finds nothing and says so
  // (`ReadBudget::unindexed`), and the stored index answers as before. `now` (seconds since
  // 1970) stamps the claim; the system clock when absent. Throws StoreError when a step fails
  // for another reason than free space, or on a read-only store.
  shownindex::UpkeepStep upkeepStep(std::optional<double> now = std::nullopt);
  // Calls `upkeepStep` until it says `idle` or `noSpace`, resting as told; what it said last.
  shownindex::UpkeepStep upkeepAll();
  // Empties the memory (items, passages, full-text rows, named values) in one transaction,
  // then merges the full-text indexes and compacts the file. Throws StoreError when it could
  // not empty it: then nothing was deleted, and neither the shown index is marked current nor
  // the vector version raised. The upkeep after the emptying is best-effort (a merge that
  // cannot run is retried by the store's merger).
  void clear();
  // Runs `body` as one transaction under the store's lock; writes inside it may fail and
  // roll back on their own without ending it. Throws what `body` throws or the commit's
  // error, after rolling everything back.
  template <class Body>
  void batch(Body&& body) {
    std::lock_guard guard(lock_);
    if (!db_) throw StoreError("cannot open " + path_);
    db_->writeSavepoint(std::forward<Body>(body));
  }

  // ---- Reading (both modes; never throw) ----

  // Row ids, best full-text match first: each term cut into its letters and digits, stemmed,
  // and matched as a quoted prefix phrase; terms joined by OR; weights title 3, body 1, app 0.5.
  // A repeated term counts once, and only the first terms that `FtsTermList` bounds are kept.
  // With `shown`, the shown index is searched instead (see `shownCurrent`).
  std::vector<std::int64_t> keywordIDs(const std::vector<std::string>& terms, int limit,
                                       ReadBudget* budget = nullptr, bool shown = false);
  // Whether the shown index was made with today's redaction rules (false when unreadable).
  bool shownCurrent(ReadBudget* budget = nullptr);
  // The match text `keywordIDs` runs (nothing when no term is left). Pure.
  static std::optional<std::string> matchText(const std::vector<std::string>& terms);
  // Created in [from, to), newest first.
  std::vector<std::int64_t> ids(Date from, Date to, int limit, ReadBudget* budget = nullptr);
  std::vector<std::int64_t> recentIDs(int limit, ReadBudget* budget = nullptr);
  // An item's title, body and app as the read tools show them (redacted), as the store keeps
  // them beside the stored ones (see `MemoryStore(path)`).
  struct ShownTexts {
    std::string title, body;
    std::optional<std::string> app;
    bool operator==(const ShownTexts&) const = default;
  };
  // The items of those ids (missing ones left out), read in batches of 400; with `shown`, their
  // shown texts too (read only while `shownCurrent`).
  std::map<std::int64_t, MemoryItem> items(const std::vector<std::int64_t>& ids,
                                           ReadBudget* budget = nullptr,
                                           std::map<std::int64_t, ShownTexts>* shown = nullptr);
  // The reads below without a budget take an optional `trouble`, which learns whether the file
  // could be read whole: `damaged` for a file found not a database or damaged, `busy` for a read
  // that a lock held elsewhere cut short, whatever came back (nothing, zero, or the rows read
  // before); else `none` (see `sqlite::readNotingTrouble`).
  std::optional<MemoryItem> item(const std::string& key, sqlite::Trouble* trouble = nullptr);
  std::optional<std::int64_t> rowID(const std::string& key);
  std::vector<MemoryItem> recent(int limit, sqlite::Trouble* trouble = nullptr);
  std::int64_t count(std::optional<MemoryKind> kind = std::nullopt,
                     sqlite::Trouble* trouble = nullptr);
  std::optional<std::string> chunkText(std::int64_t itemID, int ord);
  // The texts of many passages at once, keyed by (item id, position); missing ones left out.
  // One statement per 400 passages, which reads only those.
  std::map<std::pair<std::int64_t, int>, std::string> chunkTexts(
      const std::vector<std::pair<std::int64_t, int>>& passages, ReadBudget* budget = nullptr);
  // The vectors of `model`, newest item first, at most `limit` (a negative limit gives none).
  // Only vectors of `dimension` components are kept (a damaged one cannot hide the rest);
  // dimension 0 keeps the length of the first valid vector.
  std::vector<StoredVector> vectors(const std::string& model, int limit, std::size_t dimension = 0,
                                    ReadBudget* budget = nullptr);
  // The same vectors, in the same order, as one matrix.
  VectorMatrix vectorMatrix(const std::string& model, int limit, std::size_t dimension = 0,
                            ReadBudget* budget = nullptr);
  // The texts of the passages that have a vector of `model`, by item and position.
  struct PassageText {
    std::int64_t itemID = 0;
    std::string text;
  };
  std::vector<PassageText> passageTexts(const std::string& model, ReadBudget* budget = nullptr);
  // The vectors of item `itemID`'s passages, by the passage text they were made from, where
  // they were made by `model` (each such text's vector under that model).
  std::map<std::string, std::vector<float>> madeVectors(std::int64_t itemID,
                                                        const std::string& model);
  // Whether any item has no vectors of `model` yet (false also when that cannot be read).
  bool awaitingVectors(const std::string& model, ReadBudget* budget = nullptr);
  // Items waiting for embedding under `model`, newest first.
  std::vector<std::pair<std::int64_t, MemoryItem>> needingEmbedding(
      const std::string& model, int limit, sqlite::Trouble* trouble = nullptr);
  std::int64_t pendingCount(const std::string& model, sqlite::Trouble* trouble = nullptr);
  std::optional<std::string> state(const std::string& key, sqlite::Trouble* trouble = nullptr);
  // The progress record of the store's upkeep (see ShownIndex.h); nothing when none is kept.
  std::optional<shownindex::UpkeepRecord> upkeepRecord(ReadBudget* budget = nullptr);
  // Whether a process of this user other than this one holds the store's file open (see
  // `shownindex::heldByUsersProcess`); false when it cannot be told within the budget.
  bool heldByUsersProcess(ReadBudget* budget = nullptr);

  // Changes whenever the stored passages or vectors may have changed: at this store's own
  // writes, when another connection committed to the file or a read-only store reopened it,
  // and when a read-write store opened another file put at its path. Comparing two readings tells
  // whether vectors loaded in between are still current. With a budget whose reads were cut short
  // before the version could be read, it is `unknownVersion`, which no version loaded before ever
  // equals.
  std::uint64_t vectorVersion(ReadBudget* budget = nullptr);
  static constexpr std::uint64_t unknownVersion = std::numeric_limits<std::uint64_t>::max();

  // Runs `body`, whose reads of this store make one answer, under the store's lock and inside
  // one read transaction, so that every read sees one commit of the file whatever is written
  // meanwhile. A transaction that a lock held elsewhere or the deadline keeps from beginning
  // marks the budget busy, and `body` does not run. Reads only: the store's writers wait for it.
  void readOneSnapshot(ReadBudget* budget, const std::function<void()>& body);

  // Ends an answer of a read-only store (nothing for a read-write one): a connection that shares
  // the file with its writer is kept only while nothing was done to the file that it must not be
  // held across (`sqlite::StoreReader::answered`), so that the desktop program's close is the
  // file's last and a backup put in its place later is never read with the log it leaves. A next
  // read that opens the file again keeps what was loaded from it while no commit came in between.
  void answered();

  // Batches `items(ids:)` used so far (for tests of the batching).
  std::uint64_t itemBatchesRun() const { return itemBatches_; }

 private:
  MemoryStore(std::string path, std::chrono::milliseconds queryTime);
  // The connection to read from, reopened first when a writer appeared or the file changed;
  // with its deadline set (`deadline`, else the query time from now). Nothing when the file
  // cannot be had. Called under `lock_`.
  // `trouble`, when given, learns why there is none.
  sqlite::Connection* reader(std::optional<sqlite::Deadline> deadline,
                             sqlite::Diagnosis* trouble = nullptr);
  // Runs `sql` with `bind` applied and `row` called per row, under the store's lock; with a
  // budget, within its deadline, recording how the read ended. `trouble`, when given, learns
  // whether the file could be read whole (`sqlite::readNotingTrouble`; `unreadable` or `busy`
  // when the file could not be opened), for the reads that have no budget.
  template <class Bind, class Row>
  void read(std::string_view sql, Bind&& bind, Row&& row, ReadBudget* budget = nullptr,
            sqlite::Trouble* trouble = nullptr);
  // Runs `body`, whose reads make one answer, under the store's lock and inside one read
  // transaction, so that they all see one commit of the file; the connection is not reopened
  // meanwhile. A transaction that a lock held elsewhere or the deadline keeps from beginning
  // marks the budget busy, and `body` does not run.
  template <class Body>
  void readTogether(ReadBudget* budget, Body&& body);
  void deleteRows(std::int64_t id);
  // Throws StoreError unless this is a read-write store with its connection.
  void writable() const;
  void bump();

  const std::string path_;
  const bool readOnly_;
  const std::chrono::milliseconds queryTime_{};
  mutable std::recursive_timed_mutex lock_;  // the store's lock: every public operation
  std::unique_ptr<sqlite::Connection> db_;
  std::optional<std::string> movedAside_;
  std::unique_ptr<sqlite::FtsMerger> merger_;    // read-write only; destroyed before `db_`
  std::unique_ptr<shownindex::Upkeep> upkeep_;   // read-write only; destroyed before `db_`
  bool keepVectors_ = false;                     // for the upkeep step running, under `lock_`
  bool vectorsDropped_ = false;                  // by the upkeep step running, under `lock_`
  std::unique_ptr<sqlite::StoreReader> reader_;  // read-only only: the file and its connection
  std::uint64_t version_ = 0;
  std::int64_t dataVersion_ = -1;
  std::uint64_t filesOpened_ = 0;  // read-write: the connection's files opened when last read
  int together_ = 0;               // depth of `readTogether` calls running, under `lock_`
  std::atomic<std::uint64_t> itemBatches_ = 0;
};

}  // namespace kelvo
