// The power side of the monitor: the battery's condition in one word, the system's active
// charge limits read from its charging-policy property list, and the small stored state
// behind turning Bluetooth off while the Mac sleeps and back on when it wakes.
//
// Plain values and pure functions, safe on any thread; one `BluetoothSleepPolicy` is not to
// be changed from two threads at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct BatteryHealthSummary {
  std::optional<std::int64_t> maxCapacityPercent;  // of the design capacity
  std::optional<std::int64_t> cycleCount;
  std::optional<std::int64_t> designCycleCount;
  std::optional<std::string> systemCondition;  // as the operating system words it

  // "Like new", "Good", "Worn", "Service recommended", the system's own wording when it is
  // other than "Good", or "Unknown".
  std::string condition() const;
  // Cycles used of the design count, at most 1; absent without both counts or a design count
  // below 1.
  std::optional<double> cycleFraction() const;

  bool operator==(const BatteryHealthSummary&) const = default;
};

struct ChargePolicy {
  std::optional<std::string> reason;     // the system's name, such as "manualChargeLimit"
  std::optional<std::int64_t> socLimit;  // percent

  // "Charge limit", "Optimized Battery Charging", "Clean Energy Charging", the reason as it
  // is, or "Charging policy" without one.
  std::string label() const;

  bool operator==(const ChargePolicy&) const = default;
};

namespace ChargePolicyReader {

// The policies archived under "policies" (bytes) of the charging-policy property list; empty
// when the list does not read or has no such bytes.
std::vector<ChargePolicy> parsePlist(std::string_view plist);

// The live policies of a keyed archive, in the order of its "$objects": each object with an
// integer "soclimit" that is not "terminated", its "reason" resolved to the text it refers
// to. Empty when the bytes are no archive.
std::vector<ChargePolicy> parseArchive(std::string_view archive);

}  // namespace ChargePolicyReader

// Whether to turn Bluetooth off at sleep and on again at wake. The mark that the assistant
// turned it off is stored with the option, so a restore still owed survives a restart.
class BluetoothSleepPolicy {
 public:
  explicit BluetoothSleepPolicy(bool enabled = false, bool turnedOffByKelvo = false)
      : enabled(enabled), turnedOffByKelvo_(turnedOffByKelvo) {}

  bool enabled;  // the user's option; changing it leaves the mark alone

  bool turnedOffByKelvo() const { return turnedOffByKelvo_; }
  bool owesRestore() const { return turnedOffByKelvo_; }

  // Whether to turn Bluetooth off now: the option is on, Bluetooth is on and it is not the
  // only keyboard or pointer. Sets the mark when it answers yes.
  bool willSleep(bool bluetoothOn, bool onlyInput);
  // Turning Bluetooth off did not succeed: no restore is owed.
  void powerOffFailed();
  // Whether to turn Bluetooth on again now: the assistant turned it off and it is still off.
  // Clears the mark either way.
  bool didWake(bool bluetoothOn);

  // {"enabled": bool, "turnedOffByKelvo": bool}.
  std::string toJSON() const;
  // Strict: both keys present and boolean; other keys are ignored.
  static std::optional<BluetoothSleepPolicy> fromJSON(std::string_view text);

  bool operator==(const BluetoothSleepPolicy&) const = default;

 private:
  bool turnedOffByKelvo_;
};

}  // namespace kelvo
