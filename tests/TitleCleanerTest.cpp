#include "TitleCleaner.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Names = std::vector<std::optional<std::string>>;
using std::nullopt;

std::vector<std::string> present(const Names& names) {
  std::vector<std::string> out;
  for (const auto& n : names) {
    if (n) out.push_back(*n);
  }
  return out;
}

TEST(TitleCleaner, StripsAndCleansTheExamples) {
  struct Case {
    const char* title;
    Names apps;
    const char* stripped;
    std::optional<std::string> cleaned;
  } cases[] = {
      {"Google Chrome - Stripe payout schedule",
       {"Google Chrome"},
       "Stripe payout schedule",
       "Stripe payout schedule"},
      {"Stripe payout schedule - Google Chrome",
       {"Google Chrome"},
       "Stripe payout schedule",
       "Stripe payout schedule"},
      {"A screenshot of the Stripe dashboard", {}, "Stripe dashboard", "Stripe dashboard"},
      {"Slack's general channel", {}, "general channel", "general channel"},
      {"Slack\u2019s general channel", {}, "general channel", "general channel"},
      {"Xcode build error screenshot", {}, "Xcode build error", "Xcode build error"},
      {"Chrome - Gmail inbox", {}, "Chrome - Gmail inbox", "Chrome - Gmail inbox"},
      {"Chrome: Gmail inbox", {}, "Gmail inbox", "Gmail inbox"},
      {"Screenshot of Slack conversation", {"Slack"}, "conversation", "Slack conversation"},
      {"Slack window", {}, "window", nullopt},
      {"Screenshot", {}, "", nullopt},
      {"screen shot", {}, "", nullopt},
      {"screenshots of invoices", {}, "screenshots of invoices", "screenshots of invoices"},
      {"Slack for teams", {"Slack"}, "Slack for teams", "Slack for teams"},
      {"Safari window", {"Safari"}, "window", nullopt},
      {"Chat", {}, "Chat", "Chat"},
      {"\u201CInvoice  #1234 overdue.\u201D", {}, "Invoice #1234 overdue", "Invoice #1234 overdue"},
      {"This is a screenshot of an invoice list", {}, "invoice list", "invoice list"},
      {"SCREENSHOT OF \u00DCberweisung", {}, "\u00DCberweisung", "\u00DCberweisung"},
      {"Invoice 1234 via Slack", {"slack"}, "Invoice 1234", "Invoice 1234"},
      {"Invoice 1234 | Safari", {}, "Invoice 1234", "Invoice 1234"},
      {"Invoice 1234 \u2014 Acme Portal", {"Acme Portal"}, "Invoice 1234", "Invoice 1234"},
      {"Screenshot of Google Chrome - Jira board screenshot",
       {},
       "Google Chrome - Jira board",
       "Google Chrome - Jira board"},
      {"Chrome window showing invoices", {}, "window showing invoices", "window showing invoices"},
      {"", {}, "", nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TitleCleaner::strip(c.title, present(c.apps)), c.stripped) << c.title;
    EXPECT_EQ(TitleCleaner::clean(std::string(c.title), c.apps, std::vector<OCRLine>{}), c.cleaned)
        << c.title;
  }
  EXPECT_EQ(TitleCleaner::clean(nullopt, {}, std::vector<OCRLine>{}), nullopt);
}

TEST(TitleCleaner, FallsBackToRecognisedText) {
  std::vector<OCRLine> lines = {{"Reservation sync failed", 0.05, 0.2}};
  EXPECT_EQ(TitleCleaner::clean(std::string("Slack window"), {}, lines), "Reservation sync failed");
  EXPECT_EQ(TitleCleaner::clean(nullopt, {}, lines), "Reservation sync failed");
  // A good title wins over any line.
  EXPECT_EQ(TitleCleaner::clean(std::string("Stripe payout"), {}, lines), "Stripe payout");
  // A generic fallback is refused, and then so is the generic title.
  EXPECT_EQ(TitleCleaner::clean(std::string("Screenshot"), {"Slack"},
                                std::vector<OCRLine>{{"Slack messages", 0.05, 0.2}}),
            nullopt);
  // Plain text: the first qualifying line.
  EXPECT_EQ(TitleCleaner::clean(std::string("Screenshot"), {},
                                "OK\nInvoice overdue notice\nLater line here"),
            "Invoice overdue notice");
}

TEST(TitleCleaner, GenericTitlesAndNames) {
  struct Case {
    const char* title;
    std::vector<std::string> apps;
    bool generic;
  } cases[] = {
      {"X", {}, true},
      {"", {}, true},
      {"Chat", {}, true},
      {"conversation", {}, true},
      {"Slack window", {"slack"}, true},
      {"Slack window", {}, false},
      {"my new app view", {}, true},
      {"Invoice", {}, false},
      {"The Google Chrome page", {"Google Chrome"}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TitleCleaner::isGeneric(c.title, c.apps), c.generic) << c.title;

  EXPECT_EQ(TitleCleaner::normalizedNames(
                {"Slack", " slack ", "SLACK", "", nullopt, "  ", "Google   Chrome"}),
            (std::vector<std::string>{"slack", "google chrome"}));
  EXPECT_EQ(TitleCleaner::words("Don't-stop ÉTÉ 42x"),
            (std::vector<std::string>{"don", "t", "stop", "été", "42x"}));
}

TEST(TitleCleaner, LinesFromText) {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "line " + std::to_string(i) + "\n\n";
  auto lines = TitleCleaner::lines(text);
  ASSERT_EQ(lines.size(), 60u);
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], (OCRLine{"line " + std::to_string(i), 0.02, i / 60.0}));
  }
  EXPECT_EQ(TitleCleaner::lines("a\r\nb"), (std::vector<OCRLine>{{"a\r\nb", 0.02, 0}}));
  EXPECT_EQ(TitleCleaner::lines("a\nb"), (std::vector<OCRLine>{{"a", 0.02, 0}, {"b", 0.02, 0.5}}));
  EXPECT_TRUE(TitleCleaner::lines("").empty());
  EXPECT_TRUE(TitleCleaner::lines("\n\n").empty());
}

}  // namespace
}  // namespace kelvo
