/*
 * Turns raw device facts into values the monitor can show and act on. Accessory batteries run
 * through a pipeline: the profiler report is parsed, readAccessory picks part or single levels out
 * of each connected device, merge joins several such lists, and summary shortens the result to one
 * caption. Separately, transport texts and usage numbers are classified into links and kinds,
 * which bluetoothIsOnlyInput weighs to tell whether Bluetooth can go. The text conversions give
 * stored forms that read back to the same value. Nothing is kept between calls, and unreadable
 * input yields an absent value or an empty list.
 */
#include "Health/InputDevices.h"

#include <algorithm>
#include <array>
#include <set>

#include "Platform/NumberText.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

using recordjson::In;

// A report lists a few dozen devices; anything past this is no report.
constexpr std::size_t maxReportBytes = 8u << 20;

struct SymbolRule {
  // Rules with fewer than five words leave the remaining slots as empty views. symbolFor has to
  // skip those, because searching for an empty text succeeds at position 0 and the first rule
  // would match everything.
  std::array<std::string_view, 5> words;
  std::string_view symbol;
};

// The first rule with a word in the text wins: "Keyboard Buds" are headphones.
constexpr std::array<SymbolRule, 6> symbolRules{{
    {{"airpods", "headphone", "headset", "beats", "buds"}, "headphones"},
    {{"keyboard"}, "keyboard"},
    {{"trackpad"}, "rectangle.and.hand.point.up.left"},
    {{"mouse"}, "computermouse"},
    {{"pencil"}, "applepencil"},
    {{"controller", "gamepad"}, "gamecontroller"},
}};

// A charge in percent: an integer from 0 to 100, or a text that is one once every "%" is
// removed and spaces and tabs are trimmed ("95%", "100 %").
std::optional<std::int64_t> percentage(const In* value) {
  // Null stands for a missing key, so callers can pass the result of member() straight in.
  if (!value) return std::nullopt;
  std::optional<std::int64_t> number;
  if (value->is_number_integer()) {
    if (value->is_number_unsigned()) {
      const auto u = value->get<std::uint64_t>();
      // Compared while still unsigned, so a number too large for a signed 64-bit integer is
      // dropped before the cast.
      if (u <= 100) number = static_cast<std::int64_t>(u);
    } else {
      number = value->get<std::int64_t>();
    }
  } else if (value->is_string()) {
    // "100 %" becomes "100 " here and "100" after trimming. A fractional JSON number such as 95.5
    // enters neither branch and gives nothing.
    std::string text;
    for (char c : value->get_ref<const std::string&>()) {
      if (c != '%') text += c;
    }
    std::string_view trimmed = text;
    const auto first = trimmed.find_first_not_of(" \t");
    const auto last = trimmed.find_last_not_of(" \t");
    // A text of nothing but percent signs and blanks leaves no first character. Calling substr
    // with npos would throw, so an empty view is used instead.
    trimmed = first == std::string_view::npos ? std::string_view{}
                                              : trimmed.substr(first, last - first + 1);
    number = numbertext::readDecimal<std::int64_t>(trimmed);
  }
  // One range check serves both branches: -1 as a number and "101%" as a text both end here.
  if (!number || *number < 0 || *number > 100) return std::nullopt;
  return number;
}

// The pointer refers into `object`, so it is good only while the parsed report lives and is
// unchanged. Null means the key is absent.
const In* member(const In& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

void readAccessory(const std::string& name, const In& properties,
                   std::vector<AccessoryBattery>& out) {
  std::optional<std::string> minorType;
  if (const In* minor = member(properties, "device_minorType"); minor && minor->is_string()) {
    minorType = minor->get<std::string>();
  }
  // Worked out once, so the left, right and case entries of one accessory share a symbol.
  const std::string symbol = AccessoryBattery::symbolFor(name, minorType);
  bool found = false;
  const std::pair<const char*, const char*> cells[] = {
      {"device_batteryLevelLeft", "Left"},
      {"device_batteryLevelRight", "Right"},
      {"device_batteryLevelCase", "Case"},
  };
  // Each cell stands alone: with Left at "80%" and an unreadable Right, only the Left entry is
  // added.
  for (const auto& [key, part] : cells) {
    if (auto percent = percentage(member(properties, key))) {
      out.push_back(AccessoryBattery{name, std::string(part), *percent, symbol});
      found = true;
    }
  }
  // Part levels win over a single level; going on would list the same accessory again without a
  // part.
  if (found) return;
  // A present main level that does not read is not replaced by the plain one.
  const In* main = member(properties, "device_batteryLevelMain");
  if (!main) main = member(properties, "device_batteryLevel");
  if (auto percent = percentage(main)) {
    out.push_back(AccessoryBattery{name, std::nullopt, *percent, symbol});
  }
}

// An empty array passes, and a single element that is not an object rejects the whole list. parse
// relies on this to look up keys in the elements without further checks.
bool isListOfObjects(const In& value) {
  return value.is_array() &&
         std::all_of(value.begin(), value.end(), [](const In& e) { return e.is_object(); });
}

}  // namespace

InputDevice::Link InputDevice::linkFromTransport(std::optional<std::string_view> transport) {
  if (!transport) return Link::other;
  const std::string lower = text::lowercased(*transport);
  // These names must match in full, while Bluetooth below matches by its beginning, so "Bluetooth
  // Low Energy" is Bluetooth but "usb2" is other.
  if (lower == "fifo" || lower == "spi" || lower == "i2c" || lower == "built-in") {
    return Link::builtIn;
  }
  if (lower == "usb") return Link::wired;
  if (lower.starts_with("bluetooth")) return Link::bluetooth;
  return Link::other;
}

std::optional<InputDevice::Kind> InputDevice::kindFromUsage(std::int64_t usagePage,
                                                            std::int64_t usage) {
  // A usage number has meaning only within its page, so 6 on another page is not a keyboard.
  if (usagePage != 1) return std::nullopt;
  if (usage == 1 || usage == 2) return Kind::pointer;
  if (usage == 6 || usage == 7) return Kind::keyboard;
  return std::nullopt;
}

std::string_view toString(InputDevice::Kind kind) {
  return kind == InputDevice::Kind::keyboard ? "keyboard" : "pointer";
}

std::optional<InputDevice::Kind> inputKindFromString(std::string_view text) {
  if (text == "keyboard") return InputDevice::Kind::keyboard;
  if (text == "pointer") return InputDevice::Kind::pointer;
  return std::nullopt;
}

std::string_view toString(InputDevice::Link link) {
  switch (link) {
    case InputDevice::Link::builtIn:
      return "builtIn";
    case InputDevice::Link::wired:
      return "wired";
    case InputDevice::Link::bluetooth:
      return "bluetooth";
    case InputDevice::Link::other:
      return "other";
  }
  return "other";
}

std::optional<InputDevice::Link> inputLinkFromString(std::string_view text) {
  // Searching through toString keeps both directions on one set of texts. A new link has to join
  // this list as well as the switch, or its stored text would not read back.
  for (auto link : {InputDevice::Link::builtIn, InputDevice::Link::wired,
                    InputDevice::Link::bluetooth, InputDevice::Link::other}) {
    if (toString(link) == text) return link;
  }
  return std::nullopt;
}

std::string_view toString(BluetoothSleepMode mode) {
  return mode == BluetoothSleepMode::off ? "off" : "audioOnly";
}

std::optional<BluetoothSleepMode> bluetoothSleepModeFromString(std::string_view text) {
  if (text == "off") return BluetoothSleepMode::off;
  if (text == "audioOnly") return BluetoothSleepMode::audioOnly;
  return std::nullopt;
}

std::string toJSON(BluetoothSleepMode mode) {
  return recordjson::encode(recordjson::Out(std::string(toString(mode))));
}

std::optional<BluetoothSleepMode> bluetoothSleepModeFromJSON(std::string_view json) {
  // Only the value is passed on, so a caller cannot tell malformed JSON from an unknown mode.
  return recordjson::decode<BluetoothSleepMode>(json, recordjson::Options{},
                                                [](const In& value) {
                                                  return recordjson::readEnum<BluetoothSleepMode>(
                                                      value, bluetoothSleepModeFromString);
                                                })
      .value;
}

bool BluetoothGuard::bluetoothIsOnlyInput(const std::vector<InputDevice>& devices, bool lidClosed) {
  // The kinds are judged apart because one cannot stand in for the other: a wired mouse does not
  // help when the only keyboard is Bluetooth, and the answer is then true.
  for (auto kind : {InputDevice::Kind::keyboard, InputDevice::Kind::pointer}) {
    bool bluetooth = false;
    bool alternative = false;
    for (const auto& device : devices) {
      if (device.kind != kind) continue;
      if (device.link == InputDevice::Link::bluetooth) bluetooth = true;
      // A built-in device counts only with the lid open, since a closed lid puts it out of reach.
      // A device whose link is `other` counts on neither side.
      if (device.link == InputDevice::Link::wired ||
          (device.link == InputDevice::Link::builtIn && !lidClosed)) {
        alternative = true;
      }
    }
    if (bluetooth && !alternative) return true;
  }
  return false;
}

std::string AccessoryBattery::symbolFor(std::string_view name,
                                        std::optional<std::string_view> minorType) {
  std::string joined(name);
  // The space keeps a word from forming across the join: a name ending in "key" and a minor type
  // "board" do not make "keyboard".
  joined += ' ';
  if (minorType) joined += *minorType;
  const std::string lower = text::lowercased(joined);
  for (const auto& rule : symbolRules) {
    for (std::string_view word : rule.words) {
      if (!word.empty() && lower.find(word) != std::string::npos) return std::string(rule.symbol);
    }
  }
  return "dot.radiowaves.left.and.right";
}

std::vector<AccessoryBattery> AccessoryBattery::merge(
    const std::vector<std::vector<AccessoryBattery>>& lists) {
  std::vector<AccessoryBattery> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& list : lists) {
    for (const auto& battery : list) {
      // The key joins the lower-cased name and the part, so "AirPods" and "airpods" with part Left
      // collide while Left and Right stay distinct. The earlier list wins, so callers put the
      // preferred source first.
      if (seen.insert(text::lowercased(battery.name) + battery.part.value_or("")).second) {
        out.push_back(battery);
      }
    }
  }
  // A stable sort is needed to keep the joined order among equal charges.
  std::stable_sort(
      out.begin(), out.end(),
      [](const AccessoryBattery& a, const AccessoryBattery& b) { return a.percent < b.percent; });
  return out;
}

std::optional<std::string> AccessoryBattery::summary(
    const std::vector<AccessoryBattery>& batteries) {
  // Must come first: min_element on an empty list returns the end, which may not be dereferenced.
  if (batteries.empty()) return std::nullopt;
  const auto lowest = std::min_element(
      batteries.begin(), batteries.end(),
      [](const AccessoryBattery& a, const AccessoryBattery& b) { return a.percent < b.percent; });
  std::string text = std::to_string(lowest->percent) + "%";
  if (batteries.size() > 1) text += " +" + std::to_string(batteries.size() - 1);
  return text;
}

std::vector<AccessoryBattery> BluetoothProfilerParser::parse(std::string_view json) {
  In report;
  try {
    recordjson::Options options;
    // Tightens the limit before the text is parsed, so an oversized input fails like any other
    // unreadable report.
    options.maxBytes = maxReportBytes;
    report = recordjson::parse(json, options);
  } catch (const recordjson::DecodeError&) {
    return {};
  }
  if (!report.is_object()) return {};
  const In* controllers = member(report, "SPBluetoothDataType");
  if (!controllers || !isListOfObjects(*controllers)) return {};
  std::vector<AccessoryBattery> out;
  for (const In& controller : *controllers) {
    const In* connected = member(controller, "device_connected");
    // A controller without a readable device list is passed over and the others still count,
    // whereas a fault in the outer list above empties the whole result.
    if (!connected || !isListOfObjects(*connected)) continue;
    for (const In& group : *connected) {
      // The accessory's name is the key itself, and its properties are the value under it.
      for (const auto& [name, properties] : group.items()) {
        if (properties.is_object()) readAccessory(name, properties, out);
      }
    }
  }
  return out;
}

}  // namespace kelvo
