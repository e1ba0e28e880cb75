// Presence: whether a file that holds a switch of the user's is there, by the one rule every
// reader of such a file follows (a preference domain, the bridge settings, and the data folder's
// first look).
//
// A switch turned off is never taken for its default: only a name that is not there at all, in
// a folder the user can search, is `missing`, and so is one whose folders do not exist yet (a
// fresh install keeps its defaults), or one under a file where a folder should be (nothing hides
// there). A link that leads nowhere, at the name or on the way to it, and a folder that cannot be
// searched may hide the file: the look stops there (`hidden`), and the reader says why and takes
// the switch's safe side. What is `there` may still fail to be read; that too is "can't be
// read", never "missing".
//
// Safe from any thread; it only looks (lstat and stat), and caches nothing.
#pragma once

#include <string>

namespace kelvo::files {

struct Presence {
  enum class State { there, missing, hidden };
  State state = State::missing;
  // For `hidden`: where the look stopped, and why (the system's error). `link` says that `at` is
  // a link that could not be followed (ENOENT: it leads nowhere); else `at` is a folder whose
  // entries could not be looked up (EACCES: it cannot be searched).
  std::string at;
  bool link = false;
  int error = 0;
  bool operator==(const Presence&) const = default;
};

Presence presence(const std::string& path);

// Why `presence` found the look hidden, as the rest of a sentence about what is at
// `subjectPath` (the path looked up, or a folder above it), without a final period: "is a link
// that leads nowhere" or "is behind a link that leads nowhere", "can't be entered" (the folder
// itself cannot be searched) or "is behind a folder that can't be searched", else "can't be
// reached (<the system's reason>)".
std::string hiddenBecause(const std::string& subjectPath, const Presence& hidden);

}  // namespace kelvo::files
