// The process-status tool's output for the launcher's process list: any bytes give rows.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Launcher/ProcessList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto rows = kelvo::ProcessList::parse(bytes);
  for (const auto& row : rows) (void)row.memoryText();
  auto picked = kelvo::ProcessList::matching(bytes.substr(0, 8), rows, "root", 50);
  if (picked.size() > 50) __builtin_trap();
  return 0;
}
