/*
 * Checks how English date phrases are resolved against a given moment in New York time. date turns
 * a phrase into one day, while parse answers whole questions: spans between now and a day, offsets
 * from a moment, and Unix timestamps. The moment and the zone are passed in, so results do not
 * depend on when or where the tests run. Tables pair a text with its expected result, where an
 * empty optional means the text must be refused.
 */
#include "Launcher/DateMath.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvo::DateMath {
namespace {

// A zone with daylight saving is chosen because the span cases depend on days of 23 and 25 hours.
// The static is loaded on first use and shared afterwards.
const TimeZone& newYork() {
  static const TimeZone zone = *TimeZone::named("America/New_York");
  return zone;
}
// Builds an instant from New York wall-clock fields, with seconds at zero. The result is
// dereferenced unchecked, so the fields must name a real date and time.
Date at(int y, int mo, int d, int h = 0, int mi = 0) {
  return *calendar::date({y, mo, d, h, mi, 0}, newYork());
}

// preferFuture decides which year a date without one falls in: the coming occurrence when true,
// the latest past one when false.
struct DateCase {
  const char* text;
  Date now;
  bool preferFuture;
  std::optional<Date> expected;
};

// Takes a pointer range so that tables of different lengths share one loop. EXPECT_EQ lets the
// loop go on after a failure, and the message names the phrase, the moment and the direction.
void check(const DateCase* begin, const DateCase* end) {
  for (const auto* c = begin; c != end; ++c) {
    EXPECT_EQ(date(c->text, c->now, newYork(), c->preferFuture), c->expected)
        << "'" << c->text << "' at " << c->now << (c->preferFuture ? " future" : " past");
  }
}

TEST(DateMath, ResolvesFixedWordsAndNamedDays) {
  const Date sunday = at(2024, 12, 15, 10, 30);
  const Date boxingDay = at(2024, 12, 26, 9, 0);
  const Date march = at(2025, 3, 10, 9, 0);
  // Named days resolve to midnight, while "now" keeps its time of day. A holiday that falls today
  // is the answer in both directions, even in the evening: Christmas at 18:00 on the 25th is still
  // this year's. Thanksgiving is worked out as the fourth Thursday of November, the 28th in 2024
  // and the 27th in 2025.
  const DateCase cases[] = {
      {"Today", sunday, true, at(2024, 12, 15)},
      {" today ", sunday, false, at(2024, 12, 15)},
      {"TODAY", sunday, true, at(2024, 12, 15)},
      {"now", sunday, true, sunday},
      {"tomorrow", sunday, true, at(2024, 12, 16)},
      {"yesterday", sunday, true, at(2024, 12, 14)},
      {"eoy", sunday, true, at(2024, 12, 31)},
      {"end of year", sunday, false, at(2024, 12, 31)},
      {"eom", at(2025, 1, 15, 12), true, at(2025, 1, 31)},
      {"end of month", at(2024, 2, 10, 12), true, at(2024, 2, 29)},  // a leap February
      {"eom", at(2025, 2, 10, 12), true, at(2025, 2, 28)},
      {"christmas", boxingDay, true, at(2025, 12, 25)},
      {"christmas", boxingDay, false, at(2024, 12, 25)},
      {"christmas", at(2024, 12, 25, 18), true, at(2024, 12, 25)},
      {"christmas", at(2024, 12, 25, 18), false, at(2024, 12, 25)},
      {"xmas", sunday, true, at(2024, 12, 25)},
      {"new year's day", sunday, true, at(2025, 1, 1)},
      {"st. patrick's day", sunday, true, at(2025, 3, 17)},
      {"4th of july", sunday, true, at(2025, 7, 4)},
      {"Halloween", sunday, false, at(2024, 10, 31)},
      {"thanksgiving", sunday, true, at(2025, 11, 27)},
      {"thanksgiving", sunday, false, at(2024, 11, 28)},
      {"thanksgiving", at(2024, 11, 28, 20), true, at(2024, 11, 28)},
      // Still ahead this year: looking back finds last year's.
      {"thanksgiving", march, false, at(2024, 11, 28)},
      {"thanksgiving", march, true, at(2025, 11, 27)},
      {"someday", sunday, true, std::nullopt},
      {"the 5th", sunday, true, std::nullopt},
      {"", sunday, true, std::nullopt},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(DateMath, ResolvesWeekdaysFromAWednesday) {
  const Date wednesday = at(2025, 1, 15, 10, 30);
  // The 15th is itself a Wednesday. A bare weekday may mean today, but "next" moves at least one
  // day ahead, so "next wednesday" is the 22nd, and "last" at least one day back, the 8th. For
  // another weekday "next" adds no extra week: "next friday" is the 17th, the same as "friday".
  const DateCase cases[] = {
      {"friday", wednesday, true, at(2025, 1, 17)},
      {"this friday", wednesday, false, at(2025, 1, 17)},
      {"next friday", wednesday, true, at(2025, 1, 17)},
      {"last friday", wednesday, true, at(2025, 1, 10)},
      {"wednesday", wednesday, true, at(2025, 1, 15)},
      {"next wednesday", wednesday, true, at(2025, 1, 22)},
      {"last wednesday", wednesday, false, at(2025, 1, 8)},
      {"Next  Sunday", wednesday, true, at(2025, 1, 19)},
      {"the next friday", wednesday, true, std::nullopt},
      {"some friday", wednesday, true, std::nullopt},
  };
  check(std::begin(cases), std::end(cases));
}

TEST(DateMath, ResolvesWrittenDates) {
  const Date january = at(2025, 1, 15, 10, 30);
  const Date april = at(2025, 4, 15, 10, 30);
  // The direction matters only when no year is typed. In January 2025, looking back puts "Mar 3"
  // in 2024; in April, looking ahead puts "3 march" in 2026. A typed year wins over the direction,
  // so "21st march 2024" stays in the past, and a month with a year means its first day.
  const DateCase cases[] = {
      {"march 3rd", january, true, at(2025, 3, 3)},
      {"Mar 3", january, false, at(2024, 3, 3)},
      {"3 march", april, true, at(2026, 3, 3)},
      {"3/3", april, false, at(2025, 3, 3)},
      {"12/25", january, true, at(2025, 12, 25)},
      {"jan 15", january, true, at(2025, 1, 15)},
      {"jan 15", january, false, at(2025, 1, 15)},
      {"July 4th, 2025", january, true, at(2025, 7, 4)},
      {"21st march 2024", january, true, at(2024, 3, 21)},
      {"2025-06-01", january, false, at(2025, 6, 1)},
      {"june 2025", january, true, at(2025, 6, 1)},
      {"3/3/2025", january, true, at(2025, 3, 3)},
      // Two typed year digits are the year of "yy", never the year 25.
      {"3/3/25", january, true, at(2025, 3, 3)},
      {"3/3/5", january, true, std::nullopt},
      {"3/3/02025", january, true, std::nullopt},
      {"feb 29", at(2024, 1, 15), true, at(2024, 2, 29)},
      {"feb 29", january, true, std::nullopt},  // 2025 has none
      {"feb 29 2024", january, true, at(2024, 2, 29)},
      {"feb 30", january, true, std::nullopt},
      {"mar 3 2025 extra", january, true, std::nullopt},
  };
  check(std::begin(cases), std::end(cases));
}

// Spans count whole units and drop the remainder. From 15 December, New Year is 17 days away and
// gives 2 weeks, and 16 December 2020 is one day short of four years ago and gives 3. Counting
// runs from the start of today, not from the current time: at 23:59 on the 24th Christmas is still
// 1 day off, and "hours until tomorrow" at 10:30 is 24. It is 23 or 25 on the days the clocks
// change.
TEST(DateMath, AnswersSpanQuestions) {
  const Date tenBefore = at(2024, 12, 15, 10, 30);
  struct Case {
    const char* text;
    Date now;
    std::optional<Answer> expected;
  } cases[] = {
      {"How many days until Christmas?", tenBefore,
       Answer::span(10, "days", at(2024, 12, 25), false)},
      {"days until christmas", at(2024, 12, 24, 23, 59),
       Answer::span(1, "day", at(2024, 12, 25), false)},
      {"days until christmas", at(2024, 12, 25, 8),
       Answer::span(0, "days", at(2024, 12, 25), false)},
      {"days since jan 1", tenBefore, Answer::span(349, "days", at(2024, 1, 1), true)},
      {"days ago since jan 1", tenBefore, Answer::span(349, "days", at(2024, 1, 1), true)},
      {"weeks to new year", tenBefore, Answer::span(2, "weeks", at(2025, 1, 1), false)},
      {"months until 2025-06-20", tenBefore, Answer::span(6, "months", at(2025, 6, 20), false)},
      {"years since 2020-12-16", tenBefore, Answer::span(3, "years", at(2020, 12, 16), true)},
      {"days until 2024-12-01", tenBefore, Answer::span(-14, "days", at(2024, 12, 1), false)},
      {"hours until tomorrow", at(2025, 3, 9, 10),
       Answer::span(23, "hours", at(2025, 3, 10), false)},
      {"hours until tomorrow", at(2025, 11, 2, 10),
       Answer::span(25, "hours", at(2025, 11, 3), false)},
      {"hours until tomorrow", tenBefore, Answer::span(24, "hours", at(2024, 12, 16), false)},
      // In March this year's Thanksgiving is still ahead: "since" counts from last year's.
      {"days since thanksgiving", at(2025, 3, 10, 9),
       Answer::span(102, "days", at(2024, 11, 28), true)},
      {"fortnights until christmas", tenBefore, std::nullopt},
  };
  // parse takes no direction, so the wording has to supply it: "since" looks back and "until"
  // looks ahead for a day typed without a year. A full date on the other side gives a negative
  // count, as in the -14 case.
  for (const auto& c : cases) EXPECT_EQ(parse(c.text, c.now, newYork()), c.expected) << c.text;
}

TEST(DateMath, AnswersDayOffsetAndUnixQuestions) {
  // 10:30 in New York in December is 15:30 UTC, which is the 1734276600 expected for the bare
  // words.
  const Date now = at(2024, 12, 15, 10, 30);
  struct Case {
    const char* text;
    std::optional<Answer> expected;
  } cases[] = {
      {"unix time", Answer::timestamp(1734276600)},
      {"epoch", Answer::timestamp(1734276600)},
      {"Timestamp?", Answer::timestamp(1734276600)},
      {"unix 1700000000", Answer::at(1700000000)},
      {"unix 1700000000000", Answer::at(1700000000)},
      {"epoch +1.5e9", Answer::at(1.5e9)},
      {"1700000000 to date", Answer::at(1700000000)},
      {"1700 to date", std::nullopt},
      // Values that are no instant give no date.
      {"unix inf", std::nullopt},
      {"unix nan", std::nullopt},
      {"unix 1e300", std::nullopt},
      {"1e300 to date", std::nullopt},
      {"what day is christmas", Answer::at(at(2024, 12, 25))},
      {"day of 3/14", Answer::at(at(2025, 3, 14))},
      {"what day was jan 1", Answer::at(at(2025, 1, 1))},
      {"in 3 days", Answer::at(at(2024, 12, 18, 10, 30))},
      {"3 days from now", Answer::at(at(2024, 12, 18, 10, 30))},
      {"3 days later", Answer::at(at(2024, 12, 18, 10, 30))},
      {"3 days after today", Answer::at(at(2024, 12, 18, 10, 30))},
      {"2 weeks ago", Answer::at(at(2024, 12, 1, 10, 30))},
      {"in 90 min", Answer::at(at(2024, 12, 15, 12, 0))},
      {"in 2h", Answer::at(at(2024, 12, 15, 12, 30))},
      {"in 1 month", Answer::at(at(2025, 1, 15, 10, 30))},
      {"in -1 yr", Answer::at(at(2023, 12, 15, 10, 30))},
      {"now + 3h", Answer::at(at(2024, 12, 15, 13, 30))},
      {"christmas + 3 days", Answer::at(at(2024, 12, 28))},
      {"next friday - 1 week", Answer::at(at(2024, 12, 13))},
      {"2025-01-01+30d", Answer::at(at(2025, 1, 31))},
      {"in three days", std::nullopt},
      {"in 9999999999 days", std::nullopt},
      {"in 9999999999999999999999 days", std::nullopt},
      {"-9223372036854775808 days ago", std::nullopt},
      {"christmas + 2147483648 days", std::nullopt},
      {"tomorrow", std::nullopt},
      {"christmas", std::nullopt},
      {"march 3", std::nullopt},
  };
  // An offset from now keeps the time of day, so "in 3 days" lands at 10:30, whereas one from a
  // named day starts at its midnight. The 13-digit number is taken as milliseconds and gives the
  // same instant as the 10-digit one. Amounts too large must be refused without overflowing: the
  // smallest 64-bit number has no positive counterpart for "ago" to turn it into, and 2147483648
  // is one more than a 32-bit int holds. A date phrase alone is no question, so parse refuses
  // "tomorrow" although date resolves it.
  for (const auto& c : cases) EXPECT_EQ(parse(c.text, now, newYork()), c.expected) << c.text;
}

TEST(DateMath, ReadsAmountsAndUnits) {
  // The amount may touch its unit, and the longer unit has to win: "10min" is minutes and "+4 mo"
  // is months. Amounts are whole numbers, and a unit broken by a space is not joined up again.
  EXPECT_EQ(amountUnit("3d"), (std::pair<std::int64_t, DateUnit>{3, DateUnit::day}));
  EXPECT_EQ(amountUnit("10min"), (std::pair<std::int64_t, DateUnit>{10, DateUnit::minute}));
  EXPECT_EQ(amountUnit(" 2wks "), (std::pair<std::int64_t, DateUnit>{2, DateUnit::week}));
  EXPECT_EQ(amountUnit("+4 mo"), (std::pair<std::int64_t, DateUnit>{4, DateUnit::month}));
  EXPECT_EQ(amountUnit("3 d ays"), std::nullopt);
  EXPECT_EQ(amountUnit("d"), std::nullopt);
  EXPECT_EQ(amountUnit("1.5 days"), std::nullopt);
  // spanUnit also returns the singular name of the unit, from which an answer can form "day" or
  // "days". It has a vocabulary of its own: "mins" is no span unit.
  EXPECT_EQ(spanUnit("w"), (std::pair<DateUnit, std::string>{DateUnit::week, "week"}));
  EXPECT_EQ(spanUnit("mins"), std::nullopt);
  EXPECT_EQ(component("yrs"), DateUnit::year);
  EXPECT_EQ(holidays().size(), 21u);
}

TEST(DateMath, RefusesOverlongTextsAtOnce) {
  const Date now = at(2024, 12, 15, 10, 30);
  // The long run of spaces inside the phrase is the kind of input on which a backtracking pattern
  // match becomes slow.
  std::string longText = "days until " + std::string(2000, ' ') + "christmas";
  EXPECT_EQ(parse(longText, now, newYork()), std::nullopt);
  EXPECT_EQ(date(std::string(kMaxLength, ' ') + "christmas", now, newYork(), true), std::nullopt);
  // "christmas" has nine letters, so this text is exactly kMaxLength long and still accepted. The
  // limit is inclusive and counts the padding, which the longer text above shows by being refused.
  EXPECT_TRUE(date(std::string(kMaxLength - 9, ' ') + "christmas", now, newYork(), true));
  std::string manyPluses;
  while (manyPluses.size() < 1'000'000) manyPluses += "+";
  // offset is called directly, so it has to hold the limit by itself. Each plus sign is a possible
  // place to split the text, and trying a million of them would be slow.
  EXPECT_EQ(offset(manyPluses, now, newYork()), std::nullopt);
}

}  // namespace
}  // namespace kelvo::DateMath
