// The small text operations that the memory's keyword query and its ranker share: folding,
// a crude stemmer, word-start containment and the snippet cutter.
//
// Memory matching compares folded text on both sides (lower-cased with the root locale, then
// diacritics removed; nothing else folded). Lengths and offsets in these rules count
// user-perceived characters. Every function is pure and safe from any thread; none fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::MemoryText {

// Lower-cases, then removes diacritics: "Café" gives "cafe".
std::string fold(std::string_view text);

// The word without its last character (5 to 7 characters) or its last two (8 or more);
// nothing for a shorter word or one holding anything but letters. "errors" gives "error",
// "invoices" gives "invoic".
std::optional<std::string> stem(std::string_view word);

// True when `word` occurs in `text` at the start or right after a character that is neither
// a letter nor a number; what follows does not matter, so "rate" is found in "rates" and
// "voice" is not found in "invoice". Both sides are expected folded. An empty word is never
// found.
bool contains(std::string_view text, std::string_view word);

// An excerpt of about `length` characters of `body` around the first term found (the first
// term in query order, not the earliest position), with "…" where it was cut; when no term
// is found, the start of `passage` (or of the body). Whitespace runs become one space.
std::string snippet(std::string_view body, const std::optional<std::string>& passage,
                    const std::vector<std::string>& terms, std::size_t length);

}  // namespace kelvo::MemoryText
