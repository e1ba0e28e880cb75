// The user's stored filing rules, and the destination templates they carry. Whatever decodes
// is written again and must read back the same; every rule's destination is resolved and
// planned against, and no planned target may leave the home folder or land in a refused one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Files/DestinationTemplate.h"
#include "Files/FilingPlanner.h"
#include "Files/FilingRules.h"
#include "Platform/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto rules = FilingRule::decodeList(bytes);
  if (!rules) {
    if (auto rule = FilingRule::decode(bytes)) {
      if (FilingRule::decode(rule->encoded()) != rule) std::abort();
    }
    return 0;
  }
  if (FilingRule::decodeList(FilingRule::encodeList(*rules)) != rules) std::abort();
  const auto merged = FilingRule::merged(*rules);
  if (merged.size() != FilingRule::defaults().size()) std::abort();

  const std::string home = "/home/u";
  const auto zone = calendar::TimeZone::utc();
  const FilingTokens tokens(std::string("Acme/../x"), std::string(".."), 1714557600);
  for (const FilingRule& rule : merged) {
    if (auto folder = DestinationTemplate::resolve(rule.destination, tokens, home, zone)) {
      if (!folder->starts_with('/')) std::abort();
    }
    auto plan =
        FilingPlanner::plan("/home/u/Downloads/file.pdf", rule.kind, rule, "clean", tokens, home,
                            zone, [](const std::string& path) { return path.size() % 3 == 0; });
    if (!plan || plan->action == FilingPlan::Action::openInstaller) continue;
    const std::string folder = files::parentPath(plan->target);
    if (!FilingSafety::allows(folder, home)) std::abort();
    if (files::standardizedPath(plan->target).rfind(home + "/", 0) != 0) std::abort();
    (void)plan->route(home);
  }
  return 0;
}
