// Network readings the monitor shows: one network-quality measurement with its one-word
// rating, byte totals built from the per-interface counters across samples, and the live
// rates between two samples. The desktop program runs the tool, reads the counters and the
// clock, keeps a `TrafficTotals` and a `RateMeter` between samples and passes each sample in
// time order. Plain values: one instance is not to be changed from two threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

// One network-quality measurement; speeds in megabits per second.
struct NetworkQualityResult {
  std::optional<double> downloadMbps;
  std::optional<double> uploadMbps;
  std::optional<double> responsivenessRPM;  // round trips per minute
  std::optional<double> baseRTTms;
  std::optional<std::string> interface;

  bool operator==(const NetworkQualityResult&) const = default;

  // The tool prints its report as one JSON object with these.
  static const std::vector<std::string>& arguments();

  // The report in the tool's output, lines before its first "{" ignored; nothing when there is
  // no JSON object there (8 MiB at most) or it holds neither throughput.
  static std::optional<NetworkQualityResult> parse(std::string_view output);

  // "High" (1000 RPM or more), "Medium" (200 or more), "Low", or "Unknown" without a reading.
  std::string rating() const;
};

// Bytes received and sent, by one interface or in total.
struct InterfaceCounters {
  std::uint64_t rx = 0;
  std::uint64_t tx = 0;
  bool operator==(const InterfaceCounters&) const = default;
};

using InterfaceCounterMap = std::map<std::string, InterfaceCounters, std::less<>>;

// Byte totals accumulated from the interface counters of successive samples. Sums stop at
// 2^64-1 instead of wrapping.
class TrafficTotals {
 public:
  std::uint64_t received() const { return received_; }
  std::uint64_t sent() const { return sent_; }

  // Adds what each interface moved since its previous sample and returns that sample's sums.
  // An interface's first sample counts nothing; a counter that went down (reset or wrapped)
  // counts its whole new value. Interfaces missing from `counters` keep what was seen of them.
  InterfaceCounters update(const InterfaceCounterMap& counters);

  // The sums of all counters as they are.
  static InterfaceCounters sinceBoot(const InterfaceCounterMap& counters);

  // Whether the interface counts toward traffic: the Ethernet and Wi-Fi ones ("en0", "en12").
  // The caller filters; `update` and `sinceBoot` take every interface they are given.
  static bool counts(std::string_view interfaceName);

  // Equal totals; the remembered counters take no part.
  bool operator==(const TrafficTotals& other) const {
    return received_ == other.received_ && sent_ == other.sent_;
  }

 private:
  std::uint64_t received_ = 0;
  std::uint64_t sent_ = 0;
  InterfaceCounterMap last_;
};

// The live rate between two consecutive samples.
struct RateMeter {
  double downBps = 0;
  double upBps = 0;
  std::optional<Date> lastAt;
  double maxGap = 15;  // seconds: a longer interval gives rates of 0

  // The bytes moved since the previous sample, and the sample's instant.
  void add(std::uint64_t rx, std::uint64_t tx, Date at);

  bool operator==(const RateMeter&) const = default;
};

}  // namespace kelvo
