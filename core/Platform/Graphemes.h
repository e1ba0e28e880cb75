// A text cut into its user-perceived characters (extended grapheme clusters), for parsers
// that read typed input one character at a time the way a person sees it.
//
// Pure functions, safe to call from any thread at the same time.
#pragma once

#include <string_view>
#include <vector>

namespace kelvo::text {

// The clusters of `text` in order, as views into it; an empty text gives none. An
// ill-formed byte sequence stays inside the cluster that holds it.
std::vector<std::string_view> graphemes(std::string_view text);

// The first code point of a cluster (U+FFFD for an ill-formed start, 0 for an empty one).
char32_t firstCodePoint(std::string_view cluster);

}  // namespace kelvo::text
