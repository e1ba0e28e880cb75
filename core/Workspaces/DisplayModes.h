// The display mode catalogue: turns a display's raw mode list into the short, ordered list of
// choices shown to the user, and finds the available mode closest to a wanted one.
//
// Pure functions, stable: ties go to the mode given first. Safe from any thread.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "Workspaces/DisplayIdentity.h"

namespace kelvo {

namespace DisplayModeCatalog {

// One mode per size and kind (HiDPI or not), the highest refresh winning; low-resolution
// modes that have a HiDPI twin only with `includeLowResolution`. Largest first, HiDPI before
// low resolution at equal size.
std::vector<DisplayModeSpec> options(std::span<const DisplayModeSpec> modes,
                                     bool includeLowResolution);

// The exact match; else the same size and kind with the nearest refresh; else the same size
// of either kind with the highest refresh; never a mode of another size.
std::optional<DisplayModeSpec> closest(const DisplayModeSpec& wanted,
                                       std::span<const DisplayModeSpec> available);

}  // namespace DisplayModeCatalog

}  // namespace kelvo
