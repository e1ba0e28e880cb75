/*
 * Checks the limit model from the bottom up: a LimitWindow's percentage, title and expiry, then
 * what a LimitReading makes of its windows, then how LimitArbiter picks one reading per vendor and
 * words its age. Expiry runs through all of it, since an expired window is left out of the
 * headline, makes a reading expired when no live one remains, and costs that reading its place
 * against live ones. Times are offsets from one fixed instant, so the boundary cases are exact to
 * the second.
 */
#include "AI/Agents/AgentLimits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelvo {
namespace {

using Kind = LimitWindow::Kind;
using Source = LimitReading::Source;
using Freshness = LimitReading::Freshness;

const Date nowAgentLimits = 1'700'000'000;

// An empty label leaves the optional unset instead of storing an empty string.
LimitReading reading(AgentVendor vendor, Source source, Date observedAt,
                     std::vector<LimitWindow> windows, std::string label = {}) {
  LimitReading r;
  r.vendor = vendor;
  r.source = source;
  r.observedAt = observedAt;
  r.windows = std::move(windows);
  if (!label.empty()) r.label = label;
  return r;
}

TEST(LimitWindow, ClampsTitlesAndExpiry) {
  const double inf = std::numeric_limits<double>::infinity();
  // Finite values are clamped to 0..100, but non-finite ones become 0. Positive infinity therefore
  // gives 0 and not 100, so a plain min/max clamp would fail here.
  const std::pair<double, double> percents[] = {{150, 100}, {-5, 0},  {0, 0},    {42.5, 42.5},
                                                {100, 100}, {inf, 0}, {-inf, 0}, {NAN, 0}};
  for (const auto& [in, stored] : percents) {
    EXPECT_EQ(LimitWindow(Kind::session, in).usedPercent, stored) << in;
  }
  LimitWindow written(Kind::session, 10);
  written.usedPercent = 150;
  EXPECT_EQ(written.usedPercent, 150) << "a later write is stored as written";

  struct Case {
    LimitWindow window;
    std::string title;
  };
  // The last value is a name that only some kinds use: weeklyModel appends it, other shows it in
  // place of "Limit", and weekly ignores it. The first two fall back to fixed text when it is
  // missing.
  const Case titles[] = {
      {{Kind::session, 1}, "Session"},
      {{Kind::weekly, 1, {}, {}, "ignored"}, "Week"},
      {{Kind::weeklyModel, 1, {}, {}, "Opus"}, "Week \u00B7 Opus"},
      {{Kind::weeklyModel, 1}, "Week \u00B7 model"},
      {{Kind::other, 1}, "Limit"},
      {{Kind::other, 1, {}, {}, "Requests"}, "Requests"},
  };
  for (const auto& c : titles) EXPECT_EQ(c.window.title(), c.title);

  // The reset instant itself already counts as expired. A window without a reset time does not
  // expire, however late the time asked about.
  EXPECT_TRUE(LimitWindow(Kind::session, 1, nowAgentLimits).isExpired(nowAgentLimits));
  EXPECT_FALSE(LimitWindow(Kind::session, 1, nowAgentLimits + 1).isExpired(nowAgentLimits));
  EXPECT_FALSE(LimitWindow(Kind::session, 1).isExpired(1e300));

  // The raw strings must survive a round trip, and parsing accepts just those: the enumerator's
  // own spelling "weeklyModel" is refused because the raw form is "weekly_model".
  const std::pair<Kind, std::string_view> raws[] = {{Kind::session, "session"},
                                                    {Kind::weekly, "weekly"},
                                                    {Kind::weeklyModel, "weekly_model"},
                                                    {Kind::other, "other"}};
  for (const auto& [kind, raw] : raws) {
    EXPECT_EQ(toString(kind), raw);
    EXPECT_EQ(limitWindowKindFromString(raw), kind);
  }
  EXPECT_EQ(limitWindowKindFromString("weeklyModel"), std::nullopt);
}

TEST(LimitReading, SourcesHeadlineAndFreshness) {
  const std::tuple<Source, std::string_view, std::string_view> sources[] = {
      {Source::vendorCLI, "vendor_cli", "from the CLI"},
      {Source::localLog, "local_log", "from its logs"},
      {Source::desktopApp, "desktop_app", "from the Claude app"},
      {Source::custom, "custom", "reported"},
  };
  for (const auto& [source, raw, text] : sources) {
    EXPECT_EQ(toString(source), raw);
    EXPECT_EQ(limitReadingSourceFromString(raw), source);
    EXPECT_EQ(label(source), text);
  }

  // The headline is the live window with the highest percentage. Weekly and Opus tie at 80, and
  // the one listed first wins. The steps below then expire the windows one after another: weekly
  // at now, Opus a second later, and session at 60 s, when nothing is left to show.
  auto r = reading(AgentVendor::claudeCode, Source::localLog, nowAgentLimits,
                   {{Kind::session, 40, nowAgentLimits + 60},
                    {Kind::weekly, 80},
                    {Kind::weeklyModel, 80, nowAgentLimits + 1, {}, "Opus"}});
  EXPECT_EQ(r.headline(nowAgentLimits), (LimitWindow{Kind::weekly, 80}));
  r.windows[1].resetsAt = nowAgentLimits;
  EXPECT_EQ(r.headline(nowAgentLimits),
            (LimitWindow{Kind::weeklyModel, 80, nowAgentLimits + 1, {}, "Opus"}));
  EXPECT_EQ(r.headline(nowAgentLimits + 1), (LimitWindow{Kind::session, 40, nowAgentLimits + 60}));
  EXPECT_EQ(r.headline(nowAgentLimits + 60), std::nullopt);

  struct Case {
    const char* why;
    std::vector<LimitWindow> windows;
    Date observedAt;
    Freshness expected;
  };
  // Live windows are checked before age, so a reading observed this very second is still expired
  // if it has no windows or all have reset. Among live readings the age limit is inclusive: 1800 s
  // is fresh, 1801 s is stale. A negative age counts as fresh.
  const Case cases[] = {
      {"no windows", {}, nowAgentLimits, Freshness::expired},
      {"every window reset",
       {{Kind::session, 1, nowAgentLimits}},
       nowAgentLimits,
       Freshness::expired},
      {"1,800 s old", {{Kind::session, 1}}, nowAgentLimits - 1800, Freshness::fresh},
      {"1,801 s old",
       {{Kind::session, 1, nowAgentLimits + 1}},
       nowAgentLimits - 1801,
       Freshness::stale},
      {"from the future", {{Kind::session, 1}}, nowAgentLimits + 500, Freshness::fresh},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(reading(AgentVendor::codex, Source::localLog, c.observedAt, c.windows)
                  .freshness(nowAgentLimits, 1800),
              c.expected)
        << c.why;
  }
}

// The choice for a vendor goes in steps. Expired readings are set aside if a live one exists; a
// live command-line reading wins while young, at 1000 s even over a log 10 s old; otherwise the
// newest wins. At 1801 s the command line loses that privilege and the log is chosen. With only
// expired readings, the newest is still returned, so a vendor that has readings does not vanish.
TEST(LimitArbiter, BestTable) {
  const std::vector<LimitWindow> live = {{Kind::session, 10}};
  const std::vector<LimitWindow> over = {{Kind::session, 10, nowAgentLimits - 1}};
  // Labels serve as names for the readings, so a row can state which one it expects without
  // comparing whole structs.
  auto claude = [&](Source s, Date at, std::vector<LimitWindow> w, std::string label) {
    return reading(AgentVendor::claudeCode, s, at, std::move(w), std::move(label));
  };
  struct Case {
    const char* why;
    std::vector<LimitReading> readings;
    std::vector<std::string> chosen;  // labels, in order
  };
  // In the last row the input order is scrambled and the result is alphabetical by raw value,
  // which differs from the order of allAgentVendors, where opencode comes before copilot.
  const Case cases[] = {
      {"nothing", {}, {}},
      {"a young command-line reading beats a newer log",
       {claude(Source::localLog, nowAgentLimits - 10, live, "log"),
        claude(Source::vendorCLI, nowAgentLimits - 1000, live, "cli")},
       {"cli"}},
      {"an old command-line reading does not",
       {claude(Source::localLog, nowAgentLimits - 10, live, "log"),
        claude(Source::vendorCLI, nowAgentLimits - 1801, live, "cli")},
       {"log"}},
      {"the newest of two young command-line readings",
       {claude(Source::vendorCLI, nowAgentLimits - 100, live, "older"),
        claude(Source::vendorCLI, nowAgentLimits - 50, live, "newer")},
       {"newer"}},
      {"an expired command-line reading is not live",
       {claude(Source::vendorCLI, nowAgentLimits - 1, over, "cli"),
        claude(Source::desktopApp, nowAgentLimits - 900, live, "app")},
       {"app"}},
      {"only expired readings: the newest is kept",
       {claude(Source::localLog, nowAgentLimits - 5000, over, "old"),
        claude(Source::vendorCLI, nowAgentLimits - 4000, over, "new")},
       {"new"}},
      {"ties go to the first",
       {claude(Source::localLog, nowAgentLimits - 5, live, "first"),
        claude(Source::custom, nowAgentLimits - 5, live, "second")},
       {"first"}},
      {"vendors in the order of their raw values",
       {reading(AgentVendor::other, Source::custom, nowAgentLimits, live, "other"),
        reading(AgentVendor::openCode, Source::custom, nowAgentLimits, live, "opencode"),
        reading(AgentVendor::codex, Source::localLog, nowAgentLimits, live, "codex"),
        reading(AgentVendor::cursor, Source::custom, nowAgentLimits, live, "cursor"),
        reading(AgentVendor::copilot, Source::custom, nowAgentLimits, live, "copilot"),
        claude(Source::localLog, nowAgentLimits, live, "claude")},
       {"claude", "codex", "copilot", "cursor", "opencode", "other"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> chosen;
    for (const auto& r : LimitArbiter::best(c.readings, nowAgentLimits))
      chosen.push_back(r.label.value_or(""));
    EXPECT_EQ(chosen, c.chosen) << c.why;
  }
}

TEST(LimitArbiter, AgeTextTable) {
  // Text appears only once the age exceeds 300 s, so 300 gives none and 300.5 gives 5 min. Units
  // round down: 750 s is 12.5 min and reads 12, and 86399 s is still 23 h. Days are the largest
  // unit and have no cap.
  const std::pair<double, std::optional<std::string>> cases[] = {
      {-100, std::nullopt},
      {0, std::nullopt},
      {300, std::nullopt},
      {300.5, "as of 5 min ago"},
      {301, "as of 5 min ago"},
      {750, "as of 12 min ago"},
      {3599, "as of 59 min ago"},
      {3600, "as of 1 h ago"},
      {86399, "as of 23 h ago"},
      {86400, "as of 1 d ago"},
      {86400 * 400.0 + 5, "as of 400 d ago"},
  };
  for (const auto& [age, text] : cases) {
    auto r = reading(AgentVendor::codex, Source::localLog, nowAgentLimits - age, {});
    EXPECT_EQ(LimitArbiter::ageText(r, nowAgentLimits), text) << age;
  }
  // An observation time of minus infinity makes the age infinite, which no count of days can
  // express, so there must be no text.
  auto never =
      reading(AgentVendor::codex, Source::localLog, -std::numeric_limits<double>::infinity(), {});
  EXPECT_EQ(LimitArbiter::ageText(never, nowAgentLimits), std::nullopt);
}

}  // namespace
}  // namespace kelvo
