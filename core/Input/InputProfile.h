// The scroll and mouse settings in force for the front application: the user's global
// settings, one app's overrides of them (an absent field inherits the global value), and the
// apps whose input the assistant leaves alone. Plain values and pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Input/MouseBinding.h"
#include "Triggers/TriggerVocabulary.h"

namespace kelvo {

struct ScrollMouseSettings {
  bool reverse = false;
  bool smooth = false;
  bool linear = false;
  double speed = 1.0;
  bool sideways = false;
  bool sideButtons = false;
  std::vector<MouseBinding> bindings;
  bool operator==(const ScrollMouseSettings&) const = default;
};

struct InputProfile {
  std::string id;        // a UUID in its upper-case standard text form
  std::string bundleID;  // matched ignoring case
  std::optional<bool> reverse;
  std::optional<bool> smooth;
  std::optional<bool> linear;
  std::optional<double> speed;
  std::optional<bool> sideways;
  std::optional<bool> sideButtons;
  // Replaces the global bindings as a whole; an empty list is an override too.
  std::optional<std::vector<MouseBinding>> bindings;

  // How many of the seven overrides are present (0 to 7).
  int changeCount() const;
  bool operator==(const InputProfile&) const = default;
};

// Bundle ids and paths of apps whose input is left alone. An entry beginning with "/" is a
// path covering everything below it; any other entry is a bundle id.
class ExclusionList {
 public:
  ExclusionList() = default;
  // Trimmed, empty entries dropped, the first of entries equal ignoring case kept.
  explicit ExclusionList(const std::vector<std::string>& entries);
  // The entries as stored, without the clean-up (how a stored document reads).
  static ExclusionList stored(std::vector<std::string> entries);
  static ExclusionList merged(const std::vector<std::vector<std::string>>& lists);

  const std::vector<std::string>& entries() const { return entries_; }
  void add(std::string_view entry);
  void remove(std::string_view entry);
  bool excludes(const std::optional<std::string>& bundleID,
                const std::optional<std::string>& path) const;
  bool operator==(const ExclusionList&) const = default;

 private:
  std::vector<std::string> entries_;
};

namespace InputProfiles {

// The settings in force for the app, or nothing when it is excluded. Only the last profile
// whose bundle id equals the app's (ignoring case) is used; a profile's speed is held to
// 0.25...4, and a profile turning smooth or linear scrolling on turns the other off.
std::optional<ScrollMouseSettings> resolve(const ScrollMouseSettings& global,
                                           const std::vector<InputProfile>& profiles,
                                           const std::optional<std::string>& bundleID,
                                           const std::optional<std::string>& path,
                                           const ExclusionList& exclusions);

}  // namespace InputProfiles

void to_json(nlohmann::ordered_json& out, const InputProfile& value);
void from_json(const nlohmann::json& in, InputProfile& value);
void to_json(nlohmann::ordered_json& out, const ExclusionList& value);
void from_json(const nlohmann::json& in, ExclusionList& value);

// Throws the record JSON layer's EncodeError when the speed is not finite.
std::string toJSON(const InputProfile& value);
std::string toJSON(const ExclusionList& value);
TriggerDecoded<InputProfile> inputProfileFromJSON(std::string_view json);
TriggerDecoded<ExclusionList> exclusionListFromJSON(std::string_view json);

}  // namespace kelvo
