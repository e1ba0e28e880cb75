#include "Stores/ShownIndex.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "Platform/Sqlite/SqliteKeyValue.h"
#include "Redactor.h"

namespace kelvo::shownindex {
namespace {

using sqlite::Statement;
using Clock = std::chrono::steady_clock;

// Where a rebuild of `pass` stands: "<version> <last id done>".
std::string cursorKey(const Pass& pass) {
  return "shown_rebuild_" + (pass.name.empty() ? pass.table : pass.name);
}

constexpr std::int64_t kNoneYet = std::numeric_limits<std::int64_t>::min();

// The last id a rebuild under today's rules made, or `kNoneYet` when none began.
std::int64_t cursorOf(sqlite::Connection& db, const std::string& table, const Pass& pass) {
  auto raw = sqlite::keyvalue::get(db, table, cursorKey(pass));
  if (!raw) return kNoneYet;
  const std::string version = std::to_string(Redactor::rulesVersion) + " ";
  if (!raw->starts_with(version)) return kNoneYet;
  std::int64_t id = 0;
  const char* begin = raw->data() + version.size();
  const char* end = raw->data() + raw->size();
  auto [ptr, ec] = std::from_chars(begin, end, id);
  if (ec != std::errc() || ptr != end) return kNoneYet;
  return id;
}

std::int64_t countOf(sqlite::Connection& db, const std::string& sql, std::int64_t bound) {
  Statement st(db, sql);
  st.bindInt64(1, bound);
  return st.tryStep() == Statement::Step::row ? st.columnInt64(0) : 0;
}

// The rows of the passes' tables, and those made up to `cursors`. The whole count reads the
// smallest index of a table; the rows up to a cursor are counted by reading the table itself.
Progress progressAt(sqlite::Connection& db, const std::vector<Pass>& passes,
                    const std::vector<std::int64_t>& cursors) {
  Progress told;
  for (std::size_t i = 0; i < passes.size(); ++i) {
    const std::string& name = passes[i].table;
    {
      Statement st(db, "SELECT count(*) FROM " + name);
      if (st.tryStep() == Statement::Step::row) told.total += st.columnInt64(0);
    }
    if (cursors[i] != kNoneYet) {
      told.done += countOf(db, "SELECT count(*) FROM " + name + " WHERE id <= ?", cursors[i]);
    }
  }
  return told;
}

}  // namespace

bool current(sqlite::Connection& db, const std::string& table) {
  return toldCurrent(db, table).value_or(false);
}

std::optional<bool> toldCurrent(sqlite::Connection& db, const std::string& table) {
  const auto version = sqlite::keyvalue::read(db, table, versionKey);
  if (version.found == sqlite::keyvalue::Read::Found::cutShort) return std::nullopt;
  return version.found == sqlite::keyvalue::Read::Found::value &&
         version.value == std::to_string(Redactor::rulesVersion);
}

bool madeByNewer(const std::optional<std::string>& version) {
  if (!version) return false;
  long long value = 0;
  const char* end = version->data() + version->size();
  const auto [at, error] = std::from_chars(version->data(), end, value);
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
      if (!st.step() || st.columnInt64(0) != 0) return false;
    }
    return true;
  };
  if (!due()) return false;
  return db.writeSavepoint([&] {
    if (!due()) return false;
    markCurrent(db, table);
    return true;
  });
}

Rebuild::Rebuild(std::vector<Pass> passes, std::chrono::milliseconds step)
    : passes_(std::move(passes)), pace_(step) {}

void Rebuild::forget(sqlite::Connection& db, const std::string& table) const {
  auto guard = db.lock();
  for (const auto& pass : passes_) sqlite::keyvalue::remove(db, table, cursorKey(pass));
}

bool Rebuild::makeRows(sqlite::Connection& db, const Pass& pass, const View& view,
                       std::int64_t& cursor, Progress& told, StepPace::Rows& pace) {
  const std::string next = "SELECT id FROM " + pass.table + " WHERE id > ? ORDER BY id LIMIT 64";
  bool more = true;
  // Each step makes one row at least, unless its own work before the rows (a merge) took its time.
  while (more && (pace.count == 0 || pace.anotherFits())) {
    std::vector<std::int64_t> ids;
    {
      Statement st(db, next);
      st.bindInt64(1, cursor);
      while (st.tryStep() == Statement::Step::row) ids.push_back(st.columnInt64(0));
    }
    more = !ids.empty();
    for (std::int64_t id : ids) {
      const auto before = Clock::now();
      pass.write(id, view);
      cursor = id;
      ++told.done;
      pace.made(Clock::now() - before);
      if (!pace.anotherFits()) break;
    }
  }
  return more;
}

Rebuild::Step Rebuild::step(sqlite::Connection& db, const std::string& table,
                            const std::function<bool(StepPace::Rows&)>& begin,
                            const std::function<void(const Progress&)>& end, const View& view) {
  Step out;
  // Where the rebuild stands is counted before the write begins when it is not where the last
  // step left it (the first step, or another process carried it on): counting the rows made
  // reads as much of the table, far longer than a step may keep the other writers waiting.
  std::vector<std::int64_t> seen;
  Progress seenTold;
  {
    auto guard = db.lock();
    for (const auto& pass : passes_) seen.push_back(cursorOf(db, table, pass));
    if (seen != cursors_) seenTold = progressAt(db, passes_, seen);
  }
  StepPace::Rows pace;
  Clock::time_point rowsMade;
  Progress told = told_;
  std::vector<std::int64_t> cursors;
  db.writeSavepoint([&] {
    // The step's time runs from when it has the write lock: the wait for another writer's commit
    // held nothing, and counted it would leave the step a row and tell a hold it never had.
    pace = pace_.begin(Clock::now());
    if (begin && !begin(pace)) return;
    out.ran = true;
    // Where the rebuild stands is read afresh: another process or object may have carried it on.
    for (const auto& pass : passes_) cursors.push_back(cursorOf(db, table, pass));
    // Counted again only when it moved since the count above.
    if (cursors != cursors_) told = cursors == seen ? seenTold : progressAt(db, passes_, cursors);
    for (std::size_t i = 0; i < passes_.size() && !out.more; ++i) {
      out.more = makeRows(db, passes_[i], view, cursors[i], told, pace);
      sqlite::keyvalue::set(
          db, table, cursorKey(passes_[i]),
          std::to_string(Redactor::rulesVersion) + " " + std::to_string(cursors[i]));
    }
    // Rows added since the count are made too: the total follows them.
    told.total = std::max(told.total, told.done);
    if (!out.more) told.done = told.total;
    if (end) end(told);
    rowsMade = Clock::now();
  });
  if (!out.ran) return out;
  cursors_ = cursors;
  told_ = told;
  pace_.committed(pace, Clock::now() - rowsMade);
  out.held = Clock::now() - pace.start;
  told_.longestStep = std::max(told_.longestStep, out.held);
  out.progress = told_;
  return out;
}

}  // namespace kelvo::shownindex
