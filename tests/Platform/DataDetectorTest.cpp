/*
 * Checks the search for links, phone numbers and street addresses in plain text, first each kind
 * alone and then all of them together. The finders return byte ranges, and a helper cuts these out
 * so that the tables can state text instead of offsets. For links the resulting URL is checked as
 * well, since it can differ from the text. The combined detector has to return its items in text
 * order without overlaps.
 */
#include "Platform/DataDetector.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Here end is exclusive: begin 4 and end 7 give three bytes. The text must be the one the items
// were found in, as substr throws when begin lies past its end.
std::vector<std::string> found(std::string_view text, const std::vector<DetectedData>& items) {
  std::vector<std::string> out;
  for (const auto& d : items) out.emplace_back(text.substr(d.begin, d.end - d.begin));
  return out;
}

TEST(DataDetector, Links) {
  struct Case {
    std::string text;
    std::vector<std::string> spans;
    // Runs parallel to the spans, one URL for each in the same order.
    std::vector<std::string> urls;
  } cases[] = {
      {"see https://example.com/a?b=1.",
       {"https://example.com/a?b=1"},
       {"https://example.com/a?b=1"}},
      {"(see https://en.wikipedia.org/wiki/C_(language)) ok",
       {"https://en.wikipedia.org/wiki/C_(language)"},
       {"https://en.wikipedia.org/wiki/C_(language)"}},
      {"go to www.example.org, now", {"www.example.org"}, {"http://www.example.org"}},
      {"mail a.b+c@mail.example.co.uk!",
       {"a.b+c@mail.example.co.uk"},
       {"mailto:a.b+c@mail.example.co.uk"}},
      {"mailto:me@example.com?subject=x",
       {"mailto:me@example.com?subject=x"},
       {"mailto:me@example.com?subject=x"}},
      {"https://user@example.com/x",
       {"https://user@example.com/x"},
       {"https://user@example.com/x"}},  // no separate e-mail inside a link
      {"not links: file.txt, a@b, http://, https:// x", {}, {}},
      // Bare host names, their top-level domain from the list of real ones.
      {"visit example.com today", {"example.com"}, {"http://example.com"}},
      {"docs at sub.example.co.uk/path?q=1.",
       {"sub.example.co.uk/path?q=1"},
       {"http://sub.example.co.uk/path?q=1"}},
      {"(see example.org:8080/x)", {"example.org:8080/x"}, {"http://example.org:8080/x"}},
      {"EXAMPLE.COM and GitHub.io",
       {"EXAMPLE.COM", "GitHub.io"},
       {"http://EXAMPLE.COM", "http://GitHub.io"}},
      {"get bun.sh/docs or docs.rs", {"bun.sh/docs"}, {"http://bun.sh/docs"}},
      {"write first.last@example.com",
       {"first.last@example.com"},
       {"mailto:first.last@example.com"}},
      {"www.example.org and example.net",
       {"www.example.org", "example.net"},
       {"http://www.example.org", "http://example.net"}},
      // Look-alikes that are no hosts.
      {"e.g. this, i.e. that, a.m. and U.S.", {}, {}},
      {"open file.txt, data.json or node.js", {}, {}},
      {"version 1.2.3, v2.0.1-beta, 3.14", {}, {}},
      {"it works.Now it does", {}, {}},
      {"see README.md, run install.sh, unpack notes.zip", {}, {}},
      {"example.com.txt and report.pdf.com", {"report.pdf.com"}, {"http://report.pdf.com"}},
      {"/usr/share/example.com ~/notes.io my_file.com naïve.com", {}, {}},
      {"x.invalidtld y.localhost", {}, {}},
  };
  for (const auto& c : cases) {
    const auto items = dataDetection::links(c.text);
    EXPECT_EQ(found(c.text, items), c.spans) << c.text;
    std::vector<std::string> urls;
    for (const auto& d : items) urls.push_back(d.url);
    EXPECT_EQ(urls, c.urls) << c.text;
  }
}

TEST(DataDetector, PhonesByRegion) {
  // One text serves all regions: it holds a US number and a British one, and the region decides
  // which is found. The order number, the date and the time must not be taken for phone numbers in
  // either.
  const std::string text = "Call (650) 253-0000 or 020 7946 0958; order 123456; 2025-01-02 12:30";
  EXPECT_EQ(found(text, dataDetection::phoneNumbers(text, "US")),
            (std::vector<std::string>{"(650) 253-0000"}));
  EXPECT_EQ(found(text, dataDetection::phoneNumbers(text, "GB")),
            (std::vector<std::string>{"020 7946 0958"}));
  // An unknown region gives the same result as "US".
  EXPECT_EQ(found(text, dataDetection::phoneNumbers(text, "??")),
            (std::vector<std::string>{"(650) 253-0000"}));
  // Offsets are bytes, also after characters of more than one byte.
  const std::string accented = "é appelez +1 650 253 0000";
  // The country code lets the number be found from another region. The "é" takes two bytes, so the
  // plus sign is at byte 11 although it is character 10; an offset in characters would cut out a
  // leading space and lose the last digit.
  EXPECT_EQ(found(accented, dataDetection::phoneNumbers(accented, "FR")),
            (std::vector<std::string>{"+1 650 253 0000"}));
  const std::string broken = "\xff call (650) 253-0000";
  // One ill-formed byte makes the result empty for the whole text, although the same number is
  // found in well-formed text above.
  EXPECT_TRUE(dataDetection::phoneNumbers(broken, "US").empty());
}

// A house number with a street is enough; unit, city, state and ZIP code join the span when they
// follow, also across a line break. The stop of "St." belongs to the span. A direction counts only
// as a word of its own, so neither "We" nor the E of "E-mail" is drawn in.
TEST(DataDetector, Addresses) {
  struct Case {
    std::string text;
    std::vector<std::string> spans;
  } cases[] = {
      {"Ship to 350 Fifth Avenue, New York, NY 10118 please",
       {"350 Fifth Avenue, New York, NY 10118"}},
      {"Meet at 12 Main St. tomorrow", {"12 Main St."}},
      {"1600 Amphitheatre Pkwy\nMountain View, CA 94043",
       {"1600 Amphitheatre Pkwy\nMountain View, CA 94043"}},
      {"742 Evergreen Terrace Apt 2, Springfield, IL 62704-1234",
       {"742 Evergreen Terrace Apt 2, Springfield, IL 62704-1234"}},
      {"we have 3 cats and 2 dogs", {}},
      // A direction after the street's kind belongs to the street.
      {"Write to 1600 Pennsylvania Avenue NW, Washington, DC 20500.",
       {"1600 Pennsylvania Avenue NW, Washington, DC 20500"}},
      {"at 100 Main Street S. today", {"100 Main Street S."}},
      {"at 9 Elm St E, Springfield, IL 62704", {"9 Elm St E, Springfield, IL 62704"}},
      {"Meet at 12 Main St. We will", {"12 Main St."}},
      {"Meet at 12 Main St E-mail me", {"12 Main St"}},
      {"5 Oak Rd SW Apt 3", {"5 Oak Rd SW Apt 3"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(found(c.text, dataDetection::addresses(c.text)), c.spans) << c.text;
}

TEST(DataDetector, CombinedInTextOrderWithoutOverlaps) {
  const std::string text =
      "Visit https://example.com/call/6502530000 or write me@example.com, call (650) 253-0000 "
      "at 1 Infinite Loop, Cupertino, CA 95014";
  // The path of the link ends in the digits of a phone number. They belong to the link, so no
  // second item may be reported inside it.
  const auto items = systemDataDetector("US")(text);
  EXPECT_EQ(found(text, items),
            (std::vector<std::string>{"https://example.com/call/6502530000", "me@example.com",
                                      "(650) 253-0000", "1 Infinite Loop, Cupertino, CA 95014"}));
  // Ends the test on a wrong count, because the next checks index up to element 3.
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].type, DetectedData::Type::phoneNumber);
  EXPECT_EQ(items[3].type, DetectedData::Type::address);
}

}  // namespace
}  // namespace kelvo

namespace kelvo {
namespace {

// The real detector wants valid numbers; a number the user singled out needs only be possible.
TEST(DataDetector, PhoneLeniency) {
  // The text has the shape and length of a US number, but 555 is no valid area code there, so the
  // default search finds nothing and the lenient one takes the whole text.
  const std::string text = "+1 (555) 123-4567";
  EXPECT_TRUE(dataDetection::phoneNumbers(text, "US").empty());
  EXPECT_EQ(
      found(text, dataDetection::phoneNumbers(text, "US", dataDetection::PhoneLeniency::possible)),
      std::vector<std::string>{text});
}

}  // namespace
}  // namespace kelvo
