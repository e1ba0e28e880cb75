// The system profiler's Bluetooth report is another tool's JSON: any bytes must read without
// a crash, and every battery read holds a charge from 0 to 100.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Health/InputDevices.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto batteries = kelvo::BluetoothProfilerParser::parse(
      std::string_view(reinterpret_cast<const char*>(data), size));
  for (const auto& b : batteries) {
    if (b.percent < 0 || b.percent > 100) std::abort();
  }
  const auto merged = kelvo::AccessoryBattery::merge({batteries, batteries});
  if (merged.size() > batteries.size()) std::abort();
  (void)kelvo::AccessoryBattery::summary(merged);
  return 0;
}
