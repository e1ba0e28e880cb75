/*
 * Decides which output and microphone to use from the devices, the current uids and a list of
 * rules, and turns these types into JSON and back. decide() settles the output first, because the
 * chosen output can bar its own microphone, then the input. Each side filters the devices, applies
 * rules that choose one, and falls back by transport when the device it holds is not allowed.
 * AudioRulePresets::rules() builds a list that decide() can take. The name tables are indexed by
 * enum value or variant index, so their order is tied to the declarations of those types.
 */
#include "Audio/AudioPolicy.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

using recordjson::In;
using recordjson::Out;

// toString() indexes this by enum value and audioTransportFromString() casts the position back, so
// the order must follow the AudioTransport declaration. Two swapped entries would write one
// transport under the other's name.
constexpr std::array<std::string_view, 10> kTransportNames = {
    "builtIn", "bluetooth",   "usb",     "hdmi",      "displayPort",
    "airPlay", "thunderbolt", "virtual", "aggregate", "other",
};

// Indexed by the variant index of DeviceMatch::value when writing. readMatch() compares the same
// spellings, so a renamed entry has to change there too.
constexpr std::array<std::string_view, 5> kMatchNames = {"builtIn", "bluetooth", "airPods", "uid",
                                                         "named"};

// Indexed by the variant index of AudioRule::value; readRule() repeats the spellings.
constexpr std::array<std::string_view, 6> kRuleNames = {
    "inputAlways", "preferOutput", "preferInput", "neverInput", "neverOutput", "keepOutputQuality",
};

// The shifted seed makes the result depend on the order in which values are mixed in, so the same
// two strings in swapped fields normally give different hashes.
std::size_t combine(std::size_t seed, std::size_t value) {
  return seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
}

// ---- JSON ---------------------------------------------------------------------------------

Out write(const DeviceMatch& match) {
  // The payload is an object even for a case that carries nothing: the built-in match becomes
  // {"builtIn":{}}, and a uid match becomes {"uid":{"_0":"abc","name":"Desk"}}. readMatch()
  // expects the same shape.
  Out payload = Out::object();
  if (const auto* uid = std::get_if<DeviceMatch::Uid>(&match.value)) {
    payload["_0"] = uid->id;
    payload["name"] = uid->name;
  } else if (const auto* named = std::get_if<DeviceMatch::Named>(&match.value)) {
    payload["_0"] = named->text;
  }
  Out out = Out::object();
  out[std::string(kMatchNames[match.value.index()])] = std::move(payload);
  return out;
}

DeviceMatch readMatch(const In& value) {
  auto [name, payload] = recordjson::readOneKeyCase(value, kMatchNames);
  recordjson::requireObject(*payload);
  if (name == "builtIn") return DeviceMatch::builtIn();
  if (name == "bluetooth") return DeviceMatch::bluetooth();
  if (name == "airPods") return DeviceMatch::airPods();
  if (name == "uid") {
    std::string id = recordjson::requiredString(*payload, "_0");
    return DeviceMatch::uid(std::move(id), recordjson::requiredString(*payload, "name"));
  }
  // Reached by elimination, without testing the name, so a case added to kMatchNames needs its own
  // branch above or it would be read as "named".
  return DeviceMatch::named(recordjson::requiredString(*payload, "_0"));
}

// Whether a rule kind has a match is settled at compile time by looking for a member called
// `match`. A kind that stores its match under another name would give null here, and both the JSON
// and the hash would leave it out. The pointer leads into `rule` and is valid only while that rule
// lives unchanged.
const DeviceMatch* matchOf(const AudioRule& rule) {
  return std::visit(
      [](const auto& c) -> const DeviceMatch* {
        if constexpr (requires { c.match; }) {
          return &c.match;
        } else {
          return nullptr;
        }
      },
      rule.value);
}

Out write(const AudioRule& rule) {
  Out payload = Out::object();
  // A rule nests the one-key form of its match: preferring AirPods for output gives
  // {"preferOutput":{"_0":{"airPods":{}}}}.
  if (const DeviceMatch* match = matchOf(rule)) payload["_0"] = write(*match);
  Out out = Out::object();
  out[std::string(kRuleNames[rule.value.index()])] = std::move(payload);
  return out;
}

AudioRule readRule(const In& value) {
  auto [name, payload] = recordjson::readOneKeyCase(value, kRuleNames);
  recordjson::requireObject(*payload);
  // This kind has no match, so it has to return before "_0" is asked for.
  if (name == "keepOutputQuality") return AudioRule::keepOutputQuality();
  DeviceMatch match = readMatch(recordjson::required(*payload, "_0"));
  if (name == "inputAlways") return AudioRule::inputAlways(std::move(match));
  if (name == "preferOutput") return AudioRule::preferOutput(std::move(match));
  if (name == "preferInput") return AudioRule::preferInput(std::move(match));
  if (name == "neverInput") return AudioRule::neverInput(std::move(match));
  // The remaining name is taken to be "neverOutput"; a new rule kind needs a branch before this
  // line.
  return AudioRule::neverOutput(std::move(match));
}

AudioTransport readTransport(const In& value) {
  return recordjson::readEnum<AudioTransport>(value, audioTransportFromString);
}

Out write(const AudioEndpoint& endpoint) {
  Out out = Out::object();
  out["uid"] = endpoint.uid;
  out["name"] = endpoint.name;
  out["transport"] = std::string(toString(endpoint.transport));
  out["hasInput"] = endpoint.hasInput;
  out["hasOutput"] = endpoint.hasOutput;
  return out;
}

AudioEndpoint readEndpoint(const In& value) {
  recordjson::requireObject(value);
  AudioEndpoint endpoint;
  endpoint.uid = recordjson::requiredString(value, "uid");
  endpoint.name = recordjson::requiredString(value, "name");
  endpoint.transport = readTransport(recordjson::required(value, "transport"));
  endpoint.hasInput = recordjson::readBool(recordjson::required(value, "hasInput"));
  endpoint.hasOutput = recordjson::readBool(recordjson::required(value, "hasOutput"));
  return endpoint;
}

Out write(const AudioRulePresets& presets) {
  Out out = Out::object();
  out["builtInMic"] = presets.builtInMic;
  out["noBluetoothMic"] = presets.noBluetoothMic;
  out["keepQuality"] = presets.keepQuality;
  Out preferred = Out::array();
  for (const DeviceMatch& match : presets.preferredOutputs) preferred.push_back(write(match));
  out["preferredOutputs"] = std::move(preferred);
  Out avoided = Out::array();
  for (const DeviceMatch& match : presets.avoidedOutputs) avoided.push_back(write(match));
  out["avoidedOutputs"] = std::move(avoided);
  return out;
}

std::vector<DeviceMatch> readMatches(const In& value) {
  recordjson::requireArray(value);
  std::vector<DeviceMatch> out;
  out.reserve(value.size());
  for (const In& item : value) out.push_back(readMatch(item));
  return out;
}

// No default is filled in here for a key, so adding a field also means deciding how JSON written
// without it should be read.
AudioRulePresets readPresets(const In& value) {
  recordjson::requireObject(value);
  AudioRulePresets presets;
  presets.builtInMic = recordjson::readBool(recordjson::required(value, "builtInMic"));
  presets.noBluetoothMic = recordjson::readBool(recordjson::required(value, "noBluetoothMic"));
  presets.keepQuality = recordjson::readBool(recordjson::required(value, "keepQuality"));
  presets.preferredOutputs = readMatches(recordjson::required(value, "preferredOutputs"));
  presets.avoidedOutputs = readMatches(recordjson::required(value, "avoidedOutputs"));
  return presets;
}

// Fills exactly one half of the result: the value on success, or the error's text on failure.
// Callers therefore see AudioJsonError and not the error type of recordjson.
template <class T, class Reader>
AudioDecoded<T> decodeWith(std::string_view json, Reader reader) {
  auto decoded = recordjson::decode<T>(json, recordjson::Options{}, reader);
  if (decoded) return {std::move(decoded.value), std::nullopt};
  return {std::nullopt, AudioJsonError{decoded.error->what()}};
}

// ---- Policy -------------------------------------------------------------------------------

int fallbackRank(AudioTransport transport) {
  const auto* begin = std::begin(AudioPolicy::kFallbackOrder);
  const auto* end = std::end(AudioPolicy::kFallbackOrder);
  // A transport that the order does not list gets the length of the list as its rank, which puts
  // it behind every listed one.
  return static_cast<int>(std::find(begin, end, transport) - begin);
}

bool matchesAny(const std::vector<DeviceMatch>& matches, const AudioEndpoint& device) {
  return std::any_of(matches.begin(), matches.end(),
                     [&](const DeviceMatch& match) { return match.matches(device); });
}

// Compares whole endpoints with ==, not just uids.
bool contains(const std::vector<AudioEndpoint>& devices, const AudioEndpoint& device) {
  return std::find(devices.begin(), devices.end(), device) != devices.end();
}

// The flag picks the side, hasInput or hasOutput. A device with the right uid but without that
// flag does not count as current, so a speaker without a microphone is never the current input.
std::optional<AudioEndpoint> current(const std::vector<AudioEndpoint>& devices,
                                     const std::optional<std::string>& uid,
                                     bool AudioEndpoint::*flag) {
  if (!uid) return std::nullopt;
  for (const AudioEndpoint& device : devices) {
    if (device.uid == *uid && device.*flag) return device;
  }
  return std::nullopt;
}

std::optional<AudioEndpoint> firstMatching(const std::vector<AudioEndpoint>& devices,
                                           const DeviceMatch& match) {
  // When several devices match, the one earlier in the device list wins.
  for (const AudioEndpoint& device : devices) {
    if (match.matches(device)) return device;
  }
  return std::nullopt;
}

// Walks the preference rules of one kind; the first that decides sets `chosen` (and says so
// when it switches). A preference the current device already satisfies keeps it.
template <class Prefer>
void applyPreferences(const std::vector<AudioRule>& rules,
                      const std::vector<AudioEndpoint>& allowed,
                      const std::optional<AudioEndpoint>& currentDevice,
                      std::optional<AudioEndpoint>& chosen, std::vector<std::string>& reasons,
                      std::string_view before, std::string_view after) {
  for (const AudioRule& rule : rules) {
    const auto* prefer = std::get_if<Prefer>(&rule.value);
    if (!prefer) continue;
    // This is asked rule by rule, so a higher preference still gets its turn first. With AirPods
    // preferred before the built-in device and sound on the built-in one, connected AirPods take
    // over; if none are allowed, the second rule finds the current device fitting and stops the
    // walk.
    if (currentDevice && prefer->match.matches(*currentDevice) &&
        contains(allowed, *currentDevice)) {
      return;
    }
    if (auto hit = firstMatching(allowed, prefer->match)) {
      // The sentence has to be built before the move below empties `hit` of its name.
      reasons.push_back(std::string(before) + hit->name + std::string(after));
      chosen = std::move(hit);
      return;
    }
  }
}

}  // namespace

std::string_view toString(AudioTransport transport) {
  return kTransportNames[static_cast<std::size_t>(transport)];
}

std::optional<AudioTransport> audioTransportFromString(std::string_view text) {
  for (std::size_t i = 0; i < kTransportNames.size(); ++i) {
    // The comparison is exact, case included: "usb" is found, "USB" is not.
    if (kTransportNames[i] == text) return static_cast<AudioTransport>(i);
  }
  return std::nullopt;
}

bool AudioEndpoint::isHeadphones() const {
  // Bluetooth counts by transport alone, whatever the name. Other transports go by name, so a USB
  // device called "Studio Headset" counts as well.
  if (transport == AudioTransport::bluetooth) return true;
  static constexpr std::string_view kWords[] = {"airpods", "headphone", "headset",
                                                "earbuds", "buds",      "beats"};
  std::string lower = text::lowercased(name);
  return std::any_of(std::begin(kWords), std::end(kWords),
                     [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

bool AudioEndpoint::isAirPods() const {
  return text::lowercased(name).find("airpods") != std::string::npos;
}

bool DeviceMatch::matches(const AudioEndpoint& endpoint) const {
  struct Visitor {
    const AudioEndpoint& endpoint;
    bool operator()(const BuiltIn&) const { return endpoint.transport == AudioTransport::builtIn; }
    bool operator()(const Bluetooth&) const {
      return endpoint.transport == AudioTransport::bluetooth;
    }
    bool operator()(const AirPods&) const { return endpoint.isAirPods(); }
    // Only the id decides. The stored name serves label(), the JSON and the hash, so a device that
    // was renamed still matches.
    bool operator()(const Uid& uid) const { return endpoint.uid == uid.id; }
    bool operator()(const Named& named) const {
      // Every name contains the empty text, so without the first test an empty entry would match
      // all devices.
      return !named.text.empty() && text::containsIgnoringCase(endpoint.name, named.text);
    }
  };
  return std::visit(Visitor{endpoint}, value);
}

std::string DeviceMatch::label() const {
  struct Visitor {
    std::string operator()(const BuiltIn&) const { return "the built-in device"; }
    std::string operator()(const Bluetooth&) const { return "Bluetooth devices"; }
    std::string operator()(const AirPods&) const { return "AirPods"; }
    std::string operator()(const Uid& uid) const { return uid.name; }
    std::string operator()(const Named& named) const { return "\u201C" + named.text + "\u201D"; }
  };
  return std::visit(Visitor{}, value);
}

// The order of preferredOutputs becomes their priority, since applyPreferences() stops at the
// first rule that decides. Where the different kinds stand relative to each other does not matter,
// because decide() goes through the list separately for each kind.
std::vector<AudioRule> AudioRulePresets::rules() const {
  std::vector<AudioRule> out;
  if (builtInMic) out.push_back(AudioRule::inputAlways(DeviceMatch::builtIn()));
  if (noBluetoothMic) out.push_back(AudioRule::neverInput(DeviceMatch::bluetooth()));
  if (keepQuality) out.push_back(AudioRule::keepOutputQuality());
  for (const DeviceMatch& match : preferredOutputs) out.push_back(AudioRule::preferOutput(match));
  for (const DeviceMatch& match : avoidedOutputs) out.push_back(AudioRule::neverOutput(match));
  return out;
}

std::string toJSON(AudioTransport transport) {
  return recordjson::encode(Out(std::string(toString(transport))));
}
std::string toJSON(const AudioEndpoint& endpoint) {
  return recordjson::encode(write(endpoint));
}
std::string toJSON(const DeviceMatch& match) {
  return recordjson::encode(write(match));
}
std::string toJSON(const AudioRule& rule) {
  return recordjson::encode(write(rule));
}
std::string toJSON(const AudioRulePresets& presets) {
  return recordjson::encode(write(presets));
}

AudioDecoded<AudioTransport> audioTransportFromJSON(std::string_view json) {
  return decodeWith<AudioTransport>(json, readTransport);
}
AudioDecoded<AudioEndpoint> audioEndpointFromJSON(std::string_view json) {
  return decodeWith<AudioEndpoint>(json, readEndpoint);
}
AudioDecoded<DeviceMatch> deviceMatchFromJSON(std::string_view json) {
  return decodeWith<DeviceMatch>(json, readMatch);
}
AudioDecoded<AudioRule> audioRuleFromJSON(std::string_view json) {
  return decodeWith<AudioRule>(json, readRule);
}
AudioDecoded<AudioRulePresets> audioRulePresetsFromJSON(std::string_view json) {
  return decodeWith<AudioRulePresets>(json, readPresets);
}

namespace AudioPolicy {

std::optional<AudioEndpoint> pickFallback(const std::vector<AudioEndpoint>& devices) {
  const AudioEndpoint* best = nullptr;
  for (const AudioEndpoint& device : devices) {
    // The strict comparison keeps the earlier device when two share a rank, so the result follows
    // the order of the device list.
    if (!best || fallbackRank(device.transport) < fallbackRank(best->transport)) best = &device;
  }
  if (!best) return std::nullopt;
  return *best;
}

// An unset output or input in the result means that side stays as it is. With no rules nothing is
// barred or preferred, so the decision comes back empty.
AudioDecision decide(const std::vector<AudioEndpoint>& devices,
                     const std::optional<std::string>& currentInput,
                     const std::optional<std::string>& currentOutput,
                     const std::vector<AudioRule>& rules, PolicyTrigger trigger) {
  AudioDecision decision;
  // After a defaultChanged trigger the preferences rest, so a newly set default is not pulled back
  // to a preferred device. The "never" rules, inputAlways and keepOutputQuality still apply.
  const bool preferencesApply = trigger != PolicyTrigger::defaultChanged && !rules.empty();
  const bool keepQuality = std::any_of(rules.begin(), rules.end(), [](const AudioRule& rule) {
    return std::holds_alternative<AudioRule::KeepOutputQuality>(rule.value);
  });

  // Output side.
  std::vector<DeviceMatch> avoidedOutputs;
  for (const AudioRule& rule : rules) {
    if (const auto* never = std::get_if<AudioRule::NeverOutput>(&rule.value)) {
      avoidedOutputs.push_back(never->match);
    }
  }
  std::vector<AudioEndpoint> allowedOutputs;
  for (const AudioEndpoint& device : devices) {
    if (device.hasOutput && !matchesAny(avoidedOutputs, device)) allowedOutputs.push_back(device);
  }
  const std::optional<AudioEndpoint> currentOutputDevice =
      current(devices, currentOutput, &AudioEndpoint::hasOutput);
  // Starts from the current device. If there is none and no preference finds one, this stays empty
  // and no fallback is looked for.
  std::optional<AudioEndpoint> chosenOutput = currentOutputDevice;
  if (preferencesApply) {
    applyPreferences<AudioRule::PreferOutput>(rules, allowedOutputs, currentOutputDevice,
                                              chosenOutput, decision.reasons, "Switched sound to ",
                                              ", your preferred output");
  }
  // Only a current device that was kept can fail this test, since preferences choose from
  // allowedOutputs. With a "never" rule for the display in use and built-in speakers as the only
  // other output, sound moves to the speakers.
  if (chosenOutput && !contains(allowedOutputs, *chosenOutput)) {
    std::optional<AudioEndpoint> fallback = pickFallback(allowedOutputs);
    std::string sentence = "Moved sound off " + chosenOutput->name;
    if (fallback) sentence += " to " + fallback->name;
    decision.reasons.push_back(std::move(sentence));
    chosenOutput = std::move(fallback);
  }
  // An absent currentOutput differs from every uid, so a preference can set an output even when
  // none was current.
  if (chosenOutput && chosenOutput->uid != currentOutput) decision.output = chosenOutput->uid;

  // Input side, which keeps a Bluetooth headset that plays the sound off the microphone.
  std::vector<DeviceMatch> avoidedInputs;
  for (const AudioRule& rule : rules) {
    if (const auto* never = std::get_if<AudioRule::NeverInput>(&rule.value)) {
      avoidedInputs.push_back(never->match);
    }
  }
  // Looks at the chosen output, not the one in use before, so the output side has to be finished
  // by now. The match is by uid, which bars this one headset and leaves other Bluetooth
  // microphones allowed.
  if (keepQuality && chosenOutput && chosenOutput->transport == AudioTransport::bluetooth &&
      chosenOutput->hasInput) {
    avoidedInputs.push_back(DeviceMatch::uid(chosenOutput->uid, chosenOutput->name));
  }
  std::vector<AudioEndpoint> allowedInputs;
  for (const AudioEndpoint& device : devices) {
    if (device.hasInput && !matchesAny(avoidedInputs, device)) allowedInputs.push_back(device);
  }
  const std::optional<AudioEndpoint> currentInputDevice =
      current(devices, currentInput, &AudioEndpoint::hasInput);

  std::optional<AudioEndpoint> chosenInput;
  bool decidedAlways = false;
  if (!rules.empty()) {
    for (const AudioRule& rule : rules) {
      const auto* always = std::get_if<AudioRule::InputAlways>(&rule.value);
      if (!always) continue;
      // The search covers allowed inputs only, so a neverInput rule or the quality rule beats
      // inputAlways. When nothing matches, the next inputAlways rule gets its turn. The trigger
      // plays no part here, so a default the user just changed is overruled too.
      if (auto hit = firstMatching(allowedInputs, always->match)) {
        // A reason is given only when the microphone really changes; otherwise each call would
        // report the same device again.
        if (hit != currentInputDevice) decision.reasons.push_back("Kept the mic on " + hit->name);
        chosenInput = std::move(hit);
        decidedAlways = true;
        break;
      }
    }
  }
  if (!decidedAlways) {
    chosenInput = currentInputDevice;
    if (preferencesApply) {
      applyPreferences<AudioRule::PreferInput>(rules, allowedInputs, currentInputDevice,
                                               chosenInput, decision.reasons,
                                               "Switched the mic to ", ", your preferred input");
    }
    // With no current input and no preferred one there is nothing to move, and the lines below
    // dereference chosenInput. The output decided above is still returned.
    if (!chosenInput) return decision;
  }
  // Take AirPods as both output and input, a built-in microphone and the quality rule. The AirPods
  // are barred as input, the built-in microphone is the one left, and the reason reads "Moved the
  // mic off AirPods to", its name, and "so AirPods keeps full sound quality".
  if (!contains(allowedInputs, *chosenInput)) {
    std::optional<AudioEndpoint> fallback = pickFallback(allowedInputs);
    std::string sentence = "Moved the mic off " + chosenInput->name;
    if (fallback) sentence += " to " + fallback->name;
    // The quality ending is added only if the device that loses the microphone also plays the
    // sound; a move caused by a rule against some other device does not get it.
    if (keepQuality && chosenOutput && chosenOutput->uid == chosenInput->uid) {
      sentence += " so " + chosenInput->name + " keeps full sound quality";
    }
    decision.reasons.push_back(std::move(sentence));
    chosenInput = std::move(fallback);
  }
  if (chosenInput && chosenInput->uid != currentInput) decision.input = chosenInput->uid;
  return decision;
}

}  // namespace AudioPolicy
}  // namespace kelvo

// Endpoints that compare equal must hash alike, so a field may be mixed in here only if ==
// compares it too.
std::size_t std::hash<kelvo::AudioEndpoint>::operator()(
    const kelvo::AudioEndpoint& endpoint) const noexcept {
  std::size_t seed = std::hash<std::string>{}(endpoint.uid);
  seed = kelvo::combine(seed, std::hash<std::string>{}(endpoint.name));
  seed = kelvo::combine(seed, std::hash<std::string_view>{}(kelvo::toString(endpoint.transport)));
  seed = kelvo::combine(seed, endpoint.hasInput ? 1 : 0);
  return kelvo::combine(seed, endpoint.hasOutput ? 1 : 0);
}

// Starting from the variant index keeps a uid match and a name match with the same text apart. The
// cases without data hash to the bare index.
std::size_t std::hash<kelvo::DeviceMatch>::operator()(
    const kelvo::DeviceMatch& match) const noexcept {
  std::size_t seed = match.value.index();
  if (const auto* uid = std::get_if<kelvo::DeviceMatch::Uid>(&match.value)) {
    seed = kelvo::combine(seed, std::hash<std::string>{}(uid->id));
    seed = kelvo::combine(seed, std::hash<std::string>{}(uid->name));
  } else if (const auto* named = std::get_if<kelvo::DeviceMatch::Named>(&match.value)) {
    seed = kelvo::combine(seed, std::hash<std::string>{}(named->text));
  }
  return seed;
}

// The rule's index goes in before its match, so preferring a device and avoiding it normally hash
// differently. keepOutputQuality has no match and hashes to its index alone.
std::size_t std::hash<kelvo::AudioRule>::operator()(const kelvo::AudioRule& rule) const noexcept {
  std::size_t seed = rule.value.index();
  if (const kelvo::DeviceMatch* match = kelvo::matchOf(rule)) {
    seed = kelvo::combine(seed, std::hash<kelvo::DeviceMatch>{}(*match));
  }
  return seed;
}
