#include "Polish/PolishBudget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

TEST(PolishBudget, TokenEstimateAndLimitsByBytes) {
  struct Case {
    std::string draft;
    std::int64_t estimate;
    std::int64_t rewriting;
    std::int64_t plain;
    std::int64_t guided;
  };
  const std::vector<Case> cases = {
      {"", 1, 4003, 64, 128},
      {"abcd", 1, 4003, 64, 128},
      {"abcde", 2, 4006, 64, 128},
      {"\xC3\xA9", 1, 4003, 64, 128},  // one two-byte character
      {std::string(127, 'x'), 32, 4096, 64, 128},
      {std::string(152, 'x'), 38, 4114, 76, 128},  // g = 95
      {std::string(156, 'x'), 39, 4117, 78, 129},  // g = 97
      {std::string(200, 'x'), 50, 4150, 100, 157},
      {std::string(400, 'x'), 100, 4300, 200, 282},
      {std::string(3200, 'x'), 800, 6400, 1600, 2000},
      {std::string(4000, 'x'), 1000, 7000, 2000, 2000},
      {std::string(10664, 'x'), 2666, 11998, 2000, 2000},
      {std::string(10665, 'x'), 2667, 12000, 2000, 2000},
      {std::string(50000, 'x'), 12500, 12000, 2000, 2000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draft.size());
    EXPECT_EQ(PolishBudget::estimateTokens(c.draft), c.estimate);
    EXPECT_EQ(PolishBudget::maxTokensRewriting(c.draft), c.rewriting);
    EXPECT_EQ(PolishBudget::maxTokens(c.draft, false), c.plain);
    EXPECT_EQ(PolishBudget::maxTokens(c.draft, true), c.guided);
  }
  EXPECT_EQ(PolishBudget::maxDraftCharacters, 12000);
}

TEST(PolishBudget, Timeout) {
  struct Case {
    std::string model;
    std::int64_t systemTokens;
    bool rewrite;
    double seconds;
  };
  const std::vector<Case> cases = {
      {"claude-sonnet-5-5", 0, false, 20},     {"claude-sonnet-5-5", 0, true, 35},
      {"claude-sonnet-5-5", 20000, false, 20}, {"claude-sonnet-5-5", 20001, false, 30},
      {"claude-sonnet-5-5", 20001, true, 45},  {"claude-haiku-5-5", 0, false, 10},
      {"claude-haiku-5-5", 0, true, 25},       {"claude-haiku-5-5", 20001, false, 20},
      {"claude-haiku-5-5", 20001, true, 35},   {"Claude-Sonnet-5-5", 0, false, 10},
      {"claude-sonnet", -5, false, 20},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolishBudget::timeout(c.model, c.systemTokens, c.rewrite), c.seconds)
        << c.model << " " << c.systemTokens << " " << c.rewrite;
  }
}

}  // namespace
}  // namespace kelvo
