// The notch's home view: widget kinds and sizes, the user's ordered widget list with its
// tolerant stored form, and the packer that places the widgets' spans on a grid and finds the
// widget next to another in a direction.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

enum class HomeWidgetKind {
  screenshots,
  clipboard,
  snippets,
  battery,
  cpu,
  memory,
  storage,
  wifi,
  meeting,
  controls,
};

enum class HomeWidgetSize { small, medium, large, extraLarge };

// A footprint in grid cells.
struct WidgetSpan {
  std::int64_t columns = 1;
  std::int64_t rows = 1;
  bool operator==(const WidgetSpan&) const = default;
};

namespace homewidgets {
std::string_view toString(HomeWidgetKind kind);
std::optional<HomeWidgetKind> kindFromString(std::string_view text);
std::vector<HomeWidgetKind> allKinds();
std::string_view title(HomeWidgetKind kind);
std::vector<HomeWidgetSize> sizes(HomeWidgetKind kind);
HomeWidgetSize defaultSize(HomeWidgetKind kind);

std::string_view toString(HomeWidgetSize size);
std::optional<HomeWidgetSize> sizeFromString(std::string_view text);
std::vector<HomeWidgetSize> allSizes();
std::string_view title(HomeWidgetSize size);
WidgetSpan span(HomeWidgetSize size);
}  // namespace homewidgets

struct HomeWidget {
  HomeWidgetKind kind = HomeWidgetKind::screenshots;
  HomeWidgetSize size = HomeWidgetSize::extraLarge;

  // The given size when the kind allows it, else the kind's default.
  static HomeWidget make(HomeWidgetKind kind, std::optional<HomeWidgetSize> size);
  std::string id() const { return std::string(homewidgets::toString(kind)); }
  bool operator==(const HomeWidget&) const = default;
};

// {"kind", "size"}; both required and from the tables (the size is not checked against the kind).
std::string toJSON(const HomeWidget& widget);
std::optional<HomeWidget> homeWidgetFromJSON(std::string_view text);

class HomeWidgetList {
 public:
  HomeWidgetList() = default;
  // Keeps the first widget of each kind, with a disallowed size made the default.
  explicit HomeWidgetList(const std::vector<HomeWidget>& widgets);
  static const HomeWidgetList& standard();

  const std::vector<HomeWidget>& widgets() const { return widgets_; }
  std::vector<HomeWidgetKind> missing() const;
  void add(HomeWidgetKind kind);
  void remove(HomeWidgetKind kind);
  void resize(HomeWidgetKind kind, HomeWidgetSize size);
  // The moved widget takes the target's former place.
  void move(HomeWidgetKind kind, HomeWidgetKind onto);

  std::optional<std::string> encoded() const;
  // Never fails: no bytes or unreadable bytes give `standard`; bad entries are skipped.
  static HomeWidgetList decode(std::optional<std::string_view> bytes);

  bool operator==(const HomeWidgetList&) const = default;

 private:
  std::vector<HomeWidget> widgets_;
};

struct WidgetPlacement {
  std::int64_t column = 0;
  std::int64_t row = 0;
  std::int64_t columns = 0;
  std::int64_t rows = 0;
  bool operator==(const WidgetPlacement&) const = default;
};

namespace WidgetPacker {
enum class Direction { left, right, up, down };
// First fit in row-major order, each widget searched from the top. Works on the placed blocks,
// never on a cell grid, so a tall span costs no memory.
std::vector<WidgetPlacement> pack(const std::vector<WidgetSpan>& spans, std::int64_t columns);
std::int64_t rowCount(const std::vector<WidgetPlacement>& placements);
std::optional<std::size_t> neighbor(std::int64_t index, Direction direction,
                                    const std::vector<WidgetPlacement>& placements);
// The score `neighbor` gives `candidate` seen from `current` (no check that it lies beyond).
double score(const WidgetPlacement& current, const WidgetPlacement& candidate, Direction direction);
}  // namespace WidgetPacker

}  // namespace kelvo
