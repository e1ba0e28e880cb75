/*
 * Exercises QuitGuard, HyperKeyState and AppScope with fixed inputs and times passed in as
 * arguments, so no real clock is involved. For the state table, guardIn builds a guard by
 * replaying ordinary key events, apply sends it one more event, and the two show overloads turn
 * the decision and the resulting state into text that is compared with the row. The timelines
 * instead call the guard directly, and there the order of calls matters because each one starts
 * from the state the last one left.
 */
#include "Input/KeyGuards.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Key = QuitGuard::Key;
using Mode = QuitGuard::Mode;
using Hint = QuitGuard::Hint;
using Decision = QuitGuard::Decision;

// Visits the state variant and writes the text used in the table's last column. Start times are
// part of it, so "holding quit A 0" and "holding quit A 0.1" tell a kept hold from a restarted
// one.
std::string show(const QuitGuard::State& state) {
  std::ostringstream out;
  std::visit(
      [&](const auto& s) {
        using S = std::decay_t<decltype(s)>;
        // The alternatives carry different fields, so the choice has to be made at compile time: a
        // plain if would compile every branch for each type.
        if constexpr (std::is_same_v<S, QuitGuard::Holding>) {
          out << "holding " << toString(s.key) << " " << s.app << " " << s.since;
        } else if constexpr (std::is_same_v<S, QuitGuard::Fired>) {
          out << "fired " << toString(s.key);
        } else if constexpr (std::is_same_v<S, QuitGuard::Armed>) {
          out << "armed " << toString(s.key) << " " << s.app << " " << s.at;
        } else if constexpr (std::is_same_v<S, QuitGuard::Passing>) {
          out << "passing " << toString(s.key);
        } else {
          out << "idle";
        }
      },
      state);
  return out.str();
}

// The hint is looked at only when the key is swallowed, so a decision that passes the key reads
// "pass" whatever its hint holds.
std::string show(const Decision& d) {
  if (!d.swallow) return "pass";
  if (!d.hint) return "swallow";
  return std::string(d.hint->kind == Hint::Kind::keepHolding ? "keepHolding " : "pressAgain ") +
         std::string(toString(d.hint->key)) + " " + d.hint->app;
}

// A guard with duration 0.5 brought into `state` through ordinary events, then set to `mode`.
QuitGuard guardIn(const std::string& state, Mode mode) {
  // The guard starts idle, and "idle" matches no branch below, so it gets no events. Presses in
  // the setup happen at time 0, which puts the later event at 0.1 well inside the 0.5 duration.
  QuitGuard g(Mode::hold, 0.5);
  if (state == "holding") {
    g.keyDown(Key::quit, "A", 0, false);
  } else if (state == "fired") {
    g.keyDown(Key::quit, "A", 0, false);
    // A tick exactly at the duration is enough to fire: 0.5 - 0 reaches 0.5.
    g.tick(0.5);
  } else if (state == "armed") {
    // The mode must change before the press, because the press decides by mode whether the guard
    // becomes holding or armed.
    g.mode = Mode::doublePress;
    g.keyDown(Key::quit, "A", 0, false);
  } else if (state == "passing") {
    g.mode = Mode::doublePress;
    g.keyDown(Key::quit, "A", 0, false);
    // Releasing leaves the guard armed, so the next press, also at time 0, counts as the second
    // one and passes.
    g.keyUp(Key::quit);
    g.keyDown(Key::quit, "A", 0, false);
  }
  // Set last, so that a row can pair a state with a mode that would not lead to it, such as
  // holding under doublePress.
  g.mode = mode;
  return g;
}

// Changes the guard in place and returns the decision as text. Key events come at 0.1, within the
// duration, while the tick at 1.0 lies past it. An event name that matches no branch is treated as
// a mode change, so a misspelt name in the table would switch the mode.
std::string apply(QuitGuard& g, const std::string& event) {
  if (event == "press") return show(g.keyDown(Key::quit, "A", 0.1, false));
  if (event == "repeat") return show(g.keyDown(Key::quit, "A", 0.1, true));
  if (event == "other key") return show(g.keyDown(Key::close, "A", 0.1, false));
  if (event == "other app") return show(g.keyDown(Key::quit, "B", 0.1, false));
  if (event == "release") return g.keyUp(Key::quit) ? "delivered" : "swallowed";
  if (event == "tick") {
    auto fired = g.tick(1.0);
    return fired ? std::string(toString(*fired)) : "-";
  }
  if (event == "cancel") {
    g.cancelHold();
    return "-";
  }
  // A mode change keeps the running state.
  g.mode = g.mode == Mode::hold ? Mode::doublePress : Mode::hold;
  return "-";
}

// Some patterns run through the table in both modes: a repeat leaves the state as it was, another
// key starts afresh in the current mode, and only holding reacts to tick or cancel. A release is
// delivered from idle and passing and swallowed elsewhere; it ends holding and fired but leaves
// armed in place.
TEST(QuitGuard, EveryStateAndEvent) {
  struct Case {
    Mode mode;
    const char* state;
    const char* event;
    const char* decision;
    const char* next;
  };
  const Mode H = Mode::hold;
  const Mode D = Mode::doublePress;
  // For example, {D, "armed", "press"} arms at 0 and presses at 0.1, inside 0.5, so the key
  // passes. With "other app" the same press arms again for B at 0.1. Under H, a holding guard
  // swallows that press and keeps its start at 0.
  const std::vector<Case> cases = {
      {H, "idle", "press", "keepHolding quit A", "holding quit A 0.1"},
      {H, "idle", "repeat", "swallow", "idle"},
      {H, "idle", "other key", "keepHolding close A", "holding close A 0.1"},
      {H, "idle", "other app", "keepHolding quit B", "holding quit B 0.1"},
      {H, "idle", "release", "delivered", "idle"},
      {H, "idle", "tick", "-", "idle"},
      {H, "idle", "cancel", "-", "idle"},
      {H, "holding", "press", "swallow", "holding quit A 0"},
      {H, "holding", "repeat", "swallow", "holding quit A 0"},
      {H, "holding", "other key", "keepHolding close A", "holding close A 0.1"},
      {H, "holding", "other app", "swallow", "holding quit A 0"},
      {H, "holding", "release", "swallowed", "idle"},
      {H, "holding", "tick", "quit", "fired quit"},
      {H, "holding", "cancel", "-", "idle"},
      {H, "holding", "mode change", "-", "holding quit A 0"},
      {H, "fired", "press", "swallow", "fired quit"},
      {H, "fired", "repeat", "swallow", "fired quit"},
      {H, "fired", "other key", "keepHolding close A", "holding close A 0.1"},
      {H, "fired", "other app", "swallow", "fired quit"},
      {H, "fired", "release", "swallowed", "idle"},
      {H, "fired", "tick", "-", "fired quit"},
      {H, "fired", "cancel", "-", "fired quit"},
      {H, "armed", "press", "keepHolding quit A", "holding quit A 0.1"},
      {H, "armed", "repeat", "swallow", "armed quit A 0"},
      {H, "armed", "other key", "keepHolding close A", "holding close A 0.1"},
      {H, "armed", "other app", "keepHolding quit B", "holding quit B 0.1"},
      {H, "armed", "release", "swallowed", "armed quit A 0"},
      {H, "armed", "tick", "-", "armed quit A 0"},
      {H, "armed", "cancel", "-", "armed quit A 0"},
      {H, "passing", "press", "pass", "passing quit"},
      {H, "passing", "repeat", "pass", "passing quit"},
      {H, "passing", "other key", "keepHolding close A", "holding close A 0.1"},
      {H, "passing", "other app", "pass", "passing quit"},
      {H, "passing", "release", "delivered", "idle"},
      {H, "passing", "tick", "-", "passing quit"},
      {H, "passing", "cancel", "-", "passing quit"},
      {D, "idle", "press", "pressAgain quit A", "armed quit A 0.1"},
      {D, "idle", "repeat", "swallow", "idle"},
      {D, "idle", "other key", "pressAgain close A", "armed close A 0.1"},
      {D, "idle", "other app", "pressAgain quit B", "armed quit B 0.1"},
      {D, "idle", "release", "delivered", "idle"},
      {D, "idle", "tick", "-", "idle"},
      {D, "idle", "cancel", "-", "idle"},
      {D, "holding", "press", "pressAgain quit A", "armed quit A 0.1"},
      {D, "holding", "repeat", "swallow", "holding quit A 0"},
      {D, "holding", "other key", "pressAgain close A", "armed close A 0.1"},
      {D, "holding", "other app", "pressAgain quit B", "armed quit B 0.1"},
      {D, "holding", "release", "swallowed", "idle"},
      {D, "holding", "tick", "quit", "fired quit"},
      {D, "holding", "cancel", "-", "idle"},
      {D, "holding", "mode change", "-", "holding quit A 0"},
      {D, "fired", "press", "swallow", "fired quit"},
      {D, "fired", "repeat", "swallow", "fired quit"},
      {D, "fired", "other key", "pressAgain close A", "armed close A 0.1"},
      {D, "fired", "other app", "swallow", "fired quit"},
      {D, "fired", "release", "swallowed", "idle"},
      {D, "fired", "tick", "-", "fired quit"},
      {D, "fired", "cancel", "-", "fired quit"},
      {D, "armed", "press", "pass", "passing quit"},
      {D, "armed", "repeat", "swallow", "armed quit A 0"},
      {D, "armed", "other key", "pressAgain close A", "armed close A 0.1"},
      {D, "armed", "other app", "pressAgain quit B", "armed quit B 0.1"},
      {D, "armed", "release", "swallowed", "armed quit A 0"},
      {D, "armed", "tick", "-", "armed quit A 0"},
      {D, "armed", "cancel", "-", "armed quit A 0"},
      {D, "passing", "press", "pass", "passing quit"},
      {D, "passing", "repeat", "pass", "passing quit"},
      {D, "passing", "other key", "pressAgain close A", "armed close A 0.1"},
      {D, "passing", "other app", "pass", "passing quit"},
      {D, "passing", "release", "delivered", "idle"},
      {D, "passing", "tick", "-", "passing quit"},
      {D, "passing", "cancel", "-", "passing quit"},
  };
  for (const Case& c : cases) {
    // A fresh guard for each row keeps one row's events from affecting the next.
    QuitGuard g = guardIn(c.state, c.mode);
    std::string decision = apply(g, c.event);
    EXPECT_EQ(decision, c.decision) << toString(c.mode) << " " << c.state << " " << c.event;
    EXPECT_EQ(show(g.state()), c.next) << toString(c.mode) << " " << c.state << " " << c.event;
  }
}

// Follows whole sequences, including the exact moments at which a hold completes or a double press
// expires.
TEST(QuitGuard, Timelines) {
  QuitGuard hold(Mode::hold, 1);
  EXPECT_EQ(hold.keyDown(Key::quit, "A", 0, false),
            (Decision{true, Hint{Hint::Kind::keepHolding, Key::quit, "A"}}));
  // The repeat is swallowed without a second hint and does not move the start, so progress at 0.5
  // is still 0.5 of the 1 s hold.
  EXPECT_EQ(hold.keyDown(Key::quit, "A", 0.1, true), (Decision{true, std::nullopt}));
  EXPECT_EQ(hold.tick(0.5), std::nullopt);
  EXPECT_EQ(hold.progress(0.5), 0.5);
  EXPECT_TRUE(hold.isPending(0.5));
  EXPECT_EQ(hold.tick(1.0), Key::quit);
  EXPECT_FALSE(hold.isPending(1.0));
  // The press was swallowed, so its release is withheld too, even after the hold has fired.
  EXPECT_FALSE(hold.keyUp(Key::quit));
  EXPECT_EQ(show(hold.state()), "idle");

  QuitGuard early(Mode::hold, 1);
  early.keyDown(Key::quit, "A", 0, false);
  EXPECT_FALSE(early.keyUp(Key::quit));
  // The early release ended the hold, so a tick past the duration has nothing to fire.
  EXPECT_EQ(early.tick(2), std::nullopt);

  QuitGuard twice(Mode::doublePress, 0.5);
  EXPECT_EQ(twice.keyDown(Key::quit, "A", 0, false).hint->kind, Hint::Kind::pressAgain);
  EXPECT_FALSE(twice.keyUp(Key::quit));
  EXPECT_TRUE(twice.isPending(0.3));
  // 0.3 is inside the 0.5 window, so this press passes; its repeats and its release then pass as
  // well, giving the app a complete key stroke.
  EXPECT_EQ(twice.keyDown(Key::quit, "A", 0.3, false), Decision::pass());
  EXPECT_EQ(twice.keyDown(Key::quit, "A", 0.35, true), Decision::pass());
  EXPECT_FALSE(twice.isPending(0.35));
  EXPECT_TRUE(twice.keyUp(Key::quit));
  EXPECT_EQ(show(twice.state()), "idle");

  QuitGuard late(Mode::doublePress, 0.5);
  late.keyDown(Key::quit, "A", 0, false);
  late.keyUp(Key::quit);
  EXPECT_FALSE(late.isPending(0.6));
  // At 0.6 the window from 0 has run out, so this counts as a first press and arms again. The one
  // at 0.9 is 0.3 after it and passes.
  EXPECT_EQ(late.keyDown(Key::quit, "A", 0.6, false).hint->kind, Hint::Kind::pressAgain);
  late.keyUp(Key::quit);
  EXPECT_EQ(late.keyDown(Key::quit, "A", 0.9, false), Decision::pass());

  QuitGuard zero(Mode::hold, 0);
  zero.keyDown(Key::close, "A", 5, false);
  EXPECT_EQ(zero.progress(5), 0.0);
  EXPECT_NEAR(*zero.progress(5.005), 0.5, 1e-9);  // a zero duration counts as 0.01 s
  // 0.02 s over 0.01 s would be 2, so progress is capped at 1.
  EXPECT_EQ(zero.progress(5.02), 1.0);
  // Fires with no time elapsed, although progress at the same moment is 0: the 0.01 s floor
  // applies to progress, not to firing.
  EXPECT_EQ(zero.tick(5), Key::close);
}

// A release gives escape only if the feature is on, the key was held briefly enough and no other
// input came in between. One object is reused for several presses, so each release must also clear
// what the press left behind.
TEST(HyperKeyState, Taps) {
  using Release = HyperKeyState::Release;
  HyperKeyState key(true, 0.3);
  key.press(0);
  EXPECT_EQ(key.release(0.2), Release::escape);
  key.press(0);
  EXPECT_EQ(key.release(0.35), Release::nothing);
  key.press(0);
  // Input during the press spoils the tap, so the release at 0.1 gives nothing despite being well
  // under 0.3. After that release, otherInput reports false again.
  EXPECT_TRUE(key.otherInput());
  EXPECT_EQ(key.release(0.1), Release::nothing);
  EXPECT_FALSE(key.otherInput());
  key.press(0);
  key.press(0.25);  // an auto-repeat does not move the press time
  // Measured from 0 this is 0.32, over the limit; measured from the repeat at 0.25 it would be
  // 0.07 and give escape.
  EXPECT_EQ(key.release(0.32), Release::nothing);
  // The key is already up, so a second release has no press to measure.
  EXPECT_EQ(key.release(0.33), Release::nothing);
  HyperKeyState off(false, 0.3);
  off.press(0);
  EXPECT_EQ(off.release(0.1), Release::nothing);
}

// With an empty list, allExcept covers every app asked about here, even an absent identifier, and
// only covers none. Identifiers are compared with case.
TEST(AppScope, CoversAndJson) {
  const AppScope allExcept{AppScope::Kind::allExcept, {}};
  const AppScope only{AppScope::Kind::only, {}};
  EXPECT_TRUE(allExcept.covers("com.x"));
  EXPECT_TRUE(allExcept.covers(std::nullopt));
  EXPECT_FALSE(only.covers("com.x"));
  EXPECT_FALSE(only.covers(std::nullopt));
  const AppScope listed{AppScope::Kind::only, {"com.X"}};
  EXPECT_TRUE(listed.covers("com.X"));
  EXPECT_FALSE(listed.covers("com.x"));

  auto read = appScopeFromJSON(R"({"kind": "only", "bundleIDs": ["com.X"]})");
  // Must stop the test on failure, since the next line dereferences the value.
  ASSERT_TRUE(read);
  EXPECT_EQ(*read.value, listed);
  EXPECT_EQ(toJSON(listed), R"({"kind":"only","bundleIDs":["com.X"]})");
  // The kind is matched with case, and a missing bundleIDs is refused rather than read as an empty
  // list.
  EXPECT_FALSE(appScopeFromJSON(R"({"kind": "Only", "bundleIDs": []})"));
  EXPECT_FALSE(appScopeFromJSON(R"({"kind": "only"})"));
}

}  // namespace
}  // namespace kelvo
