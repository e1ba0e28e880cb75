// Image files come from anywhere on disk: decoding a PNG, JPEG or HEIC must never crash,
// must never allocate beyond the pixel cap, and must give a raster that fits its own size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/ImageCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // A small cap keeps each run fast and checks that the cap is honoured.
  constexpr std::uint64_t kCap = 1 << 16;
  if (auto r = kelvo::image::decode(bytes, kCap)) {
    if (!r->isValid()) std::abort();
    if (static_cast<std::uint64_t>(r->width) * static_cast<std::uint64_t>(r->height) > kCap)
      std::abort();
  }
  return 0;
}
