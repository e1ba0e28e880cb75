/*
 * Checks both halves of snippet expansion: filling a template's placeholders and noticing a typed
 * keyword. Fields lists the names that the user has to supply, and render replaces them along with
 * the built-in dates, times and clipboard text, given an instant, a zone and a locale. The matcher
 * is fed typed text piece by piece and keeps a buffer between calls, so each step depends on those
 * before it.
 */
#include "Snippets.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(SnippetTemplate, RelativeDays) {
  // The text after the first sign is a number that may have a sign of its own: "date--4" is minus
  // -4, so 4, and "date+-2" is -2. Spaces, missing digits and numbers too large for an int give no
  // offset.
  const std::pair<std::string, std::optional<int>> cases[] = {
      {"date+1", 1},
      {"date-7", -7},
      {"date+30", 30},
      {"date+-2", -2},
      {"date-+3", -3},
      {"date--4", 4},
      {"date+", std::nullopt},
      {"date1", std::nullopt},
      {"date+x", std::nullopt},
      {"date+ 1", std::nullopt},
      {"date+1 ", std::nullopt},
      {"date*1", std::nullopt},
      {"time+1", std::nullopt},
      {"date+99999999999999999999", std::nullopt},
      {"date", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(SnippetTemplate::relativeDays(name), expected) << name;
  }
}

TEST(SnippetTemplate, Fields) {
  std::string e40;
  for (int i = 0; i < 40; ++i) e40 += "\u00e9";
  // Names are trimmed and compared without regard to case, and the first spelling is kept. A name
  // may have up to 40 code points and no line break. Built-in names are not fields, but "date + 1"
  // is one, since its spaces keep it from being a relative date.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"no placeholders", {}},
      {"{} and {" + std::string(41, 'x') + "} and {a\nb}", {}},
      {"{" + std::string(40, 'x') + "}", {std::string(40, 'x')}},
      {"Hi { Name }, {name} and {NAME\t}", {"Name"}},
      {"{date} {Time} {DATETIME} {weekday} {clipboard} {date+3} {Date-1}", {}},
      {"{date + 1} {client} {{inner}} { }", {"date + 1", "client", "inner", ""}},
      {"{caf\u00e9} {CAF\u00c9}", {"caf\u00e9"}},
      {"{" + e40 + "}", {e40}},  // 40 code points of two bytes each
      {"{" + e40 + "e}", {}},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(SnippetTemplate::fields(body), expected) << body;
  }
}

TEST(SnippetTemplate, Render) {
  const auto zone = *calendar::TimeZone::named("America/New_York");
  const Date now = 1767643440;  // Monday 2026-01-05 15:04 in New York
  // Keys are matched as loosely as placeholders, so " Name " serves {NAME}. A value for "date"
  // does not override the built-in one. An empty value replaces its placeholder with nothing,
  // while an unknown name leaves it standing.
  const std::map<std::string, std::string> values{
      {" Name ", "Ada"}, {"date", "never used"}, {"x", "X"}, {"client", ""}};
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"Hi {name}, {NAME}, { Name }!", "Hi Ada, Ada, Ada!"},
      {"{{x}}", "{X}"},
      {"{} {unknown} {a\nb}", "{} {unknown} {a\nb}"},
      {"[{client}]", "[]"},
      {"{date}|{Date}|{DATE}", "Jan 5, 2026|Jan 5, 2026|Jan 5, 2026"},
      {"{weekday}", "Monday"},
      {"{Date+3} {date+-2} {date-30}", "Jan 8, 2026 Jan 3, 2026 Dec 6, 2025"},
      {"{date + 1}", "{date + 1}"},
      {"[{clipboard}]", "[copied]"},
  };
  for (const auto& [body, expected] : cases) {
    EXPECT_EQ(SnippetTemplate::render(body, values, "copied", now, zone, "en_US"), expected)
        << body;
  }
  EXPECT_EQ(SnippetTemplate::render("[{clipboard}]", {}, "", now, zone, "en_US"), "[]");

  // Times and locales come from the platform's formatter; only their substance is fixed here.
  std::string time = SnippetTemplate::render("{time}", {}, "", now, zone, "en_US");
  // Only the two ends are compared, since the space before PM differs between versions of the
  // formatter's locale data.
  EXPECT_TRUE(time.starts_with("3:04")) << time;
  EXPECT_TRUE(time.ends_with("PM")) << time;
  std::string both = SnippetTemplate::render("{datetime}", {}, "", now, zone, "en_US");
  EXPECT_TRUE(both.starts_with("Jan 5, 2026")) << both;
  EXPECT_NE(both.find("3:04"), std::string::npos) << both;
  EXPECT_EQ(SnippetTemplate::render("{weekday}", {}, "", now, zone, "fr_FR"), "lundi");
  EXPECT_EQ(
      SnippetTemplate::render("{time}", {}, "", now, *calendar::TimeZone::named("UTC"), "de_DE"),
      "20:04");
  // The day is the zone's day, moved across a daylight-saving change.
  EXPECT_EQ(SnippetTemplate::render("{date} {date+1}", {}, "", 1772944200, zone, "en_US"),
            "Mar 7, 2026 Mar 8, 2026");
}

// A zone stated by a POSIX rule renders in its own time, not in GMT.
TEST(SnippetTemplate, RendersInAPosixRuleZone) {
  const Date now = 1767643440;  // Monday 2026-01-05 20:04 UTC
  // POSIX offsets count westwards, so -14 means 14 hours ahead of UTC: 20:04 on Monday becomes
  // 10:04 on Tuesday.
  const auto plus14 = *calendar::TimeZone::posixRule("<+14>-14");
  EXPECT_EQ(
      SnippetTemplate::render("{date}|{weekday}|{date+1}|{date-6}", {}, "", now, plus14, "en_US"),
      "Jan 6, 2026|Tuesday|Jan 7, 2026|Dec 31, 2025");
  EXPECT_EQ(SnippetTemplate::render("{time}", {}, "", now, plus14, "de_DE"), "10:04");
  // The rule of New York's zone writes what the named zone writes, across its spring change.
  const auto newYork = *calendar::TimeZone::named("America/New_York");
  const auto newYorkRule = *calendar::TimeZone::posixRule("EST5EDT,M3.2.0,M11.1.0");
  // A winter day, the evening before the spring change, and 07:00 UTC on 8 March, the moment of
  // the change itself.
  for (Date at : {Date{now}, Date{1772944200}, Date{1772953200}}) {
    const std::string body = "{date} {time} {datetime} {weekday} {date+1} {date-1}";
    EXPECT_EQ(SnippetTemplate::render(body, {}, "", at, newYorkRule, "en_US"),
              SnippetTemplate::render(body, {}, "", at, newYork, "en_US"))
        << at;
  }
}

TEST(KeywordMatcher, Feed) {
  struct Case {
    std::vector<std::string> keywords;
    std::vector<std::string> typed;
    std::vector<std::optional<std::string>> expected;
  };
  const std::optional<std::string> none;
  // Keywords are tested against the end of the buffer once per piece. Typed letter by letter, ";w"
  // fires before ";wifi" can form; in one piece, only ";wifi" stands at the end. Case counts, an
  // empty keyword does not match, and composed and decomposed accents are equal. The buffer holds
  // 64 characters, so a keyword of 65 cannot match.
  const Case cases[] = {
      {{";w", ";wifi"}, {";", "w", "i", "f", "i"}, {none, ";w", none, none, none}},
      {{";w", ";wifi"}, {";wifi"}, {";wifi"}},
      {{";wifi", ";w"}, {";wifi"}, {";wifi"}},
      {{";wifi"}, {"abc;wifi"}, {";wifi"}},
      {{";wifi"}, {";WIFI"}, {none}},
      {{"", ";x"}, {"a", ";x"}, {none, ";x"}},
      {{";caf\u00e9"}, {";cafe", "\u0301"}, {none, ";caf\u00e9"}},
      {{std::string(65, 'k')}, {std::string(65, 'k')}, {none}},
      {{std::string(64, 'k')}, {std::string(100, 'k')}, {std::string(64, 'k')}},
      // A keyword must end on a whole character: "e" does not end "é".
      {{"e"}, {"e\u0301"}, {none}},
  };
  for (const auto& c : cases) {
    KeywordMatcher m(c.keywords);
    for (std::size_t i = 0; i < c.typed.size(); ++i) {
      EXPECT_EQ(m.feed(c.typed[i]), c.expected[i]) << c.typed[i] << " step " << i;
      // A match empties the buffer, so the same text cannot fire twice.
      if (c.expected[i]) {
        EXPECT_EQ(m.buffer, "");
      }
    }
  }
}

TEST(KeywordMatcher, BufferBackspaceAndReset) {
  KeywordMatcher m({";sig"});
  // Backspace on an empty buffer has no effect.
  m.backspace();
  EXPECT_EQ(m.buffer, "");
  EXPECT_FALSE(m.feed(";sx"));
  m.backspace();
  EXPECT_EQ(m.buffer, ";s");
  EXPECT_EQ(m.feed("ig"), ";sig");

  EXPECT_FALSE(m.feed("ae\u0301"));
  m.backspace();  // removes the whole "é"
  EXPECT_EQ(m.buffer, "a");
  m.reset();
  EXPECT_EQ(m.buffer, "");

  EXPECT_FALSE(m.feed(std::string(70, 'z') + "\U0001F600"));
  // The last 64 characters are kept: 63 letters and the emoji, which counts as one despite its
  // four bytes in UTF-8.
  EXPECT_EQ(m.buffer, std::string(63, 'z') + "\U0001F600");
  m.keywords = {"z\U0001F600"};
  EXPECT_EQ(m.buffer, std::string(63, 'z') + "\U0001F600");  // replacing keywords keeps it
}

}  // namespace
}  // namespace kelvo
