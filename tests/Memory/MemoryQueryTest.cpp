/*
 * Checks how a typed phrase is split into search terms, a kind and a date window. The parser gets
 * the current instant and the calendar as arguments, so the tests fix both and the results do not
 * depend on the clock or locale of the machine. Most phrases sit in one table whose rows are
 * parsed and compared in a loop; separate tests cover the limit on terms, empty queries, unusable
 * instants and a day shortened by a clock change. Expected windows are written as local calendar
 * days and turned into instants by the same helper that builds the current time.
 */
#include "Memory/MemoryQuery.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelvo {
namespace {

using calendar::Calendar;
using calendar::DateInterval;
using calendar::TimeZone;

// With hour left at 0 a Day means local midnight, which is where nearly all expected windows start
// and end.
struct Day {
  int y, m, d, hour = 0;
};

// Reads the day as local time in the calendar's zone, so the same Day can map to different
// instants under different zones. A day that has no valid instant fails at value() and does not
// yield a made-up date.
Date at(const Calendar& cal, Day day) {
  return calendar::date({day.y, day.m, day.d, day.hour, 0, 0}, cal.zone()).value();
}

// The calendar is a function-local static, so the pointer stored in each table row stays valid for
// the whole run.
const Calendar& sundayFirst() {
  static const Calendar cal{TimeZone::named("Europe/Berlin").value(), 1, 1};
  return cal;
}
const Calendar& mondayFirst() {
  static const Calendar cal{TimeZone::named("Europe/Berlin").value(), 2, 4};
  return cal;
}

// Thursday 12 June 2025, mid-afternoon.
constexpr Day kThursday{2025, 6, 12, 15};

// One phrase and what it should parse to. start, end and label belong together: end and label are
// read without a check once start is set, so a row with a start must fill in both. Rows without a
// window leave the label null, and it is then not looked at.
struct Case {
  const char* phrase;
  Day now;
  const Calendar* cal;
  std::vector<std::string> terms;
  std::optional<MemoryKind> kind;
  std::optional<Day> start;  // no window when absent
  std::optional<Day> end;
  const char* label;
};

// The first date phrase and the first kind word win, and later ones stay as ordinary terms: "today
// yesterday" gives today's window with the term "yesterday", and "copied voice note" is a clip
// with the terms "voice" and "note". The word "answer" sets the kind and remains a term as well.
// "may" is read as a month after "from", "in" or "during"; elsewhere it is a plain word.
TEST(MemoryQueryParser, PhrasesTermsKindsAndWindows) {
  // Both calendars are needed because the first weekday moves week windows. From Thursday 12 June,
  // "last week" runs from 1 to 8 June when weeks start on Sunday and from 2 to 9 June when they
  // start on Monday.
  const Calendar* sun = &sundayFirst();
  const Calendar* mon = &mondayFirst();
  // Windows are half-open, so an end of 11 June still covers all of 10 June. Up to three days ago
  // means that exact day. Beyond that the window spans two days either side: 4 days before 12 June
  // is 8 June, giving 6 June up to 11 June, and 2 weeks ago is 29 May, giving 27 May up to 1 June.
  // Counts of 0, of 400 and above, or too long for an integer are no date at all, and their words
  // stay as terms. "This week" and "this month" stop at the end of today, while a named month such
  // as "june" runs to its own end.
  const Case cases[] = {
      // The worked examples.
      {"screenshot of the invoice from last tuesday",
       kThursday,
       sun,
       {"invoice"},
       MemoryKind::screenshot,
       Day{2025, 6, 10},
       Day{2025, 6, 11},
       "Tuesday"},
      {"what did claude answer about rate limits yesterday",
       kThursday,
       sun,
       {"answer", "rate", "limits"},
       MemoryKind::answer,
       Day{2025, 6, 11},
       Day{2025, 6, 12},
       "Yesterday"},
      {"voice note from may",
       kThursday,
       sun,
       {},
       MemoryKind::voiceNote,
       Day{2025, 5, 1},
       Day{2025, 6, 1},
       "May"},
      // Simple windows.
      {"today yesterday",
       kThursday,
       sun,
       {"yesterday"},
       {},
       Day{2025, 6, 12},
       Day{2025, 6, 13},
       "Today"},
      {"this morning",
       kThursday,
       sun,
       {},
       {},
       Day{2025, 6, 12},
       Day{2025, 6, 12, 12},
       "This morning"},
      {"last week yesterday",
       kThursday,
       mon,
       {"yesterday"},
       {},
       Day{2025, 6, 2},
       Day{2025, 6, 9},
       "Last week"},
      // Weeks start on the calendar's first weekday.
      {"this week", kThursday, sun, {}, {}, Day{2025, 6, 8}, Day{2025, 6, 13}, "This week"},
      {"this week", kThursday, mon, {}, {}, Day{2025, 6, 9}, Day{2025, 6, 13}, "This week"},
      {"this week",
       Day{2025, 6, 9, 8},
       mon,
       {},
       {},
       Day{2025, 6, 9},
       Day{2025, 6, 10},
       "This week"},
      {"last week", kThursday, sun, {}, {}, Day{2025, 6, 1}, Day{2025, 6, 8}, "Last week"},
      {"last week", kThursday, mon, {}, {}, Day{2025, 6, 2}, Day{2025, 6, 9}, "Last week"},
      {"this month", kThursday, sun, {}, {}, Day{2025, 6, 1}, Day{2025, 6, 13}, "This month"},
      {"last month", kThursday, sun, {}, {}, Day{2025, 5, 1}, Day{2025, 6, 1}, "Last month"},
      {"last month",
       Day{2025, 1, 15},
       sun,
       {},
       {},
       Day{2024, 12, 1},
       Day{2025, 1, 1},
       "Last month"},
      // Days and weeks ago.
      {"1 day ago", kThursday, sun, {}, {}, Day{2025, 6, 11}, Day{2025, 6, 12}, "1 day ago"},
      {"3 days ago", kThursday, sun, {}, {}, Day{2025, 6, 9}, Day{2025, 6, 10}, "3 days ago"},
      {"4 days ago", kThursday, sun, {}, {}, Day{2025, 6, 6}, Day{2025, 6, 11}, "4 days ago"},
      {"2 weeks ago", kThursday, sun, {}, {}, Day{2025, 5, 27}, Day{2025, 6, 1}, "2 weeks ago"},
      {"399 days ago", kThursday, sun, {}, {}, Day{2024, 5, 7}, Day{2024, 5, 12}, "399 days ago"},
      {"007 days ago", kThursday, sun, {}, {}, Day{2025, 6, 3}, Day{2025, 6, 8}, "7 days ago"},
      {"000000000000000000000000000003 days ago",
       kThursday,
       sun,
       {},
       {},
       Day{2025, 6, 9},
       Day{2025, 6, 10},
       "3 days ago"},
      {"400 days ago", kThursday, sun, {"400", "days"}, {}, {}, {}, nullptr},
      {"0 days ago", kThursday, sun, {"0", "days"}, {}, {}, {}, nullptr},
      {"123456789012345678901234567890 days ago",
       kThursday,
       sun,
       {"123456789012345678901234567890", "days"},
       {},
       {},
       {},
       nullptr},
      {"99999999999999999999 weeks",
       kThursday,
       sun,
       {"99999999999999999999", "weeks"},
       {},
       {},
       {},
       nullptr},
      {"٣ days ago", kThursday, sun, {"٣", "days"}, {}, {}, {}, nullptr},
      {"3 ago", kThursday, sun, {"3"}, {}, {}, {}, nullptr},
      // Weekdays: the most recent such day strictly before today.
      {"tuesday", kThursday, sun, {}, {}, Day{2025, 6, 10}, Day{2025, 6, 11}, "Tuesday"},
      {"thursday", kThursday, sun, {}, {}, Day{2025, 6, 5}, Day{2025, 6, 6}, "Thursday"},
      {"monday", Day{2025, 6, 9, 10}, mon, {}, {}, Day{2025, 6, 2}, Day{2025, 6, 3}, "Monday"},
      {"friday", kThursday, mon, {}, {}, Day{2025, 6, 6}, Day{2025, 6, 7}, "Friday"},
      {"last report", kThursday, sun, {"last", "report"}, {}, {}, {}, nullptr},
      // Months, and the guarded "may".
      {"march report", kThursday, sun, {"report"}, {}, Day{2025, 3, 1}, Day{2025, 4, 1}, "March"},
      {"in may", Day{2025, 3, 15}, sun, {}, {}, Day{2024, 5, 1}, Day{2024, 6, 1}, "May"},
      {"december", Day{2025, 1, 15}, sun, {}, {}, Day{2024, 12, 1}, Day{2025, 1, 1}, "December"},
      {"june", kThursday, sun, {}, {}, Day{2025, 6, 1}, Day{2025, 7, 1}, "June"},
      {"may invoice", kThursday, sun, {"may", "invoice"}, {}, {}, {}, nullptr},
      {"invoice may", kThursday, sun, {"invoice", "may"}, {}, {}, {}, nullptr},
      {"during may", kThursday, sun, {}, {}, Day{2025, 5, 1}, Day{2025, 6, 1}, "May"},
      // Folding and splitting.
      {"Réunion", kThursday, sun, {"reunion"}, {}, {}, {}, nullptr},
      {"e-mail", kThursday, sun, {"e", "mail"}, {}, {}, {}, nullptr},
      {"don't", kThursday, sun, {"don", "t"}, {}, {}, {}, nullptr},
      {"ＦＵＬＬ width", kThursday, sun, {"ｆｕｌｌ", "width"}, {}, {}, {}, nullptr},
      {"A b I c", kThursday, sun, {"b", "c"}, {}, {}, {}, nullptr},
      // Kind words.
      {"screen shot of the error",
       kThursday,
       sun,
       {"error"},
       MemoryKind::screenshot,
       {},
       {},
       nullptr},
      {"shot of the error", kThursday, sun, {"error"}, MemoryKind::screenshot, {}, {}, nullptr},
      {"screenshot of a screen",
       kThursday,
       sun,
       {"screen"},
       MemoryKind::screenshot,
       {},
       {},
       nullptr},
      {"copied voice note", kThursday, sun, {"voice", "note"}, MemoryKind::clip, {}, {}, nullptr},
      {"dictated", kThursday, sun, {}, MemoryKind::voiceNote, {}, {}, nullptr},
  };
  for (const auto& c : cases) {
    // Rows share the expectations below, so the trace is what tells which phrase failed.
    SCOPED_TRACE(c.phrase);
    const MemoryQuery q = MemoryQueryParser::parse(c.phrase, at(*c.cal, c.now), *c.cal);
    EXPECT_EQ(q.raw, c.phrase);
    EXPECT_EQ(q.terms, c.terms);
    EXPECT_EQ(q.kind, c.kind);
    std::string joined;
    // semanticText must be the remaining terms joined by single spaces, without kind or date
    // words: the claude row gives "answer rate limits".
    for (const auto& t : c.terms) joined += (joined.empty() ? "" : " ") + t;
    EXPECT_EQ(q.semanticText, joined);
    if (c.start) {
      // The window is dereferenced next, so a missing one has to stop the test here.
      ASSERT_TRUE(q.window);
      EXPECT_EQ(q.window->start, at(*c.cal, *c.start));
      EXPECT_EQ(q.window->end, at(*c.cal, *c.end));
      EXPECT_EQ(q.windowLabel, c.label);
    } else {
      EXPECT_EQ(q.window, std::nullopt);
      EXPECT_EQ(q.windowLabel, std::nullopt);
    }
  }
}

// Every later step of a search works on the terms, so a phrase of any length searches as its
// first 64 distinct words.
TEST(MemoryQueryParser, TermsAreDistinctAndBounded) {
  const Date now = at(sundayFirst(), kThursday);
  std::string phrase;
  std::vector<std::string> first;
  for (int i = 0; i < 5000; ++i) {
    // Each round adds one new word between two copies of "walrus". The 64 distinct words that
    // survive are therefore "walrus" and w0 to w62, which is why 63 numbered words are collected
    // and "walrus" is put in front of them.
    phrase += "walrus w" + std::to_string(i) + " walrus ";
    if (i < 63) first.push_back("w" + std::to_string(i));
  }
  first.insert(first.begin(), "walrus");
  const MemoryQuery query = MemoryQueryParser::parse(phrase, now, sundayFirst());
  EXPECT_EQ(query.terms, first);
  std::string joined;
  for (const auto& term : first) joined += (joined.empty() ? "" : " ") + term;
  EXPECT_EQ(query.semanticText, joined);
}

TEST(MemoryQueryParser, EmptyQueries) {
  const Date now = at(sundayFirst(), kThursday);
  // Blank text, punctuation, stop words and filler such as "find my stuff" leave nothing to search
  // for. A lone date or kind word leaves no terms either, but its window or kind keeps the query
  // from being empty.
  for (const char* phrase : {"", "   ", "?!… — ,.", "the of a and", "find my stuff"}) {
    const MemoryQuery q = MemoryQueryParser::parse(phrase, now, sundayFirst());
    EXPECT_TRUE(q.isEmpty()) << phrase;
    EXPECT_EQ(q.semanticText, "") << phrase;
  }
  EXPECT_FALSE(MemoryQueryParser::parse("today", now, sundayFirst()).isEmpty());
  EXPECT_FALSE(MemoryQueryParser::parse("clip", now, sundayFirst()).isEmpty());
}

TEST(MemoryQueryParser, DateWordsAreOrdinaryWordsWhenTheInstantIsUnusable) {
  // Neither NaN nor 1e300 can be placed on a calendar, so no window can be worked out. The date
  // words then survive as terms instead of vanishing, while "in" is still dropped as a stop word.
  for (Date now : {std::numeric_limits<double>::quiet_NaN(), 1e300}) {
    const MemoryQuery q = MemoryQueryParser::parse("today tuesday in may", now, sundayFirst());
    EXPECT_EQ(q.window, std::nullopt);
    EXPECT_EQ(q.terms, (std::vector<std::string>{"today", "tuesday", "may"}));
  }
}

TEST(MemoryQueryParser, DaylightSavingDaysKeepMidnight) {
  // Berlin moved its clocks on Sunday 30 March 2025: that day lasts 23 hours.
  const Calendar& cal = sundayFirst();
  const MemoryQuery q = MemoryQueryParser::parse("yesterday", at(cal, {2025, 3, 31, 9}), cal);
  ASSERT_TRUE(q.window);
  EXPECT_EQ(q.window->start, at(cal, {2025, 3, 30}));
  // Stepping back by a fixed 86,400 seconds from midnight on 31 March would land at 23:00 on 29
  // March, so the parser has to step by calendar day.
  EXPECT_EQ(q.window->end - q.window->start, 23 * 3600.0);
}

}  // namespace
}  // namespace kelvo
