/*
 * Checks two readers of small JSON status files: ClaudeSessionFile makes at most one event from a
 * file, while CustomAgentFile makes a list of events and an optional limit reading. Both take the
 * bytes, the file name and the current time. The file name stands in for a missing process id or
 * agent name, and the time for a missing date. Bytes that are not a JSON object give nullopt.
 */
#include "AI/Usage/StatusFiles.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

const Date nowStatusFiles = 1'800'000'000;

TEST(ClaudeSessionFile, FindsSessionAndProcess) {
  struct Case {
    std::string bytes;
    std::string fileName;
    std::optional<std::string> session;  // absent: no event
    std::optional<std::int32_t> pid;
  };
  // The process id comes from the JSON if it fits 32 bits, otherwise from the file name:
  // 99999999999 is too large, so 77.json gives 77. Without a session id the event is named after
  // the process, and with neither there is no event. 2147483648 is one above the 32-bit maximum,
  // so that event keeps its id but has no process.
  const Case cases[] = {
      {R"({})", "4242.json", "pid:4242", 4242},
      {R"({"pid":99999999999})", "abc.json", std::nullopt, std::nullopt},
      {R"({"pid":99999999999,"id":"s"})", "77.json", "s", 77},
      {R"({"pid":"12","sessionId":"","session_id":"b","id":"c"})", "x.json", "b", 12},
      {R"({"pid":-5})", "x.json", "pid:-5", -5},
      {R"([1])", "5.json", std::nullopt, std::nullopt},
      {"not json", "5.json", std::nullopt, std::nullopt},
      {R"({"id":"s"})", "2147483648.json", "s", std::nullopt},
  };
  for (const auto& c : cases) {
    auto event = ClaudeSessionFile::event(c.bytes, c.fileName, nowStatusFiles);
    // Has to stop the test on a mismatch, because the lines below read both optionals.
    ASSERT_EQ(event.has_value(), c.session.has_value()) << c.bytes;
    if (!event) continue;
    EXPECT_EQ(event->sessionID, *c.session) << c.bytes;
    EXPECT_EQ(event->pid, c.pid) << c.bytes;
    EXPECT_EQ(event->vendor, AgentVendor::claudeCode);
    EXPECT_EQ(event->source, AgentSource::sessionFile);
  }
}

TEST(ClaudeSessionFile, StatusKindTitleAndTime) {
  // "nope" is no date, so the search moves on to updatedAt, which is in milliseconds. The status
  // is lower-cased before it is matched and stored.
  auto event = ClaudeSessionFile::event(
      R"({"id":"s","status":"Waiting for PERMISSION","kind":"SDK","entrypoint":"claude-desktop",)"
      R"("cwd":"/w","name":")" +
          std::string(60, 'n') + R"(","statusUpdatedAt":"nope","updatedAt":1700000000000})",
      "s.json", nowStatusFiles);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->event, "status:waiting for permission");
  EXPECT_EQ(event->state, AgentState::needsApproval);
  EXPECT_TRUE(event->background);
  EXPECT_EQ(event->terminalBundleID, "com.anthropic.claudefordesktop");
  EXPECT_EQ(event->cwd, "/w");
  EXPECT_EQ(event->title, std::string(60, 'n'));
  EXPECT_EQ(event->date, 1'700'000'000);

  // A name of 61 characters is dropped whole and not cut to 60. With no date in the file the event
  // takes the time passed in.
  auto plain = ClaudeSessionFile::event(
      R"({"id":"s","entrypoint":"cli","name":")" + std::string(61, 'n') + R"("})", "s.json",
      nowStatusFiles);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->event, "status:");
  EXPECT_EQ(plain->state, std::nullopt);
  EXPECT_FALSE(plain->background);
  EXPECT_EQ(plain->terminalBundleID, std::nullopt);
  EXPECT_EQ(plain->title, std::nullopt);
  EXPECT_EQ(plain->date, nowStatusFiles);

  struct Case {
    std::string word;
    std::optional<AgentState> state;
  };
  // "awaiting approval" also holds the word "waiting", so approval has to win over waiting. A word
  // that is not recognised gives no state, and the event above still exists without one.
  const Case words[] = {{"tool use", AgentState::working},
                        {"done", AgentState::idle},
                        {"awaiting approval", AgentState::needsApproval},
                        {"needs input", AgentState::waiting},
                        {"", std::nullopt},
                        {"Busy", std::nullopt},  // the caller lower-cases
                        {"streaming", AgentState::working},
                        {"nothing", std::nullopt}};
  for (const auto& c : words) EXPECT_EQ(ClaudeSessionFile::state(c.word), c.state) << c.word;
}

TEST(CustomAgentFile, ReadsSessionsAndLimits) {
  // The empty agent gives way to the name. Of four sessions two survive: s2 has a state that is
  // not recognised and the third has no id. s3 stays, but its pid 3000000000 does not fit 32 bits
  // and is left out.
  auto contents = CustomAgentFile::parse(
      R"({"agent":"","name":"Builder","sessions":[
          {"id":"s1","state":"Needs_Approval","cwd":"/w","name":"T","message":"M","pid":"42",
           "updated_at":"2025-06-01T10:00:00Z"},
          {"id":"s2","state":"busy"},
          {"state":"done"},
          {"session_id":"s3","status":"done","pid":3000000000}],
         "limits":[{"used_percent":"42.5","name":"Weekly Opus"},{"usedPercent":130,"kind":"x",
           "resetsAt":1800000100,"label":"L"},{"name":"no percent"}]})",
      "file.json", nowStatusFiles);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->agent, "Builder");
  ASSERT_EQ(contents->events.size(), 2u);
  const AgentEvent& first = contents->events[0];
  // The agent's name goes in front of the id, so equal ids from two agents stay apart.
  EXPECT_EQ(first.sessionID, "Builder:s1");
  EXPECT_EQ(first.event, "custom");
  EXPECT_EQ(first.state, AgentState::needsApproval);
  EXPECT_EQ(first.source, AgentSource::custom);
  EXPECT_EQ(first.vendor, AgentVendor::other);
  EXPECT_EQ(first.title, "T");
  EXPECT_EQ(first.message, "M");
  EXPECT_EQ(first.pid, 42);
  EXPECT_EQ(first.date, 1'748'772'000);
  EXPECT_EQ(contents->events[1].sessionID, "Builder:s3");
  EXPECT_EQ(contents->events[1].pid, std::nullopt);
  EXPECT_EQ(contents->events[1].date, nowStatusFiles);

  ASSERT_TRUE(contents->limits);
  const LimitReading& reading = *contents->limits;
  EXPECT_EQ(reading.source, LimitReading::Source::custom);
  EXPECT_EQ(reading.label, "Builder");
  EXPECT_EQ(reading.observedAt, nowStatusFiles);
  // The entry without a percentage is dropped. A percentage may be text, and 130 is capped at 100.
  ASSERT_EQ(reading.windows.size(), 2u);
  // The kind is found from the name "Weekly Opus"; the second window's "x" matches nothing and
  // becomes a session window.
  EXPECT_EQ(reading.windows[0], LimitWindow(LimitWindow::Kind::weekly, 42.5, std::nullopt,
                                            std::nullopt, "Weekly Opus"));
  EXPECT_EQ(reading.windows[1],
            LimitWindow(LimitWindow::Kind::session, 100, 1'800'000'100, std::nullopt, "L"));
}

TEST(CustomAgentFile, FallsBackAndPassesOverWhatIsNotAList) {
  // An object where a list is expected yields no events, and text in place of limits yields no
  // reading at all, while the file itself still counts as valid. The agent is the file name
  // without its extension.
  auto contents = CustomAgentFile::parse(R"({"sessions":{"id":"s"},"limits":"x"})",
                                         "codex-helper.json", nowStatusFiles);
  ASSERT_TRUE(contents);
  EXPECT_EQ(contents->agent, "codex-helper");
  EXPECT_TRUE(contents->events.empty());
  EXPECT_EQ(contents->limits, std::nullopt);
  auto vendor =
      CustomAgentFile::parse(R"({"agent":"codex-helper","sessions":[{"id":"a","state":"idle"}]})",
                             "f.json", nowStatusFiles);
  ASSERT_TRUE(vendor);
  // The vendor is derived from the agent's name, so "codex-helper" maps to codex while "Builder"
  // above maps to other.
  EXPECT_EQ(vendor->events.at(0).vendor, AgentVendor::codex);
  EXPECT_EQ(CustomAgentFile::parse("[]", "f.json", nowStatusFiles), std::nullopt);
  EXPECT_EQ(CustomAgentFile::parse("{", "f.json", nowStatusFiles), std::nullopt);
}

}  // namespace
}  // namespace kelvo
