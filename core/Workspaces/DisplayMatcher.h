// Pairs the displays a workspace was saved with against the displays attached now: the same
// units first, then other units of the same models, then whatever stands nearest to each
// saved display's place. The planner uses the pairs to carry windows and the arrangement
// over; the desktop program asks `sameSetup` to tell whether the desk is the saved one.
//
// Pure functions over their arguments, safe from any thread.
#pragma once

#include <map>
#include <span>
#include <string>

#include "Workspaces/DisplayIdentity.h"

namespace kelvo {

namespace DisplayMatcher {

// The current display paired with each saved display, under the saved display's `key`. A
// current display partners at most one saved display; a saved display without a partner has
// no entry. Saved displays sharing a key (identical monitors that report no serial number)
// share one entry, so only the first of them is ever paired. A saved built-in panel pairs
// only with a current built-in panel.
std::map<std::string, DisplayInfo> pair(std::span<const DisplayInfo> saved,
                                        std::span<const DisplayInfo> current);

// True when the current displays are the saved set-up: as many displays, each saved one
// paired, and each partner of the saved display's model. Another unit of the same model
// counts as the same set-up; two empty lists are the same set-up.
bool sameSetup(std::span<const DisplayInfo> saved, std::span<const DisplayInfo> current);

}  // namespace DisplayMatcher

}  // namespace kelvo
