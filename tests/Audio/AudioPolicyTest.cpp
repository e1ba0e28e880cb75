/*
 * Checks how audio endpoints are classified and matched, how presets turn into rules, and which
 * device changes those rules lead to. The endpoints, matches, rules and presets also go through
 * their JSON decoders, with Python as an independent writer of the stored text. The decision tests
 * hand a device list, the current input and output uids, the rules and a trigger to
 * `AudioPolicy::decide`, then compare the whole result, reason texts included. Most tests are
 * tables whose rows stand alone, sharing just the constant endpoints declared first.
 */
#include "Audio/AudioPolicy.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

// Both the match and the rule decoder must give this text word for word, for no recognised key as
// well as for two.
const std::string kInvalidKeys = "Invalid number of keys found, expected one.";

// Fills the endpoint by position, so the two flags must stay in the order input, output. The
// strings are taken by value and moved on.
AudioEndpoint device(std::string uid, std::string name, AudioTransport transport, bool in,
                     bool out) {
  return AudioEndpoint{std::move(uid), std::move(name), transport, in, out};
}

// Microphone and speakers are separate endpoints with one direction each. Both are built in, so a
// built-in match alone does not tell them apart; the direction flags have to.
const AudioEndpoint kMic =
    device("mic", "MacBook Pro Microphone", AudioTransport::builtIn, true, false);
const AudioEndpoint kSpeakers =
    device("spk", "MacBook Pro Speakers", AudioTransport::builtIn, false, true);
// Input and output under the single uid "bt". That lets one device be the current microphone and
// the current output at once, the situation `keepOutputQuality` acts on.
const AudioEndpoint kHeadset =
    device("bt", "Sony WH-1000XM5", AudioTransport::bluetooth, true, true);

TEST(AudioDevices, TransportsReadOnlyTheirExactTexts) {
  // The stored text is "virtual" although the enumerator is `virtualDevice`; reading and writing
  // must agree on the stored text, not on the C++ name.
  EXPECT_EQ(audioTransportFromString("virtual"), AudioTransport::virtualDevice);
  EXPECT_EQ(toString(AudioTransport::virtualDevice), "virtual");
  EXPECT_EQ(audioTransportFromString("displayPort"), AudioTransport::displayPort);
  // Case matters here, unlike in the name matching further down: a capital B is enough to be
  // refused.
  EXPECT_EQ(audioTransportFromString("Bluetooth"), std::nullopt);
  EXPECT_EQ(audioTransportFromString("virtualDevice"), std::nullopt);
}

TEST(AudioDevices, HeadphonesByTransportOrByName) {
  struct Case {
    AudioEndpoint endpoint;
    bool headphones;
    bool airPods;
  };
  // Bluetooth alone makes headphones, even for something named a speaker. On other transports the
  // name decides: "Headset" and "Headphones" count, "Speakers" does not. The last row shows that
  // upper and lower case are treated alike in names.
  const Case cases[] = {
      {device("a", "Living Room Speaker", AudioTransport::bluetooth, false, true), true, false},
      {device("b", "USB Beats Headset", AudioTransport::usb, true, true), true, false},
      {device("c", "MacBook Pro Speakers", AudioTransport::builtIn, false, true), false, false},
      {device("d", "External Headphones", AudioTransport::builtIn, false, true), true, false},
      {device("e", "Anna's AIRPODS Pro", AudioTransport::usb, true, true), true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.endpoint.isHeadphones(), c.headphones) << c.endpoint.name;
    EXPECT_EQ(c.endpoint.isAirPods(), c.airPods) << c.endpoint.name;
  }
}

TEST(AudioDevices, MatchesAndLabels) {
  const AudioEndpoint studio =
      device("UID-1", "Studio Display Speakers", AudioTransport::usb, false, true);
  EXPECT_FALSE(DeviceMatch::named("").matches(studio));
  // A name match looks for its text inside the device name without regard to case, so "studio
  // DISPLAY" is found in "Studio Display Speakers".
  EXPECT_TRUE(DeviceMatch::named("studio DISPLAY").matches(studio));
  // Uids are compared exactly: "uid-1" is not "UID-1".
  EXPECT_FALSE(DeviceMatch::uid("uid-1", "x").matches(studio));
  // A uid match keeps holding after a rename, since the name stored in it serves as the label and
  // takes no part in matching.
  AudioEndpoint renamed = studio;
  renamed.name = "Renamed";
  EXPECT_TRUE(DeviceMatch::uid("UID-1", "Studio").matches(renamed));
  EXPECT_EQ(DeviceMatch::uid("UID-1", "Studio").label(), "Studio");
  EXPECT_TRUE(DeviceMatch::builtIn().matches(kMic));
  EXPECT_TRUE(DeviceMatch::builtIn().matches(kSpeakers));
  EXPECT_EQ(DeviceMatch::builtIn().label(), "the built-in device");
  EXPECT_EQ(DeviceMatch::bluetooth().label(), "Bluetooth devices");
  EXPECT_EQ(DeviceMatch::airPods().label(), "AirPods");
  EXPECT_EQ(DeviceMatch::named("Desk").label(), "\u201CDesk\u201D");
  // Hashing agrees with equality.
  std::unordered_set<DeviceMatch> set = {DeviceMatch::named("a"), DeviceMatch::named("a")};
  // Two equal matches must collapse into one entry, which needs an equal hash as well as
  // `operator==`.
  EXPECT_EQ(set.size(), 1u);
  std::unordered_set<AudioRule> rules = {AudioRule::keepOutputQuality(),
                                         AudioRule::neverInput(DeviceMatch::bluetooth())};
  EXPECT_EQ(rules.size(), 2u);
}

TEST(AudioDevices, RulesFromPresets) {
  // Vector equality also compares order, so this fixes the sequence of the rules and not just
  // their presence. Order matters to `decide`: the default presets with a headset give the reason
  // of `inputAlways`, not that of `keepOutputQuality`.
  EXPECT_EQ(AudioRulePresets{}.rules(),
            (std::vector<AudioRule>{AudioRule::inputAlways(DeviceMatch::builtIn()),
                                    AudioRule::keepOutputQuality()}));
  AudioRulePresets off{false, false, false, {}, {}};
  EXPECT_TRUE(off.rules().empty());
  AudioRulePresets lists{false,
                         true,
                         false,
                         {DeviceMatch::airPods(), DeviceMatch::named("x")},
                         {DeviceMatch::bluetooth()}};
  // The second flag yields `neverInput`. Preferred outputs follow in the order they were listed,
  // and avoided outputs come last.
  EXPECT_EQ(lists.rules(),
            (std::vector<AudioRule>{AudioRule::neverInput(DeviceMatch::bluetooth()),
                                    AudioRule::preferOutput(DeviceMatch::airPods()),
                                    AudioRule::preferOutput(DeviceMatch::named("x")),
                                    AudioRule::neverOutput(DeviceMatch::bluetooth())}));
}

TEST(AudioJson, RefusesAndIgnoresKeysAsStored) {
  auto both = deviceMatchFromJSON(R"({"builtIn": {}, "bluetooth": {}})");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error->message, kInvalidKeys);
  auto none = deviceMatchFromJSON("{}");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error->message, kInvalidKeys);
  // The error is read straight away here, so a decoder that accepted "{}" would break this line
  // instead of just failing the comparison.
  EXPECT_EQ(audioRuleFromJSON("{}").error->message, kInvalidKeys);
  // An unknown key beside a known one is ignored: "x" does not count towards the one key that is
  // expected.
  auto extra = deviceMatchFromJSON(R"({"airPods": {}, "x": 1})");
  ASSERT_TRUE(extra);
  EXPECT_EQ(*extra.value, DeviceMatch::airPods());
  // A known key is not enough. Its value must be an object, a uid match needs both "_0" and
  // "name", and a rule such as `preferOutput` needs its match under "_0".
  EXPECT_FALSE(deviceMatchFromJSON(R"({"airPods": 1})"));
  EXPECT_FALSE(deviceMatchFromJSON(R"({"uid": {"_0": "a"}})"));
  EXPECT_FALSE(audioRuleFromJSON(R"({"preferOutput": {}})"));
  // "avoidedOutputs" is left out. A missing list is an error and is not read as an empty one.
  EXPECT_FALSE(audioRulePresetsFromJSON(
      R"({"builtInMic": true, "noBluetoothMic": false, "keepQuality": true,
          "preferredOutputs": []})"));
  EXPECT_FALSE(audioEndpointFromJSON(
      R"({"uid": "a", "name": "b", "transport": "Bluetooth", "hasInput": true,
          "hasOutput": true})"));
  // One bad element anywhere fails the whole presets object.
  EXPECT_FALSE(audioRulePresetsFromJSON(
      R"({"builtInMic": true, "noBluetoothMic": false, "keepQuality": true,
          "preferredOutputs": [{"airPods": {}}], "avoidedOutputs": [{"nope": {}}]})"));
}

// python3 writes the stored forms on its own; every one must read, write and read back equal.
TEST(AudioJson, FormsWrittenByPythonReadBack) {
  const std::string script = R"PY(
import json
m = [{"builtIn": {}}, {"bluetooth": {}}, {"airPods": {}},
     {"uid": {"_0": "AppleUSB:1", "name": "Desk \u00e9 Mic"}}, {"named": {"_0": "Jabra"}}]
items = []
for t in ["builtIn", "bluetooth", "usb", "hdmi", "displayPort", "airPlay", "thunderbolt",
          "virtual", "aggregate", "other"]:
    items.append(["endpoint", {"uid": "u-" + t, "name": "N " + t, "transport": t,
                               "hasInput": t == "usb", "hasOutput": True}])
for x in m:
    items.append(["match", x])
for r in ["inputAlways", "preferOutput", "preferInput", "neverInput", "neverOutput"]:
    for x in m:
        items.append(["rule", {r: {"_0": x}}])
items.append(["rule", {"keepOutputQuality": {}}])
items.append(["presets", {"builtInMic": False, "noBluetoothMic": True, "keepQuality": False,
                          "preferredOutputs": m[2:], "avoidedOutputs": m[:2]}])
items.append(["presets", {"builtInMic": True, "noBluetoothMic": False, "keepQuality": True,
                          "preferredOutputs": [], "avoidedOutputs": []}])
for kind, value in items:
    print(kind + "\t" + json.dumps(value))
)PY";
  auto result = test::run({"/usr/bin/python3", "-c", script});
  ASSERT_EQ(result.status, 0) << result.err;
  std::size_t count = 0;
  std::size_t start = 0;
  // Takes one line per turn and counts it. `end` points at the line break, so the next line starts
  // at `end + 1`; the loop stops when no line break is left.
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
       start = end + 1, ++count) {
    std::string line = result.out.substr(start, end - start);
    std::string kind = line.substr(0, line.find('\t'));
    std::string json = line.substr(line.find('\t') + 1);
    // Decodes, writes the value with `toJSON`, decodes that text again and compares the two
    // values. Comparing values rather than texts leaves spacing and key order free. A failed
    // `ASSERT_TRUE` returns from this lambda only, so the remaining lines are still checked.
    auto check = [&](auto decode) {
      auto first = decode(json);
      ASSERT_TRUE(first) << json << ": " << first.error->message;
      auto second = decode(toJSON(*first.value));
      ASSERT_TRUE(second) << json;
      EXPECT_EQ(*first.value, *second.value) << json;
    };
    if (kind == "endpoint") check(audioEndpointFromJSON);
    if (kind == "match") check(deviceMatchFromJSON);
    if (kind == "rule") check(audioRuleFromJSON);
    if (kind == "presets") check(audioRulePresetsFromJSON);
  }
  // 10 endpoints, 5 matches, 5 kinds of rule times 5 matches, 1 rule without a match and 2
  // presets: 10 + 5 + 25 + 1 + 2 = 43. A change to the script's lists must change this number too.
  EXPECT_EQ(count, 43u);
  auto presets = audioRulePresetsFromJSON(
      R"({"builtInMic": true, "noBluetoothMic": false, "keepQuality": true,
          "preferredOutputs": [], "avoidedOutputs": []})");
  ASSERT_TRUE(presets);
  // Ties the default member values to their stored form, which a round trip alone would not do.
  EXPECT_EQ(*presets.value, AudioRulePresets{});
  auto endpoint = audioEndpointFromJSON(
      R"({"uid": "a", "name": "b", "transport": "virtual", "hasInput": true, "hasOutput": false})");
  ASSERT_TRUE(endpoint);
  EXPECT_EQ(*endpoint.value, device("a", "b", AudioTransport::virtualDevice, true, false));
  // Pins the exact text: the payload sits under "_0", a match without data is an empty object, and
  // there are no spaces.
  EXPECT_EQ(toJSON(AudioRule::preferOutput(DeviceMatch::airPods())),
            R"({"preferOutput":{"_0":{"airPods":{}}}})");
}

TEST(AudioPolicyDecision, PartExamples) {
  const std::vector<AudioEndpoint> three = {kMic, kSpeakers, kHeadset};
  // `input` and `output` are the uids of the current defaults, or nullopt when there is none. In
  // `expected`, the first two values are the devices to switch to, and nullopt there means leave
  // that side alone.
  struct Case {
    const char* name;
    std::vector<AudioEndpoint> devices;
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::vector<AudioRule> rules;
    PolicyTrigger trigger;
    AudioDecision expected;
  };
  // With "bt" on both sides the microphone moves to "mic". With "spk" as output nothing happens,
  // since the headset's sound is not in use. If no other microphone exists, the decision names no
  // device but still carries a reason.
  const auto keep = AudioRule::keepOutputQuality();
  // The trigger decides whether a preference applies: `defaultChanged` leaves the current "spk" in
  // place, while `devicesChanged` and `manual` switch to "bt".
  const auto preferHeadset = AudioRule::preferOutput(DeviceMatch::bluetooth());
  // Two outputs of equal rank, so that list order has to settle the choice: "ua" is listed before
  // "ub" and wins.
  const AudioEndpoint usbA = device("ua", "USB A", AudioTransport::usb, false, true);
  const AudioEndpoint usbB = device("ub", "USB B", AudioTransport::usb, false, true);
  // Listed first in the fallback rows yet not chosen, which shows that transport rank goes before
  // list position.
  const AudioEndpoint hdmi = device("hd", "TV", AudioTransport::hdmi, false, true);
  const AudioEndpoint jack = device("jk", "Jack", AudioTransport::builtIn, false, true);
  const std::vector<Case> cases = {
      {"no devices",
       {},
       std::nullopt,
       std::nullopt,
       AudioRulePresets{}.rules(),
       PolicyTrigger::manual,
       {}},
      {"default presets with a headset",
       three,
       "bt",
       "bt",
       AudioRulePresets{}.rules(),
       PolicyTrigger::devicesChanged,
       {"mic", std::nullopt, {"Kept the mic on MacBook Pro Microphone"}}},
      {"keepOutputQuality alone",
       three,
       "bt",
       "bt",
       {keep},
       PolicyTrigger::devicesChanged,
       {"mic",
        std::nullopt,
        {"Moved the mic off Sony WH-1000XM5 to MacBook Pro Microphone so Sony WH-1000XM5 keeps "
         "full sound quality"}}},
      {"keepOutputQuality without another mic",
       {kSpeakers, kHeadset},
       "bt",
       "bt",
       {keep},
       PolicyTrigger::manual,
       {std::nullopt,
        std::nullopt,
        {"Moved the mic off Sony WH-1000XM5 so Sony WH-1000XM5 keeps full sound quality"}}},
      {"keepOutputQuality with a wired output",
       three,
       "bt",
       "spk",
       {keep},
       PolicyTrigger::manual,
       {}},
      {"avoided output with nothing else",
       {kHeadset},
       std::nullopt,
       "bt",
       {AudioRule::neverOutput(DeviceMatch::bluetooth())},
       PolicyTrigger::manual,
       {std::nullopt, std::nullopt, {"Moved sound off Sony WH-1000XM5"}}},
      {"defaultChanged keeps a hand-picked output",
       three,
       "mic",
       "spk",
       {preferHeadset},
       PolicyTrigger::defaultChanged,
       {}},
      {"devicesChanged takes the preferred output",
       three,
       "mic",
       "spk",
       {preferHeadset},
       PolicyTrigger::devicesChanged,
       {std::nullopt, "bt", {"Switched sound to Sony WH-1000XM5, your preferred output"}}},
      {"no current output",
       three,
       "mic",
       std::nullopt,
       {preferHeadset},
       PolicyTrigger::manual,
       {std::nullopt, "bt", {"Switched sound to Sony WH-1000XM5, your preferred output"}}},
      {"current input without input", {kSpeakers}, "spk", "spk", {keep}, PolicyTrigger::manual, {}},
      {"fallback takes the first USB",
       {hdmi, usbA, usbB, kHeadset},
       std::nullopt,
       "bt",
       {AudioRule::neverOutput(DeviceMatch::bluetooth())},
       PolicyTrigger::manual,
       {std::nullopt, "ua", {"Moved sound off Sony WH-1000XM5 to USB A"}}},
      {"fallback takes built-in first",
       {hdmi, usbA, jack, kHeadset},
       std::nullopt,
       "bt",
       {AudioRule::neverOutput(DeviceMatch::bluetooth())},
       PolicyTrigger::manual,
       {std::nullopt, "jk", {"Moved sound off Sony WH-1000XM5 to Jack"}}},
      {"inputAlways already current",
       three,
       "mic",
       "spk",
       {AudioRule::inputAlways(DeviceMatch::builtIn())},
       PolicyTrigger::defaultChanged,
       {}},
      {"a preference matching nothing passes",
       three,
       "mic",
       "spk",
       {AudioRule::preferOutput(DeviceMatch::named("Nothing")),
        AudioRule::preferOutput(DeviceMatch::bluetooth())},
       PolicyTrigger::manual,
       {std::nullopt, "bt", {"Switched sound to Sony WH-1000XM5, your preferred output"}}},
      {"preferred input",
       three,
       "mic",
       "spk",
       {AudioRule::preferInput(DeviceMatch::bluetooth())},
       PolicyTrigger::manual,
       {"bt", std::nullopt, {"Switched the mic to Sony WH-1000XM5, your preferred input"}}},
  };
  for (const Case& c : cases) {
    // `reasons` is part of the equality, so a changed wording or an extra reason fails the row as
    // surely as a wrong device.
    AudioDecision got = AudioPolicy::decide(c.devices, c.input, c.output, c.rules, c.trigger);
    EXPECT_EQ(got, c.expected) << c.name;
  }
  AudioDecision empty = AudioPolicy::decide({kHeadset}, std::nullopt, "bt",
                                            {AudioRule::neverOutput(DeviceMatch::bluetooth())},
                                            PolicyTrigger::manual);
  // `isEmpty` looks at the devices and not at the reasons: nothing is to be switched here, yet
  // there is one reason to show.
  EXPECT_TRUE(empty.isEmpty());
  EXPECT_EQ(empty.reasons.size(), 1u);
}

TEST(AudioPolicyDecision, FallbackOrder) {
  EXPECT_EQ(AudioPolicy::pickFallback({}), std::nullopt);
  // Runs from the least to the most wanted transport. Each turn adds a better one at the end of
  // the list, so the pick must move to it every time, past all the earlier entries.
  const AudioTransport order[] = {AudioTransport::aggregate, AudioTransport::virtualDevice,
                                  AudioTransport::bluetooth, AudioTransport::airPlay,
                                  AudioTransport::other,     AudioTransport::displayPort,
                                  AudioTransport::hdmi,      AudioTransport::thunderbolt,
                                  AudioTransport::usb,       AudioTransport::builtIn};
  std::vector<AudioEndpoint> devices;
  for (AudioTransport transport : order) {
    // The uid is the transport's own text, which lets the later check tell this device from its
    // twin named "later".
    devices.push_back(device(std::string(toString(transport)), "d", transport, false, true));
    EXPECT_EQ(AudioPolicy::pickFallback(devices)->transport, transport);
    // An equal later device never displaces the earlier one.
    devices.push_back(device("later", "d", transport, false, true));
    EXPECT_EQ(AudioPolicy::pickFallback(devices)->uid, toString(transport));
  }
}

}  // namespace
}  // namespace kelvo
