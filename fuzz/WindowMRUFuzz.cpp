// The stored most-recently-used window list. Whatever decodes is written again and must read
// back the same, a touch must keep the limit, and no input may crash or hang the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Switcher/SwitcherModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto mru = kelvo::decodeWindowMRU(bytes);
  if (!mru) return 0;
  auto again = kelvo::decodeWindowMRU(kelvo::encodeWindowMRU(*mru));
  if (!again || !(*again == *mru)) std::abort();
  mru->touch(mru->ids.empty() ? 1 : mru->ids.back());
  if (static_cast<std::int64_t>(mru->ids.size()) > (mru->limit < 0 ? 0 : mru->limit)) std::abort();
  return 0;
}
