/*
 * Feeds made-up event streams to the learners of places, modes, routines, projects and habits and
 * checks the facts that come out, mostly at the exact edge of a threshold. Builders such as
 * block(), stay() and single() lay down events whose credited time is known to the second;
 * LearnerInput sorts them and derives segments and active days, and the learners read that input.
 * The remaining tests take finished facts and ask what matches, is due, is inactive or comes next
 * at a given moment. Moments are offsets from one Monday midnight in UTC.
 */
#include "Context/ContextLearners.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace kelvo {
namespace {

using Kind = ContextEvent::Kind;
using calendar::Calendar;
using calendar::TimeZone;

constexpr Date kMondayContextLearners = 1748822400;  // Monday 2 June 2025, 00:00 UTC
constexpr double kDayContextLearners = 86400;

const Calendar& utcContextLearners() {
  static const Calendar cal(TimeZone::utc(), "en_US");
  return cal;
}

// Day 0 is a Monday, so 5 and 6 are the weekend. The minute may exceed 59, which the routine tests
// use to pass a minute of the day: day 0, hour 0, minute 540 is 09:00.
Date atContextLearners(int day, int hour, int minute = 0, int second = 0) {
  return kMondayContextLearners + day * kDayContextLearners + hour * 3600 + minute * 60 + second;
}

ContextEvent ev(Date time, Kind kind, std::string subject,
                std::optional<std::string> detail = std::nullopt,
                std::optional<std::string> context = std::nullopt) {
  ContextEvent event;
  event.time = time;
  event.kind = kind;
  event.subject = std::move(subject);
  event.detail = std::move(detail);
  event.context = std::move(context);
  return event;
}

// Events that keep `app` in front from `start` for exactly `seconds` (at least 300): one
// every 1200 s, the last credited with the timeline's 300 s.
void block(std::vector<ContextEvent>& out, Date start, double seconds, const std::string& app,
           std::optional<std::string> title = std::nullopt, Kind kind = Kind::window) {
  // For 2400 seconds the last event is at 2100, the loop adds 0 and 1200, and the closing 300 s
  // complete the sum. The loop stops strictly before the last event, so with 1500 seconds the
  // event at 1200 is not written twice. With 300 seconds the loop adds nothing and one event
  // remains.
  const Date lastEvent = start + seconds - 300;
  for (Date t = start; t < lastEvent; t += 1200) out.push_back(ev(t, kind, app, title));
  out.push_back(ev(lastEvent, kind, app, title));
}

// The pointer refers into the vector passed in, so that vector has to outlive it. Where two facts
// share an id, as two call groups do below, the first one is returned.
const LearnedFact* find(const std::vector<LearnedFact>& facts, const std::string& id) {
  for (const auto& f : facts) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

// ---- Phrases --------------------------------------------------------------------------------

TEST(LearnerPhrases, HoursText) {
  const double inf = std::numeric_limits<double>::infinity();
  // Below 3600 s the text is in minutes, rounded half up, so 3599 reads 60 min and not 1.0 h.
  // Below 36000 s it has one decimal, which is how 35999 becomes 10.0 h. From there on hours are
  // whole: 37800 s is 10.5, written as 11 h. Negative values and NaN read as zero, and huge ones
  // stop at the largest int64.
  struct Case {
    double seconds;
    const char* text;
  } cases[] = {
      {0, "0 min"},
      {29, "0 min"},
      {30, "1 min"},
      {3599, "60 min"},
      {3600, "1.0 h"},
      {9000, "2.5 h"},
      {35999, "10.0 h"},
      {36000, "10 h"},
      {37800, "11 h"},
      {-1, "0 min"},
      {std::nan(""), "0 min"},
      {-inf, "0 min"},
      {inf, "9223372036854775807 h"},
      {1e300, "9223372036854775807 h"},
  };
  for (const auto& c : cases) EXPECT_EQ(ContextLearning::hoursText(c.seconds), c.text) << c.seconds;
}

TEST(LearnerPhrases, DaysAndMedian) {
  EXPECT_EQ(ContextLearning::daysText(0), "0 days");
  EXPECT_EQ(ContextLearning::daysText(1), "1 day");
  EXPECT_EQ(ContextLearning::daysText(2), "2 days");
  const auto max = std::numeric_limits<std::int64_t>::max();
  const auto min = std::numeric_limits<std::int64_t>::min();
  // With an even count the result is the middle of the two central values, cut toward zero: 1.5
  // gives 1, -2.5 gives -2, and min with max gives -0.5, hence 0. The pairs of extremes would
  // overflow if simply added before halving.
  struct Case {
    std::vector<std::int64_t> values;
    std::int64_t median;
  } cases[] = {
      {{}, 0},        {{7}, 7},          {{3, 1, 2}, 2},    {{1, 2}, 1},
      {{-3, -2}, -2}, {{max, max}, max}, {{min, min}, min}, {{min, max}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ContextLearning::median(c.values), c.median);
}

TEST(LearnerInput, OrdersEventsAndCollectsActiveDays) {
  // The events are handed over unsorted. The window and the activation of z share one moment, and
  // the activation is expected first although it is given second, so the kind takes part in the
  // order. The metric stays among the events but does not make day 2 an active day.
  LearnerInput input({ev(atContextLearners(1, 9), Kind::window, "b"),
                      ev(atContextLearners(0, 9), Kind::window, "z"),
                      ev(atContextLearners(0, 9), Kind::appActivated, "z"),
                      ev(atContextLearners(2, 9), Kind::metric, "cpu")},
                     utcContextLearners(), atContextLearners(3, 0));
  ASSERT_EQ(input.events().size(), 4u);
  EXPECT_EQ(input.events()[0].kind, Kind::appActivated);
  EXPECT_EQ(input.events()[3].kind, Kind::metric);
  EXPECT_EQ(input.activeDays(), (std::set<Date>{atContextLearners(0, 0), atContextLearners(1, 0)}));
  LearnerInput metrics({ev(atContextLearners(0, 9), Kind::metric, "cpu")}, utcContextLearners(),
                       atContextLearners(3, 0));
  EXPECT_EQ(metrics.segments().size(), 1u);
  EXPECT_TRUE(metrics.activeDays().empty());
  EXPECT_TRUE(ContextLearning::learnAll(LearnerInput({}, utcContextLearners(), 0)).empty());
}

// Equal events, a time that is not a number equal to another such time.
bool sameEvents(const std::vector<ContextEvent>& a, const std::vector<ContextEvent>& b) {
  // The events arrive by value so that the times can be overwritten for the comparison: NaN
  // differs from itself, and without this step a list would not even equal its own copy. The
  // four-iterator form of std::equal also compares the lengths.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](ContextEvent x, ContextEvent y) {
    if (std::isnan(x.time) && std::isnan(y.time)) x.time = y.time = 0;
    return x == y;
  });
}

// The input sorts in place rather than through the timeline; whatever the shape of the list,
// it must come out exactly as the timeline orders it, equal keys in their given order.
TEST(LearnerInput, OrderIsTheTimelineOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Fills one moment with events whose kinds, subjects and details run in cycles of different
  // length, so that ties reach the later keys. With 20 events, numbers 4 and 14 agree in kind
  // window, subject a and detail x and differ in path alone, which shows whether equal keys keep
  // their given order. The accented strings are one text in two Unicode spellings, composed and
  // decomposed.
  auto tied = [](Date t, int n) {
    std::vector<ContextEvent> out;
    const Kind kinds[] = {Kind::window, Kind::appActivated, Kind::window, Kind::network};
    const char* subjects[] = {"b", "a", "caf\u00e9", "cafe\u0301", "a"};
    const std::optional<std::string> details[] = {std::nullopt, "", "x", "\u00c5", "A\u030a"};
    for (int i = 0; i < n; ++i) {
      out.push_back(ev(t, kinds[i % 4], subjects[i % 5], details[(i / 2) % 5]));
      out.back().path = std::to_string(i);  // tells equal keys apart
    }
    return out;
  };
  auto join = [](std::vector<std::vector<ContextEvent>> parts) {
    std::vector<ContextEvent> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  std::vector<ContextEvent> rising;
  for (int i = 0; i < 50; ++i) rising.push_back(ev(atContextLearners(0, 9) + i, Kind::window, "a"));
  struct Case {
    const char* name;
    std::vector<ContextEvent> events;
  } cases[] = {
      {"rising times", rising},
      {"ties at three times",
       join({tied(atContextLearners(0, 9), 20), tied(atContextLearners(0, 8), 20),
             tied(atContextLearners(0, 10), 7)})},
      {"zero and negative zero", join({tied(0.0, 6), tied(-0.0, 6), tied(-1, 3)})},
      {"infinities", join({tied(inf, 5), tied(-inf, 5), tied(atContextLearners(0, 9), 5)})},
      {"a time that is not a number",
       join({tied(atContextLearners(0, 9), 5), tied(nan, 5), tied(atContextLearners(0, 8), 5)})},
  };
  for (const auto& c : cases) {
    // The same events as given, reversed, rotated by 7 and shuffled with a fixed seed, which keeps
    // a failure repeatable. The rotation needs at least 7 events, and the shortest list here has
    // 15. The expected order is worked out anew for each shape, because events with equal keys
    // keep the order of that shape.
    std::vector<ContextEvent> shapes[] = {c.events, c.events, c.events, c.events};
    std::reverse(shapes[1].begin(), shapes[1].end());
    std::rotate(shapes[2].begin(), shapes[2].begin() + 7, shapes[2].end());
    std::mt19937 random(7);
    std::shuffle(shapes[3].begin(), shapes[3].end(), random);
    for (const auto& events : shapes) {
      LearnerInput input(events, utcContextLearners(), atContextLearners(3, 0));
      EXPECT_TRUE(sameEvents(input.events(), ContextTimeline::ordered(events))) << c.name;
      // Lists holding a NaN time are left out here: a result that carried such a time would not
      // compare equal even to an identical one.
      if (std::none_of(events.begin(), events.end(), [](auto& e) { return std::isnan(e.time); })) {
        EXPECT_EQ(input.segments(), ContextTimeline::segments(events)) << c.name;
      }
    }
  }
}

// ---- Places ---------------------------------------------------------------------------------

// A stay: displays, network and power at `start`, then `seconds` in front of the browser.
void stay(std::vector<ContextEvent>& out, Date start, double seconds, const std::string& displays,
          std::optional<std::string> network, std::optional<std::string> networkName,
          bool battery = false) {
  out.push_back(ev(start, Kind::displays, displays));
  out.push_back(ev(start, Kind::network, network.value_or(""), networkName));
  out.push_back(ev(start, Kind::power, battery ? "battery" : "ac"));
  block(out, start, seconds, "com.apple.Safari", "x");
}

TEST(PlaceLearner, TimeAndDayThresholds) {
  // With 7200 s on two days a network becomes a place of its own; with 7199 s it falls into the
  // shared roaming place. One day gives nothing, however long, here 9000 s. Confidence runs from
  // 0.2 at the threshold to 1.0 for 5 times 5760 s, which is 8 h on five days. The confidence of a
  // case without facts is not read.
  struct Case {
    const char* name;
    std::vector<std::pair<int, double>> stays;  // day, seconds; laptop on "wifi:Net" at 10:00
    std::vector<std::string> ids;
    double confidence;  // of the first fact
  } cases[] = {
      {"7199 s over three days", {{0, 2400}, {1, 2400}, {2, 2399}}, {"place:roaming"}, 0.6},
      {"7200 s over two days", {{0, 3600}, {1, 3600}}, {"place:n:wifi:Net"}, 0.2},
      {"all on one day", {{0, 9000}}, {}, 0},
      {"8 h over 5 days",
       {{0, 5760}, {1, 5760}, {2, 5760}, {3, 5760}, {4, 5760}},
       {"place:n:wifi:Net"},
       1.0},
  };
  for (const auto& c : cases) {
    std::vector<ContextEvent> events;
    for (auto [day, seconds] : c.stays)
      stay(events, atContextLearners(day, 10), seconds, "builtin", "wifi:Net", "Net");
    auto facts =
        PlaceLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(7, 0)));
    std::vector<std::string> ids;
    for (const auto& f : facts) ids.push_back(f.id);
    EXPECT_EQ(ids, c.ids) << c.name;
    if (!facts.empty()) {
      EXPECT_NEAR(facts[0].confidence, c.confidence, 1e-9) << c.name;
    }
  }
}

// One segment of `seconds` (at most 1800) at `start`, ended by a sleep.
void single(std::vector<ContextEvent>& out, Date start, double seconds, const std::string& displays,
            const std::string& network, const char* name, bool battery = false) {
  out.push_back(ev(start, Kind::displays, displays));
  auto net = ev(start, Kind::network, network);
  if (name) net.detail = name;
  out.push_back(net);
  out.push_back(ev(start, Kind::power, battery ? "battery" : "ac"));
  out.push_back(ev(start, Kind::window, "com.apple.Safari", "x"));
  // The sleep closes the segment at a known point, so exactly the given seconds are credited.
  // Without it the window event, as the last one, would count for the timeline's 300 s.
  out.push_back(ev(start + seconds, Kind::sleep, "sleep"));
}

TEST(PlaceLearner, WorkingHoursDecideHome) {
  // Two 30-minute segments starting at the tested time, two at 10:00 on other weekdays: half
  // the time is off-hours exactly when the tested start is.
  struct Case {
    // On weekdays the working hours run from 06:00 up to but not including 19:00; the rest, and
    // the weekend, is off-hours. Each of the four segments has 1800 s, so the tested pair makes up
    // 3600 of 7200 s, and half is enough for Home. The second of the pair comes 14 days later and
    // thus falls on the same weekday.
    int day, hour, minute;
    const char* label;
  } cases[] = {
      {0, 5, 59, "Home"},    {0, 6, 0, "At Net"}, {0, 18, 59, "At Net"},
      {0, 19, 0, "Home"},    {5, 10, 0, "Home"},  // Saturday
      {0, 18, 30, "At Net"},                      // into the evening, counted by its start
  };
  for (const auto& c : cases) {
    std::vector<ContextEvent> events;
    single(events, atContextLearners(c.day, c.hour, c.minute), 1800, "builtin", "wifi:Net", "Net");
    single(events, atContextLearners(c.day + 14, c.hour, c.minute), 1800, "builtin", "wifi:Net",
           "Net");
    single(events, atContextLearners(1, 10), 1800, "builtin", "wifi:Net", "Net");
    single(events, atContextLearners(3, 10), 1800, "builtin", "wifi:Net", "Net");
    auto facts =
        PlaceLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)));
    ASSERT_EQ(facts.size(), 1u) << c.hour << ":" << c.minute;
    EXPECT_EQ(facts[0].label, c.label) << c.day << " " << c.hour << ":" << c.minute;
  }
}

TEST(PlaceLearner, NamesAndPools) {
  struct Stay {
    int day;
    const char* displays;
    const char* network;  // "" for none
    const char* name;
    bool battery = false;
    double seconds = 1800;
  };
  // In the first case both places are off-hours; A with 5 times 1800 s beats B with 4 times and
  // becomes the one Home, while B is named after its network. The largest desk is plain Desk, and
  // the others add the network name or, without a network, the display name. Stays too short for a
  // place are pooled: 1800 + 1799 s is too little, 3600 s on two days is enough. A place already
  // called On the go keeps the pool out.
  struct Case {
    const char* title;
    std::vector<Stay> stays;
    std::vector<std::pair<std::string, std::string>> facts;  // id, label
  } cases[] = {
      {"one home: the larger of two evening places",
       // weekend days only
       {{5, "builtin", "wifi:A", "A"},
        {6, "builtin", "wifi:A", "A"},
        {12, "builtin", "wifi:A", "A"},
        {13, "builtin", "wifi:A", "A"},
        {19, "builtin", "wifi:A", "A"},
        {20, "builtin", "wifi:B", "B"},
        {26, "builtin", "wifi:B", "B"},
        {27, "builtin", "wifi:B", "B"},
        {33, "builtin", "wifi:B", "B"}},
       {{"place:n:wifi:A", "Home"}, {"place:n:wifi:B", "At B"}}},
      {"half the time on battery is on the go",
       {{0, "builtin", "wifi:C", "C", true},
        {1, "builtin", "wifi:C", "C"},
        {2, "builtin", "wifi:C", "C", true},
        {3, "builtin", "wifi:C", "C"}},
       {{"place:n:wifi:C", "On the go"}}},
      {"second desks",
       {{0, "LG#1|builtin", "wifi:A", "A"},
        {1, "LG#1|builtin", "wifi:A", "A"},
        {2, "LG#1|builtin", "wifi:A", "A"},
        {3, "LG#1|builtin", "wifi:A", "A"},
        {4, "LG#1|builtin", "wifi:A", "A"},
        {7, "LG#1|builtin", "wifi:B", "B"},
        {8, "LG#1|builtin", "wifi:B", "B"},
        {9, "LG#1|builtin", "wifi:B", "B"},
        {10, "LG#1|builtin", "wifi:B", "B"},
        {14, "Dell#2|builtin", "", nullptr},
        {15, "Dell#2|builtin", "", nullptr},
        {16, "Dell#2|builtin", "", nullptr},
        {17, "Dell#2|builtin", "", nullptr}},
       {{"place:d:LG#1|builtin|n:wifi:A", "Desk"},
        {"place:d:Dell#2|builtin|n:-", "Desk (Dell)"},
        {"place:d:LG#1|builtin|n:wifi:B", "Desk (B)"}}},
      {"a pool of 3599 s gives nothing",
       {{0, "builtin", "wifi:X", "X"}, {1, "builtin", "wifi:Y", "Y", false, 1799}},
       {}},
      {"a pool of 3600 s on two days",
       {{0, "builtin", "wifi:X", "X"}, {1, "builtin", "wifi:Y", "Y"}},
       {{"place:roaming", "On the go"}}},
      {"a pool on one day gives nothing",
       {{0, "builtin", "wifi:X", "X"},
        {0, "builtin", "wifi:Y", "Y"},
        {0, "builtin", "wifi:Z", "Z"}},
       {}},
      {"no pool when a place took the name",
       {{0, "builtin", "", nullptr, true},
        {1, "builtin", "", nullptr, true},
        {2, "builtin", "", nullptr, true},
        {3, "builtin", "", nullptr, true},
        {4, "builtin", "wifi:X", "X"},
        {5, "builtin", "wifi:Y", "Y"}},
       {{"place:n:-", "On the go"}}},
  };
  for (const auto& c : cases) {
    std::vector<ContextEvent> events;
    int slot = 0;
    for (const auto& s : c.stays) {
      // The slots spread the starts over 10:00, 12:00, 14:00 and 16:00, so 30-minute stays on one
      // day do not overlap, and on weekdays they begin within working hours.
      single(events, atContextLearners(s.day, 10 + 2 * (slot++ % 4)), s.seconds, s.displays,
             s.network, s.name, s.battery);
    }
    auto facts =
        PlaceLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)));
    std::vector<std::pair<std::string, std::string>> seen;
    for (const auto& f : facts) seen.emplace_back(f.id, f.label);
    EXPECT_EQ(seen, c.facts) << c.title;
  }
}

// A network joined once stays in force while displays come and go: every place seen on it
// carries its name, and a renamed network the new name.
TEST(PlaceLearner, NetworkNameReachesEveryPlaceOnIt) {
  std::vector<ContextEvent> events;
  for (int day = 0; day < 3; ++day) {
    events.push_back(ev(atContextLearners(day, 10), Kind::network, "wifi:Home", "Home Net"));
    events.push_back(ev(atContextLearners(day, 10), Kind::power, "ac"));
    events.push_back(ev(atContextLearners(day, 10), Kind::displays, "builtin"));
    block(events, atContextLearners(day, 10), 3600, "com.apple.Safari", "x");
    events.push_back(ev(atContextLearners(day, 11), Kind::displays, "Dell#1|builtin"));
    block(events, atContextLearners(day, 11), 3600, "com.apple.Safari", "x");
    events.push_back(ev(atContextLearners(day, 12), Kind::displays, "builtin"));
    block(events, atContextLearners(day, 12), 600, "com.apple.Safari", "x");
  }
  // The new name arrives at 12:05 on the last day, while the built-in display is in use from 12:00
  // to 12:10. That place therefore takes Home 5G, and the place with the external display, last
  // seen before noon, keeps Home Net.
  events.push_back(ev(atContextLearners(2, 12, 5), Kind::network, "wifi:Home", "Home 5G"));
  auto facts =
      PlaceLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(7, 0)));
  std::vector<std::pair<std::string, std::string>> seen;
  for (const auto& f : facts) seen.emplace_back(f.id, f.attributes.at("networkName"));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{
                      {"place:n:wifi:Home", "Home 5G"},
                      {"place:d:Dell#1|builtin|n:wifi:Home", "Home Net"}}));
}

TEST(PlaceLearner, Matches) {
  auto place = [](std::string id, std::string kind, std::string displays, std::string network) {
    return LearnedFact::make(std::move(id), FactKind::place, "L", "", 1, 1, 0, 0,
                             {{"placeKind", kind}, {"displays", displays}, {"network", network}});
  };
  const DisplaySet lg = DisplaySet::fromSignature("LG#1|builtin");
  const DisplaySet laptop = DisplaySet::fromSignature("builtin");
  const std::vector<LearnedFact> facts = {
      place("p1", "desk", "Dell#2|builtin", "wifi:A"),
      place("p2", "desk", "LG#1|builtin", "wifi:B"),
      place("p3", "desk", "LG#1|builtin", "wifi:A"),
      place("p4", "home", "builtin", "wifi:A"),
      place("place:roaming", "onTheGo", "", ""),
  };
  // Equal displays together with an equal network win: lg on wifi:A gives p3, although p1 and p2
  // stand earlier and agree in one of the two. Failing that, equal displays or an equal network
  // suffices, and the first such fact is taken. On battery the roaming place is offered even if no
  // fact describes it, as long as there is some place fact.
  struct Case {
    DisplaySet displays;
    std::optional<std::string> network;
    std::optional<bool> battery;
    std::vector<LearnedFact> facts;
    std::optional<std::string> id;
  } cases[] = {
      {lg, "wifi:A", std::nullopt, facts, "p3"},  // same displays and network
      {lg, "wifi:C", std::nullopt, facts, "p2"},  // same displays
      {DisplaySet::fromSignature("Eizo#3|builtin"), "wifi:A", std::nullopt, facts, "p1"},
      {laptop, "wifi:A", std::nullopt, facts, "p4"},  // never a desk without displays
      {laptop, std::nullopt, true, facts, "place:roaming"},
      {laptop, std::nullopt, true, {facts[0]}, "place:roaming"},  // built in, on battery
      {laptop, std::nullopt, false, {facts[0]}, std::nullopt},
      {laptop, std::nullopt, true, {}, std::nullopt},  // no place facts at all
  };
  for (const auto& c : cases) {
    auto found = PlaceLearner::match(c.displays, c.network, c.battery, c.facts);
    EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.id)
        << c.displays.signature() << " " << c.network.value_or("-");
  }
  // A copy of p4 with two odd values: the empty user label falls back to the learned label L, and
  // a place kind that is not known maps to other.
  auto named = facts[3];
  named.userLabel = "";
  named.attributes["placeKind"] = "garage";
  auto found = PlaceLearner::match(laptop, "wifi:A", std::nullopt, {named});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->name, "L");
  EXPECT_EQ(found->kind, ContextPlace::Kind::other);
}

// ---- Modes ----------------------------------------------------------------------------------

TEST(ModeLearner, DeepWorkThresholds) {
  // The blocks need 2400 s and there must be three such days; one second or one day less gives no
  // fact. The confidence fits one sixth per day: 3/6 = 0.5 and 6/6 = 1.0. The browser block is the
  // longer one in the first three cases and still yields nothing.
  struct Case {
    double seconds;
    int days;
    std::optional<double> confidence;
  } cases[] = {
      {2399, 3, std::nullopt},
      {2400, 3, 0.5},
      {2400, 2, std::nullopt},
      {3000, 6, 1.0},
  };
  for (const auto& c : cases) {
    std::vector<ContextEvent> events;
    for (int day = 0; day < c.days; ++day) {
      events.push_back(
          ev(atContextLearners(day, 10), Kind::appActivated, "com.apple.dt.Xcode", "Xcode"));
      block(events, atContextLearners(day, 10), c.seconds, "com.apple.dt.Xcode", "a");
      block(events, atContextLearners(day, 14), 3000, "com.apple.Safari",
            "b");  // a browser never counts
    }
    auto facts =
        ModeLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(10, 0)));
    const LearnedFact* deep = find(facts, "mode:deep:com.apple.dt.Xcode");
    EXPECT_EQ(deep != nullptr, c.confidence.has_value()) << c.seconds << " " << c.days;
    EXPECT_EQ(find(facts, "mode:deep:com.apple.Safari"), nullptr);
    if (deep && c.confidence) {
      EXPECT_NEAR(deep->confidence, *c.confidence, 1e-9);
      EXPECT_EQ(deep->label, "Deep work in Xcode");
      EXPECT_EQ(deep->attributes.at("minute"), "600");
    }
  }
}

TEST(ModeLearner, CallsAndPresenting) {
  struct Case {
    // Three calls are needed. The confidence is calls / 8, so 3 give 0.375, and it stops at 1.0
    // from the eighth call on.
    int calls;
    std::optional<double> confidence;
  } cases[] = {{2, std::nullopt}, {3, 0.375}, {8, 1.0}, {9, 1.0}};
  for (const auto& c : cases) {
    std::vector<ContextEvent> events;
    for (int i = 0; i < c.calls; ++i)
      events.push_back(ev(atContextLearners(i, 9), Kind::call, "start", "Zoom"));
    auto facts =
        ModeLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(10, 0)));
    const LearnedFact* call = find(facts, "mode:call:zoom");
    EXPECT_EQ(call != nullptr, c.confidence.has_value()) << c.calls;
    if (call && c.confidence) {
      EXPECT_NEAR(call->confidence, *c.confidence, 1e-9);
    }
  }
  // "Zoom" and "zoom" are two groups under one id; calls without a detail have their own.
  std::vector<ContextEvent> events;
  // Calls are grouped by their detail exactly as written, while the id uses it in lower case; Zoom
  // and zoom therefore produce two facts with one id. The presentations form one fact whether or
  // not they carry a detail, and three of them give 0.6.
  for (int i = 0; i < 3; ++i) {
    events.push_back(ev(atContextLearners(i, 9), Kind::call, "start", "Zoom"));
    events.push_back(ev(atContextLearners(i, 11), Kind::call, "start", "zoom"));
    events.push_back(ev(atContextLearners(i, 13), Kind::call, "start"));
    auto present = ev(atContextLearners(i, 15), Kind::presenting, "start");
    if (i == 0) present.detail = "Keynote";
    events.push_back(present);
  }
  auto facts =
      ModeLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(10, 0)));
  std::vector<std::string> ids;
  for (const auto& f : facts) ids.push_back(f.id + "|" + f.label);
  EXPECT_EQ(ids, (std::vector<std::string>{
                     "mode:call:zoom|Calls in Zoom", "mode:call:a call app|Calls in a call app",
                     "mode:call:zoom|Calls in zoom", "mode:presenting|Presenting"}));
  EXPECT_NEAR(find(facts, "mode:presenting")->confidence, 0.6, 1e-9);
}

TEST(ModeLearner, WindingDown) {
  // The last activity of an evening counts, and 01:30 still belongs to the evening before. For 21,
  // 22, 22, 23 and 23 o'clock the median is 22:00 and the distances from it are 60, 0, 0, 60 and
  // 60 minutes, whose median is the spread of 60. Confidence is 5/10 * (1 - 60/120) = 0.25. A
  // spread of 61 gives no fact, and neither do four evenings: a day that ends at 16:59 is no
  // evening.
  struct Case {
    const char* name;
    std::vector<Date> lastEvents;
    std::optional<std::string> label;
    double confidence = 0;
  } cases[] = {
      {"spread 60",
       {atContextLearners(0, 21), atContextLearners(1, 22), atContextLearners(2, 22),
        atContextLearners(3, 23), atContextLearners(4, 23)},
       "Winding down around 10 PM",
       5.0 / 10 * (1 - 60.0 / 120)},
      {"spread 61",
       {atContextLearners(0, 20, 59), atContextLearners(1, 22), atContextLearners(2, 22),
        atContextLearners(3, 23, 1), atContextLearners(4, 23, 1)},
       std::nullopt},
      {"after midnight",
       {atContextLearners(1, 1, 30), atContextLearners(2, 1, 30), atContextLearners(3, 1, 30),
        atContextLearners(4, 1, 30), atContextLearners(5, 1, 30)},
       "Winding down around 1:30 AM",
       0.5},
      {"four evenings",
       {atContextLearners(0, 22), atContextLearners(1, 22), atContextLearners(2, 22),
        atContextLearners(3, 22), atContextLearners(4, 16, 59)},
       std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<ContextEvent> events;
    for (Date t : c.lastEvents) {
      events.push_back(ev(t - 600, Kind::appActivated, "com.apple.Safari"));
      events.push_back(ev(t, Kind::window, "com.apple.Safari", "x"));
      events.push_back(ev(t + 60, Kind::sleep, "sleep"));  // a sleep is not activity
    }
    auto facts =
        ModeLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(10, 0)));
    const LearnedFact* wind = find(facts, "mode:winddown");
    EXPECT_EQ(wind ? std::optional(wind->label) : std::nullopt, c.label) << c.name;
    if (wind && c.label) {
      EXPECT_NEAR(wind->confidence, c.confidence, 1e-9) << c.name;
      EXPECT_EQ(wind->firstSeen, c.lastEvents.front());
      EXPECT_EQ(wind->lastSeen, c.lastEvents.back());
    }
  }
  std::vector<ContextEvent> events;
  // The minutes alternate between 0 and 2, so the median stays at 22:00, which is minute 1320, and
  // the middle distance from it is 0. The reason still speaks of about 5 min, so the wording does
  // not go down to zero.
  for (int d = 0; d < 5; ++d)
    events.push_back(ev(atContextLearners(d, 22, d % 2 * 2), Kind::window, "a", "x"));
  auto facts =
      ModeLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(10, 0)));
  ASSERT_TRUE(find(facts, "mode:winddown"));
  EXPECT_EQ(find(facts, "mode:winddown")->reason,
            "On 5 evenings you stopped within about 5 min of 10 PM.");
  EXPECT_EQ(find(facts, "mode:winddown")->attributes.at("minute"), "1320");
}

TEST(ModeLearner, CurrentMode) {
  auto deepFact =
      LearnedFact::make("mode:deep:com.apple.dt.Xcode", FactKind::mode, "", "", 1, 1, 0, 0, {});
  auto windDown = [](std::string minute) {
    return LearnedFact::make("mode:winddown", FactKind::mode, "", "", 1, 1, 0, 0,
                             {{"minute", std::move(minute)}});
  };
  auto forgotten = deepFact;
  forgotten.forgotten = true;
  const std::string xcode = "com.apple.dt.Xcode";
  using M = ContextMode;
  const auto none = std::optional<std::string>();
  const auto never = std::optional<Date>();
  // Presenting comes before a call, and a call before the rest. An app with a deep-work fact needs
  // 900 s in front, one without needs 2700 s, and a forgotten fact counts as none. Winding down
  // runs from 45 minutes before the learned minute to 90 after it, both ends included and across
  // midnight: for 1410, which is 23:30, that is 22:45 to 01:00. So minute 30 already applies at
  // 23:45, and -5 stands for 23:55. Minutes at the int64 limits must neither match nor overflow.
  struct Case {
    const char* name;
    bool inCall, presenting;
    std::optional<std::string> app;
    std::optional<Date> since;
    std::vector<LearnedFact> facts;
    Date now;
    M mode;
  } cases[] = {
      {"presenting wins", true, true, none, never, {}, atContextLearners(0, 12), {M::Presenting{}}},
      {"call", true, false, none, never, {}, atContextLearners(0, 12), {M::Call{}}},
      {"899 s",
       false,
       false,
       xcode,
       atContextLearners(0, 12) - 899,
       {deepFact},
       atContextLearners(0, 12),
       {M::Normal{}}},
      {"900 s",
       false,
       false,
       xcode,
       atContextLearners(0, 12) - 900,
       {deepFact},
       atContextLearners(0, 12),
       {M::DeepWork{xcode}}},
      {"no fact: 2699 s",
       false,
       false,
       xcode,
       atContextLearners(0, 12) - 2699,
       {},
       atContextLearners(0, 12),
       {M::Normal{}}},
      {"no fact: 2700 s",
       false,
       false,
       xcode,
       atContextLearners(0, 12) - 2700,
       {},
       atContextLearners(0, 12),
       {M::DeepWork{xcode}}},
      {"forgotten fact",
       false,
       false,
       xcode,
       atContextLearners(0, 12) - 900,
       {forgotten},
       atContextLearners(0, 12),
       {M::Normal{}}},
      {"browser",
       false,
       false,
       "com.apple.Safari",
       0.0,
       {},
       atContextLearners(0, 12),
       {M::Normal{}}},
      {"22:45",
       false,
       false,
       none,
       never,
       {windDown("1410")},
       atContextLearners(0, 22, 45),
       {M::WindingDown{}}},
      {"22:44",
       false,
       false,
       none,
       never,
       {windDown("1410")},
       atContextLearners(0, 22, 44),
       {M::Normal{}}},
      {"01:00",
       false,
       false,
       none,
       never,
       {windDown("1410")},
       atContextLearners(1, 1, 0),
       {M::WindingDown{}}},
      {"01:01",
       false,
       false,
       none,
       never,
       {windDown("1410")},
       atContextLearners(1, 1, 1),
       {M::Normal{}}},
      {"00:30 at 23:45",
       false,
       false,
       none,
       never,
       {windDown("30")},
       atContextLearners(0, 23, 45),
       {M::WindingDown{}}},
      {"+30",
       false,
       false,
       none,
       never,
       {windDown("+30")},
       atContextLearners(0, 23, 45),
       {M::WindingDown{}}},
      {"-5",
       false,
       false,
       none,
       never,
       {windDown("-5")},
       atContextLearners(0, 23, 30),
       {M::WindingDown{}}},
      {"largest",
       false,
       false,
       none,
       never,
       {windDown("9223372036854775807")},
       atContextLearners(0, 23),
       {M::Normal{}}},
      {"smallest",
       false,
       false,
       none,
       never,
       {windDown("-9223372036854775808")},
       atContextLearners(0, 23),
       {M::Normal{}}},
      {"too large",
       false,
       false,
       none,
       never,
       {windDown("99999999999999999999")},
       atContextLearners(0, 23),
       {M::Normal{}}},
      {"not a number",
       false,
       false,
       none,
       never,
       {windDown("22:30")},
       atContextLearners(0, 22, 30),
       {M::Normal{}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModeLearner::current(c.inCall, c.presenting, c.app, c.since, c.facts, c.now,
                                   utcContextLearners()),
              c.mode)
        << c.name;
  }
}

// ---- Routines -------------------------------------------------------------------------------

TEST(RoutineLearner, TimeRoutines) {
  // The minute is the median of the daily uses: for 540, 550, 560 and 561 it is 555, so 9:15; for
  // 540, 540, 545 and 550 the middle is 542.5, cut to 542, so 9:02. Four uses on four days are
  // enough and give sqrt(4/6), about 0.82. With five uses, three close together are not enough.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> uses;  // day, minute of the day
    std::optional<std::string> label;
    std::string minute;
    double confidence = 0;
  } cases[] = {
      {"9:00 9:10 9:20 9:21",
       {{0, 540}, {1, 550}, {2, 560}, {3, 561}},
       "Mail at 9:15 AM on weekdays",
       "555",
       std::sqrt(4.0 / 6)},
      {"three days", {{0, 540}, {1, 540}, {2, 540}}, std::nullopt, ""},
      {"three of five close", {{0, 540}, {1, 540}, {2, 540}, {3, 700}, {4, 900}}, std::nullopt, ""},
      {"four Mondays",
       {{0, 540}, {7, 545}, {14, 550}, {21, 540}},
       "Mail at 9:02 AM on Mondays",
       "542",
       std::sqrt(4.0 / 6)},
      {"weekends",
       {{5, 600}, {6, 600}, {12, 600}, {13, 600}},
       "Mail at 10 AM on weekends",
       "600",
       std::sqrt(4.0 / 6)},
  };
  for (const auto& c : cases) {
    std::vector<ContextEvent> events;
    for (auto [day, minute] : c.uses) {
      events.push_back(
          ev(atContextLearners(day, 0, minute), Kind::appActivated, "com.apple.mail", "Mail"));
      // A second use half an hour later on the same day, under another name. It must change
      // neither the minute nor the label, since the first use of a day is the one that counts.
      events.push_back(
          ev(atContextLearners(day, 0, minute + 30), Kind::appActivated, "com.apple.mail", "Post"));
    }
    auto facts =
        RoutineLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)));
    EXPECT_EQ(facts.empty() ? std::nullopt : std::optional(facts[0].label), c.label) << c.name;
    if (!facts.empty() && c.label) {
      EXPECT_EQ(facts[0].attributes.at("minute"), c.minute) << c.name;
      EXPECT_NEAR(facts[0].confidence, c.confidence, 1e-9) << c.name;
    }
  }
  // Used on 4 of 10 matching active days: no routine.
  std::vector<ContextEvent> events;
  for (int day : {0, 1, 2, 3})
    events.push_back(ev(atContextLearners(day, 9), Kind::appActivated, "com.x", "X"));
  for (int day : {7, 8, 9, 10, 11, 14})
    events.push_back(ev(atContextLearners(day, 15), Kind::copy, "a"));
  EXPECT_TRUE(
      RoutineLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)))
          .empty());
  // Ignored apps never make a trigger.
  std::vector<ContextEvent> finder;
  for (int day = 0; day < 6; ++day) {
    finder.push_back(ev(atContextLearners(day, 9), Kind::appLaunched, "com.apple.finder"));
  }
  EXPECT_TRUE(
      RoutineLearner::learn(LearnerInput(finder, utcContextLearners(), atContextLearners(30, 0)))
          .empty());
}

TEST(RoutineLearner, ContextRoutinesPhrasesAndDays) {
  std::vector<ContextEvent> events;
  // The tags of an event are separated by commas. All four events carry call, and the one that
  // names it twice counts once, so the share is 4 of 4, the 100% in the reason, and not more. The
  // tag deep reaches 3 of 4 and loses. Four uses give 0.8, five give 1.0.
  const char* contexts[] = {"call,deep", "call,deep", "call,deep,call", "call"};
  for (int i = 0; i < 4; ++i) {
    events.push_back(
        ev(atContextLearners(i % 2, 9, i), Kind::action, "tile", "Tile windows", contexts[i]));
  }
  for (int i = 0; i < 5; ++i) {
    // The tag x is on 3 of 5 uses, too few to tie the routine to it, so the context stays empty
    // and the label has no addition. The hours run from 15 down to 11 on three days and form no
    // time routine either.
    events.push_back(
        ev(atContextLearners(i % 3, 15 - i), Kind::action, "blur", "Blur", i < 3 ? "x" : ""));
  }
  auto facts =
      RoutineLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)));
  ASSERT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts[0].id, "routine:action:blur");
  EXPECT_EQ(facts[0].label, "Blur");
  EXPECT_EQ(facts[0].reason, "You did this 5 times on 3 days.");
  EXPECT_EQ(facts[0].attributes.at("context"), "");
  EXPECT_EQ(facts[0].confidence, 1.0);
  EXPECT_EQ(facts[1].label, "Tile windows during calls");
  EXPECT_EQ(facts[1].reason, "You did this 4 times on 2 days, 100% of them during calls.");
  EXPECT_NEAR(facts[1].confidence, 0.8, 1e-9);

  EXPECT_EQ(RoutineLearner::phrase("project:Atlas"), "in Atlas");
  EXPECT_EQ(RoutineLearner::phrase("place:other"), "when place:other");
  EXPECT_EQ(RoutineLearner::phrase("place:desk"), "at your desk");
  using Days = RoutineLearner::Days;
  // A day code is a word such as weekdays or a number for the day of the week, where 1 is Sunday
  // and so 2 reads on Mondays. The number 8 is past the range, empty text has no meaning, and a
  // leading plus sign is accepted.
  EXPECT_EQ(Days::fromCode("8"), std::nullopt);
  EXPECT_EQ(Days::fromCode(""), std::nullopt);
  EXPECT_EQ(Days::fromCode("+3"), (Days{Days::Kind::weekday, 3}));
  EXPECT_EQ(Days::fromCode("weekdays"), (Days{Days::Kind::weekdays, 0}));
  EXPECT_EQ((Days{Days::Kind::weekday, 2}).phrase(utcContextLearners()), "on Mondays");
  EXPECT_EQ((Days{Days::Kind::weekday, 2}).code(), "2");
}

TEST(RoutineLearner, Due) {
  auto routine = [](std::string id, std::string minute, std::string days) {
    return LearnedFact::make(std::move(id), FactKind::routine, "", "", 1, 1, 0, 0,
                             {{"minute", std::move(minute)}, {"days", std::move(days)}});
  };
  // At 08:50 on a Tuesday, minute 530, the routine at 530 is 0 minutes away and the one at 555 is
  // 25, and the nearer comes first although it is listed second. The weekend routine, the
  // unreadable minute and the unknown day code 8 drop out at whatever window. The extreme minutes
  // are valid but far off; subtracting the smallest int64 from 530 would overflow. They join in at
  // the widest window, which makes four.
  const std::vector<LearnedFact> facts = {
      routine("r555", "555", "weekdays"),
      routine("r530", "530", "daily"),
      routine("rWeekend", "530", "weekends"),
      routine("rMax", "9223372036854775807", "daily"),
      routine("rMin", "-9223372036854775808", "daily"),
      routine("rBad", "5x", "daily"),
      routine("rBadDays", "530", "8"),
  };
  auto due = RoutineLearner::due(facts, atContextLearners(1, 8, 50), 30,
                                 utcContextLearners());  // a Tuesday
  std::vector<std::string> ids;
  for (const auto& f : due) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"r530", "r555"}));
  // With the widest window the far minutes are due too, without overflowing on the way.
  EXPECT_EQ(RoutineLearner::due(facts, atContextLearners(1, 8, 50),
                                std::numeric_limits<std::int64_t>::max(), utcContextLearners())
                .size(),
            4u);
}

// ---- Projects -------------------------------------------------------------------------------

TEST(ProjectLearner, NamesTimeAndApps) {
  const char* xcode = "com.apple.dt.Xcode";
  const char* terminal = "com.apple.Terminal";
  struct Block {
    int day;
    const char* app;
    const char* title;
    double seconds;
  };
  // The title part before the dash names the project, and spellings that differ in case share the
  // id project:atlas. It takes 1800 s on two days: 4 times 360 + 359 = 1799 s is too little, as is
  // one day of 20000 s. An app is listed by time and by share: 540 s is 7.5% of 7200 s but too
  // short, 720 s is 4% of 18000 s, and 900 s at 5% gets in. Confidence is days / 5.
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::optional<std::string> label;
    std::string apps;
    double confidence = 0;
  } cases[] = {
      {"atlas then Atlas",
       {{0, xcode, "atlas \u2014 a.swift", 900}, {1, xcode, "Atlas \u2014 a.swift", 900}},
       "Atlas",
       xcode,
       0.4},
      {"Atlas then ATLAS",
       {{0, xcode, "Atlas \u2014 a.swift", 900}, {1, xcode, "ATLAS \u2014 a.swift", 900}},
       "Atlas",
       xcode,
       0.4},
      {"1799 s over five days",
       {{0, xcode, "Atlas \u2014 a", 360},
        {1, xcode, "Atlas \u2014 a", 360},
        {2, xcode, "Atlas \u2014 a", 360},
        {3, xcode, "Atlas \u2014 a", 360},
        {4, xcode, "Atlas \u2014 a", 359}},
       std::nullopt,
       ""},
      {"one day", {{0, xcode, "Atlas \u2014 a", 20000}}, std::nullopt, ""},
      {"9 minutes of 2 hours",
       {{0, xcode, "Atlas \u2014 a", 3600},
        {1, xcode, "Atlas \u2014 a", 3060},
        {2, terminal, "Atlas \u2014 -zsh", 540}},
       "Atlas",
       xcode,
       0.6},
      {"12 minutes of 5 hours",
       {{0, xcode, "Atlas \u2014 a", 9000},
        {1, xcode, "Atlas \u2014 a", 8280},
        {2, terminal, "Atlas \u2014 -zsh", 720}},
       "Atlas",
       xcode,
       0.6},
      {"15 minutes of 5 hours",
       {{0, xcode, "Atlas \u2014 a", 9000},
        {1, xcode, "Atlas \u2014 a", 8100},
        {2, terminal, "Atlas \u2014 -zsh", 900}},
       "Atlas",
       std::string(xcode) + "," + terminal,
       0.6},
  };
  for (const auto& c : cases) {
    std::vector<ContextEvent> events;
    for (const auto& b : c.blocks) {
      events.push_back(ev(atContextLearners(b.day, 10), Kind::appActivated, b.app));
      block(events, atContextLearners(b.day, 10), b.seconds, b.app, b.title);
    }
    auto facts =
        ProjectLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)));
    EXPECT_EQ(facts.empty() ? std::nullopt : std::optional(facts[0].label), c.label) << c.name;
    if (!facts.empty() && c.label) {
      EXPECT_EQ(facts[0].id, "project:atlas");
      EXPECT_EQ(facts[0].attributes.at("apps"), c.apps) << c.name;
      EXPECT_NEAR(facts[0].confidence, c.confidence, 1e-9) << c.name;
      EXPECT_EQ(facts[0].attributes.at("root"), "");
    }
  }
}

TEST(ProjectLearner, ReasonCountsAndInactive) {
  std::vector<ContextEvent> events;
  for (int day : {0, 1}) {
    events.push_back(
        ev(atContextLearners(day, 10), Kind::appActivated, "com.apple.dt.Xcode", "Xcode"));
    // Each day has 2700 s in the editor and then 300 s credited to the browser activation at
    // 10:45. Two days make 6000 s, or 1.67 h, shown as 1.7. The capture and the copy reach the
    // project through their context tag, and a tag given twice counts once.
    block(events, atContextLearners(day, 10), 2700, "com.apple.dt.Xcode", "Atlas \u2014 a");
    // The browser in front still counts for the project, not for an app.
    events.push_back(
        ev(atContextLearners(day, 10, 45), Kind::appActivated, "com.apple.Safari", "Safari"));
  }
  events.push_back(
      ev(atContextLearners(0, 10, 5), Kind::capture, "x", std::nullopt, "project:atlas"));
  events.push_back(ev(atContextLearners(0, 10, 6), Kind::copy, "x", std::nullopt,
                      "project:atlas,project:atlas"));
  auto facts =
      ProjectLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)));
  ASSERT_EQ(facts.size(), 1u);
  EXPECT_EQ(facts[0].reason, "Worked on it on 2 days, 1.7 h in total, in Xcode, 1 screenshot.");
  EXPECT_EQ(facts[0].attributes.at("hours"), "1.7");
  EXPECT_EQ(facts[0].attributes.at("captures"), "1");
  EXPECT_EQ(facts[0].attributes.at("copies"), "1");
  EXPECT_EQ(facts[0].attributes.at("appNames"), "Xcode");

  auto project = [](std::string id, Date lastSeen) {
    return LearnedFact::make(std::move(id), FactKind::project, "", "", 1, 1, 0, lastSeen, {});
  };
  const Date now = atContextLearners(30, 0);
  auto pinned = project("pinned", 0);
  pinned.pinned = true;
  // Exactly 14 days is still active; one second more is not. The pinned project is exempt despite
  // its last use at 0, and the place is skipped because of its kind. The result has the longest
  // unused first, so oldest precedes older although it was passed in later.
  auto quiet = ProjectLearner::inactive(
      {project("edge", now - 14 * kDayContextLearners),
       project("older", now - 14 * kDayContextLearners - 1), pinned, project("oldest", 5),
       LearnedFact::make("place:x", FactKind::place, "", "", 1, 1, 0, 0, {})},
      now, 14);
  std::vector<std::string> ids;
  for (const auto& f : quiet) ids.push_back(f.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"oldest", "older"}));
}

// ---- Habits ---------------------------------------------------------------------------------

ContextEvent launch(Date t, std::string app) {
  return ev(t, Kind::appLaunched, std::move(app), "App");
}
ContextEvent action(Date t, const std::string& id) {
  return ev(t, Kind::action, id, "Do " + id);
}

TEST(HabitLearner, PairsAndGaps) {
  // A pair needs 4 occasions on 2 days, with the second step no more than 180 s after the first.
  // Confidence is occasions / 6, so 4 give 0.67 and 6 reach 1.0.
  struct Case {
    const char* name;
    int occasions;
    int days;
    double gap;
    std::optional<double> confidence;
  } cases[] = {
      {"4 on 2 days", 4, 2, 120, 4.0 / 6},     {"6 on 2 days", 6, 2, 120, 1.0},
      {"4 on 1 day", 4, 1, 120, std::nullopt}, {"180 s", 4, 2, 180, 4.0 / 6},
      {"181 s", 4, 2, 181, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<ContextEvent> events;
    for (int i = 0; i < c.occasions; ++i) {
      // Occasions are at least an hour apart, far beyond the 180 s limit, so the action of one
      // cannot link up with the launch of the next.
      const Date t = atContextLearners(i % c.days, 9 + i);
      events.push_back(launch(t, "com.a"));
      events.push_back(action(t + c.gap, "build"));
    }
    auto facts =
        HabitLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)));
    EXPECT_EQ(facts.size(), c.confidence ? 1u : 0u) << c.name;
    if (!facts.empty() && c.confidence) {
      EXPECT_EQ(facts[0].id, "habit:launch:com.a>action:build");
      EXPECT_EQ(facts[0].label, "Open App \u2192 Do build");
      EXPECT_NEAR(facts[0].confidence, *c.confidence, 1e-9) << c.name;
    }
  }
  // A repeated launch is one step, timed from its latest repetition.
  std::vector<ContextEvent> events;
  for (int i = 0; i < 4; ++i) {
    const Date t = atContextLearners(i % 2, 9 + i);
    events.push_back(launch(t, "com.a"));
    // The action follows the first launch after 300 s, too late to count, but the repeated launch
    // after 170 s. The pair appears because the merged step takes the later time.
    events.push_back(launch(t + 130, "com.a"));
    events.push_back(action(t + 300, "build"));
  }
  EXPECT_EQ(
      HabitLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)))
          .size(),
      1u);
}

TEST(HabitLearner, ProbabilityTriplesAndNext) {
  std::vector<ContextEvent> events;
  int slot = 0;
  auto occasion = [&](std::vector<std::string> steps) {
    // Consecutive slots alternate between two days, which satisfies the two-day rule, and
    // occasions on one day start 600 s apart. With up to three steps at 60 s intervals, at least
    // 480 s separate one occasion from the next, more than the 180 s that join two steps.
    const Date t = atContextLearners(slot % 2, 0) + 600.0 * (slot / 2);
    ++slot;
    for (std::size_t i = 0; i < steps.size(); ++i) events.push_back(action(t + 60.0 * i, steps[i]));
  };
  // a is followed by b 4 times, c 4 times and d 2 times: a → b has probability 0.4.
  for (int i = 0; i < 4; ++i) occasion({"a", "b"});
  for (int i = 0; i < 4; ++i) occasion({"a", "c"});
  for (int i = 0; i < 2; ++i) occasion({"a", "d"});
  // The pairs a > b and a > c both have the 4 occasions they need, but a share of 4/10 is too low;
  // a > d fails on the count as well.
  EXPECT_TRUE(
      HabitLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)))
          .empty());

  // A triple seen 4 times on 2 days while its first step led elsewhere 16 times more; its
  // pairs are covered, a → b → a is no triple.
  events.clear();
  slot = 0;
  // Of 20 occasions starting with a, 4 go on to b and 16 to e, so a > b has probability 0.2 and
  // the triple gets 0.2 * 4/6, about 0.13. The pair b > c holds in 8 of 8 but is missing from the
  // result, because the triple contains it. The x, y, x runs come out as two pairs.
  for (int i = 0; i < 4; ++i) occasion({"a", "b", "c"});
  for (int i = 0; i < 16; ++i) occasion({"a", "e"});
  for (int i = 0; i < 4; ++i) occasion({"b", "c"});
  for (int i = 0; i < 4; ++i) occasion({"x", "y", "x"});
  auto facts =
      HabitLearner::learn(LearnerInput(events, utcContextLearners(), atContextLearners(30, 0)));
  std::vector<std::string> ids;
  for (const auto& f : facts) ids.push_back(f.id);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"habit:action:a>action:b>action:c", "habit:action:a>action:e",
                                      "habit:action:x>action:y", "habit:action:y>action:x"}));
  EXPECT_NEAR(facts[0].confidence, 0.2 * 4 / 6, 1e-9);

  auto habit = [](std::string steps, double confidence, bool forgotten = false) {
    auto f = LearnedFact::make("habit:" + steps, FactKind::habit, "", "", 1, confidence, 0, 0,
                               {{"steps", steps}});
    f.forgotten = forgotten;
    return f;
  };
  // The forgotten habit has the highest confidence, 0.9, and is passed over. Two live ones tie at
  // 0.7, and the one listed first wins. A habit predicts just its final step from the step before
  // it: x>a>c answers for a, while x, which stands at its start, gets no answer.
  const std::vector<LearnedFact> habits = {habit("a>b", 0.6), habit("x>a>c", 0.7),
                                           habit("a>z", 0.9, true), habit("a>y", 0.7)};
  EXPECT_EQ(HabitLearner::next("a", habits)->id, "habit:x>a>c");
  EXPECT_EQ(HabitLearner::next("x", habits), std::nullopt);
  EXPECT_EQ(HabitLearner::step(ev(0, Kind::appActivated, "a")), std::nullopt);
  EXPECT_EQ(HabitLearner::step(ev(0, Kind::capture, "a"))->name, "Take a screenshot");
}

}  // namespace
}  // namespace kelvo
