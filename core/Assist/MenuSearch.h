// Menu search: the frontmost app's menu items and controls ranked against a request in words
// ("where is export as PDF"), the phrasings that ask for such a search, and the display text of
// a menu item's keyboard shortcut.
//
// Pure functions, callable from any thread; the word tables are built once, on first use.
#pragma once

#include "Platform/Geometry.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct UIEntry {
  enum class Kind { menuItem, control };

  Kind kind = Kind::menuItem;
  std::string title;
  std::vector<std::string> path;  // the enclosing menus, outermost first
  std::optional<std::string> help;
  std::optional<std::string> shortcut;
  bool enabled = true;
  std::int64_t ref = 0;  // the caller's, carried and never read
  std::optional<geometry::Rect> frame;

  // path then title, joined by " › ".
  std::string breadcrumb() const;

  bool operator==(const UIEntry&) const = default;
};

std::string_view toString(UIEntry::Kind kind);
std::optional<UIEntry::Kind> uiEntryKindFromString(std::string_view raw);

struct RankedEntry {
  UIEntry entry;
  double score = 0;
  bool operator==(const RankedEntry&) const = default;
};

namespace MenuSearch {

// A score from which callers may treat an entry as a match; rank itself does not use it.
inline constexpr double matchThreshold = 0.45;

enum class QuestionKind { leading, question };

struct ShowMeQuestion {
  std::string question;
  QuestionKind kind = QuestionKind::leading;
  bool operator==(const ShowMeQuestion&) const = default;
};

const std::set<std::string>& stopwords();
const std::map<std::string, std::vector<std::string>>& synonyms();

// The request's words without stop words, repeats kept.
std::vector<std::string> terms(std::string_view request);
// How well one term hits one list of words: `weight` for the word itself, 0.7 of it for a
// prefix either way (terms and words of three characters or more), 0.75 of it for a synonym.
double hit(const std::string& term, const std::vector<std::string>& words, double weight);
// At most `limit` entries (a negative limit is 0), best first; equal scores in breadcrumb order.
std::vector<RankedEntry> rank(std::string_view request, const std::vector<UIEntry>& entries,
                              std::int64_t limit);
// The question of a text that asks where something is or how to do something.
std::optional<ShowMeQuestion> showMeQuestion(std::string_view text);

}  // namespace MenuSearch

namespace MenuShortcut {

// Accessibility menu glyph codes to key texts.
const std::map<std::int64_t, std::string>& glyphs();

// The display text of a shortcut from its command character, modifier flags (1 shift,
// 2 option, 4 control, 8 no command key) and glyph code: "⌥⌘E", "⇧⌘F5"; nothing without a key.
std::optional<std::string> format(const std::optional<std::string>& cmdChar,
                                  std::optional<std::int64_t> modifiers,
                                  std::optional<std::int64_t> glyph);

}  // namespace MenuShortcut

}  // namespace kelvo
