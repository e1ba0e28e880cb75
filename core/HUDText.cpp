/*
 * Shortens a text to a given number of characters, preferring a word boundary, and tidies the cut
 * end before adding the ellipsis.
 */
#include "HUDText.h"

#include <array>

#include "Platform/Text.h"

namespace kelvo::HUDText {

namespace {

constexpr std::array<std::string_view, 6> kTrailing{" ", ",", ";", ":", "-", "\u2022"};

}  // namespace

std::string fit(std::string_view text, std::int64_t maxCharacters) {
  std::string collapsed = text::collapseWhitespace(text);
  if (maxCharacters <= 0) return {};
  const auto limit = static_cast<std::size_t>(maxCharacters);
  if (text::graphemeCount(collapsed) <= limit) return collapsed;
  if (limit < 2) return std::string(text::graphemePrefix(collapsed, limit));
  std::string_view kept = text::graphemePrefix(collapsed, limit - 1);
  const std::size_t space = kept.rfind(' ');
  // The space counts among the 24, so at most 23 characters after it are given up; a longer piece
  // is cut inside.
  if (space != std::string_view::npos && text::graphemeCount(kept.substr(space)) <= 24) {
    kept = kept.substr(0, space);
  }
  // Repeats until no tail matches: "word -," ends as "word".
  for (bool trimmed = true; trimmed && !kept.empty();) {
    trimmed = false;
    for (std::string_view tail : kTrailing) {
      if (kept.ends_with(tail)) {
        kept.remove_suffix(tail.size());
        trimmed = true;
        break;
      }
    }
  }
  return std::string(kept) + "\u2026";
}

}  // namespace kelvo::HUDText
