/*
 * Reads texts such as "5 km to mi" or "5'11\"" as an amount with a unit and converts it to the
 * named unit or to a customary counterpart. parse() tries each cut that splits() offers, with
 * unit() reading the target and quantity() the amount, and turns to defaultTarget() only when no
 * cut works. All lookups lead back to the single table behind units(), and the alias list and
 * index are derived from it on first use and hold positions in it. An empty optional means that a
 * reading failed and the next may be tried.
 */
#include "Launcher/UnitConversion.h"

#include "Launcher/CalcExpression.h"
#include "Platform/NumberText.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <algorithm>
#include <array>
#include <map>

namespace kelvo::UnitConversion {
namespace {

using C = Category;

// A factor says how many base units one unit holds: metre, kilogram, byte, second, litre, metre
// per second and square metre. The temperature factors are placeholders, since convert() uses
// formulas there. Aliases must be lower case because the lookups lowercase the text first.
// Spellings whose capitals matter go in the last list, so "Mb" is a megabit while "mb" and "MB"
// are megabytes. Symbols also serve as keys in defaultTarget() and convert(), so a renamed symbol
// has to be changed there too.
std::vector<Unit> buildUnits() {
  auto u = [](std::string symbol, C c, double factor, std::vector<std::string> aliases,
              std::vector<std::string> caseSensitive = {}) {
    return Unit{std::move(symbol), c, factor, std::move(aliases), std::move(caseSensitive)};
  };
  return {
      u("mm", C::length, 0.001, {"mm", "millimeter", "millimeters", "millimetre", "millimetres"}),
      u("cm", C::length, 0.01, {"cm", "centimeter", "centimeters", "centimetre", "centimetres"}),
      u("m", C::length, 1, {"m", "meter", "meters", "metre", "metres"}),
      u("km", C::length, 1000, {"km", "kilometer", "kilometers", "kilometre", "kilometres", "kms"}),
      u("in", C::length, 0.0254, {"in", "inch", "inches", "\""}),
      u("ft", C::length, 0.3048, {"ft", "foot", "feet", "'"}),
      u("yd", C::length, 0.9144, {"yd", "yard", "yards", "yds"}),
      u("mi", C::length, 1609.344, {"mi", "mile", "miles"}),
      u("nmi", C::length, 1852, {"nmi", "nautical mile", "nautical miles"}),
      u("\u00b5m", C::length, 0.000001,
        {"\u00b5m", "um", "micrometer", "micrometers", "micron", "microns"}),

      u("mg", C::mass, 0.000001, {"mg", "milligram", "milligrams"}),
      u("g", C::mass, 0.001, {"g", "gram", "grams", "gr"}),
      u("kg", C::mass, 1, {"kg", "kilo", "kilos", "kilogram", "kilograms", "kgs"}),
      u("t", C::mass, 1000, {"t", "tonne", "tonnes", "metric ton", "metric tons"}),
      u("oz", C::mass, 0.028349523125, {"oz", "ounce", "ounces"}),
      u("lb", C::mass, 0.45359237, {"lb", "lbs", "pound", "pounds"}),
      u("st", C::mass, 6.35029318, {"st", "stone", "stones"}),
      u("US ton", C::mass, 907.18474, {"ton", "tons", "short ton", "short tons"}),

      u("\u00b0C", C::temperature, 1,
        {"c", "\u00b0c", "celsius", "centigrade", "degc", "deg c", "degrees c", "degrees celsius"}),
      u("\u00b0F", C::temperature, 1,
        {"f", "\u00b0f", "fahrenheit", "degf", "deg f", "degrees f", "degrees fahrenheit"}),
      u("K", C::temperature, 1, {"k", "kelvin", "kelvins"}),

      u("bit", C::data, 0.125, {"bit", "bits"}),
      u("B", C::data, 1, {"b", "byte", "bytes"}),
      u("KB", C::data, 1e3, {"kb", "kilobyte", "kilobytes"}),
      u("MB", C::data, 1e6, {"mb", "megabyte", "megabytes"}),
      u("GB", C::data, 1e9, {"gb", "gigabyte", "gigabytes", "gig", "gigs"}),
      u("TB", C::data, 1e12, {"tb", "terabyte", "terabytes"}),
      u("PB", C::data, 1e15, {"pb", "petabyte", "petabytes"}),
      u("KiB", C::data, 1024.0, {"kib", "kibibyte", "kibibytes"}),
      u("MiB", C::data, 1048576.0, {"mib", "mebibyte", "mebibytes"}),
      u("GiB", C::data, 1073741824.0, {"gib", "gibibyte", "gibibytes"}),
      u("TiB", C::data, 1099511627776.0, {"tib", "tebibyte", "tebibytes"}),
      u("Kbit", C::data, 125, {"kbit", "kbits", "kilobit", "kilobits", "kbps"}, {"Kb", "kbit"}),
      u("Mbit", C::data, 125000, {"mbit", "mbits", "megabit", "megabits", "mbps"}, {"Mb"}),
      u("Gbit", C::data, 125000000, {"gbit", "gbits", "gigabit", "gigabits", "gbps"}, {"Gb"}),

      // A month is a twelfth and a year the whole of 365.2425 days (the Gregorian average).
      u("ms", C::time, 0.001, {"ms", "millisecond", "milliseconds", "msec"}),
      u("s", C::time, 1, {"s", "sec", "secs", "second", "seconds"}),
      u("min", C::time, 60, {"min", "mins", "minute", "minutes"}),
      u("h", C::time, 3600, {"h", "hr", "hrs", "hour", "hours"}),
      u("days", C::time, 86400, {"d", "day", "days"}),
      u("weeks", C::time, 604800, {"w", "wk", "wks", "week", "weeks"}),
      u("months", C::time, 2629746, {"mo", "month", "months"}),
      u("years", C::time, 31556952, {"y", "yr", "yrs", "year", "years"}),

      u("ml", C::volume, 0.001, {"ml", "milliliter", "milliliters", "millilitre", "millilitres"}),
      u("L", C::volume, 1, {"l", "liter", "liters", "litre", "litres"}),
      u("tsp", C::volume, 0.00492892159375, {"tsp", "teaspoon", "teaspoons"}),
      u("tbsp", C::volume, 0.01478676478125, {"tbsp", "tablespoon", "tablespoons"}),
      u("fl oz", C::volume, 0.0295735295625, {"fl oz", "floz", "fluid ounce", "fluid ounces"}),
      u("cups", C::volume, 0.2365882365, {"cup", "cups"}),
      u("pt", C::volume, 0.473176473, {"pt", "pint", "pints"}),
      u("qt", C::volume, 0.946352946, {"qt", "quart", "quarts"}),
      u("gal", C::volume, 3.785411784, {"gal", "gallon", "gallons"}),
      u("m\u00b3", C::volume, 1000, {"m3", "m\u00b3", "cubic meter", "cubic meters"}),

      u("m/s", C::speed, 1, {"m/s", "mps", "meters per second"}),
      u("km/h", C::speed, 1 / 3.6, {"km/h", "kmh", "kph", "kmph", "kilometers per hour"}),
      u("mph", C::speed, 0.44704, {"mph", "mi/h", "miles per hour"}),
      // A knot is one nautical mile (1852 m) per hour, exactly.
      u("kn", C::speed, 1852.0 / 3600.0, {"kn", "kt", "knot", "knots"}),

      u("m\u00b2", C::area, 1, {"m2", "m\u00b2", "sqm", "sq m", "square meter", "square meters"}),
      u("km\u00b2", C::area, 1e6,
        {"km2", "km\u00b2", "sq km", "square kilometer", "square kilometers"}),
      u("ft\u00b2", C::area, 0.09290304,
        {"ft2", "ft\u00b2", "sqft", "sq ft", "square foot", "square feet"}),
      u("acres", C::area, 4046.8564224, {"acre", "acres", "ac"}),
      u("ha", C::area, 10000, {"ha", "hectare", "hectares"}),
      u("mi\u00b2", C::area, 2589988.110336,
        {"mi2", "mi\u00b2", "sq mi", "square mile", "square miles"}),
  };
}

struct AliasEntry {
  std::string alias;
  std::size_t length;  // in user-perceived characters
  std::size_t unit;    // index into units()
};

// Longest alias first, so that quantity() tries "fl oz" before "oz". The sort is stable, which
// leaves aliases of equal length in the order of the unit table.
const std::vector<AliasEntry>& sortedAliases() {
  static const std::vector<AliasEntry> table = [] {
    std::vector<AliasEntry> t;
    const auto& all = units();
    for (std::size_t i = 0; i < all.size(); ++i) {
      for (const auto& a : all[i].aliases) t.push_back({a, text::graphemeCount(a), i});
    }
    std::stable_sort(t.begin(), t.end(),
                     [](const AliasEntry& a, const AliasEntry& b) { return a.length > b.length; });
    return t;
  }();
  return table;
}

// emplace keeps the first entry for an alias, so if two units shared one, the unit earlier in the
// table would win.
const std::map<std::string, std::size_t, std::less<>>& aliasIndex() {
  static const auto index = [] {
    std::map<std::string, std::size_t, std::less<>> m;
    for (const auto& e : sortedAliases()) m.emplace(e.alias, e.unit);
    return m;
  }();
  return index;
}

// The comparison is exact, capitals included. The pointer leads into the static unit table and
// stays valid; it is null for an unknown symbol.
const Unit* unitWithSymbol(std::string_view symbol) {
  for (const auto& u : units()) {
    if (u.symbol == symbol) return &u;
  }
  return nullptr;
}

// The target for a quantity typed without one. Pairs need not be mutual: "yd" leads to "m", but
// "m" leads to "ft". A unit that is not listed, such as any unit of time, gives nothing, and
// parse() then has no result for it on its own.
std::optional<std::string_view> defaultTarget(std::string_view symbol) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> table = {{
      {"km", "mi"},
      {"mi", "km"},
      {"m", "ft"},
      {"ft", "m"},
      {"cm", "in"},
      {"in", "cm"},
      {"yd", "m"},
      {"kg", "lb"},
      {"lb", "kg"},
      {"g", "oz"},
      {"oz", "g"},
      {"st", "kg"},
      {"\u00b0C", "\u00b0F"},
      {"\u00b0F", "\u00b0C"},
      {"K", "\u00b0C"},
      {"L", "gal"},
      {"gal", "L"},
      {"ml", "fl oz"},
      {"fl oz", "ml"},
      {"cups", "ml"},
      {"km/h", "mph"},
      {"mph", "km/h"},
      {"m\u00b2", "ft\u00b2"},
      {"ft\u00b2", "m\u00b2"},
      {"acres", "ha"},
      {"ha", "acres"},
      {"GB", "GiB"},
      {"GiB", "GB"},
      {"MB", "MiB"},
      {"TB", "TiB"},
  }};
  for (const auto& [from, to] : table) {
    if (from == symbol) return to;
  }
  return std::nullopt;
}

// Endings that are too easily something else when they follow a bare number, for instance "5 in"
// or "3 d". They are refused only when no target was named; "5 in to cm" still works.
constexpr std::array<std::string_view, 19> kAmbiguousBare = {
    "st", "in", "t",  "s",  "h",  "d",  "w",  "y",  "b", "k",
    "mo", "ac", "kn", "kt", "gr", "pt", "nd", "rd", "th"};

// The order is the order in which splits() offers its cuts, with the forms that need no spaces
// last. Letters must be lower case, because lastOccurrence() lowercases only the text and not the
// needle.
constexpr std::array<std::string_view, 9> kConnectors = {
    " to ", " in ", " as ", " into ", " = ", " -> ", " \u2192 ", "->", "\u2192"};

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// The last occurrence of `needle` (ASCII letters matched in either case) that ends by `end`.
std::optional<std::size_t> lastOccurrence(std::string_view text, std::string_view needle,
                                          std::size_t end) {
  // Guards the unsigned subtraction below, which would wrap around for a needle longer than the
  // part searched.
  if (needle.size() > end) return std::nullopt;
  // Starting one too high and decreasing inside the test lets the unsigned position run down to 0
  // inclusive and then stop.
  for (std::size_t pos = end - needle.size() + 1; pos-- > 0;) {
    bool same = true;
    for (std::size_t k = 0; k < needle.size() && same; ++k) {
      same = asciiLower(text[pos + k]) == needle[k];
    }
    if (same) return pos;
  }
  return std::nullopt;
}

// A text never has more characters than bytes, so the costlier character count runs only when the
// byte count is already over the limit.
bool tooLong(std::string_view text) {
  return text.size() > kMaxLength && text::graphemeCount(text) > kMaxLength;
}

// The amount goes through the expression evaluator rather than a plain number parser; whatever it
// rejects makes the caller try another reading.
std::optional<double> amountOf(std::string_view text) {
  auto e = CalcExpression::evaluate(text);
  if (!e) return std::nullopt;
  return e->value;
}

bool startsWithLetter(std::string_view s) {
  return !s.empty() && text::isLetter(text::firstCodePoint(s));
}

}  // namespace

std::string_view rawValue(Category category) {
  switch (category) {
    case C::length:
      return "length";
    case C::mass:
      return "mass";
    case C::temperature:
      return "temperature";
    case C::data:
      return "data";
    case C::time:
      return "time";
    case C::volume:
      return "volume";
    case C::speed:
      return "speed";
    case C::area:
      return "area";
  }
  return {};
}

// Searches by way of rawValue(), so the names are written down once. A new category has to be
// added to this list as well, or its name will not be found.
std::optional<Category> categoryFromRawValue(std::string_view raw) {
  for (C c : {C::length, C::mass, C::temperature, C::data, C::time, C::volume, C::speed, C::area}) {
    if (rawValue(c) == raw) return c;
  }
  return std::nullopt;
}

// Built on the first call and never changed, which keeps the indices in the alias tables and the
// pointers from unitWithSymbol() valid.
const std::vector<Unit>& units() {
  static const std::vector<Unit> table = buildUnits();
  return table;
}

std::optional<Unit> unit(std::string_view name) {
  std::string_view trimmed = text::trimWhitespace(name);
  // The case-sensitive spellings must be checked before lowercasing: afterwards "Mb" would be
  // indistinguishable from "MB" and come out as megabytes.
  for (const auto& u : units()) {
    for (const auto& a : u.caseSensitive) {
      if (a == trimmed) return u;
    }
  }
  std::string lowered = text::lowercased(trimmed);
  std::string collapsed;
  collapsed.reserve(lowered.size());
  for (std::size_t i = 0; i < lowered.size(); ++i) {
    collapsed += lowered[i];
    // Skips the second of two neighbouring spaces, so "fl  oz" is found under the alias "fl oz".
    if (lowered[i] == ' ' && i + 1 < lowered.size() && lowered[i + 1] == ' ') ++i;
  }
  auto it = aliasIndex().find(collapsed);
  if (it == aliasIndex().end()) return std::nullopt;
  return units()[it->second];
}

// Units of one category convert through their base unit: 5 km to miles is 5 * 1000 / 1609.344,
// about 3.107. Different categories give nothing.
std::optional<double> convert(double amount, const Unit& from, const Unit& to) {
  if (from.category != to.category) return std::nullopt;
  if (from.category != C::temperature) return amount * from.factor / to.factor;
  double c = amount;
  if (from.symbol == "\u00b0F") {
    c = (amount - 32) * 5 / 9;
  } else if (from.symbol == "K") {
    c = amount - 273.15;
  }
  if (to.symbol == "\u00b0F") return c * 9 / 5 + 32;
  if (to.symbol == "K") return c + 273.15;
  return c;
}

// Offers every cut with text on both sides, connector by connector and from the right within each.
// In "5 in in cm" the last " in " is met first, which leaves "5 in" and "cm".
std::vector<std::pair<std::string, std::string>> splits(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  for (std::string_view connector : kConnectors) {
    std::size_t end = text.size();
    while (auto pos = lastOccurrence(text, connector, end)) {
      auto left = text::trimWhitespace(text.substr(0, *pos));
      auto right = text::trimWhitespace(text.substr(*pos + connector.size()));
      if (!left.empty() && !right.empty()) out.emplace_back(left, right);
      // The next occurrence must end where this one began, so overlapping matches are not offered
      // and the search moves left until it ends.
      end = *pos;
    }
  }
  return out;
}

// Reads two to four number and unit pairs of one category and gives the sum in the first unit.
// "5'11\"" is 5 * 0.3048 + 11 * 0.0254 = 1.8034 m, which divided by 0.3048 is about 5.917 ft.
std::optional<Quantity> compoundQuantity(std::string_view text) {
  static const Regex whole(R"(\s*(?:(\d+(?:\.\d+)?)\s*([a-zA-Z"']+)\s*){2,4})");
  static const Regex piece(R"((\d+(?:\.\d+)?)\s*([a-zA-Z"']+))");
  RegexText prepared(text);
  auto limit = Regex::timeLimitFor(prepared.utf16().size());
  auto matched = whole.matchWhole(prepared, limit);
  if (!matched.match || matched.timedOut) return std::nullopt;
  // A repeated group keeps only its last round, so the first pattern can just confirm the shape of
  // the whole text; the second collects the pairs one by one.
  auto pieces = piece.findAll(prepared, limit);
  if (pieces.timedOut || pieces.matches.size() < 2) return std::nullopt;
  double sum = 0;
  std::optional<Unit> first;
  for (const auto& m : pieces.matches) {
    if (!m.groups[1] || !m.groups[2]) return std::nullopt;
    auto numberText = text.substr(m.groups[1]->begin, m.groups[1]->end - m.groups[1]->begin);
    auto nameText = text.substr(m.groups[2]->begin, m.groups[2]->end - m.groups[2]->begin);
    auto number = numbertext::parseDecimal(numberText);
    auto u = unit(nameText);
    if (!number || !u) return std::nullopt;
    if (!first) {
      // Adding temperatures by factor would be meaningless. Testing the first piece is enough,
      // since the later ones must share its category.
      if (u->category == C::temperature) return std::nullopt;
      first = u;
    } else if (u->category != first->category) {
      return std::nullopt;
    }
    sum += *number * u->factor;
  }
  return Quantity{sum / first->factor, *first};
}

std::optional<Quantity> quantity(std::string_view input) {
  std::string_view t = text::trimWhitespace(input);
  if (auto q = compoundQuantity(t)) return q;
  // Case-sensitive endings come before the lowercased search for the same reason as in unit():
  // "100Mb" would otherwise match the alias "mb".
  for (const auto& u : units()) {
    for (const auto& a : u.caseSensitive) {
      if (t.size() >= a.size() && t.substr(t.size() - a.size()) == a) {
        if (auto v = amountOf(t.substr(0, t.size() - a.size()))) return Quantity{*v, u};
      }
    }
  }
  std::string lowered = text::lowercased(t);
  std::vector<std::string_view> characters = text::graphemes(t);
  for (const auto& entry : sortedAliases()) {
    const std::string& a = entry.alias;
    if (lowered.size() < a.size() || lowered.compare(lowered.size() - a.size(), a.size(), a) != 0) {
      continue;
    }
    // At least one character must remain for the amount; this also keeps the index `keep - 1`
    // below in range.
    if (entry.length >= characters.size()) continue;
    std::size_t keep = characters.size() - entry.length;
    // The cut is made in the original text, where lowercasing cannot have shifted any byte
    // positions. The characters are views into `t`, so the end of the last one kept gives the byte
    // length of the rest.
    std::size_t restBytes = static_cast<std::size_t>(characters[keep - 1].data() +
                                                     characters[keep - 1].size() - t.data());
    std::string_view rest = t.substr(0, restBytes);
    std::string_view restTrimmed = text::trimWhitespace(rest);
    if (restTrimmed.empty()) continue;
    // An alias may not begin in the middle of a word: in "5 km" the alias "m" is passed over
    // because the "k" before it is a letter. Aliases such as "'" are exempt.
    if (startsWithLetter(characters[keep - 1]) && startsWithLetter(a)) continue;
    if (auto v = amountOf(restTrimmed)) return Quantity{*v, units()[entry.unit]};
  }
  return std::nullopt;
}

// Skips the leading number with its separators and spaces, then compares all of the remainder: "5
// in" leaves "in" and is ambiguous, while "5 km" leaves "km" and is not.
bool ambiguousBare(std::string_view input) {
  std::string lowered = text::lowercased(input);
  std::size_t offset = 0;
  while (offset < lowered.size()) {
    std::size_t next = offset;
    char32_t c = text::nextCodePoint(lowered, next);
    if (!(text::hasNumericValue(c) || c == '.' || c == ',' || c == ' ' || c == '-')) break;
    offset = next;
  }
  std::string_view rest = std::string_view(lowered).substr(offset);
  return std::find(kAmbiguousBare.begin(), kAmbiguousBare.end(), rest) != kAmbiguousBare.end();
}

std::optional<Result> parse(std::string_view input) {
  if (tooLong(input)) return std::nullopt;
  std::string_view t = text::trimWhitespace(input);
  // Without any numeric character there is no amount, so ordinary words are turned away before the
  // splitting and pattern matching begin.
  if (!text::any(t, text::hasNumericValue)) return std::nullopt;
  // The first cut that gives a known target and a quantity of the same category wins; a failed one
  // simply leads to the next.
  for (const auto& [left, right] : splits(t)) {
    auto target = unit(right);
    if (!target) continue;
    auto q = quantity(left);
    if (!q || q->unit.category != target->category) continue;
    auto v = convert(q->amount, q->unit, *target);
    if (!v) continue;
    return Result{*v, q->unit, q->amount, *target};
  }
  // No cut worked, so the whole text is read as a quantity: "5 km" gets its target "mi" from
  // defaultTarget(). Ambiguous endings stop here, even those that have a default, such as "st".
  auto q = quantity(t);
  if (!q || ambiguousBare(t)) return std::nullopt;
  auto targetSymbol = defaultTarget(q->unit.symbol);
  if (!targetSymbol) return std::nullopt;
  const Unit* target = unitWithSymbol(*targetSymbol);
  if (!target) return std::nullopt;
  auto v = convert(q->amount, q->unit, *target);
  if (!v) return std::nullopt;
  return Result{*v, q->unit, q->amount, *target};
}

}  // namespace kelvo::UnitConversion
