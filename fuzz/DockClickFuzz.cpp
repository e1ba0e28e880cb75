// Normalises arbitrary bytes as a Dock location. Normalising never grows a text; a plain path
// without escapes only loses its trailing slashes; every location matches itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Switcher/DockClick.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string normal = DockClick::normalize(text);
  if (normal.size() > text.size()) std::abort();
  if (!text.starts_with("file://") && text.find('%') == std::string::npos) {
    std::string stripped = text;
    while (stripped.size() >= 2 && stripped.back() == '/') stripped.pop_back();
    if (normal != stripped) std::abort();
  }
  if (DockClick::action(text, text, DockClickAction::minimize, true) != DockClickAction::minimize) {
    std::abort();
  }
  return 0;
}
