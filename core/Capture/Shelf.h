// The screenshot shelf: the floating panel of latest captures, the newest one large (the
// hero) and the others in a grid below it.
//
// `ShelfLayout` holds the panel's geometry, `ShelfSelection` its keyboard focus and
// modifier-click marks (a value the caller keeps and mutates), `ShotBadges` the small badges
// of one shot and `ShotMeta` the text of its meta line. Plain values and pure functions, safe
// from any thread; a `ShelfSelection` is changed only by whoever holds it.
//
// A `columns` value below 1 counts as 1 everywhere, so no computation divides by zero.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Geometry.h"

namespace kelvo {

struct ScreenshotRecord;

struct ShelfLayout {
  double width = 560;
  double padding = 16;
  double spacing = 16;
  int columns = 2;
  double thumbAspect = 1.6;  // width ÷ height; a value that is not positive gives flat thumbs
  double textHeight = 60;
  double headerHeight = 92;
  double footerHeight = 36;
  double emptyHeight = 200;
  double maxScreenFraction = 0.75;
  double margin = 16;

  bool operator==(const ShelfLayout&) const = default;

  geometry::Size heroThumb() const;
  double cellWidth() const;
  geometry::Size cellThumb() const;
  std::int64_t gridRows(std::int64_t count) const;
  double contentHeight(std::int64_t count) const;
  double panelHeight(double content, double visibleHeight) const;
  double panelHeightFor(std::int64_t count, double visibleHeight) const;
  // The panel `margin` inside the max-x and min-y sides of `visible`.
  geometry::Rect frame(double height, const geometry::Rect& visible) const;
};

struct ShelfSelection {
  enum class Move { left, right, up, down };

  struct Position {
    std::int64_t row = 0;
    std::int64_t col = 0;
    bool operator==(const Position&) const = default;
  };

  ShelfSelection(std::vector<std::int64_t> ids, int columns, bool heroFirst);

  const std::vector<std::int64_t>& ids() const { return ids_; }
  const std::optional<std::int64_t>& focused() const { return focused_; }
  const std::vector<std::int64_t>& marked() const { return marked_; }
  int columns = 1;
  bool heroFirst = true;

  // The marked ids, else the focused one, else none.
  std::vector<std::int64_t> targets() const;
  bool isMultiple() const { return marked_.size() > 1; }
  bool isMarked(std::int64_t id) const;

  Position position(std::size_t index) const;
  std::optional<std::size_t> index(std::int64_t row, std::int64_t col) const;

  void setItems(std::vector<std::int64_t> ids);
  void move(Move direction);
  void focus(std::int64_t id);
  void toggle(std::int64_t id);
  void selectAll();
  void clearMarks() { marked_.clear(); }

  bool operator==(const ShelfSelection&) const = default;

 private:
  std::int64_t cols() const { return columns < 1 ? 1 : columns; }
  std::optional<std::size_t> find(std::int64_t id) const;

  std::vector<std::int64_t> ids_;
  std::optional<std::int64_t> focused_;
  std::vector<std::int64_t> marked_;
};

struct ShotBadges {
  static constexpr std::size_t minTextLength = 12;
  static constexpr std::string_view qrTag = "qr";

  bool hasText = false;
  bool hasQR = false;
  bool operator==(const ShotBadges&) const = default;

  static ShotBadges of(std::string_view ocrText, const std::vector<std::string>& tags);
  static ShotBadges of(const ScreenshotRecord& record);
};

struct ShotMeta {
  // "5m ago · Preview · 1440×900": the app only when not blank, the size only when both
  // sides are positive.
  static std::string line(std::string_view relative, const std::optional<std::string>& app,
                          std::int64_t width, std::int64_t height);
};

}  // namespace kelvo
