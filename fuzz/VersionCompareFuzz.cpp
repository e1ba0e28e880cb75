// Version texts come from feeds, listings and apps: two of them, split at the first line feed.
// Comparing must never crash, never find a text newer than itself, and never find each of two
// texts newer than the other; the installed version is always one of the two texts given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Health/AppUpdates.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string a = input.substr(0, cut);
  const std::string b = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  using namespace kelvo;
  if (VersionCompare::isNewer(a, a) || VersionCompare::isNewer(b, b)) std::abort();
  if (VersionCompare::isNewer(a, b) && VersionCompare::isNewer(b, a)) std::abort();
  auto installed = VersionSanity::installedVersion(a, b);
  if (!installed || (*installed != a && *installed != b)) std::abort();
  (void)VersionSanity::isUpdate(a, std::nullopt, b);
  return 0;
}
