// The app-grid file as found on disk. Every input decodes to some book (lenient reading); what
// decodes is written again and must read back as the same book, and no input may crash or
// hang the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "AppGrid/AppGridBook.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  kelvo::AppGridBookFile::Reading reading = kelvo::AppGridBookFile::decode(bytes);
  if (auto encoded = kelvo::AppGridBookFile::encode(reading.book)) {
    kelvo::AppGridBookFile::Reading again = kelvo::AppGridBookFile::decode(*encoded);
    if (!again.complete || again.book != reading.book) std::abort();
  }
  return 0;
}
