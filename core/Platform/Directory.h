// Listing folders: the names in one folder, and a walk of a whole tree for the files of one
// extension with their modification times.
//
// Safe from any thread; nothing here keeps state or throws. A folder that cannot be opened
// gives nothing; an entry that vanishes while it is looked at is passed over.
#pragma once

#include <cstddef>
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

}  // namespace kelvo::files
