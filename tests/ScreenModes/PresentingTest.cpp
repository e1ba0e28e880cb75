/*
 * Checks how screen mirroring and sharing lead to a presenting-mode action.
 * PresentingDetector::update folds the two signals into one active state and reports a Change only
 * when that state flips. The static action function then combines the Change with the user's
 * trigger setting and the mode's current state. It is handed that state on each call, so its cases
 * are independent, while the update samples build on each other.
 */
#include "ScreenModes/Presenting.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Change = PresentingDetector::Change;
using Started = PresentingDetector::Started;
using Ended = PresentingDetector::Ended;
using Action = PresentingDetector::Action;

TEST(PresentingTrigger, RawValuesAndTitles) {
  const std::pair<PresentingTrigger, const char*> cases[] = {
      {PresentingTrigger::offer, "Offer presenting mode"},
      {PresentingTrigger::turnOn, "Turn presenting mode on"},
      {PresentingTrigger::ignore, "Do nothing"},
  };
  for (const auto& [trigger, text] : cases) {
    EXPECT_EQ(title(trigger), text);
    // Round trip: the stored name of each trigger must parse back to the same value, or a saved
    // setting would be lost.
    EXPECT_EQ(presentingTriggerFromString(toString(trigger)), trigger);
  }
  EXPECT_EQ(toString(PresentingTrigger::turnOn), "turnOn");
  EXPECT_EQ(presentingTriggerFromString("turnon"), std::nullopt);
  EXPECT_EQ(presentingTriggerFromString(""), std::nullopt);
}

TEST(PresentingDetector, ReportsChangesOfActivity) {
  struct Sample {
    bool mirroring, sharing;
    std::optional<Change> change;
  };
  // Order matters, as each row starts from the state the previous one left. Moving from mirroring
  // to sharing through a sample with both on reports nothing, because activity never stopped. When
  // both begin at once, sharing names the cause.
  const Sample samples[] = {
      {true, false, Change{Started{"Mirroring"}}},
      {true, true, std::nullopt},
      {false, true, std::nullopt},
      {false, true, std::nullopt},  // the same sample again
      {false, false, Change{Ended{}}},
      {false, false, std::nullopt},
      {true, true, Change{Started{"Screen sharing"}}},
  };
  PresentingDetector detector;
  EXPECT_FALSE(detector.active());
  for (const auto& s : samples) {
    EXPECT_EQ(detector.update(s.mirroring, s.sharing), s.change) << s.mirroring << " " << s.sharing;
    // The latest sample is kept even when no change was reported, since equality compares both
    // signals.
    EXPECT_EQ(detector, (PresentingDetector{s.mirroring, s.sharing}));
  }
}

TEST(PresentingDetector, Action) {
  using T = PresentingTrigger;
  const Change started{Started{"Mirroring"}};
  const Change ended{Ended{}};
  struct Case {
    Change change;
    T trigger;
    bool modeOn, autoStarted;
    Action action;
  };
  // A start does nothing if the mode is already on; otherwise the trigger decides. An end turns
  // the mode off only when it is on and was started automatically, even if the trigger has since
  // become ignore.
  const Case cases[] = {
      {started, T::offer, true, false, Action::nothing},
      {started, T::turnOn, true, true, Action::nothing},
      {started, T::ignore, true, false, Action::nothing},
      {started, T::offer, false, false, Action::offer},
      {started, T::turnOn, false, false, Action::turnOn},
      {started, T::ignore, false, false, Action::nothing},
      {ended, T::offer, true, true, Action::turnOff},
      {ended, T::ignore, true, true, Action::turnOff},
      {ended, T::turnOn, true, false, Action::nothing},  // switched on by the user
      {ended, T::turnOn, false, true, Action::nothing},
      {ended, T::offer, false, false, Action::nothing},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PresentingDetector::action(c.change, c.trigger, c.modeOn, c.autoStarted), c.action)
        << toString(c.trigger) << " " << c.modeOn << c.autoStarted;
  }
}

}  // namespace
}  // namespace kelvo
