// The trackpad gestures the user can bind: their shapes and directions, the catalogue offered
// in the settings, the stored binding with the rule that picks the one to run, and the
// thresholds of the recogniser.
//
// Plain values and pure functions; any thread. The catalogue is built once, on first use.
// The JSON forms are the ones the desktop program stores in its gesture documents.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Triggers/TriggerVocabulary.h"

namespace kelvo {

enum class SwipeDirection { left, right, up, down };
// `in`: the fingers close and the spread shrinks; `out`: they open and it grows.
enum class PinchDirection { in, out };
// On which side of the resting finger the tapping finger came down.
enum class TipSide { left, right };

inline constexpr std::array<SwipeDirection, 4> allSwipeDirections = {
    SwipeDirection::left, SwipeDirection::right, SwipeDirection::up, SwipeDirection::down};
inline constexpr std::array<PinchDirection, 2> allPinchDirections = {PinchDirection::in,
                                                                     PinchDirection::out};
inline constexpr std::array<TipSide, 2> allTipSides = {TipSide::left, TipSide::right};

std::string_view toString(SwipeDirection direction);
std::string_view toString(PinchDirection direction);
std::string_view toString(TipSide side);
// Exactly the raw values, with their case; nothing for any other text.
std::optional<SwipeDirection> swipeDirectionFromString(std::string_view raw);
std::optional<PinchDirection> pinchDirectionFromString(std::string_view raw);
std::optional<TipSide> tipSideFromString(std::string_view raw);
// "←", "→", "↑" or "↓".
std::string_view arrow(SwipeDirection direction);

// One recognisable gesture. Finger counts are kept as given: a stored document may name any.
struct GestureShape {
  struct Tap {
    std::int64_t fingers;
    bool operator==(const Tap&) const = default;
  };
  struct Swipe {
    std::int64_t fingers;
    SwipeDirection direction;
    bool operator==(const Swipe&) const = default;
  };
  struct Pinch {
    std::int64_t fingers;
    PinchDirection direction;
    bool operator==(const Pinch&) const = default;
  };
  struct TipTap {
    TipSide side;
    bool operator==(const TipTap&) const = default;
  };
  // The payload structs carry no member initialisers so that the variant stays default
  // constructible inside this class; a default shape is a zero-finger tap.
  std::variant<Tap, Swipe, Pinch, TipTap> value;

  static GestureShape tap(std::int64_t fingers) { return {Tap{fingers}}; }
  static GestureShape swipe(std::int64_t fingers, SwipeDirection d) { return {Swipe{fingers, d}}; }
  static GestureShape pinch(std::int64_t fingers, PinchDirection d) { return {Pinch{fingers, d}}; }
  static GestureShape tipTap(TipSide side) { return {TipTap{side}}; }

  // A tip-tap counts as two fingers.
  std::int64_t fingers() const;
  // "Taps", "Swipes", "Pinches" or "Tip-tap".
  std::string_view family() const;
  // Only the two-finger tap, the system's secondary click: it runs a binding only while
  // modifier keys are held.
  bool requiresModifier() const;
  // "Three-finger swipe up", "Four-finger spread", "Tip-tap left", "6-finger tap".
  std::string title() const;

  // The 20 shapes offered for binding: exactly those the recogniser can report.
  static const std::vector<GestureShape>& catalog();

  bool operator==(const GestureShape&) const = default;
};

struct GestureBinding {
  std::string id;  // a UUID in its upper-case standard text form
  GestureShape gesture;
  // Held exactly: the empty set means no modifier key is held.
  InputModifiers modifiers;
  TriggerAction action;
  // The bundle identifier of the one app the binding is for; nothing for every app.
  std::optional<std::string> app;

  // The gesture's title, after the modifiers' glyphs and a space when there are any.
  std::string title() const;
  bool operator==(const GestureBinding&) const = default;
};

namespace GestureBindings {

// What to run for a recognised gesture with `modifiers` held: the bindings of that gesture and
// exactly those modifiers, resolved by the trigger scope rule. A two-finger tap without
// modifiers is the system's secondary click and runs nothing, whatever is bound.
std::optional<TriggerAction> action(const GestureShape& gesture, InputModifiers modifiers,
                                    const std::optional<std::string>& frontApp,
                                    const std::vector<GestureBinding>& bindings);
// Whether some binding of `gesture` (any modifiers, any app) does something.
bool uses(const GestureShape& gesture, const std::vector<GestureBinding>& bindings);

}  // namespace GestureBindings

// The recogniser's thresholds. Times are seconds on the clock of the touch frames; distances
// are fractions of the pad's width and height.
struct GestureTuning {
  double tapMaxDuration = 0.24;
  double tapMaxTravel = 0.05;
  double landWindow = 0.12;
  double swipeDistance = 0.16;
  double axisRatio = 1.7;
  double pinchChange = 0.32;
  double tipRestMin = 0.12;
  double restMaxTravel = 0.05;

  GestureTuning() = default;
  // The four a user may change; the others keep their defaults.
  GestureTuning(double tapMaxDuration, double swipeDistance, double pinchChange, double tipRestMin)
      : tapMaxDuration(tapMaxDuration),
        swipeDistance(swipeDistance),
        pinchChange(pinchChange),
        tipRestMin(tipRestMin) {}

  bool operator==(const GestureTuning&) const = default;
};

void to_json(nlohmann::ordered_json& out, const GestureShape& value);
void from_json(const nlohmann::json& in, GestureShape& value);
void to_json(nlohmann::ordered_json& out, const GestureBinding& value);
void from_json(const nlohmann::json& in, GestureBinding& value);
void to_json(nlohmann::ordered_json& out, const GestureTuning& value);
void from_json(const nlohmann::json& in, GestureTuning& value);

std::string toJSON(const GestureShape& value);
std::string toJSON(const GestureBinding& value);
std::string toJSON(const GestureTuning& value);
TriggerDecoded<GestureShape> gestureShapeFromJSON(std::string_view json);
TriggerDecoded<GestureBinding> gestureBindingFromJSON(std::string_view json);
TriggerDecoded<GestureTuning> gestureTuningFromJSON(std::string_view json);

}  // namespace kelvo

template <>
struct std::hash<kelvo::GestureShape> {
  std::size_t operator()(const kelvo::GestureShape& shape) const noexcept;
};
template <>
struct std::hash<kelvo::GestureTuning> {
  std::size_t operator()(const kelvo::GestureTuning& tuning) const noexcept;
};
