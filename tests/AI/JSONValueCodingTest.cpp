/*
 * Checks that a JSONValue can be a field of a struct that nlohmann::json reads and writes, and how
 * text, numbers and nesting that do not fit are handled.
 */
#include "AI/JSONValueCoding.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo {
namespace {

struct Record {
  std::string name;
  JSONValue payload;
};

void to_json(nlohmann::json& j, const Record& r) {
  j = nlohmann::json{{"name", r.name}, {"payload", r.payload}};
}
// The library finds this pair by argument-dependent lookup, so both must stay in the namespace of
// Record. at throws when a key is absent.
void from_json(const nlohmann::json& j, Record& r) {
  j.at("name").get_to(r.name);
  j.at("payload").get_to(r.payload);
}

TEST(JSONValueCodingTest, RecordsCarryAnyJSONValueField) {
  struct Case {
    std::string json;
    JSONValue expected;
  } cases[] = {
      {"null", JSONValue()},
      {"true", JSONValue(true)},
      {"-3", JSONValue(-3)},
      {"2.5", JSONValue(2.5)},
      {"\"t\\u00e9\"", JSONValue("t\xC3\xA9")},
      {"[1,[],{}]", JSONValue::array({1, JSONValue::array({}), JSONValue::object({})})},
      {R"({"b":{"c":null},"a":"/"})",
       JSONValue::object({{"a", "/"}, {"b", JSONValue::object({{"c", nullptr}})}})},
  };
  for (const auto& c : cases) {
    auto record = nlohmann::json::parse(R"({"name":"n","payload":)" + c.json + "}").get<Record>();
    EXPECT_EQ(record.payload, c.expected) << c.json;
    nlohmann::json written = record;
    EXPECT_EQ(written.at("payload").get<JSONValue>(), c.expected) << c.json;
  }
  // One NaN turns the whole payload into null, not just its array element.
  nlohmann::json nan = Record{"n", JSONValue::array({std::numeric_limits<double>::quiet_NaN()})};
  EXPECT_TRUE(nan.at("payload").is_null());
}

TEST(JSONValueCodingTest, InvalidTextIsRepairedAndDeepNestingFails) {
  nlohmann::json text = std::string("a\xFF");
  EXPECT_EQ(text.get<JSONValue>(), JSONValue("a\xEF\xBF\xBD"));

  nlohmann::json deep = nlohmann::json::array();
  // The innermost empty array is already one level, so maxDepth wraps make maxDepth + 1 levels,
  // one too many.
  for (int i = 0; i < JSONValue::maxDepth; ++i) deep = nlohmann::json::array({deep});
  EXPECT_THROW(deep.get<JSONValue>(), nlohmann::json::other_error);
}

}  // namespace
}  // namespace kelvo
