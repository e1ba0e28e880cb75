// The user's own mouse bindings: which button press or wheel step, with which modifier keys,
// runs which desktop action; the two built-in side-button bindings; and the lookup that picks
// the action an incoming mouse event runs. Plain values and pure functions; any thread (the
// built-in list is made once, on first use, even when threads race for it).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Triggers/TriggerVocabulary.h"

namespace kelvo {

// One physical mouse event with the modifier keys held: a button press (the platform's
// zero-based button number: 2 the middle button, 3 and 4 the side buttons) or one wheel step.
struct MouseTrigger {
  struct Button {
    std::int64_t number = 0;
    InputModifiers modifiers;
    bool operator==(const Button&) const = default;
  };
  struct WheelUp {
    InputModifiers modifiers;
    bool operator==(const WheelUp&) const = default;
  };
  struct WheelDown {
    InputModifiers modifiers;
    bool operator==(const WheelDown&) const = default;
  };
  std::variant<Button, WheelUp, WheelDown> value{Button{}};

  InputModifiers modifiers() const;
  bool isWheel() const { return !std::holds_alternative<Button>(value); }
  // The modifiers' glyphs, then "Middle button", "Button <n + 1>", " Wheel up" or " Wheel down".
  std::string title() const;
  bool operator==(const MouseTrigger&) const = default;
};

enum class MouseAction {
  back,
  forward,
  middleClick,
  missionControl,
  appWindows,
  showDesktop,
  previousSpace,
  nextSpace,
  commandBar,
  none,
  kelvo,
};

inline constexpr std::array<MouseAction, 11> allMouseActions = {
    MouseAction::back,           MouseAction::forward,    MouseAction::middleClick,
    MouseAction::missionControl, MouseAction::appWindows, MouseAction::showDesktop,
    MouseAction::previousSpace,  MouseAction::nextSpace,  MouseAction::commandBar,
    MouseAction::none,           MouseAction::kelvo};

std::string_view toString(MouseAction action);
std::optional<MouseAction> mouseActionFromString(std::string_view raw);
std::string_view title(MouseAction action);

struct MouseBinding {
  std::string id;  // a UUID in its upper-case standard text form
  MouseTrigger trigger;
  MouseAction action = MouseAction::none;
  // The assistant command a `kelvo` binding runs; carried, never interpreted here.
  std::optional<std::string> command;
  bool operator==(const MouseBinding&) const = default;
};

namespace MouseBindings {

// Side buttons 3 and 4 without modifiers go back and forward. Made once per run with fresh
// ids; the same two bindings are returned afterwards.
const std::vector<MouseBinding>& sideButtons();

// The binding that claims `trigger`: the last equal one of `custom`, else (when `sideButtons`
// is on) the built-in one; nothing when none claims it. Modifiers must match exactly.
const MouseBinding* binding(const MouseTrigger& trigger, const std::vector<MouseBinding>& custom,
                            bool sideButtons);
std::optional<MouseAction> action(const MouseTrigger& trigger,
                                  const std::vector<MouseBinding>& custom, bool sideButtons);
// The button numbers some binding claims ({3, 4} from the built-in ones when on).
std::set<std::int64_t> buttons(const std::vector<MouseBinding>& bindings, bool sideButtons);

}  // namespace MouseBindings

void to_json(nlohmann::ordered_json& out, const MouseTrigger& value);
void from_json(const nlohmann::json& in, MouseTrigger& value);
void to_json(nlohmann::ordered_json& out, const MouseAction& value);
void from_json(const nlohmann::json& in, MouseAction& value);
void to_json(nlohmann::ordered_json& out, const MouseBinding& value);
void from_json(const nlohmann::json& in, MouseBinding& value);

std::string toJSON(const MouseTrigger& value);
std::string toJSON(const MouseBinding& value);
TriggerDecoded<MouseTrigger> mouseTriggerFromJSON(std::string_view json);
TriggerDecoded<MouseBinding> mouseBindingFromJSON(std::string_view json);

}  // namespace kelvo
