/*
 * Boils a raw mode list down to a short, sorted choice list, and picks the available mode nearest
 * to a wanted one. Both jobs compare modes through the same two tests, size alone and size plus
 * HiDPI kind. No state is kept between calls, and the results are copies that do not depend on the
 * caller's list.
 */
#include "Workspaces/DisplayModes.h"

#include <algorithm>
#include <cmath>

namespace kelvo {

namespace DisplayModeCatalog {

namespace {

bool sameSize(const DisplayModeSpec& a, const DisplayModeSpec& b) {
  return a.width == b.width && a.height == b.height;
}

bool sameSizeAndKind(const DisplayModeSpec& a, const DisplayModeSpec& b) {
  return sameSize(a, b) && a.isHiDPI() == b.isHiDPI();
}

}  // namespace

std::vector<DisplayModeSpec> options(std::span<const DisplayModeSpec> modes,
                                     bool includeLowResolution) {
  std::vector<DisplayModeSpec> kept;
  for (const DisplayModeSpec& mode : modes) {
    if (mode.width < 1 || mode.height < 1) continue;
    auto group = std::find_if(kept.begin(), kept.end(), [&](const DisplayModeSpec& other) {
      return sameSizeAndKind(mode, other);
    });
    // Replacing in place leaves one entry per size and kind: 60 Hz followed by 120 Hz at the same
    // size ends as the 120 Hz mode alone.
    if (group == kept.end()) {
      kept.push_back(mode);
    } else if (mode.refresh > group->refresh) {
      *group = mode;
    }
  }
  if (!includeLowResolution) {
    // The HiDPI modes are copied out first because `erase_if` shifts the elements of `kept` while
    // its test runs. A size that exists only in low resolution has no twin here and stays.
    std::vector<DisplayModeSpec> hidpi;
    for (const DisplayModeSpec& mode : kept) {
      if (mode.isHiDPI()) hidpi.push_back(mode);
    }
    std::erase_if(kept, [&](const DisplayModeSpec& mode) {
      return !mode.isHiDPI() &&
             std::any_of(hidpi.begin(), hidpi.end(),
                         [&](const DisplayModeSpec& h) { return sameSize(mode, h); });
    });
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const DisplayModeSpec& a, const DisplayModeSpec& b) {
                     if (a.width != b.width) return a.width > b.width;
                     if (a.height != b.height) return a.height > b.height;
                     return a.isHiDPI() && !b.isHiDPI();
                   });
  return kept;
}

std::optional<DisplayModeSpec> closest(const DisplayModeSpec& wanted,
                                       std::span<const DisplayModeSpec> available) {
  for (const DisplayModeSpec& mode : available) {
    if (mode == wanted) return mode;
  }
  const DisplayModeSpec* best = nullptr;
  for (const DisplayModeSpec& mode : available) {
    if (!sameSizeAndKind(mode, wanted)) continue;
    // Strictly nearer only, so the earliest wins a tie; a NaN distance never wins.
    if (!best ||
        std::abs(mode.refresh - wanted.refresh) < std::abs(best->refresh - wanted.refresh)) {
      best = &mode;
    }
  }
  if (best) return *best;
  // Reached only when no mode has both the size and the kind, so `best` is still null and a match
  // here is of the other kind.
  for (const DisplayModeSpec& mode : available) {
    if (!sameSize(mode, wanted)) continue;
    if (!best || mode.refresh > best->refresh) best = &mode;
  }
  if (best) return *best;
  return std::nullopt;
}

}  // namespace DisplayModeCatalog

}  // namespace kelvo
