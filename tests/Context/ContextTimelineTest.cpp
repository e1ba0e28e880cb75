/*
 * Checks how a list of context events becomes stretches of time with a known state. Events are put
 * in order and folded into a running state, and while the machine is awake a new instant closes
 * one segment and opens the next. Sleep and long gaps leave holes between segments. The tests
 * cover whole lists turned into segments, single events applied to a state, and the ordering
 * alone.
 */
#include "Context/ContextTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kelvo {
namespace {

using Kind = ContextEvent::Kind;

ContextEvent evContextTimeline(Date time, Kind kind, std::string subject,
                               std::optional<std::string> detail = std::nullopt,
                               std::optional<std::string> path = std::nullopt) {
  // A detail left out stays nullopt, which is not the same as empty text: a window event without
  // one leaves the state with no title.
  ContextEvent event;
  event.time = time;
  event.kind = kind;
  event.subject = std::move(subject);
  event.detail = std::move(detail);
  event.path = std::move(path);
  return event;
}

const char* kXcodeContextTimeline = "com.apple.dt.Xcode";
const char* kSafari = "com.apple.Safari";

// A segment ends at the next event, and the last one of a run, having no next event, gets 300 s. A
// gap over 1800 s ends the run: with events at 0 and 1800.5 the first segment ends at 300, and the
// front clock starts again at 1800.5.
TEST(ContextTimeline, SegmentEdges) {
  struct Span {
    Date start, end;
    // This can lie before start, since a segment also begins when the front app stays the same. In
    // the last case the segment from 100 to 200 still has 0 here.
    std::optional<Date> frontSince;
    bool operator==(const Span&) const = default;
  };
  struct Case {
    const char* name;
    std::vector<ContextEvent> events;
    std::vector<Span> spans;
    std::function<void(const TimelineState&)> last = nullptr;  // the last segment's state
  };
  const std::vector<Case> cases = {
      {"nothing", {}, {}},
      {"one event", {evContextTimeline(0, Kind::appActivated, kSafari)}, {{0, 300, 0}}},
      {"same instant",
       {evContextTimeline(0, Kind::appActivated, kSafari),
        evContextTimeline(0, Kind::window, kSafari, "t")},
       {{0, 300, 0}}},
      {"1800 s apart stay one run",
       {evContextTimeline(0, Kind::window, kSafari, "a"),
        evContextTimeline(1800, Kind::window, kSafari, "b")},
       {{0, 1800, 0}, {1800, 2100, 0}}},
      {"1800.5 s apart break the run",
       {evContextTimeline(0, Kind::window, kSafari, "a"),
        evContextTimeline(1800.5, Kind::window, kSafari, "b")},
       {{0, 300, 0}, {1800.5, 2100.5, 1800.5}}},
      {"sleep sorts before wake at one instant",
       {evContextTimeline(0, Kind::window, kSafari, "a"),
        evContextTimeline(100, Kind::wake, "wake"), evContextTimeline(100, Kind::sleep, "sleep")},
       {{0, 100, 0}, {100, 400, 100}}},
      {"asleep until a wake, activation or window",
       {evContextTimeline(0, Kind::window, kSafari, "a"),
        evContextTimeline(60, Kind::sleep, "sleep"),
        evContextTimeline(120, Kind::network, "wifi:Cafe", "Cafe"),
        evContextTimeline(180, Kind::power, "battery"),
        evContextTimeline(190, Kind::displays, "builtin"),
        evContextTimeline(240, Kind::appActivated, kXcodeContextTimeline, "Xcode")},
       {{0, 60, 0}, {240, 540, 240}},
       [](const TimelineState& s) {
         // The network, power and displays events came during sleep. They opened no segment, so
         // nothing covers 60 to 240, but the state still took them in.
         EXPECT_EQ(s.network, "wifi:Cafe");
         EXPECT_EQ(s.onBattery, true);
         EXPECT_FALSE(s.asleep);
         EXPECT_EQ(s.frontAppName, "Xcode");
         EXPECT_EQ(s.windowTitle, std::nullopt);
       }},
      {"a project outlives other windows for 600 s",
       {evContextTimeline(0, Kind::window, kXcodeContextTimeline, "Atlas \u2014 main.swift"),
        evContextTimeline(600, Kind::window, kSafari, "x")},
       {{0, 600, 0}, {600, 900, 600}},
       [](const TimelineState& s) {
         // A failed ASSERT leaves this function, which keeps the next line from reading a project
         // that isn't there.
         ASSERT_TRUE(s.project);
         EXPECT_EQ(s.project->key, "atlas");
       }},
      {"and is gone 601 s after",
       {evContextTimeline(0, Kind::window, kXcodeContextTimeline, "Atlas \u2014 main.swift"),
        evContextTimeline(601, Kind::appActivated, kSafari, "Safari")},
       {{0, 601, 0}, {601, 901, 601}},
       [](const TimelineState& s) {
         // The project still held at 600 s. One second later it is dropped and its time goes back
         // to 0, while the app it came from is kept.
         EXPECT_EQ(s.project, std::nullopt);
         EXPECT_EQ(s.projectSeen, 0);
         EXPECT_EQ(s.projectApp, kXcodeContextTimeline);
         EXPECT_EQ(s.frontApp, kSafari);
       }},
      {"a wake restarts the front clock, a repeated activation does not",
       {evContextTimeline(0, Kind::appActivated, kXcodeContextTimeline, "Xcode"),
        evContextTimeline(100, Kind::appActivated, kXcodeContextTimeline),
        evContextTimeline(200, Kind::wake, "wake"),
        evContextTimeline(300, Kind::window, kXcodeContextTimeline, "x")},
       {{0, 100, 0}, {100, 200, 0}, {200, 300, 200}, {300, 600, 200}},
       [](const TimelineState& s) {
         EXPECT_EQ(s.frontApp, kXcodeContextTimeline);
         EXPECT_EQ(s.frontAppName, "Xcode");  // an activation without a name keeps it
       }},
  };
  for (const auto& c : cases) {
    auto segments = ContextTimeline::segments(c.events);
    std::vector<Span> spans;
    for (const auto& s : segments) spans.push_back({s.start, s.end, s.state.frontSince});
    EXPECT_EQ(spans.size(), c.spans.size()) << c.name;
    // A wrong count is reported above without ending the test, so the loop must stop at the end of
    // the shorter list.
    for (std::size_t i = 0; i < std::min(spans.size(), c.spans.size()); ++i) {
      EXPECT_EQ(spans[i].start, c.spans[i].start) << c.name << " #" << i;
      EXPECT_EQ(spans[i].end, c.spans[i].end) << c.name << " #" << i;
      EXPECT_EQ(spans[i].frontSince, c.spans[i].frontSince) << c.name << " #" << i;
    }
    if (c.last && !segments.empty()) {
      // The check functions don't know their case, so the trace adds its name to any failure
      // inside them.
      SCOPED_TRACE(c.name);
      c.last(segments.back().state);
    }
  }
}

// Applies one event at a time to a copy of the same filled-in state, so that a field kept and a
// field cleared look different. For focus, "off" clears it while an empty subject is stored as "".
// A copy event has to leave the whole state as it was.
TEST(ContextTimeline, FoldsEachKind) {
  struct Case {
    ContextEvent event;
    std::function<void(const TimelineState&)> check;
  };
  TimelineState start;
  start.network = "wifi:Old";
  start.networkName = "Old";
  start.focus = "Work";
  start.frontApp = kSafari;
  start.frontAppName = "Safari";
  start.frontSince = 5;
  const std::vector<Case> cases = {
      {evContextTimeline(10, Kind::power, "ac"), [](auto& s) { EXPECT_EQ(s.onBattery, false); }},
      {evContextTimeline(10, Kind::power, "battery"),
       [](auto& s) { EXPECT_EQ(s.onBattery, true); }},
      {evContextTimeline(10, Kind::network, "", "Hotel"),
       [](auto& s) {
         // An empty subject leaves no network, yet the name in the detail is still taken over.
         EXPECT_EQ(s.network, std::nullopt);
         EXPECT_EQ(s.networkName, "Hotel");
       }},
      {evContextTimeline(10, Kind::network, "wifi:New"),
       [](auto& s) {
         EXPECT_EQ(s.network, "wifi:New");
         // The event has no detail, so the name is cleared; "Old" must not stay beside the new
         // network.
         EXPECT_EQ(s.networkName, std::nullopt);
       }},
      {evContextTimeline(10, Kind::focus, "off"),
       [](auto& s) { EXPECT_EQ(s.focus, std::nullopt); }},
      {evContextTimeline(10, Kind::focus, ""), [](auto& s) { EXPECT_EQ(s.focus, ""); }},
      {evContextTimeline(10, Kind::call, "start"), [](auto& s) { EXPECT_TRUE(s.inCall); }},
      {evContextTimeline(10, Kind::call, "end"), [](auto& s) { EXPECT_FALSE(s.inCall); }},
      {evContextTimeline(10, Kind::presenting, "start"),
       [](auto& s) { EXPECT_TRUE(s.presenting); }},
      {evContextTimeline(10, Kind::displays, "builtin|LG#1"),
       [](auto& s) { EXPECT_EQ(s.displays, DisplaySet::fromSignature("LG#1|builtin")); }},
      {evContextTimeline(10, Kind::window, kXcodeContextTimeline, "a"),
       [](auto& s) {
         // Another app in front through a window: new clock, the old name stays.
         EXPECT_EQ(s.frontApp, kXcodeContextTimeline);
         EXPECT_EQ(s.frontSince, 10);
         EXPECT_EQ(s.frontAppName, "Safari");
         EXPECT_EQ(s.windowTitle, "a");
       }},
      {evContextTimeline(10, Kind::window, kSafari),
       [](auto& s) {
         // Safari was already in front, so its clock stays at 5 instead of moving to 10.
         EXPECT_EQ(s.frontSince, 5);
         EXPECT_EQ(s.windowTitle, std::nullopt);
       }},
      {evContextTimeline(10, Kind::copy, kXcodeContextTimeline),
       [&](auto& s) { EXPECT_EQ(s, start); }},
  };
  for (const auto& c : cases) {
    TimelineState state = start;
    ContextTimeline::apply(c.event, state);
    SCOPED_TRACE(std::string(toString(c.event.kind)) + " " + c.event.subject);
    c.check(state);
  }
}

// Subjects are compared by Unicode equivalence, not by raw bytes. The decomposed é begins with a
// plain e, U+0065, and by bytes would come before "f"; here both spellings count as é and follow
// "z". Their subjects tie, so the detail decides: none, then "1", then "2". The event at time 2
// comes last although its subject is "b", because time is the first key.
TEST(ContextTimeline, OrdersByTimeKindSubjectAndDetail) {
  const std::vector<ContextEvent> events = {
      evContextTimeline(2, Kind::window, "b"),
      evContextTimeline(1, Kind::window, "z"),
      evContextTimeline(1, Kind::appActivated, "z"),
      evContextTimeline(1, Kind::window, "f"),             // U+0066 and U+007A sort before U+00E9
      evContextTimeline(1, Kind::window, "\u00e9", "2"),   // é composed
      evContextTimeline(1, Kind::window, "e\u0301", "1"),  // the same, decomposed: equal subjects
      evContextTimeline(1, Kind::window, "e\u0301"),       // no detail reads as ""
      evContextTimeline(1, Kind::sleep, "s"),
      evContextTimeline(1, Kind::wake, "w"),
  };
  auto sorted = ContextTimeline::ordered(events);
  std::vector<std::string> seen;
  for (const auto& e : sorted) {
    seen.push_back(std::string(toString(e.kind)) + ":" + e.subject + ":" + e.detail.value_or(""));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"appActivated:z:", "sleep:s:", "wake:w:", "window:f:",
                                            "window:z:", "window:e\u0301:", "window:e\u0301:1",
                                            "window:\u00e9:2", "window:b:"}));
  // Equal on all four keys: input order stays.
  auto a = evContextTimeline(1, Kind::copy, "x");
  // The path is not a sort key, so it can show which of two equal events came first.
  a.path = "/first";
  auto b = evContextTimeline(1, Kind::copy, "x");
  b.path = "/second";
  auto kept = ContextTimeline::ordered({a, b});
  EXPECT_EQ(kept[0].path, "/first");
  // A time that is not a number sorts last instead of breaking the sort.
  auto odd = ContextTimeline::ordered(
      {evContextTimeline(std::nan(""), Kind::copy, "n"), evContextTimeline(1, Kind::copy, "x")});
  // NaN is neither less nor greater than any number, so a plain comparison of times would make it
  // equal to all of them and give the sort no consistent order.
  EXPECT_EQ(odd[0].subject, "x");
}

}  // namespace
}  // namespace kelvo
