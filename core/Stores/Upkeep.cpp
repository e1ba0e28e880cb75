#include "Stores/Upkeep.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <csignal>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/quota.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sqlite3.h>

#include "Platform/Files.h"
#include "Platform/Process.h"
#include "Platform/Sqlite/FtsMerge.h"
#include "Platform/Sqlite/SqliteFile.h"
#include "Platform/Sqlite/SqliteKeyValue.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Redactor.h"

namespace kelvo::upkeep {
namespace {

using sqlite::Statement;
using Clock = std::chrono::steady_clock;

}  // namespace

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
  if (threshold_ > 0) db_.setLogHook(&noteFrames, this);
}

CheckpointsBetweenSteps::~CheckpointsBetweenSteps() {
  if (threshold_ <= 0) return;
  auto guard = db_.lock();
  db_.setLogHook(nullptr, nullptr, static_cast<int>(threshold_));
}

// Copies the log back when the last commit left it past the threshold. A copy that cannot
// finish now (a reader holds the log) is left to the next one, as SQLite's own would be.
void CheckpointsBetweenSteps::afterStep() {
  if (threshold_ <= 0 || frames_ < threshold_) return;
  auto guard = db_.lock();
  db_.checkpointWithoutWaiting(SQLITE_CHECKPOINT_PASSIVE);
  // The log is begun again only by a write that starts once all of it is copied back and
  // nobody reads it. Under steady captures a capture's write often starts while the copy above
  // runs and goes on after the log's end, the next step's write then does too, and the log grew
  // step after step (past 100 MB while a large conversion freed its earlier indexes). So what
  // is left is copied and the log begun again here at once, holding the write lock for those
  // few pages only, and not at all while another connection writes or reads the log.
  db_.checkpointWithoutWaiting(SQLITE_CHECKPOINT_RESTART);
  frames_ = 0;
}

void CheckpointsBetweenSteps::afterFull() {
  auto guard = db_.lock();
  db_.checkpointWithoutWaiting(SQLITE_CHECKPOINT_RESTART);
  frames_ = 0;
}

bool CheckpointsBetweenSteps::logPinned() {
  auto guard = db_.lock();
  // SQLite's own threshold where the connection has none.
  const std::int64_t threshold = threshold_ > 0 ? threshold_ : 1000;
  int log = 0;
  int copied = 0;
  before_ = 0;
  after_.reset();
  // Through the connection, which judges this write of the file at once: until it is judged a
  // reader takes it for another program's copy, and the step's first statement may be a while.
  if (!db_.checkpointWithoutWaiting(SQLITE_CHECKPOINT_PASSIVE, &log, &copied)) return false;
  before_ = std::max(log, 0);
  if (log < threshold) return false;
  // Only a reader keeps committed pages from being copied back; a capture writing at this
  // moment does not, though it keeps the log from being begun again just now. A reader whose
  // snapshot ends where the log does is seen at the next step, once the log has gone past it.
  if (copied < log) return true;
  // Copied back whole with nobody reading it, the log is begun again by the next write.
  db_.checkpointWithoutWaiting(SQLITE_CHECKPOINT_RESTART);
  return false;
}

bool CheckpointsBetweenSteps::restsForLog(const std::string& table, UpkeepStep& out) {
  if (!logPinned()) return false;
  out.rest = logPinnedRest;
  if (const auto record = upkeepRecord(db_, table)) {
    out.progress.done = record->done;
    out.progress.total = record->total;
  }
  return true;
}

int CheckpointsBetweenSteps::noteFrames(void* self, ::sqlite3*, const char*, int frames) {
  static_cast<CheckpointsBetweenSteps*>(self)->frames_ = frames;
  static_cast<CheckpointsBetweenSteps*>(self)->after_ = frames;
  return SQLITE_OK;
}

// ---- the claim and the progress record ----

namespace {

std::string upkeepText(const UpkeepRecord& record) {
  char when[32];
  auto [end, ec] = std::to_chars(when, when + sizeof when, record.lastStep);
  const std::string at = ec == std::errc() ? std::string(when, end) : "0";
  return std::to_string(record.done) + " " + std::to_string(record.total) + " " + at + " " +
         record.owner +
         (record.restsForRoom ? " room " + std::to_string(*record.restsForRoom) : std::string());
}

}  // namespace

std::optional<UpkeepRecord> upkeepRecord(sqlite::Connection& db, const std::string& table) {
  const auto raw = sqlite::keyvalue::get(db, table, upkeepKey);
  if (!raw) return std::nullopt;
  return parseUpkeepRecord(*raw);
}

std::optional<UpkeepRecord> parseUpkeepRecord(std::string_view text) {
  UpkeepRecord record;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  auto field = [&](auto& out) {
    auto [next, ec] = std::from_chars(p, end, out);
    if (ec != std::errc() || next == end || *next != ' ') return false;
    p = next + 1;
    return true;
  };
  if (!field(record.done) || !field(record.total) || !field(record.lastStep)) return std::nullopt;
  if (!std::isfinite(record.lastStep) || record.done < 0 || record.total < 0) return std::nullopt;
  const std::string_view rest(p, static_cast<std::size_t>(end - p));
  const auto blank = rest.find(' ');
  record.owner = rest.substr(0, blank);
  if (blank == std::string_view::npos) return record;
  // What an owner writes after its token: the rest for room, or what a later release may add,
  // which tells nothing here.
  constexpr std::string_view room = " room ";
  if (rest.substr(blank, room.size()) != room) return record;
  p += blank + room.size();
  std::uint64_t need = 0;
  auto [next, ec] = std::from_chars(p, end, need);
  if (ec == std::errc() && next == end) record.restsForRoom = need;
  return record;
}

std::optional<int> updatingPercent(const std::optional<UpkeepRecord>& record, double now) {
  const auto update = updateUnderWay(record, now);
  if (!update) return std::nullopt;
  return update->percent;
}

bool ownerRuns(std::string_view owner) {
  const auto dash = owner.find('-');
  std::int32_t pid = 0;
  const char* end = owner.data() + (dash == std::string_view::npos ? owner.size() : dash);
  auto [next, ec] = std::from_chars(owner.data(), end, pid);
  return ec == std::errc() && next == end && process::isAlive(pid);
}

bool heldByUsersProcess(sqlite::Connection& db) {
  const auto pid = db.heldByAnotherProcess();
  // A lock is held by a live process; signal 0 is refused to another user's.
  return pid && ::kill(*pid, 0) == 0;
}

std::optional<UpdateUnderWay> updateUnderWay(const std::optional<UpkeepRecord>& record, double now,
                                             const std::function<bool(std::string_view)>& runs,
                                             const std::function<bool()>& roomShort,
                                             const std::function<bool()>& heldOpen) {
  // With no room for a step, an owner may not be able to write that it rests: that it runs, or
  // that a live process holds the file, is what tells it is there.
  auto cannotNote = [&] {
    if (!roomShort || !roomShort()) return false;
    if (record && runs && runs(record->owner)) return true;
    return heldOpen && heldOpen();
  };
  if (!record) {
    if (!cannotNote()) return std::nullopt;
    return UpdateUnderWay{0, 0};
  }
  const double age = now - record->lastStep;
  const bool recent = age < ownerGoneAfter && age > -ownerGoneAfter;
  // An owner resting for room steps again only after `noSpaceRest`, and a step that finds no
  // room still may not write: that it runs is what tells it is there.
  const bool resting = record->restsForRoom && runs && runs(record->owner);
  const bool unnoted = !recent && !resting && cannotNote();
  if (!recent && !resting && !unnoted) return std::nullopt;
  const std::int64_t total = std::max<std::int64_t>(record->total, 1);
  UpdateUnderWay update;
  update.percent = static_cast<int>(
      std::clamp<std::int64_t>(std::min(record->done, total) * 100 / total, 0, 99));
  update.restsForRoom = unnoted ? std::optional<std::uint64_t>(0) : record->restsForRoom;
  return update;
}

std::optional<std::uint64_t> userRoom(const std::string& path) {
  auto room = files::availableBytes(path);
  // A folder only: closing a descriptor of a database file would drop every lock this process
  // holds on it.
  const int folder = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return room;
  struct ::dqblk quota {};
  // A file system without quotas, or a system without the call, tells nothing more.
  const long told =
      ::syscall(SYS_quotactl_fd, folder, QCMD(Q_GETQUOTA, USRQUOTA), ::getuid(), &quota);
  ::close(folder);
  if (told != 0 || (quota.dqb_valid & QIF_BLIMITS) == 0 || quota.dqb_bhardlimit == 0) {
    return room;
  }
  const std::uint64_t limit = quota.dqb_bhardlimit * 1024;  // in blocks of 1 KiB
  const std::uint64_t left = limit > quota.dqb_curspace ? limit - quota.dqb_curspace : 0;
  return room ? std::min(*room, left) : left;
}

bool belowAnyStep(std::optional<std::uint64_t> room) {
  constexpr std::uint64_t kStorePage = 4096;
  return room && *room < 64 * kStorePage + UpkeepOptions{}.reserve;
}

bool claimUpkeep(sqlite::Connection& db, const std::string& table, const std::string& owner,
                 double now) {
  auto guard = db.lock();
  const auto record = upkeepRecord(db, table);
  // A time ahead of ours (another machine's clock, or ours set back) counts as gone as well:
  // waiting for it could last for ever. An owner resting for room does no work meanwhile:
  // another process may take the work on.
  if (record && record->owner != owner && !record->restsForRoom &&
      now - record->lastStep < ownerGoneAfter && record->lastStep <= now + ownerGoneAfter) {
    return false;
  }
  UpkeepRecord mine = record.value_or(UpkeepRecord{});
  mine.owner = owner;
  mine.lastStep = now;
  mine.restsForRoom.reset();  // a step goes on: it says so again should it rest
  sqlite::keyvalue::set(db, table, upkeepKey, upkeepText(mine));
  return true;
}

void noteUpkeep(sqlite::Connection& db, const std::string& table, const std::string& owner,
                double now, std::int64_t done, std::int64_t total) {
  auto guard = db.lock();
  sqlite::keyvalue::set(db, table, upkeepKey, upkeepText({done, total, now, owner, std::nullopt}));
}

void noteRestForRoom(sqlite::Connection& db, const std::string& table, const std::string& owner,
                     double now, std::uint64_t need) {
  auto guard = db.lock();
  UpkeepRecord mine = upkeepRecord(db, table).value_or(UpkeepRecord{});
  mine.owner = owner;
  mine.lastStep = now;
  mine.restsForRoom = need;
  sqlite::keyvalue::set(db, table, upkeepKey, upkeepText(mine));
}

void endUpkeep(sqlite::Connection& db, const std::string& table) {
  auto guard = db.lock();
  sqlite::keyvalue::remove(db, table, upkeepKey);
}

std::string newOwnerToken() {
  std::random_device random;
  const std::uint64_t token = (std::uint64_t{random()} << 32) ^ random();
  return std::to_string(::getpid()) + "-" + std::to_string(token);
}

UpkeepStep upkeepAll(const std::function<UpkeepStep()>& step) {
  for (;;) {
    UpkeepStep made = step();
    if (made.state == UpkeepStep::State::idle || made.state == UpkeepStep::State::noSpace) {
      return made;
    }
    std::this_thread::sleep_for(made.rest);
  }
}

UpkeepStep endedForSpace(const StoreError& failure, UpkeepStep out,
                         const std::function<std::uint64_t()>& need) {
  if (sqlite::failureOf(failure) != sqlite::Failure::full) throw;
  out.state = UpkeepStep::State::noSpace;
  out.spaceNeeded = need();
  out.rest = noSpaceRest;
  return out;
}

// ---- steps ----

namespace {

StepClock orSteady(StepClock clock) {
  if (clock) return clock;
  return [] { return Clock::now(); };
}

}  // namespace

StepPace::StepPace(std::chrono::milliseconds step, StepClock clock)
    : step_(step), clock_(orSteady(std::move(clock))) {}

// The rows' full-text words are written out when the step commits, still holding the write
// lock, and with them, now and then, one or more shares of FTS5's merge work (one for every so
// many pages written; more work as the index grows) that the rows of a step do not tell. So room
// is kept for a commit as long per row as the longest of the last few, and for a share more, as
// long as the longest of those commits whole. Until a few have been seen, the rows of a step take
// half its time. A tenth of the step is kept back for what the last few commits did not show (one
// that brings two shares of merge work where they brought one).
//
// The slowest row of this step and of the last one is kept room for too. Most rows take about
// the same, but one that brings a share of the full-text index's merge work takes many times
// longer; while a large merge goes on, such rows come every few dozen, step after step, at any
// point of a step.
//
// A stage that writes rows a statement at a time (deletes of a batch) asks for the batch's rows
// at once; its slowest statement stands for the slowest row.
bool StepPace::Rows::anotherFits(int more) const {
  return more <= most - count && now() - start + std::max(slowest, slowestBefore) +
                                         longestPerRow * (count + more) + longestCommit <
                                     budget;
}

void StepPace::Rows::made(Clock::duration took, int rows) {
  count += rows;
  slowest = std::max(slowest, took);
}

Clock::time_point StepPace::Rows::now() const {
  return clock ? clock() : Clock::now();
}

StepPace::Rows StepPace::begin(Clock::time_point start) const {
  Rows rows;
  rows.clock = clock_;
  rows.start = start;
  for (const Commit& commit : commits_) {
    rows.longestCommit = std::max(rows.longestCommit, commit.whole);
    rows.longestPerRow = std::max(rows.longestPerRow, commit.perRow);
  }
  rows.budget = commitsSeen_ >= commits_.size() ? Clock::duration(step_ - step_ / 10) : step_ / 2;
  rows.slowestBefore = slowestBefore_;
  rows.most = most_;
  return rows;
}

void StepPace::committed(const Rows& rows, Clock::duration commit) {
  if (rows.count > 0) commits_[commitsSeen_++ % commits_.size()] = {commit, commit / rows.count};
  slowestBefore_ = rows.slowest;
  if (most_ < std::numeric_limits<int>::max() / 2) {
    most_ += std::max(1, most_ / 4);
  } else {
    most_ = std::numeric_limits<int>::max();
  }
}

// A step that found no room wrote more than the disk or the log had room for: a quarter of it is
// tried next, down to a single row, which a near-full disk may hold where the batch did not, and
// the steps grow back from there a quarter at a time, as they find room.
void StepPace::metFull(int tried) {
  most_ = std::max(1, tried / 4);
}

// ---- the upkeep engine ----

namespace {

// The pages the write-ahead log grows to between two passive copies: up to the connection's
// checkpoint threshold, and past it by the writes of one step. A step writes fewer pages than
// SQLite's own threshold (1,000), which also stands for a lower one: a step freeing or converting
// a large file writes as many below it as above.
std::uint64_t logPages(sqlite::Connection& db) {
  return 2 * static_cast<std::uint64_t>(
                 std::max<std::int64_t>(sqlite::pragmaOf(db, "wal_autocheckpoint"), 1000));
}

// A frame of the log: its header beside its page.
std::uint64_t frameBytes(std::uint64_t page) {
  return page + 24;
}

// The log's own header.
constexpr std::uint64_t kLogHeader = 32;

// The bytes a file of the store takes; 0 where there is none.
std::uint64_t bytesOf(const std::string& path) {
  const auto facts = files::stat(path);
  return facts && facts->type == files::FileType::regular ? facts->size : 0;
}

// The most room one step claims past each file's end: the log between two copies (a step
// claims twice the frames of the largest step so far, up to that).
std::uint64_t mostAStepClaims(sqlite::Connection& db, std::uint64_t page) {
  return logPages(db) * frameBytes(page);
}

}  // namespace

void StepContext::note(const Progress& progress) const {
  noteUpkeep(db, table, owner, now, progress.done, progress.total);
}

void StepContext::end() const {
  endUpkeep(db, table);
}

namespace {

// Where a rebuild of `pass` stands: "<version> <last id done>".
std::string keyOf(const Pass& pass) {
  return Rebuild::cursorKey(pass.name.empty() ? pass.table : pass.name);
}

std::string cursorValue(std::int64_t id) {
  return std::to_string(Redactor::rulesVersion) + " " + std::to_string(id);
}

constexpr std::int64_t kNoneYet = std::numeric_limits<std::int64_t>::min();

// The last id a rebuild under today's rules made, or `kNoneYet` when none began.
std::int64_t cursorOf(sqlite::Connection& db, const std::string& table, const Pass& pass) {
  auto raw = sqlite::keyvalue::get(db, table, keyOf(pass));
  if (!raw || !raw->starts_with(std::to_string(Redactor::rulesVersion) + " ")) return kNoneYet;
  return Rebuild::madeUpTo(*raw).value_or(kNoneYet);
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

Rebuild::Rebuild(std::vector<Pass> passes, std::chrono::milliseconds step, StepClock clock)
    : passes_(std::move(passes)), pace_(step, clock), clock_(orSteady(clock)) {}

std::string Rebuild::cursorKey(std::string_view pass) {
  return "shown_rebuild_" + std::string(pass);
}

std::optional<std::int64_t> Rebuild::madeUpTo(std::string_view cursor) {
  const auto blank = cursor.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  std::int64_t id = 0;
  const char* end = cursor.data() + cursor.size();
  auto [ptr, ec] = std::from_chars(cursor.data() + blank + 1, end, id);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return id;
}

void Rebuild::forget(sqlite::Connection& db, const std::string& table) const {
  auto guard = db.lock();
  for (const auto& pass : passes_) sqlite::keyvalue::remove(db, table, keyOf(pass));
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
      const auto before = pace.now();
      pass.write(id, view);
      cursor = id;
      ++told.done;
      pace.made(pace.now() - before);
      if (!pace.anotherFits()) break;
    }
  }
  return more;
}

Rebuild::Step Rebuild::step(sqlite::Connection& db, const std::string& table,
                            const std::function<std::optional<View>()>& claimed,
                            const std::function<void(StepPace::Rows&, const View&)>& begin,
                            const std::function<void(const Progress&)>& end) {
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
  Clock::time_point lockHad;
  Clock::time_point rowsMade;
  Progress told = told_;
  std::vector<std::int64_t> cursors;
  db.writeSavepoint([&] {
    // The step holds the write lock from here: the wait for another writer's commit held nothing,
    // and counted it would leave the step a row and tell a hold it never had.
    lockHad = clock_();
    const auto view = claimed();
    if (!view) return;
    // The rows are paced from when the claim is had, as every paced stage's (`pacedStage`): the
    // claim's reads and its room are the engine's, the same for every stage.
    pace = pace_.begin(clock_());
    if (begin) begin(pace, *view);
    out.ran = true;
    // Where the rebuild stands is read afresh: another process or object may have carried it on.
    for (const auto& pass : passes_) cursors.push_back(cursorOf(db, table, pass));
    // Counted again only when it moved since the count above.
    if (cursors != cursors_) told = cursors == seen ? seenTold : progressAt(db, passes_, cursors);
    for (std::size_t i = 0; i < passes_.size() && !out.more; ++i) {
      out.more = makeRows(db, passes_[i], *view, cursors[i], told, pace);
      sqlite::keyvalue::set(db, table, keyOf(passes_[i]), cursorValue(cursors[i]));
    }
    // Rows added since the count are made too: the total follows them.
    told.total = std::max(told.total, told.done);
    if (!out.more) told.done = told.total;
    if (end) end(told);
    rowsMade = clock_();
  });
  if (!out.ran) return out;
  cursors_ = cursors;
  told_ = told;
  pace_.committed(pace, clock_() - rowsMade);
  out.held = clock_() - lockHad;
  told_.longestStep = std::max(told_.longestStep, out.held);
  out.progress = told_;
  return out;
}

namespace {

// A share of FTS5's merge work small enough to leave a step room for rows beside it, and large
// enough that the merge keeps up with what the rows add.
constexpr int kMergePagesAUnit = 64;

// First in a step: carries on the merges `tables` owe, a share at a time counted in the step's
// pace as one of its rows, while the pace allows (one share at least).
void mergeWithinStep(sqlite::Connection& db, const std::vector<std::string>& tables,
                     StepPace::Rows& pace) {
  for (const auto& table : tables) sqlite::mergeAtCommit(db, table, false);
  std::vector<std::string> owing = tables;
  std::size_t next = 0;
  while (!owing.empty() && (pace.count == 0 || pace.anotherFits())) {
    next %= owing.size();
    const auto before = pace.now();
    if (sqlite::FtsMerger::mergeStep(db, owing[next], false, kMergePagesAUnit)) {
      pace.made(pace.now() - before);
      ++next;
    } else {
      owing.erase(owing.begin() + static_cast<std::ptrdiff_t>(next));
    }
  }
}

}  // namespace

Stage rebuildStage(RebuildStage spec) {
  struct State {
    RebuildStage spec;
    std::unique_ptr<Rebuild> rebuild;
  };
  auto state = std::make_shared<State>(State{std::move(spec), nullptr});
  auto step = [state](const StepContext& context, const View&) {
    if (!state->rebuild) {
      state->rebuild =
          std::make_unique<Rebuild>(state->spec.passes, context.stepTime, context.clock);
    }
    auto begin = [&](StepPace::Rows& pace, const View& view) {
      if (state->spec.beginStep) state->spec.beginStep();
      if (state->spec.mergedInSteps) {
        mergeWithinStep(context.db, state->spec.mergedInSteps(view), pace);
      }
    };
    const auto made =
        state->rebuild->step(context.db, context.table, context.claimed, begin,
                             [&](const Progress& progress) { context.note(progress); });
    return StageMade{made.ran, made.ran && !made.more, made.progress, made.held};
  };
  auto finish = [state](const StepContext& context) {
    if (state->spec.finish) {
      state->spec.finish(context, *state->rebuild);
    } else {
      context.db.writeSavepoint([&] {
        if (!context.claimed()) return;
        state->rebuild->forget(context.db, context.table);
        context.end();
      });
    }
    state->rebuild.reset();
  };
  return {.due = state->spec.due,
          .step = std::move(step),
          .finish = std::move(finish),
          .work = state->spec.work};
}

Stage transactionStage(TransactionStage spec) {
  auto step = [spec](const StepContext& context, const View& picked) {
    if (spec.before) spec.before(picked);
    StageMade made;
    Clock::time_point start;
    context.db.writeSavepoint([&] {
      start = context.clock();  // from when the write lock is had, as a rebuild's step
      const auto view = context.claimed();
      if (!view) return;
      made.ran = true;
      made.progress = spec.body(context, *view);
    });
    if (!made.ran) return made;
    made.held = context.clock() - start;
    if (spec.after) spec.after(made.held);
    return made;
  };
  return {.due = spec.due, .step = std::move(step), .work = spec.work, .metFull = spec.metFull};
}

Stage pacedStage(PacedStage spec) {
  struct Pace {
    std::optional<StepPace> pace;  // made at the first step, from the step time the upkeep gives
    StepPace::Rows rows;
    Clock::time_point rowsMade;
  };
  auto state = std::make_shared<Pace>();
  auto body = [state, body = std::move(spec.body), atCommit = std::move(spec.atCommit)](
                  const StepContext& context, const View& view) {
    if (!state->pace) state->pace.emplace(context.stepTime, context.clock);
    state->rows = state->pace->begin(context.clock());
    const Progress progress = body(context, state->rows, view);
    state->rowsMade = context.clock();
    if (atCommit) atCommit();
    return progress;
  };
  auto after = [state, after = std::move(spec.after)](Clock::duration held) {
    state->pace->committed(state->rows, state->rows.now() - state->rowsMade);
    if (after) after(held);
  };
  std::function<void()> metFull;
  if (spec.tried) {
    // The write that found no room may be the claim's, before any step had a pace.
    metFull = [state, tried = std::move(spec.tried)] {
      if (state->pace) state->pace->metFull(tried());
    };
  }
  return transactionStage({.due = std::move(spec.due),
                           .before = std::move(spec.before),
                           .body = std::move(body),
                           .after = std::move(after),
                           .work = std::move(spec.work),
                           .metFull = std::move(metFull)});
}

Stage mergeStage(sqlite::Connection& db, MergeStage spec) {
  // Whether the merge's first step ran in this object: the later steps carry that merge on.
  auto begun = std::make_shared<bool>(false);
  // Whether the last step found the merge ended, only the log left to empty.
  auto merged = std::make_shared<bool>(false);
  Due due = spec.due;
  if (!due) due = [&db, mark = spec.mark] { return sqlite::mergeOwed(db, mark); };
  auto body = [spec, begun, merged](const StepContext& context) {
    *merged = sqlite::owedMergeStep(context.db, spec.mark, spec.tables, !*begun) ==
              sqlite::OwedMerge::ended;
    *begun = !*merged;
    return Progress{};
  };
  Stage stage = transactionStage({.due = std::move(due), .body = std::move(body)});
  stage.step = [step = std::move(stage.step), spec = std::move(spec), merged](
                   const StepContext& context, const View& picked) {
    const StageMade made = step(context, picked);
    if (!made.ran || !*merged) return made;
    // The frames of the log still hold the pages the deletes changed, as the background merger
    // finds them: emptied, they leave the log as well as the file, though the store stays open
    // for days. A reader in the log makes this fail at once: the mark stays, and a later step
    // tries again.
    if (!sqlite::emptyLog(context.db)) return made;
    context.db.writeSavepoint([&] {
      if (!context.claimed()) return;
      sqlite::endMerge(context.db, spec.mark);
      if (spec.ended) spec.ended();
      if (!context.laterDue()) context.end();
    });
    return made;
  };
  return stage;
}

std::uint64_t shareLeft(std::uint64_t whole, const Progress& progress) {
  if (progress.total <= 0) return whole;
  const auto left = static_cast<std::uint64_t>(
      std::clamp<std::int64_t>(progress.total - progress.done, 0, progress.total));
  return static_cast<std::uint64_t>(static_cast<double>(whole) * static_cast<double>(left) /
                                    static_cast<double>(progress.total));
}

Upkeep::Upkeep(sqlite::Connection& db, std::string table, std::vector<Stage> stages,
               UpkeepOptions options, std::function<View()> look)
    : db_(db),
      table_(std::move(table)),
      stages_(std::move(stages)),
      options_(std::move(options)),
      look_(std::move(look)) {
  options_.clock = orSteady(std::move(options_.clock));
  if (options_.onOpen) options_.onOpen(db_);
  reserve_ = options_.reserve;
  if (db_.path() == ":memory:") return;
  if (!sqlite::keepsGivenBlocks(db_.path())) reserve_ *= 4;
  // The reserve a step claimed stays the file's between steps, through this connection's
  // checkpoints and its close: a capture then copies its pages into room the file holds.
  sqlite::keepRoom(db_, reserve_);
}

std::optional<std::size_t> Upkeep::firstDue(View& view, std::size_t from) {
  auto guard = db_.lock();
  view = look_ ? look_() : View();
  for (std::size_t i = from; i < stages_.size(); ++i) {
    if (stages_[i].due(view)) return i;
  }
  return std::nullopt;
}

void Upkeep::endIdle() {
  auto guard = db_.lock();
  if (sqlite::keyvalue::get(db_, table_, upkeepKey))
    db_.writeSavepoint([&] { endUpkeep(db_, table_); });
}

// The room the rest of the work takes at its peak, beyond what the files hold already: in the
// file, what the work still adds (free pages inside it used first) and, past its last page, the
// most a step claims and the reserve; in the log, the frames between two copies and, past them,
// the same again; and the log's index as the log grows. The steps claim that room ahead of their
// writes and keep it, so a figure that left any of it out would let the work start on a disk
// where it must rest half-way. Room the files already take (an earlier claim, the log's length)
// is had. Once a write found no room
// where the file system showed some, a log's worth more is left to the user's own writes
// (captures), which would otherwise meet the wall the steps reached.
std::uint64_t Upkeep::spaceNeeded(const Stage& stage, const Progress& progress) {
  auto guard = db_.lock();
  const std::uint64_t page = sqlite::pageSizeOf(db_);
  const std::uint64_t work = stage.work ? stage.work(progress) : 0;
  const std::uint64_t inside =
      static_cast<std::uint64_t>(sqlite::pragmaOf(db_, "freelist_count")) * page;
  // A step claims up to the log between two copies (twice the frames of the largest step so
  // far), and the log holds as much between two copies at the most.
  const std::uint64_t logLength = mostAStepClaims(db_, page);
  const std::uint64_t beyond = logLength + reserve_;
  const std::uint64_t filePeak =
      static_cast<std::uint64_t>(sqlite::pragmaOf(db_, "page_count")) * page +
      (work > inside ? work - inside : 0) + beyond;
  const std::uint64_t logPeak = kLogHeader + logLength + beyond;
  // The log's index (-shm) grows by a region for each 4,096 frames of the log.
  constexpr std::uint64_t kIndexRegion = 32 << 10;
  const std::uint64_t frames = (logPeak + frameBytes(page) - 1) / frameBytes(page);
  const std::uint64_t indexPeak = (frames + 4095) / 4096 * kIndexRegion;
  auto more = [](std::uint64_t peak, std::uint64_t had) { return peak > had ? peak - had : 0; };
  return more(filePeak, bytesOf(db_.path())) + more(logPeak, bytesOf(db_.path() + "-wal")) +
         more(indexPeak, bytesOf(db_.path() + "-shm")) + (overstated_ ? logPages(db_) * page : 0);
}

// The bytes the store's file, its log and the log's index take now.
std::uint64_t Upkeep::filesTaken() {
  return bytesOf(db_.path()) + bytesOf(db_.path() + "-wal") + bytesOf(db_.path() + "-shm");
}

// The need the work goes by: the one it asked first, less what the files took since, while that
// is less than what the work is now weighed to take. The weight of the work left is an estimate
// that moves as the rows are made, a little either way; the room asked before any write is the
// figure the user frees, so a disk with that room must see the work to its end. Only a write the
// file system refuses proves the figure short: the work then asks anew.
std::uint64_t Upkeep::promisedNeed(const Stage& stage, std::uint64_t need) {
  const auto index = static_cast<std::size_t>(&stage - stages_.data());
  const std::uint64_t taken = filesTaken();
  if (!asked_ || asked_->stage != index) {
    asked_ = Asked{index, need, taken};
    return need;
  }
  const auto since = static_cast<std::int64_t>(taken) - static_cast<std::int64_t>(asked_->taken);
  const std::int64_t promised = static_cast<std::int64_t>(asked_->need) - since;
  return std::min<std::uint64_t>(need,
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(promised, 0)));
}

// What readers are told the work lacks: its need less the room there is now, so that freeing as
// much lets it run to its end; never 0, which tells readers the figure is not known.
std::uint64_t Upkeep::shortOf(std::uint64_t need) {
  const std::uint64_t free = room().value_or(0);
  return need > free ? need - free : 1;
}

// The room the steps may take: what the file system shows, less what it showed when a write
// found none. Under a quota both move together (a file the user deletes frees as much of
// either), so more room shows once the user makes it.
std::optional<std::uint64_t> Upkeep::shownFree() {
  return options_.freeSpace ? options_.freeSpace(db_.path()) : files::availableBytes(db_.path());
}

void Upkeep::noteOverstated() {
  overstated_ = shownFree().value_or(0);
}

std::optional<std::uint64_t> Upkeep::room() {
  const auto free = shownFree();
  if (!free || !overstated_) return free;
  return *free > *overstated_ ? *free - *overstated_ : 0;
}

// The progress the claim's record holds.
Progress Upkeep::recorded() {
  auto guard = db_.lock();
  Progress told;
  if (const auto record = upkeepRecord(db_, table_)) {
    told.done = record->done;
    told.total = record->total;
  }
  return told;
}

bool Upkeep::lacksRoom(const Stage& stage, double now, UpkeepStep& out) {
  if (!stage.work || db_.path() == ":memory:") return false;
  const auto free = room();
  if (!free) return false;
  auto guard = db_.lock();
  // The need is weighed (which reads the sizes of tables) only when the room left is less than
  // the whole file and the log with what the steps claim past them: no stage's work adds more
  // than the file holds (a conversion's new indexes, the largest, hold the words of indexes that
  // take less than half of it).
  const std::uint64_t page = sqlite::pageSizeOf(db_);
  const std::uint64_t bound =
      static_cast<std::uint64_t>(sqlite::pragmaOf(db_, "page_count")) * page + kLogHeader +
      logPages(db_) * frameBytes(page) + 2 * (mostAStepClaims(db_, page) + reserve_) +
      (overstated_ ? logPages(db_) * page : 0);
  if (*free >= bound) return false;
  const Progress told = recorded();
  const std::uint64_t need = promisedNeed(stage, spaceNeeded(stage, told));
  if (*free >= need) return false;
  out.state = UpkeepStep::State::noSpace;
  out.spaceNeeded = need;
  out.progress = told;
  out.rest = noSpaceRest;
  // Readers are told why the work rests from its very first step, which has no record yet: a
  // few bytes, written where the log already takes room. Where even they are refused, or another
  // process holds the claim, the rest goes untold here (readers then judge by the room shown and
  // by whether the file is held open).
  try {
    db_.writeSavepoint([&] {
      if (claimUpkeep(db_, table_, owner_, now)) {
        noteRestForRoom(db_, table_, owner_, now, shortOf(need));
      }
    });
  } catch (const StoreError& e) {
    const auto failure = sqlite::failureOf(e);
    if (failure != sqlite::Failure::full && failure != sqlite::Failure::busy) throw;
  }
  return true;
}

// A step claims room for twice the frames the largest step so far wrote (a step's work varies),
// 64 pages at least and the log between two copies at most; the file's room is claimed past its
// last page, the log's past the frames it holds, and a reserve beside each. The room stays
// claimed inside the files whatever happens next: the steps grow into it, and what they leave
// takes the captures' pages and frames, which the disk or quota may no longer give elsewhere.
bool Upkeep::claimedRoom(const Stage& stage, double now, std::int64_t logFrames,
                         std::optional<std::uint64_t>& lacking) {
  if (!stage.work || db_.path() == ":memory:") return true;
  auto guard = db_.lock();
  const std::uint64_t page = sqlite::pageSizeOf(db_);
  const std::uint64_t frame = frameBytes(page);
  const std::uint64_t step =
      std::min(mostAStepClaims(db_, page),
               std::max<std::uint64_t>(64, 2 * static_cast<std::uint64_t>(stepFrames_)) * frame);
  const std::uint64_t file =
      static_cast<std::uint64_t>(sqlite::pragmaOf(db_, "page_count")) * page + step + reserve_;
  const std::uint64_t log =
      kLogHeader + static_cast<std::uint64_t>(std::max<std::int64_t>(logFrames, 0)) * frame + step +
      reserve_;
  const sqlite::ClaimResult claim = sqlite::claimRoom(db_, file, log);
  if (claim.claim == sqlite::Claim::held) return true;
  if (claim.claim == sqlite::Claim::failed) {
    throw StoreError("disk I/O error", SQLITE_IOERR_WRITE, claim.systemError);
  }
  // What the file system shows free overstates the room by as much (a quota it does not show).
  noteOverstated();
  asked_.reset();
  lacking = std::max(spaceNeeded(stage, recorded()), step + reserve_);
  // Written into the room the claims before kept in the log, so that readers are told why the
  // update rests even on a disk that gives no file another block.
  noteRestForRoom(db_, table_, owner_, now, shortOf(*lacking));
  return false;
}

UpkeepStep Upkeep::step(double now) {
  View view;
  const auto due = firstDue(view);
  if (!due) {
    asked_.reset();
    endIdle();
    return {};
  }
  return stepOf(*due, std::move(view), now);
}

// A step whose write found no room learns how far the free space shown overstates the room
// (the free space shown then, the room being none), has the stage's next step write less, and
// lets the log begin again so that the next write reuses the room the log takes. It tells the
// need from where the record stands (the step that failed changed nothing).
UpkeepStep Upkeep::endedForRoom(const StoreError& failure, const Stage& stage, UpkeepStep out,
                                CheckpointsBetweenSteps& checkpoints) {
  if (sqlite::failureOf(failure) != sqlite::Failure::full) throw;
  if (db_.path() != ":memory:") noteOverstated();
  asked_.reset();
  if (stage.metFull) stage.metFull();
  checkpoints.afterFull();
  const Progress told = recorded();
  out.progress.done = told.done;
  out.progress.total = told.total;
  return endedForSpace(failure, out, [&] { return spaceNeeded(stage, told); });
}

UpkeepStep Upkeep::stepOf(std::size_t due, View view, double now) {
  using State = UpkeepStep::State;
  UpkeepStep out;
  out.state = State::working;
  const Stage& stage = stages_[due];
  if (lacksRoom(stage, now, out)) {
    // The log copied back and begun again while the work rests, so that the user's writes go
    // where the log already is rather than take room the disk or quota may no longer give.
    CheckpointsBetweenSteps(db_).afterFull();
    return out;
  }
  CheckpointsBetweenSteps checkpoints(db_);
  if (checkpoints.restsForLog(table_, out)) return out;
  bool elsewhere = false;
  std::optional<std::uint64_t> lacking;  // the room the claim asked for and was refused
  const StepContext context{.db = db_,
                            .table = table_,
                            .owner = owner_,
                            .now = now,
                            .stepTime = options_.step,
                            .clock = options_.clock,
                            // Inside the step's transaction: the claim, and the work still the one
                            // seen above, by the view the stage then goes by.
                            .claimed = [&]() -> std::optional<View> {
                              if (!claimUpkeep(db_, table_, owner_, now)) {
                                elsewhere = true;
                                return std::nullopt;
                              }
                              View seen;
                              if (firstDue(seen) != due ||
                                  !claimedRoom(stage, now, checkpoints.framesBefore(), lacking)) {
                                return std::nullopt;
                              }
                              return seen;
                            },
                            .laterDue =
                                [&] {
                                  View later;
                                  return firstDue(later, due + 1).has_value();
                                }};
  if (options_.afterLook) options_.afterLook();
  // The sound end at the wall: the log copied back and begun again, so that captures write where
  // the log already is, and the work resting with what it asks for.
  auto restForRoom = [&] {
    checkpoints.afterFull();
    out.state = State::noSpace;
    out.spaceNeeded = lacking;
    out.rest = noSpaceRest;
    out.progress = recorded();
    return out;
  };
  try {
    const StageMade made = stage.step(context, view);
    if (lacking) return restForRoom();
    if (!made.ran) {
      // Refused: another process works, or the work changed since the look above.
      if (elsewhere) {
        out.state = State::elsewhere;
        out.rest = elsewhereRest;
      }
      return out;
    }
    if (const auto after = checkpoints.framesAfter()) {
      const std::int64_t before = checkpoints.framesBefore();
      stepFrames_ = std::max(stepFrames_, *after >= before ? *after - before : *after);
    }
    out.progress = made.progress;
    if (longest_.size() < stages_.size()) longest_.resize(stages_.size());
    longest_[due] = std::max({longest_[due], made.held, made.progress.longestStep});
    out.progress.longestStep = longest_[due];
    // A writer on another connection is not woken when the lock is let go: SQLite's busy wait
    // sleeps and looks again, and a step that followed at once would find it asleep, step after
    // step, until its time-out. So the file is left unlocked as long as the step held it.
    out.rest = std::chrono::duration_cast<std::chrono::milliseconds>(made.held);
    if (made.ended && stage.finish) stage.finish(context);
    if (lacking) return restForRoom();
  } catch (const StoreError& e) {
    return endedForRoom(e, stage, out, checkpoints);
  }
  checkpoints.afterStep();
  return out;
}

}  // namespace kelvo::upkeep
