// Numbers written for people and for the clipboard, independent of the process locale: ICU's
// number formatter in a named locale, and the C library's general and shortest forms through
// std::to_chars (which never looks at a locale).
//
// Decimal forms round the shortest text that reads back as the double (what `repr` prints in
// Python), half to even, and drop trailing zeros unless a fixed count is asked for. Formatters
// are built once per thread. Pure functions, safe to call from any thread at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kelvo::numberformat {

// en_US with grouping separators and at most `maxFraction` (0 to 20) fraction digits:
// "1,234,567.891". Nothing when ICU cannot format (not finite, or `maxFraction` out of range).
std::optional<std::string> grouped(double x, int maxFraction);

// An integer with the grouping separators of `locale` (an ICU locale id such as "de_DE"; an
// empty or unknown one falls back to the root locale's form): "1,234" in en_US, "1.234" in de_DE.
std::string groupedInteger(long long value, const std::string& locale);

// en_US_POSIX without grouping, at most `maxFraction` (0 to 20) fraction digits and, when
// `maxSignificant` is given, at most that many significant digits: "1234567.891".
std::optional<std::string> plain(double x, int maxFraction, std::optional<int> maxSignificant);

// en_US with grouping and exactly two fraction digits: "1,234.50".
std::optional<std::string> fixed2(double x);

// printf's "%.<precision>g" (1 to 17): "1e+15", "1.23457e-07"; "inf" and "nan" as printf
// writes them.
std::string general(double x, int precision);

// printf's "%.<decimals>f" (0 to 20 decimals) with "." as the point whatever the process locale:
// "3.5" for (3.45, 1) as the double 3.45 lies below the half; "inf" and "nan" as printf writes
// them.
std::string fixed(double x, int decimals);

// The shortest text that reads back as exactly `x`.
std::string shortest(double x);

// The decimal text of n + 1, computed without overflow: INT64_MAX gives
// "9223372036854775808"; negative n give the signed result ("-4" for -5, "0" for -1).
std::string nextNumber(std::int64_t n);

}  // namespace kelvo::numberformat
