/*
 * Checks how input devices are classified, when Bluetooth is the only way left to type or point,
 * and how accessory batteries are read, merged and summed up. Most tests are tables: each row
 * gives an input and the exact answer, and the row's text is printed when it fails. The
 * classification turns a transport name and a pair of usage numbers into a link and a kind, and
 * the guard decides from devices that carry those two values. The battery tests follow the data
 * from a saved report through parsing to the short summary.
 */
#include "Health/InputDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fixtures.h"

namespace kelvo {
namespace {

using Kind = InputDevice::Kind;
using Link = InputDevice::Link;

// Names are relative to the fixtures folder of the Health tests.
std::string fixtureInputDevices(const std::string& name) {
  return test::readTestFile("Health/fixtures/" + name);
}

TEST(InputDevice, LinkAndKind) {
  struct LinkCase {
    std::optional<std::string_view> transport;
    Link link;
  };
  // A transport name must match as a whole: "USB-C" is not taken for "USB". A missing name, an
  // empty one and an unknown one all give Link::other, so the caller needs no separate case for
  // them.
  const LinkCase links[] = {
      {"USB", Link::wired},
      {"Bluetooth Low Energy", Link::bluetooth},
      {"Bluetooth", Link::bluetooth},
      {"SPI", Link::builtIn},
      {"Built-In", Link::builtIn},
      {"fifo", Link::builtIn},
      {"I2C", Link::builtIn},
      {"Virtual", Link::other},
      {"", Link::other},
      {"USB-C", Link::other},
      {std::nullopt, Link::other},
  };
  for (const auto& c : links) {
    EXPECT_EQ(InputDevice::linkFromTransport(c.transport), c.link)
        << c.transport.value_or("(none)");
  }
  struct KindCase {
    std::int64_t page, usage;
    std::optional<Kind> kind;
  };
  // Both numbers decide together. Usage 6 is a keyboard on page 1 but nothing on page 0, and usage
  // 1 is a pointer on page 1 but nothing on page 12.
  const KindCase kinds[] = {
      {1, 6, Kind::keyboard}, {1, 7, Kind::keyboard}, {1, 1, Kind::pointer}, {1, 2, Kind::pointer},
      {1, 5, std::nullopt},   {12, 1, std::nullopt},  {1, 9, std::nullopt},  {0, 6, std::nullopt},
  };
  for (const auto& c : kinds)
    EXPECT_EQ(InputDevice::kindFromUsage(c.page, c.usage), c.kind) << c.usage;

  // Each link must come back from its own text, so a name changed on one side only is caught here.
  for (auto link : {Link::builtIn, Link::wired, Link::bluetooth, Link::other}) {
    EXPECT_EQ(inputLinkFromString(toString(link)), link);
  }
  EXPECT_EQ(toString(Link::builtIn), "builtIn");
  EXPECT_EQ(inputKindFromString("pointer"), Kind::pointer);
  EXPECT_EQ(inputKindFromString("Pointer"), std::nullopt);
}

TEST(BluetoothGuard, OnlyInput) {
  const InputDevice btKeyboard{"K", Kind::keyboard, Link::bluetooth};
  const InputDevice builtInKeyboard{"Internal", Kind::keyboard, Link::builtIn};
  const InputDevice wiredKeyboard{"USB K", Kind::keyboard, Link::wired};
  const InputDevice otherKeyboard{"Virtual K", Kind::keyboard, Link::other};
  const InputDevice btMouse{"M", Kind::pointer, Link::bluetooth};
  const InputDevice trackpad{"Trackpad", Kind::pointer, Link::builtIn};
  const InputDevice wiredMouse{"USB M", Kind::pointer, Link::wired};
  struct Case {
    const char* name;
    std::vector<InputDevice> devices;
    bool lidClosed;
    bool only;
  };
  // Keyboards and pointers are judged apart, and one kind that depends on Bluetooth is enough for
  // true. A wired device covers its kind with the lid open or closed, a built-in one only while
  // the lid is open, and Link::other covers nothing. With a Bluetooth keyboard, a wired keyboard
  // and a Bluetooth mouse, the keyboard is covered but the mouse is not, so the answer is true.
  // Without a Bluetooth device the answer is false, even for an empty list.
  const Case cases[] = {
      {"bt and built-in keyboards, lid open", {btKeyboard, builtInKeyboard}, false, false},
      {"bt and built-in keyboards, lid closed", {btKeyboard, builtInKeyboard}, true, true},
      {"bt and wired keyboards, lid open", {btKeyboard, wiredKeyboard}, false, false},
      {"bt and wired keyboards, lid closed", {btKeyboard, wiredKeyboard}, true, false},
      {"bt mouse and trackpad, lid closed", {btMouse, trackpad}, true, true},
      {"bt mouse and trackpad, lid open", {btMouse, trackpad}, false, false},
      {"wired mouse only", {wiredMouse}, true, false},
      {"bt and other keyboards", {btKeyboard, otherKeyboard}, false, true},
      {"keyboard covered, pointer not", {btKeyboard, wiredKeyboard, btMouse}, false, true},
      {"nothing", {}, true, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BluetoothGuard::bluetoothIsOnlyInput(c.devices, c.lidClosed), c.only) << c.name;
  }
}

TEST(AccessoryBattery, Symbols) {
  struct Case {
    const char* name;
    std::optional<std::string_view> minor;
    const char* symbol;
  };
  // The name and the minor type are both searched, in any letter case: "Studio" gets its symbol
  // from "Headphones" alone. When several words match, a fixed priority decides and not their
  // position, so "Keyboard Buds" are headphones and "Mouse Keyboard" is a keyboard. Changing the
  // order of those checks would change these rows.
  const Case cases[] = {
      {"Magic Mouse", std::nullopt, "computermouse"},
      {"Studio", "Headphones", "headphones"},
      {"Thing", std::nullopt, "dot.radiowaves.left.and.right"},
      {"Keyboard Buds", std::nullopt, "headphones"},
      {"Mouse Keyboard", std::nullopt, "keyboard"},
      {"Magic Trackpad", std::nullopt, "rectangle.and.hand.point.up.left"},
      {"Apple PENCIL", std::nullopt, "applepencil"},
      {"Pad", "Gamepad", "gamecontroller"},
      {"Beats", std::nullopt, "headphones"},
      {"Mouse", "", "computermouse"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AccessoryBattery::symbolFor(c.name, c.minor), c.symbol) << c.name;
  }
}

TEST(AccessoryBattery, MergeAndSummary) {
  // The symbol is the same for all entries here, because it plays no part in what this test
  // compares.
  auto battery = [](const char* name, std::optional<std::string> part, std::int64_t percent) {
    return AccessoryBattery{name, std::move(part), percent, "headphones"};
  };
  // The two inner lists stand for two sources. The second one's "buds" Left at 90 repeats the
  // first one's "Buds" Left in another letter case, so the earlier value of 40 stays. The Right
  // part is kept beside the Left one, as the two share a name but not a part.
  const auto merged =
      AccessoryBattery::merge({{battery("Buds", "Left", 40), battery("Buds", "Right", 60)},
                               {battery("buds", "Left", 90), battery("Pen", std::nullopt, 60)}});
  EXPECT_EQ(merged, (std::vector<AccessoryBattery>{battery("Buds", "Left", 40),
                                                   battery("Buds", "Right", 60),
                                                   battery("Pen", std::nullopt, 60)}));
  // The id is the name followed directly by the part, which tells the two halves of one pair
  // apart. Without a part it is the name alone.
  EXPECT_EQ(merged[0].id(), "BudsLeft");
  EXPECT_EQ(merged[2].id(), "Pen");
  EXPECT_TRUE(AccessoryBattery::merge({}).empty());

  // No batteries give no text at all. Otherwise the lowest charge is shown, followed by the number
  // of other batteries: 55, 30 and 30 give "30% +2". A single battery has no count behind it.
  EXPECT_EQ(AccessoryBattery::summary({}), std::nullopt);
  EXPECT_EQ(AccessoryBattery::summary({battery("Pencil", std::nullopt, 100)}), "100%");
  EXPECT_EQ(AccessoryBattery::summary({battery("a", std::nullopt, 55), battery("b", "Left", 30),
                                       battery("c", "Right", 30)}),
            "30% +2");
}

TEST(BluetoothProfilerParser, ReadsConnectedBatteries) {
  auto battery = [](const char* name, std::optional<std::string> part, std::int64_t percent,
                    const char* symbol) {
    return AccessoryBattery{name, std::move(part), percent, symbol};
  };
  // One device may yield several entries, as "Studio Buds" does with Left and Case. A charge of 0
  // is a real reading and stays in the list. The comparison covers the order of the entries too.
  const auto batteries =
      BluetoothProfilerParser::parse(fixtureInputDevices("bluetooth-report.json"));
  const std::vector<AccessoryBattery> expected{
      battery("Studio Buds", "Left", 95, "headphones"),
      battery("Studio Buds", "Case", 100, "headphones"),
      battery("Magic Keyboard", std::nullopt, 80, "keyboard"),
      battery("Number", std::nullopt, 33, "dot.radiowaves.left.and.right"),
      battery("Pencil", std::nullopt, 75, "applepencil"),
      battery("Signed", std::nullopt, 7, "dot.radiowaves.left.and.right"),
      battery("Game Controller", "Right", 0, "gamecontroller"),
  };
  EXPECT_EQ(batteries, expected);

  // None of these inputs may throw or give a partial entry. They include an object where the
  // report should hold a list, a list at the top level, text that is not JSON and no text at all.
  const char* empty[] = {
      R"({"SPBluetoothDataType": {"device_connected": []}})",
      R"({"SPBluetoothDataType": [{"device_connected": [{"A": {"device_batteryLevel": "5%"}}]}, 3]})",
      R"([{"SPBluetoothDataType": []}])",
      R"({"SPBluetoothDataType": [{"device_connected": [{"Old": {"device_batteryLevel": "120%"}}]}]})",
      "not json",
      "",
  };
  for (const char* text : empty) EXPECT_TRUE(BluetoothProfilerParser::parse(text).empty()) << text;
}

TEST(BluetoothSleepMode, StoredText) {
  EXPECT_EQ(toJSON(BluetoothSleepMode::audioOnly), "\"audioOnly\"");
  EXPECT_EQ(bluetoothSleepModeFromJSON("\"audioOnly\""), BluetoothSleepMode::audioOnly);
  EXPECT_EQ(bluetoothSleepModeFromJSON("\"off\""), BluetoothSleepMode::off);
  // The stored value must be a JSON string with the exact name. Valid JSON of another type is
  // refused as well, even a list that holds a correct name.
  for (const char* text : {"\"AudioOnly\"", "\"\"", "1", "null", "[\"off\"]"}) {
    EXPECT_EQ(bluetoothSleepModeFromJSON(text), std::nullopt) << text;
  }
  EXPECT_EQ(bluetoothSleepModeFromString("audioOnly"), BluetoothSleepMode::audioOnly);
  EXPECT_EQ(toString(BluetoothSleepMode::off), "off");
}

}  // namespace
}  // namespace kelvo
