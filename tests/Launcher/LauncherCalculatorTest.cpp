/*
 * Checks that a typed query becomes the exact title, subtitle and copy text expected, under a
 * fixed clock, with New York for both zones and a hand-made rate table, so that no result depends
 * on the day or on fetched rates. The number forms are tested on their own first, because the same
 * forms appear in the answers that follow. Every query then goes through one helper, and the
 * answers are compared as whole values, so a wrong kind or rates flag fails too.
 */
#include "Launcher/LauncherCalculator.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace kelvo {

// GoogleTest finds this printer by argument-dependent lookup, so it has to stay in kelvo, outside
// the unnamed namespace below, or failures would not use it.
void PrintTo(const CalcAnswer& a, std::ostream* os) {
  *os << CalcAnswer::rawValue(a.kind) << " '" << a.title << "' '" << a.subtitle << "' '"
      << a.copyText << "'" << (a.needsRates ? " needs rates" : "");
}

namespace {

using Kind = CalcAnswer::Kind;
using calendar::TimeZone;

// The zone is looked up once, at the first call, and the same object is handed out by reference
// from then on.
const TimeZone& newYork() {
  static const TimeZone zone = *TimeZone::named("America/New_York");
  return zone;
}
// Takes New York wall-clock time with zero seconds. The default moment, December 15, 2024 at
// 10:30, is 15:30 UTC, which is the 1734276600 that "unix time" expects.
Date at(int y, int mo, int d, int h = 0, int mi = 0) {
  return *calendar::date({y, mo, d, h, mi, 0}, newYork());
}

// Each rate is the amount of that currency for one euro. The base has no entry of its own, and CHF
// is left out for the case of a code the table lacks.
CurrencyRates sampleRates() {
  CurrencyRates r;
  r.base = "EUR";
  r.date = "2025-05-02";
  r.rates = {{"USD", 1.1}, {"GBP", 0.85}, {"SEK", 11.0}, {"JPY", 160.0}};
  r.fetchedAt = 0;
  return r;
}

// Without a third argument no rates are given, which is what makes a money query answer that it is
// still loading.
std::vector<CalcAnswer> ask(std::string_view query, Date now = at(2024, 12, 15, 10, 30),
                            const std::optional<CurrencyRates>& rates = std::nullopt) {
  return LauncherCalculator::answers(query, now, newYork(), newYork(), rates);
}

// Each value is written in three forms that round differently, so one row shows where they part:
// -0.004 keeps its sign as a number but is 0.00 as money.
TEST(LauncherCalculator, WritesDisplayCopyAndMoneyForms) {
  struct Case {
    double x;
    // Thousands are grouped, and 1e15 and 0.0000005 take the exponent form while 999999999999999.9
    // is still written out.
    const char* display;
    const char* copy;  // with ten fraction digits
    // Two fraction digits at every size here, so 1e15 is written out in full where the other two
    // forms use an exponent.
    const char* moneyText;
  } cases[] = {
      {0, "0", "0", "0.00"},
      {-0.0, "0", "0", "0.00"},
      // An amount that rounds to zero loses its sign in every form.
      {-0.004, "-0.004", "-0.004", "0.00"},
      {-0.0049999, "-0.0049999", "-0.0049999", "0.00"},
      {-0.006, "-0.006", "-0.006", "-0.01"},
      {1e15, "1e+15", "1e+15", "1,000,000,000,000,000.00"},
      {0.0000005, "5e-07", "5e-07", "0.00"},
      {1.23456789e-7, "1.23457e-07", "1.23456789e-07", "0.00"},
      {1234567.891, "1,234,567.891", "1234567.891", "1,234,567.89"},
      {1.0 / 3, "0.3333333333", "0.3333333333", "0.33"},
      {2.0 / 3, "0.6666666667", "0.6666666667", "0.67"},
      {0.1 + 0.2, "0.3", "0.3", "0.30"},
      {-1234.5, "-1,234.5", "-1234.5", "-1,234.50"},
      {3.1068559611866697, "3.106856", "3.1068559612", "3.11"},
      {2.5, "2.5", "2.5", "2.50"},
      {0.125, "0.125", "0.125", "0.12"},  // half to even
      {123456789012.34567, "123,456,789,012.34567", "123456789012.346", "123,456,789,012.35"},
      {999999999999999.9, "999,999,999,999,999.9", "1000000000000000", "999,999,999,999,999.90"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LauncherCalculator::number(c.x), c.display) << c.x;
    // Ten fraction digits are an upper limit. Large values run into fifteen significant digits
    // first: 123456789012.34567 has twelve before the point, which leaves three after it.
    EXPECT_EQ(LauncherCalculator::plain(c.x, 10), c.copy) << c.x;
    EXPECT_EQ(LauncherCalculator::money(c.x), c.moneyText) << c.x;
  }
  // A smaller limit rounds sooner but pads nothing, so -0.001 becomes a bare 0 without a sign.
  EXPECT_EQ(LauncherCalculator::plain(1234.5678, 2), "1234.57");
  EXPECT_EQ(LauncherCalculator::plain(-0.001, 2), "0");
  EXPECT_EQ(LauncherCalculator::plain(123456789012.34567, 2), "123456789012.35");
}

// Each query must be claimed by one calculator only. Some rows fix a reading that could go another
// way: 2^3^2 groups from the right as 2^9, and the comma in max(1,000, 2) separates arguments, so
// the largest of 1, 0 and 2 is 2.
TEST(LauncherCalculator, AnswersEachCalculatorInItsOrder) {
  struct Case {
    const char* query;
    Kind kind;
    const char* title;
    // Repeats the query as it was understood: outer blanks are gone, and "5 ft 3 in" becomes 5.25
    // ft because 3/12 is 0.25.
    const char* subtitle;
    // Numbers are copied without commas or units, 65,536 as 65536 and "10 days" as 10, while
    // dates, times and base prefixes stay as in the title.
    const char* copy;
  } cases[] = {
      {"255 in hex", Kind::base, "0xFF", "255 =", "0xFF"},
      {"0xff to dec", Kind::base, "255", "0xff =", "255"},
      {"10 in binary", Kind::base, "0b1010", "10 =", "0b1010"},
      {"15 to OCT", Kind::base, "0o17", "15 =", "0o17"},
      {"-255 in hex", Kind::base, "0x-FF", "-255 =", "0x-FF"},
      {"2^10 in hex", Kind::base, "0x400", "2^10 =", "0x400"},
      {"2+2", Kind::math, "4", "2+2 =", "4"},
      {"  2+2  ", Kind::math, "4", "2+2 =", "4"},
      {"1/3", Kind::math, "0.3333333333", "1/3 =", "0.3333333333"},
      {"0.1+0.2", Kind::math, "0.3", "0.1+0.2 =", "0.3"},
      {"0xff_ff + 1", Kind::math, "65,536", "0xff_ff + 1 =", "65536"},
      {"max(1,000, 2)", Kind::math, "2", "max(1,000, 2) =", "2"},
      {"2^3^2", Kind::math, "512", "2^3^2 =", "512"},
      {"25% off 80", Kind::math, "60", "25% off 80 =", "60"},
      {"5 km to mi", Kind::unit, "3.106856 mi", "5 km =", "3.1068559612"},
      {"5 ft 3 in", Kind::unit, "1.6002 m", "5.25 ft =", "1.6002"},
      {"100 kn to km/h", Kind::unit, "185.2 km/h", "100 kn =", "185.2"},
      {"days until christmas", Kind::date, "10 days", "until Wednesday, December 25, 2024", "10"},
      {"what day is christmas", Kind::date, "Wednesday, December 25, 2024", "what day is christmas",
       "Wednesday, December 25, 2024"},
      {"in 3 hours", Kind::date, "Sunday, December 15, 2024 at 1:30 PM", "in 3 hours",
       "Sunday, December 15, 2024 at 1:30 PM"},
      {"unix time", Kind::date, "1734276600", "Unix timestamp (now)", "1734276600"},
      {"10:30 pst to cet", Kind::timezone, "7:30 PM", "10:30 AM PST in CET (GMT+1)", "7:30 PM"},
      {"3pm gmt+5 to utc", Kind::timezone, "10:00 AM UTC", "3:00 PM GMT+5 in UTC (UTC)",
       "10:00 AM UTC"},
      {"11pm est to tokyo", Kind::timezone, "1:00 PM (next day)", "11:00 PM EST in Tokyo (GMT+9)",
       "1:00 PM (next day)"},
  };
  for (const auto& c : cases) {
    auto got = ask(c.query);
    // This has to stop the test on a wrong count, since the next line reads the first answer.
    ASSERT_EQ(got.size(), 1u) << c.query;
    EXPECT_EQ(got[0], (CalcAnswer{c.kind, c.title, c.subtitle, c.copy, false})) << c.query;
  }
  // None of these has an answer: a bare number leaves nothing to work out, 2.5 is not whole, 171!
  // is beyond the range of a double, and 1/0, sqrt(-1) and log(0) have no finite value.
  for (const char* query : {"42", "-42", "5", "2.5 in hex", "171!", "1/0", "sqrt(-1)", "log(0)",
                            "tomorrow", "hello there", "", "   ", "0xff_ff"}) {
    EXPECT_TRUE(ask(query).empty()) << query;
  }
  EXPECT_TRUE(ask(std::string(201, '1')).empty());
  // Two characters and 198 digits make exactly 200, which is still answered.
  EXPECT_EQ(ask("1+" + std::string(198, '1')).size(), 1u);
  EXPECT_EQ(ask("  " + std::string(199, '1') + "!  ").size(), 0u);  // 200 characters, too big
}

TEST(LauncherCalculator, AnswersMoneyWithAndWithoutRates) {
  // With no table there is one answer for both targets, with nothing to copy and the flag set that
  // says rates are needed.
  auto loading = ask("100 usd to eur, gbp");
  ASSERT_EQ(loading.size(), 1u);
  EXPECT_EQ(loading[0], (CalcAnswer{Kind::currency, "Loading exchange rates\u2026",
                                    "100 USD to EUR, GBP", "", true}));

  const auto rates = sampleRates();
  // With a table each target gets its own answer in the order typed: 100 / 1.1 is 90.91 EUR, and
  // that times 0.85 is 77.27 GBP.
  auto converted = ask("100 usd to eur, gbp", 0, rates);
  ASSERT_EQ(converted.size(), 2u);
  EXPECT_EQ(converted[0], (CalcAnswer{Kind::currency, "90.91 EUR",
                                      "100.00 USD = \u00b7 ECB rate 2025-05-02", "90.91", false}));
  EXPECT_EQ(converted[1], (CalcAnswer{Kind::currency, "77.27 GBP",
                                      "100.00 USD = \u00b7 ECB rate 2025-05-02", "77.27", false}));
  // A tiny negative amount: title and copy text agree that it is zero.
  auto tiny = ask("-0.001 usd to eur", 0, rates);
  ASSERT_EQ(tiny.size(), 1u);
  EXPECT_EQ(tiny[0], (CalcAnswer{Kind::currency, "0.00 EUR",
                                 "0.00 USD = \u00b7 ECB rate 2025-05-02", "0", false}));
  // Here "kr" is read as SEK, and the amount crosses through the euro: 10 / 11.0 * 1.1 is 1.00
  // USD.
  auto kronor = ask("10 kr to usd", 0, rates);
  ASSERT_EQ(kronor.size(), 1u);
  EXPECT_EQ(kronor[0].title, "1.00 USD");
  EXPECT_EQ(kronor[0].subtitle, "10.00 SEK = \u00b7 ECB rate 2025-05-02");
  // A code the table lacks: no answer, and no arithmetic either.
  EXPECT_TRUE(ask("100 usd to chf", 0, rates).empty());
  // The source rate is a divisor, so a zero there must give no answer instead of an infinite one.
  auto zeroRate = rates;
  zeroRate.rates["USD"] = 0;
  EXPECT_TRUE(ask("100 usd to eur", 0, zeroRate).empty());
  // 1e10 / 1.1 * 1e308 overflows a double, and that must give no answer either.
  auto hugeRate = rates;
  hugeRate.rates["JPY"] = 1e308;
  EXPECT_TRUE(ask("1e10 usd to jpy", 0, hugeRate).empty());
}

// Names must survive the way out and back, and reading them is case-sensitive. The list of kinds
// is written by hand, so a new kind is tested only once it is added here.
TEST(LauncherCalculator, NamesKinds) {
  for (auto kind :
       {Kind::math, Kind::unit, Kind::currency, Kind::timezone, Kind::date, Kind::base}) {
    EXPECT_EQ(CalcAnswer::kindFromRawValue(CalcAnswer::rawValue(kind)), kind);
  }
  EXPECT_EQ(CalcAnswer::rawValue(Kind::timezone), "timezone");
  EXPECT_EQ(CalcAnswer::kindFromRawValue("Math"), std::nullopt);
}

}  // namespace
}  // namespace kelvo
