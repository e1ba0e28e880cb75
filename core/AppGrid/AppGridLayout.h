// The app grid's sections and keyboard navigation: which apps stand under which heading
// (Recent, the user's groups, Running, All Apps, or one list of search results while the user
// types), how many tiles fit in a row, and where the arrow keys move the selection.
//
// Pure functions of their arguments; nothing is cached between calls, and the boost function
// runs on the calling thread while `sections` runs. Safe on any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "AppGrid/AppGridBook.h"

namespace kelvo {

struct AppGridOptions {
  bool showRecent;
  bool showRunning;
  std::int64_t recentLimit;  // a negative limit counts as 0
  bool operator==(const AppGridOptions&) const = default;
};

struct AppGridSection {
  struct Recent {
    bool operator==(const Recent&) const = default;
  };
  struct Group {
    std::string id;  // the group's id
    bool operator==(const Group&) const = default;
  };
  struct Running {
    bool operator==(const Running&) const = default;
  };
  struct All {
    bool operator==(const All&) const = default;
  };
  struct Results {
    bool operator==(const Results&) const = default;
  };
  using Kind = std::variant<Recent, Group, Running, All, Results>;

  Kind kind;
  std::string title;
  std::vector<AppGridApp> items;  // the tiles in display order

  // Names the section across recomputations: "recent", "running", "all", "results" or
  // "group-" and the group's id.
  std::string id() const;

  bool operator==(const AppGridSection&) const = default;
};

// The selection: an index into the sections and one into that section's items.
struct AppGridCursor {
  std::int64_t section = 0;
  std::int64_t item = 0;
  bool operator==(const AppGridCursor&) const = default;
};

namespace AppGridLayout {

// The caller's weighting of an app for a query (app id, normalised query), of the shape of the
// launcher's frecency boost. A NaN counts as 0.
using Boost = std::function<double(const std::string& appID, std::string_view query)>;

// Apps by id, pointing into a list the caller keeps alive.
using AppsByID = std::unordered_map<std::string_view, const AppGridApp*>;

// The grid for `query`. `apps` may repeat ids (the first wins); `locale` orders names.
// With a query that normalises to something, one "Results" section; otherwise Recent (when
// shown and not empty), every group (even empty), Running (when shown and not empty) and
// All Apps.
std::vector<AppGridSection> sections(const std::vector<AppGridApp>& apps, const AppGridBook& book,
                                     const std::vector<std::string>& recent,
                                     const std::unordered_set<std::string>& running,
                                     std::string_view query, const AppGridOptions& options,
                                     const Boost& boost, const std::string& locale);

// The search ranking for a normalised, non-empty query: apps whose name or keywords match
// (score: boost × fuzzy score), and the members of groups whose name matches at 0.75 or more
// (at least 0.7 × the group's score), higher scores first, ties alphabetical. `all` is the
// alphabetical list of the apps of `byID`.
std::vector<AppGridApp> results(std::string_view query, const std::vector<AppGridApp>& all,
                                const AppGridBook& book, const AppsByID& byID, const Boost& boost,
                                const std::string& locale);

// The grid's order: names by the localised standard comparison (case ignored, digit runs by
// value), equal names by id.
bool alphabetical(const AppGridApp& a, const AppGridApp& b, const std::string& locale);

// Tiles per row: (width + spacing) / (tile + spacing) truncated, at least 1; 1 also when the
// tile is not positive or the quotient is not a finite number within range.
std::int64_t columns(double width, double tile, double spacing);

}  // namespace AppGridLayout

// Arrow-key moves over sections given by their item counts (a count below 1 is empty).
namespace AppGridNav {

// Item 0 of the first section with an item.
std::optional<AppGridCursor> first(const std::vector<std::int64_t>& counts);
// Item 0 of section `number` (counting from 1) when it has an item.
std::optional<AppGridCursor> section(std::int64_t number, const std::vector<std::int64_t>& counts);
// One move: `dx` steps within the section or to the neighbouring non-empty section; else one
// row by the sign of `dy`, keeping the column where the next row allows.
AppGridCursor move(AppGridCursor cursor, std::int64_t dx, std::int64_t dy,
                   const std::vector<std::int64_t>& counts, std::int64_t columns);

}  // namespace AppGridNav

}  // namespace kelvo

template <>
struct std::hash<kelvo::AppGridCursor> {
  std::size_t operator()(const kelvo::AppGridCursor& cursor) const noexcept;
};
