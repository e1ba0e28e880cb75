// The screenshot store's upkeep: bringing a file of an earlier layout over to today's, freeing
// what the earlier layout leaves, the merge deletes owe, the repair of what other programs wrote,
// and making the shown index again under new rules.
//
// The file's states. Markers are keys of `meta` unless named as tables; `Layout` reads them all
// at once, and the upkeep's stages, declared in this table's order where the store opens, step
// the first state whose markers are present (`shownindex::Upkeep`). Every step holds the write
// lock for one step's time and leaves the file in one of these states, so a step killed half-way
// changed nothing, and another process carries the work on from the file.
//
// state        markers present         readers search      a step                leaves it when
// -----------  ----------------------  ------------------  --------------------  ------------------
// repairing    "capture_order"         the indexes as      indexes again a       no row is left:
//              missing, or older than  they are; a row     share of the rows     "outside_repair"
//              the rows (another       awaiting repair is  the shown index       goes and
//              program wrote);         found by none of    lacks (first, once,   "capture_order" is
//              "outside_repair": the   its words           the stored index      written afresh
//              last id passed                              made again when it
//                                                          holds stray words)
// converting   "converting" = "1";     the earlier         makes the next rows   the last row is
// (whole)      tables kelvo_next_fts,  indexes, which      into the new indexes  made: the switch
//              kelvo_next_shown_fts    keep a copy of the  (cursor "shown_       renames the old
//                                      text                rebuild_convert_      indexes kelvo_
//                                                          screenshots")         retired_*, the new
//                                                                                ones theirs; sets
//                                                                                "stored_apart" and
//                                                                                "shown_version"
// converting   "converting" =          the earlier stored  makes the next rows'  the switch, of the
// (stored)     "stored"; table         index (every row)   words into the new    stored index alone
//              kelvo_next_fts          and the shown one   stored index, for
//                                                          those kept apart
// freeing      table kelvo_retired_    the new indexes     deletes a batch of a  no retired table
//              fts or kelvo_retired_                       retired table's rows; is left
//              shown_fts                                   drops it once empty
// merging      "merge_after_switch",   the indexes; the    one step of the owed  the merge has
//              or the deletes' owed    words of deleted    merge of both         ended: its marks
//              merge                   rows linger         indexes               go
// rebuilding   "shown_version" not     nothing, with       makes the next rows'  the last row:
//              today's rules           redaction on        shown text again      "shown_version" is
//                                      (not current)       (cursor "shown_       today's
//                                                          rebuild_screenshots")
// idle         none of the above       the indexes         ends a claim record   a marker above
//                                                          left behind           appears
//
// Two marks owe the merge: the deletes' ("merge_owed"), which the background merger also takes
// away once it has merged the indexes that answer, and "merge_after_switch", set by a delete that
// took words out of the new indexes during a conversion, which that merger never merges: their
// mark stays until the merging stage, after the switch, has merged them under their new names.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Sqlite/FtsWords.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ScreenshotFormat.h"
#include "Stores/ShownIndex.h"
#include "Stores/Upkeep.h"

namespace kelvo {

// The file's upkeep, from the layout it was found in to today's: the markers it reads, the
// stages that step the states above, and what those stages keep between steps. Built on the
// store's connection, it writes a row's words through the store's own helpers (`Words`).
class ScreenshotConversion {
 public:
  // Which conversion the file is in: of both indexes, of the stored one alone, or none.
  using Conversion = screenshots::Conversion;
  // What the file's markers say of its layout and of the work its upkeep owes (the table above),
  // read as one value each time the upkeep's stages are asked whether they are due: the upkeep's
  // view, which its stages are given. A write reads the one marker it needs, `conversion()`,
  // once per transaction.
  struct Layout {
    Conversion conversion = Conversion::none;
    bool storedApart = false;   // `storedApartKey`: the stored index holds the rows kept apart
    bool ordered = false;       // the capture-order key holds
    bool retired = false;       // retired indexes wait to have their pages freed
    bool mergeOwed = false;     // deletes owe the indexes a merge
    bool shownCurrent = false;  // the shown text was made with today's rules
  };
  // The shown form of a record's columns, and whether any differs from the stored one.
  struct ShownFields {
    std::string name;
    std::string title;
    std::string tags;
    std::optional<std::string> client;
    std::optional<std::string> summary;
    std::optional<std::string> app;
    std::string ocrText;
    bool differs = false;
  };
  // The store's helpers that make a row's shown form and keep its words, which the stages call
  // back, each inside the step's write transaction.
  struct Words {
    // Makes row `id`'s shown text again and keeps its words in the indexes `kind` writes: the new
    // ones while the file is converted, else the current ones.
    std::function<void(std::int64_t id, Conversion kind)> remakeShown;
    // Takes row `id`'s words out of both indexes `kind` keeps, makes its shown text again and
    // indexes it.
    std::function<void(std::int64_t id, Conversion kind)> rewriteText;
    // Takes row `id`'s words out of both current indexes (outside a conversion).
    std::function<void(std::int64_t id)> dropWords;
    // Row `id` and its shown form; nothing when the row is gone.
    std::function<std::optional<std::pair<ScreenshotRecord, ShownFields>>(std::int64_t id)>
        shownRow;
  };

  // The stages' steps take the time each may hold the write lock from the upkeep
  // (`shownindex::StepContext::stepTime`).
  ScreenshotConversion(sqlite::Connection& db, Words words);
  ScreenshotConversion(const ScreenshotConversion&) = delete;
  ScreenshotConversion& operator=(const ScreenshotConversion&) = delete;

  // What making a row's shown text again and indexing it costs, about (0.2 ms measured at 100k
  // rows, and room for a commit's merge work): a step of the repair of outside writes takes as
  // many rows as its time allows at this cost.
  static constexpr std::chrono::microseconds repairRowTime{500};

  // Makes the new layout's tables, views and (empty) indexes beside those of the earlier one and
  // marks the file `convertingKey`, in one short transaction.
  static void beginConversion(sqlite::Connection& db);
  // Begins bringing a file whose indexes read the rows but whose stored index holds every row (a
  // layout no release wrote) to one whose stored index holds only the rows kept apart, in one
  // short transaction: the new stored index is made in the upkeep's steps (`storedConversion`).
  // A file without rows is marked with `storedApartKey` at once.
  static void beginStoredConversion(sqlite::Connection& db);
  // Makes the triggers that keep the indexes true under other writers, for the file's layout.
  static void keepOutsideEditTriggers(sqlite::Connection& db);

  // The upkeep's stages (see the table above), in its order of precedence.
  std::vector<shownindex::Stage> stages();
  // The whole layout, under the connection's lock. A read that a lock held elsewhere or the
  // deadline cut short fails the step (`sqlite::Connection::fail`) rather than guess.
  Layout layout();
  // The conversion the file is in (the one marker a write needs), under the connection's lock; a
  // read cut short fails the write rather than guess the layout.
  Conversion conversion();
  // At open: writes the capture-order key afresh when it is missing or stale and nothing waits
  // for the repair (which writes it when it ends).
  void markOrderUnlessRepairOwed();

 private:
  shownindex::Stage repairStage();
  shownindex::Stage conversionStage();
  shownindex::Stage freeingStage();
  shownindex::Stage mergingStage();
  shownindex::Stage rebuildingStage();
  // The rows awaiting the repair in `layout` (`screenshots::rowsAwaitingRepairSQL`), above id
  // `from`, at most `limit` of them, by id.
  std::vector<std::int64_t> unindexedRows(const Layout& layout, std::int64_t from,
                                          std::int64_t limit);
  // Whether an index holds words no view gives: of rows not kept apart (the stored index), of
  // rows that are gone, or of a row whose id such words were held for.
  bool strayWords(const Layout& layout);
  // Whether the triggers noted a row that took an id whose words an index held for no row.
  bool remakeNoted();
  // Whether an index holds words of rows not kept apart, or of rows that are gone, as `db` reads
  // the file: a look at the indexes whole.
  static bool wordsOfNoRow(sqlite::Connection& db, const Layout& layout);
  // `wordsOfNoRow`, looked at beside the store's connection when it can be.
  bool wordsOfNoRowBeside(const Layout& layout);
  // Makes both indexes again from their views, leaving out the rows awaiting the repair.
  void remakeIndexes(const Layout& layout);
  // Whether rows or words wait for the repair.
  bool repairOwed();
  // The first `limit` ids whose values `text` keeps aside.
  std::vector<std::int64_t> keptAside(const sqlite::FullText& text, std::int64_t limit);
  // One step of the repair, inside the step's write transaction of a file in `layout`, making
  // rows while `rows` allows (at most as many as `stepTime` holds at `repairRowTime` a row);
  // false once it has ended.
  // `strays`: what a look beside the store's connection found before the step's write, when
  // it looked (`wordsOfNoRowBeside`).
  bool repairStep(const Layout& layout, shownindex::StepPace::Rows& rows,
                  std::chrono::milliseconds stepTime, std::optional<bool> strays);
  // The rows the repair made before, as the claim's record tells them once it has begun (in this
  // process or another, whose owner stopped): its progress goes on from there. Under the lock.
  std::int64_t repairDoneBefore();
  // The rows the repair's progress counts at most.
  static constexpr std::int64_t mostRepairCounted = std::int64_t{1} << 22;
  // The bytes the new indexes of a conversion standing at `progress` still add to the file.
  std::uint64_t conversionWork(const shownindex::Progress& progress);
  // The conversion's finish, once the last row is made: the new indexes take the place of the
  // old ones.
  void switchLayouts(const shownindex::StepContext& context, const shownindex::Rebuild& rebuild);
  // Frees batches of the retired indexes' rows while `rows` allows (or drops an emptied index);
  // false when none were left. `tried`: the rows tried so far, the batch being deleted included.
  bool freeRetired(shownindex::StepPace::Rows& rows, int& tried);
  // What freeing the retired indexes must still do: their rows to delete and the indexes to drop,
  // as `db` reads the file; counted beside the store's connection when it can be.
  static std::int64_t retiredLeft(sqlite::Connection& db);
  std::int64_t retiredLeftBeside();

  sqlite::Connection* db_;
  Words words_;
  // The rows the repair made again, and all it had to (-1 before this object counted).
  std::int64_t repaired_ = 0;
  std::int64_t repairTotal_ = -1;
};

}  // namespace kelvo
