/*
 * Computes when movement along one axis amounts to a shake, where the slots of a ring lie and
 * which one a point falls in, and how far a held press has come, and picks paths and app names out
 * of disk image data. The shake detector and the hold keep state between calls and take their
 * times from the caller, so one object needs the same time scale throughout. The ring and disk
 * image functions keep no state.
 */
#include "Tools/ToolGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Platform/Numeric.h"
#include "Platform/PropertyList.h"

namespace kelvo {

bool ShakeDetector::feed(double x, double time) {
  if (!lastX) {
    lastX = x;
    return false;
  }
  const double d = x - *lastX;
  // Jitter neither counts as travel nor changes the direction (a NaN sample neither).
  if (!(std::fabs(d) > 0.5)) {
    // The reference follows even tiny steps, so slow drift in steps of 0.5 or less never adds up
    // to travel.
    lastX = x;
    return false;
  }
  const int newDirection = d > 0 ? 1 : -1;
  if (direction == 0 || direction == newDirection) {
    direction = newDirection;
    travel += std::fabs(d);
    lastX = x;
    return false;
  }
  // A turn counts only when the stretch before it was long enough; the new stretch starts either
  // way.
  if (travel >= minTravel) reversals.push_back(time);
  direction = newDirection;
  travel = std::fabs(d);
  std::erase_if(reversals, [&](double t) { return time - t > window; });
  // A negative setting is raised to 0, since the cast to size_t would make it huge.
  if (reversals.size() >= static_cast<std::size_t>(std::max(reversalsNeeded, 0))) {
    reset();
    lastX = x;
    return true;
  }
  lastX = x;
  return false;
}

void ShakeDetector::reset() {
  lastX.reset();
  direction = 0;
  travel = 0;
  reversals.clear();
}

double RadialLayout::angle(int index, int count) {
  if (count <= 0) return 0;
  return 2 * std::numbers::pi * index / count;
}

std::pair<double, double> RadialLayout::offset(int index, int count, double radius) {
  const double a = angle(index, count);
  // Here y grows downward: index 0 lies straight up, and index 1 of 4 with radius 10 lies at about
  // (10, 0).
  return {radius * std::sin(a), -radius * std::cos(a)};
}

std::optional<int> RadialLayout::slot(double dx, double dy, int count, double deadZone) {
  if (count <= 0 || !std::isfinite(dx) || !std::isfinite(dy)) return std::nullopt;
  if (std::hypot(dx, dy) < deadZone) return std::nullopt;
  double theta = std::atan2(dx, -dy);
  if (theta < 0) theta += 2 * std::numbers::pi;
  const double step = 2 * std::numbers::pi / count;
  // Half a step is added so each slot is centred on its angle. With 4 slots, 350 degrees gives 395
  // / 90, floor 4, and the remainder below makes it slot 0.
  const auto sector = numeric::checked<long long>(std::floor((theta + step / 2) / step));
  if (!sector) return std::nullopt;
  return static_cast<int>(*sector % count);
}

void HoldToExit::press(double at) {
  if (!since) since = at;
}

void HoldToExit::release() {
  since.reset();
}

double HoldToExit::progress(double at) const {
  if (!since) return 0;
  // A duration that is no positive finite number cannot be divided by: the hold is complete.
  if (!(duration > 0) || !std::isfinite(duration)) return 1;
  const double share = (at - *since) / duration;
  if (!(share > 0)) return 0;  // NaN too
  return share < 1 ? share : 1;
}

bool HoldToExit::done(double at) const {
  return since.has_value() && progress(at) >= 1;
}

std::map<std::string, std::string> DiskImageInfo::imagePaths(std::string_view infoPlist) {
  std::map<std::string, std::string> out;
  const std::optional<plist::Value> top = plist::parse(infoPlist);
  if (!top || !top->dictionary()) return out;
  const plist::Value* images = top->find("images");
  if (!images || !images->array()) return out;
  for (const plist::Value& image : *images->array()) {
    const plist::Dictionary* fields = image.dictionary();
    if (!fields || fields->empty()) continue;
    const plist::Value* path = image.find("image-path");
    if (!path || !path->text()) continue;
    const plist::Value* entities = image.find("system-entities");
    if (!entities || !entities->array()) continue;
    for (const plist::Value& entity : *entities->array()) {
      if (!entity.dictionary()) continue;
      const plist::Value* mount = entity.find("mount-point");
      // A mount point listed twice keeps the later path.
      if (mount && mount->text()) out[*mount->text()] = *path->text();
    }
  }
  return out;
}

std::optional<std::string> DiskImageInfo::installableApp(const std::vector<std::string>& names) {
  std::optional<std::string> found;
  for (const std::string& name : names) {
    if (!name.ends_with(".app") || name.starts_with(".")) continue;
    // A second candidate makes the choice ambiguous, so nothing is returned.
    if (found) return std::nullopt;
    found = name;
  }
  return found;
}

}  // namespace kelvo
