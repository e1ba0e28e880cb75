/*
 * Pins how loosely typed JSON members become strings, integers, doubles and dates, and how
 * SourceHealth turns its counters into a status. The loose readers take an object pointer and a
 * list of keys tried in order; an unusable member normally hands over to the next key, and nullopt
 * means no key served. The SourceHealth tests change one object step by step, so their checks
 * depend on the order of the assignments.
 */
#include "AI/Usage/Loose.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

JSONValue parsed(std::string_view text) {
  // A parse failure is recorded without ending the test, and the default value returned spares
  // callers from reading an empty optional.
  auto value = JSONValue::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value.value_or(JSONValue());
}

TEST(Loose, StringTakesTheFirstNonEmptyText) {
  JSONValue object = parsed(R"({"a":"","b":"x","c":3,"d":"y"})");
  EXPECT_EQ(loose::string(&object, {"a", "b"}), "x");
  // The number 3 is not turned into text, so the search goes past it and past the absent key to
  // "y".
  EXPECT_EQ(loose::string(&object, {"c", "missing", "d"}), "y");
  EXPECT_EQ(loose::string(&object, {"a", "c"}), std::nullopt);
  JSONValue array = parsed(R"(["x"])");
  EXPECT_EQ(loose::string(&array, {"0"}), std::nullopt);
  EXPECT_EQ(loose::string(nullptr, {"a"}), std::nullopt);
}

TEST(Loose, IntegersAreBoundedAndLocaleFree) {
  struct Case {
    const char* member;
    std::optional<std::int64_t> expected;
  };
  // Fractions are cut toward zero, so -3.5 gives -3. Text has to be a number from end to end,
  // which rules out spaces and commas. The bound is 2^53, 9007199254740992; the next case, two
  // higher, is still exact as a double, so the bound refuses it and not a rounding error.
  const Case cases[] = {
      {"\"42\"", 42},
      {"42.9", 42},
      {"-3.5", -3},
      {"1e20", std::nullopt},
      {"true", std::nullopt},
      {"\"4e2\"", 400},
      {"\"42.7\"", 42},
      {"\" 42\"", std::nullopt},
      {"\"42 \"", std::nullopt},
      {"\"1,2\"", std::nullopt},
      {"\"nan\"", std::nullopt},
      {"\"inf\"", std::nullopt},
      {"9007199254740992", 9007199254740992},
      {"9007199254740994", std::nullopt},
      {"\"1e400\"", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    JSONValue object = parsed(std::string(R"({"n":)") + c.member + "}");
    EXPECT_EQ(loose::int64(&object, {"n"}), c.expected) << c.member;
  }
  // A member that cannot be read passes the search on to the next key.
  JSONValue object = parsed(R"({"a":"x","b":7})");
  EXPECT_EQ(loose::int64(&object, {"a", "b"}), 7);
}

TEST(Loose, DoublesAreFiniteOnly) {
  JSONValue object = parsed(R"({"a":"NaN","b":"12.5","c":"inf","d":0.25})");
  EXPECT_EQ(loose::number(&object, {"a"}), std::nullopt);
  EXPECT_EQ(loose::number(&object, {"c"}), std::nullopt);
  EXPECT_EQ(loose::number(&object, {"a", "b"}), 12.5);
  EXPECT_EQ(loose::number(&object, {"d"}), 0.25);
}

TEST(Loose, DatesReadEveryFormAndStopAtNonPositiveEpochs) {
  const Date expected = 1'700'000'000;
  // All five forms name one instant: seconds, milliseconds, seconds as text, and ISO times where
  // 23:13:20+01:00 equals 22:13:20Z.
  for (const char* member : {"1700000000", "1700000000000", "\"1700000000\"",
                             "\"2023-11-14T22:13:20Z\"", "\"2023-11-14T23:13:20+01:00\""}) {
    JSONValue object = parsed(std::string(R"({"t":)") + member + "}");
    EXPECT_EQ(loose::date(&object, {"t"}), expected) << member;
  }
  struct Case {
    const char* json;
    std::optional<Date> expected;
  };
  // A number that is zero, negative or NaN ends the search, so "u" is not consulted. Text that is
  // no date, a boolean, or a time without a zone passes on to "u" instead.
  const Case cases[] = {
      {R"({"t":0,"u":1700000000})", std::nullopt},
      {R"({"t":-5,"u":1700000000})", std::nullopt},
      {R"({"t":"NaN","u":1700000000})", std::nullopt},
      {R"({"t":"yesterday","u":1700000000})", expected},
      {R"({"t":true,"u":1700000000})", expected},
      {R"({"t":"2023-11-14 22:13:20","u":1700000000})", expected},
      {R"({"t":"2023-11-14T22:13:20","u":1700000000})", expected},
      {R"({"t":"2023-11-14T22:13:20.500Z"})", expected + 0.5},
      {R"({"t":"2023-13-14T22:13:20Z"})", std::nullopt},
  };
  for (const auto& c : cases) {
    JSONValue object = parsed(c.json);
    EXPECT_EQ(loose::date(&object, {"t", "u"}), c.expected) << c.json;
  }
}

TEST(SourceHealth, StatusFollowsTheCounters) {
  SourceHealth health(AgentVendor::codex);
  EXPECT_EQ(health.status(), SourceHealth::Status::notFound);
  // Without lastRead the counters do not matter: even 50 seen records leave the source not found.
  health.seen = 50;
  EXPECT_EQ(health.status(), SourceHealth::Status::notFound);
  health.lastRead = 1;
  health.seen = 0;
  EXPECT_EQ(health.status(), SourceHealth::Status::noData);
  health.seen = 19;
  EXPECT_EQ(health.status(), SourceHealth::Status::ok);
  // With nothing understood, 19 records are still ok and the twentieth tips the status; one
  // understood record brings it back.
  health.seen = 20;
  EXPECT_EQ(health.status(), SourceHealth::Status::unrecognized);
  health.understood = 1;
  EXPECT_EQ(health.status(), SourceHealth::Status::ok);
}

TEST(SourceHealth, MergeAddsCountersAndKeepsLaterDates) {
  SourceHealth a(AgentVendor::codex);
  a.seen = 3;
  a.understood = 2;
  a.lastRead = 100;
  SourceHealth b(AgentVendor::claudeCode);
  b.seen = 4;
  b.understood = 1;
  b.newestData = 50;
  // An unset date on either side does not erase a set one.
  a.merge(b);
  EXPECT_EQ(a.vendor, AgentVendor::codex);
  EXPECT_EQ(a.seen, 7);
  EXPECT_EQ(a.understood, 3);
  EXPECT_EQ(a.lastRead, 100);
  EXPECT_EQ(a.newestData, 50);
  b.lastRead = 200;
  b.newestData = 10;
  a.merge(b);
  EXPECT_EQ(a.lastRead, 200);
  EXPECT_EQ(a.newestData, 50);
  // The sum stops at the maximum, since adding 4 here would overflow a signed integer.
  a.seen = std::numeric_limits<std::int64_t>::max();
  a.merge(b);
  EXPECT_EQ(a.seen, std::numeric_limits<std::int64_t>::max());
}

}  // namespace
}  // namespace kelvo
