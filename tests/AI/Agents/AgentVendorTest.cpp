#include "AI/Agents/AgentVendor.h"

#include <gtest/gtest.h>

#include <map>

namespace kelvo {
namespace {

TEST(ProcessProbe, AgentPIDWalksUpThroughAtMostThreeShells) {
  // pid -> (name, parent)
  const std::map<std::int32_t, process::ProcessFacts> table = {
      {100, {"claude", 1, 0}}, {101, {"zsh", 100, 0}},    {102, {"sh", 101, 0}},
      {103, {"bash", 102, 0}}, {104, {"env", 103, 0}},    {200, {"fish", 1, 0}},
      {300, {"dash", 999, 0}}, {400, {"bash-5", 100, 0}}, {500, {"node", 101, 0}},
  };
  auto lookup = [&](std::int32_t pid) -> std::optional<process::ProcessFacts> {
    auto it = table.find(pid);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
  struct Case {
    std::int32_t start, expected;
    const char* why;
  };
  const Case cases[] = {
      {100, 100, "the hook parent is the agent itself"},
      {101, 100, "one shell"},
      {103, 100, "bash under sh under zsh: three moves"},
      {104, 101, "four shells: stops at the third ancestor, still a shell"},
      {200, 200, "a shell whose parent is below 2"},
      {300, 999, "a shell whose parent cannot be read: the parent is reached"},
      {400, 400, "names must match exactly"},
      {500, 500, "not a shell"},
      {777, 777, "no such process"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ProcessProbe::agentPID(c.start, lookup), c.expected) << c.why;
}

TEST(ProcessProbe, AgentPIDOnTheRealProcessTable) {
  // The test binary is no shell, so it is its own answer; a missing process stays as given.
  EXPECT_EQ(ProcessProbe::agentPID(process::currentPid()), process::currentPid());
  EXPECT_EQ(ProcessProbe::agentPID(0x7ffffff0), 0x7ffffff0);
}

}  // namespace
}  // namespace kelvo
