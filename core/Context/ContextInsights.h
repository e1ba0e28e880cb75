// What the learned facts lend to the rest of the assistant at one moment: the launcher's
// picks before any typing, the context factors with which it ranks apps and paths, the
// one-line digest of what was learned lately, and the usual level of a metric at an hour of
// the day.
//
// Pure functions over values (facts, snapshot, events); nothing here keeps state, takes a
// lock or reads the clock, so every function is safe from any thread at the same time.
// Minutes of the day, hours and weekdays are those of the calendar the caller passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Context/ContextModel.h"
#include "Platform/Calendar.h"

namespace kelvo {

// ---- Zero-query picks -------------------------------------------------------------------------

// One line the launcher offers before the user types: `id` is its stable key (one pick per
// id is ever listed), `factID` the learned fact behind it.
struct ContextPick {
  // What choosing the pick opens or runs.
  struct Target {
    struct App {
      std::string bundleID;
      bool operator==(const App&) const = default;
    };
    struct Folder {
      std::string path;
      bool operator==(const Folder&) const = default;
    };
    struct Action {
      std::string id;
      bool operator==(const Action&) const = default;
    };
    std::variant<App, Folder, Action> value;
    bool operator==(const Target&) const = default;
  };

  std::string id;
  std::string title;
  std::string reason;
  std::string icon;
  Target target;
  double score = 0;
  std::optional<std::string> factID;

  bool operator==(const ContextPick&) const = default;
};

namespace ContextPicks {

// Up to `limit` picks, highest score first: time routines due within half an hour of `now`,
// actions the user usually runs in the snapshot's context, the usual step after `lastStep`
// ("launch:" + bundle identifier, "action:" + action id, or another step text), and the
// current project's folder and first three apps. Forgotten facts give nothing; an app
// already in front is not offered again. A routine's distance from `now` is measured within
// the day, without wrapping at midnight; a routine whose stored minute lies more than 10^9
// minutes from zero gives no pick.
std::vector<ContextPick> zeroQuery(const ContextSnapshot& snapshot,
                                   const std::vector<LearnedFact>& facts,
                                   const std::optional<std::string>& lastStep, Date now,
                                   const calendar::Calendar& calendar, std::size_t limit);

}  // namespace ContextPicks

// ---- Ranking boosts ---------------------------------------------------------------------------

// Context factors for launcher candidates: 1.0 is neutral, more favours the candidate.
namespace ContextRanker {

// The time routines due within 30 minutes of `now` (no wrap at midnight), nearest first: the
// list `appBoost` consults. Compute it once per keystroke and hand it to the second overload
// when ranking many candidates.
std::vector<LearnedFact> dueRoutines(const std::vector<LearnedFact>& facts, Date now,
                                     const calendar::Calendar& calendar);

// The factor of an app: 1.5 for the current project's first app, 0.08 less for each later
// place in the project's app list (so below 1.0 from the eighth place on), plus 0.4 when a
// due app routine names it; 1.9 at most.
double appBoost(std::string_view bundleID, const ContextSnapshot& snapshot,
                const std::vector<LearnedFact>& facts, Date now,
                const calendar::Calendar& calendar);
// The same with the due routines computed beforehand by `dueRoutines` (same facts, `now` and
// calendar): the same factor, without finding the due routines again per candidate.
double appBoost(std::string_view bundleID, const ContextSnapshot& snapshot,
                const std::vector<LearnedFact>& facts, const std::vector<LearnedFact>& due);

// 1.6 for the current project's root folder and every path inside it, else 1.0. The root is
// compared as written: a root "/a/b/" does not hold the path "/a/b".
double pathBoost(std::string_view path, const ContextSnapshot& snapshot);

}  // namespace ContextRanker

// ---- Weekly digest ----------------------------------------------------------------------------

namespace ContextDigest {

// "This week Kelvo learned " + up to three of the facts first learned within the last `days`
// days before `now` (the surest first), + ", plus N more" when there are others, + ".";
// nothing when no fact that is not forgotten was learned in that time. A fact's learning
// time is its "_learnedAt" attribute (seconds since 1970 as a decimal number); a fact without
// a readable one is left out.
std::optional<std::string> weeklyLine(const std::vector<LearnedFact>& facts, Date now,
                                      std::int64_t days);

}  // namespace ContextDigest

// ---- Metric baselines -------------------------------------------------------------------------

// The usual level of one metric around an hour of the day: mean and population standard
// deviation of the readings taken within one hour of it (on the 24-hour circle). Equality is
// plain floating-point equality: a baseline holding NaN equals nothing.
struct ContextBaseline {
  double mean = 0;
  double deviation = 0;
  std::int64_t samples = 0;

  bool operator==(const ContextBaseline&) const = default;

  // The baseline of the metric events whose subject is exactly `metric` and that carry a
  // value, taken in the hour of `at`, the hour before and the hour after; nothing when fewer
  // than `minSamples` qualify. With no samples at all (`minSamples` 0 or less) mean and
  // deviation are NaN. An event whose time the calendar cannot read is no sample.
  static std::optional<ContextBaseline> compute(std::string_view metric,
                                                const std::vector<ContextEvent>& events, Date at,
                                                const calendar::Calendar& calendar,
                                                std::int64_t minSamples);

  // True when `reading` exceeds the mean by more than `sigmas` deviations and by more than a
  // tenth of |mean|; false whenever NaN takes part.
  bool isUnusuallyHigh(double reading, double sigmas) const;
};

}  // namespace kelvo
