// Key remapping through the system's user key-mapping property: the list of HID usage pairs
// that applies to every app. The list is shared with the user and other tools, so the ledger
// records which pairs are ours and which foreign ones we displaced, and `reconcile` changes
// only our own. Pure values; the caller owns the ledger and stores it between runs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Triggers/TriggerVocabulary.h"

namespace kelvo {

// A HID usage is the usage page shifted left by 32 bits plus the usage id.
struct HIDKeyMapping {
  std::uint64_t src = 0;
  std::uint64_t dst = 0;
  bool operator==(const HIDKeyMapping&) const = default;
  auto operator<=>(const HIDKeyMapping&) const = default;
};

namespace HIDUsage {
inline constexpr std::uint64_t acSearch = 51539608097;  // 0x0C << 32 | 0x221
inline constexpr std::uint64_t capsLock = 30064771129;  // 0x07 << 32 | 0x39
inline constexpr std::uint64_t rightCommand = 30064771303;
inline constexpr std::uint64_t rightOption = 30064771302;
inline constexpr std::uint64_t escape = 30064771113;
inline constexpr std::uint64_t f18 = 30064771181;
inline constexpr std::uint64_t f19 = 30064771182;
inline constexpr std::uint64_t f20 = 30064771183;
}  // namespace HIDUsage

namespace HIDMappingText {

// The pairs of the system's text form of the mapping (blocks in braces with Src and Dst
// lines in any order). A block whose Src or Dst is missing, negative, not made of the digits
// 0 to 9, or beyond 64 bits is skipped; the others are still read.
std::vector<HIDKeyMapping> parse(std::string_view text);
// {"UserKeyMapping":[{"HIDKeyboardModifierMappingSrc":…,"HIDKeyboardModifierMappingDst":…}]}
std::string json(const std::vector<HIDKeyMapping>& mappings);

}  // namespace HIDMappingText

struct HIDMappingLedger {
  std::map<std::uint64_t, std::uint64_t> owned;      // our mappings, source to destination
  std::map<std::uint64_t, std::uint64_t> displaced;  // foreign destinations we replaced

  // The full list to write: the current mappings that survive, the foreign ones given back
  // for keys we no longer want, then the wanted ones in the order of their first appearance.
  std::vector<HIDKeyMapping> reconcile(const std::vector<HIDKeyMapping>& current,
                                       const std::vector<HIDKeyMapping>& desired);
  bool operator==(const HIDMappingLedger&) const = default;
};

void to_json(nlohmann::ordered_json& out, const HIDKeyMapping& value);
void from_json(const nlohmann::json& in, HIDKeyMapping& value);
// Each map is an array alternating source and destination, in ascending source order.
void to_json(nlohmann::ordered_json& out, const HIDMappingLedger& value);
void from_json(const nlohmann::json& in, HIDMappingLedger& value);

std::string toJSON(const HIDKeyMapping& value);
std::string toJSON(const HIDMappingLedger& value);
TriggerDecoded<HIDKeyMapping> hidKeyMappingFromJSON(std::string_view json);
TriggerDecoded<HIDMappingLedger> hidMappingLedgerFromJSON(std::string_view json);

}  // namespace kelvo
