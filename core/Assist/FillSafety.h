// The rules for writing into another application's fields: which fields are secrets that the
// assistant leaves alone, and which characters may go into a field of a given kind.
//
// Pure functions, callable from any thread; nothing fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::FillSafety {

// The accessibility name of password fields, compared with both role and subrole.
inline constexpr std::string_view secureFieldName = "AXSecureTextField";

// The 20 phrases that mark a secret field, each a sequence of lower-case words.
const std::vector<std::vector<std::string>>& secretPhrases();

// True when the field is a password field by role or subrole, or when its label, placeholder,
// identifier or help text holds a secret phrase as consecutive words, or a word "pwd",
// "pass" or one beginning with "password".
bool isSecret(const std::optional<std::string>& role, const std::optional<std::string>& subrole,
              const std::optional<std::string>& label,
              const std::optional<std::string>& placeholder,
              const std::optional<std::string>& identifier, const std::optional<std::string>& help);

// `value` cleaned for a field: a single-line field takes typeable(value); a multi-line field
// takes every character but the control characters other than tab and line feed.
std::string settable(std::string_view value, bool multiline);

// `value` as one line: each run of line and tab breaks becomes one space (none right after a
// space), other control characters are dropped. Nothing is trimmed.
std::string typeable(std::string_view value);

}  // namespace kelvo::FillSafety
