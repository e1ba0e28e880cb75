/*
 * Resolves spoken or typed words to window layouts or an app, and bounds two numeric parameters.
 * Layout lookups build one list, the fixed table followed by the custom layouts, and filter it, so
 * list order decides between matches of equal rank. Both text matchers normalize the query with
 * the same helper, lower-case their candidates, and prefer equality to looser matches.
 */
#include "Intents/WindowLayoutChoices.h"

#include <algorithm>

#include "Platform/Text.h"

namespace kelvo {
namespace {

// Spaces and tabs trimmed, not line breaks, then lower-cased.
std::string normalizedQuery(std::string_view query) {
  std::size_t begin = query.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = query.find_last_not_of(" \t");
  return text::lowercased(query.substr(begin, end - begin + 1));
}

// Every text contains the empty one, so callers rule that out first: they return early on an empty
// query and skip empty words or names.
bool contains(std::string_view haystack, std::string_view needle) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace

namespace WindowLayoutCatalog {

const std::vector<BuiltIn>& builtIn() {
  // Built once, on the first call. The synonyms are views of string literals, which live as long
  // as the program; a view of a temporary string would dangle.
  static const std::vector<BuiltIn> table = {
      {WindowAction::leftHalf, {"left", "left side"}},
      {WindowAction::rightHalf, {"right", "right side"}},
      {WindowAction::topHalf, {"top", "upper half"}},
      {WindowAction::bottomHalf, {"bottom", "lower half"}},
      {WindowAction::topLeft, {"top left corner"}},
      {WindowAction::topRight, {"top right corner"}},
      {WindowAction::bottomLeft, {"bottom left corner"}},
      {WindowAction::bottomRight, {"bottom right corner"}},
      {WindowAction::firstThird, {"left third"}},
      {WindowAction::centerThird, {"middle third"}},
      {WindowAction::lastThird, {"right third"}},
      {WindowAction::firstTwoThirds, {"left two thirds"}},
      {WindowAction::lastTwoThirds, {"right two thirds"}},
      {WindowAction::maximize, {"full screen", "fill", "max"}},
      {WindowAction::almostMaximize, {"almost full"}},
      {WindowAction::center, {"centre", "middle"}},
      {WindowAction::centerHalf, {"center half"}},
      {WindowAction::restore, {"undo", "previous size"}},
      {WindowAction::nextDisplay, {"next screen", "other display"}},
      {WindowAction::previousDisplay, {"previous screen"}},
  };
  return table;
}

std::vector<WindowLayoutChoice> choices(std::span<const CustomLayout> custom) {
  std::vector<WindowLayoutChoice> out;
  out.reserve(builtIn().size() + custom.size());
  for (const BuiltIn& row : builtIn()) {
    out.push_back(WindowLayoutChoice{
        std::string(toString(row.action)), std::string(WindowActionInfo::title(row.action)),
        row.action, std::nullopt,
        std::vector<std::string>(row.synonyms.begin(), row.synonyms.end())});
  }
  for (const CustomLayout& layout : custom) {
    // Here `action` is empty and `custom` is set, the reverse of a built-in row, so a choice from
    // this list has exactly one of the two.
    out.push_back(
        WindowLayoutChoice{"custom:" + layout.id.text(), layout.name, std::nullopt, layout.id, {}});
  }
  return out;
}

std::optional<WindowLayoutChoice> choice(std::string_view id,
                                         std::span<const CustomLayout> custom) {
  for (WindowLayoutChoice& candidate : choices(custom)) {
    if (candidate.id == id) return std::move(candidate);
  }
  return std::nullopt;
}

std::vector<WindowLayoutChoice> choices(std::string_view query,
                                        std::span<const CustomLayout> custom) {
  std::vector<WindowLayoutChoice> all = choices(custom);
  const std::string q = normalizedQuery(query);
  if (q.empty()) return all;
  std::vector<WindowLayoutChoice> exact;
  std::vector<WindowLayoutChoice> partial;
  for (WindowLayoutChoice& candidate : all) {
    std::vector<std::string> words;
    words.push_back(text::lowercased(candidate.title));
    for (const std::string& synonym : candidate.synonyms) {
      words.push_back(text::lowercased(synonym));
    }
    if (std::find(words.begin(), words.end(), q) != words.end()) {
      // The `continue` below is needed: this candidate has been moved from, and as equal texts
      // also contain each other, it would be added to `partial` too.
      exact.push_back(std::move(candidate));
      continue;
    }
    // An empty word (a layout without a name) is in every query; it names nothing.
    const bool near = std::any_of(words.begin(), words.end(), [&](const std::string& word) {
      // Containment runs both ways: the query "corner" is found in "top left corner", and the
      // query "left side please" contains the synonym "left side".
      return !word.empty() && (contains(word, q) || contains(q, word));
    });
    if (near) partial.push_back(std::move(candidate));
  }
  for (WindowLayoutChoice& candidate : partial) exact.push_back(std::move(candidate));
  return exact;
}

}  // namespace WindowLayoutCatalog

namespace IntentLimits {

double awakeHours(std::int64_t minutes) {
  // 0 becomes 1, and 2000 becomes 1440, which is 24 hours; 90 stays and gives 1.5, as the division
  // is done in floating point.
  const std::int64_t clamped = std::clamp(minutes, awakeMinutes.first, awakeMinutes.second);
  return static_cast<double>(clamped) / 60.0;
}

float mixerLevel(std::int64_t percent, float maxLevel) {
  // A negative percent ends at 0. With `maxLevel` 1, 150 percent is 1.5 and comes out as 1.
  float level = static_cast<float>(percent) / 100.0f;
  if (!(level > 0.0f)) level = 0.0f;
  return maxLevel < level ? maxLevel : level;
}

}  // namespace IntentLimits

namespace AppNameMatcher {

std::optional<App> best(std::string_view query, std::span<const App> apps) {
  const std::string q = normalizedQuery(query);
  if (q.empty() || apps.empty()) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(apps.size());
  // An equal id or name wins at once, in list order. If the loop runs to its end, `names` holds
  // one name per app, so `names[i]` belongs to `apps[i]` below.
  for (const App& app : apps) {
    if (text::lowercased(app.id) == q) return app;
    names.push_back(text::lowercased(app.name));
    if (names.back() == q) return app;
  }
  // A separate pass over the whole list, so a prefix match further down beats an earlier
  // containment: for "clock", "Clock Two" wins over a "Big Clock" listed before it.
  for (std::size_t i = 0; i < apps.size(); ++i) {
    if (names[i].starts_with(q)) return apps[i];
  }
  for (std::size_t i = 0; i < apps.size(); ++i) {
    // An empty name is in every query; it names no app.
    if (names[i].empty()) continue;
    if (contains(names[i], q) || contains(q, names[i])) return apps[i];
  }
  return std::nullopt;
}

}  // namespace AppNameMatcher

}  // namespace kelvo
