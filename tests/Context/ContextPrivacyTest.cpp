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

}  // namespace
}  // namespace kelvo
