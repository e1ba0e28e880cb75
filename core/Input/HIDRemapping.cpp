/*
 * Turns the system's key map from text into pairs, works out the list to write back, and renders
 * it as JSON. `parse` yields the list type that `reconcile` takes as the current state, and `json`
 * renders what `reconcile` returns. `reconcile` also changes the ledger's two maps, so the ledger
 * has to be saved along with each new list, or the next call cannot tell our pairs from foreign
 * ones. The JSON converters at the end store single mappings and the ledger itself.
 */
#include "Input/HIDRemapping.h"

#include <algorithm>
#include <optional>

#include "Platform/NumberText.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Triggers/TriggerJson.h"

namespace kelvo {

using recordjson::DecodeError;
using recordjson::ErrorKind;
using recordjson::In;
using recordjson::Out;

namespace {

// The number after `name` in `piece`, or nothing when the block is to be skipped.
std::optional<std::uint64_t> numberAfter(std::string_view piece, std::string_view name) {
  std::size_t found = piece.find(name);
  if (found == std::string_view::npos) return std::nullopt;
  std::size_t offset = found + name.size();
  char32_t previous = 0;
  std::size_t start = piece.size();
  while (offset < piece.size()) {
    std::size_t here = offset;
    char32_t c = text::nextCodePoint(piece, offset);
    if (c == ';' || c == '}') return std::nullopt;
    // `here` was taken before the call moved `offset`, so `start` lands on the first digit and not
    // behind it.
    if (text::hasNumericValue(c)) {
      start = here;
      break;
    }
    previous = c;
  }
  // `start` keeps the end position as its mark for "no digit found".
  if (start == piece.size()) return std::nullopt;
  // A sign right before the digits makes the value negative, which no usage is: reading past
  // it would put a different mapping into the system-wide key map.
  if (previous == '-') return std::nullopt;
  std::size_t end = start;
  // The run takes in every numeric character, not just ASCII digits, so that a number with a
  // foreign digit in it fails the check below as a whole instead of being cut short to a different
  // value.
  for (std::size_t next = start; next < piece.size();) {
    char32_t c = text::nextCodePoint(piece, next);
    if (!text::hasNumericValue(c)) break;
    end = next;
  }
  std::string_view run = piece.substr(start, end - start);
  if (!std::all_of(run.begin(), run.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  return numbertext::readDecimal<std::uint64_t>(run);
}

// Flattens the map because JSON object keys can only be strings: {1: 2, 3: 4} becomes [1, 2, 3,
// 4].
Out pairs(const std::map<std::uint64_t, std::uint64_t>& map) {
  Out list = Out::array();
  for (const auto& [src, dst] : map) {
    list.push_back(src);
    list.push_back(dst);
  }
  return list;
}

std::map<std::uint64_t, std::uint64_t> readPairs(const In& value) {
  recordjson::requireArray(value);
  // An even count is what makes reading `i + 1` valid in the loop. If a source occurs twice, its
  // last destination wins.
  if (value.size() % 2 != 0) {
    throw DecodeError(ErrorKind::dataCorrupted, "Expected pairs of source and destination.");
  }
  std::map<std::uint64_t, std::uint64_t> map;
  for (std::size_t i = 0; i < value.size(); i += 2) {
    map[recordjson::readUInt64(value[i])] = recordjson::readUInt64(value[i + 1]);
  }
  return map;
}

}  // namespace

std::vector<HIDKeyMapping> HIDMappingText::parse(std::string_view text) {
  std::vector<HIDKeyMapping> out;
  std::size_t open = text.find('{');
  while (open != std::string_view::npos) {
    std::size_t next = text.find('{', open + 1);
    std::string_view piece = text.substr(
        open + 1, next == std::string_view::npos ? std::string_view::npos : next - open - 1);
    // Must move on before the `continue` statements below, or a skipped block would be read again
    // forever.
    open = next;
    auto src = numberAfter(piece, "HIDKeyboardModifierMappingSrc");
    if (!src) continue;
    auto dst = numberAfter(piece, "HIDKeyboardModifierMappingDst");
    if (!dst) continue;
    out.push_back({*src, *dst});
  }
  return out;
}

std::string HIDMappingText::json(const std::vector<HIDKeyMapping>& mappings) {
  // Starting from an explicit array makes an empty list come out as [] and not null.
  Out list = Out::array();
  for (const HIDKeyMapping& m : mappings) {
    Out one = Out::object();
    one["HIDKeyboardModifierMappingSrc"] = m.src;
    one["HIDKeyboardModifierMappingDst"] = m.dst;
    list.push_back(std::move(one));
  }
  Out document = Out::object();
  document["UserKeyMapping"] = std::move(list);
  return recordjson::encode(document);
}

// Works in two passes: give up owned sources that are no longer wanted, then put the wanted ones
// in place. Example: with an empty ledger, current 57→41 and desired 57→109 return 57→109, with
// 109 owned and 41 displaced. A later call with current 57→109 and nothing desired returns 57→41
// and leaves both maps empty.
std::vector<HIDKeyMapping> HIDMappingLedger::reconcile(const std::vector<HIDKeyMapping>& current,
                                                       const std::vector<HIDKeyMapping>& desired) {
  std::vector<HIDKeyMapping> result = current;
  std::map<std::uint64_t, std::uint64_t> wanted;
  std::vector<std::uint64_t> order;
  for (const HIDKeyMapping& m : desired) {
    // A repeated source keeps its first position but takes its last destination: 1→2, 3→4, 1→5
    // gives the order 1, 3 with 1→5.
    if (wanted.insert_or_assign(m.src, m.dst).second) order.push_back(m.src);
  }
  auto hasSource = [&](std::uint64_t s) {
    return std::any_of(result.begin(), result.end(),
                       [&](const HIDKeyMapping& m) { return m.src == s; });
  };

  // Walked in ascending source order, so the list written is the same on every run.
  for (auto it = owned.begin(); it != owned.end();) {
    auto [s, d] = *it;
    if (wanted.count(s)) {
      ++it;
      continue;
    }
    // Only the exact pair we wrote is removed. If another tool has since pointed this source
    // elsewhere, its pair stays, and the `hasSource` check then keeps the older displaced value
    // from being added beside it.
    std::erase(result, HIDKeyMapping{s, d});
    if (auto foreign = displaced.find(s); foreign != displaced.end() && !hasSource(s)) {
      result.push_back({s, foreign->second});
    }
    displaced.erase(s);
    it = owned.erase(it);
  }

  for (std::uint64_t s : order) {
    std::uint64_t t = wanted[s];
    auto first = std::find_if(result.begin(), result.end(),
                              [&](const HIDKeyMapping& m) { return m.src == s; });
    if (first != result.end() && first->dst != t) {
      // A differing destination is foreign unless it is the one we set ourselves. Without this
      // test, changing our own 1→2 to 1→3 would record 2 as foreign and bring it back later.
      auto mine = owned.find(s);
      if (mine == owned.end() || mine->second != first->dst) displaced[s] = first->dst;
    }
    // Clears all pairs for the source, duplicates included, so the list holds exactly one once
    // ours is appended.
    std::erase_if(result, [&](const HIDKeyMapping& m) { return m.src == s; });
    result.push_back({s, t});
    owned[s] = t;
  }
  return result;
}

void to_json(Out& out, const HIDKeyMapping& value) {
  out = Out::object();
  out["src"] = value.src;
  out["dst"] = value.dst;
}

void from_json(const In& in, HIDKeyMapping& value) {
  recordjson::requireObject(in);
  value.src = recordjson::readUInt64(recordjson::required(in, "src"));
  value.dst = recordjson::readUInt64(recordjson::required(in, "dst"));
}

void to_json(Out& out, const HIDMappingLedger& value) {
  out = Out::object();
  out["owned"] = pairs(value.owned);
  out["displaced"] = pairs(value.displaced);
}

void from_json(const In& in, HIDMappingLedger& value) {
  recordjson::requireObject(in);
  // Both maps are read into a local first, so a throw on either leaves the caller's ledger as it
  // was.
  HIDMappingLedger read;
  read.owned = readPairs(recordjson::required(in, "owned"));
  read.displaced = readPairs(recordjson::required(in, "displaced"));
  value = std::move(read);
}

std::string toJSON(const HIDKeyMapping& value) {
  return triggerjson::encode(value);
}
std::string toJSON(const HIDMappingLedger& value) {
  return triggerjson::encode(value);
}
TriggerDecoded<HIDKeyMapping> hidKeyMappingFromJSON(std::string_view json) {
  return triggerjson::decode<HIDKeyMapping>(json);
}
TriggerDecoded<HIDMappingLedger> hidMappingLedgerFromJSON(std::string_view json) {
  return triggerjson::decode<HIDMappingLedger>(json);
}

}  // namespace kelvo
