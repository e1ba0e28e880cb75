// What the cleanup code asks of the disk, behind one interface so that verdicts can be
// tested on an in-memory tree with canned failures and the real disk kept for the traps
// (links, unreadable folders) only it can show.
//
// Every call is independent and keeps no state of its own: `PosixFileSystem` is safe from
// any thread; `MemoryFileSystem` is safe to read from many threads once it is filled.
// Failures are values carrying the `errno` that caused them, because callers must tell
// "nothing there" (ENOENT, ENOTDIR) from "cannot look" (EACCES).
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Directory.h"
#include "Platform/Files.h"

namespace kelvo::files {

// A value or the errno that kept it away (never 0 when `value` is empty).
template <class T>
struct FsResult {
  std::optional<T> value;
  int error = 0;
  bool ok() const { return value.has_value(); }
};

// One direct entry of a folder, described without following a link.
struct DirectoryEntry {
  std::string name;
  bool isDirectory = false;
  bool isSymlink = false;
  std::optional<double> modified;  // seconds since 1970; none when it could not be read
  // When the entry was put into the folder. Linux records no such date, so the disk always
  // gives none (callers fall back on `modified`); the in-memory tree can carry one.
  std::optional<double> added;
  bool isHidden() const { return !name.empty() && name.front() == '.'; }
  bool operator==(const DirectoryEntry&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The fully resolved absolute path (links, "." and ".." resolved) of an existing path.
  virtual FsResult<std::string> realPath(const std::string& path) const = 0;
  // The facts of the path itself (a link is described, not followed): a dangling link exists.
  virtual FsResult<FileStat> linkStat(const std::string& path) const = 0;
  // Where a symbolic link points, as written in the link.
  virtual FsResult<std::string> readLink(const std::string& path) const = 0;
  // The direct entries of a folder in the order the file system gives them.
  virtual FsResult<std::vector<DirectoryEntry>> list(const std::string& folder) const = 0;
  // The bytes of a regular file no longer than `maxBytes`.
  virtual FsResult<std::string> readFile(const std::string& path, std::uint64_t maxBytes) const = 0;
  // Visits the tree below `root` as `files::visit` does (no link followed, the root's file
  // system only, unreadable folders passed over).
  virtual VisitEnd walk(const std::string& root, const VisitOptions& options,
                        const Visitor& visitor) const = 0;
};

// The process's one `PosixFileSystem`, for callers that are not handed another.
const FileSystem& posixFileSystem();

// The real disk through POSIX calls.
class PosixFileSystem final : public FileSystem {
 public:
  FsResult<std::string> realPath(const std::string& path) const override;
  FsResult<FileStat> linkStat(const std::string& path) const override;
  FsResult<std::string> readLink(const std::string& path) const override;
  FsResult<std::vector<DirectoryEntry>> list(const std::string& folder) const override;
  FsResult<std::string> readFile(const std::string& path, std::uint64_t maxBytes) const override;
  VisitEnd walk(const std::string& root, const VisitOptions& options,
                const Visitor& visitor) const override;
};

// An in-memory tree for tests: folders, files, links and failures set up front. Paths given
// to the setters are absolute and already clean; missing parent folders are created.
class MemoryFileSystem final : public FileSystem {
 public:
  MemoryFileSystem();
  void addFolder(const std::string& path, double modified = 0);
  void addFile(const std::string& path, std::string bytes = {}, double modified = 0);
  void addLink(const std::string& path, std::string target);
  // The date an entry was put into its folder, which `list` then reports.
  void setAdded(const std::string& path, double added);
  // A file's allocated bytes, which `linkStat` and `walk` report (none unless set), and a
  // file that is another link to an existing file (same inode; both report two links).
  void setAllocated(const std::string& path, std::uint64_t bytes);
  void addHardLink(const std::string& path, const std::string& existing);
  // Every call that reaches `path` (or, for `realPath`, passes through it) fails with `error`.
  void fail(const std::string& path, int error);

  FsResult<std::string> realPath(const std::string& path) const override;
  FsResult<FileStat> linkStat(const std::string& path) const override;
  FsResult<std::string> readLink(const std::string& path) const override;
  FsResult<std::vector<DirectoryEntry>> list(const std::string& folder) const override;
  FsResult<std::string> readFile(const std::string& path, std::uint64_t maxBytes) const override;
  VisitEnd walk(const std::string& root, const VisitOptions& options,
                const Visitor& visitor) const override;

 private:
  struct Node {
    FileType type = FileType::directory;
    std::string bytes;  // a file's contents, a link's target
    double modified = 0;
    std::optional<double> added;
    std::optional<std::uint64_t> allocated;
    std::uint64_t inode = 0;
    std::uint64_t links = 1;
    std::vector<std::string> children;  // in insertion order, as a listing gives them
  };
  Node& ensure(const std::string& path, FileType type);
  FsResult<std::string> resolve(const std::string& path, int depth) const;
  FileStat statOf(const Node& node) const;
  bool walkInto(std::string& path, std::size_t depth, const VisitOptions& options,
                const Visitor& visitor) const;
  std::map<std::string, Node> nodes_;
  std::map<std::string, int> failures_;
  std::uint64_t nextInode_ = 1;
};

}  // namespace kelvo::files
