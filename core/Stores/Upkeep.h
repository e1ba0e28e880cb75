// The stores' upkeep engine: the one loop behind every store's background work (making a shown
// index again, the merge its deletes owe, the screenshot store's repair, conversion and
// freeing). Each call of `Upkeep::step` runs one bounded step of the first stage due, so that no
// step holds the database's write lock for long, and the work goes on where it stopped, in this
// process or another.
//
// To add a store: give it a key-value table and keep an `Upkeep` beside its connection, built
// from its own list of `Stage`s, first due first (as the screenshot store does), or from the
// shown index's recipe (`shownindex::Upkeep::Store`: a store whose only work is its shown index,
// after any merge its deletes owe, as the clip and memory stores do), and call `step` from its
// owner's upkeep. The engine knows no store: the shown index and the stores sit above it.
// To add a stage: make it with `transactionStage` (one claimed write transaction a step),
// `pacedStage` (the same, its rows as many a step as the step's time allows), `rebuildStage`
// (the rows of some tables, a share a step) or `mergeStage`, filling its spec by name; give it
// `due` and, when its work grows the file, `work` (weighed against the free space before a step,
// and making each step claim its room in the file and the log first) and `metFull`; and put it in
// the list where its precedence falls.
//
// Such upkeep is done by one process at a time: the one whose claim the store's key-value table
// holds under `upkeepKey`, with the progress of the work and the time of its last step. Another
// process takes the claim over once no step came for `ownerGoneAfter`; readers tell "updating"
// from "not opened" by the same time.
//
// Free functions over a connection the caller serialises (they take its lock for each step).
//
// The engine hands each stage what its store's `look` read of the file (`View`): to `due` when it
// picks the stage, and, read again by the claim inside the step's transaction, to the step
// (what `StepContext::claimed` returns), so a stage decides on its arguments and never on a
// member the engine rewrites behind it. The engine serves stores whose views differ in type (the
// screenshot store's layout; nothing for the others), so the view is one immutable value of the
// store's own type, read back by that type (`View::as`, checked). Making the engine a template over
// the view instead would put it, its stages and their factories in this header.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Sqlite/FtsMerge.h"
#include "Platform/Sqlite/Sqlite.h"

namespace kelvo::upkeep {

// What a store's `look` read, as one value of the store's own type; empty for a store without a
// look. Copies share the value, which no one changes.
class View {
 public:
  View() = default;
  template <class T>
  static View of(T value) {
    View view;
    view.value_ = std::make_shared<const T>(std::move(value));
    view.type_ = &typeTag<T>;
    return view;
  }
  // The value, read as the type its store made it; another type is a fault of the store's code.
  template <class T>
  const T& as() const {
    if (type_ != &typeTag<T>) throw std::logic_error("the upkeep's view read as another type");
    return *static_cast<const T*>(value_.get());
  }

 private:
  template <class T>
  static constexpr char typeTag = 0;  // one address per type
  std::shared_ptr<const void> value_;
  const char* type_ = nullptr;
};

// A stage's callback, given the view after its own arguments. It is made from a function that
// takes them all, or from one that takes its own arguments alone (a stage that does not read the
// view: the other stores', or one that reads the file itself).
template <class R, class... Args>
class ViewCallback {
 public:
  ViewCallback() = default;
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ViewCallback> &&
           std::is_invocable_r_v<R, F&, Args..., const View&>) ViewCallback(F f)
      : call_(std::move(f)) {}
  template <class F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, ViewCallback> &&
           !std::is_invocable_r_v<R, F&, Args..., const View&> &&
           std::is_invocable_r_v<R, F&, Args...>) ViewCallback(F f) {
    if constexpr (std::is_constructible_v<bool, F&>) {
      if (!f) return;  // an empty function stays one
    }
    call_ = [f = std::move(f)](Args... args, const View&) mutable -> R {
      return f(std::forward<Args>(args)...);
    };
  }
  R operator()(Args... args, const View& view) const {
    return call_(std::forward<Args>(args)..., view);
  }
  explicit operator bool() const { return static_cast<bool>(call_); }

 private:
  std::function<R(Args..., const View&)> call_;
};

// How far a rebuild got: rows made so far of all it has to make, and the longest any step held
// the write lock.
struct Progress {
  std::int64_t done = 0;
  std::int64_t total = 0;
  std::chrono::steady_clock::duration longestStep{};
};

// The most one rebuild step holds the write lock (a row that alone takes longer still ends its
// step).
inline constexpr std::chrono::milliseconds stepTime{100};

// One table whose rows get their shown form made by `write(id)` (given the view the step's claim
// read, when it takes it), called inside the step's write transaction for each row id in
// increasing order. `name` names the pass's cursor in the key-value table when it is not the
// table's own (two kinds of pass over one table).
struct Pass {
  std::string table;
  ViewCallback<void, std::int64_t> write;
  std::string name = {};
};

// ---- one claimed owner and a progress record ----

// The key of the record: "<done> <total> <time of the last step> <owner>", the time in seconds
// since 1970, followed by " room <bytes>" while the owner rests for want of room. The owner is a
// token that begins with its process's id (`newOwnerToken`).
inline constexpr const char* upkeepKey = "upkeep";
struct UpkeepRecord {
  std::int64_t done = 0;
  std::int64_t total = 0;
  double lastStep = 0;
  std::string owner;
  // Set while the owner rests because the file system would not give its next step room: the
  // bytes the rest of the work asks for (0: not known).
  std::optional<std::uint64_t> restsForRoom;
  bool operator==(const UpkeepRecord&) const = default;
};
// A claim whose last step is this old (seconds) is no one's, and readers no longer say that the
// index is being updated.
inline constexpr double ownerGoneAfter = 5.0;
// The record in `table`; nothing when there is none or it does not read. Never throws.
std::optional<UpkeepRecord> upkeepRecord(sqlite::Connection& db, const std::string& table);
// The record as written under `upkeepKey`; nothing when it does not read. Pure.
std::optional<UpkeepRecord> parseUpkeepRecord(std::string_view text);
// How far an update stands, in percent (0 to 99: done only once the record goes), when its last
// step came within `ownerGoneAfter` of `now`; nothing when no one is updating. What the read
// tools tell "updating" from "not opened" by. Pure.
std::optional<int> updatingPercent(const std::optional<UpkeepRecord>& record, double now);
// Whether the process a record's owner names still runs (told by signal 0, which writes
// nothing); false for a token that names none.
bool ownerRuns(std::string_view owner);
// Whether a process of this user other than this one holds `db`'s file open (a reader's
// connection): the store's owner may be there though it could write no record.
bool heldByUsersProcess(sqlite::Connection& db);
// What readers tell of an update under way: how far it stands, and, while its owner rests for
// want of room, the bytes it asks for (0: not known).
struct UpdateUnderWay {
  int percent = 0;
  std::optional<std::uint64_t> restsForRoom;
  bool operator==(const UpdateUnderWay&) const = default;
};
// An update under way: one whose last step came within `ownerGoneAfter` of `now`, or one whose
// owner rests for room and still runs (`runs`), however long ago its last step came: a disk or
// quota with no room left may not let it write even its record. Where the record is older than
// that and does not say so, or there is none (a first step that could not note its rest), the
// update rests for room (the figure not known) when `roomShort` tells that the file system has
// less room than any step claims and the record's owner runs or `heldOpen` tells that a live
// process of this user holds the store's file open: with no room at all the owner cannot write
// its note. Nothing when no one is updating.
std::optional<UpdateUnderWay> updateUnderWay(
    const std::optional<UpkeepRecord>& record, double now,
    const std::function<bool(std::string_view owner)>& runs = ownerRuns,
    const std::function<bool()>& roomShort = {}, const std::function<bool()>& heldOpen = {});
// The room the user may still take on the file system holding the folder `path`: what it shows free
// to the user, or less where the user's own quota there leaves less (the system tells an owner its
// quota without privilege); nothing when neither can be read.
std::optional<std::uint64_t> userRoom(const std::string& path);
// Whether `room` is less than the least a step that grows a store file claims (64 of the stores'
// pages and the reserve a store leaves by default): no such step can run in it.
bool belowAnyStep(std::optional<std::uint64_t> room);
// Inside a write transaction: whether `owner` may work at `now`, the claim being its own, no
// one's, gone stale, or an owner's that rests for room; when it may, the claim is its own
// afterwards. Throws StoreError.
bool claimUpkeep(sqlite::Connection& db, const std::string& table, const std::string& owner,
                 double now);
// Inside the claimant's write transaction: notes its progress and the time of this step.
void noteUpkeep(sqlite::Connection& db, const std::string& table, const std::string& owner,
                double now, std::int64_t done, std::int64_t total);
// Inside the claimant's write transaction: it rests, the file system having refused its next
// step the room, and the rest of the work asks for `need` bytes (0: not known); the progress
// stays as the record holds it.
void noteRestForRoom(sqlite::Connection& db, const std::string& table, const std::string& owner,
                     double now, std::uint64_t need);
// Inside a write transaction: the work is done; the record goes.
void endUpkeep(sqlite::Connection& db, const std::string& table);
// A token that tells this store object from every other, in this process or another.
std::string newOwnerToken();

// The clock a store's upkeep paces and times its steps by: the steady clock but in tests, which
// give times of their own so that what a step makes does not hang on the machine's speed.
using StepClock = std::function<std::chrono::steady_clock::time_point()>;

// The free bytes of the file system holding a path; nothing when unknown.
using FreeSpace = std::function<std::optional<std::uint64_t>(const std::string& path)>;
// How a store's upkeep steps run.
struct UpkeepOptions {
  FreeSpace freeSpace;                        // `files::availableBytes` when absent
  std::chrono::milliseconds step = stepTime;  // the most a step holds the write lock
  // For tests: called with the store's own connection once the store has opened it, to set what
  // only that connection can (a page limit, so that a step's write meets a full disk).
  std::function<void(sqlite::Connection&)> onOpen = {};
  // For tests: called once a step has looked which stage is due, before the step's transaction
  // (where another connection's write may land).
  std::function<void()> afterLook = {};
  // The room a step of work that grows the file leaves the user's own writes (captures), and
  // the log's copy back, beyond its own, in the file and in the log each; four times as much
  // where the file system does not keep the blocks it gave (`sqlite::keepsGivenBlocks`).
  std::uint64_t reserve = 4ULL << 20;
  // For tests: the clock in place of the steady clock.
  StepClock clock = {};
};

// The share of `whole` the rows a pass standing at `progress` has not yet made take: all of it
// while the pass does not know its total.
std::uint64_t shareLeft(std::uint64_t whole, const Progress& progress);

// What one call of a store's upkeep step did, and when to call it again.
struct UpkeepStep {
  enum class State {
    idle,       // nothing to do: the store is as today's code writes it
    working,    // a step ran (or the work moved on to its next part); call again after `rest`
    elsewhere,  // another process holds the claim and works; call again after `rest` to take
                // it over should that process be gone
    noSpace,    // too little free space for the next step: `spaceNeeded` bytes are needed
  };
  State state = State::idle;
  Progress progress;
  std::chrono::milliseconds rest{0};
  std::optional<std::uint64_t> spaceNeeded;
};

// How long a step tells its caller to rest while another process holds the claim and works, and
// once too little free space ended it.
inline constexpr std::chrono::milliseconds elsewhereRest{1000};
inline constexpr std::chrono::milliseconds noSpaceRest{60'000};

// Calls `step` until it says `idle` or `noSpace`, resting as each call tells (`elsewhereRest` at
// a time while another process works); what it said last.
UpkeepStep upkeepAll(const std::function<UpkeepStep()>& step);

// Ends, from inside the handler of `failure`, a step whose write failed: a full disk or quota
// (`sqlite::Failure::full`) ends it `noSpace` with `need()` bytes wanted, to be tried again after
// `noSpaceRest`; anything else is thrown on.
UpkeepStep endedForSpace(const StoreError& failure, UpkeepStep out,
                         const std::function<std::uint64_t()>& need);

// How long a step rests while another connection's read keeps the log from being copied back.
inline constexpr std::chrono::milliseconds logPinnedRest{250};

// SQLite copies the write-ahead log back after a commit inside the committing call, still
// counted as the step's own time; so during a step the copy only notes the log's length, and
// `afterStep` copies it back (passively) once the step has let the lock go. The connection's own
// threshold comes back when this goes.
class CheckpointsBetweenSteps {
 public:
  explicit CheckpointsBetweenSteps(sqlite::Connection& db);
  ~CheckpointsBetweenSteps();
  CheckpointsBetweenSteps(const CheckpointsBetweenSteps&) = delete;
  CheckpointsBetweenSteps& operator=(const CheckpointsBetweenSteps&) = delete;
  void afterStep();
  // After a step whose write found no room: what the log holds is copied back and the log begun
  // again where nobody reads it, so that the next write reuses the room the log already takes.
  void afterFull();
  // Before a step: whether the log has grown to the threshold and can be neither copied back
  // whole nor begun again now, another connection reading in it (a backup, a database browser, a
  // long report). A step that wrote on would grow the log past what the free-space check counts,
  // for as long as that reader reads: it rests instead (`logPinnedRest`).
  bool logPinned();
  // `logPinned`, and then `out` as a step resting for it tells it, with the progress the claim's
  // record in `table` holds.
  bool restsForLog(const std::string& table, UpkeepStep& out);
  // The frames the log held when `logPinned` last looked, and those the commit since left it
  // holding (nothing before one).
  std::int64_t framesBefore() const { return before_; }
  std::optional<std::int64_t> framesAfter() const { return after_; }

 private:
  static int noteFrames(void* self, ::sqlite3*, const char*, int frames);
  sqlite::Connection& db_;
  std::int64_t threshold_ = 0;
  std::int64_t frames_ = 0;
  std::int64_t before_ = 0;
  std::optional<std::int64_t> after_;
};

// How many rows a step makes, learnt from the commits of the last few steps: a step whose
// commit ran past its time has the next make fewer rows. Shared by every stage whose rows' work
// is written out at the commit (full-text words, and with them FTS5's merge work).
class StepPace {
 public:
  // `clock`: the steady clock when absent.
  explicit StepPace(std::chrono::milliseconds step = stepTime, StepClock clock = {});
  // The rows of one step.
  struct Rows {
    StepClock clock;
    std::chrono::steady_clock::time_point start;
    std::chrono::steady_clock::duration budget{};
    std::chrono::steady_clock::duration longestCommit{};
    std::chrono::steady_clock::duration longestPerRow{};
    std::chrono::steady_clock::duration slowestBefore{};
    std::chrono::steady_clock::duration slowest{};
    int count = 0;
    int most = std::numeric_limits<int>::max();
    // Whether `more` rows and the commit still fit the step's time (and its rows).
    bool anotherFits(int more = 1) const;
    // `rows` more rows (written by one statement), which took `took`.
    void made(std::chrono::steady_clock::duration took, int rows = 1);
    // The time by the pace's clock, which times the rows.
    std::chrono::steady_clock::time_point now() const;
  };
  // The rows of a step begun at `start`.
  Rows begin(std::chrono::steady_clock::time_point start) const;
  // Once the step's rows are committed: `commit` is how long the commit took.
  void committed(const Rows& rows, std::chrono::steady_clock::duration commit);
  // After a step whose write found no room (it changed nothing), having tried `tried` rows: the
  // next step makes a quarter of them at most, down to one row, and each step after a quarter
  // more.
  void metFull(int tried);

 private:
  struct Commit {
    std::chrono::steady_clock::duration whole{};
    std::chrono::steady_clock::duration perRow{};
  };
  std::chrono::milliseconds step_;
  StepClock clock_;
  std::array<Commit, 4> commits_{};
  std::size_t commitsSeen_ = 0;
  std::chrono::steady_clock::duration slowestBefore_{};
  int most_ = std::numeric_limits<int>::max();
};

// ---- the upkeep engine: a store's stages of work in order of precedence ----
//
// Each call of `Upkeep::step` runs one bounded step of the first stage due, inside a write
// transaction that first checks the claim (one owner across processes) and that the stage is
// still the first one due. The engine owns what every stage shares: the record's end once nothing
// is due, the answer when another process works, the free-space check before a stage that needs
// room and the claim of that room inside the step's transaction (a step the file system refuses
// it rests, its record saying so, with the log copied back), a rest while a reader pins the log,
// passive checkpoints between steps, a full disk ending the step, and the rest as long as the
// step held the write lock.

// What a stage's step is given.
struct StepContext {
  sqlite::Connection& db;
  const std::string& table;  // the store's key-value table, which holds the claim
  const std::string& owner;
  double now;                          // seconds since 1970: stamps the claim
  std::chrono::milliseconds stepTime;  // the most a step holds the write lock
  StepClock clock;                     // what the step is paced and timed by
  // Inside a write transaction, before it writes: the view the store's look reads now, which the
  // stage's writes go by, when the claim is this object's (taken when no one's or stale) and the
  // stage is still the first one due by that view; nothing: write nothing.
  std::function<std::optional<View>()> claimed;
  // Under the lock: whether a stage after this one is due (by a view of its own).
  std::function<bool()> laterDue;
  // Inside the claimed transaction: notes the progress in the record, or ends the record.
  void note(const Progress& progress) const;
  void end() const;
};

// What a stage's step did.
struct StageMade {
  bool ran = false;    // false: the claim or the re-check refused it, nothing was written
  bool ended = false;  // the stage's work is done: its `finish` follows
  Progress progress;
  std::chrono::steady_clock::duration held{};  // how long the step held the write lock
};

// Whether a stage is due, by the view its store's look just read; run under the connection's
// lock.
using Due = ViewCallback<bool>;

// One kind of work of a store's upkeep.
struct Stage {
  Due due;
  // Given the view the stage was picked by.
  std::function<StageMade(const StepContext&, const View&)> step;
  // After the step that ended the work, in write transactions of its own (claimed again).
  std::function<void(const StepContext&)> finish = {};
  // The bytes the rest of the work adds to the file from where `progress` stands (0 of 0: all of
  // it), beside the write-ahead log; a stage without it (one that gives room back, or writes a
  // few pages) has its steps run without a look at the free space or a claim of room first.
  std::function<std::uint64_t(const Progress&)> work = {};
  // After a step whose write found no room (it changed nothing): the next step is to write less.
  std::function<void()> metFull = {};
};

// A rebuild of `passes`, one step per call. It keeps between calls what tells how long the next
// step may take; where it stands is kept in the file, read again at each step, so another
// process (or another object) can carry it on.
class Rebuild {
 public:
  explicit Rebuild(std::vector<Pass> passes, std::chrono::milliseconds step = stepTime,
                   StepClock clock = {});
  struct Step {
    bool ran = false;   // false: `begin` refused it, nothing was written
    bool more = false;  // rows remain after this step
    Progress progress;
    std::chrono::steady_clock::duration held{};  // how long the step held the write lock
  };
  // One step inside one write transaction: `claimed` first (nothing stops the step), then
  // `begin` (work of its own, counted in the step's pace), then the rows, each written with the
  // view `claimed` gave, then `end` with the progress. Throws StoreError when the step fails (it
  // changed nothing).
  Step step(sqlite::Connection& db, const std::string& table,
            const std::function<std::optional<View>()>& claimed,
            const std::function<void(StepPace::Rows&, const View&)>& begin,
            const std::function<void(const Progress&)>& end);
  // The key of the store's key-value table that holds where the pass named `pass` (its `name`,
  // or its table's when it has none) stands: "<rules version> <last id made>".
  static std::string cursorKey(std::string_view pass);
  // The last id a value kept under a `cursorKey` tells made, whatever rules made it; nothing when
  // it does not read.
  static std::optional<std::int64_t> madeUpTo(std::string_view cursor);
  // Inside a write transaction: the passes' cursors go.
  void forget(sqlite::Connection& db, const std::string& table) const;

 private:
  // Makes rows of `pass` after `cursor` while the pace allows; false once the pass has no more.
  static bool makeRows(sqlite::Connection& db, const Pass& pass, const View& view,
                       std::int64_t& cursor, Progress& told, StepPace::Rows& pace);
  std::vector<Pass> passes_;
  StepPace pace_;
  StepClock clock_;
  std::vector<std::int64_t> cursors_;  // as last read or written; empty before the first step
  Progress told_;
};

// Steps of a `Rebuild` of `passes`, each noting its progress; `beginStep` runs in each step's
// transaction once claimed, before the rows. Once no row is left, `finish` is given the rebuild
// whose cursors it forgets; without one, a claimed write of its own forgets them and ends the
// record (the shown index's own `rebuildStage` also records its rules version there).
//
// `mergedInSteps`, by the view the step goes by: full-text tables the rows fill whose merge work
// the steps do themselves, first in each step and for as much of its time as the merge owes,
// rather than FTS5 inside their commits, which it would hold past their time as the tables grow
// (`sqlite::mergeAtCommit`, switched off here for them; the stage's `finish` switches it on
// again). Only a level holding several segments is merged, so a step that finds none owed makes
// rows alone.
struct RebuildStage {
  Due due;
  std::vector<Pass> passes;
  std::function<void()> beginStep = {};
  ViewCallback<std::vector<std::string>> mergedInSteps = {};
  std::function<void(const StepContext&, const Rebuild&)> finish = {};
  std::function<std::uint64_t(const Progress&)> work = {};
};
Stage rebuildStage(RebuildStage spec);

// A stage whose step is one claimed write transaction running `body`, which tells the progress
// (and notes or ends the record itself). `before` runs first, outside the transaction and the
// connection's lock (a `before` that reads through the store's connection takes it; one that
// reads long may read on a connection of its own, which leaves the store's other users free),
// with the view the stage was picked by; `after` once it committed, with the time it held the
// lock.
struct TransactionStage {
  Due due;
  ViewCallback<void> before = {};
  ViewCallback<Progress, const StepContext&> body;
  std::function<void(std::chrono::steady_clock::duration held)> after = {};
  std::function<std::uint64_t(const Progress&)> work = {};
  std::function<void()> metFull = {};
};
Stage transactionStage(TransactionStage spec);

// A transaction stage whose rows are paced (`StepPace`), as a rebuild's are: the engine makes the
// pace from the step time at the stage's first step, starts each step's once the claim is had,
// hands `body` its rows, and learns from the commit, timed from when `body` returns (`atCommit`
// runs then: work the rows leave to be written out at the commit, counted with it), before
// `after` runs. `tried`: the rows a step whose write found no room had tried, a quarter of which
// the next step makes; without it, the pace learns nothing from such a step.
struct PacedStage {
  Due due;
  ViewCallback<void> before = {};
  ViewCallback<Progress, const StepContext&, StepPace::Rows&> body;
  std::function<void()> atCommit = {};
  std::function<void(std::chrono::steady_clock::duration held)> after = {};
  std::function<std::uint64_t(const Progress&)> work = {};
  std::function<int()> tried = {};
};
Stage pacedStage(PacedStage spec);

// The merge that deletes marked owed in the file (`sqlite::owedMergeStep`), a step of it on
// `tables` a step, due while `mark` is owed (or while `due` says, when given). Once it has ended,
// the step empties the write-ahead log as the background merger does (`sqlite::emptyLog`); once
// that succeeds (a reader in the log makes it fail, and a later step tries again), the mark goes
// and `ended` runs in a transaction of their own, and the record goes unless a later stage is due
// (which carries on under the same claim, readers seeing the update go on).
struct MergeStage {
  sqlite::MergeMark mark;
  std::vector<std::string> tables;
  Due due = {};
  std::function<void()> ended = {};
};
Stage mergeStage(sqlite::Connection& db, MergeStage spec);

// The upkeep of one store: its stages, first due first. The store serialises the calls and keeps
// this beside its connection.
class Upkeep {
 public:
  // `table`: the store's key-value table, where the claim and its record are kept. `look`, when
  // given, runs under the lock each time the stages are asked whether they are due, before them:
  // it reads the view their `due` then tell from and their step goes by (a store's markers, read
  // as one value).
  Upkeep(sqlite::Connection& db, std::string table, std::vector<Stage> stages,
         UpkeepOptions options, std::function<View()> look = {});
  Upkeep(const Upkeep&) = delete;
  Upkeep& operator=(const Upkeep&) = delete;

  // One step (see `UpkeepStep`); `now` (seconds since 1970) stamps the claim. Throws StoreError
  // when a step fails for another reason than free space (it changed nothing).
  UpkeepStep step(double now);

 private:
  sqlite::Connection& db_;
  const std::string table_;
  std::vector<Stage> stages_;
  UpkeepOptions options_;
  std::function<View()> look_;
  const std::string owner_ = newOwnerToken();

  // What the file system showed free when a step's write last found no room: the room it
  // overstates (a user's quota, which no free-space figure shows, or blocks kept for root).
  // Nothing before any write found no room.
  std::optional<std::uint64_t> overstated_;
  // The room the work of a stage asked when the free space was first weighed against it, and
  // the bytes the files then took (see `promisedNeed`); nothing once a write found no room.
  struct Asked {
    std::size_t stage = 0;
    std::uint64_t need = 0;
    std::uint64_t taken = 0;
  };
  std::optional<Asked> asked_;
  // The longest each stage's steps held the write lock.
  std::vector<std::chrono::steady_clock::duration> longest_;
  // The most frames of the log a step of this object wrote: what the next step claims room for,
  // twice over.
  std::int64_t stepFrames_ = 0;
  // The room a step leaves beyond its own (`UpkeepOptions::reserve`, for this file system).
  std::uint64_t reserve_ = 0;

  // The first stage due from `from` on, by a view looked at now, left in `view`.
  std::optional<std::size_t> firstDue(View& view, std::size_t from = 0);
  void endIdle();
  // What the file system shows free where the file is.
  std::optional<std::uint64_t> shownFree();
  // A write found no room: what the file system shows free overstates the room by as much.
  void noteOverstated();
  std::optional<std::uint64_t> room();
  // Before a step's transaction: whether the room shown is less than the rest of the work takes;
  // when so, `out` tells the rest and the record says the owner rests for it.
  bool lacksRoom(const Stage& stage, double now, UpkeepStep& out);
  // Inside the step's transaction: whether the file system gave the step of `stage` its room
  // and the reserve; when not, `lacking` holds what the rest of the work asks for, and the record
  // says the owner rests for it.
  bool claimedRoom(const Stage& stage, double now, std::int64_t logFrames,
                   std::optional<std::uint64_t>& lacking);
  std::uint64_t spaceNeeded(const Stage& stage, const Progress& progress);
  std::uint64_t filesTaken();
  std::uint64_t promisedNeed(const Stage& stage, std::uint64_t need);
  std::uint64_t shortOf(std::uint64_t need);
  Progress recorded();
  UpkeepStep endedForRoom(const StoreError& failure, const Stage& stage, UpkeepStep out,
                          CheckpointsBetweenSteps& checkpoints);
  UpkeepStep stepOf(std::size_t due, View view, double now);
};

}  // namespace kelvo::upkeep
