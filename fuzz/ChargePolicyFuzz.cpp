// The charging-policy list and its keyed archive come from the system: any bytes must read
// as either without a crash, and every policy read carries its charge limit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Health/BatteryPolicy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& list : {kelvo::ChargePolicyReader::parsePlist(bytes),
                           kelvo::ChargePolicyReader::parseArchive(bytes)}) {
    for (const auto& policy : list) {
      if (!policy.socLimit) std::abort();
      (void)policy.label();
    }
  }
  return 0;
}
