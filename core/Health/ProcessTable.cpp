#include "Health/ProcessTable.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_set>

#include "Platform/ChildProcess.h"
#include "Platform/Files.h"
#include "Platform/NumberText.h"
#include "Platform/Process.h"

namespace kelvo {

namespace {

using numbertext::readDecimal;
using numbertext::readFiniteNumber;

std::optional<ProcessEntry> parseLine(std::string_view line) {
  const auto split = process::splitPsLine<5>(line);
  if (!split) return std::nullopt;
  const auto& pieces = split->columns;
  const std::string_view path = split->rest;
  auto pid = readDecimal<std::int32_t>(pieces[0]);
  auto ppid = readDecimal<std::int32_t>(pieces[1]);
  auto uid = readDecimal<std::int64_t>(pieces[2]);
  auto cpu = readFiniteNumber(pieces[3]);
  auto rss = readDecimal<std::int64_t>(pieces[4]);
  if (!pid || !ppid || !uid || !cpu || !rss) return std::nullopt;
  return ProcessEntry{*pid, *ppid, *uid, *cpu, *rss, std::string(path)};
}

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

std::string ProcessEntry::name() const {
  return files::lastPathComponent(path);
}

const std::vector<std::string>& ProcessTable::arguments() {
  static const std::vector<std::string> list{"-axo", "pid=,ppid=,uid=,pcpu=,rss=,comm="};
  return list;
}

std::vector<ProcessEntry> ProcessTable::parse(std::string_view text) {
  return process::parsePsLines<ProcessEntry>(text, parseLine);
}

bool ProcessTable::isProtected(std::string_view name) {
  static const std::unordered_set<std::string_view> names{
      "kernel_task",    "launchd",        "WindowServer", "loginwindow", "Kelvo",
      "logd",           "UserEventAgent", "coreaudiod",   "powerd",      "configd",
      "opendirectoryd", "securityd",      "trustd"};
  return names.contains(name);
}

bool ProcessTable::canKill(const ProcessEntry& entry, std::int64_t myUID, std::int32_t myPID) {
  if (entry.pid < 2 || entry.pid == myPID || entry.uid != myUID) return false;
  return !isProtected(entry.name());
}

std::vector<ProcessTable::Reached> ProcessTable::walk(std::int32_t pid,
                                                      const std::vector<Link>& table) {
  // The children of each parent as one range of a shared array, in table order: one pass to
  // count, one to place, no allocation per parent.
  std::unordered_map<std::int32_t, std::pair<std::uint32_t, std::uint32_t>> groups;
  groups.reserve(table.size());
  std::int32_t startParent = 0;
  bool startSeen = false;
  for (const auto& row : table) {
    if (row.pid == pid && !startSeen) {
      startParent = row.ppid;
      startSeen = true;
    }
    if (row.pid > 0) ++groups[row.ppid].second;
  }
  std::uint32_t offset = 0;
  for (auto& [parent, range] : groups) {
    range.first = offset;
    offset += range.second;
    range.second = range.first;  // the next free place while filling
  }
  std::vector<std::int32_t> children(offset);
  for (const auto& row : table) {
    if (row.pid > 0) children[groups[row.ppid].second++] = row.pid;
  }

  // Marking a pid when it is queued keeps the queue within the table's size; the first queuing
  // is the first collection in a breadth-first walk, so order and depths stay the same.
  std::vector<Reached> found;
  std::unordered_set<std::int32_t> visited{pid};
  found.push_back({pid, startParent, 0});
  for (std::size_t next = 0; next < found.size() && found.size() < kTreeLimit; ++next) {
    const Reached parent = found[next];
    auto group = groups.find(parent.pid);
    if (group == groups.end()) continue;
    for (std::uint32_t i = group->second.first; i < group->second.second; ++i) {
      if (!visited.insert(children[i]).second) continue;
      found.push_back({children[i], parent.pid, parent.depth + 1});
      if (found.size() == kTreeLimit) break;
    }
  }
  return found;
}

std::vector<std::int32_t> ProcessTable::tree(std::int32_t pid,
                                             const std::vector<ProcessEntry>& entries) {
  std::vector<Link> links;
  links.reserve(entries.size());
  for (const auto& entry : entries) links.push_back({entry.pid, entry.ppid});
  const auto found = walk(pid, links);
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
