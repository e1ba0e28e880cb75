// The launcher's emoji picker: every emoji, country flag and typographic symbol, built once
// from the Unicode character database and the ISO region list rather than from a stored list,
// with extra everyday words for common characters, and a word search with a fixed score.
//
// Built on first use (concurrent first callers wait for the one build), then read-only: any
// number of searches may run at once on any threads.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

struct EmojiEntry {
  enum class Group { emoji, flag, symbol };

  // What is inserted: one scalar (with U+FE0F when an emoji shows as text by default), or the
  // two regional indicators of a flag. Also the entry's identity.
  std::string character;
  std::string name;  // title-cased Unicode name, or "Flag: " and the region's English name
  Group group = Group::emoji;
  std::vector<std::string> words;  // folded search words, read by the search only

  const std::string& id() const { return character; }
  bool operator==(const EmojiEntry&) const = default;
};

std::string_view rawValue(EmojiEntry::Group group);
std::optional<EmojiEntry::Group> emojiGroupFromRawValue(std::string_view raw);

namespace EmojiIndex {

// Emoji, then flags, then symbols, in build order.
const std::vector<EmojiEntry>& all();

// Extra search phrases by character, in the table's order.
const std::vector<std::pair<std::string, std::vector<std::string>>>& aliases();

// At most `limit` entries of the given groups, best first. A blank query gives the head of
// `all` unscored; a negative limit gives nothing.
std::vector<EmojiEntry> search(std::string_view query, std::int64_t limit,
                               const std::set<EmojiEntry::Group>& groups);

// Folded (case, diacritics, width; no locale), trimmed, split at " ", "-" and "_".
std::vector<std::string> words(std::string_view text);
// "FACE WITH TEARS OF JOY" gives "Face With Tears Of Joy".
std::string titleCase(std::string_view text);

}  // namespace EmojiIndex
}  // namespace kelvo
