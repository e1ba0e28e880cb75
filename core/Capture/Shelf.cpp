/*
 * Works out the size and place of the shelf panel, which shots a key press or click acts on, and
 * the badges and caption of one shot. The layout sizes build on one another: thumbnail, cell,
 * content height, panel height, then the frame on the screen. The selection stores ids rather than
 * positions, so focus and marks can outlive a change of the list; while the list is not empty, the
 * focus is one of its ids. Moving, or focusing a listed id, drops the marks, and toggling rebuilds
 * them.
 */
#include "Capture/Shelf.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Platform/Text.h"
#include "Stores/ScreenshotStore.h"

namespace kelvo {

// ---- ShelfLayout ------------------------------------------------------------------------

namespace {

double thumbHeight(double width, double aspect) {
  // The negated comparison also catches NaN, which a plain `aspect <= 0` would let through.
  if (!(aspect > 0) || !std::isfinite(aspect)) return 0;
  return std::round(width / aspect);
}

}  // namespace

geometry::Size ShelfLayout::heroThumb() const {
  const double inner = width - 2 * padding;
  return {inner, thumbHeight(inner, thumbAspect)};
}

double ShelfLayout::cellWidth() const {
  const double c = columns < 1 ? 1 : columns;
  const double inner = width - 2 * padding;
  // Rounding down keeps a full row within the inner width: with the defaults, (528 - 16) / 2 gives
  // cells 256 wide.
  return std::floor((inner - spacing * (c - 1)) / c);
}

geometry::Size ShelfLayout::cellThumb() const {
  const double w = cellWidth();
  return {w, thumbHeight(w, thumbAspect)};
}

std::int64_t ShelfLayout::gridRows(std::int64_t count) const {
  const std::int64_t c = columns < 1 ? 1 : columns;
  if (count <= 1) return 0;
  // The first shot is the hero and takes no grid cell. Adding c - 1 rounds the division up: 6
  // shots in 2 columns give (5 + 1) / 2 = 3 rows.
  return (count - 1 + c - 1) / c;
}

double ShelfLayout::contentHeight(std::int64_t count) const {
  if (count <= 0) return emptyHeight;
  const double rows = static_cast<double>(gridRows(count));
  // Each grid row brings the gap above it, so a lone hero adds none. With the defaults, 5 shots
  // need 32 + 390 + 2 × 236 = 894.
  return 2 * padding + (heroThumb().height + textHeight) +
         rows * (spacing + cellThumb().height + textHeight);
}

double ShelfLayout::panelHeight(double content, double visibleHeight) const {
  // With the defaults, content of 894 grows to 1022 with header and footer, but a visible height
  // of 1000 caps the panel at 750.
  return std::round(std::min(std::floor(visibleHeight * maxScreenFraction),
                             content + headerHeight + footerHeight));
}

double ShelfLayout::panelHeightFor(std::int64_t count, double visibleHeight) const {
  return panelHeight(contentHeight(count), visibleHeight);
}

geometry::Rect ShelfLayout::frame(double height, const geometry::Rect& visible) const {
  return geometry::Rect(visible.maxX() - width - margin, visible.minY() + margin, width, height);
}

// ---- ShelfSelection ---------------------------------------------------------------------

ShelfSelection::ShelfSelection(std::vector<std::int64_t> ids, int columns, bool heroFirst)
    : columns(std::max(columns, 1)), heroFirst(heroFirst), ids_(std::move(ids)) {
  if (!ids_.empty()) focused_ = ids_.front();
}

std::optional<std::size_t> ShelfSelection::find(std::int64_t id) const {
  const auto it = std::find(ids_.begin(), ids_.end(), id);
  if (it == ids_.end()) return std::nullopt;
  return static_cast<std::size_t>(it - ids_.begin());
}

std::vector<std::int64_t> ShelfSelection::targets() const {
  if (!marked_.empty()) return marked_;
  if (focused_) return {*focused_};
  return {};
}

bool ShelfSelection::isMarked(std::int64_t id) const {
  return std::find(marked_.begin(), marked_.end(), id) != marked_.end();
}

ShelfSelection::Position ShelfSelection::position(std::size_t index) const {
  const auto c = static_cast<std::size_t>(cols());
  if (heroFirst) {
    if (index == 0) return {0, 0};
    // Row 0 holds the hero alone, so the grid counts from index 1: in 2 columns, index 4 gives row
    // 3 / 2 + 1 = 2 and column 3 % 2 = 1.
    return {static_cast<std::int64_t>((index - 1) / c + 1),
            static_cast<std::int64_t>((index - 1) % c)};
  }
  return {static_cast<std::int64_t>(index / c), static_cast<std::int64_t>(index % c)};
}

std::optional<std::size_t> ShelfSelection::index(std::int64_t row, std::int64_t col) const {
  if (row < 0 || ids_.empty()) return std::nullopt;
  const std::int64_t c = cols();
  const auto n = static_cast<std::int64_t>(ids_.size());
  if (row > n) return std::nullopt;  // far past the grid (also keeps the product in range)
  std::int64_t first;
  if (heroFirst) {
    if (row == 0) return 0;
    first = (row - 1) * c + 1;
  } else {
    first = row * c;
  }
  if (first >= n) return std::nullopt;
  const std::int64_t target = first + std::min(std::max<std::int64_t>(col, 0), c - 1);
  // A column past the end of a short last row lands on the last shot: with a hero, 2 columns and 4
  // shots, row 2 starts at index 3, and column 1 is pulled back from 4 to 3.
  return static_cast<std::size_t>(std::min(target, n - 1));
}

void ShelfSelection::setItems(std::vector<std::int64_t> ids) {
  // Looked up before `ids_` is replaced, as the old place of the focus cannot be found afterwards.
  std::size_t oldPosition = 0;
  if (focused_) oldPosition = find(*focused_).value_or(0);
  ids_ = std::move(ids);
  std::vector<std::int64_t> kept;
  for (std::int64_t id : marked_)
    if (find(id)) kept.push_back(id);
  marked_ = std::move(kept);
  if (focused_ && find(*focused_)) return;
  if (ids_.empty()) {
    focused_.reset();
    return;
  }
  // The focused shot is gone, so the one now at its place takes over, or the last one: focus at
  // index 3 moves to index 1 when two shots remain.
  focused_ = ids_[std::min(oldPosition, ids_.size() - 1)];
}

void ShelfSelection::move(Move direction) {
  if (ids_.empty()) {
    focused_.reset();
    return;
  }
  const std::int64_t n = static_cast<std::int64_t>(ids_.size());
  const std::int64_t c = cols();
  std::int64_t i = 0;
  if (focused_) i = static_cast<std::int64_t>(find(*focused_).value_or(0));
  const Position pos = position(static_cast<std::size_t>(i));
  const std::int64_t col = std::min(pos.col, c - 1);
  switch (direction) {
    case Move::left:
      i = std::max<std::int64_t>(i - 1, 0);
      break;
    case Move::right:
      i = std::min(i + 1, n - 1);
      break;
    case Move::up:
      if (pos.row == 0) break;
      if (heroFirst) {
        // Row r of the grid starts at (r - 1) * c + 1, so the row above starts at (r - 2) * c + 1.
        // In 2 columns, index 4 (row 2, column 1) goes up to 0 + 1 + 1 = 2.
        i = pos.row == 1 ? 0 : (pos.row - 2) * c + 1 + col;
      } else {
        i = (pos.row - 1) * c + col;
      }
      break;
    case Move::down: {
      const std::int64_t start = heroFirst ? pos.row * c + 1 : (pos.row + 1) * c;
      const std::int64_t useCol = heroFirst && pos.row == 0 ? 0 : col;
      // Without a next row the focus stays where it is; a next row that is too short gives its
      // last shot.
      if (start < n) i = std::min(start + useCol, n - 1);
      break;
    }
  }
  // The marks go even when the focus was already at an edge and did not move.
  marked_.clear();
  focused_ = ids_[static_cast<std::size_t>(i)];
}

void ShelfSelection::focus(std::int64_t id) {
  if (!find(id)) return;
  focused_ = id;
  marked_.clear();
}

void ShelfSelection::toggle(std::int64_t id) {
  if (!find(id)) return;
  std::set<std::int64_t> set(marked_.begin(), marked_.end());
  // The first toggle on another shot takes the focused one along: with 7 focused, toggling 9 marks
  // both.
  if (set.empty() && focused_ && *focused_ != id) set.insert(*focused_);
  if (!set.erase(id)) set.insert(id);
  marked_.clear();
  // Walking `ids_` puts the marks in list order, whatever order they were toggled in; the
  // `isMarked` test keeps a repeated id from being marked twice.
  for (std::int64_t each : ids_)
    if (set.count(each) && !isMarked(each)) marked_.push_back(each);
  focused_ = id;
}

void ShelfSelection::selectAll() {
  marked_ = ids_;
  if (!focused_ && !ids_.empty()) focused_ = ids_.front();
}

// ---- ShotBadges and ShotMeta -----------------------------------------------------------

ShotBadges ShotBadges::of(std::string_view ocrText, const std::vector<std::string>& tags) {
  ShotBadges badges;
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(ocrText);
  if (text::graphemeCount(trimmed) >= minTextLength) {
    // Numbers alone do not count as text: "12:45 99.50 OK" is long enough but has one word with a
    // letter, so it gets no badge.
    int wordsWithLetters = 0;
    bool inWord = false, wordHasLetter = false;
    std::size_t offset = 0;
    while (offset < trimmed.size() && wordsWithLetters < 2) {
      const char32_t c = text::nextCodePoint(trimmed, offset);
      if (text::isWhitespaceOrNewline(c)) {
        if (inWord && wordHasLetter) ++wordsWithLetters;
        inWord = wordHasLetter = false;
      } else {
        inWord = true;
        wordHasLetter = wordHasLetter || text::isLetter(c);
      }
    }
    // The trimmed text has no white space after its last word, so that word is counted here.
    if (inWord && wordHasLetter) ++wordsWithLetters;
    badges.hasText = wordsWithLetters >= 2;
  }
  for (const auto& tag : tags)
    if (text::lowercased(tag) == qrTag) badges.hasQR = true;
  return badges;
}

ShotBadges ShotBadges::of(const ScreenshotRecord& record) {
  return of(record.ocrText, record.tags);
}

std::string ShotMeta::line(std::string_view relative, const std::optional<std::string>& app,
                           std::int64_t width, std::int64_t height) {
  std::string out(relative);
  const std::string_view separator = " \u00B7 ";
  if (app) {
    // Trimmed for the blank test alone; the name is appended as it was given.
    std::string_view a = *app;
    while (!a.empty() && (a.front() == ' ' || a.front() == '\t')) a.remove_prefix(1);
    while (!a.empty() && (a.back() == ' ' || a.back() == '\t')) a.remove_suffix(1);
    if (!a.empty()) out.append(separator).append(*app);
  }
  if (width > 0 && height > 0)
    out.append(separator).append(std::to_string(width) + "\u00D7" + std::to_string(height));
  return out;
}

}  // namespace kelvo
