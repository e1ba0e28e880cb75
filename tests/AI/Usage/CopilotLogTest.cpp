/*
 * Checks what CopilotLog::parse makes of one line of a Copilot event log: a session or turn event,
 * or the usage figures of a shutdown. At most one record comes back per line, and a shutdown's
 * record holds a list of entries, one for each model with figures. The first table covers event
 * names, folder and time; the second covers the token arithmetic.
 */
#include "AI/Usage/CopilotLog.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using KindCopilotLog = CopilotRecord::Kind;
const Date nowCopilotLog = 1'800'000'000;
const Date t0CopilotLog = 1'748'772'000;  // 2025-06-01T10:00:00Z

TEST(CopilotLog, SessionAndTurnEvents) {
  struct Case {
    const char* line;
    std::optional<KindCopilotLog> kind;
    std::optional<std::string> cwd;
    Date date;
  };
  // An empty cwd gives way to gitRoot, and a context that is no object is passed over without
  // losing the event. Names are case-sensitive. A bare user.message gives nothing, yet the same
  // event with "session." elsewhere in the line is accepted, so the raw text counts as well as the
  // type. A shutdown without usable metrics is still reported, as ended.
  const Case cases[] = {
      {R"({"type":"session.start","timestamp":"2025-06-01T10:00:00Z","data":{"context":{"cwd":"","gitRoot":"/work/app"}}})",
       KindCopilotLog::started, "/work/app", t0CopilotLog},
      {R"({"type":"session.start","data":{"context":{"x":1}}})", KindCopilotLog::started,
       std::nullopt, nowCopilotLog},
      {R"({"type":"session.start","data":{"context":"text"}})", KindCopilotLog::started,
       std::nullopt, nowCopilotLog},
      {R"({"type":"session.start","data":{"cwd":"/b"}})", KindCopilotLog::started, "/b",
       nowCopilotLog},
      {R"({"event":"session.resume","payload":{"workingDirectory":"/c"}})", KindCopilotLog::started,
       "/c", nowCopilotLog},
      {R"({"type":"user.message","ts":1748772000})", std::nullopt, std::nullopt, 0},
      {R"({"type":"user.message","ts":1748772000,"note":"session."})", KindCopilotLog::turnStarted,
       std::nullopt, t0CopilotLog},
      {R"({"kind":"abort","ts":1748772000})", KindCopilotLog::turnEnded, std::nullopt,
       t0CopilotLog},
      {R"({"type":"assistant.turn_end"})", KindCopilotLog::turnEnded, std::nullopt, nowCopilotLog},
      {R"({"type":"session.shutdown","data":{}})", KindCopilotLog::ended, std::nullopt,
       nowCopilotLog},
      {R"({"type":"session.shutdown","data":{"modelMetrics":[1]}})", KindCopilotLog::ended,
       std::nullopt, nowCopilotLog},
      {R"({"type":"Session.Start"})", std::nullopt, std::nullopt, 0},
      {R"({"type":"session.start")", std::nullopt, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    auto record = CopilotLog::parse(c.line, nowCopilotLog);
    ASSERT_EQ(record.has_value(), c.kind.has_value()) << c.line;
    if (!record) continue;
    EXPECT_EQ(record->kind, *c.kind) << c.line;
    EXPECT_EQ(record->cwd, c.cwd) << c.line;
    EXPECT_EQ(record->date, c.date) << c.line;
  }
}

TEST(CopilotLog, ShutdownFiguresLeaveCachedTokensOutOfInput) {
  struct Case {
    const char* figures;
    std::int64_t input, output, cacheRead, cacheWrite;
  };
  // Cached tokens are taken out of the input: 1000 - 600 - 100 leaves 300. In the last row 1000 -
  // 900 - 200 would be -100, and the input stops at 0.
  const Case cases[] = {
      {R"({"inputTokens":1200,"outputTokens":300})", 1200, 300, 0, 0},
      {R"({"usage":{"input_tokens":"1200","completion_tokens":"300"}})", 1200, 300, 0, 0},
      {R"({"inputTokens":1000,"cacheReadTokens":600,"cacheWriteTokens":100})", 300, 0, 600, 100},
      {R"({"inputTokens":1000,"cachedTokens":900,"cache_write_tokens":200})", 0, 0, 900, 200},
  };
  for (const auto& c : cases) {
    // The second model has only zeros and must leave no entry, which is why one entry is expected
    // below.
    std::string line =
        std::string(
            R"({"type":"session.shutdown","timestamp":"2025-06-01T10:00:00Z","data":{"modelMetrics":{"m1":)") +
        c.figures + R"(,"m2":{"inputTokens":0,"outputTokens":0}}}})";
    auto record = CopilotLog::parse(line, nowCopilotLog);
    ASSERT_TRUE(record) << line;
    // With figures the kind is usage and not ended, so code that watches for the end of a session
    // must handle both.
    ASSERT_EQ(record->kind, KindCopilotLog::usage);
    ASSERT_EQ(record->usage.size(), 1u);
    const UsageEntry& e = record->usage[0];
    EXPECT_EQ(e.model, "m1");
    EXPECT_EQ(e.date, t0CopilotLog);
    EXPECT_EQ(e.source, UsageSource::copilot);
    EXPECT_EQ(e.input, c.input) << c.figures;
    EXPECT_EQ(e.output, c.output) << c.figures;
    EXPECT_EQ(e.cacheRead, c.cacheRead) << c.figures;
    // The log gives one cache write figure without a lifetime; it is booked as a 5-minute write.
    EXPECT_EQ(e.cacheWrite5m, c.cacheWrite) << c.figures;
  }
}

}  // namespace
}  // namespace kelvo
