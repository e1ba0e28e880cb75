// Presenting detection: notices when the user starts or stops showing their screen (a
// mirrored display or screen sharing) and decides what to do about presenting mode under the
// user's setting.
//
// The desktop program keeps one `PresentingDetector`, feeds it every sample, and carries out
// the action for each reported change. Plain values, no clock.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvo {

// The user's setting for a start of presenting, stored by its raw value (the case name).
enum class PresentingTrigger { offer, turnOn, ignore };

std::string_view toString(PresentingTrigger trigger);
std::optional<PresentingTrigger> presentingTriggerFromString(std::string_view raw);
std::string_view title(PresentingTrigger trigger);
inline constexpr std::array<PresentingTrigger, 3> allPresentingTriggers = {
    PresentingTrigger::offer, PresentingTrigger::turnOn, PresentingTrigger::ignore};

struct PresentingDetector {
  // Presenting began; the reason is "Screen sharing" or "Mirroring".
  struct Started {
    std::string reason;
    bool operator==(const Started&) const = default;
  };
  struct Ended {
    bool operator==(const Ended&) const = default;
  };
  using Change = std::variant<Started, Ended>;

  enum class Action { offer, turnOn, turnOff, nothing };

  bool mirroring = false;
  bool sharing = false;

  bool operator==(const PresentingDetector&) const = default;

  bool active() const { return mirroring || sharing; }

  // Stores the sampled facts and returns the change of presenting they make, if any.
  std::optional<Change> update(bool mirroring, bool sharing);

  static Action action(const Change& change, PresentingTrigger trigger, bool modeOn,
                       bool autoStarted);
};

}  // namespace kelvo
