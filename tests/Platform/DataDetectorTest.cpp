#include "Platform/DataDetector.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

std::vector<std::string> found(std::string_view text, const std::vector<DetectedData>& items) {
  std::vector<std::string> out;
  for (const auto& d : items) out.emplace_back(text.substr(d.begin, d.end - d.begin));
  return out;
}

TEST(DataDetector, Links) {
  struct Case {
    std::string text;
    std::vector<std::string> spans;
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
  const std::string text = "Call (650) 253-0000 or 020 7946 0958; order 123456; 2025-01-02 12:30";
  EXPECT_EQ(found(text, dataDetection::phoneNumbers(text, "US")),
            (std::vector<std::string>{"(650) 253-0000"}));
  EXPECT_EQ(found(text, dataDetection::phoneNumbers(text, "GB")),
            (std::vector<std::string>{"020 7946 0958"}));
  EXPECT_EQ(found(text, dataDetection::phoneNumbers(text, "??")),
            (std::vector<std::string>{"(650) 253-0000"}));
  // Offsets are bytes, also after characters of more than one byte.
  const std::string accented = "é appelez +1 650 253 0000";
  EXPECT_EQ(found(accented, dataDetection::phoneNumbers(accented, "FR")),
            (std::vector<std::string>{"+1 650 253 0000"}));
  const std::string broken = "\xff call (650) 253-0000";
  EXPECT_TRUE(dataDetection::phoneNumbers(broken, "US").empty());
}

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
  };
  for (const auto& c : cases)
    EXPECT_EQ(found(c.text, dataDetection::addresses(c.text)), c.spans) << c.text;
}

TEST(DataDetector, CombinedInTextOrderWithoutOverlaps) {
  const std::string text =
      "Visit https://example.com/call/6502530000 or write me@example.com, call (650) 253-0000 "
      "at 1 Infinite Loop, Cupertino, CA 95014";
  const auto items = systemDataDetector("US")(text);
  EXPECT_EQ(found(text, items),
            (std::vector<std::string>{"https://example.com/call/6502530000", "me@example.com",
                                      "(650) 253-0000", "1 Infinite Loop, Cupertino, CA 95014"}));
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[2].type, DetectedData::Type::phoneNumber);
  EXPECT_EQ(items[3].type, DetectedData::Type::address);
}

}  // namespace
}  // namespace kelvo
