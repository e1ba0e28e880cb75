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
// The upkeep engine (`Upkeep.h`, one layer below) runs the rebuild as one of a store's stages
// (`rebuildStage`), under the claim that keeps such work to one process at a time; what a
// shown index adds to it (its version marks, the stage that records them, the recipe of a store
// whose only work is its shown index) is here. The engine's names still serve under this
// namespace, where the stores and the desktop's code have long called them.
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

using namespace upkeep;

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

// What the rest of a rebuild of the shown text adds to the file from where `progress` stands:
// the share of `textTables` (the full-text index whose words the shown form repeats) its rows
// not yet made hold; the whole file when it cannot tell the tables' sizes. Never throws.
std::uint64_t textLeft(sqlite::Connection& db, const std::vector<std::string>& textTables,
                       const Progress& progress);

// In a claimed write transaction of its own: the rebuild's cursors go, the record goes, today's
// rules version is recorded, and `beside` runs.
void finishRebuild(const StepContext& context, const Rebuild& rebuild,
                   const std::function<void()>& beside = {});
// The engine's `rebuildStage`, whose `finish`, when absent, is `finishRebuild`.
Stage rebuildStage(RebuildStage spec);

// The engine's upkeep, which may also be built from the recipe of a store whose only work is its
// shown index.
class Upkeep : public upkeep::Upkeep {
 public:
  // A store whose only work is making its shown index again (after a merge its deletes owe).
  struct Store {
    std::string table;  // the store's key-value table
    std::vector<Pass> passes;
    // The tables whose pages hold the text the shown form repeats (the stored full-text index):
    // what the space a rebuild needs is estimated from.
    std::vector<std::string> textTables;
    // Inside each step's write transaction, once the claim is had, before the rows.
    std::function<void()> beginStep = {};
    // Inside the finishing transaction, beside the recording of today's version.
    std::function<void()> finish = {};
    // The full-text tables whose merge the store's deletes mark owed in `table`
    // (`sqlite::MergeMark`): the steps run a merge they find owed before anything else.
    std::vector<std::string> mergedTables = {};
  };
  Upkeep(sqlite::Connection& db, Store store, UpkeepOptions options);
  using upkeep::Upkeep::Upkeep;
};

}  // namespace kelvo::shownindex
