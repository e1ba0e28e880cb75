// Record JSON: the one place where the core's own records (files of stores, settings,
// ledgers, values kept in a database) are written to and read from JSON text.
//
// Writing builds an `Out` (an ordered object: keys stay in field order) and `encode` turns it
// into text; reading parses the text into an `In` (a sorted map, so that looking keys up
// stays O(log n)) and hands it to a reader built from the helpers below. The two settings
// that differ between record files are options per document: how dates are written
// (seconds since 2001 as a number, or ISO 8601 text) and the layout (compact in field order,
// or pretty with sorted keys).
//
// The rules every record shares: an absent optional is a key left out, and a null reads as
// absent; unknown keys are ignored; enumerations read only their exact texts; bytes are
// strict Base64; a bare scalar is a valid document; a non-finite number cannot be written.
// Numbers are written in their shortest round-trip form ("1", "0.4", "765015900.5").
//
// Only .cpp files include this header (it brings in nlohmann-json). Pure functions, safe
// from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "Platform/Calendar.h"
#include "Platform/Geometry.h"

namespace kelvo {

namespace recordjson {

using Out = nlohmann::ordered_json;
using In = nlohmann::json;

// Seconds between 1970-01-01 and 2001-01-01, both 00:00:00 UTC.
inline constexpr double referenceDateOffset = 978307200.0;

enum class DateForm { secondsSince2001, iso8601 };
enum class Layout { compact, prettySorted };

inline constexpr int maxDepth = 512;

struct Options {
  DateForm dates = DateForm::secondsSince2001;
  Layout layout = Layout::compact;
  std::size_t maxBytes = 64u << 20;
  bool operator==(const Options&) const = default;
};

enum class ErrorKind { dataCorrupted, keyNotFound, typeMismatch, valueNotFound };

// Why a text did not decode. Thrown by the reading helpers inside a reader and caught by
// `decode`, which hands it back as a value.
class DecodeError : public std::exception {
 public:
  DecodeError(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}
  ErrorKind kind() const { return kind_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  ErrorKind kind_;
  std::string message_;
};

// A value holds a number that is not finite, which JSON cannot carry.
class EncodeError : public std::exception {
 public:
  const char* what() const noexcept override {
    return "The value cannot be written as JSON: it holds a number that is not finite.";
  }
};

// The outcome of a decode: the value, or why there is none.
template <class T>
struct Decoded {
  std::optional<T> value;
  std::optional<DecodeError> error;
  explicit operator bool() const { return value.has_value(); }
};

// ---- Writing ------------------------------------------------------------------------------

// The text of `value`; throws EncodeError when it holds NaN or an infinity anywhere.
std::string encode(const Out& value, const Options& options = {});
// The same, or nothing instead of the throw.
std::optional<std::string> tryEncode(const Out& value, const Options& options = {});
// The text of the object `head` with one more member, `key`, an array of `count` elements
// that `element(i)` makes one at a time while the text is written, so that a long list's tree
// never exists whole (building and freeing it costs more than writing it). The same text as
// `encode` of the whole tree; a member `key` of `head` is replaced. Throws EncodeError.
std::string encodeWithList(const Out& head, std::string_view key, std::size_t count,
                           const std::function<Out(std::size_t)>& element,
                           const Options& options = {});

Out writeDate(Date date, const Options& options);
// A 32-bit float written as the shortest text of the float itself ("0.4"), never of the
// double it widens to.
Out writeFloat(float value);
Out writeBytes(std::string_view bytes);
// A rectangle as [[x, y], [width, height]], its fields as they are (not standardised).
Out writeRect(const geometry::Rect& rect);

template <class T>
void putOptional(Out& object, const char* key, const std::optional<T>& value) {
  if (value) object[key] = *value;
}

// ---- Reading ------------------------------------------------------------------------------

// Parses `text` under the byte cap and the nesting cap; throws DecodeError.
In parse(std::string_view text, const Options& options = {});

// Parses and runs `reader` over the document; every failure becomes a value.
template <class T, class Reader>
Decoded<T> decode(std::string_view text, const Options& options, Reader&& reader) {
  try {
    In document = parse(text, options);
    return Decoded<T>{std::optional<T>(reader(document)), std::nullopt};
  } catch (const DecodeError& error) {
    return Decoded<T>{std::nullopt, error};
  } catch (const nlohmann::json::exception& error) {
    return Decoded<T>{std::nullopt, DecodeError(ErrorKind::dataCorrupted, error.what())};
  }
}

const In& requireObject(const In& value);
const In& requireArray(const In& value);
// The value of `key`; throws keyNotFound when missing, valueNotFound when null.
const In& required(const In& object, const char* key);
// The value of `key`, or nothing when it is missing or null.
const In* optional(const In& object, const char* key);

// Lenient readers for other programs' output, where a member of the wrong type counts as
// absent instead of failing the document: the string member `key`, and the array under `key`
// when it is an array of objects.
std::optional<std::string> stringIfPresent(const In& object, const char* key);
const In* arrayOfObjects(const In& object, const char* key);

std::string readString(const In& value);
// The string member `key`: required (throws as `required` does), or nothing when it is
// missing or null.
std::string requiredString(const In& object, const char* key);
std::optional<std::string> optionalString(const In& object, const char* key);
bool readBool(const In& value);
// Any JSON number.
double readDouble(const In& value);
float readFloat(const In& value);
// A whole number within the range of T (2 and 2.0 read as 2; 2.5 or out of range fail).
std::int64_t readInt64(const In& value);
std::uint64_t readUInt64(const In& value);
Date readDate(const In& value, const Options& options);
std::string readBytes(const In& value);
// Exactly two arrays of exactly two numbers: [[x, y], [width, height]].
geometry::Rect readRect(const In& value);

template <class Int>
Int readInteger(const In& value) {
  static_assert(std::is_integral_v<Int> && !std::is_same_v<Int, bool>);
  if constexpr (std::is_signed_v<Int>) {
    std::int64_t wide = readInt64(value);
    if (wide < std::numeric_limits<Int>::min() || wide > std::numeric_limits<Int>::max()) {
      throw DecodeError(ErrorKind::dataCorrupted, "Number does not fit.");
    }
    return static_cast<Int>(wide);
  } else {
    std::uint64_t wide = readUInt64(value);
    if (wide > std::numeric_limits<Int>::max()) {
      throw DecodeError(ErrorKind::dataCorrupted, "Number does not fit.");
    }
    return static_cast<Int>(wide);
  }
}

// An enumeration without payload: `fromString` gives the case for its exact text.
template <class Enum, class FromString>
Enum readEnum(const In& value, FromString&& fromString) {
  std::string text = readString(value);
  auto parsed = fromString(text);
  if (!parsed) {
    throw DecodeError(ErrorKind::dataCorrupted, "Cannot initialize from invalid raw value " + text);
  }
  return *parsed;
}

// An enumeration with payloads is an object of one key, the case name, holding the payload.
// Keys that are no case name are dropped; exactly one must remain.
std::pair<std::string, const In*> readOneKeyCase(const In& value,
                                                 std::span<const std::string_view> caseNames);

}  // namespace recordjson
}  // namespace kelvo
