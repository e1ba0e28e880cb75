// Which rows of the process table (`process::parsePsTable`) the assistant may offer to stop,
// and the order in which a process and its descendants are to be stopped. All of that is pure
// and safe on any thread.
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

#include "Platform/Process.h"

namespace kelvo {

namespace ProcessTable {

// The 13 names never offered for stopping, compared exactly.
bool isProtected(std::string_view name);

// False for pids below 2, for the assistant itself, for another user's process and for a
// protected name; true otherwise.
bool canKill(const process::ProcessEntry& entry, std::int64_t myUID, std::int32_t myPID);

// `pid` and all its descendants (`process::walkTree`), deepest first (equal depths keep the
// walk's order), so the start comes last.
std::vector<std::int32_t> tree(std::int32_t pid, const std::vector<process::ProcessEntry>& entries);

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
