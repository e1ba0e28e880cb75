// Small pieces of logic behind the assistant's tools: a detector of a quick side-to-side shake
// of the pointer, the geometry of a radial menu, a hold-to-exit gesture, and the reading of
// the disk-image tool's report for installing an app from a mounted image.
//
// `ShakeDetector` and `HoldToExit` are values that the caller keeps and feeds from one thread;
// the rest are pure functions, safe from any thread. Times are seconds on one clock.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

struct ShakeDetector {
  int reversalsNeeded = 4;  // direction reversals that make a shake
  double window = 0.7;      // seconds back that reversals count
  double minTravel = 28;    // points in one direction before a reversal counts
  std::optional<double> lastX;
  int direction = 0;              // 1 towards larger x, -1, or 0 before any movement
  double travel = 0;              // points moved in the current direction
  std::vector<double> reversals;  // times of the counted reversals, oldest first

  // One horizontal position; true when it completes a shake (the detector then starts over).
  bool feed(double x, double time);
  // Back to no position, no direction, no travel and no reversals; the settings stay.
  void reset();

  bool operator==(const ShakeDetector&) const = default;
};

// Slots numbered 0 to count − 1, slot 0 straight up and the others clockwise, in view
// coordinates with y growing downwards.
namespace RadialLayout {

// 2π × index / count; 0 when count is 0 or less.
double angle(int index, int count);
// (x, y) from the menu's centre to the slot's centre.
std::pair<double, double> offset(int index, int count, double radius);
// The slot whose sector holds the pointer; nothing inside the dead zone, for no slots, or
// for an offset that is not finite.
std::optional<int> slot(double dx, double dy, int count, double deadZone);

}  // namespace RadialLayout

// A press that completes once held for `duration` seconds. A duration that is not positive
// and finite completes as soon as a press is held.
struct HoldToExit {
  double duration = 1;
  std::optional<double> since;  // when the running hold began

  explicit HoldToExit(double duration) : duration(duration) {}

  // Starts a hold unless one is running.
  void press(double at);
  void release();
  // 0 with no hold running; otherwise the held share of the duration, 0 to 1.
  double progress(double at) const;
  bool done(double at) const;

  bool operator==(const HoldToExit&) const = default;
};

namespace DiskImageInfo {

// Mount point → disk-image path from the property list (XML or binary) that the disk-image
// tool prints for its info request. Bytes that are no property list, a top level that is not a
// dictionary, or "images" missing or of another type give an empty map; entries of the wrong
// shape are skipped. A later entry for the same mount point replaces an earlier one.
std::map<std::string, std::string> imagePaths(std::string_view infoPlist);

// The one application bundle ("Installer.app") among the names at the top of a mounted
// volume, hidden names aside; nothing for none or several.
std::optional<std::string> installableApp(const std::vector<std::string>& names);

}  // namespace DiskImageInfo

}  // namespace kelvo
