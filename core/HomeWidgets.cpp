/*
 * Holds the catalogue of home widgets, the user's ordered list of them, and the layout that places
 * them on a grid. Two tables describe the kinds and sizes, and the lookups, the JSON text and the
 * size rules draw on them. HomeWidgetList keeps each kind at most once and in a size its kind
 * allows; its constructor, add and resize uphold this, and decode goes through the constructor.
 * WidgetPacker knows nothing of kinds: pack turns spans, in list order, into grid blocks, and
 * neighbor moves between those blocks by their index.
 */
#include "HomeWidgets.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Platform/Numeric.h"
#include "Platform/RecordJson.h"

namespace kelvo {

namespace {

// One row of the kind table: the text stored in JSON, the title, the sizes the kind may take and
// the one it gets when no allowed size is given. The default has to be among the allowed sizes,
// since make and add use it without a check.
struct KindRow {
  HomeWidgetKind kind;
  std::string_view raw;
  std::string_view title;
  std::vector<HomeWidgetSize> sizes;
  HomeWidgetSize defaultSize;
};

const std::vector<KindRow>& kindTable() {
  using S = HomeWidgetSize;
  using K = HomeWidgetKind;
  // Built once, on first use, so references to its rows stay valid afterwards. The rows must stand
  // in the order of the enum's values, because row() uses the value as an index; allKinds and
  // missing report kinds in this order too.
  static const std::vector<KindRow> rows{
      {K::screenshots,
       "screenshots",
       "Screenshots",
       {S::medium, S::large, S::extraLarge},
       S::extraLarge},
      {K::clipboard, "clipboard", "Clipboard", {S::medium, S::large, S::extraLarge}, S::large},
      {K::snippets, "snippets", "Snippets", {S::medium, S::large, S::extraLarge}, S::medium},
      {K::battery, "battery", "Battery", {S::small, S::medium}, S::small},
      {K::cpu, "cpu", "CPU", {S::small, S::medium}, S::small},
      {K::memory, "memory", "Memory", {S::small, S::medium}, S::small},
      {K::storage, "storage", "Storage", {S::small, S::medium}, S::small},
      {K::wifi, "wifi", "Wi-Fi", {S::small, S::medium}, S::small},
      {K::meeting, "meeting", "Next meeting", {S::small, S::medium}, S::medium},
      {K::controls, "controls", "Controls", {S::medium}, S::medium},
  };
  return rows;
}

const KindRow& row(HomeWidgetKind kind) {
  return kindTable()[static_cast<std::size_t>(kind)];
}

struct SizeRow {
  std::string_view raw;
  std::string_view title;
  WidgetSpan span;
};

// Indexed by the enum's value, and sizeFromString casts an index back to a size, so a row out of
// order would break both directions.
constexpr SizeRow kSizes[] = {{"small", "Small", {1, 1}},
                              {"medium", "Medium", {2, 1}},
                              {"large", "Large", {2, 2}},
                              {"extraLarge", "Extra Large", {4, 2}}};

const SizeRow& row(HomeWidgetSize size) {
  return kSizes[static_cast<std::size_t>(size)];
}

}  // namespace

namespace homewidgets {

std::string_view toString(HomeWidgetKind kind) {
  return row(kind).raw;
}
// Matches the stored text exactly: "wifi" is found, but the title "Wi-Fi" is not.
std::optional<HomeWidgetKind> kindFromString(std::string_view text) {
  for (const auto& each : kindTable()) {
    if (each.raw == text) return each.kind;
  }
  return std::nullopt;
}
std::vector<HomeWidgetKind> allKinds() {
  std::vector<HomeWidgetKind> kinds;
  for (const auto& each : kindTable()) kinds.push_back(each.kind);
  return kinds;
}
std::string_view title(HomeWidgetKind kind) {
  return row(kind).title;
}
std::vector<HomeWidgetSize> sizes(HomeWidgetKind kind) {
  return row(kind).sizes;
}
HomeWidgetSize defaultSize(HomeWidgetKind kind) {
  return row(kind).defaultSize;
}

std::string_view toString(HomeWidgetSize size) {
  return row(size).raw;
}
std::optional<HomeWidgetSize> sizeFromString(std::string_view text) {
  for (std::size_t i = 0; i < std::size(kSizes); ++i) {
    if (kSizes[i].raw == text) return static_cast<HomeWidgetSize>(i);
  }
  return std::nullopt;
}
std::vector<HomeWidgetSize> allSizes() {
  return {HomeWidgetSize::small, HomeWidgetSize::medium, HomeWidgetSize::large,
          HomeWidgetSize::extraLarge};
}
std::string_view title(HomeWidgetSize size) {
  return row(size).title;
}
WidgetSpan span(HomeWidgetSize size) {
  return row(size).span;
}

}  // namespace homewidgets

// A size that is absent or not allowed for the kind gives way to the default: a battery widget
// asked for in large comes out small.
HomeWidget HomeWidget::make(HomeWidgetKind kind, std::optional<HomeWidgetSize> size) {
  const auto& allowed = row(kind).sizes;
  if (size && std::find(allowed.begin(), allowed.end(), *size) != allowed.end()) {
    return {kind, *size};
  }
  return {kind, row(kind).defaultSize};
}

namespace {
// Shared by the single-widget and list encoders, so both write a widget in the same form.
recordjson::Out widgetObject(const HomeWidget& widget) {
  recordjson::Out out = recordjson::Out::object();
  out["kind"] = homewidgets::toString(widget.kind);
  out["size"] = homewidgets::toString(widget.size);
  return out;
}
}  // namespace

std::string toJSON(const HomeWidget& widget) {
  return recordjson::encode(widgetObject(widget));
}

// Strict, unlike HomeWidgetList::decode: both keys must be present and name known values. Whether
// the size suits the kind is not tested here; the list's constructor does that when the widget
// enters a list.
std::optional<HomeWidget> homeWidgetFromJSON(std::string_view text) {
  auto decoded = recordjson::decode<HomeWidget>(text, {}, [](const recordjson::In& document) {
    const auto& object = recordjson::requireObject(document);
    return HomeWidget{recordjson::readEnum<HomeWidgetKind>(recordjson::required(object, "kind"),
                                                           homewidgets::kindFromString),
                      recordjson::readEnum<HomeWidgetSize>(recordjson::required(object, "size"),
                                                           homewidgets::sizeFromString)};
  });
  return decoded.value;
}

HomeWidgetList::HomeWidgetList(const std::vector<HomeWidget>& widgets) {
  std::set<HomeWidgetKind> taken;
  for (const HomeWidget& widget : widgets) {
    // The first widget of a kind wins: CPU in small followed by CPU in medium leaves only the
    // small one.
    if (!taken.insert(widget.kind).second) continue;
    widgets_.push_back(HomeWidget::make(widget.kind, widget.size));
  }
}

const HomeWidgetList& HomeWidgetList::standard() {
  using S = HomeWidgetSize;
  using K = HomeWidgetKind;
  // Names every kind in the table, so missing() is empty for this list. The sizes pass through the
  // constructor, so one that its kind does not allow would turn into the default.
  static const HomeWidgetList list({{K::screenshots, S::extraLarge},
                                    {K::clipboard, S::large},
                                    {K::battery, S::small},
                                    {K::cpu, S::small},
                                    {K::memory, S::small},
                                    {K::storage, S::small},
                                    {K::meeting, S::medium},
                                    {K::controls, S::medium},
                                    {K::wifi, S::small},
                                    {K::snippets, S::medium}});
  return list;
}

// Compares the whole table with the list, so the result follows table order and not the order in
// which widgets were removed.
std::vector<HomeWidgetKind> HomeWidgetList::missing() const {
  std::vector<HomeWidgetKind> result;
  for (HomeWidgetKind kind : homewidgets::allKinds()) {
    if (std::none_of(widgets_.begin(), widgets_.end(),
                     [&](const HomeWidget& w) { return w.kind == kind; })) {
      result.push_back(kind);
    }
  }
  return result;
}

// A kind already present keeps its place and size; a new one goes to the end.
void HomeWidgetList::add(HomeWidgetKind kind) {
  for (const auto& widget : widgets_) {
    if (widget.kind == kind) return;
  }
  widgets_.push_back({kind, row(kind).defaultSize});
}

void HomeWidgetList::remove(HomeWidgetKind kind) {
  std::erase_if(widgets_, [&](const HomeWidget& w) { return w.kind == kind; });
}

// A size the kind does not allow, or a kind not in the list, changes nothing.
void HomeWidgetList::resize(HomeWidgetKind kind, HomeWidgetSize size) {
  const auto& allowed = row(kind).sizes;
  if (std::find(allowed.begin(), allowed.end(), size) == allowed.end()) return;
  for (auto& widget : widgets_) {
    if (widget.kind == kind) {
      widget.size = size;
      return;
    }
  }
}

void HomeWidgetList::move(HomeWidgetKind kind, HomeWidgetKind onto) {
  if (kind == onto) return;
  auto index = [&](HomeWidgetKind k) {
    return std::find_if(widgets_.begin(), widgets_.end(),
                        [&](const HomeWidget& w) { return w.kind == k; }) -
           widgets_.begin();
  };
  const auto from = index(kind);
  // Both positions are taken before the erase, so the moved widget ends at the index its target
  // had. With screenshots, clipboard, battery and CPU, moving screenshots onto battery gives
  // clipboard, battery, screenshots, CPU; moving CPU onto clipboard gives screenshots, CPU,
  // clipboard, battery.
  const auto to = index(onto);
  const auto size = static_cast<std::ptrdiff_t>(widgets_.size());
  if (from == size || to == size) return;
  // A copy, because the erase destroys the element before it is inserted again.
  const HomeWidget moved = widgets_[static_cast<std::size_t>(from)];
  widgets_.erase(widgets_.begin() + from);
  widgets_.insert(widgets_.begin() + to, moved);
}

std::optional<std::string> HomeWidgetList::encoded() const {
  recordjson::Out array = recordjson::Out::array();
  for (const auto& widget : widgets_) array.push_back(widgetObject(widget));
  return recordjson::tryEncode(array);
}

HomeWidgetList HomeWidgetList::decode(std::optional<std::string_view> bytes) {
  // Nothing stored means the standard list, whereas a stored empty array is a valid choice and
  // gives an empty list.
  if (!bytes) return standard();
  recordjson::In document;
  try {
    document = recordjson::parse(*bytes);
  } catch (const std::exception&) {
    return standard();
  }
  if (!document.is_array()) return standard();
  // One element that is not an object discards the whole document. This is settled before reading,
  // while an object with a missing or unknown kind is merely skipped below.
  for (const auto& element : document) {
    if (!element.is_object()) return standard();
  }
  std::vector<HomeWidget> widgets;
  for (const auto& element : document) {
    auto kind = element.find("kind");
    if (kind == element.end() || !kind->is_string()) continue;
    auto parsedKind = homewidgets::kindFromString(kind->get_ref<const std::string&>());
    if (!parsedKind) continue;
    // A missing or unreadable size stays empty, and make then picks the default, so the widget
    // itself is kept.
    std::optional<HomeWidgetSize> size;
    auto sizeValue = element.find("size");
    if (sizeValue != element.end() && sizeValue->is_string()) {
      size = homewidgets::sizeFromString(sizeValue->get_ref<const std::string&>());
    }
    widgets.push_back(HomeWidget::make(*parsedKind, size));
  }
  return HomeWidgetList(widgets);
}

namespace WidgetPacker {

namespace {

// The ranges exclude their end, so blocks that only touch, such as 0 to 2 and 2 to 4, do not
// overlap.
bool overlaps(std::int64_t aStart, std::int64_t aEnd, std::int64_t bStart, std::int64_t bEnd) {
  return aStart < bEnd && bStart < aEnd;
}

// The first row below the block; the sum saturates so that a very tall span cannot overflow.
std::int64_t bottom(const WidgetPlacement& p) {
  return numeric::addSaturating<std::int64_t>(p.row, p.rows);
}

}  // namespace

// Places the spans one by one, each in the first free block, so a later small span can fill a gap
// left higher up. On 4 columns, spans of 4x2, 2x2, 1x1, 1x1 and 2x1 land at column 0 row 0, column
// 0 row 2, column 2 row 2, column 3 row 2 and column 2 row 3. The result has one placement per
// span, at the same index.
std::vector<WidgetPlacement> pack(const std::vector<WidgetSpan>& spans, std::int64_t columns) {
  const std::int64_t width = std::max<std::int64_t>(columns, 1);
  std::vector<WidgetPlacement> placed;
  placed.reserve(spans.size());
  for (const WidgetSpan& span : spans) {
    // A span wider than the grid is cut to its width, so column 0 can hold any span; without this
    // the search could end with no block.
    const std::int64_t w = std::clamp<std::int64_t>(span.columns, 1, width);
    const std::int64_t h = std::max<std::int64_t>(span.rows, 1);
    // The first free block in row-major order starts on row 0 or on a placed block's bottom
    // edge, and in column 0 or at a placed block's right edge: a free block anywhere else
    // could move up (or left) by one and stay free.
    std::set<std::int64_t> rows{0};
    std::set<std::int64_t> cols{0};
    for (const auto& p : placed) {
      rows.insert(bottom(p));
      cols.insert(p.column + p.columns);
    }
    std::optional<WidgetPlacement> found;
    // The sets iterate in ascending order, so the first hit is the topmost block and, within its
    // row, the leftmost.
    for (std::int64_t r : rows) {
      const std::int64_t end = numeric::addSaturating<std::int64_t>(r, h);
      for (std::int64_t c : cols) {
        // Later columns are larger still, so none of them could fit either.
        if (c > width - w) break;
        const bool free = std::none_of(placed.begin(), placed.end(), [&](const auto& p) {
          return overlaps(r, end, p.row, bottom(p)) &&
                 overlaps(c, c + w, p.column, p.column + p.columns);
        });
        if (free) {
          found = WidgetPlacement{c, r, w, h};
          break;
        }
      }
      if (found) break;
    }
    // The row below every block is always free from column 0, so a block is always found.
    placed.push_back(*found);
  }
  return placed;
}

// Takes the lowest bottom edge, because the last block placed need not be the lowest; no
// placements give 0.
std::int64_t rowCount(const std::vector<WidgetPlacement>& placements) {
  std::int64_t count = 0;
  for (const auto& p : placements) count = std::max(count, bottom(p));
  return count;
}

// Rates a move between centres, where lower is better and sideways drift counts double. From a 1x1
// block at column 0, row 0 going right, a 1x1 block at column 1, row 0 scores 1; one at column 1,
// row 1 shares no row and scores 1 + 2 + 100 = 103.
double score(const WidgetPlacement& current, const WidgetPlacement& candidate,
             Direction direction) {
  auto centerX = [](const WidgetPlacement& p) { return double(p.column) + double(p.columns) / 2; };
  auto centerY = [](const WidgetPlacement& p) { return double(p.row) + double(p.rows) / 2; };
  const bool horizontal = direction == Direction::left || direction == Direction::right;
  const double along = horizontal ? std::fabs(centerX(candidate) - centerX(current))
                                  : std::fabs(centerY(candidate) - centerY(current));
  const double across = horizontal ? std::fabs(centerY(candidate) - centerY(current))
                                   : std::fabs(centerX(candidate) - centerX(current));
  const bool overlap =
      horizontal ? overlaps(current.row, bottom(current), candidate.row, bottom(candidate))
                 : overlaps(current.column, current.column + current.columns, candidate.column,
                            candidate.column + candidate.columns);
  return along + 2 * across + (overlap ? 0 : 100);
}

std::optional<std::size_t> neighbor(std::int64_t index, Direction direction,
                                    const std::vector<WidgetPlacement>& placements) {
  // An index outside the list, including a negative one, has no neighbour.
  if (index < 0 || index >= static_cast<std::int64_t>(placements.size())) return std::nullopt;
  const WidgetPlacement& current = placements[static_cast<std::size_t>(index)];
  std::optional<std::size_t> best;
  double bestScore = 0;
  for (std::size_t i = 0; i < placements.size(); ++i) {
    if (static_cast<std::int64_t>(i) == index) continue;
    const WidgetPlacement& p = placements[i];
    // A candidate must lie wholly past the current block's edge in the given direction; touching
    // that edge is enough. In a diagonal position a block can qualify for two directions, and the
    // score then settles how well it suits each.
    bool beyond = false;
    switch (direction) {
      case Direction::left:
        beyond = p.column + p.columns <= current.column;
        break;
      case Direction::right:
        beyond = p.column >= current.column + current.columns;
        break;
      case Direction::up:
        beyond = bottom(p) <= current.row;
        break;
      case Direction::down:
        beyond = p.row >= bottom(current);
        break;
    }
    if (!beyond) continue;
    const double s = score(current, p, direction);
    // The strict comparison gives a tie to the earlier placement, which is the earlier widget in
    // the list.
    if (!best || s < bestScore) {
      best = i;
      bestScore = s;
    }
  }
  return best;
}

}  // namespace WidgetPacker

}  // namespace kelvo
