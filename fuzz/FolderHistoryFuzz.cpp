// Decodes arbitrary bytes as a stored folder history, then uses it. Whatever decodes encodes
// again and decodes to the same folders, counts and sources (a date may move by the rounding
// of the conversion between 1970 and 2001 seconds); recording keeps at most `keep` recents.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FileDialogs/FolderHistory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto history = decodeFolderHistory(text);
  if (!history) return 0;
  auto json = encode(*history);
  if (!json) std::abort();
  auto again = decodeFolderHistory(*json);
  if (!again || again->favorites() != history->favorites() ||
      again->recents().size() != history->recents().size()) {
    std::abort();
  }
  for (std::size_t i = 0; i < history->recents().size(); ++i) {
    const auto& a = history->recents()[i];
    const auto& b = again->recents()[i];
    if (a.path != b.path || a.uses != b.uses || a.source != b.source) std::abort();
    const double tolerance = 1e-12 * std::fmax(1e9, std::fabs(a.lastUsed));
    if (!(std::fabs(a.lastUsed - b.lastUsed) <= tolerance)) std::abort();
  }
  const Date now = 1'800'000'000;
  if (history->ranked(now).size() != history->recents().size()) std::abort();
  FolderHistory changed = *history;
  changed.record("/Users/ann/Fuzz", "fuzz", now, "/Users/ann");
  if (changed.recents().size() > std::max(FolderHistory::keep, history->recents().size())) {
    std::abort();
  }
  if (!history->favorites().empty()) {
    changed.toggleFavorite(history->favorites().front(), "/Users/ann");
    changed.moveFavorite(0, static_cast<std::ptrdiff_t>(changed.favorites().size()));
  }
  if (!encode(changed)) std::abort();
  return 0;
}
