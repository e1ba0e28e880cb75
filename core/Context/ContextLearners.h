// Context learning: the input of one learning pass, the five learners that turn the recent
// event history into learned facts (places, modes, routines, projects, habits), the pass
// that runs them, and the phrase functions with which they word their reasons.
//
// Everything here is a pure function of its arguments (no store, lock or clock); a pass may
// run on any thread, several at once. Days, hours, minutes of the day and weekends are those
// of the calendar the caller puts into the input. Maps are ordered, so one input always gives
// the same facts in the same order.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Context/ContextModel.h"
#include "Context/ContextTimeline.h"
#include "Platform/Calendar.h"

namespace kelvo {

// The immutable input of one pass: the events in timeline order, the segments cut from
// them, the calendar, the moment of the pass, and the start of every day on which an event
// other than a metric reading happened.
class LearnerInput {
 public:
  LearnerInput(std::vector<ContextEvent> events, calendar::Calendar calendar, Date now);

  const std::vector<ContextEvent>& events() const { return events_; }
  const std::vector<TimelineSegment>& segments() const { return segments_; }
  const calendar::Calendar& calendar() const { return calendar_; }
  Date now() const { return now_; }
  const std::set<Date>& activeDays() const { return activeDays_; }

 private:
  std::vector<ContextEvent> events_;
  std::vector<TimelineSegment> segments_;
  calendar::Calendar calendar_;
  Date now_;
  std::set<Date> activeDays_;
};

namespace ContextLearning {

// A duration for a reason: "25 min" below an hour, "2.5 h" below ten hours, "12 h" above
// (halves away from zero). A negative or NaN duration reads "0 min"; one too large for a
// 64-bit count gives its largest value.
std::string hoursText(double seconds);
// "1 day", "0 days", "2 days".
std::string daysText(std::int64_t days);
// The middle value; of two middle values their mean truncated toward zero; 0 for none.
std::int64_t median(std::vector<std::int64_t> values);

// All facts of the pass: place, mode, routine, project, habit, each kind by confidence
// (higher first), then by id.
std::vector<LearnedFact> learnAll(const LearnerInput& input);

}  // namespace ContextLearning

// Places: time per combination of displays and network, named desk, home, on the go or a
// familiar network.
namespace PlaceLearner {

std::vector<LearnedFact> learn(const LearnerInput& input);
// The place of the moment among the learned place facts, or the built-in "On the go" place
// on battery when none matches; nothing without place facts.
std::optional<ContextPlace> match(const DisplaySet& displays,
                                  const std::optional<std::string>& network,
                                  std::optional<bool> onBattery,
                                  const std::vector<LearnedFact>& facts);

}  // namespace PlaceLearner

// Modes: deep work in an app, calls in a call app, presenting, and the evening hour of
// winding down; and the mode of the moment.
namespace ModeLearner {

// Apps that are never a working mode, and apps whose time never counts as deep work.
const std::set<std::string, std::less<>>& ignoredApps();
const std::set<std::string, std::less<>>& notDeepWork();

std::vector<LearnedFact> learn(const LearnerInput& input);
ContextMode current(bool inCall, bool presenting, const std::optional<std::string>& frontApp,
                    std::optional<Date> frontSince, const std::vector<LearnedFact>& facts, Date now,
                    const calendar::Calendar& calendar);

}  // namespace ModeLearner

// Routines: an app, calendar entry or action at about the same time on matching days, or an
// action mostly run in one context.
namespace RoutineLearner {

// Minutes around the routine's time that still count as on time.
inline constexpr std::int64_t tolerance = 20;
const std::set<std::string, std::less<>>& modeTags();

struct Trigger {
  std::string key;   // "app:", "cal:" or "action:" + the subject
  std::string kind;  // "app", "calendar" or "action"
  std::string subject;
  std::string name;  // the detail, or the subject
  bool operator==(const Trigger&) const = default;
};

// The days a time routine falls on.
struct Days {
  enum class Kind { weekday, weekdays, weekends, daily };
  Kind kind = Kind::daily;
  int weekday = 0;  // for `weekday`: 1 = Sunday ... 7 = Saturday

  bool operator==(const Days&) const = default;

  // "weekdays", "weekends", "daily", or a weekday number 1...7 (optional sign).
  static std::optional<Days> fromCode(std::string_view code);
  std::string code() const;
  // "on Mondays", "on weekdays", "on weekends", "every day".
  std::string phrase(const calendar::Calendar& calendar) const;
  bool matches(Date date, const calendar::Calendar& calendar) const;
};

std::string phrase(std::string_view tag);

std::vector<LearnedFact> learn(const LearnerInput& input);
std::optional<LearnedFact> timeRoutine(const std::string& key, const Trigger& trigger,
                                       const std::vector<const ContextEvent*>& events,
                                       const LearnerInput& input);
std::optional<LearnedFact> contextRoutine(const std::string& key, const Trigger& trigger,
                                          const std::vector<const ContextEvent*>& events,
                                          const LearnerInput& input);
// The time routines due within `window` minutes of `now`, nearest first.
std::vector<LearnedFact> due(const std::vector<LearnedFact>& facts, Date now, std::int64_t window,
                             const calendar::Calendar& calendar);

}  // namespace RoutineLearner

// Projects: time, days and apps per project seen in windows.
namespace ProjectLearner {

std::vector<LearnedFact> learn(const LearnerInput& input);
// Project facts, neither pinned nor forgotten, last seen more than `days` days before `now`;
// oldest first.
std::vector<LearnedFact> inactive(const std::vector<LearnedFact>& facts, Date now,
                                  std::int64_t days);

}  // namespace ProjectLearner

// Habits: sequences of two or three steps done within minutes of each other, again and again.
namespace HabitLearner {

struct Step {
  std::string id;
  std::string name;
  bool operator==(const Step&) const = default;
  auto operator<=>(const Step&) const = default;
};

// The longest pause (seconds) between two steps of one sequence.
inline constexpr double maxGap = 180;

std::optional<Step> step(const ContextEvent& event);
std::vector<LearnedFact> learn(const LearnerInput& input);
LearnedFact fact(const std::vector<Step>& steps, const std::vector<Date>& times, std::int64_t days,
                 double probability);
// The habit most likely to continue after the step `after`.
std::optional<LearnedFact> next(std::string_view after, const std::vector<LearnedFact>& facts);

}  // namespace HabitLearner
}  // namespace kelvo
