// Fitting a text to the notch HUD's one line: white space collapsed, then cut at a word
// boundary where one is near, with an ellipsis. Lengths are user-perceived characters.
// Pure, safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvo::HUDText {

inline constexpr std::int64_t limit = 120;

// Never longer than `maxCharacters` characters (empty for 0 or less).
std::string fit(std::string_view text, std::int64_t maxCharacters = limit);

}  // namespace kelvo::HUDText
