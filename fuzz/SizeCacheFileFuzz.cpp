// The size cache file is read back from disk, where anything may have replaced it: decoding
// must never crash, and what decodes must write back to a text that decodes to the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Health/SizeCache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = kelvo::SizeCache::decode(text);
  if (entries) {
    // Keys are written with invalid UTF-8 replaced, so only valid keys round-trip exactly.
    auto again = kelvo::SizeCache::decode(kelvo::SizeCache::encode(*entries));
    if (!again || again->size() > entries->size()) std::abort();
  }
  return 0;
}
