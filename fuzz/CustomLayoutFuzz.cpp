// A custom layout as stored by the desktop program or imported from a share link. Whatever
// decodes has a unit rectangle inside the visible frame, writes again and reads back as the
// same layout; no input may crash the reader.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "WindowLayoutExtras/CustomLayout.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto layout = kelvo::CustomLayout::fromJSON(bytes);
  if (!layout) return 0;
  const kelvo::UnitRect u = layout->unit();
  constexpr double slack = 1e-12;
  require(u.x0 >= 0 && u.y0 >= 0 && u.x1 <= 1 + slack && u.y1 <= 1 + slack);
  require(u.x1 - u.x0 >= 0.05 - slack && u.y1 - u.y0 >= 0.05 - slack);
  if (auto text = layout->json()) {
    auto again = kelvo::CustomLayout::fromJSON(*text);
    require(again && *again == *layout && again->json() == text);
  }
  if (layout->key) {
    const kelvo::CustomLayout one[] = {*layout};
    auto target = kelvo::LeaderKeys::target(*layout->key, one);
    require(target && *target == kelvo::LeaderTarget{layout->id});
  }
  return 0;
}
