// Decodes arbitrary bytes as the stored keep-awake conditions and energy policy. Whatever
// decodes encodes and decodes again to the same value.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Workspaces/PowerPolicies.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto conditions = decodeAwakeConditions(text)) {
    if (decodeAwakeConditions(encode(*conditions)) != conditions) std::abort();
  }
  if (auto policy = decodeEnergyPolicy(text)) {
    if (decodeEnergyPolicy(encode(*policy)) != policy) std::abort();
  }
  return 0;
}
