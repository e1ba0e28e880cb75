// Names of files that land in watched folders come from any app: recognising a fresh
// capture and hiding offline paths must never crash and must keep their promises.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Capture/CaptureFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view name(reinterpret_cast<const char*>(data), size);
  bool asked = false;
  const bool fresh = kelvo::CaptureFiles::isFreshCapture(name, 2, 1,
                                                         [&] {
                                                           asked = true;
                                                           return true;
                                                         },
                                                         {"Scan", ""});
  if (fresh && kelvo::CaptureFiles::isDerivative(name)) std::abort();
  if (asked && kelvo::CaptureFiles::hasCaptureToolName(name, {"Scan"})) std::abort();
  if (kelvo::CaptureFiles::isFreshCapture(name, 1, 1, nullptr, {})) std::abort();
  (void)kelvo::OfflineFolders::hides(name, {std::string(name.substr(0, size / 2))},
                                     [](const std::string&) { return false; });
  return 0;
}
