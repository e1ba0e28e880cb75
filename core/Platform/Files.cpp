/*
 * Reads, writes, moves and judges files through POSIX calls, with helpers that work on path text
 * alone. Failures come back as an empty optional, false or an enum value. Writers make their file
 * under a name that must be new and remove it when a step fails; two sweeps clear what stopped
 * processes left, one by the pid in the name, the other by a lock. The trust questions about
 * files, folders and links come down to `othersCanChange` and `othersCanFill`, which judge a
 * `FileStat` by owner and write bits and ask `groupIsTheUsersAlone` whether a writable group
 * matters. That lookup is shared by the whole process and runs under one lock.
 */
#include "Platform/Files.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <random>
#include <vector>

#include "Platform/Directory.h"
#include "Platform/Process.h"

namespace kelvo::files {
namespace {

FileType typeOf(mode_t m) {
  if (S_ISREG(m)) return FileType::regular;
  if (S_ISDIR(m)) return FileType::directory;
  if (S_ISSOCK(m)) return FileType::socket;
  if (S_ISFIFO(m)) return FileType::fifo;
  if (S_ISLNK(m)) return FileType::symlink;
  return FileType::other;
}

std::optional<std::string> homeOf(const std::string& user) {
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  // An unknown user is no error to `getpwnam_r`: it returns 0 and leaves `result` null, so both
  // are tested.
  if (getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &result) != 0 || !result) {
    return std::nullopt;
  }
  return std::string(result->pw_dir);
}

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // `write` may take fewer bytes than asked, so the loop goes on from where it stopped until
    // nothing is left.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) return false;  // no progress: retrying would spin
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

FileStat fromStat(const struct ::stat& st) {
  FileStat out;
  out.type = typeOf(st.st_mode);
  out.size = static_cast<std::uint64_t>(st.st_size);
  // Drops the file type bits but keeps set-id and sticky bits beside the permissions;
  // `othersCanFill` needs the sticky one.
  out.mode = st.st_mode & 07777;
  out.uid = st.st_uid;
  out.gid = st.st_gid;
  out.device = static_cast<std::uint64_t>(st.st_dev);
  out.inode = static_cast<std::uint64_t>(st.st_ino);
  out.modified = static_cast<double>(st.st_mtim.tv_sec) + st.st_mtim.tv_nsec / 1e9;
  // Kept as an integer too, since a double near 1.7e9 seconds can only tell times about 240 ns
  // apart.
  out.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  out.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  // Linux counts `st_blocks` in units of 512 bytes whatever the file system's block size: 8 blocks
  // are 4096 bytes. A sparse file can thus have less allocated than its size.
  out.allocated = st.st_blocks < 0 ? 0 : static_cast<std::uint64_t>(st.st_blocks) * 512;
  out.links = static_cast<std::uint64_t>(st.st_nlink);
  return out;
}

std::optional<FileStat> stat(const std::string& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return fromStat(st);
}

std::optional<FileStat> linkStat(const std::string& path) {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return fromStat(st);
}

std::optional<FileStat> stat(int fd) {
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return fromStat(st);
}

// A dangling link counts as existing, because the link itself is looked at. False can also mean
// that the path could not be looked at.
bool exists(const std::string& path) {
  return linkStat(path).has_value();
}

std::string homeDirectory() {
  // A relative or empty HOME is passed over for the user database, so the result does not hang on
  // the current folder.
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return home;
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result) {
    return result->pw_dir;
  }
  return "/";
}

std::string expandTilde(const std::string& path) {
  if (path.empty() || path[0] != '~') return path;
  size_t slash = path.find('/');
  // For "~user/x" the slash is at 5, so four characters from 1 give "user" and the rest is "/x". A
  // bare "~" gives an empty user, meaning the current one; an unknown user leaves the path as it
  // was.
  std::string user = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
  std::string rest = slash == std::string::npos ? "" : path.substr(slash);
  if (user.empty()) return homeDirectory() + rest;
  if (auto home = homeOf(user)) return *home + rest;
  return path;
}

std::string absolutePath(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means the buffer is too small, so it is doubled. Any other failure, such as a current
    // folder that was removed, gives the relative path back unchanged.
    if (errno != ERANGE) return path;
    buf.resize(buf.size() * 2);
  }
  return join(buf.data(), path);
}

std::string resolvedPath(const std::string& path) {
  // ".." is taken out as text before links are resolved: "link/../x" becomes the "x" beside the
  // link, not one beside the link's target.
  const std::string normal = standardizedPath(absolutePath(path));
  std::error_code error;
  // Unlike `canonical`, this accepts a path whose last parts do not exist yet: the existing front
  // is resolved and the rest appended.
  auto resolved = std::filesystem::weakly_canonical(normal, error);
  std::string out = error ? normal : resolved.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Slashes at the front of `name` are dropped, so "/a" and "/b" give "/a/b" and an absolute name
// stays below `base`. With an empty `base` the name comes back without them, as "b".
std::string join(std::string_view base, std::string_view name) {
  std::string out(base);
  while (!name.empty() && name.front() == '/') name.remove_prefix(1);
  if (out.empty()) return std::string(name);
  if (out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

namespace {

// Stops at one character so that the root stays "/" and does not become empty.
std::string_view withoutTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

}  // namespace

std::string lastPathComponent(std::string_view path) {
  path = withoutTrailingSlashes(path);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// "/a/b/" gives "/a" and "/a" gives "/". A bare name gives an empty string, meaning the current
// folder; callers must turn that into "." before a system call.
std::string parentPath(std::string_view path) {
  path = withoutTrailingSlashes(path);
  if (path == "/") return "/";
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return "/";
  return std::string(withoutTrailingSlashes(path.substr(0, slash)));
}

std::string pathExtension(std::string_view path) {
  std::string last = lastPathComponent(path);
  auto dot = last.rfind('.');
  // A dot in front marks a hidden file, not an extension: ".profile" has none, "a.tar.gz" has
  // "gz".
  if (dot == std::string::npos || dot == 0) return "";
  return last.substr(dot + 1);
}

std::string standardizedPath(std::string_view path) {
  std::string out = std::filesystem::path(path).lexically_normal().string();
  // lexically_normal keeps the "/" that ends "a/b/" or follows a removed "b/..".
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string standardizedPath(std::string_view path, std::string_view home) {
  // Only the caller's own `home` is put in; "~user/x" passes through as an ordinary relative path,
  // unlike in `expandTilde`.
  if (path == "~" || path.starts_with("~/")) {
    return standardizedPath(std::string(home) + std::string(path.substr(1)));
  }
  return standardizedPath(path);
}

std::string abbreviatedPath(std::string_view path, std::string_view home) {
  home = withoutTrailingSlashes(home);
  if (home.empty() || home == "/") return std::string(path);
  if (path == home) return "~";
  // The character after the prefix must be a slash: with home "/home/u", the path "/home/u2/x" is
  // left whole.
  if (path.size() > home.size() && path.starts_with(home) && path[home.size()] == '/') {
    return "~" + std::string(path.substr(home.size()));
  }
  return std::string(path);
}

std::string applicationSupportDirectory() {
  // A relative XDG_DATA_HOME is ignored, as the XDG base directory rules ask.
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/') return xdg;
  return join(homeDirectory(), ".local/share");
}

bool makeDirectories(const std::string& path, mode_t mode) {
  if (path.empty()) return false;
  // A folder that is already there keeps its mode; `mode` is for the ones made here.
  if (auto st = stat(path)) return st->type == FileType::directory;
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) {
    // Parents come first: when only "/a" exists, "/a/b/c" makes "/a/b" and then "/a/b/c", both
    // with `mode`. A slash at position 0 ends the climb, since the root exists.
    if (!makeDirectories(path.substr(0, slash), mode)) return false;
  }
  // EEXIST is let through because another process may have made the folder since the look above;
  // the next `stat` then makes sure that it is a folder.
  if (::mkdir(path.c_str(), mode) != 0 && errno != EEXIST) return false;
  if (auto st = stat(path); !st || st->type != FileType::directory) return false;
  // mkdir honours the umask; the caller asked for this exact mode.
  ::chmod(path.c_str(), mode);
  return true;
}

CreateResult createExclusive(const std::string& path, std::string_view bytes, mode_t mode) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) {
    // With O_EXCL whatever stands at the name, even a dangling link, stops the open. That is told
    // apart from other failures so that a caller can treat a taken name differently.
    return errno == EEXIST || errno == ELOOP ? CreateResult::exists : CreateResult::openFailed;
  }
  // The mode given to `open` is cut by the umask, so it is set again on the descriptor. If either
  // step fails, the half-made file goes and the name is free for another try.
  if (!writeAll(fd, bytes) || ::fchmod(fd, mode) != 0) {
    ::unlink(path.c_str());
    ::close(fd);
    return CreateResult::writeFailed;
  }
  ::close(fd);
  return CreateResult::created;
}

// Readers see the old contents or the new, never a mixture, because `rename` swaps the name in one
// step. A link at `path` is itself replaced, not followed.
bool writeFileAtomically(const std::string& path, std::string_view bytes, mode_t mode) {
  std::random_device rd;
  // Beside the target, since `rename` cannot cross file systems. The pid, as in
  // "a.json.tmp-4242-17", is what `removeAbandonedTemporaries` later goes by, so the two must
  // agree on this form.
  std::string tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(rd());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return false;
  // The data must reach the disk before the rename, or a crash could leave the new name on a file
  // without its contents.
  bool ok = ::fchmod(fd, mode) == 0 && writeAll(fd, bytes) && ::fsync(fd) == 0;
  // `close` stands first so that it runs even after a failure; its own error counts as well.
  ok = (::close(fd) == 0) && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

namespace {

// The writer's pid in the name of a temporary of `writeFileAtomically`, after the "<name>.tmp-"
// prefix: "<pid>-<random number>", both all digits.
std::optional<std::int32_t> temporaryWriter(std::string_view rest) {
  // "4242-17" gives 4242; "4242", "4242-" and "x-17" give nothing, so a file that merely shares
  // the prefix is not taken for a temporary.
  std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view pid = rest.substr(0, dash);
  std::string_view random = rest.substr(dash + 1);
  auto digits = [](std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
  };
  // The largest 32-bit pid, 2147483647, has ten digits. The limit also keeps `stoll` from throwing
  // on a long run of digits.
  if (!digits(pid) || !digits(random) || pid.size() > 10) return std::nullopt;
  std::int64_t value = std::stoll(std::string(pid));
  if (value <= 0 || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::size_t removeAbandonedTemporaries(const std::string& path) {
  std::filesystem::path target(path);
  std::string folder = target.parent_path().string();
  if (folder.empty()) folder = ".";
  const std::string prefix = target.filename().string() + ".tmp-";
  // ".tmp-" alone is five characters, so this length means an empty file name, and the prefix
  // would match temporaries that belong to no target.
  if (prefix.size() == 5) return 0;  // a path ending in "/" names no file
  auto names = listNames(folder);
  if (!names) return 0;
  std::size_t removed = 0;
  for (const std::string& name : *names) {
    if (!name.starts_with(prefix)) continue;
    auto writer = temporaryWriter(std::string_view(name).substr(prefix.size()));
    // A live pid may be a reused one, but the file might be a live writer's: only a gone
    // process's temporary is surely abandoned.
    if (!writer || *writer == process::currentPid() || process::isAlive(*writer)) continue;
    std::string full = join(folder, name);
    struct ::stat st {};
    // The entry itself is looked at, so a link or folder that happens to bear such a name stays.
    if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (::unlink(full.c_str()) == 0) ++removed;
  }
  return removed;
}

// Works for makers that hold a `flock` on their file while they use it: a lock that can be had at
// once means that no one holds it. The infix must be particular to such files, because an empty
// one would match the file at `path` too.
std::size_t removeUnheldFiles(const std::string& path, std::string_view infix) {
  const std::string folder = parentPath(path);
  const std::string prefix = lastPathComponent(path) + std::string(infix);
  std::size_t removed = 0;
  for (const std::string& name :
       listNames(folder.empty() ? "." : folder).value_or(std::vector<std::string>{})) {
    if (!name.starts_with(prefix)) continue;
    const std::string full = folder.empty() ? name : folder + "/" + name;
    // The flags let the open neither follow a link nor wait on a FIFO; the type is checked on the
    // descriptor afterwards.
    int fd = ::open(full.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) continue;
    // `opened` describes the file behind the descriptor and `named` what bears the name after
    // locking. The same device and inode show that the name still leads to the locked file.
    struct ::stat opened {
    }, named{};
    // Still at the name once locked: a maker that let go after moving it elsewhere keeps it.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(full.c_str(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino &&
        ::unlink(full.c_str()) == 0) {
      ++removed;
    }
    ::close(fd);
  }
  return removed;
}

std::optional<std::string> moveAside(const std::string& path, double now) {
  struct ::stat st {};
  // A link, folder or other entry is refused here; `moveAnythingAside` takes those too.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return moveAnythingAside(path, path, now);
}

// The new name is built from `nameOf`, which may differ from `path` but must lie on the same file
// system, or the rename fails and nothing is returned.
std::optional<std::string> moveAnythingAside(const std::string& path, const std::string& nameOf,
                                             double now) {
  // Seconds far outside what a clock gives fall back to the epoch: the name only has to be
  // new, and the suffix below keeps it so.
  std::time_t seconds =
      std::isfinite(now) && std::fabs(now) < 1e12 ? static_cast<std::time_t>(std::floor(now)) : 0;
  std::tm utc{};
  // Stands if the time cannot be converted. Below 1e12 seconds the year has at most five digits,
  // so the stamp fits the array.
  char stamp[32] = "19700101T000000";
  if (::gmtime_r(&seconds, &utc) != nullptr)
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%S", &utc);
  const std::string base = nameOf + ".corrupt-" + stamp;
  // Tries the plain name, then "-2" up to "-1000". RENAME_NOREPLACE makes the kernel refuse a
  // taken name in the same step, so an earlier kept file is not overwritten even if two processes
  // pick one name.
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return target;
    }
    if (errno != EEXIST) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> readFile(const std::string& path, std::uint64_t maxBytes) {
  return readBounded(path, maxBytes, true).bytes;
}

BoundedRead readBounded(const std::string& path, std::uint64_t maxBytes, bool followLinks) {
  const auto fail = [](ReadFailure f) { return BoundedRead{std::nullopt, f}; };
  // O_NONBLOCK keeps a FIFO or device planted at the path from blocking the open itself.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (!followLinks) flags |= O_NOFOLLOW;
  int fd = ::open(path.c_str(), flags);
  if (fd < 0) {
    // With O_NOFOLLOW a link at the path gives ELOOP, which is reported as something other than a
    // regular file. When links are followed, ELOOP is a chain that cannot be resolved and counts
    // as unreadable.
    return fail(errno == ELOOP && !followLinks ? ReadFailure::notRegularFile
                                               : ReadFailure::unreadable);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct ::stat st {};
  if (::fstat(fd, &st) != 0) return fail(ReadFailure::unreadable);
  if (!S_ISREG(st.st_mode)) return fail(ReadFailure::notRegularFile);
  // Refuses by the recorded size before anything is read, which also bounds the `reserve` below.
  if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    return fail(ReadFailure::tooLarge);
  }
  int fl = ::fcntl(fd, F_GETFL);
  // Non-blocking mode was wanted for the open alone; now that the file is known to be regular,
  // reads go back to the ordinary mode.
  if (fl < 0 || ::fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) != 0) return fail(ReadFailure::unreadable);
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  std::vector<char> buf(65536);
  // Up to maxBytes + 1 bytes, so a file that grew past the cap is seen to be too large.
  while (out.size() <= maxBytes) {
    const std::uint64_t left = maxBytes - out.size();
    // With a cap of 100 and nothing read yet, 101 bytes are asked for, and a 101st byte proves the
    // file too large. One is added only when `left` is below the buffer's size, so even the
    // largest cap cannot overflow.
    const std::uint64_t want = left >= buf.size() ? buf.size() : left + 1;
    ssize_t n = ::read(fd, buf.data(), static_cast<size_t>(want));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(ReadFailure::unreadable);
    }
    if (n == 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  if (out.size() > maxBytes) return fail(ReadFailure::tooLarge);
  // The failure value has no meaning when bytes are present; callers must look at `bytes` first.
  return BoundedRead{std::move(out), ReadFailure::unreadable};
}

bool copyFile(const std::string& from, const std::string& to, mode_t mode) {
  // O_NONBLOCK keeps a FIFO at `from` from blocking the open; fstat then refuses it.
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (in < 0) return false;
  struct ::stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // The target must not exist. A file already there ends the copy at this point, before the
  // `unlink` at the end could touch it.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = ::fchmod(out, mode) == 0;
  char buf[65536];
  while (ok) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    if (n == 0) break;
    ok = writeAll(out, std::string_view(buf, static_cast<size_t>(n)));
  }
  ok = ok && ::fsync(out) == 0;
  // Closes in any case and counts a failed close as a failed copy, after which the partial target
  // is removed.
  ok = (::close(out) == 0) && ok;
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

namespace {

std::mutex& groupLookupLock() {
  static auto* lock = new std::mutex;  // never destroyed: lookups may run while statics go
  return *lock;
}

GroupMembers& groupMembersForTesting() {
  static auto* members = new GroupMembers;  // never destroyed
  return *members;
}

// The system's answer. The user database is walked as OpenSSH walks it, for the users whose
// primary group it is; the walk's position is the process's, so one walk runs at a time.
std::optional<std::vector<uid_t>> systemGroupMembers(gid_t group) {
  std::vector<char> buffer(65536);
  struct group entry {};
  struct group* found = nullptr;
  // The buffer doubles from 64 KiB up to 16 MiB for groups with long member lists. If that is
  // still too small, `found` stays null and the answer is "unknown".
  while (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (std::size_t{1} << 24)) {
    buffer.resize(buffer.size() * 2);
  }
  if (found == nullptr) return std::nullopt;
  std::vector<uid_t> members;
  ::setpwent();
  while (const struct passwd* user = ::getpwent()) {
    // Users with this as their primary group are usually not in the group's own list, so both
    // sources are gathered. A user may appear twice, which does not matter to the caller.
    if (user->pw_gid == group) members.push_back(user->pw_uid);
  }
  ::endpwent();
  for (char** name = found->gr_mem; name != nullptr && *name != nullptr; ++name) {
    std::vector<char> userBuffer(16384);
    struct passwd listed {};
    struct passwd* known = nullptr;
    const bool named =
        ::getpwnam_r(*name, &listed, userBuffer.data(), userBuffer.size(), &known) == 0 && known;
    // A listed name without an account becomes the uid -1, which matches no real user, so the
    // group does not pass as one user's alone.
    members.push_back(named ? known->pw_uid : static_cast<uid_t>(-1));
  }
  return members;
}

}  // namespace

bool groupIsTheUsersAlone(gid_t group, uid_t user) {
  // Held through the whole lookup, since `getpwent` keeps one position for the process. The mutex
  // is not recursive, so a replacement lookup must not call this function or its setter.
  std::lock_guard guard(groupLookupLock());
  const GroupMembers& fake = groupMembersForTesting();
  const auto members = fake ? fake(group) : systemGroupMembers(group);
  // An unknown or empty membership counts as shared. The test for empty is needed because `all_of`
  // is true of an empty list. Members 1000 and 1000 pass for user 1000; 1000 and 1001 do not.
  return members && !members->empty() &&
         std::all_of(members->begin(), members->end(), [user](uid_t m) { return m == user; });
}

void setGroupMembersForTesting(GroupMembers members) {
  std::lock_guard guard(groupLookupLock());
  groupMembersForTesting() = std::move(members);
}

namespace {

// Who else can write what has `facts`, its owner aside.
std::optional<OthersCan> othersWrite(const FileStat& facts, uid_t user) {
  if ((facts.mode & S_IWOTH) != 0) return OthersCan{OthersCan::Because::othersWrite, 0};
  // The group is looked up only when its write bit is set, which spares most files a walk through
  // the user database.
  if ((facts.mode & S_IWGRP) != 0 && !groupIsTheUsersAlone(facts.gid, user)) {
    return OthersCan{OthersCan::Because::groupWrites, facts.gid};
  }
  return std::nullopt;
}

}  // namespace

std::optional<OthersCan> othersCanChange(const FileStat& facts, uid_t user, Root root, Mode mode) {
  // Root's files pass here unless the caller says that root counts as another user; any third
  // owner is refused whatever the mode, since an owner can change it.
  if (facts.uid != user && (facts.uid != 0 || root == Root::isAnotherUser)) {
    return OthersCan{OthersCan::Because::anotherOwner, 0};
  }
  // Linux gives links the mode 0777 and does not use it, so going on to the write bits would
  // condemn each link.
  if (facts.type == FileType::symlink) return std::nullopt;
  // Here the writer will narrow the mode itself, so the user's own file passes with any bits. One
  // owned by root is still judged by them.
  if (mode == Mode::narrowedByWriter && facts.uid == user) return std::nullopt;
  return othersWrite(facts, user);
}

std::optional<OthersCan> othersCanFill(const FileStat& facts, uid_t user, Sticky sticky) {
  if (facts.uid != user && facts.uid != 0) return OthersCan{OthersCan::Because::anotherOwner, 0};
  // In a sticky folder others can add entries but not remove or rename the user's. A folder of
  // root with mode 01777 therefore passes with `closes` and is reported as writable by others with
  // `leavesOpen`.
  if (sticky == Sticky::closes && (facts.mode & S_ISVTX) != 0) return std::nullopt;
  return othersWrite(facts, user);
}

std::string saidOf(const std::string& subject, const OthersCan& why) {
  switch (why.because) {
    case OthersCan::Because::anotherOwner:
      return subject + " belongs to another user";
    case OthersCan::Because::othersWrite:
      return subject + " can be written by other users";
    case OthersCan::Because::groupWrites:
      // Only the group case goes on below, where its name is looked up; if that fails, the group's
      // number is given instead.
      break;
  }
  std::vector<char> buffer(65536);
  struct group entry {};
  struct group* found = nullptr;
  const bool named =
      ::getgrgid_r(why.group, &entry, buffer.data(), buffer.size(), &found) == 0 && found;
  return subject + " can be written by the group " +
         (named ? std::string(found->gr_name) : std::to_string(why.group));
}

namespace {

// Why the folder holding a link, or the file a chain of links ends at, lets another user make,
// replace or move its entries; nothing for a folder where no one else can.
std::optional<OthersCan> untrustedFolder(const std::string& folder, uid_t user) {
  const auto facts = stat(folder.empty() ? "." : folder);
  // A folder that cannot be looked at counts as another user's: a link is followed only on proof.
  // `folderNotTheUsers` takes the opposite view.
  if (!facts || facts->type != FileType::directory) {
    return OthersCan{OthersCan::Because::anotherOwner, 0};
  }
  return othersCanFill(*facts, user, Sticky::closes);
}

// One walk of the links at `path`: the file it ends at, or why it ends nowhere.
struct LinkWalk {
  // Either `file` is set and `why` is empty, or `file` is empty and `why` holds a sentence for the
  // user.
  std::optional<std::string> file;
  std::string why;
};

LinkWalk walkLinks(const std::string& path) {
  const uid_t user = ::geteuid();
  const std::string name = lastPathComponent(path);
  const std::string anothers = name + " is a link another user could have made";
  std::string at = path;
  bool followed = false;
  // As many hops as the kernel follows before it gives up with ELOOP.
  for (int hop = 0; hop < 40; ++hop) {
    struct ::stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      // A path that is no link, or has nothing at it yet, is returned as it is; its folder is not
      // judged here but by `notTheUsers`.
      if (!followed) return {at, {}};
      // The user's own links, in folders only the user can change, chose where they lead: it is
      // that folder, not the link, that another user could change.
      const std::string folder = parentPath(at);
      if (!stat(folder.empty() ? "." : folder)) return {std::nullopt, name + " can't be followed"};
      if (auto why = untrustedFolder(folder, user)) {
        return {std::nullopt,
                saidOf(name + " leads into " + (folder.empty() ? "." : folder) + ", which", *why)};
      }
      return {at, {}};
    }
    // Each link must be the user's own and lie where no one else could swap it; a link owned by
    // root is refused as well.
    if (st.st_uid != user || untrustedFolder(parentPath(at), user)) return {std::nullopt, anothers};
    std::error_code error;
    std::filesystem::path leadsTo = std::filesystem::read_symlink(at, error);
    if (error || leadsTo.empty()) return {std::nullopt, name + " can't be followed"};
    // A relative target counts from the link's folder: "/a/b/l" leading to "../c" gives
    // "/a/b/../c". The ".." stays in, so the kernel resolves it after any links before it.
    at = leadsTo.is_absolute() ? leadsTo.string() : join(parentPath(at), leadsTo.string());
    followed = true;
  }
  return {std::nullopt, name + " can't be followed"};
}

}  // namespace

std::optional<std::string> followTrustedLinks(const std::string& path) {
  return walkLinks(path).file;
}

std::optional<std::string> whyNotFollowed(const std::string& path) {
  // Walks the links afresh, so the answer describes them as they are now, not as an earlier call
  // found them.
  LinkWalk walk = walkLinks(path);
  if (walk.file) return std::nullopt;
  return std::move(walk.why);
}

std::optional<std::string> folderNotTheUsers(const std::string& folder,
                                             const std::string& subject) {
  // A folder that cannot be looked at hides nothing of anyone else's: the read says why.
  const auto facts = stat(folder.empty() ? "." : folder);
  if (!facts || facts->type != FileType::directory) return std::nullopt;
  // Sticky or not: there another user can put a file of theirs where the user's is missing.
  if (auto why = othersCanFill(*facts, ::geteuid(), Sticky::leavesOpen)) {
    return saidOf(subject, *why);
  }
  return std::nullopt;
}

std::optional<std::string> notTheUsers(const std::string& path) {
  return notTheUsers(path, followTrustedLinks(path));
}

// Judges from the outside in: the folder, then the links, then the file they end at. Nothing
// returned means no objection, which includes a file that does not exist yet.
std::optional<std::string> notTheUsers(const std::string& path,
                                       const std::optional<std::string>& leadsTo) {
  const std::string name = lastPathComponent(path);
  if (auto why = folderNotTheUsers(parentPath(path), name + "'s folder")) return why;
  if (!leadsTo) {
    // The second walk may find the links in order by now; the fixed sentence then still gives a
    // reason, because the `leadsTo` passed in was refused.
    return whyNotFollowed(path).value_or(name + " is a link another user could have made");
  }
  // Nothing there yet, or no regular file, which no reader opens anyway and says so.
  const auto facts = stat(*leadsTo);
  if (!facts || facts->type != FileType::regular) return std::nullopt;
  if (auto why = othersCanChange(*facts, ::geteuid(), Root::counts)) return saidOf(name, *why);
  return std::nullopt;
}

// True means the folder needs no change or has been narrowed; false means that others can still
// fill it or that the change failed.
bool narrowStoreFolder(const std::string& folder) {
  const std::string at = folder.empty() ? "." : folder;
  // What cannot be looked at cannot be written in either: the write says why.
  const auto facts = stat(at);
  if (!facts || facts->type != FileType::directory) return true;
  const uid_t user = ::geteuid();
  // Sticky or not: in a folder others can fill, another user can put a file of theirs where the
  // user's is missing.
  const auto why = othersCanFill(*facts, user, Sticky::leavesOpen);
  if (!why) return true;
  // Changing the mode helps only with the user's own folder: another owner could undo it, and
  // root's folder is not the user's to change.
  if (why->because == OthersCan::Because::anotherOwner || facts->uid != user) return false;
  // The mode is changed on the folder that was opened, never through a link put at its name.
  auto held = OpenFolder::openNoFollow(at);
  if (!held) return false;
  // Owner and mode are read again from the open folder, since another may have taken the name
  // since the first look.
  auto opened = held->stat();
  if (!opened || opened->uid != user) return false;
  const bool groupAlone = (opened->mode & S_IWGRP) != 0 && groupIsTheUsersAlone(opened->gid, user);
  // Takes away only the write bits that let others in: 0777 becomes 0755, or 0775 when the group
  // is the user's alone. Other bits, the sticky one among them, stay.
  return held->setMode(opened->mode & ~(S_IWOTH | (groupAlone ? 0 : S_IWGRP)));
}

const char* FileError::what() const noexcept {
  // Returns fixed strings, so nothing is allocated and `noexcept` holds. Without a default case
  // the compiler can warn when a new reason has no text.
  switch (reason_) {
    case Reason::cannotEncode:
      return "The file's contents could not be encoded.";
    case Reason::cannotCreateFolder:
      return "The file's folder could not be created.";
    case Reason::cannotWrite:
      return "The file could not be written.";
    case Reason::cannotKeepOriginal:
      return "The file could not be read, and could not be kept aside before replacing it.";
    case Reason::notARegularFile:
      return "Something other than a file is in the file's place.";
    case Reason::cannotLock:
      return "The lock beside the file could not be taken, so nothing was written.";
    case Reason::cannotRead:
      return "The file could not be read, so it was kept as it is and not replaced.";
    case Reason::unsafeFolder:
      return "The file's folder belongs to another user who can change what is in it.";
  }
  return "The file could not be written.";
}

bool setMode(const std::string& path, mode_t mode) {
  return ::chmod(path.c_str(), mode) == 0;
}
std::optional<std::uint64_t> availableBytes(const std::string& path) {
  struct ::statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0) return std::nullopt;
  // `f_bavail` leaves out blocks reserved for root, so this is what an ordinary user can still
  // write. It counts in units of `f_frsize`: 1000 blocks of 4096 are 4096000 bytes.
  return static_cast<std::uint64_t>(fs.f_bavail) * static_cast<std::uint64_t>(fs.f_frsize);
}

bool removeFile(const std::string& path) {
  // Removes a link itself, not its target, and fails on a folder.
  return ::unlink(path.c_str()) == 0;
}
bool rename(const std::string& from, const std::string& to) {
  // An existing file at `to` is replaced without a word; a move to another file system fails.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

std::optional<OpenFolder> OpenFolder::openNoFollow(const std::string& path) {
  // A link as the last part of the path is refused. Once open, the descriptor stays with this
  // folder even if its name is moved or reused, which is what the methods below rest on.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  return OpenFolder(fd);
}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    // The source gives up its descriptor, so its destructor does not close the one now owned here.
    other.fd_ = -1;
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

std::optional<FileStat> OpenFolder::stat() const {
  // The namespace is spelled out because the member `stat` hides the free function of that name.
  return files::stat(fd_);
}

bool OpenFolder::setMode(mode_t mode) const {
  return ::fchmod(fd_, mode) == 0;
}

std::optional<FileStat> OpenFolder::linkStat(const std::string& name) const {
  struct ::stat st {};
  // `name` is looked up from the open folder, not from a path. It should be a plain entry name,
  // since an absolute one makes the kernel ignore `fd_`.
  if (::fstatat(fd_, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return fromStat(st);
}

bool OpenFolder::setMode(const std::string& name, mode_t mode) const {
  return ::fchmodat(fd_, name.c_str(), mode, 0) == 0;
}

bool OpenFolder::removeFile(const std::string& name) const {
  return ::unlinkat(fd_, name.c_str(), 0) == 0;
}

// Compares text only, so both paths should be in the same normal form. "/a/b" and "/a/b/c" lie in
// "/a/b" but "/a/bc" does not; a folder ending in a slash, such as "/", needs no further slash.
bool liesIn(std::string_view path, std::string_view folder) {
  if (folder.empty() || !path.starts_with(folder)) return false;
  if (path.size() == folder.size() || folder.back() == '/') return true;
  return path[folder.size()] == '/';
}

// Drops empty and "." parts but keeps "..", unlike `standardizedPath`: "/a/./b//../c/" becomes
// "/a/b/../c". Without looking at the disk, ".." after a link cannot be taken out without perhaps
// naming another place.
std::string standardForm(std::string_view path, std::string_view home) {
  std::string expanded;
  if (path == "~" || path.starts_with("~/")) {
    expanded = std::string(home) + std::string(path.substr(1));
  } else {
    expanded = std::string(path);
  }
  bool absolute = expanded.starts_with('/');
  std::string out;
  std::size_t i = 0;
  // `i` may equal the size after a closing slash; that last part is empty and skipped, and `i`
  // then passes the end.
  while (i <= expanded.size()) {
    std::size_t j = expanded.find('/', i);
    if (j == std::string::npos) j = expanded.size();
    std::string_view part(expanded.data() + i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty() || absolute) out += '/';
      out += part;
    }
    i = j + 1;
  }
  // Nothing but slashes and dots was given: "/./" gives "/", while "." gives an empty string.
  if (out.empty()) return absolute ? "/" : "";
  return out;
}

}  // namespace kelvo::files
