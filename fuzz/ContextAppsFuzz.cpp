// Reads arbitrary bytes as the stored app rules and app profiles (and their parts); whatever
// reads must write out and read back as an equal value, and every query must run on it.
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "Context/ContextApps.h"

namespace {

template <class Read>
void roundTrip(std::string_view text, Read read) {
  auto first = read(text);
  if (!first) return;
  std::string written;
  try {
    written = kelvo::toJSON(*first.value);
  } catch (const std::exception&) {
    return;  // a date too large to write in seconds since 2001 may still refuse
  }
  auto second = read(written);
  if (!second || !(*second.value == *first.value)) std::abort();
  if (kelvo::toJSON(*second.value) != written) std::abort();
}

void queryRules(std::string_view text) {
  auto rules = kelvo::appRulesFromJSON(text);
  if (!rules) return;
  kelvo::AppRules set = *rules.value;
  set.registerScope({"context", "Learning", true, {}});
  for (const auto& rule : set.rules()) {
    set.isExcluded(rule.app, rule.scope);
    set.isExcluded(rule.app, rule.app + "/x/../y", rule.scope);
    set.isExcluded(std::nullopt, rule.app, std::string("context"));
    set.reason(rule.app, rule.scope.value_or("context"));
    set.entries(rule.app);
  }
  set.global();
  set.excludedApps("context", "en");
}

void readProfiles(std::string_view text) {
  auto profiles = kelvo::appProfilesFromJSON(text);
  if (!profiles) return;
  for (const auto& [app, values] : profiles.value->apps()) {
    for (const auto& [key, value] : values) {
      value.decode<double>();
      value.decode<std::int64_t>();
      value.decode<std::string>();
      value.decode<std::vector<std::string>>();
    }
  }
  profiles.value->profiledApps();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  roundTrip(text, kelvo::appRuleFromJSON);
  roundTrip(text, kelvo::appRulesFromJSON);
  roundTrip(text, kelvo::exclusionScopeFromJSON);
  roundTrip(text, kelvo::profileValueFromJSON);
  roundTrip(text, kelvo::appProfilesFromJSON);
  queryRules(text);
  readProfiles(text);
  return 0;
}
