// A workspace without this Mac's identities: displays by size and relative position, windows
// as fractions of their display. Pairs a shared workspace's displays with the ones attached
// now, grades the fit, and places the windows on the current displays.
//
// Pure functions; the current displays and the time come in as arguments.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Geometry.h"
#include "Sharing/ShareModel.h"
#include "Workspaces/DisplayIdentity.h"
#include "Workspaces/Workspace.h"

namespace kelvo {

struct DisplayShapeMatch {
  enum class Quality { exact, close, partial, none };

  // Shared display index to the index of the paired current display.
  std::map<std::int64_t, std::int64_t> mapping;
  Quality quality = Quality::none;
  std::int64_t sharedCount = 0;
  std::int64_t currentCount = 0;

  // One English sentence describing the fit.
  std::string summary() const;

  bool operator==(const DisplayShapeMatch&) const = default;
};

namespace DisplayShapeQuality {
std::string_view rawValue(DisplayShapeMatch::Quality quality);
std::optional<DisplayShapeMatch::Quality> fromRawValue(std::string_view raw);
}  // namespace DisplayShapeQuality

namespace WorkspaceShape {

// Current displays beyond this many, and shared ones beyond it, take no part in the search.
inline constexpr std::size_t maxMatchedDisplays = 6;

SharedWorkspace make(const Workspace& workspace);

// Exhaustive search for the best pairing. Only the first six current displays are used, and
// only the first six shared ones are searched; the others stay unpaired (`sharedCount` counts
// them all).
DisplayShapeMatch match(const std::vector<ShapeDisplay>& shared,
                        const std::vector<DisplayInfo>& current);

std::int64_t pairScore(const ShapeDisplay& shared, const DisplayInfo& current,
                       geometry::Point currentOrigin);

struct Instantiated {
  Workspace workspace;
  DisplayShapeMatch match;
};

Instantiated instantiate(const SharedWorkspace& shared, const std::vector<DisplayInfo>& displays,
                         Date now);

}  // namespace WorkspaceShape

}  // namespace kelvo
