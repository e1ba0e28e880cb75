#include "Intents/IntentCatalog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using Group = IntentInfo::Group;

TEST(IntentCatalogTest, SeventeenRowsInOrder) {
  struct Row {
    const char* id;
    const char* title;
    Group group;
    std::size_t phrases;
    std::optional<std::string> returns;
  };
  const Row rows[] = {
      {"SearchScreenshotsIntent", "Search Screenshots", Group::screenshots, 0, "Screenshots"},
      {"OpenScreenshotIntent", "Show Screenshot", Group::screenshots, 3, "Screenshot"},
      {"TakeScreenshotIntent", "Take Screenshot", Group::screenshots, 2, std::nullopt},
      {"CopyTextFromScreenIntent", "Copy Text from Screen", Group::screenshots, 2, std::nullopt},
      {"SearchClipsIntent", "Search Clips", Group::clipboard, 0, "Clips"},
      {"PasteSnippetIntent", "Paste Snippet", Group::clipboard, 0, "Text"},
      {"SnapWindowIntent", "Snap Window", Group::windows, 3, std::nullopt},
      {"SnapWindowToLayoutIntent", "Snap Window to Layout", Group::windows, 0, std::nullopt},
      {"ApplyWorkspaceIntent", "Apply Workspace", Group::windows, 2, std::nullopt},
      {"StartMeetingModeIntent", "Start Meeting Mode", Group::audio, 2, std::nullopt},
      {"EndMeetingModeIntent", "End Meeting Mode", Group::audio, 2, std::nullopt},
      {"MuteAllMicsIntent", "Mute All Mics", Group::audio, 2, std::nullopt},
      {"SetAppVolumeIntent", "Set App Volume", Group::audio, 0, std::nullopt},
      {"KeepAwakeIntent", "Keep Mac Awake", Group::mac, 2, std::nullopt},
      {"FreeUpSpaceIntent", "Free Up Space", Group::mac, 0, std::nullopt},
      {"OpenWhatKelvoKnowsIntent", "What Kelvo Knows", Group::mac, 2, std::nullopt},
      {"RunClaudeActionIntent", "Run Claude Action on Text", Group::claude, 0, "Text"},
  };
  const auto& all = IntentCatalog::all();
  ASSERT_EQ(all.size(), std::size(rows));
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].id, rows[i].id);
    EXPECT_EQ(all[i].title, rows[i].title);
    EXPECT_EQ(all[i].group, rows[i].group) << rows[i].id;
    EXPECT_EQ(all[i].phrases.size(), rows[i].phrases) << rows[i].id;
    EXPECT_EQ(all[i].returns, rows[i].returns) << rows[i].id;
    for (const std::string& phrase : all[i].phrases) {
      // Only the plain apostrophe and U+2026 as the parameter's place.
      EXPECT_EQ(phrase.find("\u2019"), std::string::npos) << phrase;
      EXPECT_EQ(phrase.find("..."), std::string::npos) << phrase;
    }
  }
  EXPECT_EQ(all[1].phrases[0], "Find my screenshot of \u2026 in Kelvo");
  EXPECT_EQ(all[8].phrases[1], "Switch to my \u2026 workspace in Kelvo");
  EXPECT_EQ(all[13].phrases[1], "Don't let my Mac sleep with Kelvo");
  EXPECT_EQ(all[5].summary, "Pastes a snippet into the app you're in");
  EXPECT_EQ(all[12].summary, "One app, 0 to 200 percent (needs per-app volume on)");
  EXPECT_EQ(all[15].symbol, "sparkles");
  EXPECT_EQ(all[16].symbol, "sparkles");
}

TEST(IntentCatalogTest, ShortcutsAndGroups) {
  std::vector<std::string> ids;
  for (const auto& info : IntentCatalog::siriShortcuts()) ids.push_back(info.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"OpenScreenshotIntent", "TakeScreenshotIntent",
                                           "CopyTextFromScreenIntent", "SnapWindowIntent",
                                           "ApplyWorkspaceIntent", "StartMeetingModeIntent",
                                           "EndMeetingModeIntent", "MuteAllMicsIntent",
                                           "KeepAwakeIntent", "OpenWhatKelvoKnowsIntent"}));
  EXPECT_EQ(ids.size(), IntentCatalog::siriShortcutLimit);

  const std::pair<Group, std::size_t> sizes[] = {{Group::screenshots, 4}, {Group::clipboard, 2},
                                                 {Group::windows, 3},     {Group::audio, 4},
                                                 {Group::mac, 3},         {Group::claude, 1}};
  for (const auto& [group, size] : sizes) {
    EXPECT_EQ(IntentCatalog::intents(group).size(), size) << toString(group);
  }
  ids.clear();
  for (const auto& info : IntentCatalog::intents(Group::windows)) ids.push_back(info.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"SnapWindowIntent", "SnapWindowToLayoutIntent",
                                           "ApplyWorkspaceIntent"}));
  EXPECT_EQ(IntentCatalog::intents(Group::claude)[0].id, "RunClaudeActionIntent");

  EXPECT_EQ(intentGroupFromString("Screenshots"), Group::screenshots);
  EXPECT_EQ(intentGroupFromString("screenshots"), std::nullopt);
  EXPECT_EQ(toString(Group::clipboard), "Clipboard");
  EXPECT_EQ(allIntentGroups().size(), 6u);
  EXPECT_EQ(intentEffectFromString("sendsOffDevice"), IntentEffect::sendsOffDevice);
  EXPECT_EQ(allIntentEffects().size(), 4u);
}

TEST(IntentConfirmationTest, WhoAsks) {
  EXPECT_EQ(IntentConfirmation::defaultsKey, "intents.runWithoutAsking");
  for (IntentEffect effect : allIntentEffects()) {
    EXPECT_EQ(IntentConfirmation::needsConfirmation(effect, false),
              effect != IntentEffect::movesWindow)
        << toString(effect);
    EXPECT_FALSE(IntentConfirmation::needsConfirmation(effect, true)) << toString(effect);
  }
}

TEST(IntentConfirmationTest, Questions) {
  using IntentConfirmation::question;
  EXPECT_EQ(question(IntentEffect::typesIntoFrontApp, "Signature", std::nullopt),
            "Paste \u201CSignature\u201D into the app in front?");
  EXPECT_EQ(question(IntentEffect::typesIntoFrontApp, "Sig", std::string(70, 't')),
            "Paste \u201CSig\u201D into " + std::string(60, 't') + "?");
  EXPECT_EQ(question(IntentEffect::rearrangesMac, "Desk", "ignored"),
            "Apply the workspace \u201CDesk\u201D? It can open apps, move windows and change "
            "sound devices.");
  EXPECT_EQ(question(IntentEffect::movesWindow, "Left Half", "ignored"),
            "Move the front window to Left Half?");
  EXPECT_EQ(question(IntentEffect::sendsOffDevice, "Summarize", std::nullopt),
            "Send this text to Claude (Anthropic) for \u201CSummarize\u201D? It leaves this Mac.");
  EXPECT_EQ(question(IntentEffect::movesWindow, std::string(100, 's'), std::nullopt),
            "Move the front window to " + std::string(80, 's') + "?");
  // Emoji made of several code points (a family joined by U+200D, a flag) count as one each,
  // and no trimming is done.
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";
  const std::string flag = "\U0001F1E9\U0001F1EA";
  std::string subject = " ";
  for (int i = 0; i < 39; ++i) subject += family + flag;
  subject += "tail";
  const std::string asked = question(IntentEffect::movesWindow, subject, std::nullopt);
  // 1 space + 78 emoji + "t" = 80 characters.
  std::string want = " ";
  for (int i = 0; i < 39; ++i) want += family + flag;
  want += "t";
  EXPECT_EQ(asked, "Move the front window to " + want + "?");
  // A target of multi-code-point characters is cut the same way.
  std::string target;
  for (int i = 0; i < 61; ++i) target += flag;
  std::string cutTarget;
  for (int i = 0; i < 60; ++i) cutTarget += flag;
  EXPECT_EQ(question(IntentEffect::typesIntoFrontApp, "x", target),
            "Paste \u201Cx\u201D into " + cutTarget + "?");
}

}  // namespace
}  // namespace kelvo
