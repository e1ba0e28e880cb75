/*
 * Checks the parsers that turn limit percentages from outside sources into a LimitReading: the
 * samples of the Claude desktop app, and the answers for Claude and Codex. In each case the input
 * is JSON text or a parsed value plus a current time, and the result is a reading with windows or
 * no value. The cases settle which of several spellings wins, how old data may be, and which
 * percentages count as numbers.
 */
#include "AI/Usage/LimitParsers.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

const Date nowLimitParsers = 1'700'003'600;  // an hour after the samples below
using KindLimitParsers = LimitWindow::Kind;

// Reports text that does not parse but carries on with a default value, so the mistake shows up as
// a failure of its own beside those that follow.
JSONValue json(std::string_view text) {
  auto value = JSONValue::parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(JSONValue());
}

TEST(ClaudeDesktopLimits, PicksTheNewestSampleAndItsWindows) {
  auto reading = ClaudeDesktopLimits::parse(
      R"({"samples":[{"t":1700000000,"u":{"fh":10}},
                     {"t":"2023-11-14T22:13:20Z","u":{"fh":"abc","five_hour":30,"sd":130,"so":"5","sn":null}},
                     {"t":1700000000000,"u":{"fh":99}}]})",
      nowLimitParsers);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->source, LimitReading::Source::desktopApp);
  EXPECT_EQ(reading->vendor, AgentVendor::claudeCode);
  EXPECT_EQ(reading->observedAt, 1'700'000'000);
  // The text time equals the first sample's; of equal times the first in the file wins.
  ASSERT_EQ(reading->windows.size(), 1u);
  EXPECT_EQ(reading->windows[0], LimitWindow(KindLimitParsers::session, 10, std::nullopt, 300));

  // A t of 0 is not passed over in favour of time, or the first sample would win with 1700000500.
  // A t that cannot be read as a date does give way, and time may be digits in a string. In the
  // same way "abc" gives way to five_hour, and 130 is cut to 100.
  auto later = ClaudeDesktopLimits::parse(
      R"([{"t":0,"time":1700000500,"u":{"fh":1}},
          {"t":"yesterday","time":"1700000100","u":{"fh":"abc","five_hour":30,"sd":130,"so":"5"}}])",
      nowLimitParsers);
  ASSERT_TRUE(later);
  EXPECT_EQ(later->observedAt, 1'700'000'100);
  EXPECT_EQ(later->windows,
            (std::vector<LimitWindow>{
                LimitWindow(KindLimitParsers::session, 30, std::nullopt, 300),
                LimitWindow(KindLimitParsers::weekly, 100, std::nullopt, 10080),
                LimitWindow(KindLimitParsers::weeklyModel, 5, std::nullopt, 10080, "Opus")}));
}

TEST(ClaudeDesktopLimits, RefusesWhatDoesNotFit) {
  const std::string sample = R"({"t":1700000000,"u":{"sd":5,"fh":7}})";
  struct Case {
    std::string bytes;
    Date now;
    std::optional<std::size_t> windows;
  };
  // Each window has an age limit of its own. After six hours the five-hour window is gone and the
  // weekly one stays; at 604,800 seconds, seven days, that goes too and no reading is left, while
  // one second less keeps it. A null u hides usage, which is read only when u is missing.
  const Case cases[] = {
      {"[" + sample + "]", 1'700'000'000 + 6 * 3600, 1},  // six hours: no session window
      {"[" + sample + "]", 1'700'000'000 + 604'800, std::nullopt},
      {"[" + sample + "]", 1'700'000'000 + 604'799, 1},
      {R"({"other":[]})", nowLimitParsers, std::nullopt},
      {R"([{"t":1700000000,"u":null,"usage":{"sd":5}}])", nowLimitParsers, std::nullopt},
      {R"([{"t":1700000000,"usage":{"sd":5}}])", nowLimitParsers, 1},
      {R"([{"t":1700000000,"u":{"x":1}}])", nowLimitParsers, std::nullopt},
      {"[1, \"x\", null]", nowLimitParsers, std::nullopt},
      {"not json", nowLimitParsers, std::nullopt},
  };
  for (const auto& c : cases) {
    auto reading = ClaudeDesktopLimits::parse(c.bytes, c.now);
    ASSERT_EQ(reading.has_value(), c.windows.has_value()) << c.bytes;
    if (reading) {
      EXPECT_EQ(reading->windows.size(), *c.windows) << c.bytes;
    }
  }
  // The size cap holds on the bytes handed in, whatever they hold.
  std::string padded = "[" + sample + "]";
  // Spaces after the array do not change the JSON, so only the size decides: exactly maxBytes
  // passes, one byte more is refused.
  padded.resize(ClaudeDesktopLimits::maxBytes, ' ');
  EXPECT_TRUE(ClaudeDesktopLimits::parse(padded, nowLimitParsers));
  padded += ' ';
  EXPECT_FALSE(ClaudeDesktopLimits::parse(padded, nowLimitParsers));
}

TEST(VendorLimitParser, ReadsTheClaudeAnswer) {
  // The answer lies two response wrappers deep, and the empty plan gives way to subscription_type.
  // The fetch time in milliseconds becomes 1,700,003,550, which is 50 seconds old and within the
  // 120 allowed. Inside a window a null utilization gives way to used_percent, unlike a null
  // window, which hides its other spelling.
  auto reading = VendorLimitParser::claude(
      json(
          R"({"response":{"response":{"plan":"","subscription_type":"max","fetchedAtMs":1700003550000,
              "rate_limits":{"five_hour":null,"fiveHour":{"usedPercent":"12.5"},
                             "seven_day":{"utilization":null,"used_percent":40,"resets_at":"2023-11-20T00:00:00Z"},
                             "sevenDayOpus":{"utilization":"x"},"seven_day_sonnet":{"utilization":7}}}}})"),
      nowLimitParsers, 120);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->source, LimitReading::Source::vendorCLI);
  EXPECT_EQ(reading->plan, "max");
  EXPECT_EQ(reading->observedAt, 1'700'003'550);
  // The null snake-case member hides its camel-case twin.
  EXPECT_EQ(reading->windows,
            (std::vector<LimitWindow>{
                LimitWindow(KindLimitParsers::weekly, 40, 1'700'438'400, 10080),
                LimitWindow(KindLimitParsers::weeklyModel, 7, std::nullopt, 10080, "Sonnet")}));

  auto camel = VendorLimitParser::claude(
      json(R"({"rateLimits":{"fiveHour":{"usedPercent":"12.5"}}})"), nowLimitParsers, 120);
  ASSERT_TRUE(camel);
  // Without a fetch time the reading is dated with the current time and so passes the age check.
  EXPECT_EQ(camel->observedAt, nowLimitParsers);
  EXPECT_EQ(
      camel->windows,
      (std::vector<LimitWindow>{LimitWindow(KindLimitParsers::session, 12.5, std::nullopt, 300)}));

  // 1,700,003,479 is 121 seconds before the current time and refused; the next case is exactly 120
  // seconds old and accepted.
  EXPECT_FALSE(VendorLimitParser::claude(
      json(R"({"fetchedAtMs":1700003479000,"usage":{"five_hour":{"utilization":1}}})"),
      nowLimitParsers, 120));
  EXPECT_TRUE(VendorLimitParser::claude(
      json(R"({"fetchedAtMs":1700003480000,"usage":{"five_hour":{"utilization":1}}})"),
      nowLimitParsers, 120));
  // A plan alone makes no reading: the leading space spoils the number, an array is no window, and
  // nothing else is left.
  EXPECT_FALSE(VendorLimitParser::claude(
      json(R"({"plan":"pro","usage":{"five_hour":{"utilization":" 1"},"seven_day":[]}})"),
      nowLimitParsers, 120));
  EXPECT_FALSE(VendorLimitParser::claude(json(R"({"other":{}})"), nowLimitParsers, 120));
}

TEST(VendorLimitParser, ReadsTheCodexResult) {
  // The entry under rateLimitsByLimitId is preferred to the general rateLimits, so 20 is expected
  // and not 90.
  auto reading = VendorLimitParser::codex(json(R"({"planType":"","plan_type":"plus",
               "rateLimitsByLimitId":{"codex":{"primary":{"usedPercent":20,"windowDurationMins":300}}},
               "rateLimits":{"primary":{"usedPercent":90}}})"),
                                          nowLimitParsers);
  ASSERT_TRUE(reading);
  EXPECT_EQ(reading->source, LimitReading::Source::vendorCLI);
  EXPECT_EQ(reading->vendor, AgentVendor::codex);
  EXPECT_EQ(reading->plan, "plus");
  EXPECT_EQ(reading->observedAt, nowLimitParsers);
  ASSERT_EQ(reading->windows.size(), 1u);
  EXPECT_EQ(reading->windows[0].usedPercent, 20);
  // The windows may also stand at the top level. Without a length, the secondary place makes this
  // one weekly.
  auto bare =
      VendorLimitParser::codex(json(R"({"secondary":{"used_percent":"3"}})"), nowLimitParsers);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->windows.at(0).kind, KindLimitParsers::weekly);
  EXPECT_FALSE(VendorLimitParser::codex(json(R"({"rateLimits":{}})"), nowLimitParsers));
}

TEST(VendorLimitParser, CamelCaseAndPercentages) {
  EXPECT_EQ(VendorLimitParser::camel("seven_day_opus"), "sevenDayOpus");
  // Leading, doubled and trailing underscores vanish, and the first word stays in lower case
  // whatever stood before it.
  EXPECT_EQ(VendorLimitParser::camel("__five__hour_"), "fiveHour");
  EXPECT_EQ(VendorLimitParser::camel("x"), "x");
  struct Case {
    std::string json;
    std::optional<double> value;
  };
  // The whole string must be a finite number. A space on either side or a decimal comma refuses
  // it, a sign is allowed, 1e400 is too large for a double, and true is not taken as 1. The range
  // is not cut here: -4 comes back as it is.
  const Case cases[] = {{"42", 42},
                        {R"("42.5")", 42.5},
                        {R"(" 4")", std::nullopt},
                        {R"("4 ")", std::nullopt},
                        {R"("+4")", 4},
                        {R"("-4")", -4},
                        {R"("1e400")", std::nullopt},
                        {R"("nan")", std::nullopt},
                        {R"("1,5")", std::nullopt},
                        {"true", std::nullopt},
                        {"null", std::nullopt}};
  for (const auto& c : cases) {
    JSONValue value = json(c.json);
    EXPECT_EQ(VendorLimitParser::percentage(&value), c.value) << c.json;
  }
}

}  // namespace
}  // namespace kelvo
