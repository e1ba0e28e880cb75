/*
 * Tracks which redaction rules an index of shown text was made under, and builds the upkeep stages
 * that make it again when those rules change. The record is one version number in a key-value
 * table, compared with `Redactor::rulesVersion`. The rebuild stage is due while the two differ,
 * and finishing it writes the current number, which ends its being due. Removing the number makes
 * the index due again, and an index with no rows can be marked without a rebuild.
 */
#include "Stores/ShownIndex.h"

#include <algorithm>
#include <charconv>

#include "Platform/Sqlite/SqliteFile.h"
#include "Platform/Sqlite/SqliteKeyValue.h"
#include "Redactor.h"

namespace kelvo::shownindex {
namespace {

using sqlite::Statement;

}  // namespace

// A version that could not be read counts as not current here; callers that must tell the two
// apart use `toldCurrent`.
bool current(sqlite::Connection& db, const std::string& table) {
  return toldCurrent(db, table).value_or(false);
}

std::optional<bool> toldCurrent(sqlite::Connection& db, const std::string& table) {
  const auto version = sqlite::keyvalue::read(db, table, versionKey);
  if (version.found == sqlite::keyvalue::Read::Found::cutShort) return std::nullopt;
  // A missing version is a definite false, not nothing. The comparison is of text, so under rules
  // version 7 only "7" matches, not "07".
  return version.found == sqlite::keyvalue::Read::Found::value &&
         version.value == std::to_string(Redactor::rulesVersion);
}

bool madeByNewer(const std::optional<std::string>& version) {
  if (!version) return false;
  long long value = 0;
  const char* end = version->data() + version->size();
  const auto [at, error] = std::from_chars(version->data(), end, value);
  // The whole text must be a number: under rules version 7, "8" is newer, while "7", "8x" and a
  // number too large for `long long` are not.
  return error == std::errc{} && at == end && value > Redactor::rulesVersion;
}

bool madeByNewer(sqlite::Connection& db, const std::string& table) {
  return madeByNewer(sqlite::keyvalue::get(db, table, versionKey));
}

void markCurrent(sqlite::Connection& db, const std::string& table) {
  sqlite::keyvalue::set(db, table, versionKey, std::to_string(Redactor::rulesVersion));
}

void markStale(sqlite::Connection& db, const std::string& table,
               const std::vector<std::string>& alsoKeys) {
  // One savepoint, so that the version never goes without the other keys that go with it.
  db.writeSavepoint([&] {
    sqlite::keyvalue::remove(db, table, versionKey);
    for (const auto& key : alsoKeys) sqlite::keyvalue::remove(db, table, key);
  });
}

bool currentWhenEmpty(sqlite::Connection& db, const std::string& table,
                      const std::vector<std::string>& tables) {
  auto guard = db.lock();
  auto due = [&] {
    if (current(db, table)) return false;
    for (const auto& rows : tables) {
      Statement st(db, "SELECT EXISTS (SELECT 1 FROM " + rows + ")");
      // EXISTS gives one row whenever it runs, so no row means the statement failed, and that
      // counts as not empty.
      if (!st.step() || st.columnInt64(0) != 0) return false;
    }
    return true;
  };
  if (!due()) return false;
  // Asked again inside the savepoint, because another connection may have added rows or a version
  // since the first look, which spares a write when nothing is due.
  return db.writeSavepoint([&] {
    if (!due()) return false;
    markCurrent(db, table);
    return true;
  });
}

void finishRebuild(const StepContext& context, const Rebuild& rebuild,
                   const std::function<void()>& beside) {
  context.db.writeSavepoint([&] {
    // Checked inside the savepoint: a process that no longer holds the claim must not mark the
    // index current or clear the progress of the one that does.
    if (!context.claimed()) return;
    rebuild.forget(context.db, context.table);
    context.end();
    markCurrent(context.db, context.table);
    if (beside) beside();
  });
}

Stage rebuildStage(RebuildStage spec) {
  // A caller's own `finish` replaces this one whole, so it has to write the version itself or the
  // stage stays due.
  if (!spec.finish) {
    spec.finish = [](const StepContext& context, const Rebuild& rebuild) {
      finishRebuild(context, rebuild);
    };
  }
  return upkeep::rebuildStage(std::move(spec));
}

// What the rest of a rebuild adds to the file system: the shown form of the rows not yet made,
// which holds about what the stored full-text index of the same rows holds (the same text with
// what is hidden replaced, indexed and kept the same way).
std::uint64_t textLeft(sqlite::Connection& db, const std::vector<std::string>& textTables,
                       const Progress& progress) {
  // A file that cannot tell its tables' sizes counts as text whole.
  const std::uint64_t text =
      sqlite::pageBytes(db, textTables)
          .value_or(static_cast<std::uint64_t>(sqlite::pragmaOf(db, "page_count")) *
                    sqlite::pageSizeOf(db));
  return shareLeft(text, progress);
}

namespace {

// The stages keep `db` by reference, so the connection must outlive them; the rest they need is
// copied or moved out of `store`.
std::vector<Stage> stagesOf(sqlite::Connection& db, Upkeep::Store store) {
  std::vector<Stage> stages;
  const std::string table = store.table;
  if (!store.mergedTables.empty()) {
    stages.push_back(mergeStage(db, {.mark = {table}, .tables = std::move(store.mergedTables)}));
  }
  auto finish = [beside = std::move(store.finish)](const StepContext& context,
                                                   const Rebuild& rebuild) {
    finishRebuild(context, rebuild, beside);
  };
  auto due = [&db, table] {
    const auto now = toldCurrent(db, table);
    // A version that could not be read tells nothing: the step fails as the read did.
    if (!now) db.fail();
    return !*now;
  };
  auto work = [&db, text = std::move(store.textTables)](const Progress& progress) {
    return textLeft(db, text, progress);
  };
  stages.push_back(rebuildStage({.due = std::move(due),
                                 .passes = std::move(store.passes),
                                 .beginStep = std::move(store.beginStep),
                                 .finish = std::move(finish),
                                 .work = std::move(work)}));
  return stages;
}

}  // namespace

// `store` is copied into `stagesOf`, not moved: arguments are evaluated in no fixed order, and a
// move could empty `store.table` before it is read.
Upkeep::Upkeep(sqlite::Connection& db, Store store, UpkeepOptions options)
    : upkeep::Upkeep(db, store.table, stagesOf(db, store), std::move(options)) {}

}  // namespace kelvo::shownindex
