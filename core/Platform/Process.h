// Process facts: what the kernel tells about a running process, the process table as `ps`
// prints it and the walk below a process in it, and the standard streams and environment of
// this one.
//
// Every function is safe to call from any thread and keeps no state. A process that cannot
// be read (gone, never existed, hidden) gives nothing; nothing here throws.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::process {

// One entry of the process table.
struct ProcessFacts {
  std::string name;            // the kernel's short command name (at most 15 bytes on Linux)
  std::int32_t parent = 0;     // parent process id (0 for the first process)
  std::uint64_t terminal = 0;  // controlling terminal device number; 0 when there is none
  // When the process started, in clock ticks since boot (see `ticksPerSecond`); none when the
  // entry stops short of it.
  std::optional<std::uint64_t> startTicks;
  bool operator==(const ProcessFacts&) const = default;

  bool hasTerminal() const { return terminal != 0; }
};

// One line of `ps -o a=,b=,…` output: the first N columns, each after its run of blanks, and
// the rest of the line after the single blank that ends the last of them (the final column, a
// command, may itself hold blanks). Nothing when a column or the rest is missing.
template <std::size_t N>
struct PsLine {
  std::array<std::string_view, N> columns;
  std::string_view rest;
};

template <std::size_t N>
std::optional<PsLine<N>> splitPsLine(std::string_view line) {
  PsLine<N> out;
  std::size_t at = 0;
  for (auto& column : out.columns) {
    while (at < line.size() && line[at] == ' ') ++at;
    const std::size_t end = line.find(' ', at);
    if (at >= line.size() || end == std::string_view::npos) return std::nullopt;
    column = line.substr(at, end - at);
    at = end;
  }
  out.rest = line.substr(at + 1);
  if (out.rest.empty()) return std::nullopt;
  return out;
}

// Every non-empty line of ps output that `parseLine` (string_view → optional<Row>) accepts,
// in order.
template <class Row, class ParseLine>
std::vector<Row> parsePsLines(std::string_view text, ParseLine parseLine) {
  std::vector<Row> rows;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (!line.empty()) {
      if (auto row = parseLine(line)) rows.push_back(std::move(*row));
    }
    start = end + 1;
  }
  return rows;
}

// One row of the process table as `ps` prints it with `psTableArguments()`.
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

// For /bin/ps: every process of every user, six columns, no header line.
const std::vector<std::string>& psTableArguments();

// One row per line that reads as six columns with five numbers, in line order; every other
// line is passed over.
std::vector<ProcessEntry> parsePsTable(std::string_view text);

// One row of the parent table the walk reads.
struct ParentLink {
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
std::vector<Reached> walkTree(std::int32_t pid, const std::vector<ParentLink>& table);

// Reads /proc/<pid>/stat. Nothing for pid <= 0 or an unreadable entry.
std::optional<ProcessFacts> facts(std::int32_t pid);

// Parses the text of a /proc/<pid>/stat file. The command name sits in parentheses and may
// itself hold blanks and ")", so the fields are taken after the last ")".
std::optional<ProcessFacts> parseStat(std::string_view text);

// The boot time, in whole seconds since 1970, from /proc/stat, read once per process: the
// kernel keeps it fixed, so a later step of the wall clock does not move it. Nothing when it
// cannot be read.
std::optional<std::uint64_t> bootTime();
// The "btime" line of a /proc/stat text.
std::optional<std::uint64_t> parseBootTime(std::string_view text);
// Clock ticks per second of process start times (100 on Linux).
std::uint64_t ticksPerSecond();

std::int32_t currentPid();
std::int32_t parentPid();

// Whether a process with this id exists: signal 0 reaches it, or is refused only because it
// belongs to another user. Zero and negative ids name process groups to kill(2), so they
// are never signalled and give false.
bool isAlive(std::int32_t pid);

// Whether the descriptor refers to a terminal.
bool isTerminal(int fd);

// The process environment as a map; for a name given twice the first entry wins, as with
// getenv. Entries without "=" are skipped.
std::map<std::string, std::string> environment();

// Builds the map from an environ-style, null-terminated list.
std::map<std::string, std::string> environmentFrom(const char* const* entries);

// Reads from `fd` until end of input, `maxBytes` bytes, a read error, or `timeout` after the
// call started, whichever comes first, and gives what arrived. A writer that never closes
// its end therefore costs at most `timeout`. The descriptor's blocking mode is not changed.
std::string readInput(int fd, std::size_t maxBytes, std::chrono::milliseconds timeout);

// The path of this process's executable file with links resolved; nothing when the system
// does not tell.
std::optional<std::string> executablePath();

// Replaces this process with the program at `path`, run with `argv` (its first word
// included) and the current environment; open descriptors without close-on-exec stay open.
// Returns only when that fails, giving the error number.
int replaceWith(const std::string& path, const std::vector<std::string>& argv);

}  // namespace kelvo::process
