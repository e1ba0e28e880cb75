/*
 * Reads a network-quality report and turns interface counters into totals and live rates. The
 * report is parsed from JSON once and can then be rated by its responsiveness. Separately,
 * `TrafficTotals` remembers the last counters of each interface and returns the bytes moved since
 * then, in the form `RateMeter::add` takes together with the sample's time. Both keep state
 * between samples, and their first sample serves only as a baseline.
 */
#include "Health/NetworkQuality.h"

#include <cmath>

#include "Platform/NumberText.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {

namespace {

// The tool prints a report of a few hundred bytes; anything past this is no report.
constexpr std::size_t maxNetworkReportBytes = 8u << 20;

// A JSON number, or a text that is wholly a decimal number; nothing otherwise.
std::optional<double> number(const recordjson::In& report, const char* key) {
  const auto it = report.find(key);
  if (it == report.end()) return std::nullopt;
  std::optional<double> value;
  if (it->is_number()) {
    value = it->get<double>();
  } else if (it->is_string()) {
    value = numbertext::readFiniteNumber(it->get_ref<const std::string&>());
  }
  // A non-finite value counts as absent, so the divisions and rating thresholds further on work
  // only with finite numbers.
  if (value && !std::isfinite(*value)) return std::nullopt;
  return value;
}

}  // namespace

const std::vector<std::string>& NetworkQualityResult::arguments() {
  static const std::vector<std::string> args{"-c"};
  return args;
}

std::optional<NetworkQualityResult> NetworkQualityResult::parse(std::string_view output) {
  const auto brace = output.find('{');
  if (brace == std::string_view::npos) return std::nullopt;
  recordjson::In report;
  try {
    recordjson::Options options;
    options.maxBytes = maxNetworkReportBytes;
    report = recordjson::parse(output.substr(brace), options);
  } catch (const recordjson::DecodeError&) {
    return std::nullopt;
  }
  if (!report.is_object()) return std::nullopt;
  const auto download = number(report, "dl_throughput");
  const auto upload = number(report, "ul_throughput");
  // One throughput is enough; the other then stays absent rather than becoming 0.
  if (!download && !upload) return std::nullopt;
  NetworkQualityResult result;
  // The report's bits per second become megabits: 250000000 gives 250.
  if (download) result.downloadMbps = *download / 1000000;
  if (upload) result.uploadMbps = *upload / 1000000;
  result.responsivenessRPM = number(report, "responsiveness");
  // The download figure stands in only when the general one is absent or unreadable.
  if (!result.responsivenessRPM) result.responsivenessRPM = number(report, "dl_responsiveness");
  result.baseRTTms = number(report, "base_rtt");
  if (const auto it = report.find("interface_name"); it != report.end() && it->is_string()) {
    result.interface = it->get<std::string>();
  }
  return result;
}

std::string NetworkQualityResult::rating() const {
  if (!responsivenessRPM) return "Unknown";
  if (*responsivenessRPM >= 1000) return "High";
  if (*responsivenessRPM >= 200) return "Medium";
  return "Low";
}

InterfaceCounters TrafficTotals::update(const InterfaceCounterMap& counters) {
  InterfaceCounters moved;
  for (const auto& [name, now] : counters) {
    auto it = last_.find(name);
    // Counting a first sample in full would add traffic from before the watching began, so it is
    // only stored.
    if (it == last_.end()) {
      last_.emplace(name, now);
      continue;
    }
    const InterfaceCounters before = it->second;
    // A lower value means the counter started again, so what it shows now is what moved since: 500
    // to 120 counts 120, while 500 to 620 also counts 120.
    const std::uint64_t rx = now.rx >= before.rx ? now.rx - before.rx : now.rx;
    const std::uint64_t tx = now.tx >= before.tx ? now.tx - before.tx : now.tx;
    moved.rx = numeric::addSaturating(moved.rx, rx);
    moved.tx = numeric::addSaturating(moved.tx, tx);
    it->second = now;
  }
  received_ = numeric::addSaturating(received_, moved.rx);
  sent_ = numeric::addSaturating(sent_, moved.tx);
  return moved;
}

InterfaceCounters TrafficTotals::sinceBoot(const InterfaceCounterMap& counters) {
  InterfaceCounters sum;
  for (const auto& [name, now] : counters) {
    sum.rx = numeric::addSaturating(sum.rx, now.rx);
    sum.tx = numeric::addSaturating(sum.tx, now.tx);
  }
  return sum;
}

bool TrafficTotals::counts(std::string_view interfaceName) {
  return interfaceName.starts_with("en");
}

void RateMeter::add(std::uint64_t rx, std::uint64_t tx, Date at) {
  if (!lastAt) {
    lastAt = at;
    return;
  }
  const double interval = at - *lastAt;
  // The lower bound prevents a division by zero and negative rates when the clock stands still or
  // goes back. With 3000 bytes over 2 seconds the rate is 1500.
  if (interval > 0 && interval <= maxGap) {
    downBps = static_cast<double>(rx) / interval;
    upBps = static_cast<double>(tx) / interval;
  } else {
    downBps = 0;
    upBps = 0;
  }
  // Moved on even after a refused interval, so one long gap zeroes a single reading and the next
  // is measured from here.
  lastAt = at;
}

}  // namespace kelvo
