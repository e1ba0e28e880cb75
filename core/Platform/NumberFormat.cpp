/*
 * Formats numbers along two routes. grouped, plain and fixed2 go through run, which validates the
 * arguments and uses an ICU formatter cached per thread, while groupedInteger keeps a cache of its
 * own keyed by locale. general, fixed and shortest write through std::to_chars into a stack
 * buffer, with no formatter involved. The ICU doubles report failure as nullopt, whereas
 * groupedInteger falls back to bare digits.
 */
#include "Platform/NumberFormat.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <tuple>

namespace kelvo::numberformat {
namespace {

namespace number = icu::number;

enum class Style { grouped, plain, fixed2 };

// One formatter per style, fraction and significant-digit limits, per thread: a localized
// formatter is costly to build and cheap to use.
const number::LocalizedNumberFormatter* formatter(Style style, int maxFraction,
                                                  int maxSignificant) {
  using Key = std::tuple<Style, int, int>;
  thread_local std::map<Key, std::unique_ptr<number::LocalizedNumberFormatter>> cache;
  Key key{style, maxFraction, maxSignificant};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second.get();
  number::UnlocalizedNumberFormatter f =
      number::NumberFormatter::with().roundingMode(UNUM_ROUND_HALFEVEN);
  icu::Locale locale("en_US");
  switch (style) {
    case Style::grouped:
      f = f.precision(number::Precision::maxFraction(maxFraction)).grouping(UNUM_GROUPING_AUTO);
      break;
    case Style::plain: {
      locale = icu::Locale("en_US_POSIX");
      auto precision = number::Precision::maxFraction(maxFraction);
      f = f.grouping(UNUM_GROUPING_OFF);
      // Zero stands for no significant-digit limit. With a limit, the strict priority makes both
      // bounds hold, so the one that keeps fewer digits wins: 1234.5678 with 3 fraction and 6
      // significant digits gives 1234.57.
      if (maxSignificant > 0) {
        f = f.precision(
            precision.withSignificantDigits(1, maxSignificant, UNUM_ROUNDING_PRIORITY_STRICT));
      } else {
        f = f.precision(precision);
      }
      break;
    }
    case Style::fixed2:
      f = f.precision(number::Precision::fixedFraction(2)).grouping(UNUM_GROUPING_AUTO);
      break;
  }
  auto made = std::make_unique<number::LocalizedNumberFormatter>(f.locale(locale));
  // Bounds the cache by dropping everything, which invalidates pointers handed out earlier on this
  // thread. A caller must therefore use the result before asking for another formatter, as run
  // does. Clearing comes before the insertion so that the new entry survives.
  if (cache.size() >= 64) cache.clear();
  return cache.emplace(key, std::move(made)).first->second.get();
}

std::optional<std::string> run(Style style, double x, int maxFraction, int maxSignificant) {
  // Checked before the cache is consulted, so out-of-range limits never create an entry.
  if (!std::isfinite(x) || maxFraction < 0 || maxFraction > 20 || maxSignificant > 17) {
    return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  number::FormattedNumber formatted =
      formatter(style, maxFraction, maxSignificant)->formatDouble(x, status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::optional<std::string> grouped(double x, int maxFraction) {
  return run(Style::grouped, x, maxFraction, 0);
}

std::string groupedInteger(long long value, const std::string& locale) {
  // One formatter per locale and thread, like the fixed styles above.
  thread_local std::map<std::string, std::unique_ptr<number::LocalizedNumberFormatter>> cache;
  auto it = cache.find(locale);
  if (it == cache.end()) {
    if (cache.size() >= 16) cache.clear();
    auto made = std::make_unique<number::LocalizedNumberFormatter>(
        number::NumberFormatter::with()
            .precision(number::Precision::integer())
            .grouping(UNUM_GROUPING_AUTO)
            .locale(icu::Locale(locale.c_str())));
    it = cache.emplace(locale, std::move(made)).first;
  }
  UErrorCode status = U_ZERO_ERROR;
  // ICU calls do nothing when handed a failed status, so a failure here passes through toString
  // and the single check after it catches both.
  number::FormattedNumber formatted = it->second->formatInt(value, status);
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return std::to_string(value);
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::optional<std::string> plain(double x, int maxFraction, std::optional<int> maxSignificant) {
  // run reads 0 as no limit, so an explicit limit of 0 has to be refused here or it would lift the
  // restriction.
  if (maxSignificant && *maxSignificant < 1) return std::nullopt;
  return run(Style::plain, x, maxFraction, maxSignificant.value_or(0));
}

std::optional<std::string> fixed2(double x) {
  return run(Style::fixed2, x, 2, 0);
}

std::string general(double x, int precision) {
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  char buffer[64];
  // to_chars writes no terminating NUL; the returned end pointer marks where the text stops.
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, precision);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

std::string fixed(double x, int decimals) {
  if (decimals < 0) decimals = 0;
  // The clamp keeps the longest result, a sign, 309 digits, a point and 20 decimals, at 331
  // characters, within the buffer.
  if (decimals > 20) decimals = 20;
  // The largest double has 309 integer digits.
  char buffer[400];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

std::string shortest(double x) {
  char buffer[64];
  // Without a format argument to_chars takes the shorter of fixed and scientific notation, so
  // 100000 comes out as "1e+05".
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x);
  if (ec != std::errc()) return {};
  return std::string(buffer, end);
}

std::string nextNumber(std::int64_t n) {
  // One past INT64_MAX still fits the unsigned type; every other successor is a signed int64.
  if (n == std::numeric_limits<std::int64_t>::max()) {
    // The cast must come before the addition, since adding 1 to the signed maximum is undefined.
    return std::to_string(static_cast<std::uint64_t>(n) + 1u);
  }
  return std::to_string(n + 1);
}

}  // namespace kelvo::numberformat
