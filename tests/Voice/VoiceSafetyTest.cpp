/*
 * Pins down which spoken commands need a confirmation, how a spoken answer is read, and what a
 * question about the screen may look at. Each test passes literal inputs to a static function and
 * compares the returned value whole, so the exact wording of a question and its button label is
 * part of the contract. The tests share no state and can run in any order.
 */
#include "Voice/VoiceSafety.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

namespace C = VoiceCommandCase;
using Confirm = VoiceRiskCase::Confirm;
using Runs = VoiceRiskCase::Runs;

TEST(VoiceSafety, WhichCommandsAskFirst) {
  const std::string message100(100, 'm');
  struct Row {
    VoiceCommand command;
    bool unsavedWork;
    VoiceRisk risk;
  };
  // The flag matters for QuitApp: the same command runs at once without unsaved work and asks with
  // it. Slack asks even when the flag is false, and an unlisted action runs even when it is true.
  // "# general" and "general #" both become "#general", and 100 letters are cut to 90 with no
  // ellipsis.
  const std::vector<Row> rows = {
      {C::QuitApp{"Notes"}, false, Runs{}},
      {C::QuitApp{"Notes"}, true, Confirm{"Quit Notes? It may have unsaved work.", "Quit"}},
      {C::Slack{"# general", message100}, false,
       Confirm{"Send to #general: \u201C" + std::string(90, 'm') + "\u201D?", "Send"}},
      {C::Slack{"general #", "hi \U0001F44B"}, true,
       Confirm{"Send to #general: \u201Chi \U0001F44B\u201D?", "Send"}},
      {C::Action{"tool.cleaningMode"}, false, Confirm{"Lock the keyboard for cleaning?", "Lock"}},
      {C::Action{"tool.clearClipboard"}, false, Confirm{"Clear the clipboard?", "Clear"}},
      {C::Action{"tool.installDiskImage"}, true,
       Confirm{"Install the app from the disk image?", "Install"}},
      {C::Action{"tool.somethingElse"}, true, Runs{}},
      {C::Email{"a@b.com", std::nullopt, "hi"}, true, Runs{}},
      {C::Dictate{"hello"}, true, Runs{}},
      {C::OpenApp{"Notes"}, true, Runs{}},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(VoiceSafety::risk(row.command, row.unsavedWork), row.risk)
        << row.command.progressTitle();
  }
  // Ninety user-perceived characters, however many bytes they take.
  std::string decomposed;
  for (int i = 0; i < 100; ++i) decomposed += "e\u0301";
  // Each letter here is two code points and three bytes, so the 90 kept take 270 bytes. A cut at
  // 90 bytes would keep 30 letters, and one at 90 code points would keep 45.
  const VoiceRisk risk = VoiceSafety::risk(C::Slack{"x", decomposed}, false);
  const auto* asked = std::get_if<Confirm>(&risk);
  ASSERT_NE(asked, nullptr);
  std::string ninety;
  for (int i = 0; i < 90; ++i) ninety += "e\u0301";
  EXPECT_EQ(asked->question, "Send to #x: \u201C" + ninety + "\u201D?");
}

TEST(VoiceSafety, Tables) {
  EXPECT_EQ(VoiceSafety::confirmActions().size(), 3u);
  const auto& terminals = VoiceSafety::quitAlwaysAsks();
  EXPECT_EQ(terminals.size(), 7u);
  // Seven distinct ids found in a table of size seven mean that it holds exactly these, so adding
  // or dropping one has to be matched here.
  for (const char* id : {"com.apple.Terminal", "com.googlecode.iterm2", "dev.warp.Warp-Stable",
                         "com.mitchellh.ghostty", "net.kovidgoyal.kitty", "io.alacritty",
                         "com.github.wez.wezterm"}) {
    EXPECT_TRUE(terminals.contains(id)) << id;
  }
}

TEST(VoiceReply, YesNoOrNeither) {
  struct Row {
    const char* said;
    std::optional<bool> reply;
  };
  // An empty optional means neither answer, which differs from false. Whole words count, so
  // "yesterday" is no yes; "yup" alone is a yes but "yup fine" is not; in "okay cancel" the
  // refusal wins.
  const Row rows[] = {
      {"Yes.", true},
      {"yes please", true},
      {"sure thing", true},
      {"Sure, go", true},
      {"yup", true},
      {"yup fine", std::nullopt},
      {"Go ahead!", true},
      {"AFFIRMATIVE", true},
      {"don't", false},
      {"Don\u2019t send it", false},
      {"cancel that", false},
      {"no way", false},
      {"never mind", false},
      {"nope", false},
      {"maybe", std::nullopt},
      {"", std::nullopt},
      {"um yes", true},
      {"okay cancel", false},
      {"hmm", std::nullopt},
      {"please", std::nullopt},
      {"yesterday", std::nullopt},
  };
  for (const Row& row : rows) EXPECT_EQ(VoiceReply::parse(row.said), row.reply) << row.said;
}

TEST(VoiceScreenSource, ChoosesWhatTheQuestionMayLookAt) {
  using namespace VoiceScreenSourceCase;
  // A true second argument refuses whatever the third says, with "this app" standing in for a
  // missing name. Otherwise the third picks the front window or the display.
  EXPECT_EQ(VoiceScreenSource::choose(std::nullopt, true, true),
            VoiceScreenSource(Refuse{"this app"}));
  EXPECT_EQ(VoiceScreenSource::choose(std::nullopt, true, false),
            VoiceScreenSource(Refuse{"this app"}));
  EXPECT_EQ(VoiceScreenSource::choose("1Password", true, true),
            VoiceScreenSource(Refuse{"1Password"}));
  EXPECT_EQ(VoiceScreenSource::choose("Safari", false, true), VoiceScreenSource(FrontWindow{}));
  EXPECT_EQ(VoiceScreenSource::choose("Safari", false, false), VoiceScreenSource(Display{}));
  EXPECT_EQ(VoiceScreenSource::choose(std::nullopt, false, false), VoiceScreenSource(Display{}));
}

}  // namespace
}  // namespace kelvo
