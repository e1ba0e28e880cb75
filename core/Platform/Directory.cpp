/*
 * Reads folders through POSIX directory streams, either one folder at a time or as a depth-first
 * descent. Both descents take a root opened by path, then look up and open everything below it
 * relative to the descriptor of the folder being read, so long paths are not resolved again. Each
 * recursion level takes over the descriptor it is given and holds it until its folder is done, so
 * open descriptors grow with depth. The collecting walk gathers regular files into one vector
 * shared by all levels, while the visiting walk shares one path buffer and lets the visitor steer
 * after each entry.
 */
#include "Platform/Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo::files {

namespace {

// Closes the stream on every way out of a scope. `closedir` also closes the descriptor beneath it,
// so a descriptor given to `fdopendir` must not be closed again.
struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir != nullptr) closedir(dir);
  }
};

// The name must be longer than the dot and the extension together: for "txt", "a.txt" (5 > 4)
// passes, while ".txt" (4) is refused because nothing stands before the dot.
bool hasExtension(std::string_view name, std::string_view extension) {
  if (extension.empty()) return true;
  if (name.size() <= extension.size() + 1) return false;
  return name[name.size() - extension.size() - 1] == '.' && name.ends_with(extension);
}

void walkInto(int dirFd, const std::string& path, const WalkOptions& options, std::size_t depth,
              std::vector<FoundFile>& found) {
  // On success the stream owns `dirFd`; on failure it still belongs to this function and has to be
  // closed here.
  DIR* dir = fdopendir(dirFd);
  if (dir == nullptr) {
    close(dirFd);
    return;
  }
  DirCloser closer{dir};
  while (true) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) break;
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (options.skipHidden && name.front() == '.') continue;
    std::string child = path;
    if (child.empty() || child.back() != '/') child += '/';
    child += name;
    struct stat info {};
    if (fstatat(dirfd(dir), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      // A link counts only when it leads to a regular file.
      if (fstatat(dirfd(dir), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
    }
    // For a link, `info` now holds the facts of its target, so the size and time recorded are
    // those of the file it leads to, under the link's own path.
    if (S_ISREG(info.st_mode)) {
      if (hasExtension(name, options.extension)) found.push_back({child, fromStat(info)});
    } else if (S_ISDIR(info.st_mode) && depth < options.maxDepth) {
      // `O_NOFOLLOW` keeps the walk inside the tree even if the folder is replaced by a link
      // between the `fstatat` and this open.
      int sub = openat(dirfd(dir), entry->d_name,
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (sub >= 0) walkInto(sub, child, options, depth + 1, found);
    }
  }
}

struct VisitWalk {
  const VisitOptions& options;
  const Visitor& visitor;
  std::uint64_t device = 0;
  std::string path;  // the folder being listed; entries are appended and taken off again
  bool incomplete = false;

  // A folder that could not be entered for want of resources, not for want of permission.
  void noteOpenFailure() {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) incomplete = true;
  }

  // False when the visitor asked to stop.
  bool into(int dirFd, std::size_t depth) {
    DIR* dir = fdopendir(dirFd);
    if (dir == nullptr) {
      // Must come before `close`, which may overwrite `errno`.
      noteOpenFailure();
      close(dirFd);
      return true;
    }
    DirCloser closer{dir};
    // `base` is the length to restore on leaving, `nameAt` the place where each entry's name
    // begins. With "/a" they are 2 and 3, and every name is written from index 3.
    const std::size_t base = path.size();
    if (path.empty() || path.back() != '/') path += '/';
    const std::size_t nameAt = path.size();
    bool going = true;
    while (going) {
      dirent* entry = readdir(dir);
      if (entry == nullptr) break;
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      if (options.skipHidden && name.front() == '.') continue;
      // Cuts off the previous entry's name, and whatever a descent left behind, before the next
      // one is appended.
      path.resize(nameAt);
      path += name;
      struct stat st {};
      FileStat info;
      bool hasFacts = true;
      // Some file systems report `DT_UNKNOWN`; such an entry needs its stat, since it may be a
      // folder to enter.
      const bool knownNonFolder = entry->d_type != DT_UNKNOWN && entry->d_type != DT_DIR;
      if (!options.statNonFolders && knownNonFolder) {
        hasFacts = false;
        info.type = entry->d_type == DT_REG   ? FileType::regular
                    : entry->d_type == DT_LNK ? FileType::symlink
                                              : FileType::other;
      } else {
        if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        info = fromStat(st);
      }
      // `path`, `name` and `info` point into storage that the next entry reuses, so a visitor has
      // to copy what it wants to keep.
      VisitStep step = visitor(VisitedEntry{path, name, depth + 1, info, hasFacts});
      if (step == VisitStep::stop) {
        going = false;
        break;
      }
      if (step == VisitStep::skipDescendants || info.type != FileType::directory) continue;
      // Only folders get this far, and those always went through `fstatat`, so `device` is filled
      // in even when `statNonFolders` is false.
      if (info.device != device) continue;
      // With `maxDepth` 1, folders directly below the root are entered (1 > 1 is false) and theirs
      // are not (2 > 1).
      if (depth + 1 > options.maxDepth) {
        incomplete = true;
        continue;
      }
      if (options.skipPackageInsides && isPackageName(name)) continue;
      int sub = openat(dirfd(dir), entry->d_name,
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (sub < 0) noteOpenFailure();
      if (sub >= 0 && !into(sub, depth + 1)) going = false;
    }
    path.resize(base);
    return going;
  }
};

}  // namespace

bool isPackageName(std::string_view name) {
  static constexpr std::string_view kExtensions[] = {"app",  "bundle",        "framework", "plugin",
                                                     "kext", "photoslibrary", "xcarchive"};
  // Only the last extension counts: "Foo.app" is a package, "Foo.app.zip" is not, and neither is
  // ".app", whose dot is at 0.
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string_view extension = name.substr(dot + 1);
  for (std::string_view known : kExtensions) {
    if (extension == known) return true;
  }
  return false;
}

VisitEnd visit(const std::string& root, const VisitOptions& options, const Visitor& visitor) {
  // Without `O_NOFOLLOW`, unlike the opens below the root, so a root that is a link to a folder
  // works.
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return VisitEnd::rootUnreadable;
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    close(fd);
    return VisitEnd::rootUnreadable;
  }
  // The root's device is the one that every folder is compared with before it is entered.
  VisitWalk walk{options, visitor, static_cast<std::uint64_t>(st.st_dev), root};
  if (!walk.into(fd, 0)) return VisitEnd::stopped;
  return walk.incomplete ? VisitEnd::incomplete : VisitEnd::finished;
}

std::optional<std::vector<std::string>> listNames(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  DirCloser closer{dir};
  std::vector<std::string> names;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  return names;
}

std::optional<std::vector<FolderEntry>> listEntries(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  DirCloser closer{dir};
  std::vector<FolderEntry> entries;
  while (dirent* entry = readdir(dir)) {
    std::string_view name = entry->d_name;
    // The test for a leading dot also drops "." and "..".
    if (name.empty() || name.front() == '.') continue;
    struct ::stat st {};
    if (fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    entries.push_back({std::string(name), fromStat(st)});
  }
  return entries;
}

std::optional<std::vector<FoundFile>> walk(const std::string& folder, const WalkOptions& options) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  std::vector<FoundFile> found;
  walkInto(fd, folder, options, 0, found);
  return found;
}

}  // namespace kelvo::files
