// A display record as found inside a stored workspace. Whatever decodes is written again and
// must read back as the same display, and no input may crash or hang the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Workspaces/DisplayIdentity.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto display = kelvo::decodeDisplayInfo(bytes);
  if (!display) return 0;
  (void)display->key();
  (void)display->modelKey();
  if (display->mode) {
    (void)display->mode->label();
    (void)display->mode->refreshLabel();
  }
  auto text = kelvo::encodeDisplayInfo(*display);
  if (!text) std::abort();  // decoded numbers are always finite
  auto again = kelvo::decodeDisplayInfo(*text);
  if (!again || !(*again == *display)) std::abort();
  return 0;
}
