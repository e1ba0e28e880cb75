/*
 * Gathers process facts from /proc, turns `ps` output into rows, walks the tree below a process,
 * and wraps the system calls that concern this process. Fetching and parsing are kept apart:
 * `facts` and `bootTime` read a file and pass its text to a parser that does no I/O. An unreadable
 * file becomes empty text, which those parsers turn into nothing, so failure needs no path of its
 * own. The boot time and the tick rate are worked out on first use and then kept in function-local
 * statics.
 */
#include "Platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <unordered_map>
#include <unordered_set>

#include "Platform/Files.h"
#include "Platform/NumberText.h"

extern char** environ;

namespace kelvo::process {
namespace {

// Splits off the next blank-separated field of `rest`.
std::string_view nextField(std::string_view& rest) {
  // The blank that ends a field stays in `rest` for the next call to skip: " S 1" gives "S" and
  // leaves " 1". Past the last field every call gives an empty one, so callers may ask for more
  // fields than there are.
  size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(start);
  size_t end = rest.find(' ');
  std::string_view field = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  return field;
}

// The whole text must be the number: "12x", an empty field and a value too large for `T` all give
// nothing.
template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// /proc files report size 0, so the size-checked file reader does not fit: read directly, up
// to about `limit` bytes.
std::string readProcFile(const std::string& path, std::size_t limit) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buf[1024];
  // The limit is checked before a read, not within it, so the text can pass it by up to 1023
  // bytes.
  while (text.size() < limit) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<ProcessFacts> parseStat(std::string_view text) {
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcessFacts out;
  // "42 (a b) c) S 1 42 42 0" gives the name "a b) c", then the state S and the parent 1.
  out.name = std::string(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  // Fields after the name: state, ppid, pgrp, session, tty_nr.
  std::string_view state = nextField(rest);
  auto parent = number<std::int32_t>(nextField(rest));
  nextField(rest);  // process group
  nextField(rest);  // session
  // tty_nr is printed as a signed int; a negative value would be a kernel oddity, not a tty.
  auto tty = number<std::int64_t>(nextField(rest));
  if (state.empty() || !parent || !tty) return std::nullopt;
  out.parent = *parent;
  out.terminal = *tty > 0 ? static_cast<std::uint64_t>(*tty) : 0;
  // Fields 8 to 21 lie between the terminal and the start time (field 22).
  for (int field = 8; field <= 21; ++field) nextField(rest);
  // An entry that ends early has left `rest` empty by now, so only the start time is missing and
  // the other facts are still returned.
  out.startTicks = number<std::uint64_t>(nextField(rest));
  return out;
}

std::optional<std::uint64_t> parseBootTime(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    // The blank is part of the match, so a longer word that begins with "btime" does not count.
    // The first matching line decides, even when its number does not read.
    if (line.substr(0, 6) == "btime ") {
      line.remove_prefix(6);
      return number<std::uint64_t>(nextField(line));
    }
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> bootTime() {
  // A failed first read is kept as well: later calls give nothing without trying again.
  static const std::optional<std::uint64_t> seconds = [] {
    return parseBootTime(readProcFile("/proc/stat", 1 << 20));
  }();
  return seconds;
}

std::uint64_t ticksPerSecond() {
  static const std::uint64_t ticks = [] {
    long value = ::sysconf(_SC_CLK_TCK);
    // `sysconf` gives -1 on failure; the fallback keeps the result above zero, so callers can
    // divide by it.
    return value > 0 ? static_cast<std::uint64_t>(value) : std::uint64_t{100};
  }();
  return ticks;
}

std::optional<ProcessFacts> facts(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  return parseStat(readProcFile("/proc/" + std::to_string(pid) + "/stat", 4096));
}

std::int32_t currentPid() {
  return static_cast<std::int32_t>(::getpid());
}
std::int32_t parentPid() {
  return static_cast<std::int32_t>(::getppid());
}

bool isAlive(std::int32_t pid) {
  if (pid <= 0) return false;
  // `errno` is looked at only after `kill` has failed. A process that has exited but was not yet
  // waited for still counts as alive.
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

bool isTerminal(int fd) {
  return ::isatty(fd) == 1;
}

std::map<std::string, std::string> environmentFrom(const char* const* entries) {
  std::map<std::string, std::string> out;
  if (!entries) return out;
  for (const char* const* p = entries; *p; ++p) {
    std::string_view entry(*p);
    size_t eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    // The split is at the first "=", so "A=b=c" maps A to "b=c". `emplace` leaves an existing name
    // alone, which makes the first entry win.
    out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return out;
}

std::map<std::string, std::string> environment() {
  return environmentFrom(environ);
}

std::string readInput(int fd, std::size_t maxBytes, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  // Fixed once, so neither interrupted waits nor a slow trickle of bytes extends the total time.
  const auto deadline = Clock::now() + timeout;
  std::string out;
  if (fd < 0) return out;  // poll would skip it and wait out the whole time
  char buf[65536];
  while (out.size() < maxBytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than a whole millisecond left counts as none, so a zero timeout reads nothing even when
    // input is waiting.
    if (left.count() <= 0) break;
    struct pollfd pfd {
      fd, POLLIN, 0
    };
    // `poll` takes an int, and a negative one would wait without end, so a longer time is capped
    // before the cast.
    int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) break;  // time is up
    // Hang-up and error events go on to `read`, which drains what is left and then reports the end
    // or the error.
    if (pfd.revents & POLLNVAL) break;
    // Asking for no more than the remaining room leaves any further input unread in the
    // descriptor.
    size_t want = std::min(sizeof buf, maxBytes - out.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      break;
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

std::optional<std::string> executablePath() {
  std::string buf(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::nullopt;
    // `readlink` cuts a long path silently and adds no terminator, so only a result shorter than
    // the buffer is known to be whole.
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      return buf;
    }
    if (buf.size() >= 65536) return std::nullopt;
    buf.resize(buf.size() * 2);  // it may have been cut: ask again with more room
  }
}

int replaceWith(const std::string& path, const std::vector<std::string>& argv) {
  std::vector<char*> words;
  words.reserve(argv.size() + 1);
  // The pointers borrow from `argv`, which outlives the call; `execv` does not change the words,
  // so casting away const is harmless.
  for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  ::execv(path.c_str(), words.data());
  return errno;
}

namespace {

std::optional<ProcessEntry> parsePsTableLine(std::string_view line) {
  const auto split = splitPsLine<5>(line);
  if (!split) return std::nullopt;
  const auto& pieces = split->columns;
  const std::string_view path = split->rest;
  auto pid = numbertext::readDecimal<std::int32_t>(pieces[0]);
  auto ppid = numbertext::readDecimal<std::int32_t>(pieces[1]);
  auto uid = numbertext::readDecimal<std::int64_t>(pieces[2]);
  auto cpu = numbertext::readFiniteNumber(pieces[3]);
  auto rss = numbertext::readDecimal<std::int64_t>(pieces[4]);
  // One unreadable figure drops the whole row, so a zero in an entry was really printed.
  if (!pid || !ppid || !uid || !cpu || !rss) return std::nullopt;
  // Filled by position: `pid` and `ppid` share a type, so swapping them would still compile.
  return ProcessEntry{*pid, *ppid, *uid, *cpu, *rss, std::string(path)};
}

}  // namespace

std::string ProcessEntry::name() const {
  return files::lastPathComponent(path);
}

const std::vector<std::string>& psTableArguments() {
  // The "=" after each name leaves its heading empty, which suppresses the header line. The order
  // must match `parsePsTableLine`, with the command last because it may hold blanks.
  static const std::vector<std::string> list{"-axo", "pid=,ppid=,uid=,pcpu=,rss=,comm="};
  return list;
}

std::vector<ProcessEntry> parsePsTable(std::string_view text) {
  return parsePsLines<ProcessEntry>(text, parsePsTableLine);
}

std::vector<Reached> walkTree(std::int32_t pid, const std::vector<ParentLink>& table) {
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
    // `second` is only a count here. The placing pass below must skip the same rows, or a parent's
    // children would run past their range.
    if (row.pid > 0) ++groups[row.ppid].second;
  }
  std::uint32_t offset = 0;
  for (auto& [parent, range] : groups) {
    range.first = offset;
    offset += range.second;
    // Rows (2,1), (3,1), (4,2) count two children for 1 and one for 2. If the map visits 1 first,
    // the ranges start at 0 and 2, and `children` becomes 2, 3, 4. After filling, `second` is the
    // end of each range.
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
  // `found` is both the result and the queue: `next` moves through it while children are appended
  // behind.
  for (std::size_t next = 0; next < found.size() && found.size() < kTreeLimit; ++next) {
    // A copy, because `push_back` below may move the vector's storage.
    const Reached parent = found[next];
    auto group = groups.find(parent.pid);
    if (group == groups.end()) continue;
    for (std::uint32_t i = group->second.first; i < group->second.second; ++i) {
      // The start is marked from the outset, so a loop leading back to it adds nothing; a pid
      // listed twice keeps the parent that queued it first.
      if (!visited.insert(children[i]).second) continue;
      found.push_back({children[i], parent.pid, parent.depth + 1});
      if (found.size() == kTreeLimit) break;
    }
  }
  return found;
}

}  // namespace kelvo::process
