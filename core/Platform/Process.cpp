#include "Platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>

extern char** environ;

namespace kelvo::process {
namespace {

// Splits off the next blank-separated field of `rest`.
std::string_view nextField(std::string_view& rest) {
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

template <typename T>
std::optional<T> number(std::string_view text) {
  T value{};
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<ProcessFacts> parseStat(std::string_view text) {
  size_t open = text.find('(');
  size_t close = text.rfind(')');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
    return std::nullopt;
  }
  ProcessFacts out;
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
  return out;
}

std::optional<ProcessFacts> facts(std::int32_t pid) {
  if (pid <= 0) return std::nullopt;
  // /proc files report size 0, so the size-checked file reader does not fit: read directly.
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[1024];
  while (text.size() < 4096) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return parseStat(text);
}

std::int32_t currentPid() {
  return static_cast<std::int32_t>(::getpid());
}
std::int32_t parentPid() {
  return static_cast<std::int32_t>(::getppid());
}

bool isAlive(std::int32_t pid) {
  if (pid <= 0) return false;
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
    out.emplace(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return out;
}

std::map<std::string, std::string> environment() {
  return environmentFrom(environ);
}

std::string readInput(int fd, std::size_t maxBytes, std::chrono::milliseconds timeout) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + timeout;
  std::string out;
  if (fd < 0) return out;  // poll would skip it and wait out the whole time
  char buf[65536];
  while (out.size() < maxBytes) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) break;
    struct pollfd pfd {
      fd, POLLIN, 0
    };
    int ready = ::poll(&pfd, 1, static_cast<int>(std::min<long long>(left.count(), INT_MAX)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (ready == 0) break;  // time is up
    if (pfd.revents & POLLNVAL) break;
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
  for (const auto& word : argv) words.push_back(const_cast<char*>(word.c_str()));
  words.push_back(nullptr);
  ::execv(path.c_str(), words.data());
  return errno;
}

}  // namespace kelvo::process
