/*
 * Turns a history of context events into learned facts about places, modes, routines, projects and
 * habits, and reads such facts back to judge the present moment. LearnerInput puts the events in
 * time order once and derives segments and active days from them; each learner then groups that
 * shared input, drops groups with too little evidence and builds facts with a reason and a
 * confidence. The functions match, current, due, inactive and next work the other way, from facts
 * to an answer, and pass over forgotten facts. Both directions meet only in fact ids and attribute
 * texts, so a changed id prefix, attribute name or separator must change on both sides.
 */
#include "Context/ContextLearners.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <utility>

#include "Platform/ClockText.h"
#include "Platform/Memory.h"
#include "Platform/NumberFormat.h"
#include "Platform/NumberText.h"
#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

using Kind = ContextEvent::Kind;
using Attributes = std::map<std::string, std::string>;

// ---- Numbers in texts ---------------------------------------------------------------------

using numberformat::fixed;

// The nearest integer, halves away from zero, held to the range of int64 (NaN gives 0).
std::int64_t rounded(double value) {
  return numeric::saturating<std::int64_t>(std::round(value));
}

std::string decimal(std::int64_t value) {
  return std::to_string(value);
}

// The absolute difference, worked out in 128 bits because the difference of two int64 values can
// overflow. A result beyond the int64 range is held at its maximum, so callers can compare it with
// a limit even for extreme inputs.
std::int64_t distance(std::int64_t a, std::int64_t b) {
  const __int128 d = static_cast<__int128>(a) - b;
  const __int128 magnitude = d < 0 ? -d : d;
  return magnitude > std::numeric_limits<std::int64_t>::max()
             ? std::numeric_limits<std::int64_t>::max()
             : static_cast<std::int64_t>(magnitude);
}

// ---- Calendar helpers -----------------------------------------------------------------------

Date dayOf(const calendar::Calendar& cal, Date date) {
  // When the calendar gives no start of day, the instant itself serves as the day, so two such
  // instants count as two different days.
  return cal.startOfDay(date).value_or(date);
}

// An hour the calendar can't give becomes 0, which offHours below counts as night.
int hourOf(const calendar::Calendar& cal, Date date) {
  return cal.hour(date).value_or(0);
}

// ---- Timeline order in place ------------------------------------------------------------------

// Gives each run of events with equal times its timeline order (the order's remaining keys).
void orderTies(std::vector<ContextEvent>& events) {
  std::size_t start = 0;
  // The loop runs one step past the last event so that the final run is closed too. With no events
  // it never starts.
  for (std::size_t i = 1; i <= events.size(); ++i) {
    if (i < events.size() && events[i].time == events[start].time) continue;
    if (i - start > 1) {
      const auto first = events.begin() + static_cast<std::ptrdiff_t>(start);
      const auto end = events.begin() + static_cast<std::ptrdiff_t>(i);
      auto run = ContextTimeline::ordered(
          std::vector<ContextEvent>(std::make_move_iterator(first), std::make_move_iterator(end)));
      // The slots from first to end were emptied by the moves above, so the ordered run must hold
      // as many events as went in.
      std::move(run.begin(), run.end(), first);
    }
    start = i;
  }
}

// The events in timeline order, sorted where they lie. The order's first key is the time, so
// a stable sort by time alone leaves only the runs of equal times to the timeline's full
// order, and a month of events is never copied into a second list: filling that much fresh
// memory costs more than the sort itself. The engine reads its events in time order, which
// leaves nothing to move. A time that is not a number leaves it all to the timeline.
std::vector<ContextEvent> inTimelineOrder(std::vector<ContextEvent> events) {
  const std::size_t n = events.size();
  bool inOrder = true;
  for (std::size_t i = 0; i < n; ++i) {
    // Comparisons with NaN are all false, which would break the strict ordering std::sort relies
    // on.
    if (std::isnan(events[i].time)) return ContextTimeline::ordered(std::move(events));
    // The scan goes on after the first misplaced event, since a NaN further along must still be
    // found.
    if (i > 0 && events[i].time < events[i - 1].time) inOrder = false;
  }
  if (!inOrder) {
    // Sorting (time, position) pairs is a stable sort by time.
    std::vector<std::pair<Date, std::size_t>> order;
    memory::reserveLarge(order, n);
    for (std::size_t i = 0; i < n; ++i) order.emplace_back(events[i].time, i);
    std::sort(order.begin(), order.end());
    // Position j takes the event at order[j].second: follow each cycle of that permutation,
    // marking a position done by pointing it at itself.
    for (std::size_t start = 0; start < n; ++start) {
      // Either this event was in its place from the start or an earlier cycle has already put the
      // right one here.
      if (order[start].second == start) continue;
      // Times 3, 1, 2 give order positions 1, 2, 0. The event at 0 is held, 1 moves to 0, 2 moves
      // to 1, and position 2, whose source is the start of the cycle, takes the held event. Only
      // one event per cycle is outside the list at a time.
      ContextEvent held = std::move(events[start]);
      std::size_t j = start;
      while (true) {
        const std::size_t from = order[j].second;
        order[j].second = j;
        if (from == start) {
          events[j] = std::move(held);
          break;
        }
        events[j] = std::move(events[from]);
        j = from;
      }
    }
  }
  // Needs the list sorted by time, because it only looks at neighbours to find equal times.
  orderTies(events);
  return events;
}

}  // namespace

// ---- Learner input and phrases --------------------------------------------------------------

LearnerInput::LearnerInput(std::vector<ContextEvent> events, calendar::Calendar calendar, Date now)
    : events_(inTimelineOrder(std::move(events))),
      segments_(ContextTimeline::segmentsOfOrdered(events_)),
      calendar_(std::move(calendar)),
      now_(now) {
  // A day with nothing but metrics is not an active day, so it can't count against a routine in
  // timeRoutine. The member calendar_ is used here because the parameter has been moved from.
  for (const auto& event : events_) {
    if (event.kind != Kind::metric) activeDays_.insert(dayOf(calendar_, event.time));
  }
}

namespace ContextLearning {

// The unit is chosen from the unrounded value: 1500 seconds give 25 min, 5400 give 1.5 h and 43200
// give 12 h. NaN and negative lengths read as 0 min.
std::string hoursText(double seconds) {
  if (std::isnan(seconds) || seconds < 0) return "0 min";
  const double hours = seconds / 3600;
  if (hours < 1) return decimal(rounded(seconds / 60)) + " min";
  if (hours < 10) return fixed(hours, 1) + " h";
  return decimal(rounded(hours)) + " h";
}

std::string daysText(std::int64_t days) {
  return days == 1 ? "1 day" : decimal(days) + " days";
}

// Takes its own copy because it sorts. An empty list gives 0, and an even count gives the mean of
// the middle two: 540 and 545 sum to 1085 and give 542.
std::int64_t median(std::vector<std::int64_t> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  if (n % 2 == 1) return values[n / 2];
  // The sum of two int64 fits in 128 bits; the division truncates toward zero.
  const __int128 sum = static_cast<__int128>(values[n / 2 - 1]) + values[n / 2];
  return static_cast<std::int64_t>(sum / 2);
}

// Runs the five learners on the same input and joins their facts. The result is sorted by the
// numeric value of the kind, then the highest confidence, then the id, so reordering the FactKind
// values reorders the facts. Callers that take the first fitting fact, such as match, thereby get
// the more confident one.
std::vector<LearnedFact> learnAll(const LearnerInput& input) {
  std::vector<LearnedFact> facts;
  for (auto* learn : {PlaceLearner::learn, ModeLearner::learn, RoutineLearner::learn,
                      ProjectLearner::learn, HabitLearner::learn}) {
    auto some = learn(input);
    facts.insert(facts.end(), std::make_move_iterator(some.begin()),
                 std::make_move_iterator(some.end()));
  }
  std::stable_sort(facts.begin(), facts.end(), [](const LearnedFact& a, const LearnedFact& b) {
    if (a.kind != b.kind) return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    if (a.confidence != b.confidence) return a.confidence > b.confidence;
    return a.id < b.id;
  });
  return facts;
}

}  // namespace ContextLearning

using ContextLearning::daysText;
using ContextLearning::hoursText;
using ContextLearning::median;

// ---- Places ---------------------------------------------------------------------------------

namespace PlaceLearner {
namespace {

// Totals for one place, also used for the pool of short laptop-only places. battery and offHours
// are the parts of time, in seconds, that were spent in that condition. first and last start at
// opposite extremes so that the first segment sets both.
struct Bucket {
  double time = 0;
  double battery = 0;
  double offHours = 0;
  std::set<Date> days;
  Date first = distantFuture;
  Date last = distantPast;
  DisplaySet displays;
  std::optional<std::string> network;
  std::optional<std::string> networkName;
};

// Displays enter the key only when an external one is present; otherwise the network alone tells
// places apart, with a dash for none. One desk seen on two networks gives two buckets. The key
// becomes part of the fact id, so changing its form changes the ids of places.
std::string bucketKey(const DisplaySet& displays, const std::optional<std::string>& network) {
  const std::string n = network ? *network : "-";
  if (displays.hasExternal()) return "d:" + displays.signature() + "|n:" + n;
  return "n:" + n;
}

// Off hours are the weekend, the time before 06:00 and the time from 19:00, as hour 18 itself
// still counts as daytime. Only the start of a segment is judged, and the whole segment follows
// it. An unknown weekend counts as a working day.
bool offHours(const calendar::Calendar& cal, Date start) {
  const int hour = hourOf(cal, start);
  return hour < 6 || hour > 18 || cal.isWeekend(start).value_or(false);
}

}  // namespace

// Adds up segment time per bucket, then splits the buckets: those with enough evidence become
// candidates and get a label each, and the small laptop-only ones are pooled into a single roaming
// place. Segments without known displays are left out.
std::vector<LearnedFact> learn(const LearnerInput& input) {
  const auto& cal = input.calendar();
  std::map<std::string, Bucket> buckets;
  // Segments in a row share the texts that did not change between them, so the bucket, its
  // key and its latest displays and network are looked up again only when those change.
  Bucket* bucket = nullptr;
  const DisplaySet* bucketDisplays = nullptr;
  const std::string* bucketNetwork = nullptr;
  const std::string* bucketNetworkName = nullptr;
  for (const auto& segment : input.segments()) {
    const TimelineState& state = segment.state;
    if (!state.displays) continue;
    const DisplaySet* displays = &*state.displays;
    const std::string* network = state.network ? &*state.network : nullptr;
    // Addresses are compared, not contents. An equal text at another address only costs a second
    // lookup that ends in the same bucket.
    if (!bucket || displays != bucketDisplays || network != bucketNetwork) {
      // The pointer stays valid while more buckets are added, because std::map never moves its
      // entries.
      bucket = &buckets[bucketKey(*displays, state.network)];
      bucketDisplays = displays;
      bucketNetwork = network;
      // Forgetting the name makes the new bucket receive it below even when the name's text is the
      // same object as before, as when only the displays changed.
      bucketNetworkName = nullptr;
      bucket->displays = *displays;
      bucket->network = state.network;
    }
    const double d = segment.end - segment.start;
    bucket->time += d;
    // The battery state is optional, and an unknown state counts as not on battery.
    if (state.onBattery == true) bucket->battery += d;
    if (offHours(cal, segment.start)) bucket->offHours += d;
    bucket->days.insert(dayOf(cal, segment.start));
    bucket->first = std::min(bucket->first, segment.start);
    bucket->last = std::max(bucket->last, segment.end);
    if (state.networkName && &*state.networkName != bucketNetworkName) {
      bucketNetworkName = &*state.networkName;
      bucket->networkName = *bucketNetworkName;
    }
  }

  std::vector<std::pair<const std::string*, const Bucket*>> candidates;
  Bucket pool;
  for (const auto& [key, bucket] : buckets) {
    // A place of its own needs two hours in total, spread over at least two days.
    if (bucket.time >= 7200 && bucket.days.size() >= 2) {
      candidates.emplace_back(&key, &bucket);
    } else if (!bucket.displays.hasExternal()) {
      // Small laptop-only buckets are pooled, so several short stays on different networks can
      // together show a roaming user. Small buckets with an external display are dropped.
      pool.time += bucket.time;
      pool.days.insert(bucket.days.begin(), bucket.days.end());
      pool.first = std::min(pool.first, bucket.first);
      pool.last = std::max(pool.last, bucket.last);
    }
  }
  // The longest used place comes first, which decides who gets Home and who gets a label without a
  // qualifier. Equal times fall back to the key, so the result doesn't vary between runs.
  std::stable_sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
    if (a.second->time != b.second->time) return a.second->time > b.second->time;
    return *a.first < *b.first;
  });

  std::vector<LearnedFact> facts;
  bool namedHome = false;
  std::set<std::string> used;
  for (const auto& [key, bucket] : candidates) {
    const double t = bucket->time;
    // Candidates have at least 7200 seconds, so these divisions never meet a zero.
    const double batteryShare = bucket->battery / t;
    const double offShare = bucket->offHours / t;
    const bool external = bucket->displays.hasExternal();
    std::string label;
    ContextPlace::Kind kind = ContextPlace::Kind::other;
    // The order of the tests matters. An external display always makes a desk. Home goes to the
    // first laptop-only bucket that has a network and at least 40% off hours, for example 4 of 10
    // hours. Later buckets like it fall through to the battery test and then to the network test.
    if (external) {
      label = "Desk";
      kind = ContextPlace::Kind::desk;
    } else if (!namedHome && bucket->network && offShare >= 0.4) {
      label = "Home";
      kind = ContextPlace::Kind::home;
      namedHome = true;
    } else if (batteryShare >= 0.5) {
      label = "On the go";
      kind = ContextPlace::Kind::onTheGo;
    } else if (bucket->network) {
      label = "At " + bucket->networkName.value_or("a familiar network");
      kind = ContextPlace::Kind::other;
    } else {
      label = "On the go";
      kind = ContextPlace::Kind::onTheGo;
    }
    // A label already taken gets the network name in brackets, or failing that the display summary
    // for a desk and 2 for other places. The id comes from the bucket key and so stays distinct
    // whatever the label says.
    if (used.contains(label)) {
      std::string qualifier =
          bucket->networkName.value_or(external ? bucket->displays.summary() : std::string("2"));
      label += " (" + qualifier + ")";
    }
    used.insert(label);
    std::string where =
        external ? "with " + bucket->displays.summary() : std::string("on the laptop screen");
    if (bucket->networkName) where += " on " + *bucket->networkName;
    const auto days = static_cast<std::int64_t>(bucket->days.size());
    std::string reason =
        "Seen on " + daysText(days) + ", " + hoursText(t) + " in total, " + where + ".";
    // Time counts in full from 8 hours and days from 5. Two hours over five days give sqrt(7200 /
    // 28800) * 1 = 0.5, and the same two hours over only two days give 0.5 * 0.4 = 0.2.
    const double confidence =
        std::min(std::sqrt(t / 28800), 1.0) * std::min(static_cast<double>(days) / 5, 1.0);
    // match compares displays, network and placeKind as texts. A missing network is stored as an
    // empty text, the same form match gives to a missing network in its query.
    Attributes attributes{
        {"placeKind", std::string(toString(kind))},
        {"displays", bucket->displays.signature()},
        {"network", bucket->network.value_or("")},
        {"networkName", bucket->networkName.value_or("")},
        {"batteryShare", fixed(batteryShare, 2)},
    };
    facts.push_back(LearnedFact::make("place:" + *key, FactKind::place, label, std::move(reason),
                                      days, confidence, bucket->first, bucket->last,
                                      std::move(attributes)));
  }
  // The pool needs an hour over two days, and it is dropped when a candidate is already called On
  // the go. Its fact has no displays or network attribute, so match finds it by its fixed id.
  if (pool.time >= 3600 && pool.days.size() >= 2 && !used.contains("On the go")) {
    const auto days = static_cast<std::int64_t>(pool.days.size());
    facts.push_back(
        LearnedFact::make("place:roaming", FactKind::place, "On the go",
                          "Laptop only, away from your usual networks, on " + daysText(days) + ".",
                          days, std::min(static_cast<double>(days) / 5, 1.0), pool.first, pool.last,
                          {{"placeKind", "onTheGo"}}));
  }
  return facts;
}

// Finds the known place that fits the present surroundings, going from the closest kind of fit to
// looser ones. Within each kind the first fitting fact wins, so the order of the given facts
// decides.
std::optional<ContextPlace> match(const DisplaySet& displays,
                                  const std::optional<std::string>& network,
                                  std::optional<bool> onBattery,
                                  const std::vector<LearnedFact>& facts) {
  std::vector<const LearnedFact*> places;
  for (const auto& fact : facts) {
    if (fact.kind == FactKind::place && !fact.forgotten) places.push_back(&fact);
  }
  // Without a single remembered place there is no answer at all, not even the battery fallback at
  // the end.
  if (places.empty()) return std::nullopt;
  const std::string n = network.value_or("");
  const std::string s = displays.signature();
  auto equals = [](const LearnedFact& fact, const char* key, const std::string& value) {
    const std::string* found = fact.attribute(key);
    return found && *found == value;
  };
  auto firstWhere = [&](auto&& test) -> const LearnedFact* {
    for (const auto* fact : places) {
      if (test(*fact)) return fact;
    }
    return nullptr;
  };
  const LearnedFact* found = nullptr;
  if (displays.hasExternal()) {
    // With an external display there are three tries: the same displays on the same network, the
    // same displays on some other network, and last a desk known on this network, which covers a
    // monitor not seen there before.
    found = firstWhere(
        [&](const LearnedFact& f) { return equals(f, "displays", s) && equals(f, "network", n); });
    if (!found) found = firstWhere([&](const LearnedFact& f) { return equals(f, "displays", s); });
    if (!found) {
      found = firstWhere([&](const LearnedFact& f) {
        const std::string* signature = f.attribute("displays");
        return equals(f, "placeKind", "desk") &&
               DisplaySet::fromSignature(signature ? *signature : "").hasExternal() &&
               equals(f, "network", n);
      });
    }
  } else if (!n.empty()) {
    // Reached only with a network name that isn't empty, since an empty one would equal the stored
    // text of every place without a network. Desks are excluded because no external display is
    // attached now.
    found = firstWhere([&](const LearnedFact& f) {
      const std::string* kind = f.attribute("placeKind");
      return equals(f, "network", n) && (!kind || *kind != "desk");
    });
  }
  if (!found) found = firstWhere([](const LearnedFact& f) { return f.id == "place:roaming"; });
  if (!found) {
    // Running on battery is enough to assume roaming, though no fact backs it. The id is the same
    // one learn gives the pooled place.
    if (onBattery == true)
      return ContextPlace{"place:roaming", "On the go", ContextPlace::Kind::onTheGo};
    return std::nullopt;
  }
  // A missing or unknown kind text becomes other, so a fact is still usable when its kind can't be
  // read.
  const std::string* kind = found->attribute("placeKind");
  return ContextPlace{
      found->id, found->displayLabel(),
      contextPlaceKindFromString(kind ? *kind : "").value_or(ContextPlace::Kind::other)};
}

}  // namespace PlaceLearner

// ---- Modes ----------------------------------------------------------------------------------

namespace ModeLearner {
namespace {

// One unbroken spell of an app in front. time adds only the segments that counted, so it can be
// shorter than end minus start when a call or a presentation fell in between.
struct Stretch {
  std::string app;
  std::optional<std::string> name;
  Date start = 0;
  Date end = 0;
  double time = 0;
};

// Shared by deepWork and current, so that an app barred from learning is barred from live
// detection too.
bool neverDeep(const std::string& app) {
  return ignoredApps().contains(app) || notDeepWork().contains(app);
}

// Rebuilds stretches from segments and keeps those of at least 40 minutes. An app becomes a deep
// work fact when its long stretches fall on three or more days. A stretch counts for the day and
// minute it began.
void deepWork(const LearnerInput& input, std::vector<LearnedFact>& facts) {
  const auto& cal = input.calendar();
  std::vector<Stretch> stretches;
  // Maps an app and the moment it came to the front to a position in stretches. Positions are
  // stored rather than pointers because the vector moves its elements as it grows.
  std::map<std::pair<std::string, Date>, std::size_t> index;
  const std::string* stretchApp = nullptr;
  Date stretchSince = 0;
  std::size_t stretchIndex = 0;
  const std::string* checkedApp = nullptr;
  bool checkedNeverDeep = false;
  for (const auto& segment : input.segments()) {
    const TimelineState& state = segment.state;
    // Time in a call or while presenting is skipped without ending the stretch: if the app and its
    // frontSince are unchanged afterwards, the later segments join the same entry.
    if (state.inCall || state.presenting || !state.frontApp || !state.frontSince) continue;
    if (&*state.frontApp != checkedApp) {
      checkedApp = &*state.frontApp;
      checkedNeverDeep = neverDeep(*checkedApp);
    }
    if (checkedNeverDeep) continue;
    // Segments in a row mostly continue one stretch and share its app's text.
    const std::string* app = &*state.frontApp;
    if (app != stretchApp || *state.frontSince != stretchSince) {
      // The position stored is the one the next push_back will fill, so a fresh key must be
      // followed by that push at once.
      auto [it, fresh] = index.try_emplace({*app, *state.frontSince}, stretches.size());
      if (fresh) {
        stretches.push_back({*app, state.frontAppName, segment.start, segment.end, 0});
      }
      stretchApp = app;
      stretchSince = *state.frontSince;
      stretchIndex = it->second;
    }
    // Taken only after the push above, which may have moved the whole vector.
    Stretch& stretch = stretches[stretchIndex];
    stretch.time += segment.end - segment.start;
    stretch.end = std::max(stretch.end, segment.end);
    if (!stretch.name) stretch.name = state.frontAppName;
  }
  std::map<std::string, std::vector<const Stretch*>> byApp;
  for (const auto& stretch : stretches) {
    // The limit of 2400 seconds is the 40 min named in the reason text, so the two must change
    // together. The pointers stay valid because stretches no longer grows from here on.
    if (stretch.time >= 2400) byApp[stretch.app].push_back(&stretch);
  }
  for (const auto& [app, group] : byApp) {
    std::set<Date> days;
    std::vector<std::int64_t> minutes;
    double total = 0;
    Date first = distantFuture;
    Date last = distantPast;
    std::optional<std::string> name;
    for (const auto* stretch : group) {
      days.insert(dayOf(cal, stretch->start));
      minutes.push_back(cal.minuteOfDay(stretch->start));
      total += stretch->time;
      first = std::min(first, stretch->start);
      last = std::max(last, stretch->end);
      if (!name && stretch->name) name = stretch->name;
    }
    // Three days are the least, which gives a confidence of 3 / 6 = 0.5; six days or more give 1.
    // Many stretches on one day don't help.
    if (days.size() < 3) continue;
    const std::string appName = name.value_or(app);
    const auto dayCount = static_cast<std::int64_t>(days.size());
    const auto count = static_cast<std::int64_t>(group.size());
    std::string reason = decimal(count) + " stretches of 40+ min without switching away, on " +
                         daysText(dayCount) + ", " + hoursText(total) + " in total.";
    // current looks this id up by its app to lower its waiting time, so the prefix must stay the
    // same in both places.
    facts.push_back(LearnedFact::make("mode:deep:" + app, FactKind::mode, "Deep work in " + appName,
                                      std::move(reason), count,
                                      std::min(static_cast<double>(dayCount) / 6, 1.0), first, last,
                                      {{"mode", "deep"},
                                       {"app", app},
                                       {"appName", appName},
                                       {"minute", decimal(median(std::move(minutes)))}}));
  }
}

// Groups the starts of calls by the event's detail and needs three per group. The events are in
// time order, so the front and back of each group are its first and last call.
void calls(const LearnerInput& input, std::vector<LearnedFact>& facts) {
  const auto& cal = input.calendar();
  std::map<std::string, std::vector<Date>> groups;
  for (const auto& event : input.events()) {
    if (event.kind != Kind::call || event.subject != "start") continue;
    groups[event.detail.value_or("a call app")].push_back(event.time);
  }
  for (const auto& [key, times] : groups) {
    if (times.size() < 3) continue;
    std::set<Date> days;
    for (Date t : times) days.insert(dayOf(cal, t));
    const auto count = static_cast<std::int64_t>(times.size());
    facts.push_back(LearnedFact::make(
        "mode:call:" + text::lowercased(key), FactKind::mode, "Calls in " + key,
        decimal(count) + " calls on " + daysText(static_cast<std::int64_t>(days.size())) + ".",
        count, std::min(static_cast<double>(count) / 8, 1.0), times.front(), times.back(),
        {{"mode", "call"}, {"app", key}}));
  }
}

void presenting(const LearnerInput& input, std::vector<LearnedFact>& facts) {
  std::vector<const ContextEvent*> starts;
  for (const auto& event : input.events()) {
    if (event.kind == Kind::presenting && event.subject == "start") starts.push_back(&event);
  }
  if (starts.size() < 2) return;
  // The most frequent detail; of equally frequent ones the first seen.
  std::map<std::string, std::pair<std::size_t, std::size_t>> counts;  // count, first index
  for (std::size_t i = 0; i < starts.size(); ++i) {
    auto [it, fresh] = counts.try_emplace(starts[i]->detail.value_or(""), 0, i);
    ++it->second.first;
  }
  // Never null after the loop, since at least two starts give at least one detail, though it may
  // be empty. It points into counts, which must therefore outlive its use below.
  const std::string* how = nullptr;
  std::pair<std::size_t, std::size_t> best{0, 0};
  for (const auto& [detail, count] : counts) {
    // The map is walked in text order, so the index of the first use is needed to let the earliest
    // seen detail win a tie.
    if (!how || count.first > best.first ||
        (count.first == best.first && count.second < best.second)) {
      how = &detail;
      best = count;
    }
  }
  const auto count = static_cast<std::int64_t>(starts.size());
  facts.push_back(LearnedFact::make(
      "mode:presenting", FactKind::mode, how->empty() ? "Presenting" : "Presenting with " + *how,
      "You presented " + decimal(count) + " times.", count,
      std::min(static_cast<double>(count) / 5, 1.0), starts.front()->time, starts.back()->time,
      {{"mode", "presenting"}, {"how", *how}}));
}

// Takes the latest activity of each evening and asks whether those times lie close together. It
// needs five evenings that ended at 17:00 or later and a median distance from their middle of no
// more than an hour.
void windingDown(const LearnerInput& input, std::vector<LearnedFact>& facts) {
  const auto& cal = input.calendar();
  // Activity until 04:00 belongs to the evening before.
  std::map<Date, Date> lastPerEvening;
  for (const auto& event : input.events()) {
    if (event.kind == Kind::sleep || event.kind == Kind::metric) continue;
    // Going back 14400 seconds moves the day's border to 04:00: activity at 01:30 on Tuesday
    // becomes 21:30 on Monday and so counts for Monday evening.
    const Date evening = dayOf(cal, event.time - 14400);
    auto [it, fresh] = lastPerEvening.try_emplace(evening, event.time);
    if (!fresh) it->second = std::max(it->second, event.time);
  }
  std::vector<std::int64_t> values;
  Date first = distantFuture;
  Date last = distantPast;
  for (const auto& [evening, latest] : lastPerEvening) {
    first = std::min(first, latest);
    last = std::max(last, latest);
    std::int64_t m = cal.minuteOfDay(latest);
    // Minutes after midnight are carried on past 1440, so 00:30 becomes 1470 and sorts after 23:30
    // at 1410. Without this the median would mix both ends of the day.
    if (m < 240) m += 1440;
    // A last activity before 17:00 says nothing about the evening, so it is left out of the
    // values, though first and last above still include it.
    if (m >= 1020) values.push_back(m);
  }
  if (values.size() < 5) return;
  const std::int64_t med = median(values);
  std::vector<std::int64_t> distances;
  for (std::int64_t v : values) distances.push_back(distance(v, med));
  // The median of the distances keeps one odd night from spoiling the result. The values 1380,
  // 1390, 1400, 1410 and 1500 have the median 1400 and the distances 20, 10, 0, 10 and 100, whose
  // median is 10.
  const std::int64_t spread = median(std::move(distances));
  if (spread > 60) return;
  // Brings a minute past midnight back to the clock, so 1470 becomes 30.
  const std::int64_t minute = ((med % 1440) + 1440) % 1440;
  const std::string clock = ClockText::string(minute, cal);
  const auto count = static_cast<std::int64_t>(values.size());
  // Confidence grows up to ten evenings and shrinks with the spread: five evenings with a spread
  // of 30 give 0.5 * (1 - 30 / 120) = 0.375. The reason never claims better than 5 min.
  facts.push_back(LearnedFact::make(
      "mode:winddown", FactKind::mode, "Winding down around " + clock,
      "On " + decimal(count) + " evenings you stopped within about " +
          decimal(std::max<std::int64_t>(spread, 5)) + " min of " + clock + ".",
      count,
      std::min(static_cast<double>(count) / 10, 1.0) * (1 - static_cast<double>(spread) / 120),
      first, last, {{"mode", "winddown"}, {"minute", decimal(minute)}}));
}

}  // namespace

// These apps are barred from deep work and can't trigger a routine. Habit steps don't consult the
// list, so launching one of them can still be part of a habit.
const std::set<std::string, std::less<>>& ignoredApps() {
  static const std::set<std::string, std::less<>> apps = {"com.apple.loginwindow",
                                                          "com.apple.finder", "app.kelvo.Kelvo",
                                                          "com.apple.ScreenSaver.Engine"};
  return apps;
}

// Barred from deep work only; these apps can still trigger routines. Entries are compared as whole
// identifiers, so a variant of an app with another identifier needs its own entry.
const std::set<std::string, std::less<>>& notDeepWork() {
  static const std::set<std::string, std::less<>> apps = {"com.apple.Safari",
                                                          "com.google.Chrome",
                                                          "company.thebrowser.Browser",
                                                          "org.mozilla.firefox",
                                                          "com.microsoft.edgemac",
                                                          "com.brave.Browser",
                                                          "com.tinyspeck.slackmacgap",
                                                          "com.apple.MobileSMS",
                                                          "com.hnc.Discord",
                                                          "us.zoom.xos",
                                                          "com.microsoft.teams2",
                                                          "com.apple.FaceTime",
                                                          "com.apple.mail",
                                                          "com.apple.Music",
                                                          "com.spotify.client",
                                                          "com.apple.TV"};
  return apps;
}

std::vector<LearnedFact> learn(const LearnerInput& input) {
  std::vector<LearnedFact> facts;
  deepWork(input, facts);
  calls(input, facts);
  presenting(input, facts);
  windingDown(input, facts);
  return facts;
}

// Picks one mode by rank: presenting beats a call, a call beats deep work, and deep work beats
// winding down. Learned facts only shorten the wait for deep work and make winding down possible;
// the first two come straight from the arguments.
ContextMode current(bool inCall, bool presenting, const std::optional<std::string>& frontApp,
                    std::optional<Date> frontSince, const std::vector<LearnedFact>& facts, Date now,
                    const calendar::Calendar& calendar) {
  if (presenting) return {ContextMode::Presenting{}};
  if (inCall) return {ContextMode::Call{}};
  if (frontApp && frontSince && !neverDeep(*frontApp)) {
    const std::string id = "mode:deep:" + *frontApp;
    const bool learned = std::any_of(facts.begin(), facts.end(), [&](const LearnedFact& f) {
      return f.id == id && !f.forgotten;
    });
    // An app with a remembered deep work fact counts after 15 minutes in front, any other only
    // after 45. At 20 minutes the answer thus depends on whether the fact exists and isn't
    // forgotten.
    if (now - *frontSince >= (learned ? 900.0 : 2700.0)) {
      return {ContextMode::DeepWork{*frontApp}};
    }
  }
  auto winddown = std::find_if(facts.begin(), facts.end(), [](const LearnedFact& f) {
    return f.id == "mode:winddown" && !f.forgotten;
  });
  if (winddown != facts.end()) {
    const std::string* text = winddown->attribute("minute");
    // A missing or unreadable minute means no winding down, and the mode stays normal.
    if (auto w = text ? numbertext::parseInteger(*text, 10) : std::nullopt) {
      // The stored minute is outside input: widen before shifting and comparing.
      __int128 n = calendar.minuteOfDay(now);
      __int128 wShifted = *w;
      // The same shift past midnight as in windingDown, applied to both sides so that they compare
      // on one scale.
      if (n < 240) n += 1440;
      if (wShifted < 240) wShifted += 1440;
      // The window runs from 45 minutes before to 90 after. For 23:30, minute 1410, it spans 1365
      // to 1500, which is 22:45 to 01:00, and 00:30 counts as 1470 and lies inside.
      if (wShifted - 45 <= n && n <= wShifted + 90) return {ContextMode::WindingDown{}};
    }
  }
  return {ContextMode::Normal{}};
}

}  // namespace ModeLearner

// ---- Routines -------------------------------------------------------------------------------

namespace RoutineLearner {
namespace {

// A lower number wins in contextRoutine. Tags not named here, such as those for places and
// projects, share the last rank and are told apart by their counts.
int tagPriority(const std::string& tag) {
  if (tag == "call") return 0;
  if (tag == "presenting") return 1;
  if (tag == "deep") return 2;
  if (tag == "winddown") return 3;
  return 9;
}

// Gives the group an event belongs to, or nothing for kinds that can't start a routine. Launching
// and activating an app share one key and so count as the same trigger. The prefix keeps an app
// and an action with the same subject apart.
std::optional<Trigger> trigger(const ContextEvent& event) {
  const std::string name = event.detail.value_or(event.subject);
  switch (event.kind) {
    case Kind::appActivated:
    case Kind::appLaunched:
      if (ModeLearner::ignoredApps().contains(event.subject)) return std::nullopt;
      return Trigger{"app:" + event.subject, "app", event.subject, name};
    case Kind::calendar:
      return Trigger{"cal:" + event.subject, "calendar", event.subject, name};
    case Kind::action:
      return Trigger{"action:" + event.subject, "action", event.subject, name};
    default:
      return std::nullopt;
  }
}

}  // namespace

// In learn, an action tied to one of these tags is reported by its context and not by its clock
// time. They are the same four tags that tagPriority ranks.
const std::set<std::string, std::less<>>& modeTags() {
  static const std::set<std::string, std::less<>> tags = {"call", "presenting", "deep", "winddown"};
  return tags;
}

// Reads back what code writes: a word, or a weekday number from 1 to 7. Other texts give no value,
// which makes due skip the fact.
std::optional<Days> Days::fromCode(std::string_view code) {
  if (code == "weekdays") return Days{Kind::weekdays, 0};
  if (code == "weekends") return Days{Kind::weekends, 0};
  if (code == "daily") return Days{Kind::daily, 0};
  auto n = numbertext::parseInteger(code, 10);
  if (!n || *n < 1 || *n > 7) return std::nullopt;
  return Days{Kind::weekday, static_cast<int>(*n)};
}

std::string Days::code() const {
  switch (kind) {
    case Kind::weekday:
      return std::to_string(weekday);
    case Kind::weekdays:
      return "weekdays";
    case Kind::weekends:
      return "weekends";
    case Kind::daily:
      break;
  }
  return "daily";
}

std::string Days::phrase(const calendar::Calendar& calendar) const {
  switch (kind) {
    case Kind::weekday: {
      std::string name = calendar.weekdayName(weekday);
      // Only numbers 1...7 are ever made; a calendar without a name for one still reads.
      if (name.empty()) return "on weekday " + std::to_string(weekday);
      return "on " + name + "s";
    }
    case Kind::weekdays:
      return "on weekdays";
    case Kind::weekends:
      return "on weekends";
    case Kind::daily:
      break;
  }
  return "every day";
}

bool Days::matches(Date date, const calendar::Calendar& calendar) const {
  switch (kind) {
    case Kind::weekday:
      return calendar.weekdayNumber(date) == weekday;
    case Kind::weekdays:
      return calendar.isWeekdayDate(date);
    // Weekends are exactly the dates isWeekdayDate denies, so each date matches one of the two
    // kinds and never both.
    case Kind::weekends:
      return !calendar.isWeekdayDate(date);
    case Kind::daily:
      break;
  }
  return true;
}

// Turns a context tag into words for labels and reasons. Known tags have fixed phrases, a tag such
// as project:site reads as in site, and an unknown tag still gives a readable text.
std::string phrase(std::string_view tag) {
  static const std::map<std::string, std::string, std::less<>> phrases = {
      {"call", "during calls"},       {"presenting", "while presenting"},
      {"deep", "during deep work"},   {"winddown", "in the evening"},
      {"place:desk", "at your desk"}, {"place:home", "at home"},
      {"place:onTheGo", "on the go"}};
  if (auto it = phrases.find(tag); it != phrases.end()) return it->second;
  constexpr std::string_view project = "project:";
  if (tag.starts_with(project)) return "in " + std::string(tag.substr(project.size()));
  return "when " + std::string(tag);
}

// Looks for a clock time at which the trigger recurs. It takes the first use of each day, finds
// the densest group of minutes, works out which days the group falls on, and compares the hits
// with the active days on which it could have happened. It gives nothing when a step finds too
// little evidence.
std::optional<LearnedFact> timeRoutine(const std::string& key, const Trigger& trigger,
                                       const std::vector<const ContextEvent*>& events,
                                       const LearnerInput& input) {
  const auto& cal = input.calendar();
  // Days in time order, each with its earliest use.
  std::map<Date, Date> earliest;
  Date first = distantFuture;
  Date last = distantPast;
  for (const auto* event : events) {
    // Later uses on the same day are ignored, so an app opened twenty times in one day counts
    // once.
    auto [it, fresh] = earliest.try_emplace(dayOf(cal, event->time), event->time);
    if (!fresh) it->second = std::min(it->second, event->time);
    first = std::min(first, event->time);
    last = std::max(last, event->time);
  }
  if (earliest.size() < 4) return std::nullopt;
  struct Use {
    Date day;
    std::int64_t minute;
  };
  std::vector<Use> uses;
  for (const auto& [day, time] : earliest) uses.push_back({day, cal.minuteOfDay(time)});

  std::vector<Use> best;
  // Each use is tried as the centre of a window reaching tolerance minutes to both sides, and the
  // fullest window is kept. On a tie the earlier day's window stays.
  for (const auto& use : uses) {
    std::vector<Use> window;
    for (const auto& other : uses) {
      if (distance(other.minute, use.minute) <= tolerance) window.push_back(other);
    }
    if (window.size() > best.size()) best = std::move(window);
  }
  // The window needs four days and 60% of all days of use: with ten days of use, at least six must
  // lie near the same time.
  if (best.size() < 4 ||
      static_cast<double>(best.size()) / static_cast<double>(uses.size()) < 0.6) {
    return std::nullopt;
  }
  std::vector<std::int64_t> minutes;
  for (const auto& use : best) minutes.push_back(use.minute);
  const std::int64_t m = median(minutes);
  std::vector<Use> core;
  // A window may be twice the tolerance wide, and its median needn't be the centre it was built
  // around. Filtering again makes the reason true, which promises that each counted use lies
  // within the tolerance of the stated time.
  for (const auto& use : best) {
    if (distance(use.minute, m) <= tolerance) core.push_back(use);
  }
  if (core.size() < 4) return std::nullopt;
  const auto n = static_cast<std::int64_t>(core.size());

  Days days;
  const int weekday = cal.weekdayNumber(core.front().day);
  // One shared weekday is the narrowest pattern and is tested first. Otherwise the share of
  // weekdays decides: 9 of 10 gives weekdays, 1 of 10 gives weekends, and 8 of 10 gives daily.
  if (std::all_of(core.begin(), core.end(),
                  [&](const Use& u) { return cal.weekdayNumber(u.day) == weekday; })) {
    days = {Days::Kind::weekday, weekday};
  } else {
    const auto onWeekdays = std::count_if(core.begin(), core.end(),
                                          [&](const Use& u) { return cal.isWeekdayDate(u.day); });
    const double share = static_cast<double>(onWeekdays) / static_cast<double>(n);
    days.kind = share >= 0.9 ? Days::Kind::weekdays
                             : (share <= 0.1 ? Days::Kind::weekends : Days::Kind::daily);
  }
  const Date firstCoreDay =
      std::min_element(core.begin(), core.end(), [](const Use& a, const Use& b) {
        return a.day < b.day;
      })->day;
  std::int64_t matching = 0;
  // Counting starts at the first day of the core, so days before the routine began don't weigh
  // against it. Days without activity are not in the set and don't either.
  for (auto it = input.activeDays().lower_bound(firstCoreDay); it != input.activeDays().end();
       ++it) {
    if (days.matches(*it, cal)) ++matching;
  }
  // The core can hold days outside the chosen pattern: of ten uses with nine on weekdays, only
  // nine days may match. Taking the larger number keeps the share at 1 or below.
  const std::int64_t possible = std::max(matching, n);
  const double share = static_cast<double>(n) / static_cast<double>(possible);
  if (share < 0.5) return std::nullopt;

  const std::string clock = ClockText::string(m, cal);
  std::string label = trigger.name + " at " + clock + " " + days.phrase(cal);
  std::string reason = "Happened within " + decimal(tolerance) + " min of " + clock + " on " +
                       decimal(n) + " of " + decimal(possible) + " " +
                       (days.kind == Days::Kind::daily ? "days" : "matching days") + ".";
  // Four uses on five possible days give 0.8 * sqrt(4 / 6), about 0.65. From six uses on, the
  // share alone decides.
  const double confidence = share * std::sqrt(std::min(static_cast<double>(n) / 6, 1.0));
  // due reads minute and days from these attributes. first and last cover all uses of the trigger,
  // not only those in the core.
  return LearnedFact::make("routine:" + key, FactKind::routine, std::move(label), std::move(reason),
                           n, confidence, first, last,
                           {{"trigger", trigger.kind},
                            {"subject", trigger.subject},
                            {"name", trigger.name},
                            {"minute", decimal(m)},
                            {"days", days.code()}});
}

// Looks for a situation that most uses of the trigger share. Without one it still returns a fact,
// with an empty context, that only says how often the trigger was used.
std::optional<LearnedFact> contextRoutine(const std::string& key, const Trigger& trigger,
                                          const std::vector<const ContextEvent*>& events,
                                          const LearnerInput& input) {
  const auto& cal = input.calendar();
  const auto n = static_cast<std::int64_t>(events.size());
  std::set<Date> days;
  std::map<std::string, std::int64_t> counts;
  for (const auto* event : events) {
    days.insert(dayOf(cal, event->time));
    auto tags = event->contextTags();
    // Sorting and removing repeats lets an event count once per tag, so a count can never exceed
    // the number of events.
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    for (auto& tag : tags) ++counts[std::move(tag)];
  }
  // Past this point there are at least three events, which the divisions by n and the calls to
  // front and back rely on.
  if (n < 3 || days.size() < 2) return std::nullopt;
  const std::string* chosen = nullptr;
  std::int64_t chosenCount = 0;
  for (const auto& [tag, count] : counts) {  // in text order, so the first of a tie stays
    if (static_cast<double>(count) / static_cast<double>(n) < 0.75) continue;
    // A better rank beats a higher count: call on 75% of the uses wins over place:home on all of
    // them. Counts only decide between tags of equal rank.
    if (!chosen || tagPriority(tag) < tagPriority(*chosen) ||
        (tagPriority(tag) == tagPriority(*chosen) && count > chosenCount)) {
      chosen = &tag;
      chosenCount = count;
    }
  }
  const double share = chosen ? static_cast<double>(chosenCount) / static_cast<double>(n) : 1.0;
  std::string label = trigger.name;
  std::string reason = "You did this " + decimal(n) + " times on " +
                       daysText(static_cast<std::int64_t>(days.size()));
  if (chosen) {
    label += " " + phrase(*chosen);
    reason += ", " + decimal(rounded(share * 100)) + "% of them " + phrase(*chosen);
  }
  reason += ".";
  // Four uses, three of them with the chosen tag, give 4 / 5 * 0.75 = 0.6. Without a tag the share
  // is 1 and only the number of uses matters.
  return LearnedFact::make("routine:" + key, FactKind::routine, std::move(label), std::move(reason),
                           n, std::min(static_cast<double>(n) / 5, 1.0) * share,
                           events.front()->time, events.back()->time,
                           {{"trigger", trigger.kind},
                            {"subject", trigger.subject},
                            {"name", trigger.name},
                            {"context", chosen ? *chosen : std::string()}});
}

// Groups events by trigger and gives each group at most one fact. For an action, a context that is
// a mode wins, then a clock time, then whatever else contextRoutine found. Other triggers can only
// get a timed routine.
std::vector<LearnedFact> learn(const LearnerInput& input) {
  struct Group {
    Trigger trigger;
    std::vector<const ContextEvent*> events;
  };
  std::map<std::string, Group> groups;
  for (const auto& event : input.events()) {
    auto t = trigger(event);
    if (!t) continue;
    auto it = groups.find(t->key);
    // The trigger of the first event stands for the whole group, so its name is the one shown even
    // if later events carry another. The stored pointers lead into the input's events, which
    // outlive this call.
    if (it == groups.end()) it = groups.emplace(t->key, Group{*t, {}}).first;
    it->second.events.push_back(&event);
  }
  std::vector<LearnedFact> facts;
  for (const auto& [key, group] : groups) {
    std::optional<LearnedFact> context;
    if (group.trigger.kind == "action") {
      context = contextRoutine(key, group.trigger, group.events, input);
      // at throws when the key is absent, so contextRoutine must go on writing context even when
      // no tag was chosen.
      if (context && modeTags().contains(context->attributes.at("context"))) {
        facts.push_back(std::move(*context));
        continue;
      }
    }
    if (auto timed = timeRoutine(key, group.trigger, group.events, input)) {
      facts.push_back(std::move(*timed));
    } else if (context) {
      facts.push_back(std::move(*context));
    }
  }
  return facts;
}

// Gives the timed routines whose minute lies within window minutes of now, before or after, and
// whose days include today, nearest first. Routines at equal distance keep the order of the given
// facts.
std::vector<LearnedFact> due(const std::vector<LearnedFact>& facts, Date now, std::int64_t window,
                             const calendar::Calendar& calendar) {
  const std::int64_t n = calendar.minuteOfDay(now);
  std::vector<std::pair<std::int64_t, const LearnedFact*>> kept;
  for (const auto& fact : facts) {
    if (fact.kind != FactKind::routine || fact.forgotten) continue;
    const std::string* minute = fact.attribute("minute");
    // Routines made by contextRoutine carry no minute and are never due by the clock.
    if (!minute || minute->empty()) continue;
    auto m = numbertext::parseInteger(*minute, 10);
    const std::string* code = fact.attribute("days");
    auto days = Days::fromCode(code ? *code : "");
    if (!m || !days || !days->matches(now, calendar)) continue;
    // The stored minute can be any int64 value, and distance copes with that without overflowing.
    const std::int64_t d = distance(*m, n);
    if (d <= window) kept.emplace_back(d, &fact);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<LearnedFact> out;
  for (const auto& [d, fact] : kept) out.push_back(*fact);
  return out;
}

}  // namespace RoutineLearner

// ---- Projects -------------------------------------------------------------------------------

namespace ProjectLearner {

// Adds up time, days and apps per project key, counts screenshots and copies from the tags of
// events, and joins the two by key. Projects below half an hour or seen on a single day are left
// out.
std::vector<LearnedFact> learn(const LearnerInput& input) {
  const auto& cal = input.calendar();
  struct Acc {
    std::string name;
    std::optional<std::string> root;
    double time = 0;
    std::set<Date> days;
    std::map<std::string, double> apps;
    std::map<std::string, std::string> appNames;
    Date first = distantFuture;
    Date last = distantPast;
  };
  std::map<std::string, Acc> accs;
  // Segments in a row share their project; taking it in again changes nothing.
  const ProjectRef* taken = nullptr;
  Acc* current = nullptr;
  for (const auto& segment : input.segments()) {
    const TimelineState& state = segment.state;
    if (!state.project) continue;
    const ProjectRef& p = *state.project;
    // Compared by address, so a run of segments with the same project skips the lookup. The
    // pointer into accs stays valid because std::map doesn't move its entries.
    if (&p != taken) {
      taken = &p;
      current = &accs[p.key];
      Acc& acc = *current;
      // Capitals win over an all-lower-case name, never the reverse.
      if (acc.name.empty() || (p.name != acc.name && p.name != text::lowercased(p.name) &&
                               acc.name == text::lowercased(acc.name))) {
        // Once a name with capitals is stored it stays, even if another spelling with capitals
        // turns up later.
        acc.name = p.name;
      }
      // The latest known root wins, and a segment without one doesn't erase it.
      if (p.root) acc.root = p.root;
    }
    Acc& acc = *current;
    const double d = segment.end - segment.start;
    acc.time += d;
    acc.days.insert(dayOf(cal, segment.start));
    // App time counts only while the front app is also the projectApp. The project's own time
    // above grows either way, so the app times can add up to less than the total.
    if (state.frontApp && state.projectApp && *state.frontApp == *state.projectApp) {
      acc.apps[*state.frontApp] += d;
      if (state.frontAppName) acc.appNames[*state.frontApp] = *state.frontAppName;
    }
    acc.first = std::min(acc.first, segment.start);
    acc.last = std::max(acc.last, segment.end);
  }

  // Screenshots and copies per project tag, counted once.
  std::map<std::string, std::pair<std::int64_t, std::int64_t>, std::less<>> tagged;
  for (const auto& event : input.events()) {
    if (event.kind != Kind::capture && event.kind != Kind::copy) continue;
    auto tags = event.contextTags();
    std::sort(tags.begin(), tags.end());
    tags.erase(std::unique(tags.begin(), tags.end()), tags.end());
    // An event that carries several project tags counts for each of those projects.
    for (const auto& tag : tags) {
      if (!tag.starts_with("project:")) continue;
      auto& counts = tagged[tag];
      ++(event.kind == Kind::capture ? counts.first : counts.second);
    }
  }

  std::vector<LearnedFact> facts;
  for (const auto& [key, acc] : accs) {
    if (acc.time < 1800 || acc.days.size() < 2) continue;
    // An app must reach 5% of the project's time and at least 10 minutes. For a project of 10
    // hours the floor is 1800 seconds; below 12000 seconds in total the fixed 600 applies.
    const double floor = std::max(0.05 * acc.time, 600.0);
    std::vector<std::pair<std::string, double>> apps;
    for (const auto& [id, seconds] : acc.apps) {
      if (seconds >= floor) apps.emplace_back(id, seconds);
    }
    std::stable_sort(apps.begin(), apps.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    if (apps.size() > 5) apps.resize(5);
    std::vector<std::string> ids;
    std::vector<std::string> names;
    // Both lists are filled in step, so the same position in ids and names means the same app. An
    // app without a known name is listed by its id.
    for (const auto& [id, seconds] : apps) {
      ids.push_back(id);
      auto name = acc.appNames.find(id);
      names.push_back(name == acc.appNames.end() ? id : name->second);
    }
    // The tag must carry the same key as the segment's project, or the counts stay at 0.
    auto counts = tagged.find("project:" + key);
    const std::int64_t captures = counts == tagged.end() ? 0 : counts->second.first;
    const std::int64_t copies = counts == tagged.end() ? 0 : counts->second.second;
    const auto days = static_cast<std::int64_t>(acc.days.size());
    std::string reason =
        "Worked on it on " + daysText(days) + ", " + hoursText(acc.time) + " in total";
    if (!names.empty()) reason += ", in " + text::joined(names, ", ");
    if (captures > 0) {
      reason += ", " + decimal(captures) + " screenshot" + (captures == 1 ? "" : "s");
    }
    reason += ".";
    facts.push_back(
        LearnedFact::make("project:" + key, FactKind::project, acc.name, std::move(reason), days,
                          std::min(static_cast<double>(days) / 5, 1.0), acc.first, acc.last,
                          {{"root", acc.root.value_or("")},
                           {"apps", text::joined(ids, ",")},
                           {"appNames", text::joined(names, ",")},
                           {"hours", fixed(acc.time / 3600, 1)},
                           {"captures", decimal(captures)},
                           {"copies", decimal(copies)}}));
  }
  return facts;
}

// Projects not seen for more than the given number of days, the longest quiet first. Exactly that
// many days isn't enough yet, and pinned projects are never listed.
std::vector<LearnedFact> inactive(const std::vector<LearnedFact>& facts, Date now,
                                  std::int64_t days) {
  const double quiet = static_cast<double>(days) * 86400;
  std::vector<LearnedFact> out;
  for (const auto& fact : facts) {
    if (fact.kind == FactKind::project && !fact.forgotten && !fact.pinned &&
        now - fact.lastSeen > quiet) {
      out.push_back(fact);
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const LearnedFact& a, const LearnedFact& b) {
    return a.lastSeen < b.lastSeen;
  });
  return out;
}

}  // namespace ProjectLearner

// ---- Habits ---------------------------------------------------------------------------------

namespace HabitLearner {

// Reduces an event to a step that can be compared with others. Launches count but mere activations
// don't, and all captures are one and the same step. The id prefix keeps a launch and an action
// with the same subject apart.
std::optional<Step> step(const ContextEvent& event) {
  switch (event.kind) {
    case Kind::appLaunched:
      return Step{"launch:" + event.subject, "Open " + event.detail.value_or(event.subject)};
    case Kind::capture:
      return Step{"capture", "Take a screenshot"};
    case Kind::action:
      return Step{"action:" + event.subject, event.detail.value_or(event.subject)};
    default:
      return std::nullopt;
  }
}

// Builds the fact for a sequence whose last step is the one to expect. Confidence is the
// probability scaled by the count up to six: a probability of 0.75 seen four times gives 0.75 * 4
// / 6 = 0.5. Empty lists give empty texts and zero dates.
LearnedFact fact(const std::vector<Step>& steps, const std::vector<Date>& times, std::int64_t days,
                 double probability) {
  std::vector<std::string> ids;
  std::vector<std::string> names;
  for (const auto& s : steps) {
    ids.push_back(s.id);
    names.push_back(s.name);
  }
  const auto n = static_cast<std::int64_t>(times.size());
  const Date first = times.empty() ? 0 : *std::min_element(times.begin(), times.end());
  const Date last = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
  return LearnedFact::make(
      "habit:" + text::joined(ids, ">"), FactKind::habit, text::joined(names, " \u2192 "),
      "You did this " + decimal(n) + " times on " + daysText(days) +
          ", within a few minutes each time.",
      n, std::min(probability, 1.0) * std::min(static_cast<double>(n) / 6, 1.0), first, last,
      {{"steps", text::joined(ids, ">")},
       {"names", text::joined(names, ">")},
       {"next", steps.empty() ? std::string() : steps.back().id},
       {"nextName", steps.empty() ? std::string() : steps.back().name}});
}

// Follows the events as a chain of steps and records each pair and triple at its end. Triples are
// judged first, because an accepted one makes its two inner pairs redundant. The steps A, B, C, A,
// B yield the pair A, B twice and the triple A, B, C once.
std::vector<LearnedFact> learn(const LearnerInput& input) {
  const auto& cal = input.calendar();
  using Sequence = std::vector<Step>;
  std::vector<std::pair<Step, Date>> chain;
  std::map<Sequence, std::vector<Date>> pairs;
  std::map<Sequence, std::vector<Date>> triples;
  std::map<Step, std::int64_t> stepOut;
  for (const auto& event : input.events()) {
    auto s = step(event);
    if (!s) continue;
    const Date t = event.time;
    // A gap longer than maxGap starts a new chain, so no sequence ever spans it.
    if (!chain.empty() && t - chain.back().second > maxGap) chain.clear();
    // A repeated step only refreshes the time. A, A, B thus counts as one pair A, B, and the
    // allowed gap runs from the latest repeat.
    if (!chain.empty() && chain.back().first == *s) {
      chain.back().second = t;
      continue;
    }
    chain.emplace_back(*s, t);
    const std::size_t size = chain.size();
    if (size >= 2) {
      const Step& p = chain[size - 2].first;
      pairs[{p, *s}].push_back(t);
      // Counts how often something followed this step at all. It is the total that probability
      // divides by.
      ++stepOut[p];
    }
    if (size >= 3) triples[{chain[size - 3].first, chain[size - 2].first, *s}].push_back(t);
  }

  // Lists the sequences with the most frequent first, as pointers to the map's own entries, so the
  // map must outlive the list. Equal counts keep the map's order.
  auto byOccurrences = [](const std::map<Sequence, std::vector<Date>>& sequences) {
    std::vector<const std::pair<const Sequence, std::vector<Date>>*> out;
    for (const auto& entry : sequences) out.push_back(&entry);
    std::stable_sort(out.begin(), out.end(), [](const auto* a, const auto* b) {
      return a->second.size() > b->second.size();
    });
    return out;
  };
  auto distinctDays = [&](const std::vector<Date>& times) {
    std::set<Date> days;
    for (Date t : times) days.insert(dayOf(cal, t));
    return static_cast<std::int64_t>(days.size());
  };
  // The share of all moves away from the first step that went on as this sequence. For A, B, C, A,
  // B two moves leave A and one of them continues to C, so the triple A, B, C gets 1 / 2.
  auto probability = [&](const Sequence& steps, std::size_t occurrences) {
    auto out = stepOut.find(steps.front());
    const double total = out == stepOut.end() ? 0 : static_cast<double>(out->second);
    return total > 0 ? static_cast<double>(occurrences) / total : 0.0;
  };

  std::vector<LearnedFact> facts;
  std::set<Sequence> covered;
  for (const auto* entry : byOccurrences(triples)) {
    const auto& [steps, times] = *entry;
    if (times.size() < 4) continue;
    const std::int64_t days = distinctDays(times);
    // The steps must fall on two days and all differ, so going from A to B and back to A is not
    // taken as a habit.
    if (days < 2 || steps[0] == steps[1] || steps[1] == steps[2] || steps[0] == steps[2]) continue;
    facts.push_back(fact(steps, times, days, probability(steps, times.size())));
    // Marks both inner pairs so that the loop below doesn't report part of this habit again.
    covered.insert({steps[0], steps[1]});
    covered.insert({steps[1], steps[2]});
  }
  for (const auto* entry : byOccurrences(pairs)) {
    const auto& [steps, times] = *entry;
    if (times.size() < 4 || covered.contains(steps)) continue;
    const std::int64_t days = distinctDays(times);
    if (days < 2) continue;
    const double p = probability(steps, times.size());
    // At least half of the moves away from the first step must lead to the second: 4 of 8 pass, 4
    // of 9 don't.
    if (p < 0.5) continue;
    facts.push_back(fact(steps, times, days, p));
  }
  return facts;
}

// Finds the most confident habit in which the step just done is the last but one, and returns a
// copy of its fact. For a triple the first step isn't checked, so only its second step calls up
// the third. On equal confidence the earlier fact wins.
std::optional<LearnedFact> next(std::string_view after, const std::vector<LearnedFact>& facts) {
  const LearnedFact* best = nullptr;
  for (const auto& fact : facts) {
    if (fact.kind != FactKind::habit || fact.forgotten) continue;
    const std::string* steps = fact.attribute("steps");
    auto pieces = splitNonEmpty(steps ? *steps : "", '>');
    // With fewer than two pieces there is no last but one, and the size test must come first to
    // keep the index from wrapping below zero.
    if (pieces.size() < 2 || pieces[pieces.size() - 2] != after) continue;
    if (!best || fact.confidence > best->confidence) best = &fact;
  }
  if (!best) return std::nullopt;
  return *best;
}

}  // namespace HabitLearner
}  // namespace kelvo
