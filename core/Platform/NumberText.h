// Numbers read from text typed by people, independent of the process locale.
//
// Pure functions, safe to call from any thread at the same time.
#pragma once

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>
#include <system_error>

namespace kelvo::numbertext {

// The double nearest the decimal text (correctly rounded), which must be used whole: an
// optional sign, digits with at most one ".", at least one digit, then optionally "e" or
// "E", a sign and digits ("1.", ".5", "+2e-3"). Hexadecimal forms, "inf" and "nan" are
// refused, and so is a value beyond the range of a double.
std::optional<double> parseDecimal(std::string_view text);

// The integer written in `radix` (2 to 36, letters in either case), used whole, after at most
// one "+" or "-" ("+-5" does not read); nothing when it does not fit 64 signed bits.
std::optional<std::int64_t> parseInteger(std::string_view text, int radix);

// A whole decimal number of type Int that fills the whole text, after at most one leading
// "+"; nothing when it does not fit. For counters in machine-written tables.
template <class Int>
std::optional<Int> readDecimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  Int value{};
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A finite decimal number that fills the whole text, after at most one leading "+";
// "inf", "nan", hexadecimal forms and a decimal comma do not read.
std::optional<double> readFiniteNumber(std::string_view text);

}  // namespace kelvo::numbertext
