// Identifiers of the built-in AI actions that other features name directly.
//
// The desktop program runs the action of an identifier on a text; next-action suggestions
// for copied content carry these identifiers. The full catalogue of actions lives with the
// actions feature and keeps these three identifiers.
#pragma once

#include <string_view>

namespace kelvo::ClaudeActions {

// Translates into natural English, keeping names, codes, numbers and links unchanged.
inline constexpr std::string_view translateToEnglish = "translate-en";
// Explains what a text is and means; for code or an error, what is wrong and how to fix it.
inline constexpr std::string_view explain = "explain";
// Extracts the structured data into CSV with a header row.
inline constexpr std::string_view table = "table";

}  // namespace kelvo::ClaudeActions
