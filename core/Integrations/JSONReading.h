// Reading the answers of web services: the reader "with no options" (a JSON object or list at
// the top level, nothing else) and typed lookups that count a value only when it has the
// expected JSON type. Pure; safe from any thread.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AI/JSONValue.h"

namespace kelvo::json {

// The bytes are not one JSON document, or it is a bare scalar.
class ReadError : public std::exception {
 public:
  const char* what() const noexcept override {
    return "The data couldn't be read because it isn't in the correct format.";
  }
};

// A JSON value could not be decoded into the type asked for.
class DecodingError : public std::exception {
 public:
  enum class Kind { notJSON, missingKey, wrongType };
  explicit DecodingError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  const char* what() const noexcept override;
  bool operator==(const DecodingError& other) const { return kind_ == other.kind_; }

 private:
  Kind kind_;
};

// An object or a list; throws ReadError otherwise. Nesting is capped at JSONValue::maxDepth.
JSONValue read(std::string_view bytes);

const std::string* text(const JSONValue& object, std::string_view key);
const JSONValue::Object* object(const JSONValue& object, std::string_view key);
std::optional<bool> boolean(const JSONValue& object, std::string_view key);
// A number that is finite, whole and within the 64-bit range.
std::optional<std::int64_t> integer(const JSONValue* value);
// A list whose elements are all objects; a list holding anything else counts as missing.
std::optional<std::vector<const JSONValue*>> objects(const JSONValue& object, std::string_view key);

}  // namespace kelvo::json
