#include "Platform/OrderedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "Platform/Clock.h"
#include "Platform/Directory.h"
#include "Platform/Files.h"
#include "Platform/Hash.h"

namespace kelvo::files {
namespace {

std::function<int(OrderedFileSeam)>& seamForTesting() {
  static auto* seam = new std::function<int(OrderedFileSeam)>;  // never destroyed
  return *seam;
}

// The error a test makes this step fail with, or 0.
int atSeam(OrderedFileSeam point) {
  const auto& seam = seamForTesting();
  return seam ? seam(point) : 0;
}

bool safeStoreFolder(const std::optional<std::string>& path) {
  return !path || narrowStoreFolder(parentPath(*path));
}

// A link no other user could have made or redirected is followed; any other stays the path,
// where it reads as nothing and is never replaced.
std::optional<std::string> storeTarget(const std::optional<std::string>& path, bool safeFolder) {
  if (!path) return std::nullopt;
  if (!safeFolder) return path;
  return followTrustedLinks(*path).value_or(*path);
}

}  // namespace

// One held `flock`, shared by every `OrderedFile` of this process on the same lock file:
// flock conflicts between two descriptors even within one process. The lock file is removed
// by its last holder while still locked, so no lock file is left once the stores close; one
// who opened it just before then sees that the name now leads elsewhere and opens again.
struct OrderedFile::Lock {
  std::string path;
  int fd = -1;
  pid_t owner = 0;
  Lock(std::string lockPath, int descriptor, pid_t process)
      : path(std::move(lockPath)), fd(descriptor), owner(process) {}
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  // Closing, never LOCK_UN: a forked child shares the descriptor's lock, and unlocking
  // through its copy would free the parent's; for the same reason only the owner removes
  // the file, and only while the name still leads to it: a lock file that was displaced
  // leaves the name to whoever holds the one now there.
  ~Lock() {
    if (owner == ::getpid() && stillNamed()) ::unlink(path.c_str());
    ::close(fd);
  }
  bool stillNamed() const {
    struct ::stat named {
    }, held{};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 &&
           named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  }
};

void setOrderedFileSeamForTesting(std::function<int(OrderedFileSeam)> seam) {
  seamForTesting() = std::move(seam);
}

namespace {

struct LockRegistry {
  std::mutex mutex;
  // By device and inode of the lock file; expired entries are pruned as new ones come.
  std::map<std::pair<dev_t, ino_t>, std::weak_ptr<const void>> held;
};

LockRegistry& lockRegistry() {
  static auto* registry = new LockRegistry;  // never destroyed: stores may outlive statics
  return *registry;
}

bool sameFile(const struct ::stat& a, const struct ::stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Puts a fresh lock file at `lockPath` in place of what cannot be a held lock there (a link,
// a folder, a FIFO), which is kept as "<lockPath>.corrupt-<stamp>". Replacers take turns under
// one guard, an exclusive `flock` on the lock's folder, so no replacer ever exchanges while
// another stands between its two exchanges: each looks again under the guard, and only what
// it then finds at the name is displaced. The fresh file is locked while it is swapped in, and
// what it was swapped with is looked at only afterwards: when that turns out to be a lock file
// (one made at the name, where nothing stood, since the look), it is swapped back at once,
// while the fresh file is still held, so its holder's lock is the one at the name and no two
// writers ever hold one each, however long a replacer stalls. A replacer killed mid-swap lets
// go of the guard with its descriptors, so the others never wait for it for ever; it leaves
// the displaced lock file at its fresh name, whose holder finds the name no longer leads to
// it before its next write (`OrderedFile::holdLock`), and once it lets go the file is no
// one's and swept (`sweepAbandonedLocks`).
enum class Swap { done, raced, failed };

// How often, a millisecond apart, a replacer looks for the guard before it gives up: another
// replacer holds it for a few system calls, and one stopped for longer than this has the
// store's lock name in hand, so the file counts as in use.
constexpr int kLooksForGuard = 2000;

// The guard every replacer of locks in `folder` takes turns under; -1 when it could not be
// had, with `raced` set when it was only busy.
int takeReplacersGuard(const std::string& folder, bool& raced) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  for (int look = 0; look < kLooksForGuard; ++look) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (errno != EWOULDBLOCK) {
      ::close(fd);
      return -1;
    }
    // A test ends the wait here as if the looks had run out.
    if (atSeam(OrderedFileSeam::replacersGuardBusy) != 0) break;
    ::usleep(1000);
  }
  raced = true;
  ::close(fd);
  return -1;
}

Swap replaceUnusableLock(const std::string& lockPath, double now) {
  bool busy = false;
  const int guard = takeReplacersGuard(parentPath(lockPath), busy);
  if (guard < 0) return busy ? Swap::raced : Swap::failed;
  // Closing the folder's descriptor lets the next replacer in.
  struct Guarded {
    int fd;
    ~Guarded() { ::close(fd); }
  } guarded{guard};
  // What stands at the name now: the look before the guard may be stale.
  struct ::stat named {};
  if (::lstat(lockPath.c_str(), &named) != 0 || S_ISREG(named.st_mode)) return Swap::raced;
  std::random_device random;
  const std::string fresh =
      lockPath + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(random());
  int fd = ::open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Swap::failed;
  // Another writer sweeping the fresh file, or changing what stands at the lock's name, got
  // there first: the caller looks again.
  const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  const int injected = locked ? atSeam(OrderedFileSeam::lockExchange) : 0;
  if (injected != 0) errno = injected;
  if (!locked || injected != 0 ||
      ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, lockPath.c_str(), RENAME_EXCHANGE) != 0) {
    const bool raced = !locked || errno == ENOENT;
    ::unlink(fresh.c_str());
    ::close(fd);
    return raced ? Swap::raced : Swap::failed;
  }
  // `fresh` now names what stood at the lock's name.
  struct ::stat own {};
  const bool known = ::fstat(fd, &own) == 0;
  auto leadsToOwn = [&](const std::string& name) {
    struct ::stat at {};
    return known && ::lstat(name.c_str(), &at) == 0 && sameFile(at, own);
  };
  (void)atSeam(OrderedFileSeam::betweenLockExchanges);
  struct ::stat was {};
  if (::lstat(fresh.c_str(), &was) != 0 || !S_ISREG(was.st_mode)) {
    // Nothing another writer holds: kept aside, and this one's file stays at the name.
    moveAnythingAside(fresh, lockPath, now);
  } else if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, lockPath.c_str(), RENAME_EXCHANGE) ==
                 0 ||
             (errno == ENOENT && ::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, lockPath.c_str(),
                                             RENAME_NOREPLACE) == 0)) {
    // A lock file went back to the name (to a name emptied meanwhile, when it was): this one's
    // own file, no one's, goes.
    if (leadsToOwn(fresh)) ::unlink(fresh.c_str());
  }
  // The fresh lock is let go only now: whoever locks the name next, this process or another,
  // holds it.
  ::close(fd);
  return Swap::done;
}

// Removes the fresh lock files "<lockPath>.new-*" that no one holds: those of writers killed
// mid-replacement, and displaced lock files whose holders let go. One that is held stays.
void sweepAbandonedLocks(const std::string& lockPath) {
  removeUnheldFiles(lockPath, ".new-");
}

}  // namespace

std::shared_ptr<const OrderedFile::Lock> OrderedFile::takeLock(const std::string& path,
                                                               double now) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty()) makeDirectories(parent, 0700);
  const std::string lockPath = path + ".lock";
  const uid_t user = ::geteuid();
  LockRegistry& registry = lockRegistry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  std::erase_if(registry.held, [](const auto& entry) { return entry.second.expired(); });
  sweepAbandonedLocks(lockPath);
  // Each round that finds the lock file replaced by its closing holder opens the new one, and
  // each that finds something else at its name moves it aside first; a few rounds are plenty,
  // as each needs another process to act in between. One that still finds others acting has
  // lost the race to a writer that holds the file now.
  bool contended = false;
  for (int round = 0; round < 8; ++round) {
    struct ::stat named {};
    if (::lstat(lockPath.c_str(), &named) == 0) {
      // A link, a folder or a FIFO is held by no one; flock on what it leads to, or on nothing,
      // would lock nothing another writer locks. It is kept aside, never deleted.
      if (!S_ISREG(named.st_mode)) {
        const Swap swapped = replaceUnusableLock(lockPath, now);
        if (swapped == Swap::failed) return nullptr;
        contended = contended || swapped == Swap::raced;
        continue;
      }
      // Root opens any file, and another user's process may be holding this one.
      if (named.st_uid != user) throw LockOfAnotherUserError(path, lockPath);
    } else if (errno != ENOENT) {
      return nullptr;
    }
    // Never followed, never a FIFO that would block: only a regular file is locked.
    int fd = ::open(lockPath.c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) {
      // Something that is no file appeared at the name since: the next round moves it aside.
      if (errno == ELOOP || errno == EISDIR || errno == ENXIO) continue;
      return nullptr;
    }
    struct ::stat opened {};
    if (::fstat(fd, &opened) != 0) {
      ::close(fd);
      return nullptr;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_uid != user) {
      ::close(fd);
      if (S_ISREG(opened.st_mode)) throw LockOfAnotherUserError(path, lockPath);
      continue;
    }
    const auto key = std::make_pair(opened.st_dev, opened.st_ino);
    if (auto it = registry.held.find(key); it != registry.held.end()) {
      auto shared = std::static_pointer_cast<const Lock>(it->second.lock());
      // A forked child inherits the parent's registry but not its right to write.
      if (shared && shared->owner == ::getpid()) {
        ::close(fd);
        return shared;
      }
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(fd);
      if (error == EWOULDBLOCK) throw FileInUseError(path);
      return nullptr;
    }
    if (::lstat(lockPath.c_str(), &named) != 0 || !sameFile(named, opened)) {
      ::close(fd);
      contended = true;
      continue;
    }
    auto lock = std::make_shared<const Lock>(lockPath, fd, ::getpid());
    registry.held[key] = lock;
    return lock;
  }
  if (contended) throw FileInUseError(path);
  return nullptr;
}

OrderedFile::OrderedFile(std::optional<std::string> path, Clock now)
    : path_(std::move(path)),
      safeFolder_(safeStoreFolder(path_)),
      target_(storeTarget(path_, safeFolder_)),
      now_(now ? std::move(now) : Clock(systemNow)) {
  // No lock file is made in a folder another user can change: nothing is written there.
  if (!target_ || !safeFolder_) return;
  // Opening makes nothing on the disk: a store whose folder is not there yet takes the lock
  // when its first write makes the folder.
  std::string parent = std::filesystem::path(*target_).parent_path().string();
  if (!parent.empty() && !exists(parent)) return;
  lock_ = takeLock(*target_, now_());
  if (lock_) heldTaking_ = lockTaken_ = 1;
}

OrderedFile::~OrderedFile() = default;

OrderedFile::Reading OrderedFile::readNow(std::uint64_t maxBytes) const {
  Reading got;
  if (!target_ || !safeFolder_) return got;
  // Only a regular file is read, and only a regular file is ever moved aside: a FIFO or a
  // folder there reads as nothing and stays where it is (writes refuse it).
  struct ::stat info {};
  const int lstatError = atSeam(OrderedFileSeam::lstatFile);
  if (lstatError != 0 || ::lstat(target_->c_str(), &info) != 0) {
    // Only a file that is surely not there holds nothing; a folder that cannot be searched, or
    // a process out of descriptors or memory, may hide one that holds data.
    const int error = lstatError != 0 ? lstatError : errno;
    got.failed = error != ENOENT && error != ENOTDIR;
    return got;
  }
  if (!S_ISREG(info.st_mode)) return got;
  got.present = true;
  // Another user's file is theirs to have put there, not a list of this user's to replace.
  if (othersCanChange(fromStat(info), ::geteuid(), Root::isAnotherUser, Mode::narrowedByWriter) ||
      atSeam(OrderedFileSeam::openFile) != 0) {
    got.failed = true;
    return got;
  }
  // Not through a link put at the name since it was looked at.
  BoundedRead read = readBounded(*target_, maxBytes, false);
  if (read.bytes && atSeam(OrderedFileSeam::readFile) != 0) read = BoundedRead{};
  if (read.bytes) {
    got.bytes = std::move(read.bytes);
    return got;
  }
  // Only a file read whole is judged: one too large is damaged, one that could not be opened
  // or read may be whole and is left as it is.
  got.tooLarge = read.failure == ReadFailure::tooLarge;
  got.failed = !got.tooLarge;
  return got;
}

std::optional<std::string> OrderedFile::fingerprint(const Reading& reading) {
  if (reading.bytes) return "bytes " + hash::sha256Hex(*reading.bytes);
  if (reading.present) return std::string("too large");
  return std::nullopt;
}

std::optional<std::string> OrderedFile::read(std::uint64_t maxBytes) {
  if (!target_ || !safeFolder_) return std::nullopt;
  // A writer killed mid-write leaves a whole copy of its list behind, with entries the user
  // may since have deleted; the first load sweeps away those of writers that are gone (later
  // ones find only this process's own).
  if (!swept_.exchange(true)) removeAbandonedTemporaries(*target_);
  Reading got = readNow(maxBytes);
  std::lock_guard<std::mutex> guard(writeLock_);
  readFailed_ = got.failed;
  if (got.tooLarge) moveAsideFirst_ = true;
  loaded_ = true;
  seen_ = fingerprint(got);
  seenMaxBytes_ = maxBytes;
  seenTaking_ = heldTaking_;
  return std::move(got.bytes);
}

void OrderedFile::markUnreadable() {
  std::lock_guard<std::mutex> guard(writeLock_);
  moveAsideFirst_ = true;
}

bool OrderedFile::mustLoadAgain() {
  std::lock_guard<std::mutex> guard(writeLock_);
  return readFailed_;
}

std::uint64_t OrderedFile::ticket() {
  return issued_.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool OrderedFile::write(std::uint64_t ticket, std::string_view bytes) {
  return !writeAt(ticket, bytes, std::nullopt);
}

bool OrderedFile::write(std::uint64_t ticket, std::string_view bytes, double now) {
  return !writeAt(ticket, bytes, now);
}

std::optional<FileError::Reason> OrderedFile::writeReporting(std::uint64_t ticket,
                                                             std::string_view bytes) {
  return writeAt(ticket, bytes, std::nullopt);
}

std::optional<FileError::Reason> OrderedFile::remove(std::uint64_t ticket) {
  return writeAt(ticket, std::nullopt, std::nullopt);
}

std::optional<FileError::Reason> OrderedFile::writeAt(std::uint64_t ticket,
                                                      std::optional<std::string_view> bytes,
                                                      std::optional<double> now) {
  if (!target_) return FileError::Reason::cannotWrite;
  std::unique_lock<std::mutex> lock(writeLock_);
  // Written (or failed) for this ticket once a write of it or of a later ticket was tried.
  auto settled = [&]() -> std::optional<FileError::Reason> {
    settledChanged_.wait(lock, [&] { return settled_ >= ticket; });
    if (written_ >= ticket) return std::nullopt;
    return failure_.value_or(FileError::Reason::cannotWrite);
  };
  // A newer list is on the disk or on its way there: this one answers as that one does.
  if (ticket <= newest_) return settled();
  newest_ = ticket;
  pending_ = Pending{ticket, bytes ? std::optional<std::string>(*bytes) : std::nullopt, now};
  if (writing_) {
    // The thread writing now takes the newest list next, so a burst of changes costs a few
    // writes; this caller returns once its list, or a newer one, has been written.
    return settled();
  }
  writing_ = true;
  while (pending_) {
    Pending next = std::move(*pending_);
    pending_.reset();
    bool asideFirst = moveAsideFirst_;
    bool readFailed = readFailed_;
    lock.unlock();
    bool aside = false;
    std::optional<FileError::Reason> failure = replace(next, asideFirst, readFailed, aside);
    lock.lock();
    if (asideFirst && aside) moveAsideFirst_ = false;
    if (!failure) {
      written_ = next.ticket;
      // The file now holds what the store wrote, under the lock it holds now.
      loaded_ = true;
      seen_ = next.bytes ? fingerprint(Reading{next.bytes, true}) : std::nullopt;
      if (next.bytes) seenMaxBytes_ = std::max<std::uint64_t>(seenMaxBytes_, next.bytes->size());
      seenTaking_ = heldTaking_;
    }
    failure_ = failure;
    settled_ = next.ticket;
    settledChanged_.notify_all();
  }
  writing_ = false;
  if (written_ >= ticket) return std::nullopt;
  return failure_.value_or(FileError::Reason::cannotWrite);
}

// The lock, taken again when it could not be had before or when its file no longer stands at
// the lock's name; nothing when it is held, else why not.
std::optional<FileError::Reason> OrderedFile::holdLock() {
  if (lock_ && lock_->stillNamed()) return std::nullopt;
  lock_.reset();
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    heldTaking_ = 0;
  }
  std::optional<FileError::Reason> why;
  try {
    lock_ = takeLock(*target_, now_());
    if (!lock_) why = FileError::Reason::cannotLock;
  } catch (const LockOfAnotherUserError&) {
    why = FileError::Reason::cannotLock;
  } catch (const FileInUseError&) {
    // Another process writes the file now: this store's changes stay in memory rather than
    // erase that one's.
    why = FileError::Reason::cannotWrite;
  }
  if (lock_) {
    std::lock_guard<std::mutex> guard(writeLock_);
    heldTaking_ = ++lockTaken_;
  }
  return why;
}

// A lock taken after the store's load reads the file again under it: what another writer put
// there meanwhile is never replaced unseen. Nothing when the file is as the load read it.
std::optional<FileError::Reason> OrderedFile::readAgainUnderLock() {
  std::uint64_t maxBytes = 0;
  std::optional<std::string> seen;
  {
    std::lock_guard<std::mutex> guard(writeLock_);
    if (!loaded_ || seenTaking_ == heldTaking_) return std::nullopt;
    maxBytes = seenMaxBytes_;
    seen = seen_;
  }
  Reading now = readNow(maxBytes);
  std::lock_guard<std::mutex> guard(writeLock_);
  if (now.failed) return FileError::Reason::cannotRead;
  if (fingerprint(now) != seen) {
    // Until the store loads it, its list lacks what is there now.
    readFailed_ = true;
    return FileError::Reason::cannotRead;
  }
  seenTaking_ = heldTaking_;
  return std::nullopt;
}

std::optional<FileError::Reason> OrderedFile::replace(const Pending& next, bool asideFirst,
                                                      bool readFailed, bool& aside) {
  if (!safeFolder_) return FileError::Reason::unsafeFolder;
  const std::string& target = *target_;
  // Removing what is not there needs no folder, and makes none.
  if (!next.bytes && !linkStat(target)) {
    aside = true;
    return std::nullopt;
  }
  // A file this store could not see may hold every entry: it is neither replaced nor removed,
  // unless it is surely gone now.
  if (readFailed) {
    Reading now = readNow(0);
    if (now.failed || now.present) return FileError::Reason::cannotRead;
    std::lock_guard<std::mutex> guard(writeLock_);
    if (readFailed_) {  // else a load that read the file whole came in between
      readFailed_ = false;
      seen_.reset();
      seenTaking_ = 0;
    }
  }
  std::string parent = std::filesystem::path(target).parent_path().string();
  if (!parent.empty() && !makeDirectories(parent, 0700)) {
    return FileError::Reason::cannotCreateFolder;
  }
  // Never a write without the lock, nor over what another writer put there unseen.
  if (auto why = holdLock()) return why;
  if (auto why = readAgainUnderLock()) return why;
  // A rename would replace a FIFO or a socket, and whatever is there that is not a file is
  // the user's: it stays, and so does a link that appeared since the store opened.
  auto info = linkStat(target);
  if (info && info->type != FileType::regular) return FileError::Reason::notARegularFile;
  // What could not be read is kept beside the new file, never overwritten; until it is safely
  // aside nothing replaces it.
  if (asideFirst && info) {
    if (!moveAside(target, next.now ? *next.now : now_())) {
      return FileError::Reason::cannotKeepOriginal;
    }
    info.reset();
  }
  aside = true;
  if (!next.bytes) {
    if (info && !removeFile(target)) return FileError::Reason::cannotWrite;
    return std::nullopt;
  }
  if (!writeFileAtomically(target, *next.bytes, 0600)) return FileError::Reason::cannotWrite;
  // The temporary was made 0600 already; this only narrows a mode widened by hand meanwhile,
  // and the new bytes are in place whether or not it succeeds.
  setMode(target, 0600);
  return std::nullopt;
}

}  // namespace kelvo::files
