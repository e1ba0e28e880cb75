// SQLite: the one connection and statement wrapper behind every store of the core.
//
// A `sqlite::Connection` owns one database handle and the recursive lock that guards it;
// a store keeps one connection for its whole life and takes `lock()` around every
// statement it runs, so a write can re-read what it changed on the same thread.
// `writeSavepoint` runs a multi-statement write atomically, rolled back as a whole on any
// failure. The outermost write of a connection begins IMMEDIATE: it takes the file's write
// lock, waiting out the busy time-out, before it reads anything. A deferred transaction that
// read first could not wait for the lock when it came to write, and failed at once with
// "database is locked" whenever another connection (another process) was writing.
//
// Connections are opened in SQLite's serialized (full-mutex) mode, so a handle may be
// used from any thread; the store's lock keeps a write and its error text together.
// A `Statement` belongs to one thread at a time and must not outlive its connection.
//
// Failures throw `StoreError`; the `try…` functions return nothing instead, for the reads
// that must never throw.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kelvo {
namespace files {
class FileWatch;
}

// The one error of the SQLite stores. `message()` is the database's error text, the
// failing script's error text (or "unknown"), or "cannot open " followed by the path;
// `what()` is "SQLite: " followed by it. A write the system refused for a full disk or quota
// that SQLite names "disk I/O error" carries `sqlite::fullMessage` instead.
class StoreError : public std::exception {
 public:
  explicit StoreError(std::string message, int code = 0, int systemError = 0);
  const std::string& message() const { return message_; }
  // SQLite's extended result code of the failure; 0 when no SQLite call gave one.
  int code() const { return code_; }
  // The system's error as SQLite last recorded it (`Connection::systemError`), which tells the
  // cause of a SQLITE_IOERR or SQLITE_CANTOPEN failure; 0 when no SQLite call gave one.
  int systemError() const { return systemError_; }
  const char* what() const noexcept override { return description_.c_str(); }

 private:
  std::string message_;
  std::string description_;
  int code_ = 0;
  int systemError_ = 0;
};

namespace sqlite {

// The error text of a write the system refused because the disk or the user's quota is full.
inline constexpr const char* fullMessage = "disk or quota is full";

// Where a database we only read comes from. Our own stores' files are trusted; another
// tool's database could carry a schema crafted to run functions when it is read.
enum class Origin { own, outside };

// How a read-only connection shares its file with the process that writes it.
enum class Sharing {
  // SQLite's usual locking; a WAL database gets its -wal and -shm files, made if missing.
  shared,
  // "immutable=1": no locks, no side files, nothing created. Only sound while nobody
  // writes the file; the caller checks that before each use (see `FileIdentity`).
  immutable,
};

// What tells one state of a database file from another: a file replaced, grown, shrunk or
// rewritten since it was seen differs in one of these.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at `path` (links followed); nothing for anything else.
std::optional<FileIdentity> fileIdentity(const std::string& path);

// One commit of a write-ahead-logged file as any connection to it sees it: the file's identity and
// the header of the log's index in its -shm (the log's salts, its last frame and their running
// checksum). Two equal marks taken at two moments say that nothing was committed in between, and
// nothing rewrote the file but SQLite's own copying of the log into it.
struct LogMark {
  FileIdentity file;
  std::array<unsigned char, 48> index{};
  bool operator==(const LogMark&) const = default;
};

// How far a write-ahead-logged file's log reaches and how much of it was copied back into the file,
// as the -shm records it (the log index's header and its checkpoint record). Nothing of SQLite
// writes such a file but a checkpoint, and each checkpoint that writes it moves `copied` or
// `attempted` (or, once the log begins anew, the salts): two equal values taken at two moments say
// that no checkpoint wrote the file in between.
struct LogProgress {
  std::uint32_t frames = 0;     // the last frame committed to the log
  std::uint32_t copied = 0;     // frames copied back into the file
  std::uint32_t attempted = 0;  // frames a checkpoint set out to copy
  std::array<unsigned char, 8> salts{};
  bool operator==(const LogProgress&) const = default;
};

// The files SQLite keeps beside a database: "-wal", "-shm" and "-journal".
std::vector<std::string> sideFiles(const std::string& path);

// A file by its device and inode: the same file under any name, and not another put at its path.
using FileKey = std::pair<std::uint64_t, std::uint64_t>;

// The files that some process holds a POSIX lock on (SQLite's locks among them; a wait for one
// left out), as the kernel lists them; nothing where it does not. The locks of the process
// `leftOut`, when given, are left out.
using LockedFiles = std::set<FileKey>;
std::optional<LockedFiles> lockedFiles(std::optional<long> leftOut = std::nullopt);

// "file://" followed by the absolute form of `path` with every byte other than the
// unreserved characters (A-Z a-z 0-9 - . _ ~) and "/" percent-encoded, then "?immutable=1".
std::string immutableURI(const std::string& path);

using Deadline = std::chrono::steady_clock::time_point;

// The rowids a connection's `defineRowidSet` function answers for, filled by the caller
// between statements.
struct RowidSet {
  std::vector<std::int64_t> rowids;  // ascending
  // Calls left before the function fails its statement; nothing for no bound.
  std::optional<std::int64_t> budget;
  bool exhausted = false;  // set by the call that found the budget spent
};

class Statement;
class CachedStatement;
struct OpenedStore;

struct StoreOptions {
  bool foreignKeys = false;  // PRAGMA foreign_keys=ON, for schemas that declare foreign keys
  // The size of the pages of a file that holds nothing yet; 0 keeps SQLite's default. A file
  // with content keeps the size it has.
  int pageSize = 0;
  // A file that holds nothing yet is made with `auto_vacuum=INCREMENTAL`, so that its free pages
  // can be given back in steps (`givePagesBack`); a file with content keeps its mode.
  bool incrementalVacuum = false;
  bool operator==(const StoreOptions&) const = default;
};

// Whether SQLite's result code `code` (extended codes included) says the file is not a
// database or is damaged (`Failure::damaged` of SqliteTrouble.h: SQLITE_NOTADB or
// SQLITE_CORRUPT). A busy or locked file, a file we may not read and every other failure are not.
bool isDamage(int code);

class Connection {
 public:
  // How long a store's own write waits for the write lock that another connection holds: far
  // longer than any step of upkeep or of a full-text merge holds it, even on a loaded machine, so
  // that a capture is not refused for such a step. Reads wait 2,000 ms at most.
  static constexpr std::chrono::milliseconds writeWait{5'000};
  // How long a store's connection that closes waits for the other connections to its file to let
  // go of it (another process's, or a read-only one of this process: readers between answers let
  // go when asked, a reader in an answer at its end), so that its close is the file's last and
  // SQLite removes the log. Either way the log is emptied first where no reader is inside it. The
  // wait asks and takes no lock: nothing another connection does with the file waits for it.
  static constexpr std::chrono::milliseconds closeWait{1'000};

  // Opens a store's database read-write, creating it when missing. Unless `path` is
  // ":memory:", the folder chain is created with mode 0700 and the file is created with
  // mode 0600 before SQLite writes anything (an existing file is narrowed to 0600), so
  // the -wal and -shm files SQLite makes inherit that mode. Then: busy time-out of
  // 2,000 ms, the page size asked for a new file, write-ahead logging (waiting, within the busy
  // time-out, for another connection that switches the file at the same moment), synchronous
  // NORMAL, secure_delete ON, and foreign keys when asked. From then on, a statement or script
  // that may write, run outside a transaction (a write's BEGIN among them), waits `writeWait`
  // for the write lock, polling every few milliseconds, unless a deadline comes first. A folder
  // that cannot be made throws std::system_error; anything else throws StoreError ("cannot open " +
  // path, or the pragma's error text).
  //
  // Only the user's file is written: a link at `path` is followed only where no other user could
  // have made it (`files::followTrustedLinks`), and the file it leads to is opened without
  // following a link put there since (SQLITE_OPEN_NOFOLLOW). The user's own folder that others
  // can write is narrowed (`files::narrowStoreFolder`). A folder, link, file or side file of
  // another user throws StoreError("cannot open " + path + ": " + the file's name and why, such as
  // "kelvo.sqlite belongs to another user"). The file and its side files are looked at and
  // narrowed through their paths, a missing file made under a name of its own: no descriptor of
  // a file this process may hold a connection to is opened and closed outside SQLite, which
  // would drop that connection's locks.
  static std::unique_ptr<Connection> openStore(const std::string& path, StoreOptions options = {});

  // Opens an existing database read-only (never creating it) with a 2,000 ms busy
  // time-out. An `outside` database additionally runs with trusted_schema off, defensive
  // mode on and extension loading off. Nothing when the file cannot be opened.
  // With `Sharing::immutable` the file is opened through `immutableURI` (SQLITE_OPEN_URI),
  // which creates, locks and writes nothing. An `own` file is not opened through a link at
  // `path` (SQLITE_OPEN_NOFOLLOW): the caller follows the links it trusts first. Opening reads
  // nothing yet; SQLite keeps the file's descriptor from here on.
  static std::unique_ptr<Connection> openReadOnly(const std::string& path, Origin origin,
                                                  Sharing sharing = Sharing::shared);

  // Every statement of this connection stops at `deadline`: a step running past it is
  // interrupted (SQLITE_INTERRUPT) and no busy wait goes beyond it (nor beyond the usual
  // 2,000 ms); nothing lets statements run to their end again. Set it only from the
  // thread that then runs the statements, with no statement of this connection running.
  void setDeadline(std::optional<Deadline> deadline);

  // From now on, a statement that calls an SQL function whose name (without regard to
  // ASCII case) is not in `allowed` fails to prepare, wherever the call sits: in the
  // statement itself, a view or a trigger. For databases whose schema we do not control.
  void allowOnlyFunctions(std::vector<std::string> allowed);

  // Defines the SQL function `name(x)` for this connection's statements: 1 when the integer x
  // is in the returned set's rowids, else 0. It is direct-only, so no view or trigger of the
  // file can call it, and it spends one call of the set's budget each time. The set lives as
  // long as the connection; fill it only while no statement of this connection runs.
  RowidSet& defineRowidSet(const std::string& name);

  // Prepares `sql` once and keeps it for later calls with the same text (a few dozen texts at
  // most); nothing when it cannot be prepared. The statement is reset, its bindings cleared,
  // when the handle goes; a text whose kept statement is in use gets one of its own. Handles
  // must not outlive the connection.
  std::optional<CachedStatement> tryPrepareCached(std::string_view sql);
  // The same for a statement the caller cannot do without: throws StoreError with SQLite's
  // reason when `sql` cannot be prepared.
  CachedStatement prepareCached(std::string_view sql);

  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Whether the file's header declares write-ahead logging (bytes 18 and 19 both 2), read
  // through the descriptor SQLite holds, without a lock; false when it cannot be read (a file
  // too short to have a header).
  bool headerSaysWAL() const;

  // Whether the file this connection holds is no longer the one at the path it was opened by
  // (removed, or another file renamed over it), as SQLite sees it through its own descriptor.
  bool fileMoved() const;

  // The file's commit as it is now (`LogMark`), read through SQLite's own mapping of the -shm
  // after a read of the file's header, outside a transaction. Nothing when the file is not
  // write-ahead-logged, is read as immutable, the read fails, or the index was made afresh and
  // no log written since (its salts are then zero, and every file so opened has the same
  // header: it would tell nothing).
  std::optional<LogMark> logMark();

  // The log's progress (`LogProgress`) as the -shm holds it now, read through SQLite's own mapping
  // without a statement; nothing before the connection's first read has mapped it, or for a file
  // that is not write-ahead-logged or is read as immutable.
  std::optional<LogProgress> logProgress() const;

  // When the file was changed (written, its times or mode set, renamed to its path) after the
  // log's last write while the log holds frames not copied back into the file, the change's time
  // (the file's status change, in nanoseconds); nothing else. SQLite writes such a file only by its
  // checkpoints, which copy those frames. So it is after a backup was copied over the file in place
  // while a writer held it open: read with the log, the backup's rows would be undone or its pages
  // found damaged. The writer, which watches the file, tells such a copy from a mere `touch` before
  // its next statement and then marks the log as written after the change (see
  // `followReplacement`); a connection that only reads cannot tell them apart. Read after the
  // connection's first read (its mapping); nothing where it cannot tell.
  std::optional<std::int64_t> fileChangedAfterLog() const;

  // The id of a process other than this one that holds the file open through SQLite (the shared
  // lock a connection in write-ahead-log mode keeps while it is open); nothing when none does or
  // it cannot be told (a file opened through another layer than SQLite's own unix files, or the
  // stores' layer around them). Asked through SQLite's own descriptor, which takes and drops no
  // lock.
  std::optional<std::int32_t> heldByAnotherProcess() const;

  // From now on a store's connection follows a file put at its path in place of the one it holds
  // (a backup renamed or moved over it): before a statement or script that begins outside a
  // transaction, with no other statement of the connection alive, it lets go of the file it
  // holds and opens the one now at the path as `openStoreRecovering` opens a store's file,
  // running `prepare` (the store's schema, migrations and what else each connection needs) on it.
  // The file let go of is closed once no other connection holds it (waiting `writeWait` at most),
  // so that SQLite copies its log into it and removes the log: the log by the path's name is
  // never read with the file put there. Until the new file opens, statements fail (and the next
  // one tries again). A path with no file keeps the file held. `prepare` must outlive nothing it
  // refers to: it runs whenever the file is replaced.
  //
  // It also follows a file written over in place (a backup copied over it: the same file, its
  // content replaced), which the log beside it no longer fits. It watches the file (`FileWatch`):
  // before such a statement, content written since its last look while the log's checkpoint record
  // did not move (`LogProgress`) and no checkpoint ran was written by another program, never by
  // SQLite. The connection then closes without copying the log into the file, sets the -wal and
  // -shm aside (`movedAside` names where the log went) and opens the file as it now is. Times or
  // mode changed alone (a `touch`, a `chmod`) leave the content as it was: the log stays. Where
  // another process holds the file or its side files, statements fail as busy until it lets go,
  // each looking again. Room the store's connections claim for their upkeep (of any process) is
  // written past the file's end, outside any checkpoint: a write after which the file grew while
  // its first page stayed exactly as the last look read it is taken for such a claim, as any copy
  // writes a first page of its own (another page count, change counter or schema), a larger backup
  // included. Not told apart: a copy in the same span between two looks as a checkpoint
  // (another program's, or the connection's own while its statement runs), which is taken for the
  // checkpoint's write; a statement in which a checkpoint ran looks again as it ends; a larger copy
  // whose first page is byte for byte the file's (a copy of this very file, taken since its first
  // page last changed, with room claimed in it), taken for a claim.
  void followReplacement(std::function<void(Connection&)> prepare);
  // How many files this connection has opened at its path, the first included.
  std::uint64_t filesOpened() const { return filesOpened_; }
  // How many statements of this connection (their preparing included) have failed because the
  // file is not a database or is damaged. A read compares it before and after to tell a file it
  // could not read from one with nothing to find. After such a failure, a connection that
  // follows its path (`followReplacement`) lets go of the file before its next statement outside
  // a transaction and opens it again; where no process holds the file or its -shm then (the
  // damage read through another's -shm made for a file since replaced would be no damage of this
  // one), the open makes the log's index afresh, and only damage that open or a check of the
  // whole file (`PRAGMA quick_check`) finds sets the file aside (see `openStoreRecovering`;
  // `movedAside` names where it went). Held elsewhere, the file stays where it is.
  std::uint64_t damageMet() const {
    auto guard = lock();
    return damageMet_;
  }
  // How many statements of this connection (their preparing included) a lock held elsewhere or
  // an interruption (the deadline's) has cut short (`Failure::busy`), or that failed while a file
  // put at the path could not be opened yet (see `followReplacement`: the file is being replaced),
  // counted right after each such failure, while its code is still the connection's. A read
  // compares it before and after as it does `damageMet`: the connection's last error is not defined
  // once a later call succeeds.
  std::uint64_t busyMet() const {
    auto guard = lock();
    return busyMet_;
  }
  // Where the last file this connection set aside went: one put at its path that was not a
  // database or was damaged when `followReplacement` opened it, its own file once damage a
  // statement met was confirmed (see `damageMet`), or the log of a file written over in place (its
  // -shm beside it under the same stamp); nothing while it has set none aside.
  std::optional<std::string> movedAside() const {
    auto guard = lock();
    return movedAside_;
  }

  // SQLite's `sqlite3_wal_hook` for this connection: `hook(context, handle, "main", frames)` after
  // each commit, on the file held now and on every file `followReplacement` opens in its place
  // (set on the handle alone, it would be gone from the first such file on). A null `hook` puts
  // SQLite's own copying of the log back, every `autocheckpoint` frames.
  using LogHook = int (*)(void* context, sqlite3* db, const char* name, int frames);
  void setLogHook(LogHook hook, void* context, int autocheckpoint = 1000);

  sqlite3* handle() const { return db_; }
  const std::string& path() const { return path_; }

  // The store's recursive lock: taken around every statement, re-entered by nested reads.
  std::unique_lock<std::recursive_mutex> lock() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

  // Runs a script of one or more statements. Throws StoreError with the script's error
  // text, or "unknown" when SQLite gave none.
  void exec(const std::string& script);

  std::int64_t userVersion();
  void setUserVersion(std::int64_t version);

  // A checkpoint of the write-ahead log in `mode` (SQLITE_CHECKPOINT_*) that gives up at once
  // rather than wait for another connection's lock; the connection's busy wait comes back
  // afterwards. True when it completed. `log` and `copied`, when given, get the frames the log
  // holds and those of them now in the file, as SQLite tells them.
  bool checkpointWithoutWaiting(int mode, int* log = nullptr, int* copied = nullptr);

  // Whether `table` has a column named `column` (false when the table does not exist).
  // `table` is the store's own table name, never outside text.
  bool hasColumn(const std::string& table, const std::string& column);
  // Whether the file holds the table (a virtual one too) `table`, told from the schema as SQLite
  // read it last (at this connection's last statement, which checks it is current; read now where
  // none is): no statement of its own, so a question asked after a read costs no look at the file.
  // Nothing when reading the schema was cut short by a lock held elsewhere or an interruption,
  // or while the file put at the path cannot be opened yet (see `followReplacement`): counted as a
  // statement's failure is (`busyMet`). Never throws.
  std::optional<bool> schemaHoldsTable(const std::string& table);

  std::int64_t lastInsertRowid() const;
  // Rows changed by the most recent INSERT, UPDATE or DELETE on this connection.
  std::int64_t changes() const;

  // The connection's current error text, as a StoreError.
  [[noreturn]] void fail() const;
  std::string errorMessage() const;
  // The system's error behind the last failure (`sqlite3_system_errno`, or for a write that
  // failed at a commit the error its file recorded); 0 when unknown.
  int systemError() const;
  // Whether the most recent failure on this connection was SQLITE_CORRUPT.
  bool lastFailureWasCorruption() const;
  // Whether the last failure found the file not a database or damaged (`isDamage`).
  bool lastFailureWasDamage() const;
  // Whether the most recent failure on this connection was a lock held elsewhere (busy or
  // locked) or an interruption, such as the deadline's (`Failure::busy`).
  bool lastFailureWasBusyOrInterrupted() const;
  // SQLite's extended result code of the most recent failure; SQLITE_BUSY while the log of a file
  // written over in place waits for another process to let go of it (see `followReplacement`).
  int lastFailureCode() const;

  // Closing normally copies the write-ahead log into the database file. After this call it
  // does not, so a damaged file and its log stay exactly as they were found.
  void keepFilesAtClose();

  // Runs `body` under the lock inside a `WriteTransaction`: between "BEGIN IMMEDIATE" and
  // "COMMIT" when no transaction is open, else between "SAVEPOINT kelvo_write" and "RELEASE
  // kelvo_write". When the body or the commit fails, the write is rolled back (the rollback's
  // own failure ignored) and the first error is rethrown.
  template <class Body>
  std::invoke_result_t<Body> writeSavepoint(Body&& body);

  // Whether a transaction is open on this connection.
  bool inTransaction() const;

 private:
  friend class Statement;
  // While it lives, a wait for a lock outside a transaction is a writer's (`writeWait`), on a
  // store's connection.
  class WriteWait;

  Connection(sqlite3* db, std::string path);
  // The busy wait of reads: 2,000 ms, cut short at the deadline when one is set.
  void useReadWait();
  // Before a statement begins: opens the file now at the path when another was put there (see
  // `followReplacement`). Never throws.
  void followIfReplaced();
  // Lets go of the file held for the one now at the path; false when that cannot open yet.
  bool openReplacement();
  // Lets go of the file held, which a statement found damaged, and opens it again as
  // `damageMet` tells.
  void confirmDamage();
  // Watches the file held now, and takes the log's progress as the last look's.
  void watchFile();
  // The size of the file held; nothing in memory or where it cannot be read.
  std::optional<std::uint64_t> heldFileSize() const;
  // The first page of the file held as it lies in the file (not as the log would give it: the
  // database's header, its page count at 28 and change counter at 24, and the schema's root),
  // read through SQLite's own descriptor; nothing in memory or where it cannot be read.
  std::optional<std::string> heldFirstPage() const;
  // Whether another program wrote the file's content since the last look (see
  // `followReplacement`); takes this look as the last.
  bool writtenByAnother();
  // After a statement outside a transaction: where a checkpoint ran in it, looks now, so that the
  // checkpoint's write is told apart at once rather than mask a copy until the next statement.
  void lookAfterStatement();
  // Before a store's connection closes, the last of this process to its file: empties the log
  // (which asks readers that keep their connection between answers to let go, see
  // `StoreReader::answered`), and waits `closeWait` at most until no other process holds the file
  // (`heldByAnotherProcess`) and no read-only connection of this process does; still held then,
  // it tries once more to empty a log a reader kept from emptying. Nothing for a file kept as found
  // (`keepFilesAtClose`).
  void closeAsLast();
  // Lets go of the file held, written over in place, without copying the log into it, sets its
  // log aside once no other process holds the file or its side files, and opens the file again.
  void setLogAside();
  // Takes the connection `open` gives in place of the handle let go of (a placeholder when it
  // throws) and sets on it what this connection set on the one before.
  bool adopt(const std::function<OpenedStore()>& open);
  // Counts a failure of the last call when it found the file not a database or damaged, or was
  // cut short by a lock held elsewhere or an interruption.
  void noteFailure();
  // Defines the function of `set` under `name` on the handle.
  void registerRowidSet(const std::string& name, RowidSet* set);
  static int onWriteBusy(void* self, int count);
  static int onProgress(void* self);
  static int onAuthorize(void* self, int action, const char* a, const char* b, const char* c,
                         const char* d);

  sqlite3* db_;
  std::string path_;
  mutable std::recursive_mutex mutex_;
  std::optional<Deadline> deadline_;
  bool writable_ = false;      // a store's connection, whose writes wait `writeWait`
  bool writeWaiting_ = false;  // a `WriteWait` lives
  // The file a read-only connection holds shared, by device and inode, as listed among this
  // process's readers for the close of a store (`closeAsLast`).
  std::optional<FileKey> sharedRead_;
  std::chrono::steady_clock::time_point writeWaitStart_{};
  std::vector<std::string> allowedFunctions_;
  bool authorizing_ = false;  // `allowOnlyFunctions` was called
  std::vector<std::unique_ptr<RowidSet>> rowidSets_;
  std::vector<std::string> rowidSetNames_;
  StoreOptions options_;                            // what `openStore` was asked
  std::function<void(Connection&)> followPrepare_;  // set by `followReplacement`
  bool following_ = false;                          // opening the file put at the path
  bool placeholder_ = false;                        // the file put there has not opened yet
  std::uint64_t filesOpened_ = 1;
  std::optional<std::string> movedAside_;
  std::uint64_t damageMet_ = 0;
  std::uint64_t busyMet_ = 0;
  bool damageSeen_ = false;                  // since the file was last opened or confirmed
  std::unique_ptr<files::FileWatch> watch_;  // the file held, while it follows its path
  std::optional<LogProgress> looked_;        // the log's progress at the last look
  std::optional<std::uint64_t> lookedSize_;  // the file's size at the last look
  std::optional<std::string> lookedPage_;    // the file's first page at the last look
  bool writtenOver_ = false;                 // another program wrote the file held
  bool logHeldElsewhere_ = false;            // its log waits for another process to let go
  std::vector<std::optional<FileIdentity>> waitedSides_;  // the side files that wait is for
  LogHook logHook_ = nullptr;                             // set by `setLogHook`
  void* logHookContext_ = nullptr;
  struct Kept;
  std::vector<std::unique_ptr<Kept>> kept_;
};

// A store's connection as `openStoreRecovering` opened it.
struct OpenedStore {
  std::unique_ptr<Connection> connection;
  // Where the file that was not a database, or was damaged, was moved; nothing when the file
  // opened as it was.
  std::optional<std::string> movedAside;
};

// Opens a store's file with `Connection::openStore` and runs `prepare` (the store's schema and
// migrations) on the connection. When either finds that the file is not a database or is
// damaged (`isDamage`), the connection is closed without touching the file and, only while no
// other connection (of this process or another) holds the file, taken by SQLite's exclusive lock,
// the file is moved aside with `files::moveAside` (named after `now`, seconds since 1970; the
// system clock when absent), its -wal, -shm and -journal files are renamed to the new name plus the
// same suffix (so the copy opens with its log), a line on standard error says where it went, and a
// new empty database is opened and prepared in its place. Everything else is thrown as `openStore`
// and `prepare` throw it, and nothing moves: a busy or locked file is not damaged. Also thrown: the
// damage itself when another connection holds the file or it cannot be moved aside (or a side file
// cannot follow it), everything left in place; and whatever the new file's open or preparation
// throws.
OpenedStore openStoreRecovering(const std::string& path, StoreOptions options,
                                const std::function<void(Connection&)>& prepare,
                                const std::function<double()>& now = {});

class Statement {
 public:
  enum class Step { row, done, error };

  // Prepares `sql`; throws StoreError with the connection's error text.
  Statement(Connection& db, std::string_view sql);
  // Prepares `sql`, or nothing when it cannot be prepared (a missing table, a bad file).
  static std::optional<Statement> tryPrepare(Connection& db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameter indexes start at 1. Texts and blobs are copied with their exact byte length,
  // so a NUL inside a text is kept. A bind that fails throws StoreError.
  Statement& bindText(int index, std::string_view text);
  Statement& bindOptionalText(int index,
                              const std::optional<std::string>& text);  // NULL when absent
  Statement& bindBlob(int index, std::string_view bytes);
  Statement& bindInt64(int index, std::int64_t value);
  Statement& bindDouble(int index, double value);
  Statement& bindNull(int index);

  // True for a row, false when done; any other result throws StoreError.
  bool step();
  // The same without throwing: a failed step reads as `error`.
  Step tryStep();
  void reset();

  int columnCount() const;
  bool isNull(int column) const;
  std::int64_t columnInt64(int column) const;
  double columnDouble(int column) const;
  // Text of the column with its exact length; NULL reads as empty text.
  std::string columnText(int column) const;
  // Text of the column, or nothing for NULL.
  std::optional<std::string> columnOptionalText(int column) const;
  std::string columnBlob(int column) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  Statement(Connection* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Statement& checkBind(int rc);

  Connection* db_;
  sqlite3_stmt* stmt_;
};

// A statement lent by `Connection::tryPrepareCached`.
class CachedStatement {
 public:
  CachedStatement(Statement* kept, bool* inUse) : statement_(kept), inUse_(inUse) {}
  explicit CachedStatement(Statement own);
  ~CachedStatement();
  CachedStatement(CachedStatement&& other) noexcept;
  CachedStatement& operator=(CachedStatement&&) = delete;
  CachedStatement(const CachedStatement&) = delete;
  CachedStatement& operator=(const CachedStatement&) = delete;

  Statement& operator*() const { return *statement_; }
  Statement* operator->() const { return statement_; }

 private:
  Statement* statement_;
  bool* inUse_ = nullptr;             // the kept statement's flag; null for one of its own
  std::unique_ptr<Statement> owned_;  // one of its own
};

// A write the caller holds open across several steps of its own: "BEGIN IMMEDIATE" when the
// connection has no transaction open, else "SAVEPOINT kelvo_write" inside the open one (so
// writes nest). It holds the connection's lock from its start to its end. `commit` ends it
// ("COMMIT" or "RELEASE kelvo_write"); one that ends without a successful commit is rolled
// back, the rollback's own failure ignored.
class WriteTransaction {
 public:
  // Throws StoreError when it cannot begin ("database is locked" once another connection has
  // held the write lock for the whole busy time-out).
  explicit WriteTransaction(Connection& db);
  ~WriteTransaction();
  WriteTransaction(const WriteTransaction&) = delete;
  WriteTransaction& operator=(const WriteTransaction&) = delete;

  // Throws StoreError, after rolling the write back.
  void commit();

 private:
  void rollback() noexcept;

  Connection& db_;
  std::unique_lock<std::recursive_mutex> guard_;
  bool outermost_ = false;
  bool open_ = false;
};

// A read the caller holds open across several statements, so that they all see one snapshot
// of the file while other connections write: "BEGIN" and a first read, which takes the snapshot,
// and at its end "COMMIT" (or "ROLLBACK" when that fails). It holds the connection's lock from its
// start to its end. Inside a transaction already open on the connection it begins nothing: the
// open one's snapshot serves. Statements of the read must be reset before it ends, and a
// failure read from the connection before it ends too (its end is a statement of its own).
class ReadTransaction {
 public:
  // Never throws. When BEGIN or the first read fails, `began` is false and the connection's last
  // failure tells why (a lock held elsewhere or the deadline: `lastFailureWasBusyOrInterrupted`).
  explicit ReadTransaction(Connection& db);
  ~ReadTransaction();
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;

  bool began() const { return began_; }

 private:
  Connection& db_;
  std::unique_lock<std::recursive_mutex> guard_;
  bool open_ = false;  // this read began the transaction, which it ends
  bool began_ = false;
};

template <class Body>
std::invoke_result_t<Body> Connection::writeSavepoint(Body&& body) {
  WriteTransaction write(*this);
  if constexpr (std::is_void_v<std::invoke_result_t<Body>>) {
    std::forward<Body>(body)();
    write.commit();
  } else {
    auto result = std::forward<Body>(body)();
    write.commit();
    return result;
  }
}

}  // namespace sqlite
}  // namespace kelvo
