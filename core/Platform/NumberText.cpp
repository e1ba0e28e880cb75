/*
 * Parses a complete text as a number and gives nullopt for anything else, including leading spaces
 * and trailing characters. All three parsers rest on std::from_chars, which ignores the process
 * locale, and compare its end pointer with the end of the text.
 */
#include "Platform/NumberText.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace kelvo::numbertext {
namespace {

// from_chars refuses a leading '+', which people do type.
std::string_view skipPlus(std::string_view text) {
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // Once the plus is gone, "+-5" would read as -5; the empty view makes the callers refuse it.
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return {};
  }
  return text;
}

}  // namespace

std::optional<double> parseDecimal(std::string_view text) {
  text = skipPlus(text);
  if (text.empty()) return std::nullopt;
  // Only digits, one point, an exponent mark and signs may appear: this keeps out the
  // "inf" and "nan" spellings that from_chars would otherwise accept.
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!ok) return std::nullopt;
  }
  double value = 0;
  auto [end, ec] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // The character filter still lets "1.2.3" through; from_chars stops after "1.2", and the end
  // comparison rejects it. An exponent too large, as in "1e999", arrives as an error code.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::optional<std::int64_t> parseInteger(std::string_view text, int radix) {
  if (radix < 2 || radix > 36) return std::nullopt;
  text = skipPlus(text);
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  // Prefixes are not understood: in radix 16 "ff" gives 255, but "0xff" stops at the x and is
  // refused. Values outside int64 set ec.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, radix);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> readFiniteNumber(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  // There is no character filter here, so "inf" and "nan" do parse and are turned away by
  // isfinite.
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace kelvo::numbertext
