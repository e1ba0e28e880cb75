// The processes that listen on TCP ports, as the ports view lists them: one owner per process
// with its ports, what kind of program it is, whether it looks forgotten, whether the
// assistant may stop it, and a readable name; plus the port number in a typed request such as
// "kill port 3000" and a compact running time. Pure functions; safe on any thread (the fixed
// name tables are built once, on first use).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Health/ListeningPorts.h"

namespace kelvo {

enum class PortOwnerKind { devServer, aiAgent, database, app, system };

// "Dev server", "AI agent", "Database", "App", "System".
std::string_view toString(PortOwnerKind kind);
std::optional<PortOwnerKind> portOwnerKindFromString(std::string_view text);

namespace PortClassifier {

// AI agent, database, system, dev server or app, tried in that order.
PortOwnerKind kind(std::string_view command, std::string_view commandLine);

// A dev server or AI agent running longer than `staleAfter` seconds or whose parent is pid 1.
bool isLeftover(PortOwnerKind kind, std::int32_t ppid, double elapsed, double staleAfter);

// Never pid 1 or below, the assistant itself, another user's process or a system one.
bool canStop(std::int32_t pid, std::int64_t uid, std::int64_t myUID, PortOwnerKind kind,
             std::int32_t myPID);

}  // namespace PortClassifier

// One process listening on at least one port.
struct PortOwner {
  std::int32_t pid = 0;
  std::string command;              // from the process's first listening socket
  std::vector<std::int64_t> ports;  // smallest first
  bool isPublic = false;            // any socket reachable from outside
  PortOwnerKind kind = PortOwnerKind::app;
  bool leftover = false;
  bool canStop = false;
  std::optional<double> elapsed;           // none without process details
  std::optional<std::string> commandLine;  // none without process details
  std::string friendly;

  std::int32_t id() const { return pid; }
  bool operator==(const PortOwner&) const = default;

  // Owners of `ports`, leftovers first, then non-system before system, then by first port;
  // owners tying on all three keep the order in which their first socket came.
  static std::vector<PortOwner> build(
      const std::vector<ListeningPort>& ports,
      const std::unordered_map<std::int32_t, ProcessDetail>& details, std::int64_t myUID,
      std::int32_t myPID);

  // The name of the first known program the command line mentions, else the command.
  static std::string friendlyName(std::string_view command,
                                  const std::optional<std::string>& commandLine);
};

namespace PortQuery {

// The port of "kill port 3000", "stop port …", "free port …", "port …", "kill :…" or ":…"
// (any case, spaces and tabs around), when it lies in 1…65535.
std::optional<std::int64_t> port(std::string_view request);

}  // namespace PortQuery

// "45m", "3h", "2d": whole days from a day on, whole hours from an hour on, else whole minutes
// and at least one. Values out of range are pinned, not a fault: not a number gives "1m".
std::string shortDuration(double seconds);

}  // namespace kelvo
