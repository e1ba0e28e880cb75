// Lenient reading of stored JSON lists and maps of records: an element that does not decode
// costs that element only, and the number dropped is reported. The preferences form reads a
// list or map kept as bytes under a key and, when anything was dropped or nothing could be
// read, keeps a copy of the stored bytes under "<key>.unreadable" so that the damaged data
// survives until someone looks at it; the key itself is never changed here.
//
// The element type is any type nlohmann-json can read (`from_json`); an element whose reading
// throws for any reason is dropped. Documents are parsed with the core's record reader (size
// and nesting caps). Pure functions over the bytes; the preferences form is as thread-safe as
// the store passed in.
#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "Platform/Preferences.h"

namespace kelvo::LossyDecoding {

template <class T>
struct ListResult {
  std::vector<T> values;
  std::int64_t dropped = 0;  // elements present that did not decode
};

template <class T>
struct MapResult {
  std::map<std::string, T> values;
  std::int64_t dropped = 0;
};

inline constexpr std::string_view unreadableSuffix = ".unreadable";

namespace detail {

// The parsed document when it is a JSON array (or object, with `object`); nothing otherwise.
std::optional<nlohmann::json> parse(std::string_view bytes, bool object);
// Stores `bytes` under `key` followed by ".unreadable", replacing any earlier copy.
void keepUnreadable(preferences::Store& store, const std::string& key, std::string_view bytes);

template <class T>
std::optional<T> tryDecode(const nlohmann::json& element) {
  try {
    return element.get<T>();
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace detail

// The elements of a JSON array that decode, in order; nothing when the bytes are not a JSON
// array.
template <class T>
std::optional<ListResult<T>> array(std::string_view bytes) {
  auto document = detail::parse(bytes, false);
  if (!document) return std::nullopt;
  ListResult<T> result;
  result.values.reserve(document->size());
  for (const nlohmann::json& element : *document) {
    if (auto value = detail::tryDecode<T>(element)) {
      result.values.push_back(std::move(*value));
    } else {
      ++result.dropped;
    }
  }
  return result;
}

// The members of a JSON object whose values decode; nothing when the bytes are not a JSON
// object.
template <class T>
std::optional<MapResult<T>> dictionary(std::string_view bytes) {
  auto document = detail::parse(bytes, true);
  if (!document) return std::nullopt;
  MapResult<T> result;
  for (const auto& [key, element] : document->items()) {
    if (auto value = detail::tryDecode<T>(element)) {
      result.values.insert_or_assign(key, std::move(*value));
    } else {
      ++result.dropped;
    }
  }
  return result;
}

// The list stored as bytes under `key`: nothing (and nothing written) when there are no bytes;
// nothing when they are not a JSON array, and the bytes kept under "<key>.unreadable"; else the
// elements that decode, the bytes kept there too when any element was dropped.
template <class T>
std::optional<std::vector<T>> lossyArray(preferences::Store& store, const std::string& key) {
  auto bytes = store.bytes(key);
  if (!bytes) return std::nullopt;
  auto result = array<T>(*bytes);
  if (!result || result->dropped > 0) detail::keepUnreadable(store, key, *bytes);
  if (!result) return std::nullopt;
  return std::move(result->values);
}

// The same for a map stored as a JSON object.
template <class T>
std::optional<std::map<std::string, T>> lossyDictionary(preferences::Store& store,
                                                        const std::string& key) {
  auto bytes = store.bytes(key);
  if (!bytes) return std::nullopt;
  auto result = dictionary<T>(*bytes);
  if (!result || result->dropped > 0) detail::keepUnreadable(store, key, *bytes);
  if (!result) return std::nullopt;
  return std::move(result->values);
}

}  // namespace kelvo::LossyDecoding
