// networkQuality's output is another tool's text: any bytes must read without a crash, and a
// report that reads holds a throughput and only finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Health/NetworkQuality.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto result = kelvo::NetworkQualityResult::parse(
      std::string_view(reinterpret_cast<const char*>(data), size));
  if (!result) return 0;
  if (!result->downloadMbps && !result->uploadMbps) std::abort();
  for (const auto& v :
       {result->downloadMbps, result->uploadMbps, result->responsivenessRPM, result->baseRTTms}) {
    if (v && !std::isfinite(*v)) std::abort();
  }
  (void)result->rating();
  return 0;
}
