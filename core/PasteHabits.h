// Paste habits: a ledger of paste moments per text, keyed by a fingerprint of the text, and
// the rule that turns texts pasted again and again into snippet suggestions.
//
// A plain value: the caller owns it, records pastes into it, keeps its JSON form between
// runs and serialises its own mutations. The current time is always an argument. Dates are
// seconds since 1970; the stored JSON keeps them as seconds since 2001-01-01 UTC.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"

namespace kelvo {

struct PasteHabits {
  struct Entry {
    std::int64_t clipID = 0;  // the clip most recently pasted with this text
    std::vector<Date> times;  // paste moments, in the order recorded
    bool operator==(const Entry&) const = default;
  };

  struct Suggestion {
    std::string fingerprint;
    std::int64_t clipID = 0;
    int count = 0;
    bool operator==(const Suggestion&) const = default;
  };

  static constexpr int threshold = 5;
  static constexpr double window = 604800;  // seven days

  std::map<std::string, Entry> entries;

  bool operator==(const PasteHabits&) const = default;

  // Whether a pasted text is tracked: 3 to 4,000 characters once trimmed.
  static bool isCandidate(std::string_view text);
  // FNV-1a 64 of the trimmed text's UTF-8 bytes, lower-case hexadecimal without leading zeros.
  static std::string fingerprint(std::string_view text);

  // Notes one paste of `text` from clip `clipID` at `at`, then prunes relative to `at`.
  // A text that is no candidate, or a moment that is not a finite number, is ignored.
  void record(std::string_view text, std::int64_t clipID, Date at);
  // Forgets pastes more than `window` seconds before `now`; later ones are kept.
  void prune(Date now);
  // Entries with at least `threshold` recent pastes (at most `window` old and at most 60
  // seconds after `now`), not dismissed and not already a snippet; most pastes first, then by
  // fingerprint.
  std::vector<Suggestion> suggestions(Date now, const std::set<std::string>& dismissed,
                                      const std::set<std::string>& existingSnippets,
                                      int threshold) const;

  // {"entries": {fingerprint: {"clipID": integer, "times": [seconds since 2001]}}}.
  std::string encoded() const;
  // The ledger of a stored document, or nothing when it is not JSON, lacks a key, or holds a
  // value of the wrong type (a non-integral or out-of-range clipID, a time that is no number).
  static std::optional<PasteHabits> decode(std::string_view json);
};

}  // namespace kelvo
