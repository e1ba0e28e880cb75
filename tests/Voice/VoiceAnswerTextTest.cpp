/*
 * Checks the sentences a voice answer is made of: time and date, battery, network, today's
 * meetings, calculator results and Markdown read aloud. The functions take the clock, time zone
 * and readings as arguments, so the expected text doesn't depend on the machine. Time and date are
 * also compared with a Python script around clock changes. The last two tests cover longer text:
 * speakable cleans a whole document, while readySentences decides how much of an unfinished one
 * can already be spoken.
 */
#include "Voice/VoiceAnswerText.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AI/JSONValue.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

// The result of the lookup is used unchecked, so the name has to be one the zone database knows.
calendar::TimeZone zone(const char* name) {
  return *calendar::TimeZone::named(name);
}

// Turns wall-clock fields in the given zone into an instant, with seconds at 0. The fields must
// form a real date, because the result is used unchecked.
Date at(const calendar::TimeZone& z, int year, int month, int day, int hour, int minute) {
  return *calendar::date({year, month, day, hour, minute, 0}, z);
}

// ---- Time and date -----------------------------------------------------------------------------

// Against the standard library's zone database, through the clock changes of two zones and in a
// zone without any; python runs once for the whole table.
TEST(VoiceAnswerText, TimeAndDateAgreeWithZoneinfo) {
  struct Query {
    Date t;
    const char* zone;
  };
  std::vector<Query> queries;
  // Instants are in seconds. Tokyo has no clock change and borrows New York's spring instant as an
  // ordinary moment.
  const std::vector<std::pair<const char*, std::vector<Date>>> changes = {
      {"America/New_York", {1772953200, 1793512800}},  // 2026-03-08 07:00Z, 2026-11-01 06:00Z
      {"Europe/Berlin", {1774746000, 1792890000}},     // 2026-03-29 01:00Z, 2026-10-25 01:00Z
      {"Asia/Tokyo", {1772953200}},
  };
  for (const auto& [name, instants] : changes) {
    for (Date change : instants) {
      // Every seven minutes for three hours either side of the change.
      for (Date t = change - 3 * 3600; t <= change + 3 * 3600; t += 7 * 60) {
        // Steps of 7 minutes from 180 before never land on the change itself: the nearest are 5
        // minutes before and 2 after. Each instant gives 52 queries, the last one 177 minutes
        // after the change.
        queries.push_back({t, name});
      }
    }
  }
  // Every day of a month of 31 days, in the evening, for the suffixes.
  for (int day = 1; day <= 31; ++day) {
    queries.push_back({at(zone("Asia/Tokyo"), 2026, 1, day, 21, 45), "Asia/Tokyo"});
  }
  std::string input;
  for (const Query& q : queries) {
    // One JSON object per line. The answers carry no key, so they are matched to the queries by
    // their position.
    input += JSONValue::object({{"t", q.t}, {"z", q.zone}}).encoded() + "\n";
  }
  test::RunOptions options;
  options.input = input;
  const auto result = test::run(
      {"python3", std::string(KELVO_SOURCE_DIR) + "/tests/Voice/oracles/clock.py"}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::size_t start = 0;
  std::size_t i = 0;
  // Takes one answer per finished line; text after the last line break is not read.
  for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos;
       start = end + 1, ++i) {
    // Extra output lines would run past the queries, so the test stops here before indexing them.
    ASSERT_LT(i, queries.size());
    const JSONValue expected = *JSONValue::parse(result.out.substr(start, end - start));
    const auto z = zone(queries[i].zone);
    EXPECT_EQ(JSONValue(VoiceAnswerText::time(queries[i].t, z)), *expected["time"])
        << queries[i].zone << " " << queries[i].t;
    EXPECT_EQ(JSONValue(VoiceAnswerText::date(queries[i].t, z)), *expected["date"])
        << queries[i].zone << " " << queries[i].t;
  }
  // Catches a script that ended early, which the loop alone would let through.
  EXPECT_EQ(i, queries.size());
}

TEST(VoiceAnswerText, TimeAndDateExamples) {
  const auto ny = zone("America/New_York");
  // Full hours drop the minutes, other times keep two digits, and hour 0 is spoken as 12 AM.
  EXPECT_EQ(VoiceAnswerText::time(at(ny, 2026, 3, 4, 15, 0), ny), "It's 3 PM.");
  EXPECT_EQ(VoiceAnswerText::time(at(ny, 2026, 3, 4, 15, 5), ny), "It's 3:05 PM.");
  EXPECT_EQ(VoiceAnswerText::time(at(ny, 2026, 3, 4, 0, 7), ny), "It's 12:07 AM.");
  EXPECT_EQ(VoiceAnswerText::date(at(ny, 2025, 3, 4, 12, 0), ny), "It's Tuesday, March 4th.");
  EXPECT_EQ(VoiceAnswerText::date(at(ny, 2025, 3, 21, 12, 0), ny), "It's Friday, March 21st.");
  // 12 takes "th" although it ends in 2; 21 above takes "st".
  EXPECT_EQ(VoiceAnswerText::date(at(ny, 2025, 3, 12, 12, 0), ny), "It's Wednesday, March 12th.");
  // The zone passed decides, not the process's: 23:30 in New York is the next day in Tokyo.
  const Date late = at(ny, 2025, 3, 4, 23, 30);
  // The instant is 04:30 UTC on March 5th, which is 13:30 in Tokyo.
  EXPECT_EQ(VoiceAnswerText::date(late, zone("Asia/Tokyo")), "It's Wednesday, March 5th.");
}

// ---- Battery and network -----------------------------------------------------------------------

TEST(VoiceAnswerText, BatterySentences) {
  using VoiceAnswerText::battery;
  // The arguments are the percentage, charging, plugged in and the minutes estimate. The estimate
  // means time until full while charging and time left on battery. Plugged in without charging it
  // has no meaning, so the 45 is left out.
  EXPECT_EQ(battery(80, true, true, std::nullopt), "80% and charging.");
  EXPECT_EQ(battery(80, true, true, 45), "80% and charging, full in about 45 minutes.");
  EXPECT_EQ(battery(80, false, true, 45), "80%, plugged in.");
  EXPECT_EQ(battery(80, false, false, std::nullopt), "80%.");
  EXPECT_EQ(battery(80, false, false, 1), "80%, about 1 minute left.");
  EXPECT_EQ(battery(80, false, false, 0), "80%, about 0 minutes left.");
  // Below 60 the minutes are spoken as they are. From 60 on they are rounded to half hours, with
  // ties going up: 75 minutes is 1.25 hours and becomes 1.5, 100 stays at 1.5, and 105 is 1.75 and
  // becomes 2.
  const std::pair<std::int64_t, const char*> spans[] = {
      {59, "59 minutes"}, {60, "1 hour"},     {75, "1.5 hours"}, {89, "1.5 hours"},
      {90, "1.5 hours"},  {100, "1.5 hours"}, {105, "2 hours"},  {135, "2.5 hours"}};
  for (const auto& [minutes, span] : spans) {
    EXPECT_EQ(battery(50, false, false, minutes), "50%, about " + std::string(span) + " left.")
        << minutes;
  }
  // A reading far out of range still gives a sentence.
  EXPECT_EQ(battery(50, false, false, INT64_MAX).substr(0, 10), "50%, about");
}

TEST(VoiceAnswerText, NetworkSentences) {
  using VoiceAnswerText::network;
  // The arguments are online, Wi-Fi, Ethernet and the network name. Wi-Fi is named when both links
  // are up. Offline without Wi-Fi the name is ignored, but Wi-Fi without internet gets a sentence
  // of its own.
  EXPECT_EQ(network(true, false, true, std::nullopt), "You're online over Ethernet.");
  EXPECT_EQ(network(true, false, false, std::nullopt), "You're online.");
  EXPECT_EQ(network(true, true, true, "Home"), "You're online over Wi-Fi, on Home.");
  EXPECT_EQ(network(true, true, false, std::nullopt), "You're online over Wi-Fi.");
  EXPECT_EQ(network(false, false, true, "Home"), "You're offline.");
  EXPECT_EQ(network(false, true, false, "Home"),
            "You're on Wi-Fi (Home), but there's no internet.");
  EXPECT_EQ(network(false, true, false, std::nullopt), "You're on Wi-Fi, but there's no internet.");
}

// ---- Today's calendar --------------------------------------------------------------------------

TEST(VoiceAnswerText, TodaysMeetings) {
  const auto ny = zone("America/New_York");
  const Date now = at(ny, 2026, 3, 4, 9, 10);
  // Days are in March 2026, and the end has its own day so that a meeting can run past midnight.
  auto slot = [&](const char* title, int day, int h, int m, int endDay, int eh, int em) {
    return CalendarSlot{title, at(ny, 2026, 3, day, h, m), at(ny, 2026, 3, endDay, eh, em), {}};
  };
  const std::string nothing = "Nothing else on your calendar today.";
  EXPECT_EQ(VoiceAnswerText::today({}, now, ny), nothing);
  // It ended at 9:09, one minute before now, so it no longer counts.
  EXPECT_EQ(VoiceAnswerText::today({slot("Ended", 4, 8, 0, 4, 9, 9)}, now, ny), nothing);
  EXPECT_EQ(VoiceAnswerText::today({slot("Tomorrow", 5, 9, 0, 5, 10, 0)}, now, ny), nothing);
  // Began the evening before but still runs at 9:10, so it counts as one of today's and is given
  // by its end.
  EXPECT_EQ(VoiceAnswerText::today({slot("Night", 3, 22, 0, 4, 10, 30)}, now, ny),
            "1 meeting left today: Night now, until 10:30am.");
  // Passed in the wrong order on purpose: the answer sorts by start. The running meeting is given
  // by its end and the later one by its start. Two items are joined by "and" without a comma.
  EXPECT_EQ(VoiceAnswerText::today(
                {slot("Review", 4, 11, 0, 4, 12, 0), slot("Standup", 4, 9, 0, 4, 9, 30)}, now, ny),
            "2 meetings left today: Standup now, until 9:30am and Review at 11am.");
  std::vector<CalendarSlot> slots;
  const char* titles[] = {"A", "B", "C", "D", "E", "F", "G"};
  // Half-hour meetings at 10, 11 and so on up to 16, all after now, so each is spoken by its
  // start.
  for (int i = 0; i < 7; ++i) slots.push_back(slot(titles[i], 4, 10 + i, 0, 4, 10 + i, 30));
  auto first = [&](int n) { return std::vector<CalendarSlot>(slots.begin(), slots.begin() + n); };
  EXPECT_EQ(VoiceAnswerText::today(first(5), now, ny),
            "5 meetings left today: A at 10am, B at 11am, C at 12pm, D at 1pm, and E at 2pm.");
  // At most five meetings are named. The opening number still counts them all, and the rest end up
  // in "and 1 more".
  EXPECT_EQ(VoiceAnswerText::today(first(6), now, ny),
            "6 meetings left today: A at 10am, B at 11am, C at 12pm, D at 1pm, and E at 2pm, "
            "and 1 more.");
  EXPECT_EQ(VoiceAnswerText::today(first(7), now, ny),
            "7 meetings left today: A at 10am, B at 11am, C at 12pm, D at 1pm, and E at 2pm, "
            "and 2 more.");
  // Equal starts keep their given order.
  EXPECT_EQ(VoiceAnswerText::today({slot("Y", 4, 13, 0, 4, 14, 0), slot("X", 4, 13, 0, 4, 14, 0)},
                                   now, ny),
            "2 meetings left today: Y at 1pm and X at 1pm.");
}

// ---- Calculator answers ------------------------------------------------------------------------

TEST(VoiceAnswerText, CalculatorAnswersShownAndSpoken) {
  const auto utc = calendar::TimeZone::utc();
  // Rates are per euro: with 1.25 dollars to the euro, 100 dollars are 100 / 1.25 = 80 euros.
  const CurrencyRates rates{"EUR", "2026-03-04", {{"USD", 1.25}, {"GBP", 0.85}}, 1772582400};
  struct Row {
    const char* query;
    const char* display;
    const char* spoken;
  };
  // The display keeps symbols and cents, while the spoken form uses words and drops zero cents, so
  // "100.00 USD" becomes "100 US dollars". An exponent of 2 is read as "squared".
  const Row rows[] = {
      {"2 * 3", "2 * 3 = 6", "2 times 3 is 6"},
      {"5^2", "5^2 = 25", "5 squared is 25"},
      {"5 km to mi", "5 km = 3.106856 mi", "5 kilometers is 3.106856 miles"},
      {"100 usd to eur", "100.00 USD = 80.00 EUR", "100 US dollars is 80 euros"},
  };
  for (const Row& row : rows) {
    const auto answers = LauncherCalculator::answers(row.query, 1772625600, utc, utc, rates);
    // Stops here on an empty list, because the checks below read its first answer.
    ASSERT_FALSE(answers.empty()) << row.query;
    EXPECT_EQ(VoiceAnswerText::display(answers[0]), row.display) << row.query;
    EXPECT_EQ(VoiceAnswerText::spoken(answers[0], row.query), row.spoken) << row.query;
  }
}

TEST(VoiceAnswerText, CalculatorAnswersByKind) {
  using Kind = CalcAnswer::Kind;
  // Builds answers by hand, so each wording rule can be tried with titles and subtitles the
  // calculator might not give.
  auto answer = [](Kind kind, const char* title, const char* subtitle) {
    return CalcAnswer{kind, title, subtitle, "", false};
  };
  // The place is taken from the subtitle after " in ", without the zone in brackets. Speech also
  // leaves out the zone letters after the time.
  const auto tokyo = answer(Kind::timezone, "9:30 PM JST", "8:30 AM EST in Tokyo (JST)");
  EXPECT_EQ(VoiceAnswerText::display(tokyo), "9:30 PM JST in Tokyo");
  EXPECT_EQ(VoiceAnswerText::spoken(tokyo, ""), "In Tokyo it's 9:30 PM");
  // Without " in " in the subtitle no place is known, and the sentence starts with "It's".
  const auto bare = answer(Kind::timezone, "9:30 PM JST", "Tokyo");
  EXPECT_EQ(VoiceAnswerText::spoken(bare, ""), "It's 9:30 PM");
  // A subtitle that starts with "until" completes the title and is shown; a plain date is not.
  EXPECT_EQ(VoiceAnswerText::display(answer(Kind::date, "42 days", "until Dec 25, 2026")),
            "42 days until Dec 25, 2026");
  EXPECT_EQ(VoiceAnswerText::display(answer(Kind::date, "Friday", "Mar 6, 2026")), "Friday");
  // The question is the part of the subtitle before " = ". If there is no such part, or it is
  // empty as in " = 1", the title is spoken by itself.
  EXPECT_EQ(VoiceAnswerText::spoken(answer(Kind::math, "6", "2*3 = 6"), ""), "2*3 is 6");
  EXPECT_EQ(VoiceAnswerText::spoken(answer(Kind::math, "6", "no question"), ""), "6");
  EXPECT_EQ(VoiceAnswerText::spoken(answer(Kind::math, "1", " = 1"), ""), "1");
  EXPECT_EQ(VoiceAnswerText::spoken(answer(Kind::math, "8", "2 ^ 3 = 8"), ""),
            "2 to the power of 3 is 8");
  // "12.00" loses its zero cents, while 1,200.50 stays as written. In the next case a code without
  // a spoken name is read as it stands.
  const auto money = answer(Kind::currency, "1,200.50 EUR", "12.00 USD = 1,200.50 EUR");
  EXPECT_EQ(VoiceAnswerText::spoken(money, ""), "12 US dollars is 1,200.50 euros");
  EXPECT_EQ(VoiceAnswerText::spoken(answer(Kind::currency, "5.0 BTC", "5.25 BTC = 5.0 BTC"), ""),
            "5.25 BTC is 5.0 BTC");
  // Neither side is an amount followed by a code, so both are kept as they are and just the equals
  // sign becomes "is".
  EXPECT_EQ(VoiceAnswerText::spoken(answer(Kind::currency, "1 2 3", "a b c = 1 2 3"), ""),
            "a b c is 1 2 3");
  // A unit question that no longer parses is spoken in its written form.
  EXPECT_EQ(VoiceAnswerText::spoken(answer(Kind::unit, "3 mi", "5 km = 3 mi"), "nonsense"),
            "5 km = 3 mi");
  // Title and subtitle are empty, so the words must come from parsing the query again. An amount
  // of 1 takes the singular "kilometer".
  EXPECT_EQ(VoiceAnswerText::spoken(answer(Kind::unit, "", ""), "1 km to mi").substr(0, 12),
            "1 kilometer ");
  // A middle dot becomes a comma. The letter m is read as minutes when it ends the word after a
  // number, so "12mm" stays unchanged.
  EXPECT_EQ(VoiceAnswerText::spokenStatus("Review in 12m \u00B7 1m left \u00B7 12mm"),
            "Review in 12 minutes, 1 minutes left, 12mm");
}

// ---- Reading Markdown aloud --------------------------------------------------------------------

TEST(VoiceAnswerText, SpeakableMarkdown) {
  using VoiceAnswerText::speakable;
  const std::string doc = "# Title\n\n- **First** point\n- See [the docs](x)";
  // Heading, list, bold and link marks are dropped, and each line becomes a sentence with a period
  // added if it has none. The second argument limits the number of sentences.
  EXPECT_EQ(speakable(doc, 3), "Title. First point. See the docs.");
  EXPECT_EQ(speakable(doc, 2), "Title. First point.");
  EXPECT_EQ(speakable("Hi. How are you?", 5), "Hi. How are you?");
  EXPECT_EQ(speakable("Done. Next step.", 1), "Done.");
  // A limit of 0 or below acts as 1, so there is something to say whenever the text has any.
  EXPECT_EQ(speakable("Done. Next step.", 0), "Done.");
  EXPECT_EQ(speakable("Done. Next step.", -3), "Done.");
  EXPECT_EQ(speakable("Pi is 3.14 today", 5), "Pi is 3. 14 today.");
  // The fence lines go but the code inside them is read, without its underscore and bar. Both
  // kinds of list number are removed, and a line that ends in a colon gets no period.
  EXPECT_EQ(speakable("```\ncode_here | x\n```\n1) one\n2. two:\n> quote", 9),
            "codehere  x. one. two: quote.");
  EXPECT_EQ(speakable("", 3), "");
  // Line breaks of different kinds and blanks alone leave nothing to say, not even a period.
  EXPECT_EQ(speakable("\r\n\x0B\x0C\xC2\x85\xE2\x80\xA8\xE2\x80\xA9  \t ", 3), "");
  // A carriage return with a line feed counts as one break, and the Unicode line separator also
  // ends a line. The literal is split because "c" is a hex digit and would otherwise be taken into
  // the escape before it.
  EXPECT_EQ(speakable("a\r\nb\xE2\x80\xA8"
                      "c",
                      3),
            "a. b. c.");
}

TEST(VoiceAnswerText, ReadySentences) {
  using VoiceAnswerText::readySentences;
  // A sentence is ready once more text follows it. "Sure." alone gives nothing, since the end of
  // the text so far may not be the end of the sentence.
  EXPECT_EQ(readySentences("Sure. Here is", 1), "Sure.");
  EXPECT_EQ(readySentences("Sure.", 1), std::nullopt);
  // Fewer finished sentences than asked for give nothing at all, not a shorter piece.
  EXPECT_EQ(readySentences("Sure. Here is", 2), std::nullopt);
  EXPECT_EQ(readySentences("Sure. Here it is.\nAnd", 2), "Sure. Here it is.");
  // A minimum of 0 acts as 1.
  EXPECT_EQ(readySentences("Sure. Here it is.\nAnd", 0), "Sure.");
  EXPECT_EQ(readySentences("No mark at all ", 1), std::nullopt);
  // "Hi." is too short to end a sentence of its own, but it is all there is so far.
  EXPECT_EQ(readySentences("Hi. Yo", 1), "Hi.");
  // Now a second finished sentence is there, so the short "Hi." is joined to it and the two count
  // as one.
  EXPECT_EQ(readySentences("Hi. Yo. Then", 1), "Hi. Yo.");
}

}  // namespace
}  // namespace kelvo
