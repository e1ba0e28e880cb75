// The stores' shown indexes: beside each column the read tools search or filter on, the store
// keeps its shown form (`shown::indexed`, the redactor's output) with a full-text index of its
// own, so that a search with redaction on reads only what it would show. Each store writes the
// shown form in the same transaction as the row, and records in a key-value table of its own
// the rules version (`Redactor::rulesVersion`) its shown text was made with.
//
// When that version is not today's (a store written before the shown index existed, or after a
// rule changed), the store makes the shown form of every row again in steps that each hold the
// database's write lock for at most a step's time, driven by its owner's calls (`Rebuild`). A
// rebuild cut short goes on where it stopped at the next step, in this process or another; the
// version is recorded only once every row is done, and until then a reader finds the index not
// current and searches nothing.
//
// The upkeep engine (`Upkeep.h`) runs the rebuild as one of a store's stages (`rebuildStage`),
// under the claim that keeps such work to one process at a time.
//
// Free functions over a connection the caller serialises (they take its lock for each step).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Sqlite/Sqlite.h"
#include "Stores/Upkeep.h"

namespace kelvo::shownindex {

// The key under which a store records the rules version of its shown text.
inline constexpr const char* versionKey = "shown_version";

// Whether the shown text of the store was made with today's rules.
bool current(sqlite::Connection& db, const std::string& table);
// The same, nothing when a lock held elsewhere or the connection's deadline cut the read of the
// version short, which tells neither.
std::optional<bool> toldCurrent(sqlite::Connection& db, const std::string& table);
// Whether a version read under `versionKey` names rules newer than this program's: a newer Kelvo
// made the shown text, and neither opening the store here nor waiting brings it up to date.
bool madeByNewer(const std::optional<std::string>& version);
bool madeByNewer(sqlite::Connection& db, const std::string& table);

// The marks every store sets in its key-value table `table`; each throws StoreError.
// The shown text of every row is made with today's rules: today's version goes under `versionKey`.
void markCurrent(sqlite::Connection& db, const std::string& table);
// The shown text is to be made again: `versionKey` goes, and with it `alsoKeys` (such as the
// cursor of a pass that is to start afresh).
void markStale(sqlite::Connection& db, const std::string& table,
               const std::vector<std::string>& alsoKeys = {});
// A store none of whose `tables` holds a row has nothing to make again: marked current, unless it
// is already. Looks first and writes only when it must, in one write with a second look (another
// connection may have added a row since). True when it marked it.
bool currentWhenEmpty(sqlite::Connection& db, const std::string& table,
                      const std::vector<std::string>& tables);

// A rebuild of `passes`, one step per call. It keeps between calls what tells how long the next
// step may take; where it stands is kept in the file, read again at each step, so another
// process (or another object) can carry it on.
class Rebuild {
 public:
  explicit Rebuild(std::vector<Pass> passes, std::chrono::milliseconds step = stepTime);
  struct Step {
    bool ran = false;   // false: `begin` refused it, nothing was written
    bool more = false;  // rows remain after this step
    Progress progress;
    std::chrono::steady_clock::duration held{};  // how long the step held the write lock
  };
  // One step inside one write transaction: `begin` first (false stops the step; it may do work
  // of its own, counted in the step's pace), then the rows, each written with `view` as it stands
  // then, then `end` with the progress. Throws StoreError when the step fails (it changed
  // nothing).
  Step step(sqlite::Connection& db, const std::string& table,
            const std::function<bool(StepPace::Rows&)>& begin,
            const std::function<void(const Progress&)>& end, const View& view);
  // Inside a write transaction: the passes' cursors go.
  void forget(sqlite::Connection& db, const std::string& table) const;

 private:
  // Makes rows of `pass` after `cursor` while the pace allows; false once the pass has no more.
  static bool makeRows(sqlite::Connection& db, const Pass& pass, const View& view,
                       std::int64_t& cursor, Progress& told, StepPace::Rows& pace);
  std::vector<Pass> passes_;
  StepPace pace_;
  std::vector<std::int64_t> cursors_;  // as last read or written; empty before the first step
  Progress told_;
};

}  // namespace kelvo::shownindex
