/*
 * Implements the glyph text for modifiers, the choice between app-specific and general bindings,
 * and the JSON forms of modifiers, key chords and actions. An action is written as an object with
 * one key naming its kind, whose value holds that kind's fields; a chord nests inside it and
 * carries its modifiers as a plain number. The text functions at the end wrap these converters, so
 * a failed read comes back as an error sentence in the result.
 */
#include "Triggers/TriggerVocabulary.h"

#include <array>
#include <string_view>

#include "Platform/RecordJson.h"
#include "Triggers/TriggerJson.h"

namespace kelvo {

using recordjson::DecodeError;
using recordjson::ErrorKind;
using recordjson::In;
using recordjson::Out;

namespace {

// The order must match the alternatives of the action's variant, since writing picks the name by
// variant index: LaunchApp has index 2 and so gets "launchApp".
constexpr std::array<std::string_view, 5> kActionNames = {"nothing", "kelvo", "launchApp",
                                                          "shortcut", "keys"};

}  // namespace

std::string InputModifiers::symbols() const {
  std::string out;
  // The glyph order differs from the bit order. A raw value of 9 is command (1) plus shift (8) and
  // gives "⇧⌘".
  if (contains(control())) out += "\u2303";
  if (contains(option())) out += "\u2325";
  if (contains(shift())) out += "\u21e7";
  if (contains(command())) out += "\u2318";
  return out;
}

std::optional<TriggerAction> TriggerScope::resolve(const std::vector<ScopedAction>& candidates,
                                                   const std::optional<std::string>& frontApp) {
  const ScopedAction* found = nullptr;
  if (frontApp) {
    // Walking backwards makes the last stored match win. Without a front app this pass is skipped,
    // and bindings tied to an app are never chosen.
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
      if (it->app && *it->app == *frontApp) {
        found = &*it;
        break;
      }
    }
  }
  if (!found) {
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
      if (!it->app) {
        found = &*it;
        break;
      }
    }
  }
  // Activity is tested only after the choice is made. Filtering inactive bindings out earlier
  // would let the general binding run in an app whose own binding is "nothing".
  if (!found || !found->action.isActive()) return std::nullopt;
  return found->action;
}

// ---- JSON ---------------------------------------------------------------------------------

void to_json(Out& out, const InputModifiers& value) {
  out = value.rawValue;
}
void from_json(const In& in, InputModifiers& value) {
  value = InputModifiers(recordjson::readInt64(in));
}

void to_json(Out& out, const KeyChord& value) {
  out = Out::object();
  out["keyCode"] = value.keyCode;
  out["modifiers"] = value.modifiers.rawValue;
  out["label"] = value.label;
}
void from_json(const In& in, KeyChord& value) {
  recordjson::requireObject(in);
  // Filled as a local and assigned at the end, so a field that throws leaves the caller's value
  // unchanged.
  KeyChord read;
  read.keyCode = recordjson::readInteger<std::uint16_t>(recordjson::required(in, "keyCode"));
  from_json(recordjson::required(in, "modifiers"), read.modifiers);
  read.label = recordjson::requiredString(in, "label");
  value = std::move(read);
}

void to_json(Out& out, const TriggerAction& value) {
  // Starts as an empty object rather than null, because Nothing adds no field and reading requires
  // an object: it is written as {"nothing":{}}.
  Out payload = Out::object();
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, TriggerAction::Kelvo>) {
          payload["_0"] = c.identifier;
        } else if constexpr (std::is_same_v<C, TriggerAction::LaunchApp>) {
          payload["bundleID"] = c.bundleID;
        } else if constexpr (std::is_same_v<C, TriggerAction::Shortcut>) {
          payload["name"] = c.name;
        } else if constexpr (std::is_same_v<C, TriggerAction::Keys>) {
          to_json(payload["_0"], c.chord);
        }
      },
      value.value);
  out = Out::object();
  out[std::string(kActionNames[value.value.index()])] = std::move(payload);
}

void from_json(const In& in, TriggerAction& value) {
  // The payload is checked to be an object for every kind, "nothing" included, before any field is
  // read.
  auto [name, payload] = recordjson::readOneKeyCase(in, kActionNames);
  recordjson::requireObject(*payload);
  if (name == "nothing") {
    value = {TriggerAction::Nothing{}};
  } else if (name == "kelvo") {
    value = {TriggerAction::Kelvo{recordjson::requiredString(*payload, "_0")}};
  } else if (name == "launchApp") {
    value = {TriggerAction::LaunchApp{recordjson::requiredString(*payload, "bundleID")}};
  } else if (name == "shortcut") {
    value = {TriggerAction::Shortcut{recordjson::requiredString(*payload, "name")}};
  } else {
    // The remaining name is "keys". The chord is read completely before the action is replaced, so
    // a bad chord leaves the old action in place.
    KeyChord chord;
    from_json(recordjson::required(*payload, "_0"), chord);
    value = {TriggerAction::Keys{std::move(chord)}};
  }
}

std::string toJSON(const InputModifiers& value) {
  return triggerjson::encode(value);
}
std::string toJSON(const KeyChord& value) {
  return triggerjson::encode(value);
}
std::string toJSON(const TriggerAction& value) {
  return triggerjson::encode(value);
}
TriggerDecoded<InputModifiers> inputModifiersFromJSON(std::string_view json) {
  return triggerjson::decode<InputModifiers>(json);
}
TriggerDecoded<KeyChord> keyChordFromJSON(std::string_view json) {
  return triggerjson::decode<KeyChord>(json);
}
TriggerDecoded<TriggerAction> triggerActionFromJSON(std::string_view json) {
  return triggerjson::decode<TriggerAction>(json);
}

}  // namespace kelvo
