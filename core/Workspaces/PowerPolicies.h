// Three small power and app-lifecycle policies: the user's standing reasons for keeping the
// Mac awake, whether an app is quit when its last window closes, and the battery floor and
// lid-closed setting. The desktop program gathers the facts, stores the settings in the JSON
// forms below and carries out the answers. Pure functions.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct AwakeConditions {
  // Bundle identifiers, in the user's order.
  std::vector<std::string> whileAppsRun;
  bool whileOnPower = false;

  bool isEmpty() const { return whileAppsRun.empty() && !whileOnPower; }

  // "<name> is running" for the first listed app that runs (the bundle identifier stands in
  // for a missing name), else "Plugged in" when that condition holds, else nothing.
  std::optional<std::string> reason(const std::set<std::string>& running, bool onPower,
                                    const std::map<std::string, std::string>& names) const;

  bool operator==(const AwakeConditions&) const = default;
};

// {"whileAppsRun": [...], "whileOnPower": bool}; both keys required.
std::string encode(const AwakeConditions& conditions);
std::optional<AwakeConditions> decodeAwakeConditions(std::string_view json);

namespace LastWindowPolicy {

inline constexpr std::array<std::string_view, 3> neverQuit{"com.apple.finder", "com.apple.dock",
                                                           "com.apple.loginwindow"};

// Whether the app is to be quit now that a window closed: chosen, had windows, none left,
// and neither a system app nor the assistant itself.
bool shouldQuit(std::string_view bundleID, const std::set<std::string>& chosen,
                long long windowsLeft, bool hadWindows);

}  // namespace LastWindowPolicy

struct EnergyPolicy {
  // Percent; the floor counts as reached at or below it; 0 means never.
  int batteryFloor = 0;
  bool lidClosedOnPower = false;

  struct Battery {
    std::optional<int> percent;  // nothing when the charge is unknown
    bool onBattery = false;
    bool operator==(const Battery&) const = default;
  };

  static constexpr std::array<int, 6> floorChoices{0, 5, 10, 15, 20, 30};

  bool belowFloor(const Battery& battery) const;
  bool holdsSystemSleep(const Battery& battery) const;
  // "Never", or the floor with "%".
  std::string floorLabel() const;

  bool operator==(const EnergyPolicy&) const = default;
};

// {"batteryFloor": integer, "lidClosedOnPower": bool}; both keys required.
std::string encode(const EnergyPolicy& policy);
std::optional<EnergyPolicy> decodeEnergyPolicy(std::string_view json);

}  // namespace kelvo
