/*
 * Checks which app updates are held back and when the next look for updates falls due. The first
 * test drives one object through skip, ignore and forget and reads the outcome through hides and
 * checks, so its steps build on the state left by earlier ones. The schedule test hands isDue a
 * fixed clock, so the result doesn't depend on real time. The JSON test writes both types, reads
 * them back and then tries malformed text.
 */
#include "Health/UpdateRules.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo {
namespace {

TEST(UpdateRules, SkipsIgnoresAndForgets) {
  UpdateRules rules;
  EXPECT_TRUE(rules.checks("Foo"));
  EXPECT_TRUE(rules.checks(std::nullopt));
  EXPECT_FALSE(rules.hides("Foo", "1.0"));
  EXPECT_FALSE(rules.hides(std::nullopt, "1.0"));

  rules.skip("Foo", "3.1");
  struct Case {
    std::optional<std::string> key;
    const char* available;
    bool hidden;
  };
  // A skipped version hides itself and older ones, compared number by number: 3.0.9 is below 3.1,
  // 3.1.0 counts as equal to it, and 3.1.1 is newer and shows.
  const Case afterSkip[] = {
      {"Foo", "3.1", true},    {"Foo", "3.0.9", true}, {"Foo", "3.1.0", true},
      {"Foo", "3.1.1", false}, {"Bar", "1.0", false},  {std::nullopt, "3.0", false},
  };
  for (const auto& c : afterSkip) {
    EXPECT_EQ(rules.hides(c.key, c.available), c.hidden)
        << c.key.value_or("-") << " " << c.available;
  }
  rules.skip("Foo", "3.2");
  EXPECT_EQ(rules.skipped, (std::map<std::string, std::string>{{"Foo", "3.2"}}));
  rules.forget("Foo");
  EXPECT_FALSE(rules.hides("Foo", "1.0"));

  rules.ignore("Foo");
  EXPECT_FALSE(rules.checks("Foo"));
  EXPECT_TRUE(rules.checks("Bar"));
  EXPECT_TRUE(rules.checks(std::nullopt));
  rules.forget("Foo");
  EXPECT_TRUE(rules.checks("Foo"));
  // Forgetting an unknown key must leave no empty record behind, or the object would no longer
  // equal a fresh one.
  rules.forget("Never there");
  EXPECT_EQ(rules, UpdateRules{});
}

TEST(UpdateSchedule, IsDueAfterAFullPeriod) {
  using F = CleanupSchedule::Frequency;
  const double now = 1'750'000'000;
  struct Case {
    F frequency;
    std::optional<double> secondsAgo;
    bool due;
  };
  // One second short of the period is not due (86,399 for daily); the full period is. A negative
  // age puts the last check in the future, which is not due either. With no earlier check a daily
  // schedule is due at once, while off stays off.
  const Case cases[] = {
      {F::off, std::nullopt, false}, {F::off, 1e9, false},     {F::daily, std::nullopt, true},
      {F::daily, 86'399, false},     {F::daily, 86'400, true}, {F::weekly, 604'799, false},
      {F::weekly, 604'800, true},    {F::daily, -10, false},   {F::weekly, -1e6, false},
  };
  for (const auto& c : cases) {
    UpdateSchedule schedule{c.frequency, false};
    std::optional<double> last;
    if (c.secondsAgo) last = now - *c.secondsAgo;
    EXPECT_EQ(schedule.isDue(last, now), c.due)
        << toString(c.frequency) << " " << c.secondsAgo.value_or(-1);
  }
  EXPECT_FALSE(UpdateSchedule{}.isDue(std::nullopt, now));
  EXPECT_TRUE(UpdateSchedule{}.notify);
}

TEST(UpdateRules, ReadsAndWritesStrictJSON) {
  UpdateRules rules;
  rules.skip("com.b", "2.0");
  rules.skip("com.a", "1.0");
  rules.ignore("z");
  rules.ignore("y");
  // Both lists come out sorted, not in the order they were filled.
  EXPECT_EQ(rules.toJSON(), R"({"skipped":{"com.a":"1.0","com.b":"2.0"},"ignored":["y","z"]})");
  EXPECT_EQ(UpdateRules::fromJSON(rules.toJSON()), rules);
  EXPECT_EQ(UpdateRules::fromJSON(R"({"ignored":["b","a","b"],"skipped":{},"extra":1})"),
            (UpdateRules{{}, {"a", "b"}}));
  // Both members are required with the right types; one wrong value rejects the whole text.
  for (const char* bad :
       {R"({"skipped":{}})", R"({"ignored":[]})", R"({"skipped":[],"ignored":[]})",
        R"({"skipped":{"a":1},"ignored":[]})", R"({"skipped":{},"ignored":[1]})",
        R"({"skipped":null,"ignored":[]})", "[]", "", "{"}) {
    EXPECT_FALSE(UpdateRules::fromJSON(bad)) << bad;
  }

  UpdateSchedule schedule{CleanupSchedule::Frequency::weekly, false};
  EXPECT_EQ(schedule.toJSON(), R"({"frequency":"weekly","notify":false})");
  EXPECT_EQ(UpdateSchedule::fromJSON(schedule.toJSON()), schedule);
  EXPECT_EQ(UpdateSchedule::fromJSON(R"({"notify":true,"frequency":"daily"})"),
            (UpdateSchedule{CleanupSchedule::Frequency::daily, true}));
  for (const char* bad :
       {R"({"frequency":"daily"})", R"({"notify":true})", R"({"frequency":"hourly","notify":true})",
        R"({"frequency":"Daily","notify":true})", R"({"frequency":"off","notify":"yes"})",
        R"({"frequency":"off","notify":null})"}) {
    EXPECT_FALSE(UpdateSchedule::fromJSON(bad)) << bad;
  }
}

}  // namespace
}  // namespace kelvo
