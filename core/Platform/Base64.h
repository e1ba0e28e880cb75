// Standard Base64 (RFC 4648, section 4: "+" and "/", padded with "="), without line breaks.
//
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvo::base64 {

std::string encode(std::string_view bytes);

// Nothing when the text is not padded Base64 of the standard alphabet (white space, line
// breaks and the URL-safe letters "-" and "_" are refused, as is a length not divisible by 4).
std::optional<std::string> decode(std::string_view text);

}  // namespace kelvo::base64
