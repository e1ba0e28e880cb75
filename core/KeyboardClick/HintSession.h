// What each key does while click-by-keyboard hints are shown: typing a label clicks its
// element; once the typed text starts no label, it searches the elements' titles and a digit
// or confirming picks a match. Also the keyboard scrolling keys and the eased split of one
// scroll into per-frame steps.
//
// A session is a plain value owned by its caller; the rest are pure functions. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

struct HintSession {
  enum class Mode { labels, search };

  // The answer to one key.
  struct Outcome {
    enum class Kind { activate, updated, rejected, cancel };
    Kind kind = Kind::rejected;
    std::size_t index = 0;    // for `activate`: the element to click
    bool rightClick = false;  // for `activate`

    static Outcome activate(std::size_t index, bool rightClick) {
      return {Kind::activate, index, rightClick};
    }
    static Outcome updated() { return {Kind::updated, 0, false}; }
    static Outcome rejected() { return {Kind::rejected, 0, false}; }
    static Outcome cancel() { return {Kind::cancel, 0, false}; }
    bool operator==(const Outcome&) const = default;
  };

  std::vector<std::string> labels;  // lower-cased; entry i belongs to element i
  std::vector<std::string> titles;  // entry i belongs to element i
  std::string typed;                // the label prefix, or in search mode the query
  Mode mode = Mode::labels;
  std::vector<std::size_t> matches;  // search mode: the ranked matches, best first
  std::int64_t selection = 0;        // the position in `matches` that confirming clicks
  bool shifted = false;              // shift was held for a key of the typed label

  HintSession(std::vector<std::string> labels, std::vector<std::string> titles);

  // The elements to draw: the matches in search mode, else those whose label starts with
  // what is typed.
  std::vector<std::size_t> visible() const;
  std::optional<std::size_t> selected() const;

  // One key's character (lower-cased here; it may become more than one character).
  Outcome type(std::string_view character, bool shift);
  Outcome space();
  // Removes the last user-perceived character typed.
  Outcome backspace();
  Outcome confirm(bool shift) const;
  // Moves the selection by `step` matches, wrapping around at both ends.
  Outcome move(std::int64_t step);

  bool operator==(const HintSession&) const = default;
};

namespace HintSearch {

// The titles that match `query`, best first: equal (3), starting with it or with a word that
// starts with it (2), containing it (1); ties keep title order. Case, diacritics and width
// are folded, "…" reads as "...", and the query is trimmed.
std::vector<std::size_t> rank(std::string_view query, const std::vector<std::string>& titles);
// The maximal runs of letters and numbers.
std::vector<std::string> words(std::string_view title);

}  // namespace HintSearch

namespace ScrollKeys {

inline constexpr double line = 64;
inline constexpr double jump = 1000000;

struct Step {
  double down = 0;   // points downwards; negative scrolls up
  double right = 0;  // points to the right; negative scrolls left
  bool instant = false;
  bool operator==(const Step&) const = default;
};

// The scroll of a key (its unshifted character, compared exactly) on a page `page` points
// high; nothing when the key does not scroll.
std::optional<Step> step(std::string_view key, bool shift, double page);
// `distance` split over `frames` frames as a cubic ease-out, in whole points that add up to
// the rounded distance. A distance that is not finite gives no steps; one beyond the range
// of the steps is pinned to it.
std::vector<std::int64_t> glide(double distance, std::int64_t frames);

}  // namespace ScrollKeys

}  // namespace kelvo
