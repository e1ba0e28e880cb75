// The shared vocabulary of the input and trigger logic: the set of modifier keys held with a
// trigger, the action a gesture or hot corner runs (possibly a key combination to send), and
// the one rule that picks between bindings for one app and bindings for every app.
//
// Plain values and pure functions; any thread. The JSON forms are the ones the desktop
// program stores inside its binding documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kelvo {

// A bit set over a signed 64-bit raw value. Bits outside the four members are kept as they
// are: a newer desktop program may report more keys than this one knows.
struct InputModifiers {
  std::int64_t rawValue = 0;

  static constexpr std::int64_t commandBit = 1;
  static constexpr std::int64_t optionBit = 2;
  static constexpr std::int64_t controlBit = 4;
  static constexpr std::int64_t shiftBit = 8;

  constexpr InputModifiers() = default;
  constexpr explicit InputModifiers(std::int64_t raw) : rawValue(raw) {}
  constexpr InputModifiers(std::initializer_list<InputModifiers> members) {
    for (InputModifiers m : members) rawValue |= m.rawValue;
  }

  static constexpr InputModifiers command() { return InputModifiers(commandBit); }
  static constexpr InputModifiers option() { return InputModifiers(optionBit); }
  static constexpr InputModifiers control() { return InputModifiers(controlBit); }
  static constexpr InputModifiers shift() { return InputModifiers(shiftBit); }

  constexpr bool isEmpty() const { return rawValue == 0; }
  constexpr bool contains(InputModifiers other) const {
    return (rawValue & other.rawValue) == other.rawValue;
  }
  constexpr InputModifiers unionWith(InputModifiers o) const {
    return InputModifiers(rawValue | o.rawValue);
  }
  constexpr InputModifiers intersection(InputModifiers o) const {
    return InputModifiers(rawValue & o.rawValue);
  }
  constexpr InputModifiers symmetricDifference(InputModifiers o) const {
    return InputModifiers(rawValue ^ o.rawValue);
  }
  constexpr InputModifiers subtracting(InputModifiers o) const {
    return InputModifiers(rawValue & ~o.rawValue);
  }
  constexpr void insert(InputModifiers o) { rawValue |= o.rawValue; }
  constexpr void remove(InputModifiers o) { rawValue &= ~o.rawValue; }
  constexpr void update(InputModifiers o) { rawValue |= o.rawValue; }
  constexpr bool isSubset(InputModifiers o) const { return o.contains(*this); }
  constexpr bool isSuperset(InputModifiers o) const { return contains(o); }
  constexpr bool isDisjoint(InputModifiers o) const { return (rawValue & o.rawValue) == 0; }

  // The glyphs of the members that are set, in the order ⌃⌥⇧⌘; other bits add nothing.
  std::string symbols() const;

  constexpr bool operator==(const InputModifiers&) const = default;
};

// A key combination a trigger sends.
struct KeyChord {
  std::uint16_t keyCode = 0;  // the platform's virtual key code
  InputModifiers modifiers;
  std::string label;  // the key's caption as the user sees it

  // The modifiers' glyphs immediately followed by the label: "⇧⌘K".
  std::string display() const { return modifiers.symbols() + label; }
  bool operator==(const KeyChord&) const = default;
};

// What a trigger runs. The texts are passed through to the desktop program, never read here.
struct TriggerAction {
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  struct Kelvo {
    std::string identifier;
    bool operator==(const Kelvo&) const = default;
  };
  struct LaunchApp {
    std::string bundleID;
    bool operator==(const LaunchApp&) const = default;
  };
  struct Shortcut {
    std::string name;
    bool operator==(const Shortcut&) const = default;
  };
  struct Keys {
    KeyChord chord;
    bool operator==(const Keys&) const = default;
  };
  std::variant<Nothing, Kelvo, LaunchApp, Shortcut, Keys> value;

  // False only for `nothing`; an empty identifier or name still counts as active.
  bool isActive() const { return !std::holds_alternative<Nothing>(value); }
  bool operator==(const TriggerAction&) const = default;
};

// One binding as the scope rule sees it: `app` is the bundle identifier of the one app it is
// for, or nothing for a binding that holds in every app.
struct ScopedAction {
  std::optional<std::string> app;
  TriggerAction action;
  bool operator==(const ScopedAction&) const = default;
};

namespace TriggerScope {

// The action to run among the bindings of one trigger, in their stored order: the last one
// for `frontApp`, else the last one for every app; nothing when none is found or the found
// one is `nothing` (an app's `nothing` hides the binding for every app there).
std::optional<TriggerAction> resolve(const std::vector<ScopedAction>& candidates,
                                     const std::optional<std::string>& frontApp);

}  // namespace TriggerScope

// The outcome of reading a stored value: the value, or the sentence saying why not.
template <class T>
struct TriggerDecoded {
  std::optional<T> value;
  std::optional<std::string> error;
  explicit operator bool() const { return value.has_value(); }
};

// nlohmann coding (ordered documents are written, sorted ones read); reading throws the
// record JSON layer's DecodeError.
void to_json(nlohmann::ordered_json& out, const InputModifiers& value);
void from_json(const nlohmann::json& in, InputModifiers& value);
void to_json(nlohmann::ordered_json& out, const KeyChord& value);
void from_json(const nlohmann::json& in, KeyChord& value);
void to_json(nlohmann::ordered_json& out, const TriggerAction& value);
void from_json(const nlohmann::json& in, TriggerAction& value);

std::string toJSON(const InputModifiers& value);
std::string toJSON(const KeyChord& value);
std::string toJSON(const TriggerAction& value);
TriggerDecoded<InputModifiers> inputModifiersFromJSON(std::string_view json);
TriggerDecoded<KeyChord> keyChordFromJSON(std::string_view json);
TriggerDecoded<TriggerAction> triggerActionFromJSON(std::string_view json);

}  // namespace kelvo

template <>
struct std::hash<kelvo::InputModifiers> {
  std::size_t operator()(const kelvo::InputModifiers& m) const noexcept {
    return std::hash<std::int64_t>{}(m.rawValue);
  }
};
