// What the health alert engine says when something about the machine needs the user's
// attention: the kind of problem, the finding with its words, the app held responsible for a
// reading, and the fix offered as a button, with the stored JSON forms of the kind and the fix.
// Nothing here performs an action: the desktop program shows findings and carries out fixes.
//
// Plain values and pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Health/HealthJson.h"

namespace kelvo {

// `drain` is the battery emptying faster than usual; `battery` a low battery level.
enum class HealthAlertKind { cpu, memory, disk, battery, drain, temperature };

inline constexpr std::array<HealthAlertKind, 6> allHealthAlertKinds = {
    HealthAlertKind::cpu,     HealthAlertKind::memory, HealthAlertKind::disk,
    HealthAlertKind::battery, HealthAlertKind::drain,  HealthAlertKind::temperature,
};

std::string_view toString(HealthAlertKind kind);
// Exactly the six texts.
std::optional<HealthAlertKind> healthAlertKindFromString(std::string_view text);

// The app most responsible for a reading. `value` is in the reading's unit: percent of
// processor, bytes of memory or watts of energy.
struct Culprit {
  std::string name;
  std::int32_t pid = 0;
  std::optional<std::string> bundlePath;
  double value = 0;
  bool quittable = false;
  bool operator==(const Culprit&) const = default;
};

struct HealthFix {
  struct Quit {
    std::string name;
    std::int32_t pid = 0;
    std::optional<std::string> bundlePath;
    bool operator==(const Quit&) const = default;
  };
  // `category` is the display title of the group of cleanable items that would free the most,
  // absent (with 0 bytes) when there is none.
  struct FreeSpace {
    std::optional<std::string> category;
    std::int64_t bytes = 0;
    bool operator==(const FreeSpace&) const = default;
  };
  struct OpenProcesses {
    bool operator==(const OpenProcesses&) const = default;
  };
  struct OpenBatterySettings {
    bool operator==(const OpenBatterySettings&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };
  std::variant<Quit, FreeSpace, OpenProcesses, OpenBatterySettings, None> value;

  static HealthFix quit(const Culprit& culprit) {
    return {Quit{culprit.name, culprit.pid, culprit.bundlePath}};
  }
  static HealthFix openProcesses() { return {OpenProcesses{}}; }
  static HealthFix openBatterySettings() { return {OpenBatterySettings{}}; }
  static HealthFix none() { return {None{}}; }

  // The caption of the button that offers the fix; none for `None`.
  std::optional<std::string> buttonTitle() const;

  bool operator==(const HealthFix&) const = default;
};

// Identified by its kind, so a list holds at most one finding of each kind.
struct HealthFinding {
  HealthAlertKind kind = HealthAlertKind::cpu;
  std::string title;
  std::string detail;
  std::optional<std::string> cause;
  HealthFix fix{HealthFix::None{}};

  HealthAlertKind id() const { return kind; }
  bool operator==(const HealthFinding&) const = default;
};

// The kind as its text in quotes ("drain"). Reading any other text fails.
std::string toJSON(HealthAlertKind kind);
HealthDecoded<HealthAlertKind> healthAlertKindFromJSON(std::string_view json);

// {"quit":{"name":…,"pid":…,"bundlePath":…}}, {"freeSpace":{"category":…,"bytes":…}},
// {"openProcesses":{}}, {"openBatterySettings":{}}, {"none":{}}: one key, the case, absent
// fields left out. Never throws.
std::string toJSON(const HealthFix& fix);
// Keys that name no case are passed over; not exactly one case name fails with "Invalid number
// of keys found, expected one."; the payload must be an object, read only for `quit` and
// `freeSpace`.
HealthDecoded<HealthFix> healthFixFromJSON(std::string_view json);

}  // namespace kelvo
