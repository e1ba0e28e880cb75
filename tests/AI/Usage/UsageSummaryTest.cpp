/*
 * Checks the way from usage entries to displayed figures: UsageTotals adds up tokens, cost and
 * models, UsageSummary sorts entries into today, this week and seven daily slots, and UsageFormat
 * turns numbers into short texts. The moment and the calendar are passed in, so results don't
 * depend on when or where the tests run. The formatting test changes the process-wide locale and
 * puts it back.
 */
#include "AI/Usage/UsageSummary.h"

#include <gtest/gtest.h>

#include <clocale>

namespace kelvo {
namespace {

const Date monday = 1'748'865'600;  // 2025-06-02T12:00:00Z, a Monday

// Sets input as the sole token count and records no cost, so a model without a known price ends up
// among the unpriced tokens.
UsageEntry entry(Date date, std::int64_t input, std::string model = "unknown",
                 UsageSource source = UsageSource::codex) {
  UsageEntry e;
  e.date = date;
  e.input = input;
  e.model = std::move(model);
  e.source = source;
  return e;
}

TEST(UsageTotals, AddsTokensCostsAndModels) {
  UsageTotals totals;
  EXPECT_EQ(totals.topModel(), std::nullopt);
  totals.add(entry(0, 1000));
  EXPECT_EQ(totals.tokens, 1000);
  EXPECT_EQ(totals.unpricedTokens, 1000);
  EXPECT_EQ(totals.cost, 0);
  EXPECT_EQ(totals.byModel.at("unknown"), 1000);

  UsageEntry recorded = entry(0, 10, "mystery", UsageSource::openCode);
  recorded.output = 5;
  // A recorded cost stands in for a price: the unknown model adds 0.25, and its 10 + 5 = 15 tokens
  // don't join the 1000 unpriced ones.
  recorded.recordedCost = 0.25;
  totals.add(recorded);
  EXPECT_EQ(totals.cost, 0.25);
  EXPECT_EQ(totals.unpricedTokens, 1000);
  EXPECT_EQ(totals.outputTokens, 5);
  EXPECT_EQ(totals.bySource.at(UsageSource::openCode), 15);
  EXPECT_EQ(totals.topModel(), "unknown");

  // Sums stop at the largest value instead of wrapping.
  totals.add(entry(0, std::numeric_limits<std::int64_t>::max()));
  EXPECT_EQ(totals.tokens, std::numeric_limits<std::int64_t>::max());
}

TEST(UsageSummary, SortsEntriesIntoDaysAndWeeks) {
  const calendar::Calendar mondayFirst(calendar::TimeZone::utc(), 2, 1);
  // Midnight of the same day. Slot 6 is today and slot 0 is six days back, so dayStart - 60 falls
  // in slot 5.
  const Date dayStart = monday - 12 * 3600;
  struct Case {
    Date date;
    bool today, week;
    int slot;  // -1: no daily slot
    bool counted;
  };
  // Half a minute ahead of now still counts, while 61 seconds ahead is dropped altogether. An
  // entry eight days old has no slot, yet its source is still listed.
  const Case cases[] = {
      {monday + 30, true, true, 6, true},
      {monday + 61, false, false, -1, false},
      {dayStart - 8 * 86400, false, false, -1, true},
      {dayStart - 60, false, false, 5, true},  // Sunday 23:59, before a Monday week start
      {dayStart, true, true, 6, true},
      {dayStart - 6 * 86400, false, false, 0, true},
  };
  for (const auto& c : cases) {
    auto summary = UsageSummary::make({entry(c.date, 7)}, monday, mondayFirst);
    EXPECT_EQ(summary.today.tokens, c.today ? 7 : 0) << c.date;
    EXPECT_EQ(summary.week.tokens, c.week ? 7 : 0) << c.date;
    for (int i = 0; i < 7; ++i) EXPECT_EQ(summary.daily[i], i == c.slot ? 7 : 0) << c.date;
    EXPECT_EQ(summary.sources.size(), c.counted ? 1u : 0u) << c.date;
    EXPECT_EQ(summary.updated, monday);
  }
  // With Sunday-first weeks, yesterday (Sunday) is in this week.
  auto sundayFirst = UsageSummary::make({entry(dayStart - 60, 7)}, monday,
                                        calendar::Calendar(calendar::TimeZone::utc(), 1, 1));
  EXPECT_EQ(sundayFirst.week.tokens, 7);
  // At 23:59:30, a line stamped ten seconds into tomorrow counts today, in no day slot.
  const Date late = dayStart + 86400 - 30;
  auto ahead = UsageSummary::make({entry(late + 40, 7)}, late, mondayFirst);
  EXPECT_EQ(ahead.today.tokens, 7);
  EXPECT_EQ(ahead.week.tokens, 7);
  EXPECT_EQ(ahead.daily, (std::array<std::int64_t, 7>{}));
}

TEST(UsageSummary, DaysFollowTheZoneAcrossDaylightSaving) {
  auto berlin = calendar::TimeZone::named("Europe/Berlin");
  // Stops before the dereference if the machine has no data for this zone.
  ASSERT_TRUE(berlin);
  // 2025-03-31T10:00:00Z; the day before had 23 hours there.
  const Date now = 1'743'415'200;
  // Now is 12:00 on Monday in Berlin, and the entry, 24.5 hours earlier, is 11:30 on Sunday. Both
  // are in summer time, so it belongs to yesterday, slot 5.
  auto summary =
      UsageSummary::make({entry(now - 86400 - 1800, 3)}, now, calendar::Calendar(*berlin, 2, 1));
  EXPECT_EQ(summary.daily[5], 3);
}

TEST(UsageFormat, TextsIgnoreTheProcessLocale) {
  // The unit is chosen before rounding, so 999999 becomes 1000K and not 1.0M. One decimal is shown
  // while the scaled number is below ten: 9999 is 9.999K, which rounds to 10.0K, but 12345 gives
  // 12K.
  const std::pair<std::int64_t, const char*> tokenCases[] = {
      {0, "0"},          {999, "999"},      {-5, "-5"},          {1000, "1.0K"},
      {1234, "1.2K"},    {9999, "10.0K"},   {12345, "12K"},      {999999, "1000K"},
      {1000000, "1.0M"}, {2500000, "2.5M"}, {123456789, "123M"}, {1500000000, "1.5B"},
  };
  // A tiny cost is told apart from an exact zero, and 150.4 loses its cents where 99.994 keeps
  // them.
  const std::pair<double, const char*> costCases[] = {
      {0.004, "<$0.01"}, {0, "$0.00"}, {99.994, "$99.99"}, {150.4, "$150"}, {-2, "$-2.00"},
  };
  // A locale with a decimal comma must not change the texts.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the text that the returned pointer refers
  // to.
  std::string saved = old ? old : "C";
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
  for (const auto& [n, text] : tokenCases) EXPECT_EQ(UsageFormat::tokens(n), text) << n;
  for (const auto& [x, text] : costCases) EXPECT_EQ(UsageFormat::cost(x), text) << x;
  std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
}  // namespace kelvo
