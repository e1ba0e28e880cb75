// Reads arbitrary bytes as the system's key-mapping text and as a stored remapping ledger:
// every mapping read must survive the JSON written for the system, and a ledger that reads
// must write out and read back equal and reconcile against what was parsed.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Input/HIDRemapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto mappings = kelvo::HIDMappingText::parse(text);
  auto written = nlohmann::json::parse(kelvo::HIDMappingText::json(mappings));
  const auto& list = written.at("UserKeyMapping");
  if (list.size() != mappings.size()) std::abort();
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    if (list[i].at("HIDKeyboardModifierMappingSrc").get<std::uint64_t>() != mappings[i].src ||
        list[i].at("HIDKeyboardModifierMappingDst").get<std::uint64_t>() != mappings[i].dst) {
      std::abort();
    }
  }
  if (auto ledger = kelvo::hidMappingLedgerFromJSON(text)) {
    auto again = kelvo::hidMappingLedgerFromJSON(kelvo::toJSON(*ledger.value));
    if (!again || !(*again.value == *ledger.value)) std::abort();
    kelvo::HIDMappingLedger copy = *ledger.value;
    (void)copy.reconcile({{1, 2}}, {{1, 3}});
    (void)copy.reconcile({}, {});
    if (!copy.owned.empty()) std::abort();
  }
  if (auto one = kelvo::hidKeyMappingFromJSON(text)) {
    auto again = kelvo::hidKeyMappingFromJSON(kelvo::toJSON(*one.value));
    if (!again || !(*again.value == *one.value)) std::abort();
  }
  return 0;
}
