/*
 * Implements one file system interface twice: over POSIX calls, and over a map from absolute path
 * to node held in memory. Results carry either a value or an errno-style code, so callers handle
 * both alike. In memory, adding an item creates its missing parents, and lookups turn the given
 * path into a real one, following links and applying the errors set for chosen paths, before they
 * read the node. Each folder node lists its children's names in the order they were added, and
 * that order is what listing and walking follow.
 */
#include "Platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace kelvo::files {

namespace {

// Links followed while resolving one path in memory, as the kernel's own limit.
constexpr int kMaxLinkHops = 40;

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives nothing.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) out.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// An error of 0 becomes `EIO`, so a failure always carries a code other than zero even when
// `errno` was not set.
template <class T>
FsResult<T> failure(int error) {
  return {std::nullopt, error == 0 ? EIO : error};
}

}  // namespace

const FileSystem& posixFileSystem() {
  static const PosixFileSystem shared;
  return shared;
}

VisitEnd PosixFileSystem::walk(const std::string& root, const VisitOptions& options,
                               const Visitor& visitor) const {
  return visit(root, options, visitor);
}

FsResult<std::string> PosixFileSystem::realPath(const std::string& path) const {
  // Given a null buffer, `realpath` allocates the result with `malloc`, so it has to be released
  // with `free`.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  if (!resolved) return failure<std::string>(errno);
  return {std::string(resolved.get()), 0};
}

FsResult<FileStat> PosixFileSystem::linkStat(const std::string& path) const {
  struct ::stat st {};
  if (::lstat(path.c_str(), &st) != 0) return failure<FileStat>(errno);
  return {fromStat(st), 0};
}

FsResult<std::string> PosixFileSystem::readLink(const std::string& path) const {
  std::string buffer(PATH_MAX, '\0');
  ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
  if (n < 0) return failure<std::string>(errno);
  // `readlink` cuts a long target short without an error, so a completely filled buffer is taken
  // as too long rather than returned as a possibly partial target.
  if (static_cast<std::size_t>(n) >= buffer.size()) return failure<std::string>(ENAMETOOLONG);
  buffer.resize(static_cast<std::size_t>(n));
  return {std::move(buffer), 0};
}

FsResult<std::vector<DirectoryEntry>> PosixFileSystem::list(const std::string& folder) const {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failure<std::vector<DirectoryEntry>>(errno);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    // Kept before `close`, which may change `errno`.
    int error = errno;
    ::close(fd);
    return failure<std::vector<DirectoryEntry>>(error);
  }
  std::vector<DirectoryEntry> entries;
  // `readdir` returns null both at the end and on an error, and only `errno` tells them apart. It
  // has to be 0 before each call.
  errno = 0;
  while (const dirent* e = ::readdir(dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // An entry whose facts cannot be read stays in the list with both flags false and no time,
    // unlike in `listEntries`, which passes it over.
    DirectoryEntry entry{name, false, false, std::nullopt, std::nullopt};
    struct ::stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      FileStat info = fromStat(st);
      entry.isDirectory = info.type == FileType::directory;
      entry.isSymlink = info.type == FileType::symlink;
      entry.modified = info.modified;
    }
    entries.push_back(std::move(entry));
    // A failed `fstatat` above may have set `errno`, which would make the normal end of the folder
    // look like an error.
    errno = 0;
  }
  int error = errno;
  ::closedir(dir);
  // A listing cut short by an error is a failure, never a shorter folder.
  if (error != 0) return failure<std::vector<DirectoryEntry>>(error);
  return {std::move(entries), 0};
}

FsResult<std::string> PosixFileSystem::readFile(const std::string& path,
                                                std::uint64_t maxBytes) const {
  auto info = stat(path);
  if (!info) return failure<std::string>(errno);
  if (info->type != FileType::regular) return failure<std::string>(EINVAL);
  if (info->size > maxBytes) return failure<std::string>(EFBIG);
  // The limit is passed on again because the file may have grown since its size was checked.
  auto bytes = files::readFile(path, maxBytes);
  if (!bytes) return failure<std::string>(errno);
  return {std::move(*bytes), 0};
}

MemoryFileSystem::MemoryFileSystem() {
  // The root exists from the start: it ends the recursion in `ensure` and is where every path
  // resolution begins.
  nodes_["/"] = Node{};
}

// Returns the node at `path`, creating it and any missing parents. On an empty tree "/a/b" first
// makes the folder "/a", listed in "/", and then "b", listed in "/a". A node that already exists
// comes back unchanged, keeping its old type whatever `type` says.
MemoryFileSystem::Node& MemoryFileSystem::ensure(const std::string& path, FileType type) {
  auto found = nodes_.find(path);
  if (found != nodes_.end()) return found->second;
  std::string parent = parentPath(path);
  if (parent.empty()) parent = "/";
  if (parent != path) {
    Node& up = ensure(parent, FileType::directory);
    // Reached only for a new node, so adding the same path twice does not list its name twice.
    up.children.push_back(lastPathComponent(path));
  }
  Node& node = nodes_[path];
  node.type = type;
  node.inode = nextInode_++;
  return node;
}

void MemoryFileSystem::addFolder(const std::string& path, double modified) {
  ensure(path, FileType::directory).modified = modified;
}

void MemoryFileSystem::addFile(const std::string& path, std::string bytes, double modified) {
  Node& node = ensure(path, FileType::regular);
  node.bytes = std::move(bytes);
  node.modified = modified;
}

void MemoryFileSystem::addLink(const std::string& path, std::string target) {
  // A link keeps its target text in `bytes`, so its reported size is the length of the target, as
  // with `lstat`.
  ensure(path, FileType::symlink).bytes = std::move(target);
}

void MemoryFileSystem::setAdded(const std::string& path, double added) {
  auto node = nodes_.find(path);
  if (node != nodes_.end()) node->second.added = added;
}

void MemoryFileSystem::setAllocated(const std::string& path, std::uint64_t bytes) {
  auto node = nodes_.find(path);
  if (node != nodes_.end()) node->second.allocated = bytes;
}

// Gives `path` a copy of the whole node, inode included; the shared inode is what marks the two as
// one file. The bytes are copied too, so a later `addFile` on one name leaves the other's content
// as it was. An `existing` that is unknown or not a regular file changes nothing.
void MemoryFileSystem::addHardLink(const std::string& path, const std::string& existing) {
  auto found = nodes_.find(existing);
  if (found == nodes_.end() || found->second.type != FileType::regular) return;
  // Copied before `ensure`, which may add nodes to the map.
  Node copy = found->second;
  Node& node = ensure(path, FileType::regular);
  const std::uint64_t links = copy.links + 1;
  node = copy;
  // All names of the file must report the same count: linking a file that has 2 links sets 3 on
  // the old names and on the new one.
  for (auto& [name, other] : nodes_) {
    if (other.inode == copy.inode) other.links = links;
  }
  nextInode_ = std::max(nextInode_, copy.inode + 1);
}

void MemoryFileSystem::fail(const std::string& path, int error) {
  failures_[path] = error;
}

// Walks the path part by part, keeping `current` free of links. With "/l" linking to "d", "/l/x"
// becomes "/d" and then "/d/x". A success names an existing node, which is why callers may use
// `nodes_.at` on it. Relative and empty paths give `ENOENT`.
FsResult<std::string> MemoryFileSystem::resolve(const std::string& path, int depth) const {
  if (path.empty() || path.front() != '/') return failure<std::string>(ENOENT);
  auto parts = components(path);
  std::string current = "/";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& part = parts[i];
    if (part == ".") continue;
    if (part == "..") {
      // Applied to the resolved folder, so ".." after a link leads to the parent of the link's
      // target; at the root it stays there.
      current = parentPath(current);
      if (current.empty()) current = "/";
      continue;
    }
    std::string next = join(current, part);
    // Checked for each part on the way, so an error set on a folder also fails every path that
    // leads through it, and it wins over `ENOENT`.
    if (auto f = failures_.find(next); f != failures_.end()) return failure<std::string>(f->second);
    auto node = nodes_.find(next);
    if (node == nodes_.end()) return failure<std::string>(ENOENT);
    if (node->second.type == FileType::symlink) {
      // `depth` grows with each link met inside another link's target, so a link to itself ends
      // here instead of recursing for ever.
      if (depth >= kMaxLinkHops) return failure<std::string>(ELOOP);
      const std::string& target = node->second.bytes;
      auto through = resolve(target.starts_with('/') ? target : join(current, target), depth + 1);
      if (!through.ok()) return through;
      next = *through.value;
    }
    bool more = i + 1 < parts.size();
    // Only a part with more after it has to be a folder; the last may be of any type.
    if (more && nodes_.at(next).type != FileType::directory) return failure<std::string>(ENOTDIR);
    current = next;
  }
  return {current, 0};
}

FsResult<std::string> MemoryFileSystem::realPath(const std::string& path) const {
  return resolve(path, 0);
}

FsResult<FileStat> MemoryFileSystem::linkStat(const std::string& path) const {
  if (auto f = failures_.find(path); f != failures_.end()) return failure<FileStat>(f->second);
  // The folder holding the item must be reachable, as lstat walks it.
  std::string parent = parentPath(path);
  auto where = resolve(parent.empty() ? "/" : parent, 0);
  if (!where.ok()) return failure<FileStat>(where.error);
  // The last part is joined on unresolved, so a link is reported as itself.
  auto node = nodes_.find(join(*where.value, lastPathComponent(path)));
  // The root has no parent to be found in, so it is looked up directly.
  if (path == "/") node = nodes_.find("/");
  if (node == nodes_.end()) return failure<FileStat>(ENOENT);
  return {statOf(node->second), 0};
}

FileStat MemoryFileSystem::statOf(const Node& node) const {
  FileStat info;
  info.type = node.type;
  info.size = node.bytes.size();
  // All nodes share one device, which is why the walk below has no check for mount points.
  info.device = 1;
  info.inode = node.inode;
  info.modified = node.modified;
  info.allocated = node.allocated;
  info.links = node.links;
  return info;
}

VisitEnd MemoryFileSystem::walk(const std::string& root, const VisitOptions& options,
                                const Visitor& visitor) const {
  if (failures_.contains(root)) return VisitEnd::rootUnreadable;
  auto real = resolve(root, 0);
  if (!real.ok() || nodes_.at(*real.value).type != FileType::directory) {
    return VisitEnd::rootUnreadable;
  }
  // Entries are named below the root as given; the tree is read below its real path.
  std::string path = *real.value;
  std::size_t prefix = path.size();
  struct Walker {
    const MemoryFileSystem& fs;
    const VisitOptions& options;
    const Visitor& visitor;
    std::size_t prefix;
    const std::string& root;
    bool incomplete = false;
    bool into(const std::string& real, std::size_t depth) {
      const Node& folder = fs.nodes_.at(real);
      for (const auto& name : folder.children) {
        if (options.skipHidden && name.front() == '.') continue;
        std::string childReal = join(real, name);
        // Swaps the real root for the given one. If "/link" leads to "/data", `prefix` is 5 and
        // "/data/a/b" gives "a/b" from index 6, shown as "/link/a/b". A real root of "/" already
        // ends in the slash, so only 1 is skipped.
        std::string childShown = join(root, childReal.substr(prefix == 1 ? 1 : prefix + 1));
        const Node& child = fs.nodes_.at(childReal);
        FileStat info = fs.statOf(child);
        // Folders get their facts even with `statNonFolders` off, as in the POSIX walk.
        bool hasFacts = options.statNonFolders || child.type == FileType::directory;
        if (!hasFacts) {
          info = FileStat{};
          info.type = child.type;
        }
        VisitStep step = visitor(VisitedEntry{childShown, name, depth + 1, info, hasFacts});
        if (step == VisitStep::stop) return false;
        if (step == VisitStep::skipDescendants || child.type != FileType::directory) continue;
        // A folder with an error set is visited but not entered, and does not make the walk
        // incomplete, like one closed by permissions on disk.
        if (fs.failures_.contains(childReal)) continue;
        if (depth + 1 > options.maxDepth) {
          incomplete = true;
          continue;
        }
        if (options.skipPackageInsides && isPackageName(name)) continue;
        if (!into(childReal, depth + 1)) return false;
      }
      return true;
    }
  };
  Walker walker{*this, options, visitor, prefix, root};
  if (!walker.into(path, 0)) return VisitEnd::stopped;
  return walker.incomplete ? VisitEnd::incomplete : VisitEnd::finished;
}

FsResult<std::string> MemoryFileSystem::readLink(const std::string& path) const {
  auto info = linkStat(path);
  if (!info.ok()) return failure<std::string>(info.error);
  if (info.value->type != FileType::symlink) return failure<std::string>(EINVAL);
  std::string parent = parentPath(path);
  auto where = resolve(parent.empty() ? "/" : parent, 0);
  // `linkStat` has already resolved this same parent and found the node, so neither the
  // dereference nor `at` can miss here.
  return {nodes_.at(join(*where.value, lastPathComponent(path))).bytes, 0};
}

FsResult<std::vector<DirectoryEntry>> MemoryFileSystem::list(const std::string& folder) const {
  if (auto f = failures_.find(folder); f != failures_.end()) {
    return failure<std::vector<DirectoryEntry>>(f->second);
  }
  auto real = resolve(folder, 0);
  if (!real.ok()) return failure<std::vector<DirectoryEntry>>(real.error);
  const Node& node = nodes_.at(*real.value);
  if (node.type != FileType::directory) return failure<std::vector<DirectoryEntry>>(ENOTDIR);
  std::vector<DirectoryEntry> entries;
  for (const auto& name : node.children) {
    // The child's own node is read without following it, so a link to a folder is flagged as a
    // link and not as a directory.
    const Node& child = nodes_.at(join(*real.value, name));
    entries.push_back({name, child.type == FileType::directory, child.type == FileType::symlink,
                       child.modified, child.added});
  }
  return {std::move(entries), 0};
}

FsResult<std::string> MemoryFileSystem::readFile(const std::string& path,
                                                 std::uint64_t maxBytes) const {
  if (auto f = failures_.find(path); f != failures_.end()) return failure<std::string>(f->second);
  // Links are followed to the end, so the type and size checks apply to the target, in the same
  // order as in the POSIX version: `EINVAL` before `EFBIG`.
  auto real = resolve(path, 0);
  if (!real.ok()) return failure<std::string>(real.error);
  const Node& node = nodes_.at(*real.value);
  if (node.type != FileType::regular) return failure<std::string>(EINVAL);
  if (node.bytes.size() > maxBytes) return failure<std::string>(EFBIG);
  return {node.bytes, 0};
}

}  // namespace kelvo::files
