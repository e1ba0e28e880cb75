// The timeline of the working day: a fixed total order of context events, the fold of one
// event into the running context (`TimelineState`), and the cut of an event list into timed
// stretches that each carry the context in force (`TimelineSegment`).
//
// The learners read segments; the snapshot is computed from a state that its caller keeps up
// to date with `apply`. Pure functions over values, safe from any thread at the same time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Context/ContextModel.h"
#include "Context/ContextPrivacy.h"

namespace kelvo {

// The context folded from events up to one moment.
struct TimelineState {
  std::optional<DisplaySet> displays;
  std::optional<std::string> network;      // identifier of the current network
  std::optional<std::string> networkName;  // its display name
  std::optional<bool> onBattery;           // absent until a power event is seen
  std::optional<std::string> frontApp;     // bundle identifier
  std::optional<std::string> frontAppName;
  std::optional<std::string> windowTitle;
  std::optional<ProjectRef> project;
  bool inCall = false;
  bool presenting = false;
  std::optional<std::string> focus;  // absent when Focus is off
  bool asleep = false;
  std::optional<Date> frontSince;         // since when the front app has been in front unbroken
  std::optional<Date> projectSeen;        // when a window last resolved to a project
  std::optional<std::string> projectApp;  // the app whose window did

  bool operator==(const TimelineState&) const = default;
};

// A stretch of time with the state in force from `start` to `end`.
struct TimelineSegment {
  Date start = 0;
  Date end = 0;
  TimelineState state;

  bool operator==(const TimelineSegment&) const = default;
  double duration() const { return end - start; }
};

namespace ContextTimeline {

// The longest pause (seconds) between two events that still joins them into one run.
inline constexpr double maxGap = 1800;
// The length credited to the last event of a run.
inline constexpr double trailingCredit = 300;
// How long a project outlives the last window that resolved to it.
inline constexpr double projectStickiness = 600;

// The events in timeline order: by time, then kind name, then subject, then detail (absent =
// empty), texts compared by code point after canonical composition; a stable sort.
std::vector<ContextEvent> ordered(std::vector<ContextEvent> events);

// Folds one event into `state`.
void apply(const ContextEvent& event, TimelineState& state);

// The segments of the events (any order), in time order, not overlapping. Events at or
// after a sleep yield none until a wake, app activation or window event.
std::vector<TimelineSegment> segments(const std::vector<ContextEvent>& events);
// The same over events already in timeline order (skips the sort).
std::vector<TimelineSegment> segmentsOfOrdered(const std::vector<ContextEvent>& events);

}  // namespace ContextTimeline
}  // namespace kelvo
