// The audio devices the desktop program reports, the matches that pick devices out of a
// list, the user's audio rules with the presets they are made from, their stored JSON forms,
// and the policy that chooses the default microphone and sound output from them.
//
// Plain values and pure functions: build, compare and decide on any thread. Reading JSON
// fails as a whole and says why; writing never fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo {

// How a device is attached. `virtualDevice` is stored as "virtual".
enum class AudioTransport {
  builtIn,
  bluetooth,
  usb,
  hdmi,
  displayPort,
  airPlay,
  thunderbolt,
  virtualDevice,
  aggregate,
  other,
};

std::string_view toString(AudioTransport transport);
// Exactly the ten raw texts, case-sensitive.
std::optional<AudioTransport> audioTransportFromString(std::string_view text);

// One audio device as the system reports it.
struct AudioEndpoint {
  std::string uid;
  std::string name;
  AudioTransport transport = AudioTransport::other;
  bool hasInput = false;
  bool hasOutput = false;

  // Every Bluetooth device, and any device whose name holds a headphone word.
  bool isHeadphones() const;
  bool isAirPods() const;
  bool operator==(const AudioEndpoint&) const = default;
};

// Which devices a rule means.
struct DeviceMatch {
  struct BuiltIn {
    bool operator==(const BuiltIn&) const = default;
  };
  struct Bluetooth {
    bool operator==(const Bluetooth&) const = default;
  };
  struct AirPods {
    bool operator==(const AirPods&) const = default;
  };
  // By identifier, exactly; the name only labels a device that may not be attached.
  struct Uid {
    std::string id;
    std::string name;
    bool operator==(const Uid&) const = default;
  };
  // By a part of the name, without regard to case; the empty text matches nothing.
  struct Named {
    std::string text;
    bool operator==(const Named&) const = default;
  };
  std::variant<BuiltIn, Bluetooth, AirPods, Uid, Named> value;

  static DeviceMatch builtIn() { return {BuiltIn{}}; }
  static DeviceMatch bluetooth() { return {Bluetooth{}}; }
  static DeviceMatch airPods() { return {AirPods{}}; }
  static DeviceMatch uid(std::string id, std::string name) { return {Uid{id, name}}; }
  static DeviceMatch named(std::string text) { return {Named{text}}; }

  bool matches(const AudioEndpoint& endpoint) const;
  // The text the settings screen shows for the match.
  std::string label() const;
  bool operator==(const DeviceMatch&) const = default;
};

// One of the user's audio rules; a list is walked first to last, earlier rules winning.
struct AudioRule {
  struct InputAlways {
    DeviceMatch match;
    bool operator==(const InputAlways&) const = default;
  };
  struct PreferOutput {
    DeviceMatch match;
    bool operator==(const PreferOutput&) const = default;
  };
  struct PreferInput {
    DeviceMatch match;
    bool operator==(const PreferInput&) const = default;
  };
  struct NeverInput {
    DeviceMatch match;
    bool operator==(const NeverInput&) const = default;
  };
  struct NeverOutput {
    DeviceMatch match;
    bool operator==(const NeverOutput&) const = default;
  };
  struct KeepOutputQuality {
    bool operator==(const KeepOutputQuality&) const = default;
  };
  std::variant<InputAlways, PreferOutput, PreferInput, NeverInput, NeverOutput, KeepOutputQuality>
      value;

  static AudioRule inputAlways(DeviceMatch m) { return {InputAlways{std::move(m)}}; }
  static AudioRule preferOutput(DeviceMatch m) { return {PreferOutput{std::move(m)}}; }
  static AudioRule preferInput(DeviceMatch m) { return {PreferInput{std::move(m)}}; }
  static AudioRule neverInput(DeviceMatch m) { return {NeverInput{std::move(m)}}; }
  static AudioRule neverOutput(DeviceMatch m) { return {NeverOutput{std::move(m)}}; }
  static AudioRule keepOutputQuality() { return {KeepOutputQuality{}}; }

  bool operator==(const AudioRule&) const = default;
};

// The settings the rules are made from.
struct AudioRulePresets {
  bool builtInMic = true;
  bool noBluetoothMic = false;
  bool keepQuality = true;
  std::vector<DeviceMatch> preferredOutputs;
  std::vector<DeviceMatch> avoidedOutputs;

  // The switch rules first, then one per preferred and one per avoided output.
  std::vector<AudioRule> rules() const;
  bool operator==(const AudioRulePresets&) const = default;
};

// ---- Stored JSON forms --------------------------------------------------------------------

// Why a JSON text did not read as an audio value.
struct AudioJsonError {
  std::string message;
  bool operator==(const AudioJsonError&) const = default;
};

template <class T>
struct AudioDecoded {
  std::optional<T> value;
  std::optional<AudioJsonError> error;
  explicit operator bool() const { return value.has_value(); }
};

std::string toJSON(AudioTransport transport);
std::string toJSON(const AudioEndpoint& endpoint);
std::string toJSON(const DeviceMatch& match);
std::string toJSON(const AudioRule& rule);
std::string toJSON(const AudioRulePresets& presets);

AudioDecoded<AudioTransport> audioTransportFromJSON(std::string_view json);
AudioDecoded<AudioEndpoint> audioEndpointFromJSON(std::string_view json);
AudioDecoded<DeviceMatch> deviceMatchFromJSON(std::string_view json);
AudioDecoded<AudioRule> audioRuleFromJSON(std::string_view json);
// Nothing is partly read: presets that fail anywhere give no presets.
AudioDecoded<AudioRulePresets> audioRulePresetsFromJSON(std::string_view json);

// ---- Policy -------------------------------------------------------------------------------

// Why the policy runs.
enum class PolicyTrigger { devicesChanged, defaultChanged, manual };

// Which devices to make the defaults, and one sentence per switch, the output's first.
struct AudioDecision {
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::vector<std::string> reasons;

  // Nothing to switch; the reasons are not consulted.
  bool isEmpty() const { return !input && !output; }
  bool operator==(const AudioDecision&) const = default;
};

namespace AudioPolicy {

// The transports from most to least wanted when a device must be replaced.
inline constexpr AudioTransport kFallbackOrder[] = {
    AudioTransport::builtIn,   AudioTransport::usb,         AudioTransport::thunderbolt,
    AudioTransport::hdmi,      AudioTransport::displayPort, AudioTransport::other,
    AudioTransport::airPlay,   AudioTransport::bluetooth,   AudioTransport::virtualDevice,
    AudioTransport::aggregate,
};

// `devices` in the order the system lists them (it breaks ties); `currentInput` and
// `currentOutput` are the uids of today's defaults; `rules` in priority order.
AudioDecision decide(const std::vector<AudioEndpoint>& devices,
                     const std::optional<std::string>& currentInput,
                     const std::optional<std::string>& currentOutput,
                     const std::vector<AudioRule>& rules, PolicyTrigger trigger);

// The device of the best transport, the earliest of equals; nothing for an empty list.
std::optional<AudioEndpoint> pickFallback(const std::vector<AudioEndpoint>& devices);

}  // namespace AudioPolicy
}  // namespace kelvo

// Hashes by all fields, as equality compares.
template <>
struct std::hash<kelvo::AudioEndpoint> {
  std::size_t operator()(const kelvo::AudioEndpoint& endpoint) const noexcept;
};
template <>
struct std::hash<kelvo::DeviceMatch> {
  std::size_t operator()(const kelvo::DeviceMatch& match) const noexcept;
};
template <>
struct std::hash<kelvo::AudioRule> {
  std::size_t operator()(const kelvo::AudioRule& rule) const noexcept;
};
