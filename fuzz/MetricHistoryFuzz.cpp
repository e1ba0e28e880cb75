// Reads arbitrary bytes as a stored metric history. Whatever reads must keep folding samples,
// answer its windows, and write out a text that reads back with the same times and counts
// (values are rounded to hundredths on the way out, so they may move).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Health/MetricHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = kelvo::metricHistoryFromJSON(text);
  if (!read) return 0;
  kelvo::MetricHistory history = *read.value;
  if (static_cast<std::int64_t>(history.points().size()) > history.capacity()) std::abort();
  const kelvo::Date newest = history.points().empty() ? 0 : history.points().back().time;
  history.add(-1e308, newest);
  history.add(1e308, newest + history.bucket() / 2);
  history.add(3, newest + history.bucket());
  (void)history.range(3600, newest);
  (void)history.average(1e300, newest);
  auto back = kelvo::metricHistoryFromJSON(kelvo::toJSON(history));
  if (!back || back.value->points().size() != history.points().size()) std::abort();
  for (std::size_t i = 0; i < history.points().size(); ++i) {
    const auto& a = history.points()[i];
    const auto& b = back.value->points()[i];
    if (a.time != b.time || a.count != b.count) std::abort();
  }
  return 0;
}
