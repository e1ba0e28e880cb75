// A SMART report is a property list from the system: any bytes must read without a crash,
// and a value that reads must give a summary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Health/MonitorParsers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto health =
      kelvo::DiskHealth::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (health && health->summary().empty()) std::abort();
  return 0;
}
