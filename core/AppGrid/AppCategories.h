// Ready-made app-grid groups proposed from the category each app declares
// ("public.app-category.developer-tools" → "Developer"), for the apps no group holds yet.
// The desktop program supplies the categories and decides what to do with the proposals.
//
// Pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppGrid/AppGridBook.h"

namespace kelvo::AppCategories {

// One app and the category identifier it declares, if any.
struct Entry {
  AppGridApp app;
  std::optional<std::string> category;
};

// One of nine group titles for a category identifier (case ignored), or nothing.
std::optional<std::string> title(std::string_view category);

// New groups (fresh ids) for the ungrouped, unhidden apps whose category has a title that no
// group of the book already bears (case ignored), keeping the titles with at least `minimum`
// apps: more apps first, then by title; each group's apps in the grid's alphabetical order.
// The book is not changed.
std::vector<AppGroup> suggest(const std::vector<Entry>& apps, const AppGridBook& book,
                              std::int64_t minimum, const std::string& locale);

}  // namespace kelvo::AppCategories
