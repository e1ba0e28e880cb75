#include "Health/SafeTrash.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "Platform/ByteCount.h"
#include "Platform/ChildProcess.h"
#include "Platform/Files.h"
#include "Platform/Numeric.h"
#include "Platform/Url.h"

namespace kelvo {

namespace {

constexpr const char* kChanged = "The item changed while it was being moved.";
constexpr const char* kNoTrash = "No Trash folder can be used on this disk.";
// Names tried after "<name>" itself: "<name>.2" up to this; a trash holding that many
// copies of one name is left alone rather than searched forever.
constexpr int kMaxSuffix = 10'000;

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

TrashAttempt failedWith(std::string error) {
  return {false, std::nullopt, std::move(error)};
}

// Opens a folder by a path that must hold no symbolic link at all.
int openNoLinks(const std::string& path) {
  open_how how{};
  how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how));
}

// A trash folder opened for one move: its "files" and "info" folders, held open so that
// nothing can swap them between the checks and the rename.
struct TrashPlace {
  std::string folder;        // holds files/ and info/
  std::string originalPath;  // as Path= records it
  Fd files;
  Fd info;
};

// The top of the file system holding `path` (a real path on device `device`).
std::string mountTop(const std::string& path, std::uint64_t device) {
  std::string top = path;
  while (top != "/") {
    std::string up = files::parentPath(top);
    if (up.empty()) up = "/";
    auto info = files::linkStat(up);
    if (!info || info->device != device) break;
    top = up;
  }
  return top;
}

// The folder `name` in the open folder `parent`, made with mode 0700 when absent, and taken
// only as a real folder (never a link) of this user that no group or other user can write
// to: on a disk others can write to, whoever made the folder first could read what lands in
// it. Stricter than `files::othersCanFill`, which takes root's folders and a group of the user's
// alone as the user's: the folders made here are this user's own, mode 0700, so any other owner
// or write bit means someone else made or changed them. An empty Fd when it does not qualify.
Fd openOwnFolder(int parent, const char* name) {
  if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST) return Fd();
  Fd folder(::openat(parent, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) return Fd();
  struct ::stat st {};
  if (::fstat(folder.get(), &st) != 0 || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return Fd();
  }
  return folder;
}

// A trash folder at the top of a disk, with its "files" and "info" folders, by the rules
// above at each step.
std::optional<TrashPlace> diskTrash(int parent, const char* name, const std::string& path,
                                    const std::string& relative) {
  Fd folder = openOwnFolder(parent, name);
  if (folder.get() < 0) return std::nullopt;
  TrashPlace place{path, relative, openOwnFolder(folder.get(), "files"),
                   openOwnFolder(folder.get(), "info")};
  if (place.files.get() < 0 || place.info.get() < 0) return std::nullopt;
  return place;
}

// The home trash lies in the user's own data folder.
std::optional<TrashPlace> homeTrashPlace(const std::string& homeTrash, std::string original) {
  if (!files::makeDirectories(files::join(homeTrash, "files"), 0700) ||
      !files::makeDirectories(files::join(homeTrash, "info"), 0700)) {
    return std::nullopt;
  }
  TrashPlace place{
      homeTrash, std::move(original),
      Fd(::open(files::join(homeTrash, "files").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
      Fd(::open(files::join(homeTrash, "info").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC))};
  if (place.files.get() < 0 || place.info.get() < 0) return std::nullopt;
  return place;
}

std::optional<TrashPlace> placeFor(const std::string& homeTrash, const std::string& realParent,
                                   const std::string& name, std::uint64_t itemDevice) {
  std::string original = files::join(realParent, name);
  if (auto home = homeTrashPlace(homeTrash, original)) {
    auto info = files::stat(homeTrash);
    if (info && info->device == itemDevice) return home;
  }
  std::string top = mountTop(realParent, itemDevice);
  std::string relative = top == "/" ? original.substr(1) : original.substr(top.size() + 1);
  Fd topFolder(openNoLinks(top));
  if (topFolder.get() < 0) return std::nullopt;
  std::string uid = std::to_string(::getuid());
  // A shared trash counts only as a real folder (not a link) with the sticky bit.
  Fd shared(::openat(topFolder.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct ::stat st {};
  if (shared.get() >= 0 && ::fstat(shared.get(), &st) == 0 && (st.st_mode & S_ISVTX) != 0) {
    if (auto place =
            diskTrash(shared.get(), uid.c_str(), files::join(top, ".Trash/" + uid), relative)) {
      return place;
    }
  }
  std::string own = ".Trash-" + uid;
  return diskTrash(topFolder.get(), own.c_str(), files::join(top, own), relative);
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return ::fsync(fd) == 0;
}

}  // namespace

SystemTrasher::SystemTrasher(std::function<double()> now, calendar::TimeZone zone,
                             std::string homeTrash)
    : now_(std::move(now)),
      zone_(std::move(zone)),
      homeTrash_(homeTrash.empty() ? files::join(files::applicationSupportDirectory(), "Trash")
                                   : std::move(homeTrash)) {}

std::string SystemTrasher::trashInfo(const std::string& originalPath, double when,
                                     const calendar::TimeZone& zone) {
  return "[Trash Info]\nPath=" + url::percentEncode(originalPath, url::kUnreservedPathBytes) +
         "\nDeletionDate=" + calendar::format(when, "yyyy-MM-dd'T'HH:mm:ss", zone) + "\n";
}

TrashAttempt SystemTrasher::trash(const std::string& path, const CheckedParent& parent) {
  std::string name = files::lastPathComponent(path);
  if (name.empty() || name == "." || name == ".." || name == "/") return failedWith(kChanged);
  Fd from(openNoLinks(parent.realPath));
  if (from.get() < 0) {
    int error = errno;
    if (error == ELOOP || error == ENOENT || error == ENOTDIR || error == EXDEV) {
      return failedWith(kChanged);
    }
    return failedWith(process::errorSentence(error));
  }
  auto folder = files::stat(from.get());
  if (!folder || folder->device != parent.device || folder->inode != parent.inode) {
    return failedWith(kChanged);
  }
  struct ::stat item {};
  if (::fstatat(from.get(), name.c_str(), &item, AT_SYMLINK_NOFOLLOW) != 0) {
    return failedWith(errno == ENOENT ? std::string(kChanged) : process::errorSentence(errno));
  }
  auto place = placeFor(homeTrash_, parent.realPath, name, static_cast<std::uint64_t>(item.st_dev));
  if (!place) return failedWith(kNoTrash);
  const Fd& info = place->info;
  const Fd& filesDir = place->files;
  std::string contents = trashInfo(place->originalPath, now_(), zone_);
  for (int n = 1; n <= kMaxSuffix; ++n) {
    std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    std::string infoName = candidate + ".trashinfo";
    // The reservation: whoever creates the .trashinfo first owns the name.
    Fd reserved(
        ::openat(info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (reserved.get() < 0) {
      if (errno == EEXIST) continue;
      return failedWith(process::errorSentence(errno));
    }
    if (!writeAll(reserved.get(), contents)) {
      int error = errno;
      ::unlinkat(info.get(), infoName.c_str(), 0);
      return failedWith(process::errorSentence(error == 0 ? EIO : error));
    }
    if (::renameat2(from.get(), name.c_str(), filesDir.get(), candidate.c_str(),
                    RENAME_NOREPLACE) == 0) {
      return {true, files::join(files::join(place->folder, "files"), candidate), {}};
    }
    int error = errno;
    // Only our own reservation is ever removed.
    ::unlinkat(info.get(), infoName.c_str(), 0);
    if (error == EEXIST) continue;
    if (error == ENOENT) return failedWith(kChanged);
    return failedWith(process::errorSentence(error));
  }
  return failedWith(process::errorSentence(EEXIST));
}

std::string TrashReport::summary() const {
  std::string text = "Moved " + std::to_string(moved.size()) + " item" +
                     (moved.size() == 1 ? "" : "s") + " (" +
                     bytecount::text(bytes, bytecount::Style::file) + ") to the Trash";
  if (!refused.empty()) {
    text += ", skipped " + std::to_string(refused.size()) + " outside the allowed folders";
  }
  if (!failed.empty()) text += ", " + std::to_string(failed.size()) + " couldn't be moved";
  return text;
}

TrashReport SafeTrash::trash(const std::vector<TrashItem>& items, const CleanupScope& scope,
                             const std::string& home, FileTrasher& trasher,
                             const files::FileSystem& fileSystem,
                             const QuarantineSource& quarantine) {
  TrashReport report;
  for (const auto& item : items) {
    auto [verdict, parent] =
        CleanupSafety::checkWithParent(item.url, scope, home, fileSystem, quarantine);
    if (!verdict.isAllowed()) {
      report.refused[item.url] = *verdict.refusal;
      continue;
    }
    auto attempt = trasher.trash(item.url, *parent);
    if (attempt.moved) {
      report.moved.push_back(item.url);
      report.bytes = numeric::addSaturating(report.bytes, item.size);
    } else {
      report.failed[item.url] = attempt.error;
    }
  }
  return report;
}

}  // namespace kelvo
