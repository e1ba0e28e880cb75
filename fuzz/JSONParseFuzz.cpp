// Parses arbitrary bytes as JSON; whatever parses must write out and read back as an equal
// value, and both writers must give valid, re-parsable text. A parsed value must also write
// exactly as the same value built by code (whose strings the writer checks in full), and each
// number exactly as std::to_chars writes it (whole numbers below 9e15 as integers). Copies
// and moves of it outlive it.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "AI/JSONValue.h"

namespace {

using kelvo::JSONValue;

JSONValue rebuilt(const JSONValue& v) {
  switch (v.kind()) {
    case JSONValue::Kind::string:
      return JSONValue(std::string(*v.stringValue()));
    case JSONValue::Kind::array: {
      JSONValue::Array elements;
      for (const auto& e : *v.arrayValue()) elements.push_back(rebuilt(e));
      return JSONValue(std::move(elements));
    }
    case JSONValue::Kind::object: {
      JSONValue::Object members;
      for (const auto& [key, member] : *v.objectValue()) members[key] = rebuilt(member);
      return JSONValue(std::move(members));
    }
    default:
      return v;
  }
}

void checkNumbers(const JSONValue& v) {
  if (auto d = v.doubleValue()) {
    std::string expected;
    if (std::fabs(*d) < 9e15 && static_cast<double>(static_cast<std::int64_t>(*d)) == *d) {
      expected = std::to_string(static_cast<std::int64_t>(*d));
    } else {
      char buffer[64];
      expected.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, *d).ptr);
    }
    if (v.encoded() != expected) std::abort();
  } else if (const auto* a = v.arrayValue()) {
    for (const auto& e : *a) checkNumbers(e);
  } else if (const auto* o = v.objectValue()) {
    for (const auto& [key, member] : *o) checkNumbers(member);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = JSONValue::parse(text);
  if (!value) return 0;
  auto compact = JSONValue::parse(value->encoded());
  auto pretty = JSONValue::parse(value->prettyString());
  if (!compact || !pretty) std::abort();
  // NaN cannot come from a parse, so a round trip must give an equal value.
  if (!(*compact == *value) || !(*pretty == *value)) std::abort();
  if (compact->encoded() != value->encoded()) std::abort();
  if (rebuilt(*value).encoded() != value->encoded()) std::abort();
  if (rebuilt(*value).prettyString() != value->prettyString()) std::abort();
  checkNumbers(*value);
  // Copies and moves of a parsed tree, whose containers may be freed without a visit of their
  // elements, outlive it intact (the sanitizers see a double free or a leak).
  const JSONValue expected = rebuilt(*value);
  JSONValue copy = *value;
  JSONValue moved = std::move(*value);
  value.reset();
  if (!(copy == expected) || !(moved == expected)) std::abort();
  return 0;
}
