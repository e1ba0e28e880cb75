// Pieces shared by the grammar's rule files: alternations of spoken names built into the
// rules' patterns. Internal to the voice grammar; pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kelvo::grammar {

// The text as a pattern that matches it literally.
std::string literal(std::string_view text);

// The names escaped and joined with "|", longest first (in user-perceived characters), so that
// a name is never cut short by a shorter one that begins it.
std::string longestFirstAlternation(std::vector<std::string_view> names);

}  // namespace kelvo::grammar
