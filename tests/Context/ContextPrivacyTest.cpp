#include "Context/ContextPrivacy.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

TEST(ContextPrivacyTest, TellsPrivateWindowsByTitle) {
  struct Case {
    std::optional<std::string> title;
    bool isPrivate;
  };
  const Case cases[] = {
      {std::nullopt, false},
      {"", false},
      {"Inbox - Mail", false},
      {"Private Browsing", true},
      {"New Tab - Incognito", true},
      {"Start Page (Private)", true},
      {"Bing - InPrivate", true},
      {"Docs \u2014 Private", true},
      {"Docs \u2014 PRIVATE", true},
      {"Docs - private", true},
      {"Private notes - Docs", false},     // the word alone at the start is no mark
      {"Docs \u2014 private tab", false},  // the ending must be at the very end
      {"Docs -private", false},
      {"INCOGNITO", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextPrivacy::isPrivateWindow(c.title), c.isPrivate)
        << (c.title ? *c.title : "(absent)");
  }
}

TEST(ContextPrivacyTest, NeverObservesTheFixedSensitiveApps) {
  const auto& fixed = ContextPrivacy::alwaysExcluded();
  EXPECT_EQ(fixed.size(), 11u);
  for (const char* app : {"com.apple.Passwords", "com.bitwarden.desktop", "com.apple.loginwindow",
                          "org.keepassxc.keepassxc"}) {
    EXPECT_TRUE(fixed.contains(app)) << app;
  }
  EXPECT_FALSE(fixed.contains("com.apple.passwords"));  // exact, case-sensitive
  EXPECT_EQ(&fixed, &ContextPrivacy::alwaysExcluded());
}

TEST(ContextPrivacyTest, AllowsAppsAndActionsByBothSets) {
  ContextPrivacy privacy{.userExcluded = {"com.tinyspeck.slackmacgap", "exe:secret"}};
  struct AppCase {
    std::optional<std::string> app;
    bool allowed;
  } apps[] = {
      {std::nullopt, true},           {"com.apple.Safari", true},
      {"com.apple.Passwords", false}, {"com.tinyspeck.slackmacgap", false},
      {"exe:secret", false},          {"", true},
  };
  for (const auto& c : apps) EXPECT_EQ(privacy.allows(c.app), c.allowed) << c.app.value_or("-");
  EXPECT_TRUE(ContextPrivacy{}.allows("com.tinyspeck.slackmacgap"));

  struct ActionCase {
    const char* id;
    bool allowed;
  } actions[] = {
      {"window.right-half", true},
      {"window.right-half:com.lastpass.LastPass", false},
      {"com.lastpass.LastPass", false},
      {"open:com.bitwarden.desktop:now", false},
      {"window.right-half:com.tinyspeck.slackmacgap", false},
      {"window.right-half:com.tinyspeck.slackmacgap2", true},
      {"", true},
      {":::", true},
  };
  for (const auto& c : actions) EXPECT_EQ(privacy.allowsAction(c.id), c.allowed) << c.id;
}

TEST(ContextPrivacyTest, TellsWhetherAnActionMentionsAnApp) {
  struct Case {
    const char* action;
    const char* app;
    bool mentions;
  } cases[] = {
      {"window.right-half:com.a", "com.a", true},
      {"com.a", "com.a", true},
      {"com.a:x", "com.a", true},
      {"x:com.a:y", "com.a", true},
      {"x:com.ab", "com.a", false},
      {"x", "", false},
      {"x::y", "", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ContextPrivacy::mentions(c.action, c.app), c.mentions) << c.action << " / " << c.app;
  }
}

}  // namespace
}  // namespace kelvo
