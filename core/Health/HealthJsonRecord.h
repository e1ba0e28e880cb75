// Reading stored health values through the record JSON layer. Only .cpp files include this
// header (it brings in nlohmann-json).
#pragma once

#include <string_view>
#include <utility>

#include "Health/HealthJson.h"
#include "Platform/RecordJson.h"

namespace kelvo::healthjson {

// A fault found at a known key, thrown by a reader and kept with its key.
struct KeyedError {
  HealthJsonError::Kind kind;
  const char* key;
  const char* message;
};

inline HealthJsonError::Kind kindOf(recordjson::ErrorKind kind) {
  switch (kind) {
    case recordjson::ErrorKind::keyNotFound:
      return HealthJsonError::Kind::keyNotFound;
    case recordjson::ErrorKind::typeMismatch:
      return HealthJsonError::Kind::typeMismatch;
    case recordjson::ErrorKind::valueNotFound:
      return HealthJsonError::Kind::valueNotFound;
    case recordjson::ErrorKind::dataCorrupted:
      break;
  }
  return HealthJsonError::Kind::dataCorrupted;
}

// Runs `reader` over the parsed document; every failure comes back as a value.
template <class T, class Reader>
HealthDecoded<T> decode(std::string_view text, Reader&& reader) {
  try {
    auto decoded = recordjson::decode<T>(text, recordjson::Options{}, std::forward<Reader>(reader));
    if (decoded) return {std::move(decoded.value), std::nullopt};
    const recordjson::DecodeError& error = *decoded.error;
    return {std::nullopt, HealthJsonError{kindOf(error.kind()), "", error.what()}};
  } catch (const KeyedError& error) {
    return {std::nullopt, HealthJsonError{error.kind, error.key, error.message}};
  }
}

}  // namespace kelvo::healthjson
