#include "Stores/ScreenshotConversion.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "Platform/Clock.h"
#include "Platform/Sqlite/FtsMerge.h"
#include "Platform/Sqlite/SqliteFile.h"
#include "Platform/Sqlite/SqliteSchema.h"
#include "Stores/ScreenshotSchema.h"

namespace kelvo {

using namespace screenshots;
using sqlite::Statement;

namespace {

// `look` (a read of the file whole) on a read-only connection of its own, outside the store's
// connection and its write: neither the store's other users nor other processes' writers wait for
// it. A file that connection cannot read (a store in memory, a read cut short) is looked at on
// the store's.
template <class Look>
auto beside(sqlite::Connection& store, Look look) {
  if (auto own = sqlite::Connection::openReadOnly(store.path(), sqlite::Origin::own)) {
    try {
      return look(*own);
    } catch (const StoreError&) {
    }
  }
  auto guard = store.lock();
  return look(store);
}

// Whether the file holds `key`; nothing when a lock held elsewhere or the connection's deadline
// cut the read short, which tells neither.
std::optional<bool> toldHasKey(sqlite::Connection& db, const char* key) {
  const auto read = sqlite::keyvalue::read(db, shownVersionTable, key);
  if (read.found == sqlite::keyvalue::Read::Found::cutShort) return std::nullopt;
  return read.found == sqlite::keyvalue::Read::Found::value;
}

}  // namespace

void ScreenshotConversion::beginConversion(sqlite::Connection& db) {
  if (sqlite::keyvalue::get(db, shownVersionTable, convertingKey)) return;
  db.writeSavepoint([&] {
    if (sqlite::keyvalue::get(db, shownVersionTable, convertingKey)) return;
    db.exec(std::string(kCreateStoredApart) + kCreateShownText + createIndexedView() +
            createShownView() + createNextFTS() +
            "DELETE FROM screenshots_stored_apart; DELETE FROM screenshots_shown_text;");
    sqlite::keyvalue::set(db, shownVersionTable, convertingKey, "1");
  });
}

void ScreenshotConversion::beginStoredConversion(sqlite::Connection& db) {
  auto done = [&] {
    return sqlite::keyvalue::get(db, shownVersionTable, storedApartKey) ||
           sqlite::keyvalue::get(db, shownVersionTable, convertingKey);
  };
  if (done()) return;
  db.writeSavepoint([&] {
    // Another process may have begun since the look above.
    if (done()) return;
    // The view the stored index reads gives only the rows kept apart from now on: the earlier
    // index answers from its own words (a search reads no text through it) and the writes take
    // a row's words out of it as the connection's view of every row gives them.
    std::string script =
        "DELETE FROM screenshots_stored_apart; DROP VIEW IF EXISTS screenshots_indexed;" +
        createIndexedView();
    bool empty = true;
    {
      Statement rows(db, "SELECT EXISTS (SELECT 1 FROM screenshots)");
      empty = rows.step() && rows.columnInt64(0) == 0;
    }
    if (!empty) script += createNextStoredFTS();
    db.exec(script);
    // A file without rows (a new one) has nothing to bring over.
    if (empty) {
      sqlite::keyvalue::set(db, shownVersionTable, storedApartKey, "1");
    } else {
      sqlite::keyvalue::set(db, shownVersionTable, convertingKey, storedConversion);
    }
  });
}

void ScreenshotConversion::keepOutsideEditTriggers(sqlite::Connection& db) {
  const auto converting = sqlite::keyvalue::get(db, shownVersionTable, convertingKey);
  std::vector<sqlite::FullText> texts;
  std::vector<std::string> copies;
  if (!converting) {
    texts = {storedWords(), shownWords()};
  } else if (*converting == storedConversion) {
    // The earlier stored index holds every row's words, as the row gives them.
    texts = {nextStoredWords(),
             shownWords(),
             {"screenshots_fts", "(SELECT " + storedColumnsSQL() + " FROM screenshots s)",
              kIndexedColumns}};
  } else {
    texts = {nextStoredWords(), nextShownWords()};
    copies = {"screenshots_fts", "screenshots_shown_fts"};
  }
  // A file made before a trigger was gains it here, at its next open.
  db.exec(std::string(kCreateShownAside) + kCreateStoredAside);
  for (const auto& [name, sql] : outsideWriteTriggers(texts, copies)) {
    if (schemaSQL(db, name) == sql) continue;
    db.exec("DROP TRIGGER IF EXISTS " + name + "; " + sql + ";");
  }
}

// ---- upkeep ---------------------------------------------------------------------

ScreenshotConversion::ScreenshotConversion(sqlite::Connection& db, Words words)
    : db_(&db), words_(std::move(words)) {}

std::vector<shownindex::Stage> ScreenshotConversion::stages() {
  // Rows another program wrote or changed are repaired first: until then searches miss them.
  return {repairStage(), conversionStage(), freeingStage(), mergingStage(), rebuildingStage()};
}

ScreenshotConversion::Layout ScreenshotConversion::layout() {
  auto guard = db_->lock();
  // Each read below tells whether a lock held elsewhere or the deadline cut it short (nothing
  // then), noted as it failed: after a call that succeeded, SQLite's error code means nothing.
  // Such a read tells nothing of the layout, so the step fails with that read's failure, before
  // any later read waits for the same lock.
  auto whole = [&](auto told) {
    if (!told) db_->fail();
    return *told;
  };
  Layout out;
  out.ordered = whole(toldCaptureOrderHolds(*db_));
  out.conversion = whole(toldConversion(*db_));
  out.storedApart = whole(toldHasKey(*db_, storedApartKey));
  out.retired = whole(sqlite::toldHasTable(*db_, kRetiredFTS)) ||
                whole(sqlite::toldHasTable(*db_, kRetiredShownFTS));
  // Rows deleted during a conversion left their words in the new indexes' segments: the merge
  // that takes them out is owed until it has ended, whatever process ends it. (These reads
  // throw their own failure.)
  out.mergeOwed = sqlite::mergeOwed(*db_, afterSwitchMergeMark()) ||
                  sqlite::mergeOwed(*db_, deletesMergeMark());
  out.shownCurrent = whole(shownindex::toldCurrent(*db_, shownVersionTable));
  return out;
}

// ---- the upkeep's stages, each due while its markers are present ----

shownindex::Stage ScreenshotConversion::repairStage() {
  struct State {
    bool ended =
        false;  // the last step ended the repair: once it committed, its counts start afresh
    // Whether words no view gives wait, looked at before a step that begins the repair.
    std::optional<bool> strays;
  };
  auto state = std::make_shared<State>();
  return shownindex::pacedStage(
      {.due = [](const shownindex::View& view) { return !view.as<Layout>().ordered; },
       .before =
           [this, state](const shownindex::View& view) {
             state->strays.reset();
             if (!sqlite::keyvalue::get(*db_, shownVersionTable, kRepairKey)) {
               state->strays = wordsOfNoRowBeside(view.as<Layout>());
             }
             auto guard = db_->lock();
             if (repairTotal_ >= 0) return;
             repaired_ = std::max(repaired_, repairDoneBefore());
             repairTotal_ =
                 repaired_ +
                 static_cast<std::int64_t>(
                     unindexedRows(view.as<Layout>(), repairFrom(*db_), mostRepairCounted).size());
           },
       .body =
           [this, state](const shownindex::StepContext& context, shownindex::StepPace::Rows& rows,
                         const shownindex::View& view) {
             // Another owner may have carried the repair on since the count above.
             repaired_ = std::max(repaired_, repairDoneBefore());
             state->ended = !repairStep(view.as<Layout>(), rows, context.stepTime, state->strays);
             repairTotal_ = std::max(repairTotal_, repaired_);
             const shownindex::Progress progress{state->ended ? repairTotal_ : repaired_,
                                                 repairTotal_};
             if (state->ended) {
               context.end();
             } else {
               context.note(progress);
             }
             return progress;
           },
       .after =
           [this, state](std::chrono::steady_clock::duration) {
             if (!state->ended) return;
             repaired_ = 0;
             repairTotal_ = -1;
           }});
}

namespace {
// The indexes a conversion of `kind` fills, which take the earlier ones' names at the switch.
std::vector<std::string> newIndexes(ScreenshotConversion::Conversion kind) {
  switch (kind) {
    case ScreenshotConversion::Conversion::whole:
      return {kNextFTS, kNextShownFTS};
    case ScreenshotConversion::Conversion::stored:
      return {kNextFTS};
    case ScreenshotConversion::Conversion::none:
      break;
  }
  return {};
}
}  // namespace

shownindex::Stage ScreenshotConversion::conversionStage() {
  return shownindex::rebuildStage(
      {.due =
           [](const shownindex::View& view) {
             return view.as<Layout>().conversion != Conversion::none;
           },
       .passes = {{.table = "screenshots",
                   .write =
                       [this](std::int64_t id, const shownindex::View& view) {
                         words_.remakeShown(id, view.as<Layout>().conversion);
                       },
                   .name = kConversionPass}},
       .mergedInSteps =
           [](const shownindex::View& view) { return newIndexes(view.as<Layout>().conversion); },
       .finish = [this](const shownindex::StepContext& context,
                        const shownindex::Rebuild& rebuild) { switchLayouts(context, rebuild); },
       // The new indexes grow beside the earlier ones until the switch: without room for them
       // the conversion waits, and the store goes on in the layout it has.
       .work = [this](const shownindex::Progress& progress) { return conversionWork(progress); }});
}

shownindex::Stage ScreenshotConversion::freeingStage() {
  struct State {
    int tried = 0;  // the rows of the step, the batch being deleted included
    bool ended = false;
    // What freeing must reach, counted before its first step in this object, and how far it got.
    shownindex::Progress progress{0, -1, {}};
    shownindex::Progress made;  // the step's, until it committed
  };
  auto state = std::make_shared<State>();
  return shownindex::pacedStage(
      {.due = [](const shownindex::View& view) { return view.as<Layout>().retired; },
       .before =
           [this, state] {
             if (state->progress.total >= 0) return;
             // Counted outside the write, as it reads the retired tables whole. A record whose
             // rows left are the rows left is this freeing's own, from a process that stopped: it
             // goes on from there.
             const std::int64_t left = retiredLeftBeside();
             auto guard = db_->lock();
             const auto record = shownindex::upkeepRecord(*db_, shownVersionTable);
             state->progress.done = 0;
             state->progress.total = left;
             if (record && record->done >= 0 && record->total - record->done == left) {
               state->progress.done = record->done;
               state->progress.total = record->total;
             }
           },
       .body =
           [this, state](const shownindex::StepContext& context, shownindex::StepPace::Rows& rows) {
             state->tried = 0;
             state->ended = !freeRetired(rows, state->tried);
             // Kept once the step has committed: a step that fails changed nothing.
             auto& progress = state->made;
             progress = state->progress;
             progress.done = state->ended ? progress.total
                                          : std::min(progress.total, progress.done + rows.count);
             if (state->ended) {
               context.end();
             } else {
               context.note(progress);
             }
             return progress;
           },
       // Giving the pages back writes them out at the commit as the deletes' pages are: the pace
       // counts it with the commit.
       .atCommit = [this] { sqlite::givePagesBack(*db_); },
       .after =
           [state](std::chrono::steady_clock::duration) {
             state->progress = state->ended ? shownindex::Progress{0, -1, {}} : state->made;
           },
       .tried = [state] { return state->tried; }});
}

shownindex::Stage ScreenshotConversion::mergingStage() {
  return shownindex::mergeStage(
      *db_,
      {.mark = deletesMergeMark(),
       .tables = {"screenshots_fts", shownFTS},
       .due = [](const shownindex::View& view) { return view.as<Layout>().mergeOwed; },
       .ended =
           [this] { sqlite::keyvalue::remove(*db_, shownVersionTable, kMergeAfterSwitchKey); }});
}

shownindex::Stage ScreenshotConversion::rebuildingStage() {
  return shownindex::rebuildStage(
      {.due = [](const shownindex::View& view) { return !view.as<Layout>().shownCurrent; },
       .passes = {{.table = "screenshots",
                   .write =
                       [this](std::int64_t id, const shownindex::View& view) {
                         words_.remakeShown(id, view.as<Layout>().conversion);
                       }}},
       .work =
           [this](const shownindex::Progress& progress) {
             return shownindex::textLeft(*db_, sqlite::ftsTables(shownFTS), progress);
           }});
}

std::uint64_t ScreenshotConversion::conversionWork(const shownindex::Progress& progress) {
  // What the conversion makes: the new shown index, which holds the words of every row as the
  // earlier stored index does (without its copy of the text); the shown text of the rows the
  // redactor changes; and the new stored index of the rows kept apart (a URL, a caption or a
  // hidden value), which are most rows where screenshots carry URLs. The words are weighed from
  // the earlier index's tables, the shares from a sample of rows spread over the file. A file
  // that cannot tell its tables' sizes counts its pages whole.
  auto guard = db_->lock();
  const std::uint64_t pages =
      static_cast<std::uint64_t>(sqlite::pragmaOf(*db_, "page_count")) * sqlite::pageSizeOf(*db_);
  const auto shownBytes = sqlite::pageBytes(*db_, sqlite::ftsTables(shownFTS));
  const auto storedBytes = sqlite::pageBytes(*db_, sqlite::ftsTables("screenshots_fts"));
  if (!storedBytes) return pages;
  // A file of the release before the shown index has only the empty one its open made: the words
  // of its stored index stand for them, as they do for the rows an earlier shown index lacks.
  const auto words = static_cast<double>(std::max(shownBytes.value_or(0), *storedBytes));
  std::int64_t rows = 0;
  std::int64_t low = 0;
  std::int64_t high = 0;
  {
    Statement st(*db_,
                 "SELECT count(*), coalesce(min(id), 0), coalesce(max(id), 0) FROM screenshots");
    if (st.step()) {
      rows = st.columnInt64(0);
      low = st.columnInt64(1);
      high = st.columnInt64(2);
    }
  }
  if (rows <= 0) return 0;
  constexpr int kSample = 64;
  int sampled = 0;
  int apart = 0;
  double shownText = 0;
  double rowText = 0;
  for (int i = 0; i < kSample; ++i) {
    // Spread by the golden ratio's fractions rather than at even steps, whose period could match
    // one of the rows' own (every tenth row a browser's, say) and see none or all of them.
    const double at = std::fmod(0.6180339887498949 * (i + 1), 1.0);
    Statement next(*db_, "SELECT id FROM screenshots WHERE id >= ? ORDER BY id LIMIT 1");
    next.bindInt64(1, low + static_cast<std::int64_t>(at * static_cast<double>(high - low)));
    if (!next.step()) break;
    const auto sample = words_.shownRow(next.columnInt64(0));
    if (!sample) continue;
    ++sampled;
    const ScreenshotRecord* row = &sample->first;
    const ShownFields& shown = sample->second;
    if (shown.differs || !row->url.value_or("").empty() || row->caption) ++apart;
    const auto textOf = [](const auto&... texts) {
      double bytes = 0;
      ((bytes += static_cast<double>(texts.size())), ...);
      return bytes;
    };
    rowText += textOf(row->ocrText, row->title.value_or(""), row->url.value_or(""),
                      row->summary.value_or(""), row->caption.value_or(""));
    if (shown.differs) {
      shownText += textOf(shown.name, shown.title, shown.tags, shown.client.value_or(""),
                          shown.summary.value_or(""), shown.app.value_or(""), shown.ocrText);
    }
  }
  const double apartShare = sampled > 0 ? static_cast<double>(apart) / sampled : 1.0;
  // The shown text is weighed as the share of the rows' own pages its sample's text takes.
  const double textPages =
      static_cast<double>(sqlite::pageBytes(*db_, {"screenshots"}).value_or(pages));
  const double textShare = rowText > 0 ? std::min(1.0, shownText / rowText) : 0.0;
  const bool storedOnly = conversion() == Conversion::stored;
  // The indexes made a step at a time hold their words in a few segments a level (the steps
  // merge them as they go), which take up to an eighth more than the earlier index's words.
  const double indexes = ((storedOnly ? 0.0 : words) + apartShare * words) * 9 / 8;
  const double made = indexes + (storedOnly ? 0.0 : textShare * textPages);
  return shownindex::shareLeft(static_cast<std::uint64_t>(made), progress);
}

void ScreenshotConversion::switchLayouts(const shownindex::StepContext& context,
                                         const shownindex::Rebuild& rebuild) {
  db_->writeSavepoint([&] {
    const auto view = context.claimed();
    if (!view) return;
    const Conversion kind = view->as<Layout>().conversion;
    // A conversion of the stored index alone leaves the shown index (and its rules) as they are.
    const bool storedOnly = kind == Conversion::stored;
    // The triggers name the indexes: they are made again for the layout the switch leaves.
    for (const auto& trigger : outsideWriteTriggerNames()) {
      db_->exec("DROP TRIGGER IF EXISTS " + trigger);
    }
    // The new indexes merge at commit again, as every other index of the store does.
    for (const auto& table : newIndexes(kind)) {
      sqlite::mergeAtCommit(*db_, table, true);
    }
    // Only names change: the readers' next snapshot finds the new indexes where the earlier ones
    // were, and `storedApartKey` tells them how to read the stored text.
    db_->exec(storedOnly
                  ? std::string("ALTER TABLE screenshots_fts RENAME TO ") + kRetiredFTS +
                        "; ALTER TABLE " + kNextFTS + " RENAME TO screenshots_fts;"
                  : std::string("ALTER TABLE screenshots_fts RENAME TO ") + kRetiredFTS +
                        "; ALTER TABLE screenshots_shown_fts RENAME TO " + kRetiredShownFTS +
                        "; ALTER TABLE " + kNextFTS + " RENAME TO screenshots_fts; ALTER TABLE " +
                        kNextShownFTS + " RENAME TO screenshots_shown_fts;");
    rebuild.forget(*db_, shownVersionTable);
    // A merge owed for rows deleted meanwhile stays owed: the next steps run it (`merging`).
    sqlite::keyvalue::remove(*db_, shownVersionTable, convertingKey);
    sqlite::keyvalue::remove(*db_, shownVersionTable,
                             shownindex::Rebuild::cursorKey("screenshots"));
    sqlite::keyvalue::set(*db_, shownVersionTable, storedApartKey, "1");
    if (!storedOnly) shownindex::markCurrent(*db_, shownVersionTable);
    keepOutsideEditTriggers(*db_);
  });
}

namespace {

// A table FTS5 keeps a retired index's rows in, and the rows of it freeing deletes (all but what
// opening the index reads: its structure, averages and settings), by `key`.
struct RetiredPart {
  std::string table;
  std::string key;
  std::string where;
};

std::vector<RetiredPart> retiredParts(const std::string& name) {
  return {{name + "_content", "id", ""},
          {name + "_docsize", "id", ""},
          {name + "_data", "id", " WHERE id > 10"},
          {name + "_idx", "segid, term", ""}};
}

}  // namespace

std::int64_t ScreenshotConversion::retiredLeft(sqlite::Connection& db) {
  // Each row to delete, and each index to drop.
  std::int64_t left = 0;
  for (const char* retired : {kRetiredFTS, kRetiredShownFTS}) {
    if (!hasTable(db, retired)) continue;
    ++left;
    for (const auto& part : retiredParts(retired)) {
      if (!hasTable(db, part.table)) continue;
      Statement st(db, "SELECT count(*) FROM " + part.table + part.where);
      if (st.step()) left += st.columnInt64(0);
    }
  }
  return left;
}

// The count reads the retired indexes whole, a second and more at a hundred thousand rows: beside
// the store's connection, the store's other users (a capture) do not wait for it.
std::int64_t ScreenshotConversion::retiredLeftBeside() {
  return beside(*db_, [](sqlite::Connection& db) { return retiredLeft(db); });
}

bool ScreenshotConversion::freeRetired(shownindex::StepPace::Rows& rows, int& tried) {
  // The retired indexes' rows go in batches, as many a step as its pace allows, straight from the
  // tables FTS5 keeps them in (secure_delete zeroes their pages, written out at the commit). The
  // indexes are dropped once all but what opening them reads is gone from both, each in a step of
  // its own: a drop cannot be split, and on a disk whose room the drop needs it waits alone,
  // the rows of both freed in the room there was.
  const std::vector<const char*> retired = {kRetiredFTS, kRetiredShownFTS};
  for (const char* index : retired) {
    if (!hasTable(*db_, index)) continue;
    for (const auto& part : retiredParts(index)) {
      if (!hasTable(*db_, part.table)) continue;
      const std::string sql = "DELETE FROM " + part.table + " WHERE (" + part.key +
                              ") IN (SELECT " + part.key + " FROM " + part.table + part.where +
                              " ORDER BY " + part.key + " LIMIT ?)";
      for (;;) {
        // A batch is a few pages' worth whatever the table holds, fewer after a step that found
        // no room.
        const int batch = static_cast<int>(
            std::clamp<std::int64_t>(kFreeBatch, 1, std::max(1, rows.most - rows.count)));
        if (rows.count > 0 && !rows.anotherFits(batch)) return true;
        tried = rows.count + batch;
        const auto before = rows.now();
        Statement st(*db_, sql);
        st.bindInt64(1, batch);
        st.step();
        const auto freed = static_cast<int>(db_->changes());
        if (freed == 0) break;
        rows.made(rows.now() - before, freed);
      }
    }
  }
  if (rows.count > 0) return true;
  for (const char* index : retired) {
    if (!hasTable(*db_, index)) continue;
    tried = 1;
    const auto before = rows.now();
    db_->exec(std::string("DROP TABLE ") + index);
    rows.made(rows.now() - before);
    return true;
  }
  return false;
}

ScreenshotConversion::Conversion ScreenshotConversion::conversion() {
  auto guard = db_->lock();
  if (const auto kind = toldConversion(*db_)) return *kind;
  // A read that failed tells nothing: a write then fails rather than guess the layout.
  db_->fail();
}

bool ScreenshotConversion::strayWords(const Layout& layout) {
  return remakeNoted() || wordsOfNoRow(*db_, layout);
}

bool ScreenshotConversion::remakeNoted() {
  return sqlite::keyvalue::get(*db_, shownVersionTable, kRemakeKey).has_value();
}

bool ScreenshotConversion::wordsOfNoRow(sqlite::Connection& db, const Layout& layout) {
  // The earlier layout wrote every row's words into the stored index itself; that index now
  // holds only the rows kept apart, and words of any other row are no view's to take out. Nor
  // are words an index holds for a row that is gone (removed before the file had its triggers),
  // or for one that took such a row's id since (the triggers note that: `remakeNoted`). Words
  // whose values are kept aside leave with them.
  if (!layout.storedApart || layout.conversion != Conversion::none) return false;
  Statement st(db,
               "SELECT EXISTS (SELECT 1 FROM screenshots_fts_docsize d WHERE d.id NOT IN (SELECT "
               "id FROM screenshots_indexed) AND NOT EXISTS (SELECT 1 FROM " +
                   std::string(kStoredAside) +
                   " k WHERE k.id = d.id)) OR EXISTS (SELECT 1 FROM screenshots_shown_fts_docsize "
                   "d WHERE NOT EXISTS (SELECT 1 FROM screenshots s WHERE s.id = d.id) AND NOT "
                   "EXISTS (SELECT 1 FROM " +
                   kShownAside + " k WHERE k.id = d.id))");
  return st.step() && st.columnInt64(0) != 0;
}

bool ScreenshotConversion::wordsOfNoRowBeside(const Layout& layout) {
  return beside(*db_, [&](sqlite::Connection& db) { return wordsOfNoRow(db, layout); });
}

void ScreenshotConversion::remakeIndexes(const Layout& layout) {
  // The rows awaiting the repair stay out of the indexes made again: their shown text is made
  // first, by the repair, and until then the view gives their stored text.
  const std::vector<std::int64_t> awaiting = unindexedRows(
      layout, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
  // Made again from their views, the indexes hold none of the values kept aside.
  db_->exec(
      "INSERT INTO screenshots_fts(screenshots_fts) VALUES('rebuild');"
      "INSERT INTO screenshots_shown_fts(screenshots_shown_fts) VALUES('rebuild');"
      "DELETE FROM " +
      std::string(kShownAside) + "; DELETE FROM " + kStoredAside + ";");
  for (std::int64_t id : awaiting) words_.dropWords(id);
  sqlite::keyvalue::remove(*db_, shownVersionTable, kRemakeKey);
  // The words the indexes held for no row leave the file with a merge.
  sqlite::markMergeOwed(*db_, deletesMergeMark());
}

std::vector<std::int64_t> ScreenshotConversion::unindexedRows(const Layout& layout,
                                                              std::int64_t from,
                                                              std::int64_t limit) {
  std::vector<std::int64_t> ids;
  std::int64_t madeUpTo = 0;
  if (layout.conversion == Conversion::whole) {
    const auto made = conversionMadeUpTo(*db_);
    if (!made) db_->fail();  // a read cut short tells nothing
    madeUpTo = *made;
  }
  auto st =
      db_->prepareCached(rowsAwaitingRepairSQL(layout.conversion, layout.shownCurrent, madeUpTo));
  st->bindInt64(1, from).bindInt64(2, limit);
  while (st->step()) ids.push_back(st->columnInt64(0));
  return ids;
}

std::vector<std::int64_t> ScreenshotConversion::keptAside(const sqlite::FullText& text,
                                                          std::int64_t limit) {
  std::vector<std::int64_t> ids;
  auto st = db_->prepareCached("SELECT id FROM " + text.kept + " ORDER BY id LIMIT ?");
  st->bindInt64(1, limit);
  while (st->step()) ids.push_back(st->columnInt64(0));
  return ids;
}

bool ScreenshotConversion::repairOwed() {
  auto guard = db_->lock();
  if (sqlite::keyvalue::get(*db_, shownVersionTable, kRepairKey)) return true;
  const Layout now = layout();
  return strayWords(now) || !keptAside(storedWords(), 1).empty() ||
         !keptAside(shownWords(), 1).empty() || !unindexedRows(now, repairFrom(*db_), 1).empty();
}

void ScreenshotConversion::markOrderUnlessRepairOwed() {
  auto guard = db_->lock();
  if (captureOrderFrom(*db_) || repairOwed()) return;
  db_->writeSavepoint([&] { markCaptureOrder(*db_); });
}

// A repair begun (its place is kept) is the only work stepped until it ends, so the claim's
// record is its own: what it says is done was done, by this owner or one before it.
std::int64_t ScreenshotConversion::repairDoneBefore() {
  if (!sqlite::keyvalue::get(*db_, shownVersionTable, kRepairKey)) return 0;
  const auto record = shownindex::upkeepRecord(*db_, shownVersionTable);
  return record ? std::min(record->done, mostRepairCounted) : 0;
}

bool ScreenshotConversion::repairStep(const Layout& layout, shownindex::StepPace::Rows& rows,
                                      std::chrono::milliseconds stepTime,
                                      std::optional<bool> strays) {
  const bool begun = sqlite::keyvalue::get(*db_, shownVersionTable, kRepairKey).has_value();
  const std::int64_t from = repairFrom(*db_);
  auto setCursor = [&](std::int64_t id) {
    sqlite::keyvalue::set(*db_, shownVersionTable, kRepairKey, std::to_string(id));
  };
  // Words that no view gives can only leave by making the index again from its view, which gives
  // the rows kept apart: a step of its own. Whether there are any reads the indexes whole, which
  // at a hundred thousand rows takes longer than a step may hold the write lock: it was looked
  // at beside the store's connection before the write. The triggers note under the lock what
  // other programs' writes since left; the store's own writers leave no such words.
  if (!begun &&
      (remakeNoted() || strays.value_or(false) || (!strays && wordsOfNoRow(*db_, layout)))) {
    remakeIndexes(layout);
    setCursor(from);
    return true;
  }
  const std::int64_t most = std::max<std::int64_t>(1, stepTime / repairRowTime);
  // The words of the rows another program changed or removed leave the indexes first, with the
  // values each was given, which were kept aside: the rows that remain then lack their words as
  // below. One at a time costs what the row's rewrite does, and the step counts it so. Values
  // that no longer tell what the index holds (a writer replaced the row's words meanwhile) can
  // only be mended by making the indexes again, which the step does instead; a file being
  // brought over keeps values for its shown index alone, which no such writer writes.
  for (const sqlite::FullText& text : {storedWords(), shownWords()}) {
    const auto kept = keptAside(text, most);
    if (kept.empty()) continue;
    if (layout.conversion == Conversion::none && !sqlite::keptValuesHold(*db_, text)) {
      remakeIndexes(layout);
      setCursor(from);
      return true;
    }
    for (std::int64_t id : kept) {
      const auto before = rows.now();
      sqlite::dropWords(*db_, text, id, sqlite::KeptValues::hold);
      rows.made(rows.now() - before);
      if (!rows.anotherFits()) break;
    }
    setCursor(from);
    return true;
  }
  const std::vector<std::int64_t> ids = unindexedRows(layout, from, most);
  if (ids.empty()) {
    sqlite::keyvalue::remove(*db_, shownVersionTable, kRepairKey);
    markCaptureOrder(*db_);
    return false;
  }
  // The words of each row left the indexes with the other program's change (or never came): its
  // shown text is made again and its words go in as the views now give them. The commit writes
  // the rows' words out and now and then a share of the index's merge work: the rows stop where
  // the last commits tell that the commit would cross the step's time.
  std::int64_t last = from;
  for (std::int64_t id : ids) {
    const auto before = rows.now();
    words_.rewriteText(id, layout.conversion);
    rows.made(rows.now() - before);
    ++repaired_;
    last = id;
    if (!rows.anotherFits()) break;
  }
  setCursor(last);
  return true;
}

}  // namespace kelvo
