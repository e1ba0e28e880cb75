// The timeline of the working day: a fixed total order of context events, the fold of one
// event into the running context (`TimelineState`), and the cut of an event list into timed
// stretches that each carry the context in force (`TimelineSegment`).
//
// The learners read segments; the snapshot is computed from a state that its caller keeps up
// to date with `apply`. Pure functions over values, safe from any thread at the same time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Context/ContextModel.h"
#include "Context/ContextPrivacy.h"

namespace kelvo {

// An optional value that copies share: reads like std::optional<T> (test, `*`, `->`,
// `value_or`, comparison with a value or with nullopt), but a copy only counts a reference,
// so the many segments of a pass share the texts and display sets that did not change
// between them. Immutable once set; assign to replace.
template <class T>
class SharedValue {
 public:
  SharedValue() = default;
  SharedValue(std::nullopt_t) {}
  SharedValue(T value) : value_(std::make_shared<const T>(std::move(value))) {}
  SharedValue(const std::optional<T>& value) {
    if (value) value_ = std::make_shared<const T>(*value);
  }

  // Anything a T is made from ("text" for a SharedValue<std::string>).
  template <class U>
  requires(!std::is_same_v<std::remove_cvref_t<U>, SharedValue> &&
           !std::is_same_v<std::remove_cvref_t<U>, T> &&
           std::is_constructible_v<T, U&&>) SharedValue&
  operator=(U&& value) {
    value_ = std::make_shared<const T>(std::forward<U>(value));
    return *this;
  }

  explicit operator bool() const { return value_ != nullptr; }
  bool has_value() const { return value_ != nullptr; }
  const T& operator*() const { return *value_; }
  const T* operator->() const { return value_.get(); }
  template <class U>
  T value_or(U&& fallback) const {
    return value_ ? *value_ : T(std::forward<U>(fallback));
  }
  void reset() { value_.reset(); }
  operator std::optional<T>() const { return value_ ? std::optional<T>(*value_) : std::nullopt; }

  friend bool operator==(const SharedValue& a, const SharedValue& b) {
    if (!a.value_ || !b.value_) return !a.value_ && !b.value_;
    return a.value_ == b.value_ || *a.value_ == *b.value_;
  }
  friend bool operator==(const SharedValue& a, std::nullopt_t) { return !a.value_; }
  template <class U>
  requires(!std::is_same_v<U, SharedValue> && !std::is_same_v<U, std::nullopt_t> &&
           requires(const T& t, const U& u) { t == u; }) friend bool
  operator==(const SharedValue& a, const U& b) {
    return a.value_ && *a.value_ == b;
  }

 private:
  std::shared_ptr<const T> value_;
};

// The context folded from events up to one moment.
struct TimelineState {
  SharedValue<DisplaySet> displays;
  SharedValue<std::string> network;      // identifier of the current network
  SharedValue<std::string> networkName;  // its display name
  std::optional<bool> onBattery;         // absent until a power event is seen
  SharedValue<std::string> frontApp;     // bundle identifier
  SharedValue<std::string> frontAppName;
  SharedValue<std::string> windowTitle;
  SharedValue<ProjectRef> project;
  bool inCall = false;
  bool presenting = false;
  SharedValue<std::string> focus;  // absent when Focus is off
  bool asleep = false;
  std::optional<Date> frontSince;       // since when the front app has been in front unbroken
  std::optional<Date> projectSeen;      // when a window last resolved to a project
  SharedValue<std::string> projectApp;  // the app whose window did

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
