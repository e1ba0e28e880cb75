/*
 * Gives gestures their texts, lists the ones offered for binding, picks the action for a
 * recognised one, and converts shapes, bindings and tunings to and from JSON. A shape is a
 * variant, and its index selects the family name, the JSON key and the start of the hash, so the
 * order of the alternatives ties these together. The direction and side texts serve both titles
 * and stored documents. Decoding fills a binding or tuning completely before handing it over.
 */
#include "Triggers/GestureShape.h"

#include <array>
#include <string_view>

#include "Platform/RecordJson.h"
#include "Platform/Uuid.h"
#include "Triggers/TriggerJson.h"

namespace kelvo {

using recordjson::DecodeError;
using recordjson::ErrorKind;
using recordjson::In;
using recordjson::Out;

namespace {

// Indexed by the variant's index, so the order must be Tap, Swipe, Pinch, TipTap. These are also
// the keys of the stored JSON, and renaming one would leave existing documents unreadable.
constexpr std::array<std::string_view, 4> kShapeNames = {"tap", "swipe", "pinch", "tipTap"};

// Counts outside two to five are written in digits, since a decoded document may hold any whole
// number: 6 gives "6-finger tap".
std::string numberWord(std::int64_t fingers) {
  switch (fingers) {
    case 2:
      return "Two";
    case 3:
      return "Three";
    case 4:
      return "Four";
    case 5:
      return "Five";
    default:
      return std::to_string(fingers);
  }
}

template <class Enum, class FromString>
Enum readRaw(const In& value, FromString&& fromString) {
  return recordjson::readEnum<Enum>(value, std::forward<FromString>(fromString));
}

}  // namespace

// These texts go into the JSON and are matched again by swipeDirectionFromString, so a change here
// also changes the stored form.
std::string_view toString(SwipeDirection direction) {
  switch (direction) {
    case SwipeDirection::left:
      return "left";
    case SwipeDirection::right:
      return "right";
    case SwipeDirection::up:
      return "up";
    case SwipeDirection::down:
      return "down";
  }
  // Reached only by a value that is none of the enumerators, for instance after a cast.
  return "left";
}

std::string_view toString(PinchDirection direction) {
  return direction == PinchDirection::in ? "in" : "out";
}

std::string_view toString(TipSide side) {
  return side == TipSide::left ? "left" : "right";
}

// Searches by way of toString, so reading and writing cannot drift apart. A new direction is found
// only once it is also listed in allSwipeDirections.
std::optional<SwipeDirection> swipeDirectionFromString(std::string_view raw) {
  for (SwipeDirection d : allSwipeDirections) {
    if (toString(d) == raw) return d;
  }
  return std::nullopt;
}

std::optional<PinchDirection> pinchDirectionFromString(std::string_view raw) {
  for (PinchDirection d : allPinchDirections) {
    if (toString(d) == raw) return d;
  }
  return std::nullopt;
}

std::optional<TipSide> tipSideFromString(std::string_view raw) {
  for (TipSide s : allTipSides) {
    if (toString(s) == raw) return s;
  }
  return std::nullopt;
}

std::string_view arrow(SwipeDirection direction) {
  switch (direction) {
    case SwipeDirection::left:
      return "\u2190";
    case SwipeDirection::right:
      return "\u2192";
    case SwipeDirection::up:
      return "\u2191";
    case SwipeDirection::down:
      return "\u2193";
  }
  return "\u2190";
}

std::int64_t GestureShape::fingers() const {
  if (const auto* t = std::get_if<Tap>(&value)) return t->fingers;
  if (const auto* s = std::get_if<Swipe>(&value)) return s->fingers;
  if (const auto* p = std::get_if<Pinch>(&value)) return p->fingers;
  // Only a tip-tap gets here: one resting and one tapping finger.
  return 2;
}

std::string_view GestureShape::family() const {
  // Same order as the alternatives of the variant; a new alternative needs an entry here, or the
  // index would run past the end.
  constexpr std::array<std::string_view, 4> families = {"Taps", "Swipes", "Pinches", "Tip-tap"};
  return families[value.index()];
}

bool GestureShape::requiresModifier() const {
  const auto* t = std::get_if<Tap>(&value);
  return t && t->fingers == 2;
}

std::string GestureShape::title() const {
  if (const auto* t = std::get_if<Tap>(&value)) return numberWord(t->fingers) + "-finger tap";
  if (const auto* s = std::get_if<Swipe>(&value)) {
    return numberWord(s->fingers) + "-finger swipe " + std::string(toString(s->direction));
  }
  if (const auto* p = std::get_if<Pinch>(&value)) {
    // An outward pinch is titled "spread", so three fingers opening read "Three-finger spread".
    return numberWord(p->fingers) + "-finger " +
           (p->direction == PinchDirection::in ? "pinch in" : "spread");
  }
  // std::get throws on another alternative; the three checks above leave only the tip-tap.
  return "Tip-tap " + std::string(toString(std::get<TipTap>(value).side));
}

// Four taps, 2 * 4 swipes, 3 * 2 pinches and two tip-taps make 20. The finger ranges repeat the
// limits in GestureRecognizer::tap and swipeOrPinch, so they must change together. The list is a
// function-local static: its first use builds it, also when several threads arrive at once, and
// the returned reference stays valid afterwards.
const std::vector<GestureShape>& GestureShape::catalog() {
  static const std::vector<GestureShape> shapes = [] {
    std::vector<GestureShape> out;
    for (std::int64_t n = 2; n <= 5; ++n) out.push_back(tap(n));
    for (std::int64_t n = 3; n <= 4; ++n) {
      for (SwipeDirection d : allSwipeDirections) out.push_back(swipe(n, d));
    }
    for (std::int64_t n = 2; n <= 4; ++n) {
      for (PinchDirection d : allPinchDirections) out.push_back(pinch(n, d));
    }
    for (TipSide s : allTipSides) out.push_back(tipTap(s));
    return out;
  }();
  return shapes;
}

std::string GestureBinding::title() const {
  if (modifiers.isEmpty()) return gesture.title();
  return modifiers.symbols() + " " + gesture.title();
}

std::optional<TriggerAction> GestureBindings::action(const GestureShape& gesture,
                                                     InputModifiers modifiers,
                                                     const std::optional<std::string>& frontApp,
                                                     const std::vector<GestureBinding>& bindings) {
  // Checked before any binding is looked at, so a two-finger tap stored without modifiers cannot
  // run.
  if (gesture.requiresModifier() && modifiers.isEmpty()) return std::nullopt;
  std::vector<ScopedAction> candidates;
  for (const GestureBinding& b : bindings) {
    // Modifiers must be equal, not merely included: a binding for command does not match while
    // command and shift are held. Candidates keep the order of the bindings.
    if (b.gesture == gesture && b.modifiers == modifiers) candidates.push_back({b.app, b.action});
  }
  return TriggerScope::resolve(candidates, frontApp);
}

bool GestureBindings::uses(const GestureShape& gesture,
                           const std::vector<GestureBinding>& bindings) {
  for (const GestureBinding& b : bindings) {
    if (b.gesture == gesture && b.action.isActive()) return true;
  }
  return false;
}

// ---- JSON ---------------------------------------------------------------------------------

void to_json(Out& out, const GestureShape& value) {
  // The result has a single key naming the shape, such as {"swipe": {"fingers": 3, "_1": "up"}} or
  // {"tipTap": {"_0": "left"}}. from_json looks up the same payload keys.
  Out payload = Out::object();
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, GestureShape::Tap>) {
          payload["fingers"] = c.fingers;
        } else if constexpr (std::is_same_v<C, GestureShape::TipTap>) {
          payload["_0"] = toString(c.side);
        } else {
          payload["fingers"] = c.fingers;
          payload["_1"] = toString(c.direction);
        }
      },
      value.value);
  out = Out::object();
  out[std::string(kShapeNames[value.value.index()])] = std::move(payload);
}

// The single key chooses the shape and its payload supplies the fields. The last branch stands for
// the pinch, so it relies on readOneKeyCase yielding only names from kShapeNames; a fifth shape
// would need its own branch.
void from_json(const In& in, GestureShape& value) {
  auto [name, payload] = recordjson::readOneKeyCase(in, kShapeNames);
  recordjson::requireObject(*payload);
  if (name == "tipTap") {
    value = GestureShape::tipTap(
        readRaw<TipSide>(recordjson::required(*payload, "_0"), tipSideFromString));
    return;
  }
  // Any whole number is kept: the counts a shape can have are the recogniser's affair.
  const std::int64_t fingers = recordjson::readInt64(recordjson::required(*payload, "fingers"));
  if (name == "tap") {
    value = GestureShape::tap(fingers);
  } else if (name == "swipe") {
    value = GestureShape::swipe(
        fingers,
        readRaw<SwipeDirection>(recordjson::required(*payload, "_1"), swipeDirectionFromString));
  } else {
    value = GestureShape::pinch(
        fingers,
        readRaw<PinchDirection>(recordjson::required(*payload, "_1"), pinchDirectionFromString));
  }
}

void to_json(Out& out, const GestureBinding& value) {
  out = Out::object();
  out["id"] = value.id;
  to_json(out["gesture"], value.gesture);
  out["modifiers"] = value.modifiers.rawValue;
  to_json(out["action"], value.action);
  recordjson::putOptional(out, "app", value.app);
}

void from_json(const In& in, GestureBinding& value) {
  recordjson::requireObject(in);
  // Read into a local value and moved out at the end, so an exception halfway leaves the caller's
  // binding unchanged.
  GestureBinding read;
  auto id = uuid::Uuid::parse(recordjson::requiredString(in, "id"));
  if (!id) {
    throw DecodeError(ErrorKind::dataCorrupted,
                      "Attempted to decode UUID from invalid UUID string.");
  }
  // Keeps the text produced by the parsed UUID rather than the text read, so ids do not retain the
  // spelling of the document.
  read.id = id->text();
  from_json(recordjson::required(in, "gesture"), read.gesture);
  from_json(recordjson::required(in, "modifiers"), read.modifiers);
  from_json(recordjson::required(in, "action"), read.action);
  read.app = recordjson::optionalString(in, "app");
  value = std::move(read);
}

// The keys must stay the same as those in from_json below, which asks for all eight of them.
void to_json(Out& out, const GestureTuning& value) {
  out = Out::object();
  out["tapMaxDuration"] = value.tapMaxDuration;
  out["tapMaxTravel"] = value.tapMaxTravel;
  out["landWindow"] = value.landWindow;
  out["swipeDistance"] = value.swipeDistance;
  out["axisRatio"] = value.axisRatio;
  out["pinchChange"] = value.pinchChange;
  out["tipRestMin"] = value.tipRestMin;
  out["restMaxTravel"] = value.restMaxTravel;
}

void from_json(const In& in, GestureTuning& value) {
  recordjson::requireObject(in);
  // Each key goes through required, so the defaults of GestureTuning are not meant to fill in for
  // an absent one.
  auto number = [&](const char* key) {
    return recordjson::readDouble(recordjson::required(in, key));
  };
  GestureTuning read;
  read.tapMaxDuration = number("tapMaxDuration");
  read.tapMaxTravel = number("tapMaxTravel");
  read.landWindow = number("landWindow");
  read.swipeDistance = number("swipeDistance");
  read.axisRatio = number("axisRatio");
  read.pinchChange = number("pinchChange");
  read.tipRestMin = number("tipRestMin");
  read.restMaxTravel = number("restMaxTravel");
  // Assigned only after the last number was read; an exception before that keeps the old
  // thresholds.
  value = read;
}

std::string toJSON(const GestureShape& value) {
  return triggerjson::encode(value);
}
std::string toJSON(const GestureBinding& value) {
  return triggerjson::encode(value);
}
std::string toJSON(const GestureTuning& value) {
  return triggerjson::encode(value);
}
TriggerDecoded<GestureShape> gestureShapeFromJSON(std::string_view json) {
  return triggerjson::decode<GestureShape>(json);
}
TriggerDecoded<GestureBinding> gestureBindingFromJSON(std::string_view json) {
  return triggerjson::decode<GestureBinding>(json);
}
TriggerDecoded<GestureTuning> gestureTuningFromJSON(std::string_view json) {
  return triggerjson::decode<GestureTuning>(json);
}

}  // namespace kelvo

namespace {
// Folds one value into a running hash. The shifted seed makes the result depend on the order of
// the calls, so callers must mix their fields in a fixed order. Unsigned overflow wraps and is
// harmless here.
std::size_t mix(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}
}  // namespace

std::size_t std::hash<kelvo::GestureShape>::operator()(
    const kelvo::GestureShape& shape) const noexcept {
  // Starting from the variant index separates shapes with equal payload numbers: a three-finger
  // swipe left and a three-finger pinch in both mix 3 and then 0, but start from 1 and 2.
  std::size_t h = shape.value.index();
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, kelvo::GestureShape::TipTap>) {
          h = mix(h, static_cast<std::size_t>(c.side));
        } else if constexpr (std::is_same_v<C, kelvo::GestureShape::Tap>) {
          h = mix(h, std::hash<std::int64_t>{}(c.fingers));
        } else {
          h = mix(h, std::hash<std::int64_t>{}(c.fingers));
          h = mix(h, static_cast<std::size_t>(c.direction));
        }
      },
      shape.value);
  return h;
}

std::size_t std::hash<kelvo::GestureTuning>::operator()(
    const kelvo::GestureTuning& t) const noexcept {
  std::size_t h = 0;
  // Covers the same eight fields as the defaulted equality. Zero and negative zero compare equal,
  // and std::hash gives them the same value, so equal tunings have equal hashes.
  for (double v : {t.tapMaxDuration, t.tapMaxTravel, t.landWindow, t.swipeDistance, t.axisRatio,
                   t.pinchChange, t.tipRestMin, t.restMaxTravel}) {
    h = mix(h, std::hash<double>{}(v));
  }
  return h;
}
