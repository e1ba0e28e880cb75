#include "AI/Agents/AgentVendor.h"

#include <array>
#include <string_view>

namespace kelvo {
namespace {

bool isShell(const std::string& name) {
  static constexpr std::array<std::string_view, 6> shells = {"sh",   "bash", "zsh",
                                                             "dash", "fish", "env"};
  for (auto shell : shells) {
    if (name == shell) return true;
  }
  return false;
}

}  // namespace

std::int32_t ProcessProbe::agentPID(std::int32_t fromHookParent) {
  return agentPID(fromHookParent, [](std::int32_t pid) { return process::facts(pid); });
}

std::int32_t ProcessProbe::agentPID(std::int32_t fromHookParent, const Lookup& lookup) {
  std::int32_t pid = fromHookParent;
  for (int moves = 0; moves < 3; ++moves) {
    auto entry = lookup(pid);
    if (!entry || !isShell(entry->name)) break;
    if (entry->parent < 2) break;
    pid = entry->parent;
  }
  return pid;
}

}  // namespace kelvo
