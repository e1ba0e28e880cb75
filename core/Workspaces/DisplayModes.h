// The display mode catalogue: turns a display's raw mode list into the short, ordered list of
// choices shown to the user, and finds the available mode closest to a wanted one.
//
// Written over any mode value with `width`, `height`, `pixelWidth`, `pixelHeight`, `refresh`
// and `isHiDPI()` (the display mode record), so that it stays header-only and free of the
// record's JSON. Pure functions, stable: ties go to the mode given first.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <vector>

namespace kelvo {

namespace DisplayModeCatalog {

namespace detail {

template <class Mode>
bool sameSize(const Mode& a, const Mode& b) {
  return a.width == b.width && a.height == b.height;
}

template <class Mode>
bool sameSizeAndKind(const Mode& a, const Mode& b) {
  return sameSize(a, b) && a.isHiDPI() == b.isHiDPI();
}

}  // namespace detail

// One mode per size and kind (HiDPI or not), the highest refresh winning; low-resolution
// modes that have a HiDPI twin only with `includeLowResolution`. Largest first, HiDPI before
// low resolution at equal size.
template <class Mode>
std::vector<Mode> options(std::span<const Mode> modes, bool includeLowResolution) {
  std::vector<Mode> kept;
  for (const Mode& mode : modes) {
    if (mode.width < 1 || mode.height < 1) continue;
    auto group = std::find_if(kept.begin(), kept.end(), [&](const Mode& other) {
      return detail::sameSizeAndKind(mode, other);
    });
    if (group == kept.end()) {
      kept.push_back(mode);
    } else if (mode.refresh > group->refresh) {
      *group = mode;
    }
  }
  if (!includeLowResolution) {
    std::vector<Mode> hidpi;
    for (const Mode& mode : kept) {
      if (mode.isHiDPI()) hidpi.push_back(mode);
    }
    std::erase_if(kept, [&](const Mode& mode) {
      return !mode.isHiDPI() && std::any_of(hidpi.begin(), hidpi.end(), [&](const Mode& h) {
        return detail::sameSize(mode, h);
      });
    });
  }
  std::stable_sort(kept.begin(), kept.end(), [](const Mode& a, const Mode& b) {
    if (a.width != b.width) return a.width > b.width;
    if (a.height != b.height) return a.height > b.height;
    return a.isHiDPI() && !b.isHiDPI();
  });
  return kept;
}

// The exact match; else the same size and kind with the nearest refresh; else the same size
// of either kind with the highest refresh; never a mode of another size.
template <class Mode>
std::optional<Mode> closest(const Mode& wanted, std::span<const Mode> available) {
  for (const Mode& mode : available) {
    if (mode == wanted) return mode;
  }
  const Mode* best = nullptr;
  for (const Mode& mode : available) {
    if (!detail::sameSizeAndKind(mode, wanted)) continue;
    // Strictly nearer only, so the earliest wins a tie; a NaN distance never wins.
    if (!best ||
        std::abs(mode.refresh - wanted.refresh) < std::abs(best->refresh - wanted.refresh)) {
      best = &mode;
    }
  }
  if (best) return *best;
  for (const Mode& mode : available) {
    if (!detail::sameSize(mode, wanted)) continue;
    if (!best || mode.refresh > best->refresh) best = &mode;
  }
  if (best) return *best;
  return std::nullopt;
}

}  // namespace DisplayModeCatalog

}  // namespace kelvo
