// Readers of the raw readings the desktop program gathers for the system monitor: the
// per-process network counters printed by nettop, the swap-usage summary, the disk's SMART
// property list and the power telemetry. All are pure functions of their arguments that never
// fail: what does not read is skipped or gives nothing. Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/PropertyList.h"

namespace kelvo {

// The network counters of one process.
struct AppTraffic {
  std::string name;
  std::int32_t pid = 0;
  std::uint64_t bytesIn = 0;   // received since the counter began
  std::uint64_t bytesOut = 0;  // sent since the counter began
  bool operator==(const AppTraffic&) const = default;
};

// One row of `NettopParser::rates`: the current counters and bytes per second each way.
struct AppRate {
  AppTraffic traffic;
  double down = 0;
  double up = 0;
  bool operator==(const AppRate&) const = default;
};

namespace NettopParser {

// Totals per process, one sample, comma-separated, plain numbers, only bytes in and out.
const std::vector<std::string>& arguments();

// One row per line "name.pid, bytes_in, bytes_out, ..." after the header line, in line order;
// other lines are skipped.
std::vector<AppTraffic> parse(std::string_view text);

// The processes whose counters moved between two samples `seconds` apart (seen in both,
// matched by pid), busiest first; rows with equal totals keep the order of `current`. A
// counter that went down (a restarted process reusing its pid) counts 0. Empty when
// `seconds` is not above 0.
std::vector<AppRate> rates(const std::vector<AppTraffic>& previous,
                           const std::vector<AppTraffic>& current, double seconds);

}  // namespace NettopParser

namespace SwapUsage {

// The bytes after "used = " in a summary such as "total = 2048.00M  used = 1024.50M  free =
// ...", scaled by its last character (K, M, G; any other character counts as a unit of 1).
// Nothing without "used = ", when the number does not read, or when the bytes do not fit an
// int64.
std::optional<std::int64_t> usedBytes(std::string_view summary);

}  // namespace SwapUsage

// What the disk's SMART report says; every field may be absent.
struct DiskHealth {
  std::optional<std::string> smartStatus;
  std::optional<std::int64_t> percentUsed;
  std::optional<std::int64_t> temperatureC;
  std::optional<std::int64_t> powerOnHours;
  std::optional<std::int64_t> dataWrittenBytes;
  std::optional<std::int64_t> mediaErrors;

  bool operator==(const DiskHealth&) const = default;

  // Nothing when the bytes are not a property list (XML or binary) whose top is a dictionary.
  static std::optional<DiskHealth> parse(std::string_view plist);

  // "SMART verified · 97% life left · 12.3 TB written", or "No health data from macOS".
  std::string summary() const;
};

namespace PowerTelemetry {

// "SystemPowerIn" in watts when it is a number of milliwatts above 0 and below 1,000,000.
std::optional<double> systemWatts(const plist::Dictionary& telemetry);

// Volts times amperes from millivolts and milliamperes, signed as the current; nothing when
// either is absent or the voltage is not above 0.
std::optional<double> batteryWatts(std::optional<std::int64_t> voltage,
                                   std::optional<std::int64_t> amperage);

}  // namespace PowerTelemetry

}  // namespace kelvo
