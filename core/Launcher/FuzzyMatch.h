// The one fuzzy scorer: how well a typed query fits a candidate (an app name, a launcher
// title, a keyword, a window title), from 0.32 to 1.0, or no match. The launcher, the app
// grid, the window switcher and spoken app names all rank with it, so its tiers decide the
// order users see everywhere.
//
// Texts are compared as user-perceived characters, folded for case, diacritics and width
// without a locale. Pure functions: no state, no input or output, no lock; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::FuzzyMatch {

// Folded for case, diacritics and width (no locale), then trimmed of white space and newlines.
std::string normalize(std::string_view text);

// The query first, the candidate second. An empty or blank query scores 0.5 against anything.
std::optional<double> score(std::string_view query, std::string_view candidate);

// The best of the title's score and each keyword's score times 0.95; a keyword replaces the
// best so far only when strictly greater.
std::optional<double> best(std::string_view query, std::string_view title,
                           const std::vector<std::string>& keywords);

// The raw text's camel-case words ("FaceTime" gives "face" and "time"), folded; a run of
// capitals does not split, and fewer than two words give none.
std::vector<std::string> camelWords(std::string_view text);

// A greedy left-to-right match of the already folded query in the already folded candidate,
// scoring between 0.32 and 0.55, or no match when some query character is not found in order.
std::optional<double> subsequence(std::string_view query, std::string_view candidate);

}  // namespace kelvo::FuzzyMatch
