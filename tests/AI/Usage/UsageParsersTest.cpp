/*
 * Checks how single log lines become usage entries. ClaudeUsageParser turns an assistant line into
 * an entry plus a key, while CodexUsageParser turns a token_count record into an entry whose model
 * the caller supplies. The tests run tables of literal JSON through the parse calls and compare
 * counts, date, source and key, or expect nullopt where a line reports no usable response. Many
 * Claude lines come from one builder, so a table row shows just the part that differs.
 */
#include "AI/Usage/UsageParsers.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

const Date june1 = 1'748'772'000;  // 2025-06-01T10:00:00Z

// Puts `top` among the outer members and `extra` inside "message", both ahead of "usage", so each
// must be empty or end with its own comma. The position matters to the duplicate-key cases: a
// "usage" passed in `extra` is written first and so loses to the real one.
std::string claudeLine(std::string_view usage, std::string_view extra = R"("model":"claude-x",)",
                       std::string_view top = R"("requestId":"req_1",)") {
  return std::string(R"({"type":"assistant",)") + std::string(top) +
         R"("timestamp":"2025-06-01T10:00:00Z","message":{"id":"msg_1",)" + std::string(extra) +
         R"("usage":)" + std::string(usage) + "}}";
}

TEST(ClaudeUsageParser, ReadsTokensCacheWritesAndSpeed) {
  struct Case {
    std::string line;
    std::int64_t input, output, cacheRead, write5m, write1h;
    bool fast;
  };
  // The one-hour part is taken out of the total cache writes and the rest counts as five-minute
  // writes: 5000 - 2000 = 3000, while 1000 - 2000 stops at 0. An explicit five-minute count beats
  // that subtraction, so a written 0 gives 0 although the total says 1000. Fractions are cut (12.9
  // gives 12), a count written as a string reads as 0, and a speed inside "usage" overrides the
  // one in "message".
  const Case cases[] = {
      {claudeLine(R"({"input_tokens":10,"output_tokens":12.9,"cache_read_input_tokens":3})"), 10,
       12, 3, 0, 0, false},
      {claudeLine(
           R"({"input_tokens":1,"cache_creation_input_tokens":5000,"cache_creation":{"ephemeral_1h_input_tokens":2000}})"),
       1, 0, 0, 3000, 2000, false},
      {claudeLine(
           R"({"input_tokens":1,"cache_creation_input_tokens":1000,"cache_creation":{"ephemeral_1h_input_tokens":2000}})"),
       1, 0, 0, 0, 2000, false},
      {claudeLine(
           R"({"input_tokens":1,"cache_creation_input_tokens":1000,"cache_creation":{"ephemeral_5m_input_tokens":0}})"),
       1, 0, 0, 0, 0, false},
      {claudeLine(R"({"input_tokens":"50","output_tokens":2,"speed":"FaSt"})"), 0, 2, 0, 0, 0,
       true},
      {claudeLine(R"({"output_tokens":2,"speed":"slow"})", R"("model":"claude-x","speed":"fast",)"),
       0, 2, 0, 0, 0, false},
      {claudeLine(R"({"output_tokens":2})", R"("model":"claude-x","speed":"fast",)"), 0, 2, 0, 0, 0,
       true},
      // A count beyond any real log is nothing, not undefined behaviour.
      {claudeLine(R"({"input_tokens":1e20,"output_tokens":4})"), 0, 4, 0, 0, 0, false},
  };
  for (const auto& c : cases) {
    auto parsed = ClaudeUsageParser::parse(c.line);
    // A refused line must end the test here, because the checks below dereference the result.
    ASSERT_TRUE(parsed.has_value()) << c.line;
    const UsageEntry& e = parsed->entry;
    EXPECT_EQ(e.input, c.input) << c.line;
    EXPECT_EQ(e.output, c.output) << c.line;
    EXPECT_EQ(e.cacheRead, c.cacheRead) << c.line;
    EXPECT_EQ(e.cacheWrite5m, c.write5m) << c.line;
    EXPECT_EQ(e.cacheWrite1h, c.write1h) << c.line;
    EXPECT_EQ(e.fast, c.fast) << c.line;
    EXPECT_EQ(e.date, june1);
    EXPECT_EQ(e.source, UsageSource::claudeCode);
    EXPECT_EQ(e.model, "claude-x");
    // Message id and request id joined by a colon; repeats of one response share this key.
    EXPECT_EQ(parsed->key, "msg_1:req_1");
  }
}

TEST(ClaudeUsageParser, RejectsLinesThatReportNoResponse) {
  // Each row fails for its own reason: a wrong type, a "usage" that is no object or sits outside
  // "message", the synthetic model, counts that are zero or absent, a timestamp with a space and
  // no zone or none at all, missing closing braces, an outer array, and a key that merely starts
  // with "usage".
  const std::string lines[] = {
      R"({"type":"user","timestamp":"2025-06-01T10:00:00Z","message":{"usage":{"input_tokens":1}}})",
      R"({"type":"assistant","timestamp":"2025-06-01T10:00:00Z","message":{"usage":5}})",
      R"({"type":"assistant","timestamp":"2025-06-01T10:00:00Z","message":{"x":1},"usage":{}})",
      claudeLine(R"({"input_tokens":1})", R"("model":"<synthetic>",)"),
      claudeLine(R"({"input_tokens":0,"output_tokens":0})"),
      claudeLine(R"({})"),
      R"({"type":"assistant","timestamp":"2025-06-01 10:00:00","message":{"usage":{"input_tokens":1}}})",
      R"({"type":"assistant","message":{"usage":{"input_tokens":1}}})",
      R"({"type":"assistant","timestamp":"2025-06-01T10:00:00Z","message":{"usage":{"input_tokens":1})",
      R"(["type","assistant","usage"])",
      R"({"type":"assistant","timestamp":"2025-06-01T10:00:00Z","message":{"usage_x":{"input_tokens":1}}})",
  };
  for (const auto& line : lines) EXPECT_EQ(ClaudeUsageParser::parse(line), std::nullopt) << line;
}

TEST(ClaudeUsageParser, KeysAndDefaults) {
  // With both optional parts empty the line keeps its message id but has neither model nor request
  // id. The colon stays in the key, and the model falls back to a fixed word instead of the line
  // being refused.
  auto noRequest = ClaudeUsageParser::parse(claudeLine(R"({"input_tokens":1})", "", ""));
  ASSERT_TRUE(noRequest);
  EXPECT_EQ(noRequest->key, "msg_1:");
  EXPECT_EQ(noRequest->entry.model, "unknown");

  const std::string noID =
      R"({"type":"assistant","timestamp":"2025-06-01T10:00:00.123Z","requestId":"r","message":{"usage":{"input_tokens":1}}})";
  auto a = ClaudeUsageParser::parse(noID);
  auto b = ClaudeUsageParser::parse(noID);
  ASSERT_TRUE(a && b);
  // The same text parsed twice must give different keys. With a shared key for lines without an
  // id, unrelated responses would be folded into one.
  EXPECT_NE(a->key, b->key);
  EXPECT_TRUE(a->key.ends_with(":r"));
  // Milliseconds in the timestamp are kept as a fraction of a second.
  EXPECT_EQ(a->entry.date, june1 + 0.123);
}

TEST(ClaudeUsageParser, ReadsOnlyWhatTheWholeLineSays) {
  // Lines are read without building their text and tool output, yet with the full parser's
  // answer: the whole line must be JSON, a key written twice keeps its last value, and only
  // the top-level "message" counts.
  struct Case {
    std::string line;
    std::optional<std::int64_t> output;  // absent: no entry
    // What claudeLine's default ids give. Rows with ids of their own name their key, and for rows
    // without an entry it is not compared.
    std::string key = "msg_1:req_1";
  };
  const std::string usage = R"({"output_tokens":7})";
  // A bad value anywhere spoils the line, even inside content the parser has no use for: the
  // number 1e400, the escape \q and a raw tab each refuse it. By contrast, the count 1e20 in the
  // first test is valid JSON and merely reads as 0. The 600 nested brackets probe deep nesting
  // around an otherwise good line.
  const Case cases[] = {
      {claudeLine(usage), 7},
      {claudeLine(usage) + " \r\n", 7},
      {claudeLine(usage) + "x", std::nullopt},
      {claudeLine(usage).substr(0, claudeLine(usage).size() - 1), std::nullopt},
      {claudeLine(usage, R"("content":[{"text":"\"usage\": {\"output_tokens\": 99}","n":1e400}],)"),
       std::nullopt},
      {claudeLine(usage,
                  R"("content":[{"text":"x\u00e9\n","n":-0.5e-3,"m":[true,false,null,{}]}],)"),
       7},
      {claudeLine(usage, R"("content":"bad \q escape",)"), std::nullopt},
      {claudeLine(usage, "\"content\":\"raw\ttab\",", ""), std::nullopt},
      // Later members win; an inner "message" is content, not the message.
      {claudeLine(
           usage,
           R"("usage":{"output_tokens":1},"content":{"message":{"usage":{"output_tokens":5}}},)"),
       7},
      {R"({"type":"user","message":{"id":"m","usage":{"output_tokens":3}},"timestamp":"2025-06-01T10:00:00Z","type":"assistant"})",
       3, "m:"},
      {R"({"type":"assistant","message":{"id":"m","usage":{"output_tokens":3}},"message":"gone","timestamp":"2025-06-01T10:00:00Z"})",
       std::nullopt},
      {R"({"type":"assistant","message":"first","message":{"id":"m","usage":{"output_tokens":3}},"timestamp":"2025-06-01T10:00:00Z"})",
       3, "m:"},
      // Escaped keys and texts mean what they spell.
      {R"({"t\u0079pe":"assistant","message":{"id":"m\u0031","usage":{"output_tokens":3}},"timestamp":"2025-06-01T10:00:00Z"})",
       3, "m1:"},
      {R"({"type":"assistant","message":{"\u0069d":"m","usage":{"output_tokens":3}},"timestamp":"2025-06-01T10:00:00Z","requestId":"r"})",
       3, "m:r"},
      {"[" + claudeLine(usage) + "]", std::nullopt},
      {std::string(600, '[') + claudeLine(usage) + std::string(600, ']'), std::nullopt},
  };
  for (const auto& c : cases) {
    auto parsed = ClaudeUsageParser::parse(c.line);
    // Both must be present or both absent, so the dereference of c.output further down is reached
    // only when the row expects an entry.
    ASSERT_EQ(parsed.has_value(), c.output.has_value()) << c.line;
    if (!parsed) continue;
    EXPECT_EQ(parsed->entry.output, *c.output) << c.line;
    EXPECT_EQ(parsed->key, c.key) << c.line;
  }
}

TEST(CodexUsageParser, ReadsTheLastResponse) {
  // Cached tokens are part of the input here, so they are capped at it and then taken out:
  // min(1500, 1000) = 1000 cache reads, leaving 1000 - 1000 = 0 fresh input.
  const std::string line =
      R"({"timestamp":"2025-06-01T10:00:00Z","type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":1000,"cached_input_tokens":1500,"output_tokens":10}}}})";
  auto entry = CodexUsageParser::parse(line, "gpt-5");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->input, 0);
  EXPECT_EQ(entry->cacheRead, 1000);
  EXPECT_EQ(entry->output, 10);
  EXPECT_EQ(entry->model, "gpt-5");
  EXPECT_EQ(entry->source, UsageSource::codex);
  EXPECT_EQ(entry->date, june1);

  // A running total alone is not enough, since only the last response's own usage is counted. The
  // row with type "other" also carries the text token_count in a note, so a mere text search would
  // wrongly accept it. The last row lacks its final brace.
  const std::string none[] = {
      R"({"timestamp":"2025-06-01T10:00:00Z","payload":{"type":"token_count","info":null}})",
      R"({"timestamp":"2025-06-01T10:00:00Z","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":5}}}})",
      R"({"timestamp":"2025-06-01T10:00:00Z","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":0}}}})",
      R"({"payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":5}}}})",
      R"({"timestamp":"2025-06-01T10:00:00Z","payload":{"type":"other","info":{"last_token_usage":{"input_tokens":5}},"note":"token_count"}})",
      R"({"timestamp":"2025-06-01T10:00:00Z","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":5}}})",
  };
  for (const auto& l : none) EXPECT_EQ(CodexUsageParser::parse(l, "m"), std::nullopt) << l;
}

TEST(CodexUsageParser, ModelOfAnyRecord) {
  // The record's type plays no part, but the model must be a string and must sit directly in
  // "payload".
  EXPECT_EQ(CodexUsageParser::model(R"({"type":"whatever","payload":{"model":"o3"}})"), "o3");
  EXPECT_EQ(CodexUsageParser::model(R"({"payload":{"model":3}})"), std::nullopt);
  EXPECT_EQ(CodexUsageParser::model(R"({"model":"o3"})"), std::nullopt);
  EXPECT_EQ(CodexUsageParser::model(R"({"payload":{"name":"o3"}})"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
