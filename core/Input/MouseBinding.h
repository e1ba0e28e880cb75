// The user's own mouse bindings: which button press or wheel step, with which modifier keys,
// runs which desktop action. Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace kelvo {

// The modifier keys held with a trigger, as the bit set the desktop program reports.
struct InputModifiers {
  std::int64_t rawValue = 0;
  bool operator==(const InputModifiers&) const = default;
};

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
  std::variant<Button, WheelUp, WheelDown> value;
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

struct MouseBinding {
  std::string id;  // a UUID in its standard text form
  MouseTrigger trigger;
  MouseAction action = MouseAction::none;
  // The assistant command a `kelvo` binding runs; carried, never interpreted here.
  std::optional<std::string> command;
  bool operator==(const MouseBinding&) const = default;
};

}  // namespace kelvo
