/*
 * Reads exchange rates from a service's reply or from stored JSON, converts amounts through a
 * common base currency, and recognises currency requests in typed text. The rates say how many
 * units of a currency equal one unit of the base. For typed text, parse goes through the splits
 * UnitConversion offers, resolves the targets with code and the quantity with money, which leaves
 * the number to CalcExpression. The two halves meet in the upper-case codes, which parse yields
 * and convert compares exactly.
 */
#include "Launcher/Currency.h"

#include "AI/JSONValue.h"
#include "Launcher/CalcExpression.h"
#include "Launcher/UnitConversion.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cmath>

namespace kelvo {
namespace {

// A single value that is not a number refuses the whole table instead of dropping that currency. A
// zero passes here; convert is what refuses to divide by it.
std::optional<std::map<std::string, double>> ratesFrom(const JSONValue* value) {
  if (!value || !value->isObject()) return std::nullopt;
  std::map<std::string, double> rates;
  for (const auto& [key, v] : *value->objectValue()) {
    auto d = v.doubleValue();
    if (!d) return std::nullopt;
    rates[key] = *d;
  }
  return rates;
}

std::optional<std::string> stringFrom(const JSONValue* value) {
  if (!value || !value->isString()) return std::nullopt;
  return *value->stringValue();
}

}  // namespace

std::set<std::string> CurrencyRates::codes() const {
  std::set<std::string> out;
  for (const auto& [code, rate] : rates) out.insert(code);
  // The base needs no entry of its own in `rates`, yet convert accepts it; the set absorbs a
  // duplicate.
  out.insert(base);
  return out;
}

std::optional<double> CurrencyRates::convert(double amount, std::string_view from,
                                             std::string_view to) const {
  auto rateOf = [&](std::string_view code) -> std::optional<double> {
    if (code == base) return 1.0;
    auto it = rates.find(std::string(code));
    if (it == rates.end()) return std::nullopt;
    return it->second;
  };
  auto source = rateOf(from);
  // The negated test refuses NaN along with zero and negative rates before the division.
  if (!source || !(*source > 0)) return std::nullopt;
  auto target = rateOf(to);
  if (!target) return std::nullopt;
  if (from == base && to == base) return amount;
  return *target * (amount / *source);
}

bool CurrencyRates::isStale(Date now) const {
  // A difference of exactly 43200 is not yet stale, nor is a fetch time later than `now`.
  return now - fetchedAt > 43200;
}

std::optional<CurrencyRates> CurrencyRates::fromFrankfurter(std::string_view reply, Date now) {
  auto json = JSONValue::parse(reply);
  if (!json || !json->isObject()) return std::nullopt;
  auto base = stringFrom((*json)["base"]);
  auto date = stringFrom((*json)["date"]);
  auto rates = ratesFrom((*json)["rates"]);
  // An empty table is refused too, so a reply without rates yields nothing.
  if (!base || !date || !rates || rates->empty()) return std::nullopt;
  return CurrencyRates{*base, *date, std::move(*rates), now};
}

const std::string& CurrencyRates::frankfurterURL() {
  static const std::string url = "https://api.frankfurter.dev/v1/latest?base=EUR";
  return url;
}

// Writes the four keys that fromJSON requires; a change to one of them must be made in both.
std::string CurrencyRates::toJSON() const {
  std::vector<JSONValue::Object::value_type> pairs;
  for (const auto& [code, rate] : rates) pairs.emplace_back(code, JSONValue(rate));
  return JSONValue::object({{"base", JSONValue(base)},
                            {"date", JSONValue(date)},
                            {"rates", JSONValue(JSONValue::Object::fromPairs(std::move(pairs)))},
                            {"fetchedAt", JSONValue(fetchedAt)}})
      .encoded();
}

// Takes the fetch time from the text, not from the clock, so the age of the rates survives
// storing. Unlike fromFrankfurter it accepts an empty table.
std::optional<CurrencyRates> CurrencyRates::fromJSON(std::string_view text) {
  auto json = JSONValue::parse(text);
  if (!json || !json->isObject()) return std::nullopt;
  auto base = stringFrom((*json)["base"]);
  auto date = stringFrom((*json)["date"]);
  auto rates = ratesFrom((*json)["rates"]);
  const JSONValue* fetched = (*json)["fetchedAt"];
  auto fetchedAt = fetched ? fetched->doubleValue() : std::nullopt;
  if (!base || !date || !rates || !fetchedAt) return std::nullopt;
  return CurrencyRates{*base, *date, std::move(*rates), *fetchedAt};
}

namespace CurrencyConversion {
namespace {

using Table = std::vector<std::pair<std::string, std::string>>;

// Keys here and in names() must be lower-case, because they are compared with lower-cased input.
const Table& symbols() {
  static const Table table = {
      {"$", "USD"},       {"us$", "USD"},    {"\u20ac", "EUR"}, {"\u00a3", "GBP"},
      {"\u00a5", "JPY"},  {"\u20b9", "INR"}, {"\u20a9", "KRW"}, {"\u20aa", "ILS"},
      {"\u20b1", "PHP"},  {"\u20ba", "TRY"}, {"\u20ab", "VND"}, {"\u0e3f", "THB"},
      {"z\u0142", "PLN"}, {"r$", "BRL"},     {"a$", "AUD"},     {"au$", "AUD"},
      {"c$", "CAD"},      {"ca$", "CAD"},    {"nz$", "NZD"},    {"hk$", "HKD"},
      {"s$", "SGD"},      {"mx$", "MXN"},    {"kr", "SEK"},     {"chf", "CHF"},
      {"fr", "CHF"},
  };
  return table;
}

const Table& names() {
  static const Table table = {
      {"dollar", "USD"},
      {"dollars", "USD"},
      {"bucks", "USD"},
      {"usd", "USD"},
      {"euro", "EUR"},
      {"euros", "EUR"},
      {"pound", "GBP"},
      {"pounds", "GBP"},
      {"quid", "GBP"},
      {"sterling", "GBP"},
      {"yen", "JPY"},
      {"yuan", "CNY"},
      {"rmb", "CNY"},
      {"renminbi", "CNY"},
      {"rupee", "INR"},
      {"rupees", "INR"},
      {"won", "KRW"},
      {"australian dollar", "AUD"},
      {"aussie dollars", "AUD"},
      {"peso", "MXN"},
      {"pesos", "MXN"},
      {"real", "BRL"},
      {"reais", "BRL"},
      {"franc", "CHF"},
      {"francs", "CHF"},
      {"baht", "THB"},
      {"rand", "ZAR"},
      {"zloty", "PLN"},
      {"krona", "SEK"},
      {"kronor", "SEK"},
      {"krone", "NOK"},
      {"lira", "TRY"},
      {"shekel", "ILS"},
      {"shekels", "ILS"},
      {"canadian dollar", "CAD"},
      {"canadian dollars", "CAD"},
      {"australian dollars", "AUD"},
      {"loonie", "CAD"},
  };
  return table;
}

std::optional<std::string> lookup(const Table& table, std::string_view key) {
  for (const auto& [k, v] : table) {
    if (k == key) return v;
  }
  return std::nullopt;
}

bool isLetterAt(std::string_view cluster) {
  return !cluster.empty() && text::isLetter(text::firstCodePoint(cluster));
}

// The amount may be a whole expression: "(5+3) usd" gives 8. Empty text gives nothing.
std::optional<double> amountOf(std::string_view text) {
  auto e = CalcExpression::evaluate(text);
  if (!e) return std::nullopt;
  return e->value;
}

bool tooLong(std::string_view text) {
  // A user-perceived character takes at least one byte, so a text within the limit in bytes needs
  // no counting.
  return text.size() > kMaxLength && text::graphemeCount(text) > kMaxLength;
}

}  // namespace

const std::set<std::string>& knownCodes() {
  static const std::set<std::string> codes = {
      "AUD", "BGN", "BRL", "CAD", "CHF", "CNY", "CZK", "DKK", "EUR", "GBP", "HKD",
      "HUF", "IDR", "ILS", "INR", "ISK", "JPY", "KRW", "MXN", "MYR", "NOK", "NZD",
      "PHP", "PLN", "RON", "SEK", "SGD", "THB", "TRY", "USD", "ZAR"};
  return codes;
}

// The known codes come first, then symbols, then names. A hit in the last two is returned even if
// `known` lacks it, so a code from here may still have no rate in convert.
std::optional<std::string> code(std::string_view word, const std::set<std::string>& known) {
  std::string lowered = text::lowercased(text::trimWhitespace(word));
  std::string upper = text::uppercased(lowered);
  if (known.count(upper) != 0) return upper;
  if (auto c = lookup(symbols(), lowered)) return c;
  return lookup(names(), lowered);
}

std::optional<std::pair<double, std::string>> money(std::string_view input,
                                                    const std::set<std::string>& known) {
  std::string_view t = text::trimWhitespace(input);
  // A currency without a number means one unit: "eur" is 1 EUR.
  if (auto c = code(t, known)) return std::pair{1.0, *c};
  std::string lowered = text::lowercased(t);

  struct Candidate {
    std::string token;
    std::string code;
    std::size_t length;
  };
  std::vector<Candidate> candidates;
  for (const auto& [k, v] : symbols()) candidates.push_back({k, v, text::graphemeCount(k)});
  for (const auto& [k, v] : names()) candidates.push_back({k, v, text::graphemeCount(k)});
  for (const auto& c : known) {
    std::string lower = text::lowercased(c);
    candidates.push_back({lower, c, text::graphemeCount(lower)});
  }
  // Longer tokens go first, so "5 us$" is tried as "us$" before "$". Equal lengths keep the order
  // symbols, names, known codes.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.length > b.length; });

  std::vector<std::string_view> characters = text::graphemes(t);
  // Counts bytes in the original text, because lower-casing can change byte lengths and offsets
  // into `lowered` need not fit `t`. For "€20" one character is three bytes, which leaves "20".
  auto prefixBytes = [&](std::size_t count) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count && i < characters.size(); ++i) {
      bytes += characters[i].size();
    }
    return bytes;
  };
  for (const auto& c : candidates) {
    const std::size_t n = c.length;
    const bool tokenIsWord = isLetterAt(c.token);
    if (lowered.compare(0, c.token.size(), c.token) == 0) {
      std::string_view rest = t.substr(std::min(prefixBytes(n), t.size()));
      // A token that starts with a letter must not touch another letter, so "fr" is not found in
      // "france". "$" has no such limit: "$pi" is an amount of pi.
      bool glued = tokenIsWord && n < characters.size() && isLetterAt(characters[n]);
      if (glued) continue;
      if (auto v = amountOf(rest)) return std::pair{*v, c.code};
    }
    // The length test comes first because the subtraction is unsigned and would wrap for a token
    // longer than the text.
    if (lowered.size() >= c.token.size() &&
        lowered.compare(lowered.size() - c.token.size(), c.token.size(), c.token) == 0) {
      std::size_t keep = characters.size() > n ? characters.size() - n : 0;
      std::string_view rest = t.substr(0, prefixBytes(keep));
      bool glued = tokenIsWord && keep > 0 && isLetterAt(characters[keep - 1]);
      if (glued) continue;
      // If the remainder is not arithmetic, the search goes on with the next token instead of
      // failing.
      if (auto v = amountOf(rest)) return std::pair{*v, c.code};
    }
  }
  return std::nullopt;
}

std::optional<Query> parse(std::string_view input, const std::set<std::string>& known) {
  if (tooLong(input)) return std::nullopt;
  std::string_view t = text::trimWhitespace(input);
  // The first split whose targets and quantity both resolve wins; the others are passed over.
  for (const auto& [quantity, target] : UnitConversion::splits(t)) {
    std::vector<std::string> targets;
    bool resolved = true;
    std::size_t start = 0;
    while (resolved && start <= target.size()) {
      std::size_t comma = target.find(',', start);
      // Without a further comma the piece runs to the end, and `start` then moves past the size,
      // which ends the loop.
      if (comma == std::string::npos) comma = target.size();
      std::string_view piece = std::string_view(target).substr(start, comma - start);
      start = comma + 1;
      // Skips the gaps of "usd,,gbp" or a trailing comma. Spaces around a piece are trimmed by
      // code.
      if (piece.empty()) continue;
      auto c = code(piece, known);
      if (!c) {
        // One unknown target rejects the whole split, so no request is answered in part.
        resolved = false;
      } else {
        targets.push_back(*c);
      }
    }
    if (!resolved || targets.empty()) continue;
    auto m = money(quantity, known);
    if (!m) continue;
    return Query{m->first, m->second, std::move(targets)};
  }
  return std::nullopt;
}

}  // namespace CurrencyConversion
}  // namespace kelvo
