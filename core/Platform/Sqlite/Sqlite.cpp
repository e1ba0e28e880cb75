#include "Platform/Sqlite/Sqlite.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <system_error>
#include <thread>

#include "Platform/Clock.h"
#include "Platform/FileWatch.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/SqliteFile.h"
#include "Platform/Sqlite/SqliteTrouble.h"
#include "Platform/Url.h"

namespace kelvo {

StoreError::StoreError(std::string message, int code, int systemError)
    : message_(std::move(message)),
      description_("SQLite: " + message_),
      code_(code),
      systemError_(systemError) {}

namespace sqlite {
namespace {

constexpr int kBusyTimeoutMs = 2000;

std::string folderOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Narrows the regular file of ours at `path` to owner-only access; anything else is left alone.
// Through the path, never a descriptor: closing a descriptor of a file drops every lock this
// process holds on it, its SQLite connections' included. The folder is the user's alone by
// now, so nobody can swap what the path names between the look and the change.
void narrowExisting(const std::string& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 077) != 0) ::chmod(path.c_str(), st.st_mode & 0700);
}

// Gives a new empty file of mode 0600 the name `path` unless something has it already. It is
// made under a name of its own and linked into place, so the descriptor closed here is of a
// file no connection of this process can hold. That name has a random part, so no later
// process meets one a killed maker left, and the maker holds a lock on it while it makes it:
// one no one holds is a leftover, swept by the next maker (never while a connection of this
// process could hold the file: only a missing file is made).
void createMissing(const std::string& path) {
  files::removeUnheldFiles(path, ".new-");
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char part[17];
    std::snprintf(part, sizeof part, "%08x%08x", random(), random());
    const std::string fresh = path + ".new-" + std::to_string(::getpid()) + "-" + part;
    const int fd =
        ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return;  // SQLite's own open reports the failure
    // A sweep that came first removes it: another name.
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (held) ::fchmod(fd, 0600);
    ::close(fd);
    if (!held) continue;
    if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) return;
    if (errno == EINVAL || errno == ENOSYS) {
      // A file system without an exclusive rename still has exclusive links.
      static_cast<void>(::link(fresh.c_str(), path.c_str()));
    } else if (errno == ENOENT) {
      continue;  // swept between the lock's end and the rename
    }
    ::unlink(fresh.c_str());
    return;
  }
}

// The database file exists with mode 0600 before SQLite opens it, so no byte of content
// is ever readable by others, and the -wal and -shm files SQLite creates copy the mode.
void prepareFile(const std::string& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) createMissing(path);
  narrowExisting(path);
  narrowExisting(path + "-wal");
  narrowExisting(path + "-shm");
}

// `path` with the links of the folders above it resolved, which are the file system's to judge:
// SQLITE_OPEN_NOFOLLOW refuses a path with a link anywhere in it, and should refuse only one put
// at the file's own name.
std::string withFolderResolved(const std::string& path) {
  const std::string folder = folderOf(path);
  return files::join(files::resolvedPath(folder.empty() ? "." : folder),
                     files::lastPathComponent(path));
}

// The file a store at `path` writes: `path`, or where the user's links there lead. Throws
// StoreError naming the file and why when it, its folder, a link at its path or a side file
// beside it is another user's or can be changed by one, as a reader judges it
// (`files::notTheUsers`): the user's data is never written into a file others could fill or
// read. The user's own folder, and the user's own file or side file, that others can write are
// narrowed instead (here and in `prepareFile`).
std::string ownFile(const std::string& path) {
  const std::string name = files::lastPathComponent(path);
  auto refuse = [&](const std::string& why) -> StoreError {
    return StoreError("cannot open " + path + ": " + why);
  };
  auto holdFolder = [&](const std::string& folder) {
    if (files::narrowStoreFolder(folder)) return;
    throw refuse(files::folderNotTheUsers(folder, name + "'s folder")
                     .value_or(name + "'s folder can't be closed to other users"));
  };
  holdFolder(folderOf(path));
  const std::optional<std::string> file = files::followTrustedLinks(path);
  if (!file) {
    throw refuse(
        files::whyNotFollowed(path).value_or(name + " is a link another user could have made"));
  }
  const uid_t user = ::geteuid();
  for (const std::string suffix : {"", "-wal", "-shm", "-journal"}) {
    const auto facts = files::linkStat(*file + suffix);
    if (!facts) continue;
    if (auto why = files::othersCanChange(*facts, user, files::Root::counts,
                                          files::Mode::narrowedByWriter)) {
      throw refuse(files::saidOf(name + suffix, *why));
    }
  }
  // Another folder a link leads to is held to the same rule.
  holdFolder(folderOf(*file));
  return *file;
}

// The progress handler runs every this many virtual-machine steps: often enough to stop
// within a millisecond or so, rarely enough that reading the clock costs nothing.
constexpr int kProgressSteps = 1000;

char lowerASCII(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalIgnoringASCIICase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerASCII(x) == lowerASCII(y);
         });
}

// The paths of the stores' connections open in this process, one entry each.
std::mutex& openStoresMutex() {
  static std::mutex mutex;
  return mutex;
}
std::multiset<std::string>& openStores() {
  static std::multiset<std::string> paths;
  return paths;
}
// The files that this process's read-only connections hold shared, one entry each (guarded by
// `openStoresMutex`). Such a connection keeps SQLite's shared lock while it is open; the kernel
// tells of another process's locks only.
std::multiset<FileKey>& openReaders() {
  static std::multiset<FileKey> files;
  return files;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const std::string& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  FileIdentity id;
  id.device = static_cast<std::uint64_t>(st.st_dev);
  id.inode = static_cast<std::uint64_t>(st.st_ino);
  id.size = static_cast<std::uint64_t>(st.st_size);
  id.modifiedNanoseconds = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 +
                           static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  return id;
}

std::vector<std::string> sideFiles(const std::string& path) {
  return {path + "-wal", path + "-shm", path + "-journal"};
}

std::optional<LockedFiles> lockedFiles(std::optional<long> leftOut) {
  const auto listed = files::readFile("/proc/locks", 64u << 20);
  if (!listed) return std::nullopt;
  LockedFiles out;
  std::istringstream lines(*listed);
  std::string line;
  while (std::getline(lines, line)) {
    // "1: POSIX  ADVISORY  READ 1234 fe:00:5678 128 128", or "1: -> POSIX …" for a wait.
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    if (!(fields >> number >> kind) || kind == "->") continue;
    if (kind != "POSIX" || !(fields >> mode >> access >> pid >> file)) continue;
    const auto first = file.find(':');
    const auto second = file.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    unsigned major = 0, minor = 0;
    std::uint64_t inode = 0;
    const char* text = file.data();
    if (std::from_chars(text, text + first, major, 16).ec != std::errc{} ||
        std::from_chars(text + first + 1, text + second, minor, 16).ec != std::errc{} ||
        std::from_chars(text + second + 1, text + file.size(), inode).ec != std::errc{}) {
      continue;
    }
    if (leftOut && pid == std::to_string(*leftOut)) continue;
    out.emplace(static_cast<std::uint64_t>(::makedev(major, minor)), inode);
  }
  return out;
}

std::string immutableURI(const std::string& path) {
  return "file://" + url::percentEncode(files::absolutePath(path), url::kUnreservedPathBytes) +
         "?immutable=1";
}

namespace {

// Switching a file to write-ahead logging writes its header. SQLite reads the header first and
// then asks for the write lock; that upgrade of a read is refused at once, without the busy wait,
// when another connection holds the lock (waiting could deadlock with a holder that waits for
// this read to end), as when two processes open one new file, or one written in the rollback
// journal's mode, at the same moment. The refused switch has let go of everything, so it waits
// and tries again, as long as the busy wait would have waited: by then the other connection has
// switched the file, and the header needs no write.
void useWriteAheadLog(Connection& db) {
  using namespace std::chrono;
  const auto end = steady_clock::now() + milliseconds(kBusyTimeoutMs);
  for (int attempt = 1;; ++attempt) {
    try {
      db.exec("PRAGMA journal_mode=WAL");
      return;
    } catch (const StoreError& e) {
      // Of the busy failures only a lock another connection holds passes with waiting: a table
      // locked by this connection's own statements (SQLITE_LOCKED) or an interruption does not.
      if (failureOf(e) != Failure::busy || (e.code() & 0xff) != SQLITE_BUSY ||
          steady_clock::now() >= end) {
        throw;
      }
    }
    std::this_thread::sleep_for(milliseconds(std::min(attempt, 10)));
  }
}

}  // namespace

bool isDamage(int code) {
  return failureOf(code, 0) == Failure::damaged;
}

std::unique_ptr<Connection> Connection::openStore(const std::string& path, StoreOptions options) {
  std::string file = path;
  if (path != ":memory:") {
    std::string folder = folderOf(path);
    if (!folder.empty() && !files::makeDirectories(folder, 0700)) {
      int err = errno != 0 ? errno : EIO;
      throw std::system_error(err, std::generic_category(), "cannot create folder " + folder);
    }
    file = withFolderResolved(ownFile(path));
    prepareFile(file);
    // SQLite would open a folder or a device lazily and fail later with a vaguer error.
    auto st = files::stat(file);
    if (!st || st->type != files::FileType::regular) throw StoreError("cannot open " + path);
  }
  sqlite3* raw = nullptr;
  // The file the user's links lead to, and no link put in its place since.
  int rc = sqlite3_open_v2(file.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX |
                               (path != ":memory:" ? SQLITE_OPEN_NOFOLLOW : 0),
                           keepingFiles());
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(raw);
    throw StoreError("cannot open " + path);
  }
  std::unique_ptr<Connection> db(new Connection(raw, path));
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  try {
    if (options.pageSize > 0) db->exec("PRAGMA page_size=" + std::to_string(options.pageSize));
    // Like the page size, fixed once the switch to the log below has written the file's header.
    // Asked of a file with content, it would begin a write at every open.
    if (options.incrementalVacuum) {
      Statement pages(*db, "PRAGMA page_count");
      if (pages.step() && pages.columnInt64(0) == 0) {
        pages.reset();
        db->exec("PRAGMA auto_vacuum=INCREMENTAL");
      }
    }
    useWriteAheadLog(*db);
    db->exec("PRAGMA synchronous=NORMAL; PRAGMA secure_delete=ON;");
    if (options.foreignKeys) db->exec("PRAGMA foreign_keys=ON;");
  } catch (const StoreError& e) {
    if (isDamage(e.code())) db->keepFilesAtClose();
    throw;
  }
  // Only now: a file another process holds locked is reported after the usual wait.
  db->writable_ = true;
  {
    std::lock_guard guard(openStoresMutex());
    openStores().insert(db->path_);
  }
  db->options_ = options;
  return db;
}

namespace {

bool sameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b) {
  return a && b && a->device == b->device && a->inode == b->inode;
}

std::unique_ptr<Connection> openPrepared(const std::string& path, StoreOptions options,
                                         const std::function<void(Connection&)>& prepare) {
  auto db = Connection::openStore(path, options);
  try {
    prepare(*db);
  } catch (const StoreError& e) {
    if (isDamage(e.code())) db->keepFilesAtClose();
    throw;
  }
  return db;
}

// Whether a statement of `db` has begun and not yet been reset.
bool anyStatementRunning(sqlite3* db) {
  for (sqlite3_stmt* st = sqlite3_next_stmt(db, nullptr); st != nullptr;
       st = sqlite3_next_stmt(db, st)) {
    if (sqlite3_stmt_busy(st) != 0) return true;
  }
  return false;
}

// The file SQLite holds as `db`'s main database; null when it holds none.
sqlite3_file* mainFile(sqlite3* db) {
  sqlite3_file* file = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr) {
    return nullptr;
  }
  return file;
}

// SQLite's own descriptor of `file`, read from its file of the unix layer (the layer itself, then
// the descriptor: its first fields for many releases), after checking that the file is one of
// that layer's (the stores' files wrap one: `unixFileOf`); -1 for any other file. SQLite hands
// that descriptor to no one.
int unixDescriptor(sqlite3_file* file) {
  file = unixFileOf(file);
  if (file == nullptr || file->pMethods == nullptr) return -1;
  struct UnixFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* vfs;
    void* inode;
    int fd;
  };
  UnixFileHead head{};
  std::memcpy(&head, file, sizeof head);
  if (head.vfs == nullptr || head.vfs != sqlite3_vfs_find("unix")) return -1;
  return head.fd;
}

// The file `db` holds as its main database, read through SQLite's own descriptor; nothing in
// memory or through another layer than SQLite's unix files.
std::optional<FileKey> heldFileOf(sqlite3* db) {
  const int fd = unixDescriptor(mainFile(db));
  const auto held = fd >= 0 ? files::stat(fd) : std::nullopt;
  if (!held) return std::nullopt;
  return FileKey{held->device, held->inode};
}

// SQLite's exclusive lock on `file`, taken at once or not at all: true when no other connection,
// of this process or another, holds the file. Refused, it leaves a shared lock (or none).
bool lockExclusive(sqlite3_file* file) {
  return file->pMethods->xLock(file, SQLITE_LOCK_SHARED) == SQLITE_OK &&
         file->pMethods->xLock(file, SQLITE_LOCK_EXCLUSIVE) == SQLITE_OK;
}

// SQLite's exclusive lock on the file at `path`, taken at once or not at all and held while the
// value lives: no other connection, of this process or another, holds the file meanwhile (one in
// write-ahead-log mode keeps a shared lock for as long as it is open). Taken through SQLite's own
// file, so that letting it go drops no lock of another connection of this process.
class ExclusiveHold {
 public:
  explicit ExclusiveHold(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return;
    file_ = mainFile(db_);
    if (file_ == nullptr) return;
    locked_ = true;
    held_ = lockExclusive(file_);
  }
  ~ExclusiveHold() {
    if (locked_) file_->pMethods->xUnlock(file_, SQLITE_LOCK_NONE);
    sqlite3_close_v2(db_);
  }
  ExclusiveHold(const ExclusiveHold&) = delete;
  ExclusiveHold& operator=(const ExclusiveHold&) = delete;

  bool held() const { return held_; }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_file* file_ = nullptr;
  bool locked_ = false;
  bool held_ = false;
};

// Moves the damaged database and its side files out of the way; the new path, or nothing
// when the database or one of its side files could not be moved.
std::optional<std::string> moveDamagedAside(const std::string& path, double now) {
  auto moved = files::moveAside(path, now);
  if (!moved) return std::nullopt;
  std::vector<std::string> followed;
  for (const std::string suffix : {"-wal", "-shm", "-journal"}) {
    if (!files::linkStat(path + suffix)) continue;
    if (files::rename(path + suffix, *moved + suffix)) {
      followed.push_back(suffix);
      continue;
    }
    // A log left behind would be replayed into the new, empty database: put everything back
    // as it was rather than start beside it.
    for (const auto& back : followed) files::rename(*moved + back, path + back);
    files::rename(*moved, path);
    return std::nullopt;
  }
  return moved;
}

// Moves the -wal and -shm beside `file` aside under one stamp of `now`, each only where `theirs`
// says it is (when given): those of the file written over, not a file's renamed to the path since;
// where the log went (the -shm's place where there was no log, `file` where neither moved), or
// nothing when one could not be moved (all then put back).
std::optional<std::string> moveLogAside(
    const std::string& file, double now,
    const std::function<bool(const std::string& side)>& theirs = nullptr) {
  std::vector<std::pair<std::string, std::string>> done;
  for (const std::string suffix : {"-wal", "-shm"}) {
    if (!files::linkStat(file + suffix) || (theirs && !theirs(file + suffix))) continue;
    auto to = files::moveAside(file + suffix, now);
    if (!to) {
      for (const auto& [from, back] : done) files::rename(back, from);
      return std::nullopt;
    }
    done.emplace_back(file + suffix, *to);
  }
  return done.empty() ? file : done.front().second;
}

// Moves the damaged `file` (where a link at the store's `path` leads), last seen as `seen`, aside
// with its side files, unless another connection holds it or another file is there now; where it
// went, or nothing.
std::optional<std::string> setAsideIfAlone(const std::string& path, const std::string& file,
                                           const std::optional<FileIdentity>& seen,
                                           const std::string& why,
                                           const std::function<double()>& now) {
  std::optional<std::string> moved;
  {
    // A file another connection holds is live whatever this open found: its writers would go
    // on writing into the file moved away, and the store would start empty beside them.
    ExclusiveHold hold(file);
    if (!hold.held() || !sameFile(seen, fileIdentity(path))) return std::nullopt;
    moved = moveDamagedAside(file, now ? now() : systemNow());
  }
  if (!moved) return std::nullopt;
  std::fprintf(stderr,
               "kelvo: %s is not a database or is damaged (%s); moved it aside to %s and "
               "started an empty one\n",
               path.c_str(), why.c_str(), moved->c_str());
  return moved;
}

}  // namespace

OpenedStore openStoreRecovering(const std::string& path, StoreOptions options,
                                const std::function<void(Connection&)>& prepare,
                                const std::function<double()>& now) {
  if (path == ":memory:") return {openPrepared(path, options, prepare), std::nullopt};
  for (int attempt = 1;; ++attempt) {
    const auto found = fileIdentity(path);
    // What is moved is the file a link at the path leads to, with the side files beside it.
    const std::string file = files::followTrustedLinks(path).value_or(path);
    try {
      return {openPrepared(path, options, prepare), std::nullopt};
    } catch (const StoreError& e) {
      if (!isDamage(e.code()) || attempt == 2) throw;
      // Another process may have moved the damaged file aside and started a new one since;
      // that one is not ours to move, only to open again.
      const auto current = fileIdentity(path);
      if (found && current && !sameFile(found, current)) continue;
      auto moved = setAsideIfAlone(path, file, current, e.message(), now);
      if (!moved) throw;
      return {openPrepared(path, options, prepare), std::move(moved)};
    }
  }
}

std::unique_ptr<Connection> Connection::openReadOnly(const std::string& path, Origin origin,
                                                     Sharing sharing) {
  auto st = files::stat(path);
  if (!st || st->type != files::FileType::regular) return nullptr;
  sqlite3* raw = nullptr;
  // Our own stores' files are opened where the caller found them, links already followed.
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX |
                    (origin == Origin::own ? SQLITE_OPEN_NOFOLLOW : 0);
  const std::string file = origin == Origin::own ? withFolderResolved(path) : path;
  int rc = sharing == Sharing::immutable
               ? sqlite3_open_v2(immutableURI(file).c_str(), &raw, flags | SQLITE_OPEN_URI, nullptr)
               : sqlite3_open_v2(file.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(raw);
    return nullptr;
  }
  std::unique_ptr<Connection> db(new Connection(raw, path));
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  if (sharing == Sharing::shared) {
    // A store's close in this process waits for it as for another process's (`closeAsLast`).
    db->sharedRead_ = heldFileOf(raw);
    if (db->sharedRead_) {
      std::lock_guard guard(openStoresMutex());
      openReaders().insert(*db->sharedRead_);
    }
  }
  if (origin == Origin::outside) {
    // A schema from another tool is not ours to trust: no functions with side effects in
    // views or triggers, no writes to shadow tables, no loadable code.
    bool ok =
        sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr) == SQLITE_OK &&
        sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK &&
        sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr) == SQLITE_OK &&
        sqlite3_enable_load_extension(raw, 0) == SQLITE_OK;
    if (!ok) return nullptr;
  }
  return db;
}

Connection::Connection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}

bool Connection::headerSaysWAL() const {
  // SQLite opened the file and keeps its descriptor; reading through it opens and closes
  // nothing of ours.
  sqlite3_file* file = mainFile(db_);
  if (file == nullptr) return false;
  unsigned char header[20] = {};
  return file->pMethods->xRead(file, header, sizeof header, 0) == SQLITE_OK && header[18] == 2 &&
         header[19] == 2;
}

bool Connection::fileMoved() const {
  int moved = 0;
  return sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

std::optional<std::int32_t> Connection::heldByAnotherProcess() const {
  const int fd = unixDescriptor(mainFile(db_));
  if (fd < 0) return std::nullopt;
  // SQLite's shared lock: a read lock on these bytes, which a connection in write-ahead-log mode
  // keeps for as long as it is open. Asked, not taken: this process's own locks answer nothing.
  constexpr off_t kPendingByte = 0x40000000;
  struct ::flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = kPendingByte + 2;
  probe.l_len = 510;
  if (::fcntl(fd, F_GETLK, &probe) != 0 || probe.l_type == F_UNLCK || probe.l_pid <= 0) {
    return std::nullopt;
  }
  return probe.l_pid;
}

namespace {

// The first region of the -shm as SQLite has mapped it for `db`; null where it is not mapped.
const volatile unsigned char* mappedIndex(sqlite3* db) {
  sqlite3_file* file = mainFile(db);
  if (file == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmMap == nullptr) {
    return nullptr;
  }
  volatile void* region = nullptr;
  if (file->pMethods->xShmMap(file, 0, 32 * 1024, 0, &region) != SQLITE_OK || region == nullptr) {
    return nullptr;
  }
  return static_cast<const volatile unsigned char*>(region);
}

// The log index's header from `bytes` into `header`. A writer writes the header's second copy,
// then its first: the two read alike only when no write was under way (SQLite's own readers check
// the same). False when they differ.
bool readIndexHeader(const volatile unsigned char* bytes, std::array<unsigned char, 48>& header) {
  std::array<unsigned char, 48> second{};
  for (std::size_t i = 0; i < header.size(); ++i) header[i] = bytes[i];
  std::atomic_thread_fence(std::memory_order_seq_cst);
  for (std::size_t i = 0; i < second.size(); ++i) second[i] = bytes[48 + i];
  return header == second;
}

// A 32-bit field of the -shm, which SQLite keeps in the machine's own byte order.
std::uint32_t indexField(const volatile unsigned char* bytes, std::size_t offset) {
  unsigned char raw[4];
  for (std::size_t i = 0; i < 4; ++i) raw[i] = bytes[offset + i];
  std::uint32_t value = 0;
  std::memcpy(&value, raw, sizeof value);
  return value;
}

// Whether a connection to the file, of this process or another, runs a checkpoint now: it holds
// the checkpointer's lock of the -shm.
bool checkpointRunning(sqlite3* db) {
  sqlite3_file* file = mainFile(db);
  if (file == nullptr || file->pMethods->iVersion < 2 || file->pMethods->xShmLock == nullptr) {
    return false;
  }
  constexpr int kCheckpointerLock = 1;
  if (file->pMethods->xShmLock(file, kCheckpointerLock, 1,
                               SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE) != SQLITE_OK) {
    return true;
  }
  file->pMethods->xShmLock(file, kCheckpointerLock, 1, SQLITE_SHM_UNLOCK | SQLITE_SHM_EXCLUSIVE);
  return false;
}

// Whether the name SQLite holds `db`'s main file by is a file read as immutable, which has no -shm:
// asking for its mapping would make one.
bool readAsImmutable(sqlite3* db) {
  const char* name = sqlite3_db_filename(db, "main");
  return name == nullptr || *name == 0 || sqlite3_uri_boolean(name, "immutable", 0) != 0;
}

}  // namespace

std::optional<LogProgress> Connection::logProgress() const {
  if (db_ == nullptr || readAsImmutable(db_)) return std::nullopt;
  // A store's connection switched its file to the log when it opened, and looks before and after
  // each statement: the header is read only by others.
  if (!writable_ && !headerSaysWAL()) return std::nullopt;
  const auto* bytes = mappedIndex(db_);
  if (bytes == nullptr) return std::nullopt;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::array<unsigned char, 48> header{};
    if (!readIndexHeader(bytes, header)) continue;
    // The header's last frame at 16 and salts at 32; the checkpoint record after the header's two
    // copies: frames copied back at 96, frames set out to copy at 128.
    LogProgress progress;
    std::memcpy(&progress.frames, header.data() + 16, sizeof progress.frames);
    std::copy(header.begin() + 32, header.begin() + 40, progress.salts.begin());
    progress.copied = indexField(bytes, 96);
    progress.attempted = indexField(bytes, 128);
    return progress;
  }
  return std::nullopt;
}

std::optional<std::int64_t> Connection::fileChangedAfterLog() const {
  const auto progress = logProgress();
  // All of the log copied back: SQLite reads the file alone, as it is now.
  if (!progress || progress->frames <= progress->copied) return std::nullopt;
  const char* name = sqlite3_db_filename(db_, "main");
  struct ::stat file {
  }, log{};
  if (::stat(name, &file) != 0 || ::stat(sqlite3_filename_wal(name), &log) != 0) {
    return std::nullopt;
  }
  const auto nanoseconds = [](const struct ::timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  };
  // The status change, not the modification: a copy that sets the backup's times afterwards
  // (`cp -p`) moves only that.
  const std::int64_t changed = nanoseconds(file.st_ctim);
  if (changed <= nanoseconds(log.st_mtim)) return std::nullopt;
  return changed;
}

std::optional<LogMark> Connection::logMark() {
  auto guard = lock();
  if (inTransaction() || !headerSaysWAL()) return std::nullopt;
  if (readAsImmutable(db_)) return std::nullopt;
  const char* name = sqlite3_db_filename(db_, "main");
  // The read maps the index, so that asking for it below makes or opens nothing.
  {
    auto header = Statement::tryPrepare(*this, "PRAGMA schema_version");
    if (!header || header->tryStep() != Statement::Step::row) return std::nullopt;
  }
  const auto* bytes = mappedIndex(db_);
  if (bytes == nullptr) return std::nullopt;
  const auto identity = fileIdentity(name);
  if (!identity) return std::nullopt;
  for (int attempt = 0; attempt < 8; ++attempt) {
    LogMark mark{*identity, {}};
    if (!readIndexHeader(bytes, mark.index)) continue;
    const bool initialised = mark.index[12] != 0;
    const bool salted = std::any_of(mark.index.begin() + 32, mark.index.begin() + 40,
                                    [](unsigned char b) { return b != 0; });
    if (!initialised || !salted) return std::nullopt;
    return mark;
  }
  return std::nullopt;
}

void Connection::followReplacement(std::function<void(Connection&)> prepare) {
  auto guard = lock();
  followPrepare_ = std::move(prepare);
  watchFile();
}

void Connection::watchFile() {
  watch_.reset();
  looked_.reset();
  const char* name = db_ != nullptr ? sqlite3_db_filename(db_, "main") : nullptr;
  if (name == nullptr || *name == 0) return;  // in memory
  // The look is taken before the watch begins, as every later look is taken before the watch is
  // read: a checkpoint that writes the file once the watch runs has moved the log's record past
  // this look by the next. Taken after, a checkpoint's write and the record's move both in between
  // would leave the record as looked while the watch holds a write: another program's, it would
  // seem, and the log of a sound file would be set aside.
  auto progress = logProgress();
  auto size = heldFileSize();
  auto page = heldFirstPage();
  watch_ = std::make_unique<files::FileWatch>(name);
  looked_ = std::move(progress);
  lookedSize_ = size;
  lookedPage_ = std::move(page);
}

std::optional<std::string> Connection::heldFirstPage() const {
  sqlite3_file* file = db_ != nullptr ? mainFile(db_) : nullptr;
  if (file == nullptr) return std::nullopt;
  std::string page(100, '\0');
  if (file->pMethods->xRead(file, page.data(), static_cast<int>(page.size()), 0) != SQLITE_OK) {
    return std::nullopt;
  }
  // The page size, big-endian at 16; 1 stands for 65536.
  const unsigned size =
      (static_cast<unsigned char>(page[16]) << 8) | static_cast<unsigned char>(page[17]);
  const unsigned bytes = size == 1 ? 65536U : size;
  if (bytes < 512 || bytes > 65536 || (bytes & (bytes - 1)) != 0) return page;
  page.resize(bytes);
  // A short read (a file cut under the page) fills the rest with zeros: still what lies there.
  const int rc = file->pMethods->xRead(file, page.data(), static_cast<int>(bytes), 0);
  if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return std::nullopt;
  return page;
}

std::optional<std::uint64_t> Connection::heldFileSize() const {
  const char* name = sqlite3_db_filename(db_, "main");
  if (name == nullptr || *name == 0) return std::nullopt;
  const auto identity = fileIdentity(name);
  if (!identity) return std::nullopt;
  return identity->size;
}

bool Connection::writtenByAnother() {
  if (!watch_ || !watch_->watching()) return false;
  // Taken before the look, and kept as the last look's: a checkpoint whose writes are among those
  // read below either moved the record before this (so it differs from the last look's) or was
  // still under way when they were read (and is caught below).
  const auto before = logProgress();
  const auto sizeBefore = heldFileSize();
  auto pageBefore = heldFirstPage();
  const files::FileWatch::Seen seen = watch_->drain();
  const auto last = std::exchange(looked_, before);
  const auto lastSize = std::exchange(lookedSize_, sizeBefore);
  const auto lastPage = std::exchange(lookedPage_, std::move(pageBefore));
  if (!seen.content && !seen.attributes) return false;
  // A checkpoint that wrote the file since the last look moved the record; one under way holds
  // its lock now, or has moved the record by the time it is read again. Room claimed for the
  // upkeep's steps (`claimRoom`, of any process) is written past the file's end only: the file
  // grew, its first page as it was. A copy writes a first page of its own, a larger one too.
  // Where the size or the page cannot be read, the write is taken for a claim: the log stays.
  const auto sizeNow = heldFileSize();
  const bool grew = !sizeNow || !lastSize || *sizeNow > *lastSize;
  const auto pageNow = heldFirstPage();
  const bool claim = grew && (!pageNow || !lastPage || *pageNow == *lastPage);
  const bool another = seen.content && !seen.lost && before && last && *before == *last && !claim &&
                       !checkpointRunning(db_) && logProgress() == before;
  if (!another && fileChangedAfterLog()) {
    // Judged: the log still fits the file. Readers, which cannot tell a touch from a copy, read it
    // again once the log reads as written after the file's change.
    const char* name = sqlite3_db_filename(db_, "main");
    ::utimensat(AT_FDCWD, sqlite3_filename_wal(name), nullptr, 0);
  }
  return another;
}

void Connection::lookAfterStatement() {
  if (!watch_ || following_) return;
  // A statement may be stepped on a thread that does not hold the store's lock while another
  // thread holds it and waits for that one: such a look is left to the next statement.
  std::unique_lock<std::recursive_mutex> guard(mutex_, std::try_to_lock);
  if (!guard.owns_lock() || writtenOver_ || inTransaction()) return;
  if (logProgress() == looked_) return;  // no checkpoint in it: the next look judges
  if (writtenByAnother()) writtenOver_ = true;
}

void Connection::followIfReplaced() {
  if (!followPrepare_ || following_) return;
  auto guard = lock();
  // SQLite's look through its own descriptor: the file held is no longer the one at the path.
  const bool outside = !placeholder_ && !inTransaction();
  const bool moved = outside && fileMoved();
  const bool damaged = outside && damageSeen_;
  // Kept until it can be acted on: the look forgets what it read.
  if (outside && !moved && !writtenOver_ && writtenByAnother()) writtenOver_ = true;
  if (!placeholder_ && !moved && !damaged && !writtenOver_) return;
  // With nothing there, the file held is still the store's best: its writes are not lost.
  if (!fileIdentity(path_)) return;
  // A statement of the file held that is running reads it still: the next statement looks again.
  // One prepared and idle (the full-text index keeps its own) goes with the file held.
  if (std::any_of(kept_.begin(), kept_.end(), [](const auto& k) { return k->inUse; })) return;
  kept_.clear();
  if (anyStatementRunning(db_)) return;
  following_ = true;
  if ((placeholder_ && !logHeldElsewhere_) || moved) {
    openReplacement();
  } else if (writtenOver_) {
    setLogAside();
  } else {
    confirmDamage();
  }
  following_ = false;
}

namespace {

// Whether the file by the name of `db`'s log is provably the log `db` has open: the same file as
// SQLite's own descriptor of it. SQLite hands that descriptor to no one, so it is read from its
// file of the unix layer (the layer itself, then the descriptor, its first fields for many
// releases), after checking that the file is one of that layer's; anything else is not proof.
bool logAtNameIsOwn(sqlite3* db) {
  sqlite3_file* log = nullptr;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK) {
    return false;
  }
  const int fd = unixDescriptor(log);
  if (fd < 0) return false;
  const char* name = sqlite3_db_filename(db, "main");
  struct ::stat held {
  }, named{};
  if (::fstat(fd, &held) != 0 || ::stat(sqlite3_filename_wal(name), &named) != 0) {
    return false;
  }
  return S_ISREG(held.st_mode) && held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Lets go of the file `db` holds, which is no longer the one at its path, once no other
// connection (of this process or another) holds it: SQLite's exclusive lock, taken through its own
// file, waiting `wait` at most. SQLite neither copies the log back nor removes it when it closes a
// file that was moved, so its log is copied into it here and emptied (or, all of it copied but a
// reader still in it, removed); the -shm that no one holds any longer is made afresh by the next
// connection to the file at the path. Nothing of the file let go of is read with that file: a log
// of its own still holding what was not copied (another process's reader in it) is set aside with
// the -shm that indexes it, which that process keeps and the file at the path would be read
// through. Where that log went, if it was set aside.
std::optional<std::string> letGoOfMoved(sqlite3* db, std::chrono::milliseconds wait) {
  using namespace std::chrono;
  if (sqlite3_file* file = mainFile(db)) {
    const auto end = steady_clock::now() + wait;
    while (!lockExclusive(file)) {
      file->pMethods->xUnlock(file, SQLITE_LOCK_SHARED);
      if (steady_clock::now() >= end) break;
      std::this_thread::sleep_for(milliseconds(2));
    }
  }
  sqlite3_busy_timeout(db, 0);
  int frames = -1;
  int copied = -1;
  const int rc =
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &frames, &copied);
  std::optional<std::string> moved;
  const char* name = sqlite3_db_filename(db, "main");
  // A file renamed to the path may have come with its log, now under that name.
  if (rc != SQLITE_OK && name != nullptr && *name != 0 && logAtNameIsOwn(db)) {
    if (frames > 0 && frames == copied) {
      ::unlink(sqlite3_filename_wal(name));
    } else {
      moved = moveLogAside(name, systemNow());
    }
  }
  sqlite3_close_v2(db);
  return moved;
}

}  // namespace

bool Connection::openReplacement() {
  if (placeholder_) {
    sqlite3_close_v2(db_);
  } else if (auto moved = letGoOfMoved(db_, writeWait)) {
    std::fprintf(stderr,
                 "kelvo: %s was replaced while another process read its log; that log was set "
                 "aside to %s\n",
                 path_.c_str(), moved->c_str());
    movedAside_ = std::move(moved);
  }
  db_ = nullptr;
  return adopt([&] { return openStoreRecovering(path_, options_, followPrepare_); });
}

void Connection::confirmDamage() {
  const char* name = sqlite3_db_filename(db_, "main");
  const std::string file = name != nullptr && *name != 0 ? name : path_;
  // Whatever the damage is, the file and its log stay as they were found.
  keepFilesAtClose();
  sqlite3_close_v2(db_);
  db_ = nullptr;
  adopt([&] {
    const auto seen = fileIdentity(file);
    // After the close above, no lock of this process is left on them either.
    const auto locked = lockedFiles();
    const auto shm = fileIdentity(file + "-shm");
    auto held = [&](const std::optional<FileIdentity>& id) {
      return id && locked->count({id->device, id->inode}) != 0;
    };
    const bool alone = locked && seen && !held(seen) && !held(shm);
    OpenedStore opened = openStoreRecovering(path_, options_, followPrepare_);
    if (!alone || opened.movedAside) return opened;
    std::string found;
    {
      auto check = Statement::tryPrepare(*opened.connection, "PRAGMA quick_check(1)");
      if (!check) return opened;
      const auto step = check->tryStep();
      if (step == Statement::Step::row) found = check->columnText(0);
      if (step == Statement::Step::error && opened.connection->lastFailureWasDamage()) {
        found = opened.connection->errorMessage();
      }
    }
    if (found.empty() || found == "ok") return opened;
    opened.connection->keepFilesAtClose();
    opened.connection.reset();
    auto moved = setAsideIfAlone(path_, file, seen, found, {});
    // Someone else holds it now: it stays, and is opened as it is.
    if (!moved) return openStoreRecovering(path_, options_, followPrepare_);
    return OpenedStore{openPrepared(path_, options_, followPrepare_), std::move(moved)};
  });
}

void Connection::setLogAside() {
  // The file a link at the path leads to, beside which its side files are.
  const std::string file = files::followTrustedLinks(path_).value_or(path_);
  // What the wait is for: the side files of the file written over as they were when it began. A
  // file renamed to the path meanwhile may come with side files of its own, its log among them.
  if (!logHeldElsewhere_) {
    waitedSides_ = {fileIdentity(file + "-wal"), fileIdentity(file + "-shm")};
  }
  std::optional<std::string> moved;
  // Another process's connection would go on reading the file with the log set aside, or, closing
  // last once this one has closed, copy that log into it: the log waits while one holds the file
  // or its -shm, and this connection stays open meanwhile.
  const auto locked = lockedFiles(static_cast<long>(::getpid()));
  auto held = [&](const std::string& name) {
    const auto id = fileIdentity(name);
    return id && locked->count({id->device, id->inode}) != 0;
  };
  if (locked && !held(file) && !held(file + "-shm")) {
    // Closed as it was found: copied into the file now, the log would write the old file's pages
    // into the one put there.
    if (!placeholder_) keepFilesAtClose();
    sqlite3_close_v2(db_);
    db_ = nullptr;
    // SQLite's exclusive lock keeps out a connection that opens meanwhile, and one of this
    // process that holds the file.
    ExclusiveHold hold(file);
    if (hold.held()) {
      moved = moveLogAside(file, systemNow(), [&](const std::string& side) {
        return std::any_of(waitedSides_.begin(), waitedSides_.end(), [&](const auto& waited) {
          return sameFile(waited, fileIdentity(side));
        });
      });
    }
  }
  if (!moved) {
    // Busy until the other lets go: each statement looks again.
    logHeldElsewhere_ = true;
    if (db_ == nullptr) {
      adopt([]() -> OpenedStore {
        throw StoreError("the log of a file written over is held by another connection",
                         SQLITE_BUSY);
      });
    }
    return;
  }
  // Nothing set aside where the side files there now came with a file renamed to the path.
  if (*moved != file) {
    std::fprintf(stderr,
                 "kelvo: %s was written over by another program; its log was set aside to %s and "
                 "the file is read as it is now\n",
                 path_.c_str(), moved->c_str());
    movedAside_ = std::move(moved);
  }
  adopt([&] {
    OpenedStore opened = openStoreRecovering(path_, options_, followPrepare_);
    // What was written is not a database, or a damaged one (another program's write into the
    // file, not a copy): counted as any statement's finding, so the read says so.
    if (opened.movedAside) ++damageMet_;
    return opened;
  });
}

bool Connection::adopt(const std::function<OpenedStore()>& open) {
  damageSeen_ = false;
  try {
    OpenedStore opened = open();
    Connection& fresh = *opened.connection;
    fresh.kept_.clear();
    db_ = std::exchange(fresh.db_, nullptr);
    placeholder_ = false;
    writtenOver_ = false;
    logHeldElsewhere_ = false;
    ++filesOpened_;
    if (opened.movedAside) movedAside_ = std::move(opened.movedAside);
    watchFile();
  } catch (const std::exception& e) {
    // Statements fail on a database of nothing until the file opens; the store's file is never
    // guessed at. A file found damaged again is counted as any statement's finding.
    std::fprintf(stderr, "kelvo: %s cannot be opened yet (%s)\n", path_.c_str(), e.what());
    if (const auto* error = dynamic_cast<const StoreError*>(&e); error && isDamage(error->code())) {
      ++damageMet_;
    }
    if (db_ != nullptr) sqlite3_close_v2(db_);
    db_ = nullptr;
    sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
    placeholder_ = true;
  }
  // What this connection set on the handle it let go of.
  for (std::size_t i = 0; i < rowidSets_.size(); ++i) {
    try {
      registerRowidSet(rowidSetNames_[i], rowidSets_[i].get());
    } catch (const StoreError&) {
      // Statements calling it fail to prepare.
    }
  }
  if (authorizing_) sqlite3_set_authorizer(db_, &Connection::onAuthorize, this);
  if (logHook_ != nullptr) sqlite3_wal_hook(db_, logHook_, logHookContext_);
  if (deadline_) setDeadline(deadline_);
  return !placeholder_;
}

void Connection::setLogHook(LogHook hook, void* context, int autocheckpoint) {
  auto guard = lock();
  logHook_ = hook;
  logHookContext_ = hook != nullptr ? context : nullptr;
  if (hook != nullptr) {
    sqlite3_wal_hook(db_, hook, context);
  } else {
    sqlite3_wal_autocheckpoint(db_, autocheckpoint);
  }
}

struct Connection::Kept {
  std::string sql;
  Statement statement;
  bool inUse = false;
};

namespace {
// Enough for every statement a store or reader runs, with a few limits and filters each.
constexpr std::size_t kMostKeptStatements = 48;
}  // namespace

std::optional<CachedStatement> Connection::tryPrepareCached(std::string_view sql) {
  followIfReplaced();
  for (auto& kept : kept_) {
    if (kept->sql != sql) continue;
    if (kept->inUse) break;
    kept->inUse = true;
    return CachedStatement(&kept->statement, &kept->inUse);
  }
  auto statement = Statement::tryPrepare(*this, sql);
  if (!statement) return std::nullopt;
  bool known =
      std::any_of(kept_.begin(), kept_.end(), [&](const auto& k) { return k->sql == sql; });
  if (known) return CachedStatement(std::move(*statement));
  if (kept_.size() >= kMostKeptStatements) {
    std::erase_if(kept_, [](const auto& k) { return !k->inUse; });
  }
  kept_.push_back(std::make_unique<Kept>(Kept{std::string(sql), std::move(*statement), true}));
  return CachedStatement(&kept_.back()->statement, &kept_.back()->inUse);
}

CachedStatement Connection::prepareCached(std::string_view sql) {
  if (auto cached = tryPrepareCached(sql)) return std::move(*cached);
  // Prepared again, to throw with SQLite's reason.
  return CachedStatement(Statement(*this, sql));
}

CachedStatement::CachedStatement(Statement own)
    : owned_(std::make_unique<Statement>(std::move(own))) {
  statement_ = owned_.get();
}

CachedStatement::CachedStatement(CachedStatement&& other) noexcept
    : statement_(std::exchange(other.statement_, nullptr)),
      inUse_(std::exchange(other.inUse_, nullptr)),
      owned_(std::move(other.owned_)) {}

CachedStatement::~CachedStatement() {
  if (statement_ == nullptr) return;
  statement_->reset();
  if (inUse_ != nullptr) *inUse_ = false;
}

Connection::~Connection() {
  kept_.clear();
  if (writable_) {
    bool another = false;
    {
      std::lock_guard guard(openStoresMutex());
      auto& open = openStores();
      another = open.count(path_) > 1;
      if (auto mine = open.find(path_); mine != open.end()) open.erase(mine);
    }
    // Another store's connection of this process to the file closes after this one: that close
    // may be the file's last.
    if (!another && !placeholder_ && db_ != nullptr) closeAsLast();
  }
  sqlite3_close_v2(db_);
  // Listed until its lock is gone: a store's close that found it unlisted earlier would close
  // while this connection still held the file, and not as the file's last.
  if (sharedRead_) {
    std::lock_guard guard(openStoresMutex());
    auto& readers = openReaders();
    if (auto mine = readers.find(*sharedRead_); mine != readers.end()) readers.erase(mine);
  }
}

void Connection::closeAsLast() {
  int keep = 0;
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, -1, &keep);
  sqlite3_file* file = mainFile(db_);
  const char* name = sqlite3_db_filename(db_, "main");
  if (keep != 0 || file == nullptr || name == nullptr || *name == 0 || readAsImmutable(db_) ||
      !headerSaysWAL()) {
    return;
  }
  // Emptied, the log holds no frame for a file put at the path later to be read with, whoever
  // closes last. Readers that keep their connection between answers watch for the log cut to
  // nothing, or the file written by the copy: they let go.
  const bool emptied = checkpointWithoutWaiting(SQLITE_CHECKPOINT_TRUNCATE);
  // The wait only asks. Every lock it took, even for a moment, would be one another process's
  // open, read or write needs: SQLite's pending lock, left by each refused exclusive lock, keeps
  // every other connection from beginning to read, and a checkpoint holds off the recovery and the
  // read marks of the log's index. Once no other process holds the file, SQLite's own close takes
  // the exclusive lock once: as the file's last it removes the log and the -shm.
  const auto held = heldFileOf(db_);
  auto heldElsewhere = [&] {
    if (heldByAnotherProcess()) return true;
    std::lock_guard guard(openStoresMutex());
    return held && openReaders().count(*held) != 0;
  };
  using namespace std::chrono;
  const auto end = steady_clock::now() + closeWait;
  while (heldElsewhere()) {
    if (steady_clock::now() >= end) {
      // Not the last: a reader inside the log kept the first checkpoint from emptying it, and has
      // ended its read by now (or holds the file for good).
      if (!emptied) checkpointWithoutWaiting(SQLITE_CHECKPOINT_TRUNCATE);
      return;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
}

int Connection::onProgress(void* self) {
  const auto& deadline = static_cast<Connection*>(self)->deadline_;
  return deadline && std::chrono::steady_clock::now() >= *deadline ? 1 : 0;
}

void Connection::setDeadline(std::optional<Deadline> deadline) {
  deadline_ = deadline;
  sqlite3_progress_handler(db_, kProgressSteps, &Connection::onProgress, this);
  if (!writeWaiting_) useReadWait();
}

void Connection::useReadWait() {
  if (!deadline_) {
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return;
  }
  // The usual busy wait, cut short at the deadline.
  sqlite3_busy_handler(
      db_,
      [](void* self, int count) -> int {
        using namespace std::chrono;
        const Deadline end = *static_cast<Connection*>(self)->deadline_;
        // SQLite counts the retries of one wait from 0.
        constexpr auto pause = milliseconds(5);
        if (pause * count >= milliseconds(kBusyTimeoutMs) || steady_clock::now() + pause > end) {
          return 0;
        }
        std::this_thread::sleep_for(pause);
        return 1;
      },
      this);
}

// SQLite's own busy wait sleeps longer and longer, up to 100 ms a time: a writer that holds the
// lock in short stretches with short rests between could take it again each time before such a
// sleeper looked. A few milliseconds between looks give a waiting write its turn.
int Connection::onWriteBusy(void* self, int count) {
  using namespace std::chrono;
  auto& db = *static_cast<Connection*>(self);
  const auto now = steady_clock::now();
  // SQLite counts the retries of one statement's waits from 0.
  if (count == 0) db.writeWaitStart_ = now;
  auto end = db.writeWaitStart_ + writeWait;
  if (db.deadline_) end = std::min(end, *db.deadline_);
  constexpr auto pause = milliseconds(2);
  if (now + pause > end) return 0;
  std::this_thread::sleep_for(pause);
  return 1;
}

bool Connection::checkpointWithoutWaiting(int mode, int* log, int* copied) {
  auto guard = lock();
  sqlite3_busy_timeout(db_, 0);
  const int rc = sqlite3_wal_checkpoint_v2(db_, nullptr, mode, log, copied);
  if (writeWaiting_) {
    sqlite3_busy_handler(db_, &Connection::onWriteBusy, this);
  } else {
    useReadWait();
  }
  // Its write into the file is judged now, as a statement's checkpoint is: readers wait for that
  // judgement, and no statement may come for a while.
  lookAfterStatement();
  return rc == SQLITE_OK;
}

class Connection::WriteWait {
 public:
  explicit WriteWait(Connection& db, bool writes = true)
      : db_(writes && db.writable_ && !db.writeWaiting_ && !db.inTransaction() ? &db : nullptr) {
    if (db_ == nullptr) return;
    db_->writeWaiting_ = true;
    sqlite3_busy_handler(db_->db_, &Connection::onWriteBusy, db_);
  }
  ~WriteWait() {
    if (db_ == nullptr) return;
    db_->writeWaiting_ = false;
    db_->useReadWait();
  }
  WriteWait(const WriteWait&) = delete;
  WriteWait& operator=(const WriteWait&) = delete;

 private:
  Connection* db_;
};

int Connection::onAuthorize(void* self, int action, const char*, const char* name, const char*,
                            const char*) {
  if (action != SQLITE_FUNCTION) return SQLITE_OK;
  if (name == nullptr) return SQLITE_DENY;
  for (const auto& allowed : static_cast<Connection*>(self)->allowedFunctions_) {
    if (equalIgnoringASCIICase(allowed, name)) return SQLITE_OK;
  }
  return SQLITE_DENY;
}

void Connection::allowOnlyFunctions(std::vector<std::string> allowed) {
  allowedFunctions_ = std::move(allowed);
  authorizing_ = true;
  sqlite3_set_authorizer(db_, &Connection::onAuthorize, this);
}

RowidSet& Connection::defineRowidSet(const std::string& name) {
  auto set = std::make_unique<RowidSet>();
  registerRowidSet(name, set.get());
  rowidSets_.push_back(std::move(set));
  rowidSetNames_.push_back(name);
  return *rowidSets_.back();
}

void Connection::registerRowidSet(const std::string& name, RowidSet* set) {
  auto contains = [](sqlite3_context* context, int, sqlite3_value** argv) {
    auto& rowids = *static_cast<RowidSet*>(sqlite3_user_data(context));
    if (rowids.budget) {
      if (*rowids.budget <= 0) {
        rowids.exhausted = true;
        sqlite3_result_error(context, "rowid set budget spent", -1);
        return;
      }
      --*rowids.budget;
    }
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
      sqlite3_result_int(context, 0);
      return;
    }
    sqlite3_int64 x = sqlite3_value_int64(argv[0]);
    // A walk often passes long runs of rows newer (or older) than every listed one, which
    // the bounds turn away without a search.
    const auto& listed = rowids.rowids;
    const bool in = !listed.empty() && x >= listed.front() && x <= listed.back() &&
                    std::binary_search(listed.begin(), listed.end(), x);
    sqlite3_result_int(context, in ? 1 : 0);
  };
  int rc = sqlite3_create_function_v2(db_, name.c_str(), 1, SQLITE_UTF8 | SQLITE_DIRECTONLY, set,
                                      contains, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) fail();
}

void Connection::exec(const std::string& script) {
  auto guard = lock();
  followIfReplaced();
  if (logHeldElsewhere_) {
    noteFailure();
    fail();
  }
  // A script may write; on a store's file the reads among it do not wait for locks.
  WriteWait wait(*this);
  char* error = nullptr;
  int rc = sqlite3_exec(db_, script.c_str(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    noteFailure();
    std::string message = failureOf(*this) == Failure::full && (rc & 0xff) != SQLITE_FULL
                              ? std::string(fullMessage)
                          : error != nullptr ? error
                                             : "unknown";
    sqlite3_free(error);
    throw StoreError(std::move(message), lastFailureCode(), systemError());
  }
  sqlite3_free(error);
  lookAfterStatement();
}

std::int64_t Connection::userVersion() {
  auto guard = lock();
  Statement st(*this, "PRAGMA user_version");
  return st.step() ? st.columnInt64(0) : 0;
}

void Connection::setUserVersion(std::int64_t version) {
  exec("PRAGMA user_version = " + std::to_string(version) + ";");
}

std::int64_t Connection::lastInsertRowid() const {
  return sqlite3_last_insert_rowid(db_);
}

bool Connection::hasColumn(const std::string& table, const std::string& column) {
  auto guard = lock();
  auto st = Statement::tryPrepare(*this, "PRAGMA table_info(" + table + ")");
  if (!st) return false;
  while (st->tryStep() == Statement::Step::row) {
    if (st->columnText(1) == column) return true;
  }
  return false;
}

std::optional<bool> Connection::schemaHoldsTable(const std::string& table) {
  auto guard = lock();
  followIfReplaced();
  if (placeholder_ || logHeldElsewhere_) {
    noteFailure();
    return std::nullopt;
  }
  // With no column named, SQLite only looks the table up, reading the schema first where it has
  // not; a view is no table to it.
  const int rc = sqlite3_table_column_metadata(db_, "main", table.c_str(), nullptr, nullptr,
                                               nullptr, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return true;
  if (rc == SQLITE_ERROR) return false;
  noteFailure();
  if (lastFailureWasBusyOrInterrupted()) return std::nullopt;
  return false;
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(db_);
}

int Connection::systemError() const {
  if (const int recorded = sqlite3_system_errno(db_); recorded != 0) return recorded;
  // A write that fails as a transaction commits (a capture's, into the log) is recorded by the
  // file that failed only: SQLite does not pass it to the connection.
  if ((lastFailureCode() & 0xff) != SQLITE_IOERR) return 0;
  int error = 0;
  sqlite3_file* journal = nullptr;
  if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_JOURNAL_POINTER, &journal) == SQLITE_OK &&
      journal != nullptr && journal->pMethods != nullptr &&
      journal->pMethods->xFileControl(journal, SQLITE_FCNTL_LAST_ERRNO, &error) == SQLITE_OK &&
      error != 0) {
    return error;
  }
  error = 0;
  sqlite3_file_control(db_, "main", SQLITE_FCNTL_LAST_ERRNO, &error);
  return error;
}

std::string Connection::errorMessage() const {
  // SQLite names a write refused for a full quota (and a side file that cannot grow) "disk I/O
  // error", which would send the user looking for a failing disk.
  if (logHeldElsewhere_) return "database is locked";
  if (failureOf(*this) == Failure::full && (sqlite3_errcode(db_) & 0xff) != SQLITE_FULL) {
    return fullMessage;
  }
  const char* message = sqlite3_errmsg(db_);
  return message != nullptr ? message : "unknown";
}

bool Connection::lastFailureWasCorruption() const {
  // Of the damage only SQLITE_CORRUPT: a writer changing the file under a connection that reads
  // it as immutable leaves pages that do not fit together, never a header that is not a
  // database's (SQLITE_NOTADB).
  return failureOf(*this) == Failure::damaged && (lastFailureCode() & 0xff) == SQLITE_CORRUPT;
}

bool Connection::lastFailureWasDamage() const {
  return failureOf(*this) == Failure::damaged;
}

void Connection::noteFailure() {
  if (db_ == nullptr) return;
  auto guard = lock();
  // On the stand-in for a file put at the path that cannot be opened yet, a statement fails as
  // one of its own ("no such table"), and one whose log waits for another process fails before
  // SQLite is asked: either way the file is being replaced, and a read later answers.
  if (placeholder_ || logHeldElsewhere_) {
    ++busyMet_;
    return;
  }
  switch (failureOf(*this)) {
    case Failure::damaged:
      ++damageMet_;
      damageSeen_ = true;
      break;
    case Failure::busy:
      ++busyMet_;
      break;
    default:
      break;
  }
}

void Connection::keepFilesAtClose() {
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
}

bool Connection::lastFailureWasBusyOrInterrupted() const {
  // The log of a file written over waits for another process: no SQLite call failed for it.
  return logHeldElsewhere_ || failureOf(*this) == Failure::busy;
}

void Connection::fail() const {
  throw StoreError(errorMessage(), lastFailureCode(), systemError());
}

int Connection::lastFailureCode() const {
  return logHeldElsewhere_ ? SQLITE_BUSY : sqlite3_extended_errcode(db_);
}

bool Connection::inTransaction() const {
  return sqlite3_get_autocommit(db_) == 0;
}

// ---- WriteTransaction ---------------------------------------------------------

WriteTransaction::WriteTransaction(Connection& db) : db_(db), guard_(db.lock()) {
  outermost_ = !db_.inTransaction();
  if (!outermost_) {
    db_.exec("SAVEPOINT kelvo_write");
    open_ = true;
    return;
  }
  // A failed full-text command can leave the connection holding the read snapshot it took,
  // with no transaction open and no statement running. BEGIN would then be an upgrade of that
  // snapshot, which SQLite refuses at once, without waiting, once another connection has
  // written. Any small read that runs to its end lets go of it.
  sqlite3* handle = db_.handle();
  if (sqlite3_txn_state(handle, nullptr) != SQLITE_TXN_NONE && !anyStatementRunning(handle)) {
    db_.exec("PRAGMA user_version");
  }
  db_.exec("BEGIN IMMEDIATE");
  open_ = true;
}

WriteTransaction::~WriteTransaction() {
  if (open_) rollback();
}

void WriteTransaction::commit() {
  if (!open_) return;
  try {
    db_.exec(outermost_ ? "COMMIT" : "RELEASE kelvo_write");
  } catch (...) {
    rollback();
    throw;
  }
  open_ = false;
}

void WriteTransaction::rollback() noexcept {
  open_ = false;
  try {
    db_.exec(outermost_ ? "ROLLBACK" : "ROLLBACK TO kelvo_write; RELEASE kelvo_write");
  } catch (...) {
    // The first error is the one worth reporting.
  }
}

// ---- ReadTransaction ----------------------------------------------------------

ReadTransaction::ReadTransaction(Connection& db) : db_(db), guard_(db.lock()) {
  if (db_.inTransaction()) {
    began_ = true;
    return;
  }
  // Kept prepared: a reader begins one for every answer. Each is reset before the next runs:
  // a reset makes the statement's own result the connection's last, and the failure of the
  // first read must stay that for the caller.
  {
    auto begin = db_.tryPrepareCached("BEGIN");
    if (!begin || (*begin)->tryStep() == Statement::Step::error) return;
  }
  open_ = true;
  // BEGIN alone reads nothing: the snapshot is taken by the first read.
  auto first = db_.tryPrepareCached("SELECT 1 FROM sqlite_master LIMIT 1");
  began_ = first && (*first)->tryStep() != Statement::Step::error;
}

ReadTransaction::~ReadTransaction() {
  if (!open_) return;
  auto commit = db_.tryPrepareCached("COMMIT");
  if (commit && (*commit)->tryStep() != Statement::Step::error) return;
  commit.reset();
  if (!db_.inTransaction()) return;
  auto rollback = db_.tryPrepareCached("ROLLBACK");
  if (rollback) (*rollback)->tryStep();
}

// ---- Statement ----------------------------------------------------------------

Statement::Statement(Connection& db, std::string_view sql) : db_(&db), stmt_(nullptr) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) throw StoreError("string or blob too big");
  db.followIfReplaced();
  if (db.logHeldElsewhere_) {
    db.noteFailure();
    db.fail();
  }
  int rc =
      sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    db.noteFailure();
    db.fail();
  }
  if (stmt_ == nullptr) throw StoreError("unknown");  // nothing but blanks or comments
}

std::optional<Statement> Statement::tryPrepare(Connection& db, std::string_view sql) {
  if (sql.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  db.followIfReplaced();
  if (db.logHeldElsewhere_) {
    db.noteFailure();
    return std::nullopt;
  }
  sqlite3_stmt* stmt = nullptr;
  int rc =
      sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK || stmt == nullptr) {
    sqlite3_finalize(stmt);
    if (rc != SQLITE_OK) db.noteFailure();
    return std::nullopt;
  }
  return Statement(&db, stmt);
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
  }
  return *this;
}

Statement& Statement::checkBind(int rc) {
  if (rc != SQLITE_OK) db_->fail();
  return *this;
}

Statement& Statement::bindText(int index, std::string_view text) {
  // A null pointer would bind NULL; empty text must stay empty text.
  const char* data = text.data() != nullptr ? text.data() : "";
  return checkBind(
      sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}

Statement& Statement::bindOptionalText(int index, const std::optional<std::string>& text) {
  return text ? bindText(index, std::string_view(*text)) : bindNull(index);
}

Statement& Statement::bindBlob(int index, std::string_view bytes) {
  const char* data = bytes.data() != nullptr ? bytes.data() : "";
  return checkBind(sqlite3_bind_blob64(stmt_, index, data, bytes.size(), SQLITE_TRANSIENT));
}

Statement& Statement::bindInt64(int index, std::int64_t value) {
  return checkBind(sqlite3_bind_int64(stmt_, index, value));
}

Statement& Statement::bindDouble(int index, double value) {
  return checkBind(sqlite3_bind_double(stmt_, index, value));
}

Statement& Statement::bindNull(int index) {
  return checkBind(sqlite3_bind_null(stmt_, index));
}

bool Statement::step() {
  Connection::WriteWait wait(*db_, sqlite3_stmt_readonly(stmt_) == 0);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) {
    db_->lookAfterStatement();
    return false;
  }
  db_->noteFailure();
  db_->fail();
}

Statement::Step Statement::tryStep() {
  Connection::WriteWait wait(*db_, sqlite3_stmt_readonly(stmt_) == 0);
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return Step::row;
  if (rc == SQLITE_DONE) {
    db_->lookAfterStatement();
    return Step::done;
  }
  db_->noteFailure();
  return Step::error;
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
  return sqlite3_column_count(stmt_);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::columnInt64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

double Statement::columnDouble(int column) const {
  return sqlite3_column_double(stmt_, column);
}

std::string Statement::columnText(int column) const {
  const unsigned char* text = sqlite3_column_text(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (text == nullptr || size <= 0) return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size));
}

std::optional<std::string> Statement::columnOptionalText(int column) const {
  if (isNull(column)) return std::nullopt;
  return columnText(column);
}

std::string Statement::columnBlob(int column) const {
  const void* data = sqlite3_column_blob(stmt_, column);
  int size = sqlite3_column_bytes(stmt_, column);
  if (data == nullptr || size <= 0) return {};
  return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace sqlite
}  // namespace kelvo
