/*
 * Reduces two sampled facts, mirroring and sharing, to one state and reports only its edges.
 * `update` keeps the latest sample and returns a change when the combined state flips; `action`,
 * which keeps no state, then maps that change, the setting and whether the mode is on to what
 * should be done.
 */
#include "ScreenModes/Presenting.h"

namespace kelvo {

std::string_view toString(PresentingTrigger trigger) {
  switch (trigger) {
    case PresentingTrigger::offer:
      return "offer";
    case PresentingTrigger::turnOn:
      return "turnOn";
    case PresentingTrigger::ignore:
      return "ignore";
  }
  return "offer";
}

std::optional<PresentingTrigger> presentingTriggerFromString(std::string_view raw) {
  for (auto trigger : allPresentingTriggers) {
    if (toString(trigger) == raw) return trigger;
  }
  return std::nullopt;
}

std::string_view title(PresentingTrigger trigger) {
  switch (trigger) {
    case PresentingTrigger::offer:
      return "Offer presenting mode";
    case PresentingTrigger::turnOn:
      return "Turn presenting mode on";
    case PresentingTrigger::ignore:
      return "Do nothing";
  }
  return "Offer presenting mode";
}

std::optional<PresentingDetector::Change> PresentingDetector::update(bool mirroringNow,
                                                                     bool sharingNow) {
  // Read before the fields are overwritten; afterwards both values would be equal and no change
  // would ever show.
  const bool wasActive = active();
  mirroring = mirroringNow;
  sharing = sharingNow;
  const bool isActive = active();
  if (wasActive && !isActive) return Change{Ended{}};
  // Sharing names the reason when both begin in one sample. Going from mirroring to sharing
  // reports nothing, as the state stays active.
  if (!wasActive && isActive) return Change{Started{sharing ? "Screen sharing" : "Mirroring"}};
  return std::nullopt;
}

PresentingDetector::Action PresentingDetector::action(const Change& change,
                                                      PresentingTrigger trigger, bool modeOn,
                                                      bool autoStarted) {
  if (std::holds_alternative<Started>(change)) {
    // A mode already on needs neither an offer nor a switch, whatever the setting.
    if (modeOn) return Action::nothing;
    switch (trigger) {
      case PresentingTrigger::offer:
        return Action::offer;
      case PresentingTrigger::turnOn:
        return Action::turnOn;
      case PresentingTrigger::ignore:
        return Action::nothing;
    }
    return Action::nothing;
  }
  // A mode the user switched on by hand stays on when presenting ends.
  return modeOn && autoStarted ? Action::turnOff : Action::nothing;
}

}  // namespace kelvo
