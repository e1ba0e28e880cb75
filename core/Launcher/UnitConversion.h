// A quantity with a unit, typed or spoken, converted to another unit: "5 km to mi",
// "100 f in c", "5 ft 3 in to cm", or a bare "5 kg", which goes to the unit's usual
// counterpart. One fixed table of units in eight categories; amounts may be written as any
// arithmetic the expression calculator accepts ("2+3 km").
//
// Pure functions over constant tables built once; safe to call from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo::UnitConversion {

enum class Category { length, mass, temperature, data, time, volume, speed, area };
std::string_view rawValue(Category category);
std::optional<Category> categoryFromRawValue(std::string_view raw);

struct Unit {
  std::string symbol;  // unique in the table
  Category category = Category::length;
  // How many base units (metre, kilogram, byte, second, litre, metre per second, square
  // metre) one of this unit is; 1 for temperatures, which convert by formula.
  double factor = 1;
  std::vector<std::string> aliases;        // lower case
  std::vector<std::string> caseSensitive;  // names that count only in exactly this case
  bool operator==(const Unit&) const = default;
};

struct Result {
  double value = 0;  // the converted amount
  Unit from;
  double amount = 0;  // the amount as typed
  Unit to;
  bool operator==(const Result&) const = default;
};

struct Quantity {
  double amount = 0;
  Unit unit;
  bool operator==(const Quantity&) const = default;
};

// Texts longer than this many user-perceived characters are not read: the connectors split
// a text in many places, which would make the work grow with the square of its length.
inline constexpr std::size_t kMaxLength = 1000;

const std::vector<Unit>& units();
// The unit of a name (any case, surrounding blanks allowed).
std::optional<Unit> unit(std::string_view name);
// Nothing when the categories differ.
std::optional<double> convert(double amount, const Unit& from, const Unit& to);
// The (quantity, target) pairs around each connector (" to ", " in ", "->" ...): connectors in
// table order, and for one connector the last occurrence first. Both sides are trimmed and
// non-empty.
std::vector<std::pair<std::string, std::string>> splits(std::string_view text);
// Several number-unit pieces of one category ("5 ft 3 in", "1 h 30 min"), in the first
// piece's unit.
std::optional<Quantity> compoundQuantity(std::string_view text);
std::optional<Quantity> quantity(std::string_view text);
// A number followed only by a word that is too short or too common to be read as a unit
// on its own ("5 in", "3 h", "2nd").
bool ambiguousBare(std::string_view text);
std::optional<Result> parse(std::string_view text);

}  // namespace kelvo::UnitConversion
