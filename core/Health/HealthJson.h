// The outcome of reading a stored health value (a metric history, a health fix): the value,
// or why there is none. Plain values; any thread.
#pragma once

#include <optional>
#include <string>

namespace kelvo {

// Why a stored health value did not read.
struct HealthJsonError {
  enum class Kind { dataCorrupted, keyNotFound, typeMismatch, valueNotFound };
  Kind kind = Kind::dataCorrupted;
  std::string key;  // the key the fault was found at, when known ("t" for a length mismatch)
  std::string message;
  bool operator==(const HealthJsonError&) const = default;
};

template <class T>
struct HealthDecoded {
  std::optional<T> value;
  std::optional<HealthJsonError> error;
  explicit operator bool() const { return value.has_value(); }
};

}  // namespace kelvo
