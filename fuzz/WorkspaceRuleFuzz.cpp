// One stored workspace rule, read strictly. Whatever decodes is written again and must read
// back as the same rule; matching it against events built from its own keys must not crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "Workspaces/WorkspaceRule.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto rule = kelvo::decodeWorkspaceRule(bytes);
  if (!rule) return 0;
  auto again = kelvo::decodeWorkspaceRule(kelvo::encodeWorkspaceRule(*rule));
  if (!again || !(*again == *rule)) std::abort();
  const std::vector<kelvo::WorkspaceRule> rules = {*rule};
  for (const auto& event : {kelvo::DisplayEvent::changed({}, rule->displayKeys),
                            kelvo::DisplayEvent::changed(rule->displayKeys, {}),
                            kelvo::DisplayEvent::wake(rule->displayKeys)}) {
    auto chosen = kelvo::WorkspaceRules::match(event, rules);
    if (chosen && !kelvo::WorkspaceRules::fires(*chosen, event)) std::abort();
  }
  return 0;
}
