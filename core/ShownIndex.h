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
// Such upkeep is done by one process at a time: the one whose claim the store's key-value table
// holds under `upkeepKey`, with the progress of the work and the time of its last step. Another
// process takes the claim over once no step came for `ownerGoneAfter`; readers tell "updating"
// from "not opened" by the same time.
//
// Free functions over a connection the caller serialises (they take its lock for each step).
//
// The upkeep engine (`Upkeep`, at the end) hands each stage what its store's `look` read of the
// file (`View`): to `due` when it picks the stage, and, read again by the claim inside the step's
// transaction, to the step (`StepContext::view`), so a stage decides on its arguments and never
// on a member the engine rewrites behind it. The engine serves stores whose views differ in type
// (the screenshot store's layout; nothing for the others), so the view is one immutable value of
// the store's own type, read back by that type (`View::as`, checked). Making the engine a
// template over the view instead would put it, its stages and their factories in this header.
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

#include "Platform/FtsMerge.h"
#include "Platform/Sqlite.h"

namespace kelvo::shownindex {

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

// The key under which a store records the rules version of its shown text.
inline constexpr const char* versionKey = "shown_version";
// The most one rebuild step holds the write lock (a row that alone takes longer still ends its
// step).
inline constexpr std::chrono::milliseconds stepTime{100};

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
// since 1970.
inline constexpr const char* upkeepKey = "upkeep";
struct UpkeepRecord {
  std::int64_t done = 0;
  std::int64_t total = 0;
  double lastStep = 0;
  std::string owner;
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
// Inside a write transaction: whether `owner` may work at `now`, the claim being its own, no
// one's, or gone stale; when it may, the claim is its own afterwards. Throws StoreError.
bool claimUpkeep(sqlite::Connection& db, const std::string& table, const std::string& owner,
                 double now);
// Inside the claimant's write transaction: notes its progress and the time of this step.
void noteUpkeep(sqlite::Connection& db, const std::string& table, const std::string& owner,
                double now, std::int64_t done, std::int64_t total);
// Inside a write transaction: the work is done; the record goes.
void endUpkeep(sqlite::Connection& db, const std::string& table);
// A token that tells this store object from every other, in this process or another.
std::string newOwnerToken();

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
};

// The number a PRAGMA of the file reads, such as "page_count"; 0 when it cannot be read or is
// below 0. Never throws.
std::int64_t pragmaOf(sqlite::Connection& db, const char* name);
// The file's page size, and 512 (SQLite's least) when it cannot be read.
std::uint64_t pageSizeOf(sqlite::Connection& db);

// The bytes the pages of `tables` take in the file (SQLite's "dbstat"); nothing when the file
// cannot tell. Never throws.
std::optional<std::uint64_t> pageBytes(sqlite::Connection& db,
                                       const std::vector<std::string>& tables);

// The share of `whole` the rows a pass standing at `progress` has not yet made take: all of it
// while the pass does not know its total.
std::uint64_t shareLeft(std::uint64_t whole, const Progress& progress);
// What the rest of a rebuild of the shown text adds to the file from where `progress` stands:
// the share of `textTables` (the full-text index whose words the shown form repeats) its rows
// not yet made hold; the whole file when it cannot tell the tables' sizes. Never throws.
std::uint64_t textLeft(sqlite::Connection& db, const std::vector<std::string>& textTables,
                       const Progress& progress);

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

 private:
  static int noteFrames(void* self, ::sqlite3*, const char*, int frames);
  sqlite::Connection& db_;
  std::int64_t threshold_ = 0;
  std::int64_t frames_ = 0;
};

// How many rows a step makes, learnt from the commits of the last few steps: a step whose
// commit ran past its time has the next make fewer rows. Shared by every stage whose rows' work
// is written out at the commit (full-text words, and with them FTS5's merge work).
class StepPace {
 public:
  explicit StepPace(std::chrono::milliseconds step = stepTime);
  // The rows of one step.
  struct Rows {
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
  std::array<Commit, 4> commits_{};
  std::size_t commitsSeen_ = 0;
  std::chrono::steady_clock::duration slowestBefore_{};
  int most_ = std::numeric_limits<int>::max();
};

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
  // One step inside one write transaction: `begin` first (false stops the step), then the rows,
  // each written with `view` as it stands then, then `end` with the progress. Throws StoreError
  // when the step fails (it changed nothing).
  Step step(sqlite::Connection& db, const std::string& table, const std::function<bool()>& begin,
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

// ---- the upkeep engine: a store's stages of work in order of precedence ----
//
// Each call of `Upkeep::step` runs one bounded step of the first stage due, inside a write
// transaction that first checks the claim (one owner across processes) and that the stage is
// still the first one due. The engine owns what every stage shares: the record's end once nothing
// is due, the answer when another process works, the free-space check before a stage that needs
// room, a rest while a reader pins the log, passive checkpoints between steps, a full disk ending
// the step, and the rest as long as the step held the write lock.

// What a stage's step is given.
struct StepContext {
  sqlite::Connection& db;
  const std::string& table;  // the store's key-value table, which holds the claim
  const std::string& owner;
  double now;                          // seconds since 1970: stamps the claim
  std::chrono::milliseconds stepTime;  // the most a step holds the write lock
  // What the store's look read: the view the stage was picked by until `claimed` runs, then the
  // one the claim read inside the transaction, which the stage's writes go by.
  const View& view;
  // Inside a write transaction, before it writes: whether the claim is this object's (taken when
  // no one's or stale) and the stage is still the first one due, by a view read again now;
  // false: write nothing.
  std::function<bool()> claimed;
  // Under the lock: whether a stage after this one is due (by a view of its own, leaving `view`
  // as it is).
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
  std::function<StageMade(const StepContext&)> step;
  // After the step that ended the work, in write transactions of its own (claimed again).
  std::function<void(const StepContext&)> finish = {};
  // The bytes the rest of the work adds to the file from where `progress` stands (0 of 0: all of
  // it), beside the write-ahead log; a stage without it has its steps run without a look at the
  // free space first.
  std::function<std::uint64_t(const Progress&)> work = {};
  // After a step whose write found no room (it changed nothing): the next step is to write less.
  std::function<void()> metFull = {};
};

// Steps of a `Rebuild` of `passes`, each noting its progress; `beginStep` runs in each step's
// transaction once claimed, before the rows. Once no row is left, `finish` (`finishRebuild` when
// absent) is given the rebuild whose cursors it forgets.
struct RebuildStage {
  Due due;
  std::vector<Pass> passes;
  std::function<void()> beginStep = {};
  std::function<void(const StepContext&, const Rebuild&)> finish = {};
  std::function<std::uint64_t(const Progress&)> work = {};
};
Stage rebuildStage(RebuildStage spec);
// In a claimed write transaction of its own: the rebuild's cursors go, the record goes, today's
// rules version is recorded, and `beside` runs.
void finishRebuild(const StepContext& context, const Rebuild& rebuild,
                   const std::function<void()>& beside = {});

// A stage whose step is one claimed write transaction running `body`, which tells the progress
// (and notes or ends the record itself). `before` runs first, under the lock, outside the
// transaction, with the view the stage was picked by; `after` once it committed, with the time
// it held the lock.
struct TransactionStage {
  Due due;
  ViewCallback<void> before = {};
  std::function<Progress(const StepContext&)> body;
  std::function<void(std::chrono::steady_clock::duration held)> after = {};
  std::function<std::uint64_t(const Progress&)> work = {};
  std::function<void()> metFull = {};
};
Stage transactionStage(TransactionStage spec);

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
  // The longest each stage's steps held the write lock.
  std::vector<std::chrono::steady_clock::duration> longest_;

  // The first stage due from `from` on, by a view looked at now, left in `view`.
  std::optional<std::size_t> firstDue(View& view, std::size_t from = 0);
  void endIdle();
  std::optional<std::uint64_t> room();
  bool lacksRoom(const Stage& stage, UpkeepStep& out);
  std::uint64_t spaceNeeded(const Stage& stage, const Progress& progress);
  Progress recorded();
  UpkeepStep endedForRoom(const StoreError& failure, const Stage& stage, UpkeepStep out,
                          CheckpointsBetweenSteps& checkpoints);
  UpkeepStep stepOf(std::size_t due, View view, double now);
};

// A full-text index that reads its rows from a view (FTS5 external content).
struct FullText {
  std::string index;    // the FTS5 table
  std::string view;     // the view it reads from, with the row id as `id`
  std::string columns;  // the index's columns, comma-separated, as the view names them
};

// Takes row `id`'s words out of `text` as its view gives them now, when the index holds the row
// (taking out words it never got would damage it); true when it did. Those are the values it was
// given as long as every writer takes a row's words out before it changes what the view gives
// (another program's change of a screenshot's text is met by the file's trigger, which does).
// Throws StoreError.
bool dropWords(sqlite::Connection& db, const FullText& text, std::int64_t id);
// Puts row `id`'s words into `text` as its view gives them; nothing when the view has no such
// row. Throws StoreError.
void addWords(sqlite::Connection& db, const FullText& text, std::int64_t id);

// `dropWords`, `change`, then `addWords`. Both read the words first and write them with their
// values bound: an INSERT … SELECT into the index makes FTS5 write out its pending words at
// once, as a segment of their own. A rebuild writing each row that way would write two one-page
// segments per row, and FTS5, which does a share of merge work for every so many pages written,
// would spend most of its time merging them, in bursts of tens of milliseconds inside single
// rows. Bound, the words of a step go out once, at its commit. Throws StoreError.
void replaceWords(sqlite::Connection& db, const FullText& text, std::int64_t id,
                  const std::function<void()>& change);

}  // namespace kelvo::shownindex
