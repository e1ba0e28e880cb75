// The swap summary is another tool's text: reading it must never crash or reach undefined
// behaviour, whatever number and unit follow "used = ".
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Health/MonitorParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  (void)kelvo::SwapUsage::usedBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
