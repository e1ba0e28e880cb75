// Money in the launcher: the cached table of exchange rates (fetched by the desktop program
// from a service that republishes the European Central Bank's daily reference rates), and
// the reading of money queries such as "100 usd to eur, gbp" or "$5 in euros".
//
// Plain values and pure functions; safe to call from any thread.
#pragma once

#include "Platform/Calendar.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

struct CurrencyRates {
  std::string base;  // the code all rates are relative to
  std::string date;  // the rates' date as the service wrote it
  // Units of each currency worth one unit of `base`; the base itself need not be a key.
  std::map<std::string, double> rates;
  Date fetchedAt = 0;

  bool operator==(const CurrencyRates&) const = default;

  // Every key of `rates`, and `base`.
  std::set<std::string> codes() const;
  // Nothing when a code has no rate or the source's rate is not above 0.
  std::optional<double> convert(double amount, std::string_view from, std::string_view to) const;
  // More than twelve hours since the fetch.
  bool isStale(Date now) const;

  // The service's reply: an object with "base", "date" and "rates" (others are ignored);
  // nothing when one of them is missing or mistyped, or when there are no rates.
  static std::optional<CurrencyRates> fromFrankfurter(std::string_view reply, Date now);
  static const std::string& frankfurterURL();

  // The stored form: {"base", "date", "rates", "fetchedAt" (seconds since 1970)}, all four
  // required when read; other keys are ignored.
  std::string toJSON() const;
  static std::optional<CurrencyRates> fromJSON(std::string_view json);
};

namespace CurrencyConversion {

struct Query {
  double amount = 0;
  std::string from;
  std::vector<std::string> to;  // in the order typed, never empty
  bool operator==(const Query&) const = default;
};

// Texts longer than this many user-perceived characters are not read (the connector splits
// would make the work grow with the square of the length).
inline constexpr std::size_t kMaxLength = 1000;

// The euro and the thirty currencies of the reference rates.
const std::set<std::string>& knownCodes();

// A currency named by its code in `known`, its symbol or its common name.
std::optional<std::string> code(std::string_view word, const std::set<std::string>& known);
// An amount with a currency before or after it ("$20*3", "20 quid"); a currency alone is one.
std::optional<std::pair<double, std::string>> money(std::string_view text,
                                                    const std::set<std::string>& known);
// A money query: an amount, a connector and one or more targets separated by commas.
std::optional<Query> parse(std::string_view text, const std::set<std::string>& known);

}  // namespace CurrencyConversion
}  // namespace kelvo
