/*
 * Counts how often the same text is pasted and picks out the texts pasted often enough. record
 * files an accepted text under its fingerprint and then prunes the whole map, while suggestions
 * only reads that map and tests the age of each paste again for its own moment. encoded and decode
 * shift dates by kEpoch2001 in opposite directions, so the two must change together. isCandidate
 * and fingerprint trim in the same way, so surrounding white space neither adds length nor makes a
 * second entry.
 */
#include "PasteHabits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Platform/Hash.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

// Seconds from 1970-01-01 to 2001-01-01 (UTC), the epoch of the stored dates.
constexpr double kEpoch2001 = 978307200;

}  // namespace

bool PasteHabits::isCandidate(std::string_view text) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (trimmed.size() < 3) return false;  // fewer bytes than the characters needed
  const std::size_t n = text::graphemeCount(trimmed);
  return n >= 3 && n <= 4000;
}

std::string PasteHabits::fingerprint(std::string_view text) {
  const std::uint64_t hash = hash::fnv1a64(text::trimWhitespaceAndNewlines(text));
  // Sixteen digits hold any 64-bit value, and the end comes from result.ptr, so no terminator is
  // written.
  char buffer[17];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, hash, 16);
  return std::string(buffer, result.ptr);
}

void PasteHabits::record(std::string_view text, std::int64_t clipID, Date at) {
  // A NaN time would never test as older than the window and so would never be pruned; pruning at
  // plus infinity would drop every finite time.
  if (!std::isfinite(at) || !isCandidate(text)) return;
  Entry& entry = entries[fingerprint(text)];
  entry.clipID = clipID;
  entry.times.push_back(at);
  prune(at);
}

void PasteHabits::prune(Date now) {
  for (auto it = entries.begin(); it != entries.end();) {
    auto& times = it->second.times;
    times.erase(
        std::remove_if(times.begin(), times.end(), [&](Date d) { return now - d > window; }),
        times.end());
    // erase already yields the next entry, which is why the loop header does not advance.
    it = times.empty() ? entries.erase(it) : std::next(it);
  }
}

std::vector<PasteHabits::Suggestion> PasteHabits::suggestions(
    Date now, const std::set<std::string>& dismissed, const std::set<std::string>& existingSnippets,
    int threshold) const {
  std::vector<Suggestion> out;
  for (const auto& [key, entry] : entries) {
    if (dismissed.count(key) || existingSnippets.count(key)) continue;
    // With now at 1000000, pastes from 395200 to 1000060 count, both ends included.
    int count = 0;
    for (Date d : entry.times)
      if (now - d <= window && d <= now + 60) ++count;
    if (count >= threshold) out.push_back({key, entry.clipID, count});
  }
  // Fingerprints are unique map keys, so ties in count still give one fixed order.
  std::sort(out.begin(), out.end(), [](const Suggestion& a, const Suggestion& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.fingerprint < b.fingerprint;
  });
  return out;
}

std::string PasteHabits::encoded() const {
  nlohmann::json map = nlohmann::json::object();
  for (const auto& [key, entry] : entries) {
    nlohmann::json times = nlohmann::json::array();
    // 978307260 is stored as 60. A non-finite time would be written as null, which decode refuses.
    for (Date d : entry.times) times.push_back(d - kEpoch2001);
    map[key] = {{"clipID", entry.clipID}, {"times", std::move(times)}};
  }
  return nlohmann::json{{"entries", std::move(map)}}.dump(-1, ' ', false,
                                                          nlohmann::json::error_handler_t::replace);
}

std::optional<PasteHabits> PasteHabits::decode(std::string_view json) {
  const nlohmann::json doc = nlohmann::json::parse(json, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  const auto map = doc.find("entries");
  if (map == doc.end() || !map->is_object()) return std::nullopt;
  PasteHabits habits;
  // One bad entry rejects the whole document, so a caller never gets part of a ledger.
  for (const auto& [key, value] : map->items()) {
    if (!value.is_object()) return std::nullopt;
    const auto id = value.find("clipID");
    const auto times = value.find("times");
    if (id == value.end() || times == value.end() || !times->is_array()) return std::nullopt;
    Entry entry;
    // is_number_integer() also holds for unsigned numbers, so those are checked first.
    if (id->is_number_unsigned()) {
      const auto u = id->get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
      entry.clipID = static_cast<std::int64_t>(u);
    } else if (id->is_number_integer()) {
      entry.clipID = id->get<std::int64_t>();
    } else if (id->is_number_float()) {
      const double d = id->get<double>();
      // Accepts 5.0 but not 5.5. The bounds lie just inside the 64-bit range, which keeps the cast
      // defined, and the negated test also refuses NaN.
      if (!(d >= -9.2e18 && d <= 9.2e18) || std::trunc(d) != d) return std::nullopt;
      entry.clipID = static_cast<std::int64_t>(d);
    } else {
      return std::nullopt;
    }
    for (const auto& t : *times) {
      // Whole numbers are read as integers; get<double> takes every number form.
      if (!t.is_number()) return std::nullopt;
      entry.times.push_back(t.get<double>() + kEpoch2001);
    }
    habits.entries[key] = std::move(entry);
  }
  return habits;
}

}  // namespace kelvo
