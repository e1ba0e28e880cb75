// Listing folders: the names in one folder, a walk of a whole tree for the files of one
// extension with their modification times, and a visiting walk that hands every entry of a
// tree to a visitor (what measuring and searching trees is built on).
//
// Safe from any thread; nothing here keeps state or throws. A folder that cannot be opened
// gives nothing; an entry that vanishes while it is looked at is passed over.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Files.h"

namespace kelvo::files {

// The names in `folder`, without "." and "..", in the order the file system gives them.
std::optional<std::vector<std::string>> listNames(const std::string& folder);

struct FolderEntry {
  std::string name;
  FileStat info;  // of the entry itself: a link is reported as a link
  bool operator==(const FolderEntry&) const = default;
};

// The entries of `folder` with their facts (`fstatat` without following links), hidden names
// (starting with ".") left out, in the order the file system gives them. An entry whose facts
// cannot be read (it vanished meanwhile) is passed over. Nothing when the folder cannot be
// opened.
std::optional<std::vector<FolderEntry>> listEntries(const std::string& folder);

struct FoundFile {
  std::string path;
  FileStat info;  // of the file a link leads to; `info.modified` is seconds since 1970
  bool operator==(const FoundFile&) const = default;
};

struct WalkOptions {
  // Only files whose name ends in "." followed by this (case kept); every file when empty.
  std::string extension;
  bool skipHidden = true;  // names starting with "." and everything below them
  // Links to files are listed; links to folders are never followed, so a loop of links
  // cannot trap the walk. Folders deeper than this are not entered.
  std::size_t maxDepth = 64;
};

// Every regular file below `folder` (links to regular files included), depth first: each
// folder's entries in the order the file system lists them, a subfolder's files where the
// subfolder is met. Nothing when `folder` itself cannot be opened.
std::optional<std::vector<FoundFile>> walk(const std::string& folder,
                                           const WalkOptions& options = {});

// Whether a folder of this name is a package, shown as one item and never looked into by the
// scans: its extension is one of app, bundle, framework, plugin, kext, photoslibrary,
// xcarchive (case kept).
bool isPackageName(std::string_view name);

struct VisitOptions {
  bool skipHidden = false;          // names starting with "." are neither visited nor entered
  bool skipPackageInsides = false;  // a package folder (isPackageName) is visited, not entered
  // With false, an entry the listing already shows to be no folder (d_type) is handed over
  // without its facts, saving its stat: `info` then holds only the type.
  bool statNonFolders = true;
  // Folders deeper than this are visited but not entered, which also bounds the descriptors
  // one walk holds open.
  std::size_t maxDepth = 256;
};

struct VisitedEntry {
  std::string_view path;  // the root joined with the entry's path below it
  std::string_view name;
  std::size_t depth = 0;  // 1 for a direct child of the root
  const FileStat& info;   // of the entry itself (`fstatat` without following links)
  bool hasFacts = true;   // false when only `info.type` is known (see statNonFolders)
};

enum class VisitStep { proceed, skipDescendants, stop };
// `incomplete`: the walk went on to its end, but left a folder out that it could have read,
// for lack of descriptors or memory, or lying deeper than `maxDepth`; a total of what it saw
// falls short of the tree's.
enum class VisitEnd { finished, stopped, rootUnreadable, incomplete };
using Visitor = std::function<VisitStep(const VisitedEntry&)>;

// Visits every entry below `root` depth first, each folder's entries in the order the file
// system lists them and a folder before what it holds. Links are never followed (a link is
// visited as a link; `root` itself may be one), and a folder on another file system than the
// root's (a mount point: network and FUSE mounts can hang a walk) is visited but not entered,
// as `du -x` does. A folder that cannot be opened and an entry that vanishes while it is looked
// at are passed over: the walk always goes on. One `fstatat` per entry, none for the entries
// `statNonFolders` spares. `rootUnreadable` when `root` cannot be opened as a folder.
VisitEnd visit(const std::string& root, const VisitOptions& options, const Visitor& visitor);

}  // namespace kelvo::files
