// PropertyList: a property-list value (XML or binary) read into plain C++ values.
//
// This is the one place that reads property lists: binary ones with libplist, XML ones with
// expat (through `xml::parse`), in time linear in their size. The bytes are checked by
// `preferences::isSafeToParse` (size, nesting, binary object count and cycles) before they
// reach the parser, so a hostile list cannot exhaust the stack or memory.
//
// An XML list is read in the encoding it declares. Bytes that do not decode in it are
// repaired, never refused: in a list read as UTF-8 (declared so, or declaring nothing or an
// encoding the reader does not know) each ill-formed sequence, and U+FFFE or U+FFFF, reads as
// U+FFFD; a control character XML forbids (as libplist writes them into texts) reads as
// itself. A value that does not read whole, a negative integer below -2^63, a key without a
// value and an entity the list declares (or refers to without a declaration) refuse the whole
// list, with a `Refusal` that says which.
//
// A keyed archive's reference to one of its objects (a UID) is kept apart from integers; the
// XML form of one, a dictionary whose only key is "CF$UID", stays a dictionary, and
// `uidIndex` reads either.
//
// libplist keeps a single integer type without a sign: its 64 bits are kept as they are, and
// `Value::integer` reads them as two's complement (XML -5 and 18446744073709551611 read
// alike; a positive XML integer beyond 64 bits arrives as 2^64-1, which reads as -1), while
// `Value::signedInteger` refuses a number above 2^63-1. Dates are
// seconds since 1970 (the house `Date`), converted from the list's 2001 epoch here.
//
// Pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo::plist {

// Why bytes were not read as a property list.
enum class Refusal {
  unsafe,           // too large, nested too deep, or a binary object table that fails the checks
  malformed,        // in neither form, cut short, or XML that is not well-formed
  notAValue,        // no value, an element that is none, or a dictionary value without its key
  keyWithoutValue,  // a <key> followed by another key or by the dictionary's end
  integer,          // an <integer> that does not read whole, or is below -2^63
  real,             // a <real> that does not read whole, or is beyond a double's range
  data,             // a <data> that is not Base64
  date,             // a <date> that is not an ISO 8601 date and time with its zone
  entity,           // an entity declared in the list's DOCTYPE, or one it cannot read
};

// One English sentence saying why the bytes were refused.
std::string_view describe(Refusal refusal);

struct Value;

using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

// Raw bytes of a <data> element.
struct Data {
  std::string bytes;
  bool operator==(const Data&) const = default;
};

// A <date>, in seconds since 1970-01-01 00:00:00 UTC.
struct Date {
  double secondsSince1970 = 0;
  bool operator==(const Date&) const = default;
};

// An <integer>: its 64 bits as the list stores them, and whether the list holds them as a
// number above 2^63-1 rather than a negative one. libplist gives both the same bits and type;
// only the node's own text ("18446744073709551615" against "-1") tells them apart.
struct Integer {
  std::uint64_t bits = 0;
  bool aboveInt64 = false;
  std::int64_t asSigned() const { return static_cast<std::int64_t>(bits); }
  bool operator==(const Integer&) const = default;
};

// A keyed archive's reference: the index of an object in its "$objects" array.
struct Uid {
  std::uint64_t index = 0;
  bool operator==(const Uid&) const = default;
};

struct Value {
  std::variant<bool, Integer, double, std::string, Data, Date, Array, Dictionary, Uid> value;

  bool operator==(const Value&) const = default;

  const bool* boolean() const { return std::get_if<bool>(&value); }
  // The integer read as two's complement, or nothing for another type.
  std::optional<std::int64_t> integer() const;
  // The integer when it is a signed 64-bit number; nothing for one above 2^63-1 (never a
  // wrapped value) or another type.
  std::optional<std::int64_t> signedInteger() const;
  const double* real() const { return std::get_if<double>(&value); }
  const std::string* text() const { return std::get_if<std::string>(&value); }
  const Data* data() const { return std::get_if<Data>(&value); }
  const Date* date() const { return std::get_if<Date>(&value); }
  const Array* array() const { return std::get_if<Array>(&value); }
  const Dictionary* dictionary() const { return std::get_if<Dictionary>(&value); }
  const Uid* uid() const { return std::get_if<Uid>(&value); }

  // The member under `key` of a dictionary; nothing for a missing key or another type.
  const Value* find(std::string_view key) const;
};

// The object index a keyed-archive reference names: a UID, an integer, or a dictionary whose
// only key is "CF$UID" holding an integer (the XML form). Nothing for anything else, or for a
// negative index or one beyond int64.
std::optional<std::int64_t> uidIndex(const Value& value);

// The top value of XML or binary property-list bytes, or why they were refused.
std::variant<Value, Refusal> read(std::string_view bytes);

// The top value as `read` gives it; nothing when it refuses the bytes.
std::optional<Value> parse(std::string_view bytes);

// Why `withData` wrote nothing.
enum class WriteRefusal {
  unreadable,  // `existing` fails the safety checks, does not parse or holds no dictionary
  key,         // the key holds a NUL
  tooLarge,    // the list written would be over `preferences::maxFileBytes`
  notKept,     // another member of an XML list would not be written back as it was read
};

// One English sentence saying why nothing was written.
std::string_view describe(WriteRefusal refusal);

// The property list `existing` (XML or binary bytes; empty for none) with the member `key` of
// its top dictionary set to the bytes `data`, every other member kept as `parse` reads it,
// written in the form `existing` has (binary when it is empty); or why not. An XML list is
// rebuilt from what was read, and where a member would not come back as it was read (an
// integer above 2^63-1, which libplist writes as the negative number of the same bits; a date
// before 1933 or after 2069, which it cannot hold; a text or key whose bytes were read as
// U+FFFD; anything else the list written does not read back as to the bit) the write is
// refused with `notKept`, and the caller's file stays as it is.
std::variant<std::string, WriteRefusal> withData(std::string_view existing, std::string_view key,
                                                 std::string_view data);

}  // namespace kelvo::plist
