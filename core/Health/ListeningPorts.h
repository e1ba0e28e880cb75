// Which processes listen on TCP ports: readers of the open-files tool's list of listening
// sockets and of the process-status tool's details of the processes found there. Pure
// functions of the tools' output; safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kelvo {

// One listening TCP socket.
struct ListeningPort {
  std::int32_t pid = 0;
  std::string command;    // as the open-files tool names the process; may be empty
  std::int64_t uid = -1;  // -1 when the tool gave none or an unreadable one
  std::int64_t port = 0;
  std::string address;  // "*", an IPv4 address, or an IPv6 address without brackets

  // False for loopback addresses only ("127.…", "::1", "localhost").
  bool isPublic() const;
  bool operator==(const ListeningPort&) const = default;
};

// What the process-status tool says about one process.
struct ProcessDetail {
  std::int32_t pid = 0;
  std::int32_t ppid = 0;
  std::int64_t uid = 0;
  double elapsed = 0;  // seconds since it started
  std::string commandLine;
  bool operator==(const ProcessDetail&) const = default;
};

namespace LsofParser {

// For lsof: listening TCP sockets only, numeric addresses and ports, field output with the
// pid, command, user id and name fields.
const std::vector<std::string>& arguments();

// The sockets, one per process and port, sorted by port (ties keep the tool's order). A
// process listening on one port over several addresses counts as public when any of them is:
// the first address is kept unless a later one is public and the kept one is not. Lines that
// do not read are skipped.
std::vector<ListeningPort> parse(std::string_view text);

}  // namespace LsofParser

namespace PSDetailParser {

// For ps: "-o", the five columns, "-p" and the pids joined by ",".
std::vector<std::string> arguments(const std::vector<std::int32_t>& pids);

// The details by pid; a later line for the same pid replaces an earlier one.
std::unordered_map<std::int32_t, ProcessDetail> parse(std::string_view text);

// Seconds of the tool's [[days-]hours:]minutes:seconds form; none when it does not read (or
// comes to more than a double holds).
std::optional<double> elapsedSeconds(std::string_view text);

}  // namespace PSDetailParser

}  // namespace kelvo

template <>
struct std::hash<kelvo::ListeningPort> {
  std::size_t operator()(const kelvo::ListeningPort& p) const noexcept {
    std::size_t h = std::hash<std::int32_t>{}(p.pid);
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(p.command));
    mix(std::hash<std::int64_t>{}(p.uid));
    mix(std::hash<std::int64_t>{}(p.port));
    mix(std::hash<std::string>{}(p.address));
    return h;
  }
};
