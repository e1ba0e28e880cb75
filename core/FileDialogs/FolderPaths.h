// The path rules of the Open and Save shelf: one canonical form of a folder path, its display
// forms, the folder of a document, and the folders never to suggest.
//
// Paths are texts, compared exactly and case-sensitively. `home` is the user's home folder,
// always passed in. Only `folder(fromDocument…)` asks the file system, and only through the
// test it is given. Pure functions, safe from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::FolderPaths {

// The canonical form of what the desktop program read: trimmed of white space and line breaks;
// a "file://" URL replaced by its decoded path (kept as written when it does not parse);
// "~" and a leading "~/" replaced by `home`; then, when absolute, standardised lexically
// (links are not looked at) with no trailing "/" except on "/" itself. Nothing when the
// text does not lead to an absolute path, or holds a NUL byte, which no file name can.
std::optional<std::string> normalize(std::string_view text, std::string_view home);

// The name to show for a canonical path: "Home" for `home`, the volume's name for
// "/Volumes/<name>", else the last component ("/" for the root).
std::string displayName(std::string_view path, std::string_view home);

// The path with `home` written as "~" ("~/Documents/Taxes"); with `parentOnly`, that of the
// folder holding it. Paths outside home are returned unchanged.
std::string abbreviated(std::string_view path, std::string_view home, bool parentOnly);

// The folder to remember for a document's path (or file URL): the path itself when
// `isDirectory` says it is a folder, else its parent; nothing when it does not normalise.
std::optional<std::string> folder(std::string_view document,
                                  const std::function<bool(const std::string&)>& isDirectory,
                                  std::string_view home);

// Whether a canonical path may be remembered or offered: never "/", the system's own folders,
// the home folder's Library and Trash, hidden folders, or the insides of packages.
bool isSuggestible(std::string_view path, std::string_view home);

}  // namespace kelvo::FolderPaths
