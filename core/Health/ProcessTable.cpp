#include "Health/ProcessTable.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>

#include "Platform/ChildProcess.h"
#include "Platform/Process.h"

namespace kelvo {

namespace {

// The start of `pid` in microseconds since 1970, in wrapping arithmetic as the identity keeps it.
std::optional<std::uint64_t> startOf(std::int32_t pid) {
  auto facts = process::facts(pid);
  auto boot = process::bootTime();
  if (!facts || !facts->startTicks || !boot) return std::nullopt;
  const std::uint64_t hz = process::ticksPerSecond();
  const std::uint64_t ticks = *facts->startTicks;
  return *boot * 1000000u + (ticks / hz) * 1000000u + (ticks % hz) * 1000000u / hz;
}

}  // namespace

bool ProcessTable::isProtected(std::string_view name) {
  static const std::unordered_set<std::string_view> names{
      "kernel_task",    "launchd",        "WindowServer", "loginwindow", "Kelvo",
      "logd",           "UserEventAgent", "coreaudiod",   "powerd",      "configd",
      "opendirectoryd", "securityd",      "trustd"};
  return names.contains(name);
}

bool ProcessTable::canKill(const process::ProcessEntry& entry, std::int64_t myUID,
                           std::int32_t myPID) {
  if (entry.pid < 2 || entry.pid == myPID || entry.uid != myUID) return false;
  return !isProtected(entry.name());
}

std::vector<std::int32_t> ProcessTable::tree(std::int32_t pid,
                                             const std::vector<process::ProcessEntry>& entries) {
  std::vector<process::ParentLink> links;
  links.reserve(entries.size());
  for (const auto& entry : entries) links.push_back({entry.pid, entry.ppid});
  const auto found = process::walkTree(pid, links);
  // The walk comes in rising depth: its levels read from the last back give deepest first,
  // each level in walk order.
  std::vector<std::int32_t> out;
  out.reserve(found.size());
  std::size_t end = found.size();
  while (end > 0) {
    std::size_t begin = end;
    while (begin > 0 && found[begin - 1].depth == found[end - 1].depth) --begin;
    for (std::size_t i = begin; i < end; ++i) out.push_back(found[i].pid);
    end = begin;
  }
  return out;
}

std::optional<ProcessIdentity> ProcessIdentity::of(std::int32_t pid) {
  auto start = startOf(pid);
  if (!start) return std::nullopt;
  return ProcessIdentity{pid, *start};
}

std::unordered_map<std::int32_t, ProcessIdentity> ProcessIdentity::of(
    const std::vector<std::int32_t>& pids) {
  std::unordered_map<std::int32_t, ProcessIdentity> out;
  std::unordered_set<std::int32_t> asked;
  for (std::int32_t pid : pids) {
    if (!asked.insert(pid).second) continue;
    if (auto identity = of(pid)) out.emplace(pid, *identity);
  }
  return out;
}

bool ProcessIdentity::stillRunning() const {
  auto now = startOf(pid);
  return now && *now == start;
}

bool ProcessIdentity::signal(int signal) const {
  // Open first, check second: once the handle is held the pid cannot pass to a new process, so
  // the checked process is the one signalled.
  auto handle = process::ProcessHandle::open(pid);
  if (!handle || !stillRunning()) return false;
  return handle->signal(signal);
}

}  // namespace kelvo
