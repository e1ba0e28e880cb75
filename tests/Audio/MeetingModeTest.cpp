/*
 * Tests meeting mode as a state machine: events go in with their own time and calendar slots, and
 * a list of effects comes out for a caller to carry out. The effects are only compared here, so no
 * device, focus setting or link is touched. Tests cover the reaction to each kind of event, the
 * session kept while a meeting runs, the next wake-up time and the keys that stop a slot from
 * starting twice. The last test reads settings written by Python.
 */
#include "Audio/MeetingMode.h"

#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

using E = MeetingEffect;
using Effects = std::vector<MeetingEffect>;

// 2025-03-04 14:00 UTC.
constexpr Date T = 1741096800;
// Has a link and lasts half an hour. Having a link is what lets a slot be opened and started
// automatically.
const CalendarSlot kStandup{"Standup", T, T + 1800, "https://zoom.us/j/1"};
// Already running at T and without a link: it can give a meeting its title but does not start one
// from the calendar.
const CalendarSlot kLunch{"Lunch", T - 600, T + 1200, std::nullopt};

// The pairs below are a step and its undo. Starting emits lock, focus, key, microphone; stopping
// emits the undo steps in reverse order.
const E kLock{E::LockDevices{}};
const E kUnlock{E::UnlockDevices{}};
const E kFocusOn{E::Focus{true}};
const E kFocusOff{E::Focus{false}};
const E kKeyOn{E::MuteKey{true}};
const E kKeyOff{E::MuteKey{false}};
const E kMicOn{E::MuteMic{true}};
const E kMicOff{E::MuteMic{false}};
E announce(std::string text) {
  return E{E::Announce{std::move(text)}};
}
E open(std::string url) {
  return E{E::OpenLink{std::move(url)}};
}

// The slots travel with the event, so the mode has to choose among them at that moment. Left out,
// they stand for an empty calendar.
MeetingEvent toggle(Date now, std::vector<CalendarSlot> slots = {}) {
  return {MeetingEvent::Toggle{now, std::move(slots)}};
}
MeetingEvent start(Date now, std::vector<CalendarSlot> slots = {}) {
  return {MeetingEvent::Start{now, std::move(slots)}};
}
// Carries no slots, since ending a meeting depends on the running session alone.
MeetingEvent stop(Date now) {
  return {MeetingEvent::Stop{now}};
}
MeetingEvent tick(Date now, std::vector<CalendarSlot> slots = {}) {
  return {MeetingEvent::Tick{now, std::move(slots)}};
}

MeetingConfig autoStart() {
  MeetingConfig config;
  config.autoStartFromCalendar = true;
  return config;
}

TEST(MeetingRecords, InitialValues) {
  MeetingConfig config;
  EXPECT_FALSE(config.autoStartFromCalendar);
  // In seconds, like the dates: automatic start becomes due 60 seconds before a slot begins.
  EXPECT_EQ(config.leadTime, 60.0);
  EXPECT_TRUE(config.openLink);
  EXPECT_TRUE(config.lockDevices);
  EXPECT_TRUE(config.turnOnFocus);
  EXPECT_TRUE(config.enableMuteKey);
  EXPECT_FALSE(config.startMuted);

  // The constructor leaves link, end and event key unset; a session taken from a slot gets them
  // afterwards.
  MeetingSession session("Standup", 1000, MeetingSession::Source::calendar,
                         {{MeetingEffect::Focus{true}}});
  EXPECT_EQ(session.title, "Standup");
  EXPECT_EQ(session.startedAt, 1000);
  EXPECT_EQ(session.source, MeetingSession::Source::calendar);
  EXPECT_EQ(session.link, std::nullopt);
  EXPECT_EQ(session.endsAt, std::nullopt);
  EXPECT_EQ(session.eventKey, std::nullopt);
  EXPECT_EQ(session.applied.size(), 1u);

  MeetingConfig custom;
  custom.startMuted = true;
  MeetingMode mode(custom);
  EXPECT_EQ(mode.state(), MeetingState::idle());
  EXPECT_EQ(mode.state().session(), std::nullopt);
  EXPECT_FALSE(mode.isActive());
  EXPECT_TRUE(mode.handled().empty());
  EXPECT_EQ(mode.config, custom);
  EXPECT_EQ(MeetingState::active(session).session(), session);
}

// Every event in every state, with the exact effects and the state after.
TEST(MeetingMode, EventsByState) {
  // The state each row starts from. A meeting without a slot has no end time, so ticks cannot end
  // it; one in Standup ends at T + 1800.
  enum class Before { idle, activeWithoutSlot, activeInStandup };
  MeetingConfig muted;
  muted.startMuted = true;
  MeetingConfig allOff;
  // `startMuted` is already false by default, so with these four off a meeting yields nothing but
  // its announcement.
  allOff.openLink = allOff.lockDevices = allOff.turnOnFocus = allOff.enableMuteKey = false;
  MeetingConfig noLink;
  noLink.openLink = false;
  // What ending a meeting yields under the default settings. There is no microphone step, because
  // the default does not mute it at the start.
  const Effects offEnd{kKeyOff, kFocusOff, kUnlock, announce("Meeting mode off")};
  struct Case {
    const char* name;
    MeetingConfig config;
    Before before;
    MeetingEvent event;
    Effects effects;
    bool activeAfter;
  };
  // The rows sit on both sides of each limit. By hand, a slot can be joined from 15 minutes ahead:
  // T - 900 takes Standup, T - 901 does not. Automatic start begins at T - 60 and not at T - 61.
  // The end itself is outside the slot: a tick at T + 1800 ends a running meeting and starts no
  // new one.
  const Case cases[] = {
      {"toggle idle, no slot",
       {},
       Before::idle,
       toggle(T - 7200),
       {kLock, kFocusOn, kKeyOn, announce("Meeting mode on")},
       true},
      {"toggle idle, slot in progress without link",
       {},
       Before::idle,
       toggle(T, {kLunch}),
       {kLock, kFocusOn, kKeyOn, announce("Meeting mode: Lunch")},
       true},
      {"toggle idle, joinable beats in progress",
       {},
       Before::idle,
       toggle(T - 300, {kLunch, kStandup}),
       {open("https://zoom.us/j/1"), kLock, kFocusOn, kKeyOn, announce("Meeting mode: Standup")},
       true},
      {"start idle, joinable",
       {},
       Before::idle,
       start(T - 900, {kStandup}),
       {open("https://zoom.us/j/1"), kLock, kFocusOn, kKeyOn, announce("Meeting mode: Standup")},
       true},
      {"start idle, not yet joinable",
       {},
       Before::idle,
       start(T - 901, {kStandup}),
       {kLock, kFocusOn, kKeyOn, announce("Meeting mode on")},
       true},
      {"start idle, link not opened",
       noLink,
       Before::idle,
       start(T, {kStandup}),
       {kLock, kFocusOn, kKeyOn, announce("Meeting mode: Standup")},
       true},
      {"start idle, muted",
       muted,
       Before::idle,
       start(T, {kStandup}),
       {open("https://zoom.us/j/1"), kLock, kFocusOn, kKeyOn, kMicOn,
        announce("Meeting mode: Standup")},
       true},
      {"start idle, every switch off",
       allOff,
       Before::idle,
       start(T, {kStandup}),
       {announce("Meeting mode: Standup")},
       true},
      {"stop idle", {}, Before::idle, stop(T), {}, false},
      {"tick idle, automatic start off", {}, Before::idle, tick(T, {kStandup}), {}, false},
      {"tick idle, at start minus lead time",
       autoStart(),
       Before::idle,
       tick(T - 60, {kStandup}),
       {open("https://zoom.us/j/1"), kLock, kFocusOn, kKeyOn, announce("Meeting mode: Standup")},
       true},
      {"tick idle, before the lead time",
       autoStart(),
       Before::idle,
       tick(T - 61, {kStandup}),
       {},
       false},
      {"tick idle, at the end", autoStart(), Before::idle, tick(T + 1800, {kStandup}), {}, false},
      {"tick idle, no link", autoStart(), Before::idle, tick(T, {kLunch}), {}, false},
      {"toggle active", {}, Before::activeInStandup, toggle(T + 60, {kStandup}), offEnd, false},
      {"start active", {}, Before::activeInStandup, start(T + 60, {kStandup}), {}, true},
      {"stop active", {}, Before::activeInStandup, stop(T + 60), offEnd, false},
      {"tick active, before the end", {}, Before::activeInStandup, tick(T + 1799.5), {}, true},
      {"tick active, at the end",
       {},
       Before::activeInStandup,
       tick(T + 1800),
       {kKeyOff, kFocusOff, kUnlock, announce("Meeting mode off \u00B7 Standup ended")},
       false},
      {"tick active without end",
       autoStart(),
       Before::activeWithoutSlot,
       tick(T + 1e6, {kStandup}),
       {},
       true},
      {"stop active without slot", {}, Before::activeWithoutSlot, stop(T), offEnd, false},
      {"stop active, muted",
       muted,
       Before::activeInStandup,
       stop(T),
       {kMicOff, kKeyOff, kFocusOff, kUnlock, announce("Meeting mode off")},
       false},
      {"stop active, every switch off",
       allOff,
       Before::activeInStandup,
       stop(T),
       {announce("Meeting mode off")},
       false},
  };
  for (const Case& c : cases) {
    MeetingMode mode(c.config);
    // The setup runs under the row's own settings, so the steps undone later are the ones those
    // settings applied.
    if (c.before == Before::activeWithoutSlot) mode.handle(toggle(T - 3600));
    if (c.before == Before::activeInStandup) mode.handle(start(T, {kStandup}));
    // Stops the test if the setup did not reach the wanted state, since the effects checked next
    // would then mean nothing.
    ASSERT_EQ(mode.isActive(), c.before != Before::idle) << c.name;
    // Taken before the event is handled, for the check below that an event without effects leaves
    // the state exactly as it was.
    const MeetingState stateBefore = mode.state();
    EXPECT_EQ(mode.handle(c.event), c.effects) << c.name;
    EXPECT_EQ(mode.isActive(), c.activeAfter) << c.name;
    if (c.effects.empty()) {
      EXPECT_EQ(mode.state(), stateBefore) << c.name;
    }
  }
}

TEST(MeetingMode, SessionsAndHandledKeys) {
  MeetingMode mode({});
  mode.handle(toggle(T - 7200));
  // The session is titled "Meeting" when no slot gives a name. Its list holds the steps that can
  // be undone; the announcement is not among them, nor is an opened link.
  MeetingSession session("Meeting", T - 7200, MeetingSession::Source::manual,
                         {kLock, kFocusOn, kKeyOn});
  EXPECT_EQ(mode.state().session(), session);
  EXPECT_TRUE(mode.handled().empty());
  // Nothing to wake for: this session has no end and automatic start is off.
  EXPECT_EQ(mode.nextWake(T, {kStandup}), std::nullopt);

  MeetingMode calendar(autoStart());
  // T - 30 lies within the 60 seconds of lead time. Lunch is listed first and in progress, but has
  // no link and is passed over.
  calendar.handle(tick(T - 30, {kLunch, kStandup}));
  // The start recorded is the time of the tick, T - 30, not the slot's own start.
  MeetingSession expected("Standup", T - 30, MeetingSession::Source::calendar,
                          {kLock, kFocusOn, kKeyOn});
  expected.link = "https://zoom.us/j/1";
  expected.endsAt = T + 1800;
  expected.eventKey = "Standup|1741096800";
  EXPECT_EQ(calendar.state().session(), expected);
  EXPECT_EQ(calendar.handled(), (std::set<std::string>{"Standup|1741096800"}));
  // While a meeting runs, the next wake-up is its end, so that a tick can close it on time.
  EXPECT_EQ(calendar.nextWake(T, {kStandup}), T + 1800);

  // Stopped early by hand: later ticks in the same slot do not start it again, and the
  // wake-up no longer counts it.
  EXPECT_FALSE(calendar.handle(stop(T + 100)).empty());
  EXPECT_EQ(calendar.handle(tick(T + 200, {kStandup})), Effects{});
  // The slot is still in progress and would otherwise ask for a wake-up at once.
  EXPECT_EQ(calendar.nextWake(T + 200, {kStandup}), std::nullopt);
  EXPECT_FALSE(calendar.isActive());

  // Another slot with the same title and start second shares the key, so counts as handled.
  CalendarSlot twin{"Standup", T + 0.75, T + 3600, "https://meet.google.com/abc-defg-hij"};
  // T + 0.75 is cut to whole seconds, giving the same "Standup|1741096800" even though end and
  // link differ.
  EXPECT_EQ(calendar.handle(tick(T + 200, {twin})), Effects{});
  // A manual start still takes a handled slot.
  EXPECT_EQ(calendar.handle(start(T + 200, {twin})).front(),
            open("https://meet.google.com/abc-defg-hij"));
}

TEST(MeetingMode, EqualStartsTakeTheFirstListed) {
  CalendarSlot other{"Sync", T, T + 900, "https://whereby.com/sync"};
  MeetingMode mode(autoStart());
  // The announcement is the last effect of a start, so `back()` shows which slot was taken.
  EXPECT_EQ(mode.handle(tick(T, {other, kStandup})).back(), announce("Meeting mode: Sync"));
}

TEST(MeetingMode, NextWake) {
  CalendarSlot later{"Review", T + 7200, T + 9000, "https://zoom.us/j/2"};
  CalendarSlot over{"Old", T - 7200, T - 3600, "https://zoom.us/j/3"};
  // Link and end time would both qualify, so only the NaN start can rule this slot out.
  // Comparisons with NaN are false, which makes it easy for such a slot to slip into a search for
  // the earliest start.
  CalendarSlot noTime{"Broken", std::numeric_limits<double>::quiet_NaN(), T + 1e6,
                      "https://zoom.us/j/4"};
  struct Case {
    const char* name;
    MeetingConfig config;
    Date now;
    std::vector<CalendarSlot> slots;
    std::optional<Date> wake;
  };
  MeetingConfig lead = autoStart();
  lead.leadTime = 300;
  // The wake-up is the earliest start minus the lead time, whatever the list order, but not before
  // `now`. With a lead of 300 and `now` at T + 60, T - 300 has passed, so the answer is T + 60.
  // For the slot at T + 7200 it is T + 7200 - 60.
  const Case cases[] = {
      {"automatic start off", {}, T - 3600, {kStandup}, std::nullopt},
      {"before the lead time", autoStart(), T - 3600, {later, kStandup}, T - 60},
      {"inside the lead time: now", autoStart(), T - 30, {kStandup}, T - 30},
      {"in progress: now", lead, T + 60, {kStandup, later}, T + 60},
      {"ended and linkless slots don't count", autoStart(), T, {over, kLunch}, std::nullopt},
      {"at the end: over", autoStart(), T + 1800, {kStandup}, std::nullopt},
      {"an unreadable start never asks", autoStart(), T, {noTime, later}, T + 7200 - 60},
      {"no slots", autoStart(), T, {}, std::nullopt},
  };
  for (const Case& c : cases) {
    MeetingMode mode(c.config);
    EXPECT_EQ(mode.nextWake(c.now, c.slots), c.wake) << c.name;
  }
}

TEST(MeetingMode, ConfigChangeMidMeetingKeepsTheUndo) {
  MeetingMode mode({});
  mode.handle(start(T, {kStandup}));
  // Changed while the meeting runs, after lock and focus were already applied without muting.
  mode.config.lockDevices = mode.config.turnOnFocus = false;
  mode.config.startMuted = true;
  // The undo follows the steps recorded in the session, not the current settings: focus and lock
  // are still released, and the microphone, which was not muted at the start, gets no step.
  EXPECT_EQ(mode.handle(stop(T + 60)),
            (Effects{kKeyOff, kFocusOff, kUnlock, announce("Meeting mode off")}));
  // The next meeting follows the new settings.
  EXPECT_EQ(mode.handle(toggle(T + 120)), (Effects{kKeyOn, kMicOn, announce("Meeting mode on")}));
}

TEST(MeetingMode, EventKeys) {
  struct Case {
    Date start;
    const char* key;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // Fractions are cut towards zero, not rounded down: -1.5 gives -1, and -0.5 gives "0" without a
  // minus sign.
  const Case cases[] = {
      {1741096800, "S|1741096800"},
      {1741096800.9, "S|1741096800"},
      {0, "S|0"},
      {-0.5, "S|0"},
      {-1.5, "S|-1"},
      {-86400, "S|-86400"},
      // Beyond 64 bits, and not a number: a defined text instead of undefined behaviour.
      {1e20, "S|100000000000000000000"},
      {-1e20, "S|-100000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "S|nan"},
      {inf, "S|inf"},
      {-inf, "S|-inf"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MeetingMode::key({"S", c.start, c.start + 1, std::nullopt}), c.key) << c.key;
  }
  // The title goes into the key as it stands, even when it contains the separator.
  EXPECT_EQ(MeetingMode::key({"A|B", 5, 6, std::nullopt}), "A|B|5");
}

// Settings written by another program (Python's json module) read back; a missing key or a
// value of the wrong type fails the whole document, and other keys are ignored.
TEST(MeetingConfigJson, ReadsWhatPythonWrites) {
  // In `variant`, None removes a key and any other value replaces or adds one. Of the ten
  // documents the first three are valid, among them a whole-number lead time and one with extra
  // keys. The other seven lack a key, hold a value of the wrong type or are no object at all.
  const char* script = R"(
import json
full = {"autoStartFromCalendar": True, "leadTime": 90.5, "openLink": False,
        "lockDevices": True, "turnOnFocus": False, "enableMuteKey": True, "startMuted": True}
def variant(**changes):
    doc = dict(full)
    for key, value in changes.items():
        if value is None:
            del doc[key]
        else:
            doc[key] = value
    return doc
docs = [full, variant(leadTime=120), variant(extra="ignored", nested={"a": [1]}),
        variant(startMuted=None), variant(openLink="true"), variant(lockDevices=1),
        variant(leadTime="60"), variant(turnOnFocus=None), [full], "text"]
for doc in docs:
    print(json.dumps(doc))
)";
  auto result = test::run({"/usr/bin/python3", "-c", script});
  ASSERT_EQ(result.status, 0) << result.err;
  // Mirrors the script's `full`. `lockDevices` and `enableMuteKey` are not set here because their
  // defaults are already true.
  MeetingConfig full;
  full.autoStartFromCalendar = true;
  full.leadTime = 90.5;
  full.openLink = false;
  full.turnOnFocus = false;
  full.startMuted = true;
  MeetingConfig whole = full;
  whole.leadTime = 120;
  // One entry per printed document, in the same order; nullopt means the document must be refused.
  const std::optional<MeetingConfig> expected[] = {
      full,         whole,        full,         std::nullopt, std::nullopt,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  std::istringstream lines(result.out);
  std::string line;
  std::size_t index = 0;
  while (std::getline(lines, line)) {
    // Has to come before `expected[index]`: extra output would otherwise read past the end of the
    // array.
    ASSERT_LT(index, std::size(expected));
    auto decoded = meetingConfigFromJSON(line);
    EXPECT_EQ(decoded.value, expected[index]) << line;
    // A result must carry an error exactly when it has no value.
    EXPECT_EQ(decoded.error.has_value(), !expected[index]) << line;
    ++index;
  }
  // The loop alone would also pass on too few lines, or none, so the count is checked at the end.
  EXPECT_EQ(index, std::size(expected));

  // Written and read back, the settings stay; a lead time JSON cannot carry is not written.
  auto text = toJSON(full);
  ASSERT_TRUE(text);
  EXPECT_EQ(meetingConfigFromJSON(*text).value, full);
  MeetingConfig broken;
  broken.leadTime = std::numeric_limits<double>::infinity();
  // JSON has no number for infinity, so the writer returns nothing instead of text that could not
  // be read back.
  EXPECT_EQ(toJSON(broken), std::nullopt);
}

}  // namespace
}  // namespace kelvo
