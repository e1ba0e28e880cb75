/*
 * Turns lists of spoken names into regular-expression text: each name is escaped, and the names
 * are sorted by length before they are joined.
 */
#include "Voice/VoiceGrammarTables.h"

#include <algorithm>

#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo::grammar {

std::string literal(std::string_view text) {
  return Regex::escaped(text);
}

std::string longestFirstAlternation(std::vector<std::string_view> names) {
  // The sort is stable, so names of equal length keep the caller's order.
  std::stable_sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
    return text::graphemeCount(a) > text::graphemeCount(b);
  });
  std::string alternation;
  for (std::string_view name : names) {
    if (!alternation.empty()) alternation += '|';
    alternation += literal(name);
  }
  return alternation;
}

}  // namespace kelvo::grammar
