/*
 * Checks the reading and converting of typed quantities such as "5 km to mi". parse is tested as a
 * whole, then the steps beneath it: splitting at connectors, resolving unit names, reading simple
 * and compound quantities, and converting. The unit table is checked for unique names, and the
 * length limit is checked at its exact edge.
 */
#include "Launcher/UnitConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace kelvo::UnitConversion {
namespace {

TEST(UnitConversion, ConvertsTypedQuantities) {
  // The value is in the target unit and the amount in the source unit. Compound parts are folded
  // into the first unit: 5 ft 3 in is 5 + 3/12 = 5.25 ft, or 1.6002 m. Without a target a
  // counterpart is chosen, such as lb for kg or MiB for MB.
  struct Case {
    const char* text;
    double value;
    const char* from;
    double amount;
    const char* to;
  } cases[] = {
      {"5 km to mi", 5000 / 1609.344, "km", 5, "mi"},
      {"5 km in miles", 5000 / 1609.344, "km", 5, "mi"},
      {"5km->mi", 5000 / 1609.344, "km", 5, "mi"},
      {"5 KM TO MI", 5000 / 1609.344, "km", 5, "mi"},
      {"5 km → mi", 5000 / 1609.344, "km", 5, "mi"},
      {"100 f to c", (100.0 - 32) * 5 / 9, "°F", 100, "°C"},
      {"0 c to k", 273.15, "°C", 0, "K"},
      {"300 k to f", (300 - 273.15) * 9 / 5 + 32, "K", 300, "°F"},
      {"5 kg", 5 / 0.45359237, "kg", 5, "lb"},
      {"5 in to cm", 12.7, "in", 5, "cm"},
      {"90 min to h", 1.5, "min", 90, "h"},
      {"5 ft 3 in", 1.6002, "ft", 5.25, "m"},
      {"5'3\" to cm", 160.02, "ft", 5.25, "cm"},
      {"1 h 30 min to min", 90, "h", 1.5, "min"},
      {"5 Mb to MB", 0.625, "Mbit", 5, "MB"},
      {"5 mb", 5 / 1.048576, "MB", 5, "MiB"},
      {"5 MB", 5 / 1.048576, "MB", 5, "MiB"},
      {"1 GB", 1e9 / 1073741824.0, "GB", 1, "GiB"},
      {"2+3 km", 5000 / 1609.344, "km", 5, "mi"},
      {"5m2", 5 / 0.09290304, "m²", 5, "ft²"},
      {"100 kn to km/h", 185.2, "kn", 100, "km/h"},
      {"36 km/h to m/s", 10, "km/h", 36, "m/s"},
      {"1 nautical mile to  M", 1852, "nmi", 1, "m"},
      {"1 acre to sq  ft", 43560, "acres", 1, "ft²"},
      {"1 year to days", 365.2425, "years", 1, "days"},
      {"12 months to years", 1, "months", 12, "years"},
      {"1 gal to l", 3.785411784, "gal", 1, "L"},
      {"1 Kb to bit", 1000, "Kbit", 1, "bit"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    // The tolerance scales with the expected value, so large and small results are held to the
    // same relative precision.
    EXPECT_NEAR(r->value, c.value, std::fabs(c.value) * 1e-12) << c.text;
    EXPECT_EQ(r->from.symbol, c.from) << c.text;
    EXPECT_NEAR(r->amount, c.amount, 1e-12) << c.text;
    EXPECT_EQ(r->to.symbol, c.to) << c.text;
  }
}

TEST(UnitConversion, GivesNothingForAmbiguousOrUnconvertibleTexts) {
  // These fail for different reasons: a bare "5 in" or "1st" is ambiguous, "km to mi" has no
  // amount, "5 km to kg" mixes categories, and temperatures such as "20 c 5 f" don't add up to one
  // quantity.
  for (const char* text : {"5 in", "3 h", "1st", "2nd", "5 hours", "20 c 5 f", "5 km to kg", "5 ks",
                           "2 m3", "km to mi", "", "5", "5 parsecs", "4th"}) {
    EXPECT_EQ(parse(text), std::nullopt) << text;
  }
}

TEST(UnitConversion, SplitsAtEveryConnectorLastOccurrenceFirst) {
  using P = std::vector<std::pair<std::string, std::string>>;
  // Connectors match in either case, and "in" counts as one too, so the text has three splits,
  // listed from the rightmost connector to the leftmost.
  EXPECT_EQ(splits("1 in to 2 TO 3"),
            (P{{"1 in to 2", "3"}, {"1 in", "2 TO 3"}, {"1", "to 2 TO 3"}}));
  EXPECT_EQ(splits("a->b"), (P{{"a", "b"}}));
  // A split with nothing on its left side is dropped.
  EXPECT_EQ(splits(" to x"), P{});
  // The same pair may appear twice; splits doesn't remove duplicates.
  EXPECT_EQ(splits("5 km → mi"), (P{{"5 km", "mi"}, {"5 km", "mi"}}));
}

TEST(UnitConversion, ResolvesNamesAndReadsQuantities) {
  // Case decides between bits and bytes here: "Kb" is kilobits, "kb" kilobytes. Outer blanks are
  // ignored.
  EXPECT_EQ(unit("  Kb ")->symbol, "Kbit");
  EXPECT_EQ(unit("kb")->symbol, "KB");
  EXPECT_EQ(unit("DEGREES  CELSIUS")->symbol, "°C");
  // A symbol is for display and needn't be a name that unit accepts; this one is reached through
  // "short ton".
  EXPECT_EQ(unit("US ton"), std::nullopt);
  EXPECT_EQ(unit("short ton")->symbol, "US ton");
  EXPECT_EQ(compoundQuantity("20 c 5 f"), std::nullopt);
  // A single part isn't compound.
  EXPECT_EQ(compoundQuantity("5 km"), std::nullopt);
  EXPECT_EQ(quantity("1 h 30 min")->amount, 1.5);
  for (const char* bare : {"5 in", "1st", "2nd", "3 h", "-1.5 kt", "1,000 pt"}) {
    EXPECT_TRUE(ambiguousBare(bare)) << bare;
  }
  EXPECT_FALSE(ambiguousBare("5 km"));
  EXPECT_EQ(convert(1, *unit("kg"), *unit("m")), std::nullopt);
  EXPECT_EQ(rawValue(Category::speed), "speed");
  EXPECT_EQ(categoryFromRawValue("area"), Category::area);
  EXPECT_EQ(categoryFromRawValue("Area"), std::nullopt);
}

TEST(UnitConversion, KeepsATableOfUniqueSymbolsAndAliases) {
  std::set<std::string> symbols, aliases;
  std::size_t aliasCount = 0;
  for (const auto& u : units()) {
    // The second member of insert's result is false for a repeated entry, so a clash is reported
    // by name.
    EXPECT_TRUE(symbols.insert(u.symbol).second) << u.symbol;
    for (const auto& a : u.aliases) {
      EXPECT_TRUE(aliases.insert(a).second) << a;
      EXPECT_EQ(unit(a)->symbol, u.symbol) << a;
      ++aliasCount;
    }
  }
  EXPECT_EQ(units().size(), 63u);
  EXPECT_EQ(aliasCount, 256u);
}

TEST(UnitConversion, RefusesOverlongTextsAtOnce) {
  // The text grows to a million characters full of connectors, where trying each split would be
  // very slow.
  std::string many;
  while (many.size() < 1'000'000) many += " to ";
  EXPECT_EQ(parse("1" + many + "km"), std::nullopt);
  // The loop stops early enough to leave room for the three characters of " mi", so the text ends
  // at or just below kMaxLength.
  std::string window = "5 km";
  while (window.size() + 4 <= kMaxLength - 3) window += " to ";
  window += " mi";
  EXPECT_EQ(parse(window), std::nullopt);  // within the limit: the splits are tried, none fits
  // "5 km to mi" has 10 characters, so this text is exactly kMaxLength long and is accepted; one
  // more blank below is refused. The limit thus counts leading blanks.
  EXPECT_TRUE(parse(std::string(kMaxLength - 10, ' ') + "5 km to mi"));
  EXPECT_EQ(parse(std::string(kMaxLength - 9, ' ') + "5 km to mi"), std::nullopt);
}

}  // namespace
}  // namespace kelvo::UnitConversion
