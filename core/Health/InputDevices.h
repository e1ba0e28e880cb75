// The device side of the monitor: what kind and link each keyboard or pointing device is,
// whether turning Bluetooth off would leave the user without a keyboard or a pointer, and
// the batteries of Bluetooth accessories read from the system profiler's report.
// Plain values and pure functions; safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct InputDevice {
  enum class Kind { keyboard, pointer };
  enum class Link { builtIn, wired, bluetooth, other };

  std::string name;
  Kind kind = Kind::keyboard;
  Link link = Link::other;

  // From the device's transport text, in any case: "FIFO", "SPI", "I2C", "Built-In" are built
  // in, "USB" wired, anything beginning with "Bluetooth" Bluetooth, the rest (and none) other.
  static Link linkFromTransport(std::optional<std::string_view> transport);
  // From the primary HID usage: generic desktop pointer or mouse, keyboard or keypad; nothing
  // for any other usage.
  static std::optional<Kind> kindFromUsage(std::int64_t usagePage, std::int64_t usage);

  bool operator==(const InputDevice&) const = default;
};

std::string_view toString(InputDevice::Kind kind);
std::optional<InputDevice::Kind> inputKindFromString(std::string_view text);
std::string_view toString(InputDevice::Link link);
std::optional<InputDevice::Link> inputLinkFromString(std::string_view text);

// What Bluetooth sleep turns off: everything, or only audio devices. Stored as its text.
enum class BluetoothSleepMode { off, audioOnly };

std::string_view toString(BluetoothSleepMode mode);
std::optional<BluetoothSleepMode> bluetoothSleepModeFromString(std::string_view text);
// The JSON text of the mode ("\"audioOnly\"") and back; any other text fails to decode.
std::string toJSON(BluetoothSleepMode mode);
std::optional<BluetoothSleepMode> bluetoothSleepModeFromJSON(std::string_view json);

namespace BluetoothGuard {

// True when the keyboards, or else the pointers, include a Bluetooth one and no alternative: a
// wired device, or a built-in one while the lid is open.
bool bluetoothIsOnlyInput(const std::vector<InputDevice>& devices, bool lidClosed);

}  // namespace BluetoothGuard

struct AccessoryBattery {
  std::string name;
  std::optional<std::string> part;  // "Left", "Right" or "Case"; absent for a single battery
  std::int64_t percent = 0;         // 0 to 100
  std::string symbol;               // a system symbol name

  // The name followed by the part.
  std::string id() const { return name + part.value_or(""); }

  // The symbol for an accessory by the words in its name and minor type ("headphones",
  // "keyboard", "computermouse" ...).
  static std::string symbolFor(std::string_view name, std::optional<std::string_view> minorType);
  // The lists joined in order, the first battery of each name and part (letter case ignored in
  // the name) kept, lowest charge first; equal charges keep their joined order.
  static std::vector<AccessoryBattery> merge(
      const std::vector<std::vector<AccessoryBattery>>& lists);
  // "85%" for one battery, "20% +2" for three whose lowest is at 20; nothing for none.
  static std::optional<std::string> summary(const std::vector<AccessoryBattery>& batteries);

  bool operator==(const AccessoryBattery&) const = default;
};

namespace BluetoothProfilerParser {

// The batteries of the connected accessories in the system profiler's Bluetooth report
// (JSON, at most 8 MiB), in report order; empty when the report does not read.
std::vector<AccessoryBattery> parse(std::string_view json);

}  // namespace BluetoothProfilerParser

}  // namespace kelvo
