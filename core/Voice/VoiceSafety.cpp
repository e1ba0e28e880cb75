/*
 * Judges spoken commands, spoken answers and screen questions by fixed rules and hands back plain
 * values. `risk` turns a command into a question with its button, or lets it run; `parse` reads
 * what the user then says as yes, no or neither. `choose` stands apart from both and settles what
 * a screen question sees. The tables are built on first use and only read afterwards, so calls
 * share no changing state.
 */
#include "Voice/VoiceSafety.h"

#include <array>

#include "Context/ContextPrivacy.h"
#include "Platform/Text.h"
#include "Voice/VoiceText.h"

namespace kelvo {

// ---- VoiceSafety ----------------------------------------------------------------------------

namespace {

// The channel without the "#" and spaces a speaker or a model may put around it.
std::string_view bareChannel(std::string_view channel) {
  const auto first = channel.find_first_not_of("# ");
  // Without this return, a channel of nothing but "#" and spaces would pass npos to `substr`,
  // which throws. Otherwise only the ends are trimmed: "# dev-ops " gives "dev-ops".
  if (first == std::string_view::npos) return {};
  const auto last = channel.find_last_not_of("# ");
  return channel.substr(first, last - first + 1);
}

}  // namespace

const std::map<std::string, VoiceSafety::Confirmation, std::less<>>& VoiceSafety::confirmActions() {
  static const std::map<std::string, Confirmation, std::less<>> table = {
      {"tool.clearClipboard", {"Clear the clipboard?", "Clear"}},
      {"tool.cleaningMode", {"Lock the keyboard for cleaning?", "Lock"}},
      {"tool.installDiskImage", {"Install the app from the disk image?", "Install"}},
  };
  return table;
}

const std::set<std::string, std::less<>>& VoiceSafety::quitAlwaysAsks() {
  static const std::set<std::string, std::less<>> table = {
      "com.apple.Terminal",
      "com.googlecode.iterm2",
      "dev.warp.Warp-Stable",
      std::string(ProjectResolver::ghosttyBundleID),
      std::string(ProjectResolver::kittyBundleID),
      "io.alacritty",
      std::string(ProjectResolver::weztermBundleID),
  };
  return table;
}

VoiceRisk VoiceSafety::risk(const VoiceCommand& command, bool unsavedWork) {
  namespace C = VoiceCommandCase;
  if (const auto* slack = std::get_if<C::Slack>(&command)) {
    std::string question = "Send to #";
    question += bareChannel(slack->channel);
    question += ": \u201C";
    // Only the question is shortened; the command is const here and keeps its whole message.
    question += text::graphemePrefix(slack->message, 90);
    question += "\u201D?";
    return VoiceRiskCase::Confirm{std::move(question), "Send"};
  }
  if (const auto* action = std::get_if<C::Action>(&command)) {
    const auto& table = confirmActions();
    if (auto it = table.find(action->id); it != table.end()) {
      return VoiceRiskCase::Confirm{it->second.question, it->second.button};
    }
    return VoiceRiskCase::Runs{};
  }
  if (const auto* quit = std::get_if<C::QuitApp>(&command)) {
    // A quit without unsaved work falls through to `Runs`, as does every command kind not tested
    // above.
    if (unsavedWork) {
      return VoiceRiskCase::Confirm{"Quit " + quit->name + "? It may have unsaved work.", "Quit"};
    }
  }
  return VoiceRiskCase::Runs{};
}

// ---- VoiceReply -----------------------------------------------------------------------------

std::optional<bool> VoiceReply::parse(std::string_view transcript) {
  static const std::set<std::string, std::less<>> yesPhrases = {
      "yes",       "yeah",       "yep",     "yup",     "sure",    "ok",         "okay",
      "do it",     "go ahead",   "send it", "send",    "confirm", "yes please", "please do",
      "go for it", "absolutely", "correct", "quit it", "quit",    "clear it",   "affirmative"};
  static const std::set<std::string, std::less<>> noPhrases = {
      "no",      "nope",       "nah",       "cancel",    "stop",       "dont",
      "do not",  "never mind", "nevermind", "no thanks", "dont do it", "dont send it",
      "hold on", "wait",       "not now",   "abort"};
  static constexpr std::array<std::string_view, 6> yesFirstWords = {"yes",  "yeah", "yep",
                                                                    "sure", "okay", "ok"};
  static constexpr std::array<std::string_view, 4> noFirstWords = {"no", "nope", "nah", "cancel"};

  // Normalising drops apostrophes, so "Don't send it" arrives as "dont send it"; the phrases above
  // must be spelled that way to match.
  const std::string normal = VoiceText::normalize(transcript);
  if (yesPhrases.contains(normal)) return true;
  if (noPhrases.contains(normal)) return false;
  const auto space = normal.find(' ');
  // A lone word leaves `first` empty, since each first word is also a whole phrase and was tried
  // above. "yes do that" is a yes by its first word, while "stop the music" is neither, because
  // "stop" counts only alone. The view is cut from `normal` itself; `normal.substr` would leave it
  // pointing into a temporary.
  const std::string_view first =
      space == std::string::npos ? std::string_view() : std::string_view(normal).substr(0, space);
  for (std::string_view word : yesFirstWords) {
    if (first == word) return true;
  }
  for (std::string_view word : noFirstWords) {
    if (first == word) return false;
  }
  return std::nullopt;
}

// ---- VoiceScreenSource ----------------------------------------------------------------------

VoiceScreenSource VoiceScreenSource::choose(const std::optional<std::string>& frontApp,
                                            bool frontExcluded, bool frontHasWindow) {
  // Exclusion is tested before the window, so an excluded app is refused even when it has a window
  // to show.
  if (frontExcluded) return VoiceScreenSourceCase::Refuse{frontApp ? *frontApp : "this app"};
  if (frontHasWindow) return VoiceScreenSourceCase::FrontWindow{};
  return VoiceScreenSourceCase::Display{};
}

}  // namespace kelvo
