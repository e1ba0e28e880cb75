/*
 * Checks pattern lookups that return the groups of a first match as strings, and checks that
 * compiled patterns are shared. The first two tests compare single results, including a search
 * stopped by its time limit. The last one works out reference answers with Regex directly, then
 * lets eight threads ask for the same patterns at once and compares both the answers and the
 * growth of the compilation count.
 */
#include "Voice/VoicePatternCache.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Regex.h"

namespace kelvo {
namespace {

using Groups = std::optional<std::vector<std::string>>;

TEST(VoicePatternCache, GroupsOfTheFirstMatch) {
  EXPECT_EQ(VoicePatternCache::groups("^set (volume|brightness)(?: to)? (\\d+)$", "set volume 40"),
            Groups(std::vector<std::string>{"volume", "40"}));
  // A group that took no part is "".
  EXPECT_EQ(VoicePatternCache::groups("^open (the )?(\\w+)", "open mail now"),
            Groups(std::vector<std::string>{"", "mail"}));
  // No groups: an empty list on a match, nothing otherwise.
  EXPECT_EQ(VoicePatternCache::groups("mail", "open mail"), Groups(std::vector<std::string>{}));
  EXPECT_EQ(VoicePatternCache::groups("mail", "open notes"), std::nullopt);
  // The first match anywhere in the text, case-sensitive.
  EXPECT_EQ(VoicePatternCache::groups("(\\d+)", "a 12 b 34"),
            Groups(std::vector<std::string>{"12"}));
  EXPECT_EQ(VoicePatternCache::groups("(mail)", "MAIL"), std::nullopt);
  EXPECT_EQ(VoicePatternCache::groups("caf(\\u00E9) (.)", "caf\u00E9 \U0001F600!"),
            Groups(std::vector<std::string>{"\u00E9", "\U0001F600"}));
}

TEST(VoicePatternCache, SearchThatRunsOutOfTimeIsNoMatch) {
  // Exponential backtracking: the limit that grows with this short text stops it.
  const std::string text = std::string(40, 'a') + "b";
  EXPECT_EQ(VoicePatternCache::groups("^(a+)+$", text), std::nullopt);
  EXPECT_TRUE(Regex("^(a+)+$").find(text, Regex::timeLimitFor(text.size())).timedOut);
}

TEST(VoicePatternCache, ThreadsShareOneCompilationPerPattern) {
  // Patterns of this test only (the cache lives for the whole process), each matched by eight
  // threads at once while the cache fills.
  std::vector<std::string> patterns;
  // The inline comment makes 40 distinct pattern strings out of only three digit counts: i = 4
  // gives 1 + 4 % 3 = 2, so \d{2}.
  for (int i = 0; i < 40; ++i) {
    patterns.push_back("(?#threads-" + std::to_string(i) + ")^(\\w+) (\\d{" +
                       std::to_string(1 + i % 3) + "})( \\w+)?$");
  }
  // The first three texts match one digit count each (1, 2 and 3), and the last two match none.
  const std::vector<std::string> texts = {"volume 5", "volume 50 up", "timer 500", "x 5000",
                                          "nothing here at all"};
  std::vector<std::vector<Groups>> expected(patterns.size());
  for (std::size_t p = 0; p < patterns.size(); ++p) {
    const Regex direct(patterns[p]);
    for (const auto& text : texts) {
      auto found = direct.find(text);
      if (!found.match) {
        expected[p].push_back(std::nullopt);
        continue;
      }
      std::vector<std::string> groups;
      // Group 0 is the whole match, so the captured groups start at 1.
      for (std::size_t g = 1; g < found.match->groups.size(); ++g) {
        const auto& r = found.match->groups[g];
        groups.push_back(r ? text.substr(r->begin, r->end - r->begin) : "");
      }
      expected[p].push_back(groups);
    }
  }

  // Read after the direct compilations and compared as a difference, because earlier tests in the
  // process also fill the cache.
  const std::size_t before = VoicePatternCache::compiledCount();
  std::atomic<int> wrong{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int round = 0; round < 5; ++round) {
        for (std::size_t k = 0; k < patterns.size(); ++k) {
          // Each thread starts five patterns further on and wraps round: t = 3, k = 30 gives 45 %
          // 40 = 5.
          const std::size_t p = (k + static_cast<std::size_t>(t) * 5) % patterns.size();
          for (std::size_t i = 0; i < texts.size(); ++i) {
            if (VoicePatternCache::groups(patterns[p], texts[i]) != expected[p][i]) ++wrong;
          }
        }
      }
    });
  }
  go = true;
  // The threads use locals by reference, so they must end before the checks and before the
  // function returns.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(VoicePatternCache::compiledCount() - before, patterns.size());
}

}  // namespace
}  // namespace kelvo
