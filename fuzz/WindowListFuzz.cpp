// Feeds arbitrary bytes as a window list (a property list, XML or binary) to the entry
// reader: nothing may crash, and every window read carries finite numbers.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Platform/PropertyList.h"
#include "ScreenModes/FocusDimming.h"

namespace {

void check(const kelvo::plist::Value& entry) {
  auto w = kelvo::ScreenWindow::fromInfo(entry);
  if (!w) return;
  const auto& b = w->bounds;
  if (!std::isfinite(b.minX()) || !std::isfinite(b.maxY()) || !std::isfinite(w->alpha)) {
    std::abort();
  }
  (void)w->isDocumentWindow();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto list = kelvo::plist::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!list) return 0;
  if (const auto* entries = list->array()) {
    for (const auto& entry : *entries) check(entry);
  } else {
    check(*list);
  }
  return 0;
}
