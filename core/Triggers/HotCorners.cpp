/*
 * Finds the screen corner or edge the pointer is pushed into, times how long it stays there, and
 * picks the action bound to it. HotspotGeometry works on single positions and keeps nothing
 * between calls, while DwellTracker holds the current spot, its entry time and whether it has
 * fired. One table supplies the texts and outward directions of the spots. The rest reads the
 * Dock's own corner settings and converts bindings to and from JSON. Here y grows upward, so the
 * top of a screen is its maxY.
 */
#include "Triggers/HotCorners.h"

#include <cmath>

#include "Platform/RecordJson.h"
#include "Platform/Uuid.h"
#include "Triggers/TriggerJson.h"

namespace kelvo {

using geometry::Point;
using geometry::Rect;
using recordjson::DecodeError;
using recordjson::ErrorKind;
using recordjson::In;
using recordjson::Out;

namespace {

// outX and outY point off the screen: 1 is right or up, -1 is left or down, and 0 means the spot
// does not touch a side on that axis.
struct SpotRow {
  std::string_view raw;
  std::string_view title;
  double outX;
  double outY;
};

// row() indexes this table by the enumerator's value, so the rows must follow the order of
// ScreenHotspot. The corners come first because isCorner tests for values below 4.
constexpr std::array<SpotRow, 8> kSpots = {{
    {"topLeft", "Top left", -1, 1},
    {"topRight", "Top right", 1, 1},
    {"bottomLeft", "Bottom left", -1, -1},
    {"bottomRight", "Bottom right", 1, -1},
    {"top", "Top edge", 0, 1},
    {"bottom", "Bottom edge", 0, -1},
    {"left", "Left edge", -1, 0},
    {"right", "Right edge", 1, 0},
}};

const SpotRow& row(ScreenHotspot spot) {
  return kSpots[static_cast<std::size_t>(spot)];
}

}  // namespace

std::string_view toString(ScreenHotspot spot) {
  return row(spot).raw;
}

std::optional<ScreenHotspot> screenHotspotFromString(std::string_view raw) {
  for (ScreenHotspot spot : allScreenHotspots) {
    if (row(spot).raw == raw) return spot;
  }
  return std::nullopt;
}

std::string_view title(ScreenHotspot spot) {
  return row(spot).title;
}

bool isCorner(ScreenHotspot spot) {
  return static_cast<int>(spot) < 4;
}

Point outward(ScreenHotspot spot) {
  return {row(spot).outX, row(spot).outY};
}

// ---- Geometry -----------------------------------------------------------------------------

bool HotspotGeometry::pointerCanReach(Point p, const Rect& frame) {
  // Each axis leaves out one end, so displays that touch do not both claim the shared line. On a
  // frame from 0 to 1440 by 0 to 900, x runs from 0 to just below 1440 and y from just above 0 to
  // 900.
  return p.x >= frame.minX() && p.x < frame.maxX() && p.y > frame.minY() && p.y <= frame.maxY();
}

// The exact corner or the middle of the edge, on the frame's boundary. That point need not pass
// pointerCanReach: the right side has x equal to maxX, which the rule leaves out.
Point HotspotGeometry::anchor(ScreenHotspot spot, const Rect& frame) {
  switch (spot) {
    case ScreenHotspot::topLeft:
      return {frame.minX(), frame.maxY()};
    case ScreenHotspot::topRight:
      return {frame.maxX(), frame.maxY()};
    case ScreenHotspot::bottomLeft:
      return {frame.minX(), frame.minY()};
    case ScreenHotspot::bottomRight:
      return {frame.maxX(), frame.minY()};
    case ScreenHotspot::top:
      return {frame.midX(), frame.maxY()};
    case ScreenHotspot::bottom:
      return {frame.midX(), frame.minY()};
    case ScreenHotspot::left:
      return {frame.minX(), frame.midY()};
    case ScreenHotspot::right:
      return {frame.maxX(), frame.midY()};
  }
  return {};
}

// True when no other display lies beyond the spot, so the pointer is really stopped there. A
// corner needs both its sides and the diagonal free. With a second display of equal height
// directly to the right, the sideways probe from the top right corner lands on it and the result
// is false, while the top left corner stays blocked.
bool HotspotGeometry::isBlocked(ScreenHotspot spot, Point p, const Rect& screen,
                                std::span<const Rect> all) {
  // The probes sit 2 points outside the minimum sides and 1 outside the maximum ones, the
  // nearest positions a pointer on a neighbouring display can take under the reach rule.
  const double leftX = screen.minX() - 2;
  const double rightX = screen.maxX() + 1;
  const double topY = screen.maxY() + 1;
  const double bottomY = screen.minY() - 2;
  const Point out = outward(spot);
  // For an edge only one of these two values counts: the top edge has out.x 0 and gets rightX
  // here, but its probe uses sideY alone.
  const double sideX = out.x < 0 ? leftX : rightX;
  const double sideY = out.y > 0 ? topY : bottomY;

  std::array<Point, 3> probes;
  std::size_t count = 0;
  if (isCorner(spot)) {
    probes = {Point{sideX, p.y}, Point{p.x, sideY}, Point{sideX, sideY}};
    count = 3;
  } else if (spot == ScreenHotspot::top || spot == ScreenHotspot::bottom) {
    probes[0] = {p.x, sideY};
    count = 1;
  } else {
    probes[0] = {sideX, p.y};
    count = 1;
  }
  for (std::size_t i = 0; i < count; ++i) {
    for (const Rect& frame : all) {
      // The screen is recognised by its frame, so another entry with an equal frame is passed over
      // too.
      if (frame == screen) continue;
      if (pointerCanReach(probes[i], frame)) return false;
    }
  }
  return true;
}

std::optional<ScreenHotspot> HotspotGeometry::hotspot(Point p, const Rect& screen,
                                                      std::span<const Rect> all) const {
  // Grown by half a point on each side, so a pointer exactly on the maximum sides still belongs to
  // the screen.
  if (!screen.insetBy(-0.5, -0.5).contains(p)) return std::nullopt;
  const double minX = screen.minX();
  const double maxX = screen.maxX();
  const double minY = screen.minY();
  const double maxY = screen.maxY();
  const bool nearLeft = p.x <= minX + cornerSize;
  // The extra 1 allows for the pointer stopping short of maxX. With a cornerSize of 4 on a screen
  // from 0 to 1440, the left zone ends at 4 and the right one begins at 1435.
  const bool nearRight = p.x >= maxX - 1 - cornerSize;
  const bool nearSide = nearLeft || nearRight;

  std::optional<ScreenHotspot> candidate;
  // Corners are tried before edges, so they win where the zones overlap. On a screen small enough
  // for opposite zones to meet, top wins over bottom and left over right.
  if (p.y >= maxY - 1 - cornerSize && nearSide) {
    candidate = nearLeft ? ScreenHotspot::topLeft : ScreenHotspot::topRight;
  } else if (p.y <= minY + cornerSize && nearSide) {
    candidate = nearLeft ? ScreenHotspot::bottomLeft : ScreenHotspot::bottomRight;
  } else {
    if (!edges) return std::nullopt;
    // edgeSpan is the full length of the zone, centred on the edge: 200 on a width of 1440 covers
    // x from 620 to 820.
    const double half = edgeSpan * 0.5;
    const double midX = screen.midX();
    const double midY = screen.midY();
    if (p.y >= maxY - 1 - edgeDepth && std::fabs(p.x - midX) <= half) {
      candidate = ScreenHotspot::top;
    } else if (p.y <= minY + edgeDepth && std::fabs(p.x - midX) <= half) {
      candidate = ScreenHotspot::bottom;
    } else if (p.x <= minX + edgeDepth && std::fabs(p.y - midY) <= half) {
      candidate = ScreenHotspot::left;
    } else if (p.x >= maxX - 1 - edgeDepth && std::fabs(p.y - midY) <= half) {
      candidate = ScreenHotspot::right;
    } else {
      return std::nullopt;
    }
  }
  // Tested with the pointer's own position, since a neighbouring display may cover only part of a
  // side.
  if (!isBlocked(*candidate, p, screen, all)) return std::nullopt;
  return candidate;
}

// ---- Dwell --------------------------------------------------------------------------------

std::optional<double> DwellTracker::deadline() const {
  // The time up to which the pointer has to stay; there is nothing to wait for without a spot or
  // once it has fired.
  if (!current || fired) return std::nullopt;
  return since + delay;
}

DwellTracker::Change DwellTracker::update(std::optional<ScreenHotspot> spot, double t) {
  if (!spot) {
    if (!current) return Change::none();
    current.reset();
    since = t;
    fired = false;
    return Change::disarmed();
  }
  // An empty current also differs from the spot, so the first entry comes here. Moving straight
  // from one spot to another restarts the time and reports the new spot, without a disarmed in
  // between.
  if (spot != current) {
    current = spot;
    since = t;
    fired = false;
    if (delay > 0) return Change::armed(*spot);
    // Without a delay the spot fires on entry and is marked at once, so that staying there does
    // not fire it again.
    fired = true;
    return Change::fire(*spot);
  }
  if (fired) return Change::none();
  if (delay <= t - since) {
    fired = true;
    return Change::fire(*spot);
  }
  return Change::none();
}

// ---- Bindings -----------------------------------------------------------------------------

std::optional<TriggerAction> HotCornerBindings::action(
    ScreenHotspot spot, const std::optional<std::string>& frontApp,
    const std::vector<HotCornerBinding>& bindings) {
  std::vector<ScopedAction> candidates;
  for (const HotCornerBinding& b : bindings) {
    // Bindings for every app are collected in their given order; the choice for frontApp is left
    // to the scope rule.
    if (b.spot == spot) candidates.push_back({b.app, b.action});
  }
  return TriggerScope::resolve(candidates, frontApp);
}

std::set<ScreenHotspot> HotCornerBindings::spots(const std::vector<HotCornerBinding>& bindings) {
  std::set<ScreenHotspot> out;
  for (const HotCornerBinding& b : bindings) {
    // Bindings whose action does nothing are left out, whatever their app. Several bindings on one
    // spot give a single entry.
    if (b.action.isActive()) out.insert(b.spot);
  }
  return out;
}

// ---- The Dock's corners -------------------------------------------------------------------

std::optional<std::string> MacHotCorners::title(std::int64_t code) {
  // An unlisted code has no title, and parse then treats the corner as not set.
  switch (code) {
    case 2:
      return "Mission Control";
    case 3:
      return "Application Windows";
    case 4:
      return "Desktop";
    case 5:
      return "Start Screen Saver";
    case 6:
      return "Disable Screen Saver";
    case 7:
      return "Dashboard";
    case 10:
      return "Put Display to Sleep";
    case 11:
      return "Launchpad";
    case 12:
      return "Notification Center";
    case 13:
      return "Lock Screen";
    case 14:
      return "Quick Note";
    default:
      return std::nullopt;
  }
}

// Each corner has two keys, such as "wvous-br-corner" for the code and "wvous-br-modifier" for the
// keys to hold. A code of 14 with modifier 0x100000 gives Quick Note with command. Corners without
// a code are absent from the result.
std::map<ScreenHotspot, MacHotCorner> MacHotCorners::parse(
    const std::map<std::string, std::int64_t>& preferences) {
  constexpr std::array<std::pair<ScreenHotspot, std::string_view>, 4> codes = {{
      {ScreenHotspot::topLeft, "tl"},
      {ScreenHotspot::topRight, "tr"},
      {ScreenHotspot::bottomLeft, "bl"},
      {ScreenHotspot::bottomRight, "br"},
  }};
  std::map<ScreenHotspot, MacHotCorner> out;
  for (const auto& [spot, code] : codes) {
    const std::string prefix = "wvous-" + std::string(code);
    auto corner = preferences.find(prefix + "-corner");
    if (corner == preferences.end()) continue;
    auto name = title(corner->second);
    if (!name) continue;
    // Stays empty when the modifier key is absent, so the corner then needs no keys held.
    InputModifiers modifiers;
    if (auto bits = preferences.find(prefix + "-modifier"); bits != preferences.end()) {
      // The bits are tested one by one and others are ignored: 0x60000 yields shift and control.
      if (bits->second & 0x20000) modifiers.insert(InputModifiers::shift());
      if (bits->second & 0x40000) modifiers.insert(InputModifiers::control());
      if (bits->second & 0x80000) modifiers.insert(InputModifiers::option());
      if (bits->second & 0x100000) modifiers.insert(InputModifiers::command());
    }
    out.emplace(spot, MacHotCorner{spot, std::move(*name), modifiers});
  }
  return out;
}

// ---- JSON ---------------------------------------------------------------------------------

void to_json(Out& out, const HotCornerBinding& value) {
  out = Out::object();
  out["id"] = value.id;
  out["spot"] = toString(value.spot);
  to_json(out["action"], value.action);
  recordjson::putOptional(out, "app", value.app);
}

void from_json(const In& in, HotCornerBinding& value) {
  recordjson::requireObject(in);
  // Filled first and moved out last, so an unreadable field leaves the caller's binding as it was.
  HotCornerBinding read;
  auto id = uuid::Uuid::parse(recordjson::requiredString(in, "id"));
  if (!id) {
    throw DecodeError(ErrorKind::dataCorrupted,
                      "Attempted to decode UUID from invalid UUID string.");
  }
  // The UUID's own text form replaces the spelling found in the document.
  read.id = id->text();
  read.spot = recordjson::readEnum<ScreenHotspot>(recordjson::required(in, "spot"),
                                                  screenHotspotFromString);
  from_json(recordjson::required(in, "action"), read.action);
  read.app = recordjson::optionalString(in, "app");
  value = std::move(read);
}

std::string toJSON(const HotCornerBinding& value) {
  return triggerjson::encode(value);
}

TriggerDecoded<HotCornerBinding> hotCornerBindingFromJSON(std::string_view json) {
  return triggerjson::decode<HotCornerBinding>(json);
}

}  // namespace kelvo
