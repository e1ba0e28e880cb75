// The system journal: the system settings the assistant has changed on the Mac and not yet put
// back (key remaps, pointer acceleration, macOS shortcuts, keep-awake assertions), each with
// the value it had before and the boot session of the change, and the recovery plan that says
// for each leftover entry whether to restore it or forget it. The desktop program makes and
// undoes the changes; this holds the values, the rules and the file.
//
// `SystemJournal` and its plan are plain values, safe from any thread. `SystemJournalFile`
// holds its file for as long as it lives (`files::OrderedFile`); calls on one file from
// several threads at once are the caller's to order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/OrderedFile.h"

namespace kelvo {

enum class SystemChangeKind { keyMapping, pointerAcceleration, symbolicHotKey, powerAssertion };

inline constexpr std::array<SystemChangeKind, 4> allSystemChangeKinds = {
    SystemChangeKind::keyMapping, SystemChangeKind::pointerAcceleration,
    SystemChangeKind::symbolicHotKey, SystemChangeKind::powerAssertion};

std::string_view toString(SystemChangeKind kind);  // the raw text
std::optional<SystemChangeKind> systemChangeKindFromString(std::string_view raw);
std::string_view title(SystemChangeKind kind);  // "Key remap"
// The change does not survive a restart of the Mac.
bool clearedByRestart(SystemChangeKind kind);
// The change ends with the process that made it.
bool endsWithProcess(SystemChangeKind kind);

struct SystemChange {
  SystemChangeKind kind = SystemChangeKind::keyMapping;
  std::string target;
  std::optional<std::string> original;  // the value before the assistant changed it
  std::optional<std::string> applied;   // the value the assistant set
  std::string boot;                     // the boot session of the change, compared only
  Date at = 0;

  bool operator==(const SystemChange&) const = default;

  // "<kind raw text>:<target>": two changes with one id concern the same setting.
  std::string id() const;
};

struct SystemJournal {
  struct Restore {
    SystemChange change;
    bool operator==(const Restore&) const = default;
  };
  struct Forget {
    SystemChange change;
    std::string reason;
    bool operator==(const Forget&) const = default;
  };
  using Step = std::variant<Restore, Forget>;

  std::vector<SystemChange> entries;  // in the order first recorded

  bool operator==(const SystemJournal&) const = default;

  bool isEmpty() const { return entries.empty(); }

  // Replaces the first entry of the same setting in place, keeping its `original` (absent
  // too), or appends the change.
  void record(const SystemChange& change);
  // Removes every entry of the setting / of the kind, keeping the order of the rest.
  void resolve(SystemChangeKind kind, std::string_view target);
  void resolveAll(SystemChangeKind kind);
  // The entries of one kind in journal order (`entries` is the field, hence the name).
  std::vector<SystemChange> entriesOf(SystemChangeKind kind) const;

  // One step per entry in journal order: a keep-awake assertion ended with the previous run,
  // a remap or pointer setting of another boot session was cleared by the restart, anything
  // else is restored.
  std::vector<Step> recoveryPlan(std::string_view currentBoot) const;
};

// The journal's file: {"entries": [...]}, pretty-printed with sorted keys, instants as
// "2026-03-02T08:15:00Z" (whole seconds), absent texts left out.
class SystemJournalFile {
 public:
  // Seconds since 1970, for naming the copy of a file that could not be read.
  using Clock = std::function<Date()>;
  // Files larger than this read as the empty journal without being read.
  static constexpr std::uint64_t maxFileBytes = 4u << 20;

  // `now` is the system clock when not given. The file is this process's while the object
  // lives: throws `files::FileInUseError` when another process has it open. A link the user
  // made at the path is followed: its target is read and replaced, and the link stays.
  explicit SystemJournalFile(std::string path, Clock now = {});
  SystemJournalFile(const SystemJournalFile&) = delete;
  SystemJournalFile& operator=(const SystemJournalFile&) = delete;

  const std::string& path() const { return path_; }

  // The journal in the file; the empty journal when the file is missing, not a regular file,
  // too large, unreadable or does not decode (one bad element spoils the whole file). The
  // first load sweeps away temporaries of saves that were killed.
  SystemJournal load();

  // Makes the file match `journal`: writes it atomically (folders 0700, file 0600), or for an
  // empty journal removes the file. A regular file that does not decode is first moved aside
  // to "<path>.corrupt-<UTC time>", never overwritten or removed; anything at the path that is
  // not a regular file stays and the save fails. A file the last `load` could not read whole,
  // or that another process wrote after it while this one did not hold the file, is never
  // replaced: saves fail until a load reads it whole. True when the path now matches.
  bool save(const SystemJournal& journal);

  // The file's text, or nothing when an instant cannot be written.
  static std::optional<std::string> encode(const SystemJournal& journal);
  // The journal of a file's text, or nothing when any part does not decode.
  static std::optional<SystemJournal> decode(std::string_view text);

 private:
  std::string path_;
  Clock now_;
  files::OrderedFile file_;
};

}  // namespace kelvo
