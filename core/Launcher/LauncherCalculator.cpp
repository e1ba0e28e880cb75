/*
 * Turns a typed launcher query into ready-to-show answers. The entry point, answers, trims and
 * measures the query, then hands it to one calculator after another and stops at the first that
 * gives a result, so the order of those calls decides what an ambiguous query means. The helpers
 * before it turn a parsed result into a title, a subtitle and a copied text. There is no shared
 * state: time, zones and rates come in as arguments.
 */
#include "Launcher/LauncherCalculator.h"

#include "Launcher/CalcExpression.h"
#include "Launcher/DateMath.h"
#include "Launcher/TimeZoneConversion.h"
#include "Launcher/UnitConversion.h"
#include "Platform/NumberFormat.h"
#include "Platform/Text.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <set>

namespace kelvo {
namespace {

// The entries stand in the order of CalcAnswer::Kind, because rawValue indexes by the enum's value
// and kindFromRawValue casts the index back.
constexpr std::array<std::string_view, 6> kKindNames = {"math",     "unit", "currency",
                                                        "timezone", "date", "base"};

struct BaseWord {
  std::string_view word;
  int radix;
  std::string_view prefix;
};
constexpr std::array<BaseWord, 8> kBaseWords = {{
    {"hex", 16, "0x"},
    {"hexadecimal", 16, "0x"},
    {"binary", 2, "0b"},
    {"bin", 2, "0b"},
    {"octal", 8, "0o"},
    {"oct", 8, "0o"},
    {"decimal", 10, ""},
    {"dec", 10, ""},
}};

// Builds the text from the last digit forward: 255 in base 16 leaves remainder 15 twice, giving
// FF. Zero is handled first, since the loop would leave the text empty. The radix must be from 2
// to 16.
std::string digits(std::uint64_t v, int radix) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), "0123456789ABCDEF"[v % static_cast<std::uint64_t>(radix)]);
    v /= static_cast<std::uint64_t>(radix);
  }
  return out;
}

std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += separator;
    out += item;
  }
  return out;
}

std::vector<CalcAnswer> moneyAnswers(const CurrencyConversion::Query& q,
                                     const std::optional<CurrencyRates>& rates) {
  using namespace LauncherCalculator;
  // The query is already recognised as money, so without rates it gets a placeholder with
  // needsRates set and nothing to copy.
  if (!rates) {
    return {CalcAnswer{CalcAnswer::Kind::currency, "Loading exchange rates\u2026",
                       number(q.amount) + " " + q.from + " to " + joined(q.to, ", "), "", true}};
  }
  auto rateOf = [&](const std::string& code) -> std::optional<double> {
    if (code == rates->base) return 1.0;
    auto it = rates->rates.find(code);
    if (it == rates->rates.end()) return std::nullopt;
    return it->second;
  };
  std::vector<CalcAnswer> out;
  auto source = rateOf(q.from);
  for (const auto& target : q.to) {
    auto rate = rateOf(target);
    // A target without a rate is left out while the others still show. If the source has no rate
    // above zero to divide by, the list ends up empty.
    if (!source || !rate || !(*source > 0)) continue;
    // Goes through the base currency: with base EUR, USD at 1.25 and GBP at 0.8, 10 USD is 8 EUR,
    // then 6.4 GBP.
    double converted = *rate * (q.amount / *source);
    // A rate table from outside may hold values whose product is no number.
    if (!std::isfinite(converted)) continue;
    out.push_back({CalcAnswer::Kind::currency, money(converted) + " " + target,
                   money(q.amount) + " " + q.from + " = \u00b7 ECB rate " + rates->date,
                   plain(converted, 2), false});
  }
  return out;
}

CalcAnswer timeZoneAnswer(const TimeZoneConversion::Result& r) {
  std::string t = TimeZoneConversion::format(r.source, r.to, r.source, r.from);
  std::string a = TimeZoneConversion::abbreviation(r.to, r.source);
  std::string suffix = " " + a;
  // An abbreviation with an offset, such as GMT+2, is left out of the title and copied text; the
  // subtitle keeps it.
  if (a.rfind("GMT", 0) == 0 && a != "GMT") suffix.clear();
  std::string subtitle = calendar::format(r.source, "h:mm a", r.from) + " " +
                         TimeZoneConversion::abbreviation(r.from, r.source) + " in " + r.toLabel +
                         " (" + a + ")";
  return {CalcAnswer::Kind::timezone, t + suffix, std::move(subtitle), t + suffix, false};
}

std::optional<CalcAnswer> dateAnswer(const DateMath::Answer& answer, std::string_view query,
                                     const calendar::TimeZone& zone) {
  using namespace LauncherCalculator;
  constexpr std::string_view kDay = "EEEE, MMMM d, yyyy";
  switch (answer.kind) {
    case DateMath::Answer::Kind::span: {
      std::string day = calendar::format(answer.date, kDay, zone);
      if (day.empty()) return std::nullopt;
      // The title groups the count and the copied text does not: 1234 is shown as 1,234 but copied
      // as 1234.
      return CalcAnswer{
          CalcAnswer::Kind::date, number(static_cast<double>(answer.value)) + " " + answer.unit,
          (answer.past ? "since " : "until ") + day, std::to_string(answer.value), false};
    }
    case DateMath::Answer::Kind::date: {
      auto fields = calendar::components(answer.date, zone);
      if (!fields) return std::nullopt;
      std::string pattern(kDay);
      // A date at midnight reads as a whole day, so the time is added only when hour or minute is
      // not zero.
      if (fields->hour != 0 || fields->minute != 0) pattern += " 'at' h:mm a";
      std::string text = calendar::format(answer.date, pattern, zone);
      if (text.empty()) return std::nullopt;
      return CalcAnswer{CalcAnswer::Kind::date, text, std::string(query), text, false};
    }
    case DateMath::Answer::Kind::timestamp: {
      std::string text = std::to_string(answer.value);
      return CalcAnswer{CalcAnswer::Kind::date, text, "Unix timestamp (now)", text, false};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view CalcAnswer::rawValue(Kind kind) {
  return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<CalcAnswer::Kind> CalcAnswer::kindFromRawValue(std::string_view raw) {
  for (std::size_t i = 0; i < kKindNames.size(); ++i) {
    if (kKindNames[i] == raw) return static_cast<Kind>(i);
  }
  return std::nullopt;
}

namespace LauncherCalculator {

std::string number(double x) {
  if (x == 0) return "0";
  const double magnitude = std::fabs(x);
  if (magnitude >= 1e15 || magnitude < 1e-6) return numberformat::general(x, 6);
  // Below 1 the limit grows from 6 to 10 fraction digits, so 0.00000123 is not cut down to
  // 0.000001.
  if (auto text = numberformat::grouped(x, magnitude >= 1 ? 6 : 10)) return *text;
  return numberformat::shortest(x);
}

std::string plain(double x, int maxFraction) {
  if (x == 0) return "0";
  const double magnitude = std::fabs(x);
  if (magnitude >= 1e15 || magnitude < 1e-6) return numberformat::general(x, 10);
  auto text = numberformat::plain(x, maxFraction,
                                  maxFraction == 10 ? std::optional<int>(15) : std::nullopt);
  // A small negative amount rounds to zero, which is copied without a sign.
  if (text == "-0") return "0";
  if (text) return *text;
  return numberformat::shortest(x);
}

std::string money(double x) {
  if (auto text = numberformat::fixed2(x)) {
    // A small negative amount rounds to zero, which is shown without a sign, as it is copied.
    if (*text == "-0.00") return "0.00";
    return *text;
  }
  return numberformat::shortest(x);
}

std::optional<CalcAnswer> baseConversion(std::string_view query) {
  std::string lower = text::lowercased(query);
  for (const auto& [left, right] : UnitConversion::splits(lower)) {
    const BaseWord* base = nullptr;
    for (const auto& w : kBaseWords) {
      if (w.word == right) base = &w;
    }
    if (!base) continue;
    auto evaluation = CalcExpression::evaluate(left);
    if (!evaluation) continue;
    const double v = evaluation->value;
    // Rejects fractions, NaN (which differs from itself) and infinity (which fails the limit). The
    // limit lies below 2^53, where a double still holds each whole number exactly, and keeps the
    // cast and negation below from overflowing.
    if (v != std::round(v) || !(std::fabs(v) < 9e15)) continue;
    const auto whole = static_cast<std::int64_t>(v);
    const std::uint64_t magnitude =
        whole < 0 ? static_cast<std::uint64_t>(-whole) : static_cast<std::uint64_t>(whole);
    std::string title =
        std::string(base->prefix) + (whole < 0 ? "-" : "") + digits(magnitude, base->radix);
    return CalcAnswer{CalcAnswer::Kind::base, title, left + " =", title, false};
  }
  return std::nullopt;
}

std::vector<CalcAnswer> answers(std::string_view input, Date now,
                                const calendar::TimeZone& calendarZone,
                                const calendar::TimeZone& local,
                                const std::optional<CurrencyRates>& rates) {
  std::string_view query = text::trimWhitespace(input);
  // Counting stops just past the limits, so a pasted book costs no more than 200 characters.
  if (query.size() < kMinLength) return {};
  // The prefix equals the whole query when there is at most one character, so a lone "é" gets no
  // answer though it takes two bytes.
  if (text::graphemePrefix(query, kMinLength - 1).size() == query.size()) return {};
  if (text::graphemePrefix(query, kMaxLength).size() < query.size()) return {};

  if (auto base = baseConversion(query)) return {*base};

  // Without rates the codes come from CurrencyConversion, so a money query is still recognised.
  // Once recognised, it ends the search here even if moneyAnswers returns nothing.
  const std::set<std::string> known = rates ? rates->codes() : CurrencyConversion::knownCodes();
  if (auto q = CurrencyConversion::parse(query, known)) return moneyAnswers(*q, rates);

  if (auto r = TimeZoneConversion::parse(query, now, local)) return {timeZoneAnswer(*r)};

  if (auto d = DateMath::parse(query, now, calendarZone)) {
    // When dateAnswer cannot format the day, the query goes on to units and arithmetic.
    if (auto answer = dateAnswer(*d, query, calendarZone)) return {*answer};
  }

  if (auto r = UnitConversion::parse(query)) {
    return {CalcAnswer{CalcAnswer::Kind::unit, number(r->value) + " " + r->to.symbol,
                       number(r->amount) + " " + r->from.symbol + " =", plain(r->value, 10),
                       false}};
  }

  // An operation is required, so a bare number such as 42 is not answered with itself.
  if (auto e = CalcExpression::evaluate(query); e && e->hasOperation) {
    return {CalcAnswer{CalcAnswer::Kind::math, number(e->value), std::string(query) + " =",
                       plain(e->value, 10), false}};
  }
  return {};
}

}  // namespace LauncherCalculator
}  // namespace kelvo
