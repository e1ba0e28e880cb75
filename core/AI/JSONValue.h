// JSONValue: the one in-memory form of an arbitrary JSON document.
//
// It is what the MCP server reads every line into and builds every reply from, what tool
// arguments, schemas and results are, and what bridge requests and replies carry. It is a
// plain value: copies are independent, and a value may be read from many threads at once
// (nothing in it changes behind the caller's back).
//
// Six cases: null, bool, number (always a double; there is no integer case), string,
// array and object. An object keeps no member order; keys are unique, compared byte for
// byte, and written in ascending byte order. Equality is structural, numbers compare as
// doubles (1 == 1.0, 0 == -0, NaN equals nothing).
//
// Parsing never throws: it gives std::nullopt for anything that is not exactly one JSON
// document (RFC 8259), for nesting deeper than `maxDepth`, and for numbers beyond the range
// of a double. Inside strings, invalid UTF-8 and lone surrogate escapes become U+FFFD, so
// every parsed text is valid UTF-8. Writing never throws: a value that holds a NaN or an
// infinity anywhere is written as "null" as a whole.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kelvo {

class JSONValue {
 public:
  using Array = std::vector<JSONValue>;
  // Ordered by byte order of the keys (std::string compares as unsigned bytes), which is
  // also the order in which objects are written. Lookups accept std::string_view.
  using Object = std::map<std::string, JSONValue, std::less<>>;

  enum class Kind { null, boolean, number, string, array, object };

  // Deepest nesting of arrays and objects a parsed text may have.
  static constexpr int maxDepth = 512;

  JSONValue() noexcept : value_(nullptr) {}
  JSONValue(std::nullptr_t) noexcept : value_(nullptr) {}
  JSONValue(bool b) noexcept : value_(b) {}
  JSONValue(double d) noexcept : value_(d) {}
  JSONValue(float f) noexcept : value_(static_cast<double>(f)) {}
  template <std::integral T>
  requires(!std::same_as<T, bool> && !std::same_as<T, char>) JSONValue(T i)
  noexcept : value_(static_cast<double>(i)) {}
  JSONValue(std::string s) noexcept : value_(std::move(s)) {}
  JSONValue(std::string_view s) : value_(std::string(s)) {}
  JSONValue(const char* s) : value_(std::string(s)) {}
  // Any other pointer would otherwise turn into a bool: `JSONValue v = object["key"]` (a
  // `const JSONValue*`) must not compile to `true`.
  JSONValue(const void*) = delete;
  JSONValue(Array a) noexcept : value_(std::move(a)) {}
  JSONValue(Object o) noexcept : value_(std::move(o)) {}

  // Literal lists: JSONValue::array({1, "two", nullptr}) and
  // JSONValue::object({{"a", 1}, {"b", JSONValue::array({})}}). In an object list, the last
  // pair with a given key wins.
  static JSONValue array(std::initializer_list<JSONValue> elements);
  static JSONValue object(std::initializer_list<std::pair<std::string_view, JSONValue>> members);

  Kind kind() const noexcept { return static_cast<Kind>(value_.index()); }
  bool isNull() const noexcept { return kind() == Kind::null; }
  bool isBool() const noexcept { return kind() == Kind::boolean; }
  bool isNumber() const noexcept { return kind() == Kind::number; }
  bool isString() const noexcept { return kind() == Kind::string; }
  bool isArray() const noexcept { return kind() == Kind::array; }
  bool isObject() const noexcept { return kind() == Kind::object; }

  // Typed accessors: nothing (nullptr or std::nullopt) when the value is of another case.
  // The pointers stay valid as long as this value lives unchanged.
  const std::string* stringValue() const noexcept { return std::get_if<std::string>(&value_); }
  const Array* arrayValue() const noexcept { return std::get_if<Array>(&value_); }
  const Object* objectValue() const noexcept { return std::get_if<Object>(&value_); }
  std::optional<double> doubleValue() const noexcept;
  std::optional<bool> boolValue() const noexcept;
  // The whole part (toward zero) of a finite number whose magnitude is at most 2^53;
  // nothing for larger magnitudes, infinities, NaN and other cases.
  std::optional<std::int64_t> intValue() const noexcept;

  // The member under `key` of an object; nullptr when the key is missing or this value is
  // not an object (looking a key up in an array, a string or null is not an error).
  const JSONValue* operator[](std::string_view key) const noexcept;

  // Exactly one JSON document, optionally surrounded by white space.
  static std::optional<JSONValue> parse(std::string_view text);

  // Compact UTF-8: no white space, keys ascending, "/" unescaped, whole numbers below 9e15
  // in magnitude as plain integers, other numbers as the shortest text that reads back as
  // the same double. "null" when the value holds a non-finite number anywhere.
  std::string encoded() const;
  std::string jsonString() const { return encoded(); }
  // One member or element per line, two blanks of indentation per level; same rules.
  std::string prettyString() const;

  bool operator==(const JSONValue&) const = default;

 private:
  std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_;
};

}  // namespace kelvo
