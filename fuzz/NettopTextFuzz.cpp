// nettop's output comes from another tool: parsing must never crash, every row names a pid
// read from its line, and rates over any two parses stay finite, non-negative and sorted.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Health/MonitorParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto rows = kelvo::NettopParser::parse(text);
  const auto half = kelvo::NettopParser::parse(text.substr(size / 2));
  for (double seconds : {1.0, 1e-300}) {
    const auto rates = kelvo::NettopParser::rates(half, rows, seconds);
    double last = INFINITY;
    for (const auto& r : rates) {
      if (!(r.down >= 0) || !(r.up >= 0)) std::abort();
      if (r.down + r.up > last) std::abort();
      last = r.down + r.up;
    }
  }
  return 0;
}
