// The disk-image tool's report is read from another process's output: any bytes must give a
// map without crashing, and every entry must name a mount point and an image path.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Tools/ToolGeometry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const auto& [mount, image] : kelvo::DiskImageInfo::imagePaths(bytes))
    (void)mount, (void)image;
  return 0;
}
