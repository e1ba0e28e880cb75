// Coding of JSONValue as a field of records that are read and written with nlohmann::json.
//
// Writing gives the same JSON as JSONValue's own writer (a value holding a non-finite number
// is null as a whole). Reading accepts any JSON value (null, boolean, number, string, array,
// object) under JSONValue's rules: invalid UTF-8 in texts becomes U+FFFD, numbers are doubles,
// and nesting deeper than JSONValue::maxDepth fails with nlohmann::json::other_error.
// Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include "AI/JSONValue.h"

namespace nlohmann {

template <>
struct adl_serializer<kelvo::JSONValue> {
  static void to_json(json& j, const kelvo::JSONValue& value) { j = json::parse(value.encoded()); }

  static void from_json(const json& j, kelvo::JSONValue& value) {
    auto parsed = kelvo::JSONValue::parse(j.dump(-1, ' ', false, json::error_handler_t::replace));
    if (!parsed) throw json::other_error::create(501, "JSON value nested too deeply", &j);
    value = std::move(*parsed);
  }
};

}  // namespace nlohmann
