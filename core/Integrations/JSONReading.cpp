/*
 * Parses an answer and looks up members by type. A lookup yields null or an empty optional both
 * for an absent member and for one of another type, so callers cannot tell the two apart. The
 * pointers returned refer into the JSONValue passed in, which must outlive them.
 */
#include "Integrations/JSONReading.h"

#include <cmath>

namespace kelvo::json {

const char* DecodingError::what() const noexcept {
  switch (kind_) {
    case Kind::missingKey:
      return "The data couldn't be read because it is missing.";
    case Kind::notJSON:
    case Kind::wrongType:
      return "The data couldn't be read because it isn't in the correct format.";
  }
  return "The data couldn't be read because it isn't in the correct format.";
}

JSONValue read(std::string_view bytes) {
  std::optional<JSONValue> value = JSONValue::parse(bytes);
  // A bare 42 is valid JSON but is refused here like broken input.
  if (!value || !(value->isObject() || value->isArray())) throw ReadError();
  return std::move(*value);
}

const std::string* text(const JSONValue& object, std::string_view key) {
  const JSONValue* member = object[key];
  return member == nullptr ? nullptr : member->stringValue();
}

const JSONValue::Object* object(const JSONValue& object, std::string_view key) {
  const JSONValue* member = object[key];
  return member == nullptr ? nullptr : member->objectValue();
}

std::optional<bool> boolean(const JSONValue& object, std::string_view key) {
  const JSONValue* member = object[key];
  return member == nullptr ? std::nullopt : member->boolValue();
}

std::optional<std::int64_t> integer(const JSONValue* value) {
  if (value == nullptr) return std::nullopt;
  std::optional<double> d = value->doubleValue();
  if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
  // -2^63 is exactly representable and allowed; 2^63 is the first double too large, hence >=. The
  // cast below would be undefined outside this range.
  if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(*d);
}

std::optional<std::vector<const JSONValue*>> objects(const JSONValue& object,
                                                     std::string_view key) {
  const JSONValue* member = object[key];
  const JSONValue::Array* list = member == nullptr ? nullptr : member->arrayValue();
  if (list == nullptr) return std::nullopt;
  std::vector<const JSONValue*> out;
  for (const auto& element : *list) {
    // One stray element rejects the whole list, while an empty list gives an empty vector, not
    // nullopt.
    if (!element.isObject()) return std::nullopt;
    out.push_back(&element);
  }
  return out;
}

}  // namespace kelvo::json
