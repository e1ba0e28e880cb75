// Side by side with the usage counter people run today (the npm package ccusage, pinned in
// tests/mcp-client): on the same generated Claude Code logs, per day and model, both count
// the same input and cache tokens of responses that carry a message id and a request id;
// they differ exactly where this scanner keeps a streamed response's largest output (that
// counter keeps its first line) and counts a request-less response once (that counter counts
// every copy).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "AI/Usage/ClaudeCorpus.h"
#include "AI/Usage/UsageScanner.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

const Date comparedAt = 1'749'078'000;  // Wednesday 4 June 2025, 23:00 UTC
const calendar::Calendar comparedWeek(calendar::TimeZone::utc(), 2, 1);

std::map<std::string, test::TokenTally> tally(const std::vector<UsageEntry>& usage) {
  std::map<std::string, test::TokenTally> out;
  for (const UsageEntry& e : usage) {
    auto day = test::corpusDetail::isoTime(static_cast<std::int64_t>(std::floor(e.date)));
    out[day.substr(0, 10) + " " + e.model].add(e.input, e.output, e.cacheRead,
                                               e.cacheWrite5m + e.cacheWrite1h);
  }
  return out;
}

std::int64_t member(const JSONValue& object, std::string_view key) {
  const JSONValue* value = object[key];
  return value && value->doubleValue() ? static_cast<std::int64_t>(*value->doubleValue()) : -1;
}

TEST(UsageComparison, MatchesThePopularCounterExceptWhereItMiscounts) {
  const std::string ccusage =
      std::string(KELVO_SOURCE_DIR) + "/tests/mcp-client/node_modules/ccusage/package.json";
  ASSERT_TRUE(std::filesystem::exists(ccusage))
      << "the comparison counter is missing: run scripts/setup.sh --test (npm ci in "
         "tests/mcp-client)";
  test::TempDir dir;
  test::ClaudeCorpusOptions options;
  options.bytes = 3 << 20;
  options.fileBytes = 256 << 10;
  options.paddingBytes = 200;
  auto corpus = test::writeClaudeCorpus(dir.file("projects"), options);

  auto scanner = UsageScanner::forFolders(dir.file("projects"), dir.file("no-codex"));
  auto ours = tally(scanner.scanner()->scan(comparedAt, comparedWeek, true).usage);
  EXPECT_EQ(ours, corpus.here);

  test::RunOptions run;
  run.environment = {{"TZ", "UTC"}, {"CLAUDE_CONFIG_DIR", dir.path()}, {"NO_COLOR", "1"}};
  auto result = test::run(
      {"node", std::string(KELVO_SOURCE_DIR) + "/tests/mcp-client/node_modules/.bin/ccusage",
       "daily", "--json", "--offline", "--breakdown"},
      run);
  ASSERT_EQ(result.status, 0) << result.err;
  auto json = JSONValue::parse(result.out);
  ASSERT_TRUE(json && (*json)["daily"] && (*json)["daily"]->arrayValue()) << result.out;
  std::map<std::string, test::TokenTally> theirs;
  for (const JSONValue& day : *(*json)["daily"]->arrayValue()) {
    const std::string date = *day["date"]->stringValue();
    for (const JSONValue& model : *day["modelBreakdowns"]->arrayValue()) {
      theirs[date + " " + *model["modelName"]->stringValue()] = {
          member(model, "inputTokens"), member(model, "outputTokens"),
          member(model, "cacheReadTokens"), member(model, "cacheCreationTokens")};
    }
  }
  EXPECT_EQ(theirs, corpus.firstLine);

  // The closing note: both counts per day and model, and what separates them.
  std::printf("%-38s %12s %12s %12s %12s\n", "day model", "in here", "in theirs", "out here",
              "out theirs");
  for (const auto& [key, here] : ours) {
    const auto& there = theirs[key];
    std::printf("%-38s %12lld %12lld %12lld %12lld\n", key.c_str(),
                static_cast<long long>(here.input), static_cast<long long>(there.input),
                static_cast<long long>(here.output), static_cast<long long>(there.output));
  }
}

}  // namespace
}  // namespace kelvo
