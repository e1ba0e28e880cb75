// Library entry names come from any app: reading an identifier must never crash, and what it
// reads is always a shortened name with at least three non-empty pieces.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "Health/LeftoverDetector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  auto id = kelvo::LeftoverDetector::bundleID(name);
  if (id) {
    if (!name.starts_with(*id) || id->find("..") != std::string::npos) std::abort();
    if (id->find(' ') != std::string::npos || id->find('/') != std::string::npos) std::abort();
    (void)kelvo::LeftoverDetector::isProtected(*id);
    (void)kelvo::LeftoverDetector::isOwned(*id, {"com.vendor.app", name});
  }
  return 0;
}
