#include "Platform/Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kelvo::files {

namespace {

struct DirCloser {
  DIR* dir;
  ~DirCloser() {
    if (dir != nullptr) closedir(dir);
  }
};

bool hasExtension(std::string_view name, std::string_view extension) {
  if (extension.empty()) return true;
  if (name.size() <= extension.size() + 1) return false;
  return name[name.size() - extension.size() - 1] == '.' && name.ends_with(extension);
}

void walkInto(int dirFd, const std::string& path, const WalkOptions& options, std::size_t depth,
              std::vector<FoundFile>& found) {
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
    if (S_ISREG(info.st_mode)) {
      if (hasExtension(name, options.extension)) found.push_back({child, fromStat(info)});
    } else if (S_ISDIR(info.st_mode) && depth < options.maxDepth) {
      int sub = openat(dirfd(dir), entry->d_name,
                       O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
      if (sub >= 0) walkInto(sub, child, options, depth + 1, found);
    }
  }
}

}  // namespace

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
