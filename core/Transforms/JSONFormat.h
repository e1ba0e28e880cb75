// JSON behind the text transforms: validation with the parser's reason, re-spacing that keeps
// every key, value and number as written and in order, JSON string literals, and whether a
// text is a JSON object or array.
//
// Pure functions; safe to call from any thread at the same time.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::JSONFormat {

// Outputs longer than this are refused ("Too large to convert"): pretty-printing 400,000
// characters of nested arrays would indent every line by up to a thousand spaces.
inline constexpr std::size_t maxOutputBytes = 32u * 1024u * 1024u;

// Nothing when `text`, trimmed of white space and line breaks, is one JSON value (a bare
// string, number, true, false or null included); otherwise the sentence to show: "Nothing to
// format" for a blank text, else "Not valid JSON: " and the parser's reason. Nesting deeper
// than 512 levels and numbers beyond a double's range are not valid.
std::optional<std::string> error(std::string_view text);

// Whether the trimmed text starts with "{" or "[" and is valid JSON.
bool isStructured(std::string_view text);

// A validated and trimmed JSON text re-spaced in one pass over its bytes: pretty gives one
// member or element per line indented by two spaces a level, ": " after keys and "[]" and "{}"
// for empty containers; not pretty drops every space outside strings. Nothing when the result
// would pass maxOutputBytes.
std::optional<std::string> respace(std::string_view text, bool pretty);

// `text` as a JSON string literal: tab, line feed and carriage return as \t, \n and \r, other
// code points below U+0020 as \u00XX, the quote and the backslash escaped, everything else
// (the slash, U+007F, U+2028) as it is.
std::string quote(std::string_view text);
// The same appended to `out`, and its size in bytes counted without making it.
void appendQuoted(std::string& out, std::string_view text);
std::size_t quotedSize(std::string_view text);

// Whether `text` is exactly a JSON number: optional minus, no leading zeros, optional
// fraction and exponent. The whole text: a number followed by a line break is not one.
bool isNumber(std::string_view text);

}  // namespace kelvo::JSONFormat
