// Hot corners and screen edges: which spot of a display the pointer is in (only where no
// other display lies beyond it), when a resting pointer arms and fires, which bound action
// applies for the front app, how bindings are stored, and which corners the system's own
// Dock hot corners already use.
//
// All geometry is in the global display space with y growing upward: the `top` spot lies at
// a display frame's maximum y. Pure functions and plain values; a DwellTracker is owned by
// its one caller. Finding a spot and updating the tracker allocate nothing.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Geometry.h"
#include "Triggers/TriggerVocabulary.h"

namespace kelvo {

enum class ScreenHotspot { topLeft, topRight, bottomLeft, bottomRight, top, bottom, left, right };

inline constexpr std::array<ScreenHotspot, 8> allScreenHotspots = {
    ScreenHotspot::topLeft,     ScreenHotspot::topRight, ScreenHotspot::bottomLeft,
    ScreenHotspot::bottomRight, ScreenHotspot::top,      ScreenHotspot::bottom,
    ScreenHotspot::left,        ScreenHotspot::right};
inline constexpr std::array<ScreenHotspot, 4> cornerHotspots = {
    ScreenHotspot::topLeft, ScreenHotspot::topRight, ScreenHotspot::bottomLeft,
    ScreenHotspot::bottomRight};
inline constexpr std::array<ScreenHotspot, 4> edgeHotspots = {
    ScreenHotspot::top, ScreenHotspot::bottom, ScreenHotspot::left, ScreenHotspot::right};

std::string_view toString(ScreenHotspot spot);
// Exactly the eight raw values, with their case; nothing for any other text.
std::optional<ScreenHotspot> screenHotspotFromString(std::string_view raw);
// "Top left" … "Right edge".
std::string_view title(ScreenHotspot spot);
bool isCorner(ScreenHotspot spot);
// The direction pointing out of the display at that spot, each axis -1, 0 or 1.
geometry::Point outward(ScreenHotspot spot);

struct HotspotGeometry {
  double cornerSize = 6;  // how far from a corner, in both directions, still counts
  double edgeDepth = 2;   // how far from an edge still counts
  double edgeSpan = 180;  // the live stretch in the middle of each edge
  bool edges = false;     // corners are always detected, edges only when this is on

  explicit HotspotGeometry(bool edges = false) : edges(edges) {}

  // The spot the pointer at `p` is in on `screen` (the display it is on), or nothing; a spot
  // counts only where no display of `all` lies beyond it.
  std::optional<ScreenHotspot> hotspot(geometry::Point p, const geometry::Rect& screen,
                                       std::span<const geometry::Rect> all) const;

  // Whether a pointer at `p` is on the display `frame`: x in [minX, maxX), y in (minY, maxY].
  // The vertical range is the other way round from the rectangle's own containment.
  static bool pointerCanReach(geometry::Point p, const geometry::Rect& frame);
  // The corner or edge middle of `frame` that the spot names.
  static geometry::Point anchor(ScreenHotspot spot, const geometry::Rect& frame);
  // True when no other display (a frame of `all` unequal to `screen`) lies just beyond the
  // spot at `p`, so that the pointer is held there.
  static bool isBlocked(ScreenHotspot spot, geometry::Point p, const geometry::Rect& screen,
                        std::span<const geometry::Rect> all);

  bool operator==(const HotspotGeometry&) const = default;
};

// Fires a spot once the pointer has rested in it for `delay` seconds; times are the
// caller's, from one clock that does not jump.
struct DwellTracker {
  struct Change {
    enum class Kind { armed, fire, none, disarmed };
    Kind kind = Kind::none;
    std::optional<ScreenHotspot> spot;  // for `armed` and `fire`

    static Change armed(ScreenHotspot s) { return {Kind::armed, s}; }
    static Change fire(ScreenHotspot s) { return {Kind::fire, s}; }
    static Change none() { return {Kind::none, std::nullopt}; }
    static Change disarmed() { return {Kind::disarmed, std::nullopt}; }
    bool operator==(const Change&) const = default;
  };

  double delay = 0;
  std::optional<ScreenHotspot> current;
  double since = 0;
  bool fired = false;

  explicit DwellTracker(double delay) : delay(delay) {}

  // When the current spot will fire; nothing when there is none or it has fired.
  std::optional<double> deadline() const;
  // The spot the pointer is in now (nothing when none) at time `t`.
  Change update(std::optional<ScreenHotspot> spot, double t);

  bool operator==(const DwellTracker&) const = default;
};

struct HotCornerBinding {
  std::string id;  // a UUID in its upper-case standard text form
  ScreenHotspot spot = ScreenHotspot::topLeft;
  TriggerAction action;
  std::optional<std::string> app;  // the one app it is for; nothing for every app
  bool operator==(const HotCornerBinding&) const = default;
};

namespace HotCornerBindings {

// The action for a fired spot: the bindings of that spot resolved by the trigger scope rule.
std::optional<TriggerAction> action(ScreenHotspot spot, const std::optional<std::string>& frontApp,
                                    const std::vector<HotCornerBinding>& bindings);
// The spots with at least one binding that does something, for any app.
std::set<ScreenHotspot> spots(const std::vector<HotCornerBinding>& bindings);

}  // namespace HotCornerBindings

// A corner the Dock's own hot corners use.
struct MacHotCorner {
  ScreenHotspot spot = ScreenHotspot::topLeft;
  std::string title;         // the system action the corner runs
  InputModifiers modifiers;  // the keys that must be held for it; empty when none
  bool operator==(const MacHotCorner&) const = default;
};

namespace MacHotCorners {

// The Dock's corners from its preference values ("wvous-tl-corner", "wvous-tl-modifier" …);
// a corner without a known action code has no entry.
std::map<ScreenHotspot, MacHotCorner> parse(const std::map<std::string, std::int64_t>& preferences);
// The title of a Dock action code; nothing for the codes that leave a corner free.
std::optional<std::string> title(std::int64_t code);

}  // namespace MacHotCorners

void to_json(nlohmann::ordered_json& out, const HotCornerBinding& value);
void from_json(const nlohmann::json& in, HotCornerBinding& value);
std::string toJSON(const HotCornerBinding& value);
TriggerDecoded<HotCornerBinding> hotCornerBindingFromJSON(std::string_view json);

}  // namespace kelvo
