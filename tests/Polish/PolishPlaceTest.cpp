/*
 * Checks how an app name and a window title become a short description of where the user is
 * writing. One table covers wording and titles that give no place, and a second test covers the
 * length limit.
 */
#include "Polish/PolishPlace.h"

#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// Only the name varies between cases; the other fields are fixed fillers.
PolishAppInfo app(std::string name) {
  return {"key", std::move(name), PolishTone::neutral, true};
}

TEST(PolishPlace, Describe) {
  struct Case {
    std::string app;
    std::optional<std::string> title;
    std::optional<std::string> place;
  };
  // The app's own name is dropped from the title in any letter case, and if only that, an inbox
  // label or an unread count is left, there is no place. "3 mess" is kept because it is not a
  // whole count phrase.
  const std::vector<Case> cases = {
      {"Slack", "launch plan (Channel) - Slack", "Slack, #launch plan channel"},
      {"Slack", "Design Lead (DM) - Slack", "Slack, DM with Design Lead"},
      {"Slack", "#general - Slack", "Slack, #general channel"},
      {"Slack", "ops (Private) | Slack", "Slack, #ops private channel"},
      {"Slack", "random words \xE2\x80\x94 Slack", "Slack, random words"},
      {"Slack", "Slack", std::nullopt},
      {"Gmail", "Invoice for March - anna@example.com - Gmail",
       "Email, subject: Invoice for March"},
      {"Mail", "Re: lunch", "Email, subject: Re: lunch"},
      {"WhatsApp", "Tove", "Chat with Tove"},
      {"Notion", "Roadmap \xE2\x80\x93 Notion", "Roadmap"},
      {"Notion", "notion", std::nullopt},
      {"Gmail", "Inbox (3) - Gmail", std::nullopt},
      {"Gmail", "INBOX", std::nullopt},
      {"Arc", "New Tab", std::nullopt},
      {"Mail", "12 unread", std::nullopt},
      {"Messages", "3 messages", std::nullopt},
      {"Messages", "3 mess", "Chat with 3 mess"},
      {"Mail", std::nullopt, std::nullopt},
      {"Mail", " \n\t", std::nullopt},
      {"Safari", "Google Chrome | safari", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolishPlace::describe(c.title, app(c.app)), c.place)
        << c.app << " " << c.title.value_or("(none)");
  }
}

TEST(PolishPlace, CutAtHundredCharactersWithoutSplittingAValue) {
  const std::string long150(150, 'w');
  EXPECT_EQ(PolishPlace::describe(long150, app("Notion")), std::string(100, 'w'));
  // "Chat with " is 10 characters; a phone number across character 100 goes whole (a title
  // splits at hyphens, so this number has none).
  const std::string title = std::string(86, 'a') + " (555) 123 4567 tail";
  // Prefix, letters and blank make 10 + 86 + 1 = 97 characters. The number would run past 100, so
  // it is left out entirely and the result ends at 97, with the blank still there.
  const std::optional<std::string> place = PolishPlace::describe(title, app("Messages"));
  ASSERT_TRUE(place);
  EXPECT_EQ(*place, "Chat with " + std::string(86, 'a') + " ");
}

}  // namespace
}  // namespace kelvo
