// Reads arbitrary bytes as a stored widget list and as one widget; the list must encode and
// decode to itself and pack without overlaps.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "HomeWidgets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kelvo::homeWidgetFromJSON(text);
  const kelvo::HomeWidgetList list = kelvo::HomeWidgetList::decode(text);
  auto encoded = list.encoded();
  if (!encoded || !(kelvo::HomeWidgetList::decode(*encoded) == list)) std::abort();
  std::vector<kelvo::WidgetSpan> spans;
  for (const auto& widget : list.widgets()) spans.push_back(kelvo::homewidgets::span(widget.size));
  const auto placements = kelvo::WidgetPacker::pack(spans, 4);
  for (std::size_t i = 0; i < placements.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const auto& a = placements[i];
      const auto& b = placements[j];
      if (a.row < b.row + b.rows && b.row < a.row + a.rows && a.column < b.column + b.columns &&
          b.column < a.column + a.columns) {
        std::abort();
      }
    }
  }
  return 0;
}
