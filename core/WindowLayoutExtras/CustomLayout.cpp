/*
 * Holds the lookups behind user placements, menu groups and leader keys, together with the JSON
 * form of a layout. Key resolution goes one way: `map` asks `target` for each entry of `kKeys`,
 * `target` tries the caller's layouts first, and `defaultAction` scans `kDefaults` for what is
 * left. The groups rest on constant tables matched by position, so the enum, `kFamilies` and
 * `kFamilyNames` have to keep the same order. No function keeps state between calls, and the spans
 * returned point at static tables, so they stay valid for the life of the program.
 */
#include "WindowLayoutExtras/CustomLayout.h"

#include <algorithm>
#include <array>

#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

using A = WindowAction;
using recordjson::In;
using recordjson::Out;

// A NaN fraction is read as the lower bound, so that `unit` is always a real rectangle.
double clampedInto(double value, double low, double high) {
  // `value >= low` is false for NaN as well as for small values, so the negated form catches both;
  // `value < low` would let NaN through to the return below.
  if (!(value >= low)) return low;
  return value > high ? high : value;
}

}  // namespace

// The size is clamped first because the position's upper bound depends on it. A layout that
// overhangs is therefore shifted, not narrowed: x 0.8 with width 0.5 gives x0 = 0.5 and x1 = 1. A
// width of 0 becomes 0.05, and then x 0.99 is pulled back to 0.95.
UnitRect CustomLayout::unit() const {
  const double w = clampedInto(width, 0.05, 1);
  const double h = clampedInto(height, 0.05, 1);
  const double x0 = clampedInto(x, 0, 1 - w);
  const double y0 = clampedInto(y, 0, 1 - h);
  return {x0, y0, x0 + w, y0 + h};
}

std::optional<std::string> CustomLayout::json() const {
  Out o = Out::object();
  o["id"] = id.text();
  o["name"] = name;
  // Adding zero writes a negative zero as 0: "-0" would read back as the integer 0 and
  // write differently the next time.
  o["x"] = x + 0.0;
  o["y"] = y + 0.0;
  o["width"] = width + 0.0;
  o["height"] = height + 0.0;
  recordjson::putOptional(o, "key", key);
  return recordjson::tryEncode(o);
}

std::optional<CustomLayout> CustomLayout::fromJSON(std::string_view text) {
  // The helpers and the throw below leave the lambda by exception; the caller sees such a failure
  // only as an empty optional.
  auto decoded = recordjson::decode<CustomLayout>(text, {}, [](const In& document) {
    const In& o = recordjson::requireObject(document);
    CustomLayout layout;
    auto id = uuid::Uuid::parse(recordjson::requiredString(o, "id"));
    if (!id) {
      throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted, "The id is not a UUID.");
    }
    layout.id = *id;
    layout.name = recordjson::requiredString(o, "name");
    // Fractions are taken as they stand, out-of-range ones included, so that reading and writing a
    // layout does not alter it.
    layout.x = recordjson::readDouble(recordjson::required(o, "x"));
    layout.y = recordjson::readDouble(recordjson::required(o, "y"));
    layout.width = recordjson::readDouble(recordjson::required(o, "width"));
    layout.height = recordjson::readDouble(recordjson::required(o, "height"));
    layout.key = recordjson::optionalString(o, "key");
    return layout;
  });
  return decoded.value;
}

// ---- Families ----------------------------------------------------------------------------

namespace {

// `familyIndex` uses the enum's numeric value as an index into these two arrays, so a new family
// needs the same position in the enum and in both.
constexpr std::array<WindowActionFamily, 6> kFamilies = {
    WindowActionFamily::halves, WindowActionFamily::thirds,  WindowActionFamily::fourths,
    WindowActionFamily::sixths, WindowActionFamily::corners, WindowActionFamily::actions};
constexpr std::array<std::string_view, 6> kFamilyNames = {"Halves", "Thirds",  "Fourths",
                                                          "Sixths", "Corners", "Actions"};

// The six tables add up to the 44 actions (5 + 11 + 8 + 6 + 4 + 10), so a new action belongs in
// exactly one of them. The declared size must grow with it: an array with fewer initialisers than
// its size still compiles, and the spare slots become `leftHalf`, the enum's zero value.
constexpr std::array<A, 5> kHalves = {A::leftHalf, A::rightHalf, A::topHalf, A::bottomHalf,
                                      A::centerHalf};
constexpr std::array<A, 11> kThirds = {A::firstThird,     A::centerThird,     A::lastThird,
                                       A::firstTwoThirds, A::centerTwoThirds, A::lastTwoThirds,
                                       A::topThird,       A::middleThird,     A::bottomThird,
                                       A::topTwoThirds,   A::bottomTwoThirds};
constexpr std::array<A, 8> kFourths = {A::firstFourth,       A::secondFourth, A::thirdFourth,
                                       A::lastFourth,        A::topFourth,    A::upperMiddleFourth,
                                       A::lowerMiddleFourth, A::bottomFourth};
constexpr std::array<A, 6> kSixths = {A::topLeftSixth,      A::topCenterSixth,
                                      A::topRightSixth,     A::bottomLeftSixth,
                                      A::bottomCenterSixth, A::bottomRightSixth};
constexpr std::array<A, 4> kCorners = {A::topLeft, A::topRight, A::bottomLeft, A::bottomRight};
constexpr std::array<A, 10> kActionsFamily = {
    A::maximize, A::almostMaximize, A::maximizeHeight, A::center,      A::toggleFullScreen,
    A::smaller,  A::larger,         A::restore,        A::nextDisplay, A::previousDisplay};

// A value outside the enum falls back to index 0 instead of reading past the tables; a negative
// one turns into a huge `std::size_t` and is caught by the same test.
std::size_t familyIndex(WindowActionFamily family) {
  auto index = static_cast<std::size_t>(family);
  return index < kFamilies.size() ? index : 0;
}

}  // namespace

std::string_view toString(WindowActionFamily family) {
  return kFamilyNames[familyIndex(family)];
}

std::optional<WindowActionFamily> windowActionFamilyFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kFamilies.size(); ++i) {
    if (kFamilyNames[i] == raw) return kFamilies[i];
  }
  return std::nullopt;
}

namespace WindowActionFamilyInfo {
std::span<const WindowActionFamily> allCases() {
  return kFamilies;
}
std::span<const WindowAction> actions(WindowActionFamily family) {
  switch (family) {
    case WindowActionFamily::halves:
      return kHalves;
    case WindowActionFamily::thirds:
      return kThirds;
    case WindowActionFamily::fourths:
      return kFourths;
    case WindowActionFamily::sixths:
      return kSixths;
    case WindowActionFamily::corners:
      return kCorners;
    case WindowActionFamily::actions:
      return kActionsFamily;
  }
  // Reached only by a value that is no enumerator. Leaving out a `default` lets compilers warn
  // when a new family has no case.
  return {};
}
}  // namespace WindowActionFamilyInfo

// ---- Leader keys -------------------------------------------------------------------------

namespace {

// This order is the order of the result of `map`. Letters are lower case because `target`
// lower-cases what was typed before it compares.
constexpr std::array<std::string_view, 38> kKeys = {
    "a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s",
    "t", "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "-", "="};

// Ten of the 38 keys have no entry: "p", "q", "w", "z", "0" and "5" to "9". They lead somewhere
// only when a custom layout is bound to them.
constexpr std::array<std::pair<std::string_view, A>, 28> kDefaults = {{
    {"a", A::almostMaximize}, {"b", A::bottomLeft},       {"c", A::center},
    {"d", A::firstThird},     {"e", A::firstTwoThirds},   {"f", A::centerThird},
    {"g", A::lastThird},      {"h", A::leftHalf},         {"i", A::previousDisplay},
    {"j", A::bottomHalf},     {"k", A::topHalf},          {"l", A::rightHalf},
    {"m", A::maximize},       {"n", A::bottomRight},      {"o", A::nextDisplay},
    {"r", A::restore},        {"s", A::toggleFullScreen}, {"t", A::lastTwoThirds},
    {"u", A::topRight},       {"v", A::maximizeHeight},   {"x", A::centerHalf},
    {"y", A::topLeft},        {"1", A::firstFourth},      {"2", A::secondFourth},
    {"3", A::thirdFourth},    {"4", A::lastFourth},       {"-", A::smaller},
    {"=", A::larger},
}};

}  // namespace

namespace LeaderKeys {

std::span<const std::string_view> keys() {
  return kKeys;
}

std::span<const std::pair<std::string_view, WindowAction>> defaults() {
  return kDefaults;
}

std::optional<WindowAction> defaultAction(std::string_view key) {
  for (const auto& [k, action] : kDefaults) {
    if (k == key) return action;
  }
  return std::nullopt;
}

// Both sides are lower-cased, so a layout bound to "H" answers a typed "h" and hides the built-in
// `leftHalf`. A layout's key is not checked against `kKeys`: one bound to some other text can be
// found here but does not appear in `map`.
std::optional<LeaderTarget> target(std::string_view key, std::span<const CustomLayout> custom) {
  const std::string typed = text::lowercased(key);
  for (const auto& layout : custom) {
    if (layout.key && text::lowercased(*layout.key) == typed) return LeaderTarget{layout.id};
  }
  if (auto action = defaultAction(typed)) return LeaderTarget{*action};
  return std::nullopt;
}

std::vector<std::pair<std::string, LeaderTarget>> map(std::span<const CustomLayout> custom) {
  std::vector<std::pair<std::string, LeaderTarget>> result;
  for (std::string_view key : kKeys) {
    if (auto found = target(key, custom)) result.emplace_back(std::string(key), *found);
  }
  return result;
}

}  // namespace LeaderKeys

}  // namespace kelvo

std::size_t std::hash<kelvo::LeaderTarget>::operator()(
    const kelvo::LeaderTarget& target) const noexcept {
  // The payload is only a view, either of the action's name or of the id bytes inside `target`, so
  // hashing copies nothing.
  std::string_view payload;
  if (const auto* action = std::get_if<kelvo::WindowAction>(&target.value)) {
    payload = kelvo::toString(*action);
  } else {
    const auto& bytes = std::get<kelvo::uuid::Uuid>(target.value).bytes;
    payload = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  // The index separates an action from an id whose bytes happen to equal the action's name.
  const std::size_t kind = target.value.index();
  return std::hash<std::string_view>{}(payload)*31 + kind;
}
