// Property lists from the preferences folder: XML or binary, checked for nesting, cycles and
// unfolded size before libplist sees them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Preferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)kelvo::preferences::parse(bytes, "memory.enabled");
  return 0;
}
