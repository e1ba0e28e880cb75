// The process table as the process-status tool prints it: its argument list, a parser of its
// output into rows, which rows the assistant may offer to stop, and the walk below a process in
// the order its descendants are to be stopped. All of that is pure and safe on any thread.
//
// `ProcessIdentity` is a process as it was when first seen (pid and start time), so that a
// signal reaches only that process and never a newer one that got its pid. Its three kernel
// queries are safe on any thread too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvo {

struct ProcessEntry {
  std::int32_t pid = 0;
  std::int32_t ppid = 0;
  std::int64_t uid = 0;
  double cpu = 0;          // percent of one core; may exceed 100
  std::int64_t rssKB = 0;  // resident size in KiB
  std::string path;        // the command column, inner spaces kept

  std::int32_t id() const { return pid; }
  // The last path component of `path` ("foo bar" for "/usr/libexec/foo bar").
  std::string name() const;
  bool operator==(const ProcessEntry&) const = default;
};

namespace ProcessTable {

// For /bin/ps: every process of every user, six columns, no header line.
const std::vector<std::string>& arguments();

// One row per line that reads as six columns with five numbers, in line order; every other
// line is passed over.
std::vector<ProcessEntry> parse(std::string_view text);

// The 13 names never offered for stopping, compared exactly.
bool isProtected(std::string_view name);

// False for pids below 2, for the assistant itself, for another user's process and for a
// protected name; true otherwise.
bool canKill(const ProcessEntry& entry, std::int64_t myUID, std::int32_t myPID);

// One row of the parent table the walk reads.
struct Link {
  std::int32_t pid = 0;
  std::int32_t ppid = 0;
};

// A process the walk reached: its parent as the table gave it and its distance from the start.
struct Reached {
  std::int32_t pid = 0;
  std::int32_t ppid = 0;
  std::int32_t depth = 0;
  bool operator==(const Reached&) const = default;
};

// At most this many pids are collected, the start included, so a runaway table costs little.
inline constexpr std::size_t kTreeLimit = 4095;

// The breadth-first walk from `pid` over `table`: the start first (depth 0, parent as the
// table names it, else 0), then every process below it once, in table order within a parent.
// Rows with a pid of 0 or less are never collected; a loop in the parent chain ends the walk
// there. At most `kTreeLimit` entries.
std::vector<Reached> walk(std::int32_t pid, const std::vector<Link>& table);

// `pid` and all its descendants, deepest first (equal depths keep the walk's order), so the
// start comes last.
std::vector<std::int32_t> tree(std::int32_t pid, const std::vector<ProcessEntry>& entries);

}  // namespace ProcessTable

// A process as it was when first seen. Compares and hashes by both fields.
struct ProcessIdentity {
  std::int32_t pid = 0;
  // Microseconds since 1970 of the process's start, from the boot time and the start tick,
  // neither of which moves when the wall clock is stepped.
  std::uint64_t start = 0;

  bool operator==(const ProcessIdentity&) const = default;

  // The identity of the running process `pid`; none when the kernel reports nothing for it.
  static std::optional<ProcessIdentity> of(std::int32_t pid);
  // The identities of those pids the kernel reports on, each pid read once.
  static std::unordered_map<std::int32_t, ProcessIdentity> of(
      const std::vector<std::int32_t>& pids);

  // Whether a process with this pid and this start time exists now.
  bool stillRunning() const;
  // Sends `signal` only while the identity still matches; true when it was delivered. The
  // process is held by a descriptor between the check and the signal, so a pid reused in
  // between cannot be reached; only a reuse within one clock tick of the start (10 ms), which
  // the start time cannot tell apart, is left.
  bool signal(int signal) const;
};

}  // namespace kelvo

template <>
struct std::hash<kelvo::ProcessIdentity> {
  std::size_t operator()(const kelvo::ProcessIdentity& identity) const noexcept {
    return std::hash<std::uint64_t>{}(
        identity.start ^
        (static_cast<std::uint64_t>(static_cast<std::uint32_t>(identity.pid)) << 32));
  }
};
