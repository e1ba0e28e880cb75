#include "Clipboard/TextPicks.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using PickKind = TextPick::Kind;

}  // namespace

void PrintTo(const TextPick& pick, std::ostream* os) {
  *os << pick.id();
}

namespace {

// A stand-in detector that reports the given spans wherever they first occur, in the order
// given.
struct Span {
  std::string text;
  DetectedData::Type type;
  std::string url;
};
DataDetector standIn(std::vector<Span> spans) {
  return [spans](std::string_view text) {
    std::vector<DetectedData> out;
    for (const auto& s : spans) {
      const auto at = text.find(s.text);
      if (at != std::string_view::npos) out.push_back({s.type, at, at + s.text.size(), s.url});
    }
    return out;
  };
}
const DataDetector kNothing = standIn({});

std::vector<TextPick> picks(std::string_view text, const DataDetector& detector = kNothing,
                            long long limit = 10) {
  return TextPicks::suggest(text, limit, detector);
}

TEST(TextPick, KindsIdAndPreview) {
  EXPECT_EQ(allTextPickKinds().size(), 7u);
  for (PickKind k : allTextPickKinds()) EXPECT_EQ(textPickKindFromString(toString(k)), k);
  EXPECT_EQ(textPickKindFromString("Code"), std::nullopt);
  EXPECT_EQ(label(PickKind::phone), "phone number");
  EXPECT_EQ(label(PickKind::passage), "main text");
  EXPECT_EQ(label(PickKind::email), "email");
  EXPECT_EQ((TextPick{PickKind::code, "123456"}).id(), "code:123456");
  EXPECT_EQ((TextPick{PickKind::code, std::string(28, 'a')}).preview(), std::string(28, 'a'));
  EXPECT_EQ((TextPick{PickKind::code, std::string(29, 'a')}).preview(),
            std::string(26, 'a') + "\u2026");
  EXPECT_EQ((TextPick{PickKind::error, "a\nb"}).preview(), "a b");
}

TEST(TextPicks, OneTimeCodes) {
  struct Case {
    const char* text;
    std::vector<TextPick> expected;
  } cases[] = {
      {"Your verification code is 482913. Do not share it.", {{PickKind::code, "482913"}}},
      {"Code:\n482 913", {{PickKind::code, "482913"}}},
      {"Here it is\n482-913", {{PickKind::code, "482913"}}},  // the whole line, 6 digits
      {"Here it is\n4829", {}},                               // 4 digits need context
      {"Your code 1999 arrived", {}},                         // a year
      {"Your code 2101 arrived", {{PickKind::code, "2101"}}},
      {"Your code 1899 arrived", {{PickKind::code, "1899"}}},
      {"Your PIN is 12-3456 or 123456789", {}},  // hyphen-joined and too long
      {"Login with 1234567 now", {{PickKind::code, "1234567"}}},
      {"Order total 12345678 today", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(picks(c.text), c.expected) << c.text;
}

TEST(TextPicks, DetectedLinksEmailsPhonesAddresses) {
  const std::string text =
      "See example.org/a or https://example.com/x, mail mailto:me@example.com and you@example.net;"
      " call 55-0100 or (415) 555-0100; visit 1 Main Street.";
  const auto detector =
      standIn({{"example.org/a", DetectedData::Type::link, "http://example.org/a"},
               {"https://example.com/x", DetectedData::Type::link, "https://example.com/x"},
               {"mailto:me@example.com", DetectedData::Type::link, "mailto:me@example.com"},
               {"you@example.net", DetectedData::Type::link, "mailto:you@example.net"},
               {"55-0100", DetectedData::Type::phoneNumber, ""},  // 6 digits: no phone
               {"(415) 555-0100", DetectedData::Type::phoneNumber, ""},
               {"1 Main Street", DetectedData::Type::address, ""},
               {"a.b", DetectedData::Type::link, "http://a.b"}});  // too short for a link
  EXPECT_EQ(TextPicks::detected(text, detector),
            (std::vector<TextPick>{{PickKind::link, "https://example.com/x"},
                                   {PickKind::link, "example.org/a"},
                                   {PickKind::email, "me@example.com"},
                                   {PickKind::email, "you@example.net"},
                                   {PickKind::phone, "(415) 555-0100"},
                                   {PickKind::address, "1 Main Street"}}));
  // A detector answer that does not map onto the text is ignored.
  const DataDetector broken = [](std::string_view) {
    return std::vector<DetectedData>{{DetectedData::Type::address, 5, 500, ""},
                                     {DetectedData::Type::address, 3, 1, ""}};
  };
  EXPECT_TRUE(TextPicks::detected("short text", broken).empty());
  EXPECT_TRUE(TextPicks::detected("short text", nullptr).empty());
}

TEST(TextPicks, LinkThatIsTheWholeTextAndRepeats) {
  const auto link =
      standIn({{"https://example.com/a", DetectedData::Type::link, "https://example.com/a"}});
  EXPECT_TRUE(picks("  https://example.com/a \n", link).empty());
  // The same link twice, and two values differing only in case: one pick each, the earlier.
  const DataDetector twice = [](std::string_view text) {
    std::vector<DetectedData> out;
    for (std::size_t at = 0; (at = text.find("https://", at)) != std::string_view::npos; at += 8)
      out.push_back({DetectedData::Type::link, at, at + 21, ""});
    return out;
  };
  EXPECT_EQ(
      picks("https://example.com/a and https://example.com/a and https://EXAMPLE.com/a", twice),
      (std::vector<TextPick>{{PickKind::link, "https://example.com/a"}}));
}

TEST(TextPicks, ErrorLines) {
  struct Case {
    const char* text;
    std::vector<TextPick> expected;
  } cases[] = {
      {"Traceback (most recent call last):\n  File \"x.py\", line 3, in <module>",
       {{PickKind::error,
         "Traceback (most recent call last):\nFile \"x.py\", line 3, in <module>"}}},
      {"Traceback (most recent call last):\nshort line here",
       {{PickKind::error, "Traceback (most recent call last):"}}},
      {"Traceback (most recent call last):\nthis line is long but ends with:",
       {{PickKind::error, "Traceback (most recent call last):"}}},
      {"ok\nfatal\nall good", {}},
      {"ok\nError: x", {{PickKind::error, "Error: x"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(picks(c.text), c.expected) << c.text;
}

TEST(TextPicks, Passage) {
  const std::string prose =
      "The quick brown fox jumps over the lazy dog.\n"
      "It then runs into the forest to find food.\n"
      "Nobody sees it again until the next morning.";
  EXPECT_TRUE(picks(prose).empty());  // the whole text is prose
  const auto withCode = picks(prose + "\nprint(x)");
  ASSERT_EQ(withCode.size(), 1u);
  EXPECT_EQ(withCode[0].kind, PickKind::passage);
  EXPECT_EQ(withCode[0].value,
            "The quick brown fox jumps over the lazy dog. It then runs into the forest to find "
            "food. Nobody sees it again until the next morning.");
  // Blank lines do not end a run; a short run gives nothing.
  EXPECT_EQ(picks(prose + "\n\n\nx = 1").size(), 1u);
  EXPECT_TRUE(picks("one two three four five\nx = 1").empty());
  // Of two equal runs the earlier one wins.
  const auto two =
      TextPicks::passage({"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk llll zzzz", "x",
                          "mmmm nnnn oooo pppp qqqq rrrr ssss tttt uuuu vvvv wwww xxxx zzzz"});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->value.substr(0, 4), "aaaa");
}

TEST(TextPicks, OrderLimitAndShortTexts) {
  const std::string text =
      "Your login code: 771234\nError: connection refused by host\nmail me@example.com";
  const auto detector =
      standIn({{"me@example.com", DetectedData::Type::link, "mailto:me@example.com"}});
  EXPECT_EQ(picks(text, detector),
            (std::vector<TextPick>{{PickKind::code, "771234"},
                                   {PickKind::email, "me@example.com"},
                                   {PickKind::error, "Error: connection refused by host"}}));
  EXPECT_EQ(picks(text, detector, 1), (std::vector<TextPick>{{PickKind::code, "771234"}}));
  EXPECT_TRUE(picks(text, detector, 0).empty());
  EXPECT_TRUE(picks(text, detector, -5).empty());
  EXPECT_TRUE(picks(" 123 \n").empty());
  // Lines split at every line break, also a carriage return and the Unicode separators.
  EXPECT_EQ(picks("code\r\n123456\u2028more text here", kNothing),
            (std::vector<TextPick>{{PickKind::code, "123456"}}));
}

TEST(TextPicks, RealDetectorSmoke) {
  const DataDetector real = systemDataDetector("US");
  struct Case {
    const char* text;
    TextPick expected;
  } cases[] = {
      {"Docs at https://example.com/start?x=1, thanks",
       {PickKind::link, "https://example.com/start?x=1"}},
      {"Write to someone@example.com today", {PickKind::email, "someone@example.com"}},
      {"Call me at (650) 253-0000 tomorrow", {PickKind::phone, "(650) 253-0000"}},
      {"Send it to 350 Fifth Avenue, New York, NY 10118 please",
       {PickKind::address, "350 Fifth Avenue, New York, NY 10118"}},
  };
  for (const auto& c : cases) {
    const auto found = TextPicks::suggest(c.text, 10, real);
    ASSERT_FALSE(found.empty()) << c.text;
    EXPECT_EQ(found.front(), c.expected) << c.text;
  }
  EXPECT_TRUE(TextPicks::suggest("Call 123-456 now", 10, real).empty());
}

}  // namespace
}  // namespace kelvo
