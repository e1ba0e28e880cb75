/*
 * Turns learned facts and the current context snapshot into launcher picks, ranking factors, a
 * one-sentence digest and a metric baseline. For the picks, four sources each add scored
 * candidates to one PickList; ordering, duplicate removal and the limit are applied once at the
 * end, so no source needs to know what another added. Two sources that name the same app or action
 * share an id on purpose, which lets the better score win. The ranking factors find due routines
 * with the same window as the picks. Picks and digest both sort through rankKey and break ties by
 * id, so the order does not depend on how the facts are arranged unless score and id both match.
 */
#include "Context/ContextInsights.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <utility>

#include "Context/ContextEngine.h"
#include "Context/ContextLearners.h"
#include "Platform/ClockText.h"
#include "Platform/NumberText.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// Minutes either side of now within which a time routine counts as due.
constexpr std::int64_t kDueWindow = 30;
// Stored minutes beyond this are no time of day at all; nothing sensible can be said of them.
constexpr std::int64_t kMinuteLimit = 1'000'000'000;

// A missing attribute equals nothing, not even an empty `value`.
bool attributeEquals(const LearnedFact& fact, const std::string& key, std::string_view value) {
  const std::string* text = fact.attribute(key);
  return text && *text == value;
}

// A score as a sort key: NaN ranks below everything, so the order stays a strict weak one.
double rankKey(double score) {
  // NaN and a true minus infinity get the same key, so callers fall through to their id tie-break.
  return std::isnan(score) ? -std::numeric_limits<double>::infinity() : score;
}

// The index of `item` among the non-empty ","-separated pieces of `list`.
std::optional<std::size_t> indexInList(std::string_view list, std::string_view item) {
  // Empty pieces do not advance the index: in "a,,b" the item "b" has index 1, which matches the
  // numbering that splitting into non-empty pieces would give.
  std::size_t index = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string_view::npos) end = list.size();
    if (end > start) {
      if (list.substr(start, end - start) == item) return index;
      ++index;
    }
    // After the last piece `end` is list.size(), so `start` becomes one past it and the loop ends.
    // An empty list takes one pass and finds nothing.
    start = end + 1;
  }
  return std::nullopt;
}

// Forgotten entries are skipped rather than ending the search, so a later live fact with the same
// id is still found. The pointer refers into `facts` and is valid only while that vector is
// unchanged.
const LearnedFact* liveFact(const std::vector<LearnedFact>& facts, const std::string& id) {
  for (const auto& fact : facts) {
    if (!fact.forgotten && fact.id == id) return &fact;
  }
  return nullptr;
}

// ---- Picks ----------------------------------------------------------------------------------

class PickList {
 public:
  // Only a reference is kept, so the snapshot must outlive the list.
  explicit PickList(const ContextSnapshot& snapshot) : snapshot_(snapshot) {}

  // False when no front app is known, so nothing is held back in that case.
  bool inFront(std::string_view bundleID) const {
    return snapshot_.frontApp && *snapshot_.frontApp == bundleID;
  }

  void add(std::string id, std::string title, std::string reason, const char* icon,
           ContextPick::Target target, double score, const LearnedFact& fact) {
    picks_.push_back(ContextPick{std::move(id), std::move(title), std::move(reason), icon,
                                 std::move(target), score, fact.id});
  }

  // Callable only on an rvalue because it moves the picks out; the list is spent afterwards.
  std::vector<ContextPick> best(std::size_t limit) && {
    // Sorting comes before duplicate removal, so the first pick met for an id is its best-scored
    // one. With equal score and id, the stable sort keeps the one added earlier.
    std::stable_sort(picks_.begin(), picks_.end(), [](const auto& a, const auto& b) {
      const double ka = rankKey(a.score);
      const double kb = rankKey(b.score);
      if (ka != kb) return ka > kb;
      return a.id < b.id;
    });
    std::vector<ContextPick> kept;
    std::set<std::string, std::less<>> seen;
    for (auto& pick : picks_) {
      if (kept.size() >= limit) break;
      // The set takes its own copy of the id, so moving the pick out afterwards leaves the lookup
      // intact. Duplicates do not use up the limit.
      if (seen.insert(pick.id).second) kept.push_back(std::move(pick));
    }
    return kept;
  }

 private:
  const ContextSnapshot& snapshot_;
  std::vector<ContextPick> picks_;
};

// Pinning replaces the confidence altogether. Callers pass a `pinned` value one above `offset`, so
// a pinned fact scores as an unpinned one with confidence 1 would: 3.0 against 2.0 + confidence
// for due routines.
double base(const LearnedFact& fact, double pinned, double offset) {
  return fact.pinned ? pinned : fact.confidence + offset;
}

std::string displayName(const LearnedFact& fact) {
  const std::string* name = fact.attribute("name");
  return name ? *name : fact.displayLabel();
}

// Offers the app and action routines due around `now`; a routine with another trigger, or none,
// gives no pick.
void routinesDueNow(PickList& picks, const std::vector<LearnedFact>& facts, Date now,
                    const calendar::Calendar& calendar) {
  const std::int64_t nowMinute = calendar.minuteOfDay(now);
  for (const auto& fact : RoutineLearner::due(facts, now, kDueWindow, calendar)) {
    const std::string* trigger = fact.attribute("trigger");
    if (!trigger) continue;
    const std::string* subjectText = fact.attribute("subject");
    const std::string subject = subjectText ? *subjectText : std::string();
    const std::string* minuteText = fact.attribute("minute");
    // A missing or unreadable minute counts as 0, which is midnight.
    const std::int64_t minute =
        (minuteText ? numbertext::parseInteger(*minuteText, 10) : std::nullopt).value_or(0);
    // The stored minute is outside input: keep the distance arithmetic far from overflow.
    if (minute > kMinuteLimit || minute < -kMinuteLimit) continue;

    std::string id;
    std::string title;
    ContextPick::Target target;
    if (*trigger == "app") {
      if (picks.inFront(subject)) continue;
      // The prefix is the one currentProject uses for apps, so an app that is both due and part of
      // the project is listed once.
      id = "ctx-app-" + subject;
      title = "Open " + displayName(fact);
      target.value = ContextPick::Target::App{subject};
    } else if (*trigger == "action") {
      id = "ctx-act-" + subject;
      title = displayName(fact);
      target.value = ContextPick::Target::Action{subject};
    } else {
      continue;
    }

    const std::string* daysText = fact.attribute("days");
    // Missing or unreadable day codes fall back to daily; this affects only the wording of the
    // reason, since the due routines have already been chosen.
    const auto days = RoutineLearner::Days::fromCode(daysText ? *daysText : "")
                          .value_or(RoutineLearner::Days{RoutineLearner::Days::Kind::daily, 0});
    const std::string when =
        "at " + ClockText::string(minute, calendar) + " " + days.phrase(calendar);
    // Closeness falls from 1.0 at the exact minute to 0.5 at 30 minutes away. With now at 545, a
    // routine at 560 and confidence 0.8, the distance is 15, closeness 0.75 and the score 0.75 +
    // 2.8 = 3.55.
    const std::int64_t distance = minute > nowMinute ? minute - nowMinute : nowMinute - minute;
    const double closeness = 1.0 - static_cast<double>(distance) / 60.0;
    picks.add(std::move(id), std::move(title), "You usually do this " + when,
              "clock.arrow.circlepath", std::move(target), closeness + base(fact, 3.0, 2.0), fact);
  }
}

// Matches action routines by their stored context tag instead of by time. The id has the form used
// for due actions, so a routine that is both due and usual here appears once, under its higher
// score.
void actionsUsualHere(PickList& picks, const std::vector<LearnedFact>& facts,
                      const ContextSnapshot& snapshot) {
  const auto tagList = snapshot.tags();
  const std::set<std::string, std::less<>> tags(tagList.begin(), tagList.end());
  for (const auto& fact : facts) {
    if (fact.forgotten || fact.kind != FactKind::routine) continue;
    if (!attributeEquals(fact, "trigger", "action")) continue;
    const std::string* context = fact.attribute("context");
    // An empty context is refused before the lookup, so a routine without a real context can never
    // match a tag.
    if (!context || context->empty() || !tags.contains(*context)) continue;
    const std::string* subject = fact.attribute("subject");
    if (!subject) continue;
    picks.add("ctx-act-" + *subject, fact.displayLabel(),
              "You usually do this " + RoutineLearner::phrase(*context), "wand.and.stars",
              {ContextPick::Target::Action{*subject}}, base(fact, 2.8, 1.8), fact);
  }
}

void usualNextStep(PickList& picks, const std::vector<LearnedFact>& facts,
                   const std::optional<std::string>& lastStep) {
  if (!lastStep) return;
  const auto habit = HabitLearner::next(*lastStep, facts);
  if (!habit) return;
  const std::string* step = habit->attribute("next");
  if (!step) return;
  ContextPick::Target target;
  // Both prefixes, "action:" and "launch:", are seven characters long, hence substr(7). Any other
  // step text has no target to open or run and gives no pick.
  if (step->starts_with("action:")) {
    target.value = ContextPick::Target::Action{step->substr(7)};
  } else if (step->starts_with("launch:")) {
    target.value = ContextPick::Target::App{step->substr(7)};
  } else {
    return;
  }
  const std::string* nextName = habit->attribute("nextName");
  picks.add("ctx-next-" + *step, nextName ? *nextName : *step, "Usually comes next",
            "arrow.turn.down.right", std::move(target), base(*habit, 2.5, 1.5), *habit);
}

// Needs a live fact with the project's id: a project whose fact was forgotten offers neither its
// folder nor its apps, even though the snapshot still names it.
void currentProject(PickList& picks, const std::vector<LearnedFact>& facts,
                    const ContextSnapshot& snapshot) {
  if (!snapshot.project) return;
  const ContextProject& project = *snapshot.project;
  const LearnedFact* fact = liveFact(facts, project.id);
  if (!fact) return;
  if (project.root && !project.root->empty()) {
    picks.add("ctx-folder-" + project.id, "Open " + project.name + " folder",
              "Your current project", "folder", {ContextPick::Target::Folder{*project.root}},
              base(*fact, 2.0, 1.0), *fact);
  }
  const std::string* appsText = fact->attribute("apps");
  const std::string* namesText = fact->attribute("appNames");
  const auto apps = splitNonEmpty(appsText ? *appsText : "", ',');
  const auto names = splitNonEmpty(namesText ? *namesText : "", ',');
  // The position counts apps skipped for being in front, so the names stay aligned.
  for (std::size_t j = 0; j < std::min<std::size_t>(apps.size(), 3); ++j) {
    const std::string& app = apps[j];
    if (picks.inFront(app)) continue;
    // Each later place costs 0.1, so list order survives the sort. With confidence 0.8 the three
    // apps score 1.7, 1.6 and 1.5, below the folder's 1.8. An app without a matching name shows
    // its identifier.
    picks.add("ctx-app-" + app, j < names.size() ? names[j] : app, "Part of " + project.name,
              "folder.badge.gearshape", {ContextPick::Target::App{app}},
              base(*fact, 1.9, 0.9) - 0.1 * static_cast<double>(j), *fact);
  }
}

// ---- Digest ---------------------------------------------------------------------------------

std::string phrase(const LearnedFact& fact) {
  // The const reference keeps the label alive until the function returns even if displayLabel()
  // yields a temporary; `first` below is a view into it.
  const std::string& name = fact.displayLabel();
  switch (fact.kind) {
    case FactKind::project:
      return "the " + name + " project";
    case FactKind::place:
      return "your " + (text::lowercased(name) == "desk" ? std::string("desk") : name) + " setup";
    case FactKind::mode:
    case FactKind::routine:
    case FactKind::habit:
      break;
  }
  // Only the first user-visible character is lowercased, so "Opens Mail" reads "opens Mail"
  // mid-sentence. The remainder is cut by the original character's byte length, because
  // lowercasing may change the number of bytes.
  const std::string_view first = text::graphemePrefix(name, 1);
  return text::lowercased(first) + name.substr(first.size());
}

}  // namespace

// ---- Zero-query picks -----------------------------------------------------------------------

namespace ContextPicks {

std::vector<ContextPick> zeroQuery(const ContextSnapshot& snapshot,
                                   const std::vector<LearnedFact>& facts,
                                   const std::optional<std::string>& lastStep, Date now,
                                   const calendar::Calendar& calendar, std::size_t limit) {
  if (limit == 0) return {};
  // The due routines and the habit lookup pass over forgotten facts themselves; the other
  // sources check the mark as they walk.
  PickList picks(snapshot);
  // The order of these calls matters only between picks equal in both score and id, where the
  // earlier source wins.
  routinesDueNow(picks, facts, now, calendar);
  actionsUsualHere(picks, facts, snapshot);
  usualNextStep(picks, facts, lastStep);
  currentProject(picks, facts, snapshot);
  return std::move(picks).best(limit);
}

}  // namespace ContextPicks

// ---- Ranking boosts -------------------------------------------------------------------------

namespace ContextRanker {

// Uses the window that zeroQuery uses, so an app offered as due is also the one boosted in
// ranking.
std::vector<LearnedFact> dueRoutines(const std::vector<LearnedFact>& facts, Date now,
                                     const calendar::Calendar& calendar) {
  return RoutineLearner::due(facts, now, kDueWindow, calendar);
}

double appBoost(std::string_view bundleID, const ContextSnapshot& snapshot,
                const std::vector<LearnedFact>& facts, Date now,
                const calendar::Calendar& calendar) {
  return appBoost(bundleID, snapshot, facts, dueRoutines(facts, now, calendar));
}

// Starts from neutral 1.0; the project place sets the factor and a due routine adds to it. A
// forgotten project fact gives no project part.
double appBoost(std::string_view bundleID, const ContextSnapshot& snapshot,
                const std::vector<LearnedFact>& facts, const std::vector<LearnedFact>& due) {
  double factor = 1.0;
  if (snapshot.project) {
    if (const LearnedFact* fact = liveFact(facts, snapshot.project->id)) {
      const std::string* apps = fact->attribute("apps");
      if (auto i = indexInList(apps ? *apps : "", bundleID)) {
        // Place 0 gives 1.5, place 2 gives 1.34 and place 7 gives 0.94. An app missing from the
        // list keeps 1.0.
        factor = (static_cast<double>(*i) * -0.08 + 0.5) + 1.0;
      }
    }
  }
  for (const auto& routine : due) {
    if (attributeEquals(routine, "trigger", "app") &&
        attributeEquals(routine, "subject", bundleID)) {
      // Added once, however many due routines name the app: 1.4 for a routine alone, 1.9 together
      // with first place in the project.
      factor += 0.4;
      break;
    }
  }
  return factor;
}

double pathBoost(std::string_view path, const ContextSnapshot& snapshot) {
  if (!snapshot.project || !snapshot.project->root || snapshot.project->root->empty()) {
    return 1.0;
  }
  const std::string& root = *snapshot.project->root;
  if (path == root) return 1.6;
  // A root ending in a slash already marks a folder boundary. Otherwise the character after the
  // root must be a slash, so that "/a/b" covers "/a/b/c" but not "/a/bc"; the size check comes
  // first so that character exists.
  if (root.ends_with('/')) return path.starts_with(root) ? 1.6 : 1.0;
  return path.size() > root.size() && path.starts_with(root) && path[root.size()] == '/' ? 1.6
                                                                                         : 1.0;
}

}  // namespace ContextRanker

// ---- Weekly digest --------------------------------------------------------------------------

namespace ContextDigest {

std::optional<std::string> weeklyLine(const std::vector<LearnedFact>& facts, Date now,
                                      std::int64_t days) {
  const Date since = now + static_cast<double>(days) * -86400.0;
  // Pointers into `facts` avoid copying whole facts for the sort; the vector is not altered while
  // they are in use.
  std::vector<const LearnedFact*> recent;
  for (const auto& fact : facts) {
    if (fact.forgotten) continue;
    const auto learned = learnedAt(fact);
    if (learned && *learned >= since) recent.push_back(&fact);
  }
  if (recent.empty()) return std::nullopt;
  std::stable_sort(recent.begin(), recent.end(), [](const LearnedFact* a, const LearnedFact* b) {
    const double ka = rankKey(a->confidence);
    const double kb = rankKey(b->confidence);
    if (ka != kb) return ka > kb;
    return a->id < b->id;
  });

  std::vector<std::string> phrases;
  for (std::size_t i = 0; i < std::min<std::size_t>(recent.size(), 3); ++i) {
    phrases.push_back(phrase(*recent[i]));
  }
  // At least one phrase exists here because an empty `recent` has already returned. Five facts
  // give "a, b and c, plus 2 more": the count is taken from all recent facts, not from the three
  // shown.
  std::string joined = phrases[0];
  if (phrases.size() == 2) joined += " and " + phrases[1];
  if (phrases.size() == 3) joined += ", " + phrases[1] + " and " + phrases[2];
  if (recent.size() > 3) joined += ", plus " + std::to_string(recent.size() - 3) + " more";
  return "This week Kelvo learned " + joined + ".";
}

}  // namespace ContextDigest

// ---- Metric baselines -----------------------------------------------------------------------

std::optional<ContextBaseline> ContextBaseline::compute(std::string_view metric,
                                                        const std::vector<ContextEvent>& events,
                                                        Date at, const calendar::Calendar& calendar,
                                                        std::int64_t minSamples) {
  // When the calendar cannot read `at`, no samples are gathered and the checks on `n` below decide
  // the result.
  const std::optional<int> hour = calendar.hour(at);
  std::vector<double> samples;
  if (hour) {
    for (const auto& event : events) {
      if (event.kind != ContextEvent::Kind::metric || !event.value || event.subject != metric) {
        continue;
      }
      const std::optional<int> h = calendar.hour(event.time);
      if (!h) continue;
      // The distance is taken the shorter way round the clock. Hours 23 and 0 differ by 23, and 24
      // - 23 = 1 lets the reading in; hours 21 and 23 differ by 2 and it stays out.
      const int d = std::abs(*h - *hour);
      if (std::min(d, 24 - d) < 2) samples.push_back(*event.value);
    }
  }
  const auto n = static_cast<std::int64_t>(samples.size());
  // Tested before the empty case, so the NaN baseline can arise only when `minSamples` is zero or
  // negative. The empty case must still return before the divisions by `n`.
  if (n < minSamples) return std::nullopt;
  if (n == 0) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return ContextBaseline{nan, nan, 0};
  }
  double sum = 0;
  for (double sample : samples) sum += sample;
  const double mean = sum / static_cast<double>(n);
  double squares = 0;
  for (double sample : samples) squares += (sample - mean) * (sample - mean);
  // Dividing by n rather than n - 1 makes a single sample give deviation 0. Readings 10, 12 and 14
  // give mean 12, squares 8 and deviation about 1.63.
  return ContextBaseline{mean, std::sqrt(squares / static_cast<double>(n)), n};
}

// The floor keeps a very steady metric from flagging tiny changes. With mean 50, deviation 1 and
// two sigmas the spread is 2 but the floor is 5, so a reading must exceed 55. A NaN reading fails
// the final comparison by itself.
bool ContextBaseline::isUnusuallyHigh(double reading, double sigmas) const {
  const double spread = deviation * sigmas;
  const double floor = 0.1 * std::abs(mean);
  if (std::isnan(spread) || std::isnan(floor)) return false;
  return reading > mean + std::max(spread, floor);
}

}  // namespace kelvo
