#include "ShownIndex.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include <unistd.h>

#include <sqlite3.h>

#include "Redactor.h"

namespace kelvo::shownindex {
namespace {

using sqlite::Statement;
using Clock = std::chrono::steady_clock;

// Where a rebuild of `pass` stands: "<version> <last id done>".
std::string cursorKey(const Pass& pass) {
  return "shown_rebuild_" + (pass.name.empty() ? pass.table : pass.name);
}

void setValue(sqlite::Connection& db, const std::string& table, const std::string& key,
              const std::string& text) {
  Statement st(db, "INSERT OR REPLACE INTO " + table + "(key, value) VALUES(?, ?)");
  st.bindText(1, key).bindText(2, text);
  st.step();
}

void removeValue(sqlite::Connection& db, const std::string& table, const std::string& key) {
  Statement st(db, "DELETE FROM " + table + " WHERE key = ?");
  st.bindText(1, key);
  st.step();
}

constexpr std::int64_t kNoneYet = std::numeric_limits<std::int64_t>::min();

// The last id a rebuild under today's rules made, or `kNoneYet` when none began.
std::int64_t cursorOf(sqlite::Connection& db, const std::string& table, const Pass& pass) {
  auto raw = value(db, table, cursorKey(pass));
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

// The statements that move a row's words between a view and its index, made once per index.
struct WordStatements {
  int columns = 0;
  std::string read;  // the row's values in the view
  std::string held;  // the same, only when the index holds the row
  std::string drop;
  std::string add;
};

WordStatements wordStatements(const FullText& text) {
  WordStatements out;
  out.columns = 1 + static_cast<int>(std::count(text.columns.begin(), text.columns.end(), ','));
  std::string marks = "?";
  for (int i = 0; i < out.columns; ++i) marks += ", ?";
  out.read = "SELECT " + text.columns + " FROM " + text.view + " WHERE id = ?1";
  out.held = out.read + " AND EXISTS (SELECT 1 FROM " + text.index + "_docsize WHERE id = ?1)";
  out.drop = "INSERT INTO " + text.index + "(" + text.index + ", rowid, " + text.columns +
             ") VALUES('delete', " + marks + ")";
  out.add = "INSERT INTO " + text.index + "(rowid, " + text.columns + ") VALUES(" + marks + ")";
  return out;
}

// Writes with `to` the values `from` reads for row `id`; false when it reads none.
bool copyWords(sqlite::Connection& db, int columns, const std::string& from, const std::string& to,
               std::int64_t id) {
  std::vector<std::optional<std::string>> values;
  {
    auto st = db.prepareCached(from);
    st->bindInt64(1, id);
    if (!st->step()) return false;
    for (int i = 0; i < columns; ++i) values.push_back(st->columnOptionalText(i));
  }
  auto st = db.prepareCached(to);
  st->bindInt64(1, id);
  for (int i = 0; i < columns; ++i)
    st->bindOptionalText(i + 2, values[static_cast<std::size_t>(i)]);
  st->step();
  return true;
}

}  // namespace

std::optional<std::string> value(sqlite::Connection& db, const std::string& table,
                                 const std::string& key) {
  auto guard = db.lock();
  // Kept prepared: the screenshot store reads its capture-order key at every insert and search.
  auto st = db.tryPrepareCached("SELECT value FROM " + table + " WHERE key = ?");
  if (!st) return std::nullopt;
  try {
    (*st)->bindText(1, key);
  } catch (const StoreError&) {
    return std::nullopt;
  }
  if ((*st)->tryStep() != Statement::Step::row) return std::nullopt;
  return (*st)->columnOptionalText(0);
}

bool current(sqlite::Connection& db, const std::string& table) {
  return value(db, table, versionKey) == std::to_string(Redactor::rulesVersion);
}

bool dropWords(sqlite::Connection& db, const FullText& text, std::int64_t id) {
  const WordStatements sql = wordStatements(text);
  auto guard = db.lock();
  // Only a row the index holds is taken out of it: taking out words it never got would leave it
  // damaged.
  return copyWords(db, sql.columns, sql.held, sql.drop, id);
}

void addWords(sqlite::Connection& db, const FullText& text, std::int64_t id) {
  const WordStatements sql = wordStatements(text);
  auto guard = db.lock();
  copyWords(db, sql.columns, sql.read, sql.add, id);
}

void replaceWords(sqlite::Connection& db, const FullText& text, std::int64_t id,
                  const std::function<void()>& change) {
  auto guard = db.lock();
  dropWords(db, text, id);
  change();
  addWords(db, text, id);
}

// SQLite copies the write-ahead log back into the database file once a commit has let it grow
// past the connection's threshold, inside that commit's own call but after the write lock is let
// go: other connections write meanwhile. A step timed around its commit would count that copy
// (tens of milliseconds), and a rebuild step writes enough to bring one every step or two. So
// while a step runs, its commit only notes how long the log has grown, and the same passive
// copy runs after the step has ended. The connection's own threshold comes back afterwards
// (the file has no setting of its own for it).
CheckpointsBetweenSteps::CheckpointsBetweenSteps(sqlite::Connection& db) : db_(db) {
  auto guard = db_.lock();
  Statement st(db_, "PRAGMA wal_autocheckpoint");
  if (st.tryStep() == Statement::Step::row) threshold_ = st.columnInt64(0);
  if (threshold_ > 0) sqlite3_wal_hook(db_.handle(), &noteFrames, this);
}

CheckpointsBetweenSteps::~CheckpointsBetweenSteps() {
  if (threshold_ <= 0) return;
  auto guard = db_.lock();
  sqlite3_wal_autocheckpoint(db_.handle(), static_cast<int>(threshold_));
}

// Copies the log back when the last commit left it past the threshold. A copy that cannot
// finish now (a reader holds the log) is left to the next one, as SQLite's own would be.
void CheckpointsBetweenSteps::afterStep() {
  if (threshold_ <= 0 || frames_ < threshold_) return;
  auto guard = db_.lock();
  sqlite3_wal_checkpoint_v2(db_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
  frames_ = 0;
}

int CheckpointsBetweenSteps::noteFrames(void* self, ::sqlite3*, const char*, int frames) {
  static_cast<CheckpointsBetweenSteps*>(self)->frames_ = frames;
  return SQLITE_OK;
}

// ---- the claim and the progress record ----

namespace {

std::string upkeepText(const UpkeepRecord& record) {
  char when[32];
  auto [end, ec] = std::to_chars(when, when + sizeof when, record.lastStep);
  const std::string at = ec == std::errc() ? std::string(when, end) : "0";
  return std::to_string(record.done) + " " + std::to_string(record.total) + " " + at + " " +
         record.owner;
}

}  // namespace

std::optional<UpkeepRecord> upkeepRecord(sqlite::Connection& db, const std::string& table) {
  const auto raw = value(db, table, upkeepKey);
  if (!raw) return std::nullopt;
  UpkeepRecord record;
  const char* p = raw->data();
  const char* end = raw->data() + raw->size();
  auto field = [&](auto& out) {
    auto [next, ec] = std::from_chars(p, end, out);
    if (ec != std::errc() || next == end || *next != ' ') return false;
    p = next + 1;
    return true;
  };
  if (!field(record.done) || !field(record.total) || !field(record.lastStep)) return std::nullopt;
  if (!std::isfinite(record.lastStep) || record.done < 0 || record.total < 0) return std::nullopt;
  record.owner.assign(p, end);
  return record;
}

bool claimUpkeep(sqlite::Connection& db, const std::string& table, const std::string& owner,
                 double now) {
  auto guard = db.lock();
  const auto record = upkeepRecord(db, table);
  // A time ahead of ours (another machine's clock, or ours set back) counts as gone as well:
  // waiting for it could last for ever.
  if (record && record->owner != owner && now - record->lastStep < ownerGoneAfter &&
      record->lastStep <= now + ownerGoneAfter) {
    return false;
  }
  UpkeepRecord mine = record.value_or(UpkeepRecord{});
  mine.owner = owner;
  mine.lastStep = now;
  setValue(db, table, upkeepKey, upkeepText(mine));
  return true;
}

void noteUpkeep(sqlite::Connection& db, const std::string& table, const std::string& owner,
                double now, std::int64_t done, std::int64_t total) {
  auto guard = db.lock();
  setValue(db, table, upkeepKey, upkeepText({done, total, now, owner}));
}

void endUpkeep(sqlite::Connection& db, const std::string& table) {
  auto guard = db.lock();
  removeValue(db, table, upkeepKey);
}

std::string newOwnerToken() {
  std::random_device random;
  const std::uint64_t token = (std::uint64_t{random()} << 32) ^ random();
  return std::to_string(::getpid()) + "-" + std::to_string(token);
}

// ---- steps ----

Rebuild::Rebuild(std::vector<Pass> passes, std::chrono::milliseconds step)
    : passes_(std::move(passes)), step_(step) {}

void Rebuild::forget(sqlite::Connection& db, const std::string& table) const {
  auto guard = db.lock();
  for (const auto& pass : passes_) removeValue(db, table, cursorKey(pass));
}

Rebuild::Step Rebuild::step(sqlite::Connection& db, const std::string& table,
                            const std::function<bool()>& begin,
                            const std::function<void(const Progress&)>& end) {
  Step out;
  const auto start = Clock::now();
  Commit longest;
  for (const Commit& commit : commits_) {
    longest.whole = std::max(longest.whole, commit.whole);
    longest.perRow = std::max(longest.perRow, commit.perRow);
  }
  // The rows' full-text words are written out when the step commits, still holding the write
  // lock, and with them, now and then, one or more shares of FTS5's merge work (one for every
  // so many pages written; more work as the index grows) that the rows of a step do not tell.
  // So room is kept for a commit as long per row as the longest of the last few, and for a
  // share more, as long as the longest of those commits whole. Until a few have been seen,
  // the rows of a step take half its time. A tenth of the step is kept back for what the last
  // few commits did not show (one that brings two shares of merge work where they brought one).
  const Clock::duration budget =
      commitsSeen_ >= commits_.size() ? Clock::duration(step_ - step_ / 10) : step_ / 2;
  // The slowest row of this step and of the last one. Most rows take about the same, but one
  // that brings a share of the full-text index's merge work takes many times longer; while a
  // large merge goes on, such rows come every few dozen, step after step, at any point of a step.
  Clock::duration slowest{};
  int rows = 0;
  auto anotherFits = [&] {
    return Clock::now() - start + std::max(slowest, slowestBefore_) + longest.perRow * (rows + 1) +
               longest.whole <
           budget;
  };
  Clock::time_point rowsMade;
  Progress told = told_;
  std::vector<std::int64_t> cursors;
  db.writeSavepoint([&] {
    if (begin && !begin()) return;
    out.ran = true;
    // Where the rebuild stands is read afresh: another process or object may have carried it on.
    for (const auto& pass : passes_) cursors.push_back(cursorOf(db, table, pass));
    if (cursors != cursors_) {
      told = {};
      for (std::size_t i = 0; i < passes_.size(); ++i) {
        const std::string& name = passes_[i].table;
        told.total += countOf(db, "SELECT count(*) FROM " + name + " WHERE id >= ?", kNoneYet);
        told.done += countOf(db, "SELECT count(*) FROM " + name + " WHERE id <= ?", cursors[i]);
      }
    }
    for (std::size_t i = 0; i < passes_.size(); ++i) {
      const Pass& pass = passes_[i];
      const std::string next =
          "SELECT id FROM " + pass.table + " WHERE id > ? ORDER BY id LIMIT 64";
      bool passMore = true;
      // Each step makes one row at least.
      while (passMore && (rows == 0 || anotherFits())) {
        std::vector<std::int64_t> ids;
        {
          Statement st(db, next);
          st.bindInt64(1, cursors[i]);
          while (st.tryStep() == Statement::Step::row) ids.push_back(st.columnInt64(0));
        }
        passMore = !ids.empty();
        for (std::int64_t id : ids) {
          const auto before = Clock::now();
          pass.write(id);
          cursors[i] = id;
          ++told.done;
          ++rows;
          slowest = std::max(slowest, Clock::now() - before);
          if (!anotherFits()) break;
        }
      }
      setValue(db, table, cursorKey(pass),
               std::to_string(Redactor::rulesVersion) + " " + std::to_string(cursors[i]));
      if (passMore) {
        out.more = true;
        break;
      }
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
  if (rows > 0) {
    const auto whole = Clock::now() - rowsMade;
    commits_[commitsSeen_++ % commits_.size()] = {whole, whole / rows};
  }
  slowestBefore_ = slowest;
  out.held = Clock::now() - start;
  told_.longestStep = std::max(told_.longestStep, out.held);
  out.progress = told_;
  return out;
}

void rebuild(sqlite::Connection& db, const std::string& table, const std::vector<Pass>& passes,
             const ProgressReport& progress, std::chrono::milliseconds step) {
  if (current(db, table)) return;
  Rebuild steps(passes, step);
  Progress told;
  for (bool more = true; more;) {
    CheckpointsBetweenSteps checkpoints(db);
    const Rebuild::Step made = steps.step(db, table, {}, {});
    more = made.more;
    told = made.progress;
    if (more && progress) progress(told);
    checkpoints.afterStep();
    // A writer on another connection is not woken when the lock is let go: SQLite's busy
    // wait sleeps and looks again, and a step that followed at once would find it asleep,
    // step after step, until its time-out. So the file is left unlocked as long as the step
    // held it (the checkpoint's time counted), as the full-text merge does.
    if (more) std::this_thread::sleep_for(made.held);
  }
  db.writeSavepoint([&] {
    steps.forget(db, table);
    setValue(db, table, versionKey, std::to_string(Redactor::rulesVersion));
  });
  if (progress) progress(told);
}

}  // namespace kelvo::shownindex
