#include "Platform/OrderedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <utility>

#include "Platform/Clock.h"
#include "Platform/Files.h"

namespace kelvo::files {
namespace {

std::optional<std::string> followedTarget(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  return followLinks(*path);
}

}  // namespace

std::string followLinks(const std::string& path) {
  std::string at = path;
  // As many hops as the kernel follows before it gives up with ELOOP.
  for (int hop = 0; hop < 40; ++hop) {
    auto info = linkStat(at);
    if (!info || info->type != FileType::symlink) return at;
    std::error_code error;
    std::filesystem::path leadsTo = std::filesystem::read_symlink(at, error);
    if (error) return path;
    at = leadsTo.is_absolute() ? leadsTo.string() : join(parentPath(at), leadsTo.string());
  }
  return path;
}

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
  // the file.
  ~Lock() {
    if (owner == ::getpid()) ::unlink(path.c_str());
    ::close(fd);
  }
};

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

}  // namespace

std::shared_ptr<const OrderedFile::Lock> OrderedFile::takeLock(const std::string& path) {
  std::string parent = std::filesystem::path(path).parent_path().string();
  if (!parent.empty()) makeDirectories(parent, 0700);
  const std::string lockPath = path + ".lock";
  LockRegistry& registry = lockRegistry();
  std::lock_guard<std::mutex> guard(registry.mutex);
  std::erase_if(registry.held, [](const auto& entry) { return entry.second.expired(); });
  // Each round that finds the lock file replaced by its closing holder opens the new one; a
  // few rounds are plenty, as each needs another process to open and close in between.
  for (int round = 0; round < 8; ++round) {
    // Never followed, never a FIFO that would block: only a regular file is locked.
    int fd = ::open(lockPath.c_str(),
                    O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0600);
    if (fd < 0) return nullptr;
    struct ::stat opened {};
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      ::close(fd);
      return nullptr;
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
    struct ::stat named {};
    if (::lstat(lockPath.c_str(), &named) != 0 || !sameFile(named, opened)) {
      ::close(fd);
      continue;
    }
    auto lock = std::make_shared<const Lock>(lockPath, fd, ::getpid());
    registry.held[key] = lock;
    return lock;
  }
  throw FileInUseError(path);
}

OrderedFile::OrderedFile(std::optional<std::string> path, Clock now)
    : path_(std::move(path)),
      target_(followedTarget(path_)),
      now_(now ? std::move(now) : Clock(systemNow)) {
  if (!target_) return;
  // Opening makes nothing on the disk: a store whose folder is not there yet takes the lock
  // when its first write makes the folder.
  std::string parent = std::filesystem::path(*target_).parent_path().string();
  if (!parent.empty() && !exists(parent)) return;
  lock_ = takeLock(*target_);
  locking_ = Locking::done;
}

OrderedFile::~OrderedFile() = default;

std::optional<std::string> OrderedFile::read(std::uint64_t maxBytes) {
  if (!target_) return std::nullopt;
  // A writer killed mid-write leaves a whole copy of its list behind, with entries the user
  // may since have deleted; the first load sweeps away those of writers that are gone (later
  // ones find only this process's own).
  if (!swept_.exchange(true)) removeAbandonedTemporaries(*target_);
  // Only a regular file is read, and only a regular file is ever moved aside: a FIFO or a
  // folder there reads as nothing and stays where it is.
  auto info = linkStat(*target_);
  if (!info || info->type != FileType::regular) return std::nullopt;
  auto bytes = readFile(*target_, maxBytes);
  if (!bytes) markUnreadable();
  return bytes;
}

void OrderedFile::markUnreadable() {
  std::lock_guard<std::mutex> guard(writeLock_);
  moveAsideFirst_ = true;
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
    lock.unlock();
    bool aside = false;
    std::optional<FileError::Reason> failure = replace(next, asideFirst, aside);
    lock.lock();
    if (asideFirst && aside) moveAsideFirst_ = false;
    if (!failure) written_ = next.ticket;
    failure_ = failure;
    settled_ = next.ticket;
    settledChanged_.notify_all();
  }
  writing_ = false;
  if (written_ >= ticket) return std::nullopt;
  return failure_.value_or(FileError::Reason::cannotWrite);
}

bool OrderedFile::mayWrite() {
  if (locking_ == Locking::pending) {
    try {
      lock_ = takeLock(*target_);
      locking_ = Locking::done;
    } catch (const FileInUseError&) {
      // Another process opened the file after this store did, while the folder was missing,
      // and wrote first: this store's changes stay in memory rather than erase that one's.
      locking_ = Locking::refused;
    }
  }
  return locking_ == Locking::done;
}

std::optional<FileError::Reason> OrderedFile::replace(const Pending& next, bool asideFirst,
                                                      bool& aside) {
  const std::string& target = *target_;
  // Removing what is not there needs no folder, and makes none.
  if (!next.bytes && !linkStat(target)) {
    aside = true;
    return std::nullopt;
  }
  std::string parent = std::filesystem::path(target).parent_path().string();
  if (!parent.empty() && !makeDirectories(parent, 0700)) {
    return FileError::Reason::cannotCreateFolder;
  }
  if (!mayWrite()) return FileError::Reason::cannotWrite;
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
