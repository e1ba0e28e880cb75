// Feeds arbitrary bytes to the checklist reader: it never fails, and a checklist it reads is
// written again and reads back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Ship/FirstWeekChecklist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto checklist = FirstWeekChecklist::decode(text);
  if (!checklist) return 0;
  if (FirstWeekChecklist::decode(checklist->encoded()) != checklist) std::abort();
  return 0;
}
