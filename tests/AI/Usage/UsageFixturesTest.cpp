// The checked-in logs of tests/AI/Usage/fixtures, one per way a naive reader miscounts:
// a streamed Claude Code response, Codex rows repeated unchanged, a Codex fork and a Codex
// sub-agent replaying their parent's rows, and a Copilot CLI session resumed after it shut
// down.
#include <gtest/gtest.h>

#include "AI/Usage/LogFiles.h"
#include "AI/Usage/UsageCollector.h"

namespace kelvo {
namespace {

const Date clockUsageFixtures = 1'749'038'400;

std::string fixture(const std::string& name) {
  return std::string(KELVO_SOURCE_DIR) + "/tests/AI/Usage/fixtures/" + name;
}

struct Counted {
  std::int64_t input, output, cacheRead, cacheWrite;
  bool operator==(const Counted&) const = default;
};

std::vector<Counted> counted(const FileState& state) {
  UsageCollector collector;
  for (const auto& keyed : state.usage) collector.take(keyed.key, keyed.entry);
  std::vector<Counted> out;
  for (const auto& e : collector.entries(0)) {
    out.push_back({e.input, e.output, e.cacheRead, e.cacheWrite5m + e.cacheWrite1h});
  }
  return out;
}

TEST(UsageFixtures, EachResponseCountsOnce) {
  struct Case {
    std::string file;
    AgentVendor vendor;
    std::vector<Counted> usage;
    std::int64_t understood;
  };
  const Case cases[] = {
      // The largest output of the streamed response; the request-less copy once.
      {"claude-streamed.jsonl", AgentVendor::claudeCode, {{12, 388, 9000, 500}, {5, 7, 0, 0}}, 5},
      // The repeated row adds nothing.
      {"codex-repeated.jsonl", AgentVendor::codex, {{800, 50, 200, 0}, {100, 30, 500, 0}}, 7},
      // The parent's rows before the fork's first turn, and the row repeating their total,
      // add nothing.
      {"codex-fork.jsonl", AgentVendor::codex, {{900, 40, 0, 0}}, 8},
      {"codex-subagent.jsonl", AgentVendor::codex, {{300, 20, 0, 0}}, 4},
      // Cached tokens leave the input; the second shutdown counts with its own keys.
      {"copilot-resumed/events.jsonl",
       AgentVendor::copilot,
       {{600, 300, 500, 100}, {300, 90, 100, 0}},
       8},
  };
  for (const auto& c : cases) {
    LogFiles files;
    const FileState& state = files.read(fixture(c.file), c.vendor, clockUsageFixtures);
    EXPECT_EQ(counted(state), c.usage) << c.file;
    EXPECT_EQ(state.health.understood, c.understood) << c.file;
  }
}

TEST(UsageFixtures, SessionFactsOfTheLogs) {
  LogFiles files;
  const FileState& repeated =
      files.read(fixture("codex-repeated.jsonl"), AgentVendor::codex, clockUsageFixtures);
  EXPECT_EQ(repeated.sessionID, "0197a-main");
  EXPECT_EQ(repeated.model, "gpt-5-codex");
  ASSERT_FALSE(repeated.limits.empty());
  EXPECT_EQ(repeated.limits.back().windows.at(0).usedPercent, 11);
  const FileState& subagent =
      files.read(fixture("codex-subagent.jsonl"), AgentVendor::codex, clockUsageFixtures);
  EXPECT_TRUE(subagent.subagent);
  EXPECT_EQ(subagent.activityEvent(clockUsageFixtures), std::nullopt);

  const FileState& copilot =
      files.read(fixture("copilot-resumed/events.jsonl"), AgentVendor::copilot, clockUsageFixtures);
  EXPECT_EQ(copilot.sessionID, "copilot-resumed");
  EXPECT_TRUE(copilot.ended);
  std::vector<std::string> keys;
  for (const auto& keyed : copilot.usage) keys.push_back(keyed.key.substr(keyed.key.rfind('#')));
  EXPECT_EQ(keys, (std::vector<std::string>{"#shutdown0", "#shutdown2.0"}));
  auto end = copilot.activityEvent(clockUsageFixtures);
  ASSERT_TRUE(end);
  EXPECT_EQ(end->event, "end");
}

}  // namespace
}  // namespace kelvo
