// Meeting-mode settings are read from a file the user may edit: reading must never crash, and
// settings that read must write out and read back as equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Audio/MeetingMode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto decoded = kelvo::meetingConfigFromJSON(text);
  if (!decoded) return 0;
  auto written = kelvo::toJSON(*decoded.value);
  if (!written) std::abort();
  auto again = kelvo::meetingConfigFromJSON(*written);
  if (!again || !(*again.value == *decoded.value)) std::abort();
  return 0;
}
