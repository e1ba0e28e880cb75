// Rows of comma-, tab- or semicolon-separated values in pasted text: the separator, the rows
// parsed with quoting in the manner of RFC 4180, and the two renderings, a Markdown table and
// a JSON array of objects.
//
// Pure functions; safe to call from any thread at the same time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Transforms/TextTransform.h"

namespace kelvo::Delimited {

using Row = std::vector<std::string>;
using Table = std::vector<Row>;

// Padded tables larger than this many cells are refused: a few long lines among many short
// ones would otherwise pad to billions of cells.
inline constexpr std::size_t maxCells = 1000000;
// Rendered tables longer than this are refused ("Too large to convert").
inline constexpr std::size_t maxOutputBytes = 32u * 1024u * 1024u;

// The separator (tab, comma or semicolon, tried in that order) of the first 12 non-blank
// lines, or nothing. With `minRows` at most 1 a separator present on every sampled line is
// enough when no candidate has the same count on each.
std::optional<char> detect(std::string_view text, std::size_t minRows);

// The rows of `text`; quoted cells keep separators, line breaks and doubled quotes, unquoted
// cells are trimmed of spaces and tabs, blank lines are dropped.
Table parse(std::string_view text, char separator);

// The rows of `text` padded to one width, or nothing when it holds no table of at least two
// columns or the padded table would pass maxCells.
std::optional<Table> table(std::string_view text);

// The transforms: failures "Not CSV or tab-separated rows", "Too large to convert" and, for
// `json`, "Needs a header row and at least one row of data".
TransformOutcome markdownTable(std::string_view text);
TransformOutcome json(std::string_view text);

}  // namespace kelvo::Delimited
