/*
 * Pins down how agents are ranked and how the ranked signals are built. AgentSignal::from joins
 * sessions with their vendor's limit readings, and DefaultAgentRanker turns signals plus an
 * AgentRankingContext into scored, explained and sorted results. The two stages are tested apart:
 * the ranker tests build their signals by hand, so a failure there cannot come from the joining
 * step. Ages are measured against the fixed now rather than the clock, so the expected scores are
 * exact.
 */
#include "AI/Agents/AgentContext.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

const Date now = 1'700'000'000;

// A negative minutesInState puts stateSince after now, which is how the table makes a state from
// the future. lastActivity comes out the same for each signal built here, so a test about activity
// has to overwrite it.
AgentSignal signal(std::string id, AgentState state, double minutesInState) {
  AgentSignal s;
  s.id = std::move(id);
  s.state = state;
  s.stateSince = now - minutesInState * 60;
  s.lastActivity = now - 1;
  return s;
}

// Approval scores 1000 plus 5 per minute and waiting 800 plus 3 per minute, both counting at most
// 60 minutes: 12.7 min gives 1000 + 63.5, while 180 min gives 1000 + 300. Working starts at 500
// and loses 1 per minute, but no more than 120. The reason rounds minutes down, omits them below
// one, and is not capped, so "180 min" stands next to 1300.
TEST(DefaultAgentRanker, ScoresTable) {
  struct Case {
    const char* why;
    AgentSignal signal;
    AgentRankingContext context;
    double score;
    std::string reason;
  };
  // Takes the signal by value, so a row can alter its own copy inside the initializer of the const
  // table.
  auto with = [](AgentSignal s, auto change) {
    change(s);
    return s;
  };
  const AgentRankingContext plain{now, {}, {}, {}};
  // The title spells the project "WebShop" while the rows below use "webshop", so a match proves
  // that case is ignored in titles.
  const AgentRankingContext front{now, "com.example.Term", "Build \u2014 WebShop", {}};
  const Case cases[] = {
      {"approval for 10 min", signal("a", AgentState::needsApproval, 10), plain, 1050,
       "needs approval 10 min"},
      {"approval for 30 s", signal("a", AgentState::needsApproval, 0.5), plain, 1002.5,
       "needs approval"},
      {"approval for 12.7 min", signal("a", AgentState::needsApproval, 12.7), plain, 1063.5,
       "needs approval 12 min"},
      {"approval for 3 h", signal("a", AgentState::needsApproval, 180), plain, 1300,
       "needs approval 180 min"},
      {"waiting for 90 min", signal("a", AgentState::waiting, 90), plain, 980,
       "waiting for you 90 min"},
      {"waiting for exactly 1 min", signal("a", AgentState::waiting, 1), plain, 803,
       "waiting for you 1 min"},
      {"working for 30 min", signal("a", AgentState::working, 30), plain, 470, "working"},
      {"working for 200 min", signal("a", AgentState::working, 200), plain, 380, "working"},
      {"done for 5 min", signal("a", AgentState::done, 5), plain, 250, "finished"},
      {"done for 45 min", signal("a", AgentState::done, 45), plain, 100, "finished"},
      {"idle", signal("a", AgentState::idle, 500), plain, 0, "idle"},
      {"a state from the future", signal("a", AgentState::waiting, -10), plain, 800,
       "waiting for you"},
      {"stale and background idle",
       with(signal("a", AgentState::idle, 1),
            [](auto& s) {
              // Stale costs 400 and background 600, and the two add up: 0 - 400 - 600 = -1000.
              // Scores may therefore go below zero.
              s.stale = true;
              s.background = true;
            }),
       plain, -1000, "quiet"},
      {"stale, working, near its limit",
       with(signal("a", AgentState::working, 10),
            [](auto& s) {
              // 500 for working, less 10 for its minutes, less 400 for stale, plus 50 for the
              // limit gives 140. The limit bonus starts at exactly 90 % and is not given to a
              // waiting agent.
              s.stale = true;
              s.limitUsedPercent = 95;
            }),
       plain, 140, "quiet \u00B7 near its limit"},
      {"stale approval loses its minutes",
       with(signal("a", AgentState::needsApproval, 10), [](auto& s) { s.stale = true; }), plain,
       650, "quiet"},
      {"working at exactly 90 %",
       with(signal("a", AgentState::working, 0), [](auto& s) { s.limitUsedPercent = 90; }), plain,
       550, "working \u00B7 near its limit"},
      {"working at 89.9 %",
       with(signal("a", AgentState::working, 0), [](auto& s) { s.limitUsedPercent = 89.9; }), plain,
       500, "working"},
      {"waiting at 99 % gains nothing",
       with(signal("a", AgentState::waiting, 0), [](auto& s) { s.limitUsedPercent = 99; }), plain,
       800, "waiting for you"},
      {"its terminal window is in front",
       with(signal("a", AgentState::working, 0),
            [](auto& s) {
              // An agent already in view drops by 150, from 500 to 350. Both conditions must hold:
              // the bundle id equals the front one exactly, and the front window's title contains
              // the project. The next two rows break one condition each and keep 500.
              s.terminalBundleID = "com.example.Term";
              s.project = "webshop";
            }),
       front, 350, "working"},
      {"bundle ids differing in case do not match",
       with(signal("a", AgentState::working, 0),
            [](auto& s) {
              s.terminalBundleID = "com.example.term";
              s.project = "webshop";
            }),
       front, 500, "working"},
      {"another project's window",
       with(signal("a", AgentState::working, 0),
            [](auto& s) {
              s.terminalBundleID = "com.example.Term";
              s.project = "blog";
            }),
       front, 500, "working"},
      {"the focused project",
       with(signal("a", AgentState::done, 0), [](auto& s) { s.project = "web"; }),
       AgentRankingContext{now, {}, {}, "Web"}, 420, "finished"},
  };
  DefaultAgentRanker ranker;
  for (const auto& c : cases) {
    // Ranking one signal at a time keeps sorting out of this test, and the size check guards the
    // ranked[0] reads below.
    auto ranked = ranker.rank({c.signal}, c.context);
    ASSERT_EQ(ranked.size(), 1u);
    EXPECT_DOUBLE_EQ(ranked[0].score, c.score) << c.why;
    EXPECT_EQ(ranked[0].reason, c.reason) << c.why;
    EXPECT_EQ(ranked[0].signal, c.signal);
    EXPECT_EQ(ranked[0].id(), "a");
  }
}

TEST(DefaultAgentRanker, OrderIsScoreThenActivityThenInput) {
  // Zero minutes in the state leaves the score to depend on the state alone, so agents in the same
  // state tie and the later sort keys decide.
  auto at = [](std::string id, AgentState state, Date last) {
    AgentSignal s = signal(std::move(id), state, 0);
    s.lastActivity = last;
    return s;
  };
  // The two "work-early" entries tie on score and on activity, so only a sort that preserves input
  // order passes. "ask" has the oldest activity and still comes first, because score outranks
  // activity.
  const std::vector<AgentSignal> signals = {
      at("idle", AgentState::idle, 9),
      at("work-early", AgentState::working, 1),
      at("work-late", AgentState::working, 5),
      at("ask", AgentState::needsApproval, 0),
      at("work-early-2", AgentState::working, 1),
  };
  // Binding the temporary to a const reference keeps it alive until the test ends, and the call
  // goes through the AgentRanker interface.
  const AgentRanker& ranker = DefaultAgentRanker();
  std::vector<std::string> order;
  for (const auto& r : ranker.rank(signals, AgentRankingContext{now, {}, {}, {}})) {
    order.push_back(r.id());
  }
  EXPECT_EQ(order,
            (std::vector<std::string>{"ask", "work-late", "work-early", "work-early-2", "idle"}));
}

TEST(AgentSignal, FromSessionsAndLimits) {
  // stateSince is set apart from the start and the last activity, so three different offsets (100,
  // 50 and 10 s) would expose any mix-up of the time fields.
  auto session = [](std::string id, AgentVendor vendor) {
    auto s = AgentSession::make(std::move(id), vendor, AgentState::working, now - 100, now - 10);
    s.stateSince = now - 50;
    return s;
  };
  AgentSession claude = session("c", AgentVendor::claudeCode);
  claude.cwd = "/src/webshop";
  claude.source = AgentSource::log;
  claude.stale = true;
  claude.background = true;
  claude.terminalBundleID = "com.example.Term";
  AgentSession cursor = session("u", AgentVendor::cursor);
  AgentSession codex = session("x", AgentVendor::codex);
  codex.name = "Refactor";

  using Kind = LimitWindow::Kind;
  auto reading = [](AgentVendor vendor, std::vector<LimitWindow> windows) {
    LimitReading r;
    r.vendor = vendor;
    r.windows = std::move(windows);
    return r;
  };
  // The third value is the reset time, and a window without one stays live. For Claude the 95 is
  // dropped because it reset an hour ago, leaving max(40, 30) = 40. Cursor's only window resets
  // exactly at now, which already counts as reset.
  const std::vector<LimitReading> limits = {
      reading(AgentVendor::claudeCode,
              {{Kind::session, 40, now + 86400}, {Kind::weekly, 95, now - 3600}}),
      reading(AgentVendor::claudeCode, {{Kind::weekly, 30}}),
      reading(AgentVendor::codex, {{Kind::session, 60}}),
      reading(AgentVendor::codex, {{Kind::session, 80}}),
      reading(AgentVendor::cursor, {{Kind::session, 99, now}}),
  };
  auto signals = AgentSignal::from({claude, cursor, codex}, limits, now);
  ASSERT_EQ(signals.size(), 3u);

  const AgentSignal& c = signals[0];
  EXPECT_EQ(c.id, "c");
  EXPECT_EQ(c.vendor, AgentVendor::claudeCode);
  EXPECT_EQ(c.state, AgentState::working);
  EXPECT_EQ(c.project, "webshop");
  EXPECT_EQ(c.cwd, "/src/webshop");
  EXPECT_EQ(c.title, "webshop");
  EXPECT_EQ(c.stateSince, now - 50);
  EXPECT_EQ(c.lastActivity, now - 10);
  EXPECT_EQ(c.started, now - 100);
  EXPECT_EQ(c.source, AgentSource::log);
  EXPECT_TRUE(c.stale);
  EXPECT_TRUE(c.background);
  EXPECT_EQ(c.terminalBundleID, "com.example.Term");
  EXPECT_EQ(c.limitUsedPercent, 40) << "a window that has reset does not count";

  // The title falls back in steps: the session's name, then the project taken from the last folder
  // of cwd, then the vendor's display name. This session has neither name nor cwd.
  EXPECT_EQ(signals[1].title, "Cursor");
  EXPECT_EQ(signals[1].project, std::nullopt);
  EXPECT_EQ(signals[1].limitUsedPercent, std::nullopt) << "a reading with no live window";
  EXPECT_EQ(signals[2].title, "Refactor");
  EXPECT_EQ(signals[2].limitUsedPercent, 80) << "the largest of a vendor's readings";

  // Sessions decide which signals exist: without limits the percentage is just absent, and limits
  // without sessions yield nothing.
  EXPECT_EQ(AgentSignal::from({codex}, {}, now)[0].limitUsedPercent, std::nullopt);
  EXPECT_TRUE(AgentSignal::from({}, limits, now).empty());
}

}  // namespace
}  // namespace kelvo
