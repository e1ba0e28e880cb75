// The one file of a JSON store that keeps its list in memory and rewrites the file whole after
// each change: read once when the store starts, written in the order of the changes, and never
// destroying a file it could not read.
//
// Every member is safe to call from any thread. A store changes its list under its own lock,
// takes a `ticket` under that same lock, encodes outside it and then calls `write`: writes run
// one at a time, and one whose ticket is older than one already written or waiting is dropped,
// so an older list never replaces a newer one on disk. A write that arrives while another is on
// the disk waits for that writer to take the newest waiting list next, so a burst of changes
// costs a few writes. A write returns once its own list or a newer one was written (or could
// not be), and says which.
//
// One process writes a store's file at a time: while an `OrderedFile` is open it holds an
// exclusive `flock` on "<name>.lock" beside the file, so two processes can never each write
// their own list over the other's, and nothing is ever written without that lock. Opening one
// that another process holds fails at once with `FileInUseError`, before anything is read or
// written. Stores of one process on one file share the lock: the process orders its own stores.
// What cannot be a held lock at the lock's name (a link, a folder, a FIFO) is moved aside and a
// fresh lock file made, by one process at a time (an exclusive `flock` on the folder: one that
// finds it held for seconds hears that the file is in use); a lock file of another user, whose
// process may hold it, is refused with `LockOfAnotherUserError`. Where no lock can be had at all (a
// folder that cannot be written, no descriptor left) the file still loads, and every write fails
// with `FileError::Reason::cannotLock` while the lock still cannot be had: each write tries again.
// Before each write the holder looks that its lock file still stands at the lock's name; when
// it does not (a writer killed while it replaced what stood there), the lock is taken again.
// A fresh lock file such a writer leaves ("<name>.lock.new-*") is swept once no one holds it.
//
// A store writes only what it built from a whole read of its file. A file that cannot be
// opened or read (no descriptor left, no permission, an I/O error, a file of another user) is
// not taken for a damaged one: it stays where it is and every write fails with
// `FileError::Reason::cannotRead` until a later `load` reads it whole (or the file turns out
// to be gone), so a store never replaces a file that holds data it could not see. A lock
// taken after the load (the folder was missing, the lock could not be had, or had to be taken
// again) first reads the file again: when it is no longer what the load read (or the store
// last wrote), another process wrote it meanwhile, and writes fail with `cannotRead` until the
// store loads it again. A store that keeps its list in memory then makes its unwritten changes
// again on what that load read (`files::UnwrittenChanges`).
//
// A symbolic link at the path is followed, as a user who links a settings file into a folder
// of their own expects, when no other user could have made it or chosen where it leads
// (`files::followTrustedLinks`): the file it leads to is read, locked ("<target>.lock" beside
// it, so two links to one file share one lock) and replaced atomically by a temporary made
// beside it, and the link stays. A link to a missing file creates that file. A link another
// user could have made or redirected, a FIFO, a folder or anything else that is not a regular
// file where the file belongs reads as nothing and is never replaced: every write fails with
// `FileError::Reason::notARegularFile`. The folder of the path is narrowed to go-w when others
// can write to it (`files::narrowStoreFolder`); when it is not the user's to narrow, nothing is
// read from it and every write fails with `FileError::Reason::unsafeFolder`.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Platform/Files.h"

namespace kelvo::files {

// Another process has the store's file open for writing; `path` is the store's file.
class FileInUseError : public std::exception {
 public:
  explicit FileInUseError(std::string path) : path_(std::move(path)) {}
  const std::string& path() const { return path_; }
  const char* what() const noexcept override {
    return "Another Kelvo process has this file open for writing.";
  }

 private:
  std::string path_;
};

// The lock file beside the store's file belongs to another user, whose process may hold it;
// `path` is the store's file and `lockPath` the lock file.
class LockOfAnotherUserError : public FileInUseError {
 public:
  LockOfAnotherUserError(std::string path, std::string lockPath)
      : FileInUseError(std::move(path)), lockPath_(std::move(lockPath)) {}
  const std::string& lockPath() const { return lockPath_; }
  const char* what() const noexcept override {
    return "The lock file beside this file belongs to another user, whose process may be "
           "writing it.";
  }

 private:
  std::string lockPath_;
};

class OrderedFile {
 public:
  // Seconds since 1970, for naming the copy of an unreadable file.
  using Clock = std::function<double()>;

  // Without a path the store lives in memory: `load` gives nothing and `write` does nothing.
  // `now` is the system clock when not given. With a path, takes the lock, and throws
  // `FileInUseError` when another process holds it (`LockOfAnotherUserError` when the lock file
  // is another user's). Where the folder is missing the lock is taken by the first write,
  // which creates the folder; while another process holds it, writes fail (`cannotWrite`).
  // Where no lock can be taken (a read-only folder, no descriptor left) nothing is written
  // while that lasts: each write fails with `cannotLock`, and tries again.
  explicit OrderedFile(std::optional<std::string> path, Clock now = {});
  ~OrderedFile();
  OrderedFile(const OrderedFile&) = delete;
  OrderedFile& operator=(const OrderedFile&) = delete;

  const std::optional<std::string>& path() const { return path_; }
  // The file the path leads to once links are followed (the path itself when it is no link);
  // what is read, locked and replaced.
  const std::optional<std::string>& target() const { return target_; }
  // The clock that names the aside copy (the system clock when none was given), for a store
  // that needs the same moment elsewhere.
  const Clock& clock() const { return now_; }

  // What `decode` (bytes to a std::optional) makes of the regular file the path leads to, read
  // when the store starts; the store's list is built from the result, and each later write is
  // judged by the last load (a store that re-reads its file before each change, and builds the
  // change on what it read, may call it again). Nothing when there is no regular file there;
  // anything else is never moved aside. A regular file that is larger than `maxBytes` or does
  // not decode gives nothing and is moved aside before the first write. One that cannot be
  // opened or read whole, or is another user's, gives nothing, stays, and fails every write
  // (`cannotRead`) until a later load reads it whole. Temporaries left beside the file by
  // writers that were killed mid-write (see `removeAbandonedTemporaries`) are removed first.
  template <class Decode>
  auto load(std::uint64_t maxBytes, Decode decode) -> decltype(decode(std::string_view())) {
    auto bytes = read(maxBytes);
    if (!bytes) return std::nullopt;
    auto decoded = decode(std::string_view(*bytes));
    if (!decoded) markUnreadable();
    return decoded;
  }

  // For a store whose writes do not take in what is read before them: looks at the file again
  // without standing for the load the store's list came from. A file that no longer decodes
  // (`decode` gives nothing) or grew past `maxBytes` is moved aside before the next write.
  // False when the file could not be read whole; a failed load is not undone by this.
  template <class Decode>
  bool recheck(std::uint64_t maxBytes, Decode decode) {
    Reading got = readNow(maxBytes);
    if (got.failed) return false;
    if (got.tooLarge || (got.bytes && !decode(std::string_view(*got.bytes)))) markUnreadable();
    return true;
  }

  // For a store that decodes the file itself: what was read could not be used, so it is moved
  // aside before the first write.
  void markUnreadable();

  // Whether the store's list no longer stands for the file: the last load could not read it
  // whole, or a lock taken since found what another writer saved. Writes fail (`cannotRead`)
  // until a load reads the file whole; a store builds its list again from that load with its
  // unwritten changes on top (`files::UnwrittenChanges`).
  bool mustLoadAgain();

  // The place of a change among all changes; take it under the lock the change was made under.
  std::uint64_t ticket();

  // Replaces the file with `bytes` unless a later ticket's bytes are written or waiting: creates
  // the parent folder (0700) when missing, first moves an unreadable file aside with `moveAside`
  // (once; while that fails nothing is written), then writes atomically with mode 0600.
  // True when the file now holds these bytes or a later ticket's: a write overtaken by a later
  // one waits until that one was tried and answers for it. False when nothing reached the disk
  // (the folder or the file could not be made, the unreadable file could not be moved aside,
  // the file could not be read or changed since the load, no lock could be taken, another
  // process holds the file, or there is no path); the store keeps its list in memory
  // and the next change writes it whole. A failure to set the mode after the file was
  // replaced still counts as written.
  bool write(std::uint64_t ticket, std::string_view bytes);
  // The same, with `now` (seconds since 1970) naming the aside copy instead of the clock.
  bool write(std::uint64_t ticket, std::string_view bytes, double now);
  // The same, saying why nothing reached the disk: nothing when the bytes (or a later
  // ticket's) were written, else the reason (`cannotWrite` for another process's file or no
  // path).
  std::optional<FileError::Reason> writeReporting(std::uint64_t ticket, std::string_view bytes);
  // Removes the file the path leads to (a link stays, and leads to nothing until the next
  // write creates the file again), in ticket order with the writes; an unreadable file is
  // moved aside instead. Nothing when the file is gone, else why it stays.
  std::optional<FileError::Reason> remove(std::uint64_t ticket);

 private:
  struct Lock;
  static std::shared_ptr<const Lock> takeLock(const std::string& path, double now);

  // One look at the file, with no effect on what the store may write.
  struct Reading {
    std::optional<std::string> bytes;  // the whole regular file
    bool present = false;              // a regular file of the user's stands at the path
    bool failed = false;               // it could not be looked at or read whole
    bool tooLarge = false;
  };
  Reading readNow(std::uint64_t maxBytes) const;
  // What tells two readings of the file apart: nothing when no regular file was there.
  static std::optional<std::string> fingerprint(const Reading& reading);
  std::optional<std::string> read(std::uint64_t maxBytes);
  std::optional<FileError::Reason> writeAt(std::uint64_t ticket,
                                           std::optional<std::string_view> bytes,
                                           std::optional<double> now);

  const std::optional<std::string> path_;
  // Whether the path's folder is one no other user can change (after narrowing it).
  const bool safeFolder_;
  const std::optional<std::string> target_;
  const Clock now_;
  // Taken when the store opens, or at a later write when it could not be then; only the
  // writing thread touches it after the constructor.
  std::shared_ptr<const Lock> lock_;
  std::atomic<std::uint64_t> issued_{0};
  std::atomic<bool> swept_{false};  // a load has swept the temporaries

  struct Pending {
    std::uint64_t ticket = 0;
    std::optional<std::string> bytes;  // nothing: remove the file
    std::optional<double> now;
  };
  std::optional<FileError::Reason> holdLock();
  std::optional<FileError::Reason> readAgainUnderLock();
  std::optional<FileError::Reason> replace(const Pending& next, bool asideFirst, bool readFailed,
                                           bool& aside);

  std::mutex writeLock_;  // guards the fields below; the file is written outside it
  std::condition_variable settledChanged_;
  std::uint64_t newest_ = 0;                  // the newest ticket written or waiting
  std::uint64_t settled_ = 0;                 // the newest ticket whose write has been tried
  std::uint64_t written_ = 0;                 // the newest ticket whose bytes reached the disk
  std::optional<FileError::Reason> failure_;  // why the write of `settled_` failed
  bool writing_ = false;                      // a thread is writing; it takes `pending_` next
  std::optional<Pending> pending_;
  bool moveAsideFirst_ = false;
  bool readFailed_ = false;  // the last load could not open or read the file whole
  // What the last load read, the maximum it read, and under which taking of the lock (0: with
  // none held); `lockTaken_` counts the takings, `heldTaking_` is the one held now (0: none).
  bool loaded_ = false;
  std::optional<std::string> seen_;
  std::uint64_t seenMaxBytes_ = 0;
  std::uint64_t seenTaking_ = 0;
  std::uint64_t lockTaken_ = 0;
  std::uint64_t heldTaking_ = 0;
};

// For tests: the steps where a store's file meets the system. A seam set here is called at
// each, in any process and thread that uses an `OrderedFile`; an errno it returns makes that
// step fail as with that error (0 lets it run). `lockExchange` is the first of the two
// exchanges that put a fresh lock file in place of what could not be held, and
// `betweenLockExchanges` the look after it at what the exchange displaced (its answer is not
// used). `replacersGuardBusy` is each look that finds another replacer holding the guard they
// take turns under: an errno ends the wait as if the looks had run out. Set it before stores
// are used on other threads; an empty one clears it.
enum class OrderedFileSeam {
  lstatFile,
  openFile,
  readFile,
  lockExchange,
  betweenLockExchanges,
  replacersGuardBusy
};
void setOrderedFileSeamForTesting(std::function<int(OrderedFileSeam)> seam);

}  // namespace kelvo::files
