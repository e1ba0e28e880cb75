// The download gate: whether to leave a new item of the Downloads folder alone, wait for it,
// or go on and classify and file it, from facts the desktop program gathered. It runs before
// the item's kind is known and never reads the file.
//
// A name that is not valid UTF-8 (Linux file names are bytes) is judged through its repaired
// form; the look for a partial twin among the siblings also tries the name's own bytes.
// Pure and stateless; callable from any thread.
#pragma once

#include <set>
#include <string>
#include <variant>

#include "Platform/Calendar.h"

namespace kelvo::DownloadGate {

struct Facts {
  std::string name;  // last path component
  bool isDirectory = false;
  // A package the platform shows as one file (an app or another bundle).
  bool isPackage = false;
  Date created = 0;
  // The names of the other items in the same folder.
  std::set<std::string> siblings;
  // Marked as still being downloaded.
  bool showsProgress = false;
  bool handled = false;
  // Downloaded by an app the user told Kelvo to leave alone.
  bool downloaderLeftAlone = false;
  bool operator==(const Facts&) const = default;
};

struct Skip {
  std::string reason;  // shown to the user
  bool operator==(const Skip&) const = default;
};
struct Process {
  bool operator==(const Process&) const = default;
};
struct Wait {
  bool operator==(const Wait&) const = default;
};

using Verdict = std::variant<Skip, Process, Wait>;

// The verdict for one item, given when the user turned download sorting on. Items created
// before that moment are refused; one created at that very moment passes.
Verdict decide(const Facts& facts, Date enabledAt);

}  // namespace kelvo::DownloadGate
