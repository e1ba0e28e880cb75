/*
 * Checks how a money question becomes a query and how stored rates turn an amount into another
 * currency. parse takes the typed text and a set of known codes and gives an amount, a source code
 * and a list of targets, or nothing. The rates carry a base, a date, a table and a fetch time;
 * they are built from a service reply or from their own stored JSON, convert through the base, and
 * report when they have grown old.
 */
#include "Launcher/Currency.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

using CurrencyConversion::Query;

// A missing amount counts as 1 and arithmetic is worked out first, so "$20*3" asks about 60. An
// empty item in the target list is skipped, but one unknown target rejects the whole query.
TEST(CurrencyConversion, ReadsMoneyQueries) {
  struct Case {
    const char* text;
    std::optional<Query> query;
  } cases[] = {
      {"100 usd to eur", Query{100, "USD", {"EUR"}}},
      {"100 USD to EUR", Query{100, "USD", {"EUR"}}},
      {"$5 in €, £", Query{5, "USD", {"EUR", "GBP"}}},
      {"100 usd to eur,,gbp", Query{100, "USD", {"EUR", "GBP"}}},
      {"usd to eur", Query{1, "USD", {"EUR"}}},
      {"20 quid as dollars", Query{20, "GBP", {"USD"}}},
      {"10 kr to usd", Query{10, "SEK", {"USD"}}},
      {"10 krone to usd", Query{10, "NOK", {"USD"}}},
      {"5 canadian dollars to eur", Query{5, "CAD", {"EUR"}}},
      {"100usd->eur", Query{100, "USD", {"EUR"}}},
      {"100 usd → eur", Query{100, "USD", {"EUR"}}},
      {"100 usd to usd", Query{100, "USD", {"USD"}}},
      {"$20*3 in euros", Query{60, "USD", {"EUR"}}},
      {"-2.5 € to zł", Query{-2.5, "EUR", {"PLN"}}},
      {"5 \u20ab to usd", Query{5, "VND", {"USD"}}},
      {"100 usd", std::nullopt},
      {"100 usd to eur, xyz", std::nullopt},
      {"5 kg to lb", std::nullopt},
      {"europe to usd", std::nullopt},
      {"5 usdollars to eur", std::nullopt},
      {"100 usd to ,", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CurrencyConversion::parse(c.text, CurrencyConversion::knownCodes()), c.query)
        << c.text;
  }
  EXPECT_EQ(CurrencyConversion::knownCodes().size(), 31u);
  // The set passed in decides what is a code: the same padded, mixed-case text is refused with an
  // empty set and folded to "SEK" once the set holds it.
  EXPECT_EQ(CurrencyConversion::code(" Sek ", {}), std::nullopt);
  EXPECT_EQ(CurrencyConversion::code(" Sek ", {"SEK"}), "SEK");
  EXPECT_EQ(CurrencyConversion::parse("10 xyz to usd", {"XYZ", "USD"}),
            (Query{10, "XYZ", {"USD"}}));
}

TEST(CurrencyConversion, RefusesOverlongTexts) {
  // The text grows by four bytes a turn to about a million, so a parser that retried each " to "
  // against the rest would take very long.
  std::string many = "1 usd";
  while (many.size() < 1'000'000) many += " to ";
  EXPECT_EQ(CurrencyConversion::parse(many + "eur", CurrencyConversion::knownCodes()),
            std::nullopt);
}

TEST(CurrencyRates, ConvertsThroughTheBase) {
  CurrencyRates r{"EUR", "2025-05-02", {{"USD", 1.1}, {"GBP", 0.85}, {"ZZZ", 0}}, 1000};
  EXPECT_DOUBLE_EQ(*r.convert(110, "USD", "EUR"), 100);
  EXPECT_EQ(r.convert(10, "EUR", "EUR"), 10);
  // Exact equality also fixes the order of the arithmetic: divide by the source rate first, then
  // multiply by the target rate.
  EXPECT_EQ(r.convert(1, "USD", "GBP"), 0.85 * (1 / 1.1));
  EXPECT_EQ(r.convert(1, "usd", "EUR"), std::nullopt);
  EXPECT_EQ(r.convert(1, "EUR", "JPY"), std::nullopt);
  // A rate of zero gives no result, since converting from it would divide by zero.
  EXPECT_EQ(r.convert(1, "ZZZ", "EUR"), std::nullopt);
  EXPECT_EQ(r.codes(), (std::set<std::string>{"EUR", "USD", "GBP", "ZZZ"}));
  // The age limit is 43200 seconds, twelve hours, and is itself still fresh. A clock earlier than
  // the fetch time does not make the rates stale either.
  EXPECT_FALSE(r.isStale(1000 + 43200));
  EXPECT_TRUE(r.isStale(1000 + 43201));
  EXPECT_FALSE(r.isStale(0));
}

TEST(CurrencyRates, DecodesTheServiceReplyAndTheStoredForm) {
  auto r = CurrencyRates::fromFrankfurter(
      R"({"amount":1.0,"base":"EUR","date":"2025-05-02","rates":{"USD":1.13,"GBP":0.85}})", 77);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (CurrencyRates{"EUR", "2025-05-02", {{"USD", 1.13}, {"GBP", 0.85}}, 77}));
  EXPECT_EQ(CurrencyRates::fromJSON(r->toJSON()), r);
  for (const char* bad :
       {R"({"base":"EUR","date":"2025-05-02","rates":{}})", R"({"base":"EUR","rates":{"USD":1}})",
        R"({"base":"EUR","date":"x","rates":{"USD":"1"}})",
        R"({"base":1,"date":"x","rates":{"USD":1}})", "[]", "", "{"}) {
    EXPECT_EQ(CurrencyRates::fromFrankfurter(bad, 0), std::nullopt) << bad;
  }
  // The stored form must carry its fetch time; a service reply lacks one, which is why
  // fromFrankfurter takes it as an argument.
  EXPECT_EQ(CurrencyRates::fromJSON(R"({"base":"EUR","date":"x","rates":{"USD":1}})"),
            std::nullopt);
  EXPECT_EQ(CurrencyRates::frankfurterURL().rfind("https://", 0), 0u);
  EXPECT_NE(CurrencyRates::frankfurterURL().find("/v1/latest?base=EUR"), std::string::npos);
}

}  // namespace
}  // namespace kelvo
