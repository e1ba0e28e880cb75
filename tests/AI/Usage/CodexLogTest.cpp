/*
 * Feeds single lines of a Codex session log to CodexLog::parse and checks the records that come
 * back, then checks rateLimits on hand-built JSON. A line can give no value, one record, or two
 * when a token count carries both usage and limits. Model and time are arguments of the parser, so
 * the expected values are exact and do not depend on the system clock. The tables go from identity
 * and folder, through turn boundaries, to token counts and the sorting of limit windows by length.
 */
#include "AI/Usage/CodexLog.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Kind = CodexRecord::Kind;
// Handed in as the current time; a record dated with it shows that its line held no time of its
// own. It lies far from t0, so the two cannot be confused.
const Date nowCodexLog = 1'800'000'000;
const Date t0 = 1'748'772'000;  // 2025-06-01T10:00:00Z

// Turns a refused line into an empty list, so a size check fails cleanly instead of reading an
// absent value. A refusal and an empty result look alike here; checks that must tell them apart
// call parse directly.
std::vector<CodexRecord> records(std::string_view line) {
  return CodexLog::parse(line, "gpt-5", nowCodexLog).value_or(std::vector<CodexRecord>{});
}

TEST(CodexLog, SessionMetaAndTurnContext) {
  struct Case {
    const char* line;
    std::string id;
    std::optional<std::string> cwd;
    bool subagent, replays;
  };
  // An empty id gives way to session_id, and a line without payload is read from its top level.
  // The two parent members differ on null: parent_thread_id marks a subagent by being there at
  // all, while forked_from_id must hold text. In these rows a subagent also replays history, but a
  // fork replays without being a subagent.
  const Case cases[] = {
      {R"({"type":"session_meta","payload":{"id":"","session_id":"abc","cwd":"/w"}})", "abc", "/w",
       false, false},
      {R"({"type":"session_meta","payload":{"cwd":""}})", "", std::nullopt, false, false},
      {R"({"type":"session_meta","id":"top","source":{"subagent":"review"}})", "top", std::nullopt,
       true, true},
      {R"({"type":"session_meta","payload":{"id":"a","parent_thread_id":null}})", "a", std::nullopt,
       true, true},
      {R"({"type":"session_meta","payload":{"id":"a","source":"cli"}})", "a", std::nullopt, false,
       false},
      {R"({"type":"session_meta","payload":{"id":"a","source":"subagent"}})", "a", std::nullopt,
       true, true},
      {R"({"type":"session_meta","payload":{"id":"a","forked_from_id":"p"}})", "a", std::nullopt,
       false, true},
      // An ordinary session carries the member empty: it copies nothing.
      {R"({"type":"session_meta","payload":{"id":"a","forked_from_id":null}})", "a", std::nullopt,
       false, false},
      {R"({"type":"session_meta","payload":{"id":"a","forked_from_id":""}})", "a", std::nullopt,
       false, false},
  };
  for (const auto& c : cases) {
    auto r = records(c.line);
    // Stops the test here on a wrong count, since the checks below index the first record.
    ASSERT_EQ(r.size(), 1u) << c.line;
    EXPECT_EQ(r[0].kind, Kind::meta);
    EXPECT_EQ(r[0].text, c.id) << c.line;
    EXPECT_EQ(r[0].cwd, c.cwd) << c.line;
    EXPECT_EQ(r[0].subagent, c.subagent) << c.line;
    EXPECT_EQ(r[0].replaysHistory, c.replays) << c.line;
  }
  // An empty model gives no record, so the folder is the only one left. With the folder gone too,
  // the parser answers with no value instead of an empty list.
  auto context = records(R"({"type":"turn_context","payload":{"model":"","cwd":"/x"}})");
  ASSERT_EQ(context.size(), 1u);
  EXPECT_EQ(context[0].kind, Kind::cwd);
  EXPECT_EQ(context[0].text, "/x");
  EXPECT_FALSE(
      CodexLog::parse(R"({"type":"turn_context","payload":{"model":""}})", "m", nowCodexLog));
}

TEST(CodexLog, TurnEventsAndFilters) {
  struct Case {
    const char* line;
    std::optional<Kind> kind;
    Date date;
  };
  // The time may stand as timestamp or ts at the top or inside the payload; with none, the passed
  // current time is used. An event name may also be the top-level type itself, but not the value
  // of kind. The last row lacks its closing brace and is refused although its type is known.
  const Case cases[] = {
      {R"({"timestamp":"2025-06-01T10:00:00Z","type":"event_msg","payload":{"type":"task_started"}})",
       Kind::turnStarted, t0},
      {R"({"ts":1748772000,"type":"event_msg","payload":{"type":"user_message"}})",
       Kind::turnStarted, t0},
      {R"({"type":"event_msg","payload":{"type":"turn_aborted","timestamp":"2025-06-01T10:00:00Z"}})",
       Kind::turnEnded, t0},
      {R"({"type":"task_complete"})", Kind::turnEnded, nowCodexLog},
      {R"({"type":"event_msg","payload":{"type":"turn_started"}})", std::nullopt, 0},
      {R"({"kind":"task_started"})", std::nullopt, 0},
      {R"({"type":"event_msg","payload":{"type":"agent_message"}})", std::nullopt, 0},
      {R"({"type":"task_started")", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto parsed = CodexLog::parse(c.line, "m", nowCodexLog);
    ASSERT_EQ(parsed.has_value(), c.kind.has_value()) << c.line;
    // Refused rows end here, so the 0 in their date column is not compared with anything.
    if (!parsed) continue;
    ASSERT_EQ(parsed->size(), 1u);
    EXPECT_EQ((*parsed)[0].kind, *c.kind) << c.line;
    EXPECT_EQ((*parsed)[0].date, c.date) << c.line;
  }
}

TEST(CodexLog, TokenCountGivesUsageTotalsAndLimits) {
  auto r = records(
      R"({"timestamp":"2025-06-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":10,"output_tokens":2},"total_token_usage":{"input_tokens":30}},"rate_limits":{"plan_type":"plus","primary":{"used_percent":150,"window_minutes":300},"secondary":{"used_percent":"20","window_minutes":2880,"resets_in_seconds":3600}}}})");
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].kind, Kind::usage);
  // Usage comes from last_token_usage, 10, and not from the running total of 30. The total is kept
  // beside it as raw JSON, and the model is the one passed in, as the line names none.
  EXPECT_EQ(r[0].usage->input, 10);
  EXPECT_EQ(r[0].usage->model, "gpt-5");
  EXPECT_EQ(r[0].totalUsage, JSONValue::object({{"input_tokens", 30}}));
  ASSERT_EQ(r[1].kind, Kind::limits);
  const LimitReading& reading = *r[1].limits;
  EXPECT_EQ(reading.plan, "plus");
  EXPECT_EQ(reading.source, LimitReading::Source::localLog);
  ASSERT_EQ(reading.windows.size(), 2u);
  EXPECT_EQ(reading.windows[0].kind, LimitWindow::Kind::session);
  // 150 percent is cut to 100, while the second window's percentage is accepted as text. Its 2880
  // minutes fit neither session nor weekly, and its reset counts from the line's own time: t0 +
  // 3600, not the current time.
  EXPECT_EQ(reading.windows[0].usedPercent, 100);
  EXPECT_EQ(reading.windows[1].kind, LimitWindow::Kind::other);
  EXPECT_EQ(reading.windows[1].resetsAt, t0 + 3600);

  // Limits found only under "info" carry no plan; a window without a percentage is left out.
  auto infoOnly = records(
      R"({"timestamp":"2025-06-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"rate_limits":{"plan_type":"pro","primary":{"window_minutes":5},"secondary":{"used_percent":1}}}}})");
  ASSERT_EQ(infoOnly.size(), 1u);
  EXPECT_EQ(infoOnly[0].limits->plan, std::nullopt);
  ASSERT_EQ(infoOnly[0].limits->windows.size(), 1u);
  // This window has no length, so its place as secondary decides: weekly.
  EXPECT_EQ(infoOnly[0].limits->windows[0].kind, LimitWindow::Kind::weekly);
}

TEST(CodexLog, WindowKindsByLength) {
  // The session kind ends at exactly one day: 1440 minutes is still a session, 1441 is not. Six
  // days, 8640 minutes, is already weekly.
  const std::pair<double, LimitWindow::Kind> cases[] = {
      {1440, LimitWindow::Kind::session},
      {1441, LimitWindow::Kind::other},
      {8640, LimitWindow::Kind::weekly},
      {10080, LimitWindow::Kind::weekly},
  };
  for (const auto& [minutes, kind] : cases) {
    // Every length goes in as secondary, so the 1440 row shows that a given length outranks the
    // place. The -3 must come out as 0.
    JSONValue limits = JSONValue::object(
        {{"secondary", JSONValue::object({{"used_percent", -3}, {"window_minutes", minutes}})}});
    auto reading = CodexLog::rateLimits(&limits, std::nullopt, t0);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->windows[0].kind, kind) << minutes;
    EXPECT_EQ(reading->windows[0].usedPercent, 0);
  }
  // An object without windows and a null pointer both give no reading, so a caller need not test
  // for the member first.
  JSONValue empty = JSONValue::object({});
  EXPECT_EQ(CodexLog::rateLimits(&empty, std::nullopt, t0), std::nullopt);
  EXPECT_EQ(CodexLog::rateLimits(nullptr, std::nullopt, t0), std::nullopt);
}

}  // namespace
}  // namespace kelvo
