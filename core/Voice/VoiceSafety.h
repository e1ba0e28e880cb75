// Rules around the spoken commands: whether a command runs at once or first asks the user
// (`VoiceSafety`), how a spoken answer to that question reads (`VoiceReply`), and what a
// screen question may look at (`VoiceScreenSource`).
//
// The desktop program calls them with plain values and carries out the result. Pure functions
// over constant tables, safe from any thread at the same time.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "Voice/VoiceCommand.h"

namespace kelvo {

namespace VoiceRiskCase {
// The command runs only after the user confirms `question` with the button `button`.
struct Confirm {
  std::string question;
  std::string button;
  bool operator==(const Confirm&) const = default;
};
// The command runs at once.
struct Runs {
  bool operator==(const Runs&) const = default;
};
}  // namespace VoiceRiskCase

using VoiceRisk = std::variant<VoiceRiskCase::Confirm, VoiceRiskCase::Runs>;

namespace VoiceScreenSourceCase {
// Refused: the front app, named by `app`, is excluded from screen questions.
struct Refuse {
  std::string app;
  bool operator==(const Refuse&) const = default;
};
struct FrontWindow {
  bool operator==(const FrontWindow&) const = default;
};
struct Display {
  bool operator==(const Display&) const = default;
};
}  // namespace VoiceScreenSourceCase

using VoiceScreenSourceVariant =
    std::variant<VoiceScreenSourceCase::Refuse, VoiceScreenSourceCase::FrontWindow,
                 VoiceScreenSourceCase::Display>;

// A variant of its own type, so that the rule that chooses it can live on it.
struct VoiceScreenSource : VoiceScreenSourceVariant {
  using VoiceScreenSourceVariant::VoiceScreenSourceVariant;
  using VoiceScreenSourceVariant::operator=;

  const VoiceScreenSourceVariant& asVariant() const { return *this; }
  bool operator==(const VoiceScreenSource& other) const { return asVariant() == other.asVariant(); }

  // What a screen question may look at: refused for an excluded front app ("this app" when
  // its name is unknown), else the front window when it has one, else the whole display.
  static VoiceScreenSource choose(const std::optional<std::string>& frontApp, bool frontExcluded,
                                  bool frontHasWindow);
};

namespace VoiceSafety {

struct Confirmation {
  std::string question;
  std::string button;
  bool operator==(const Confirmation&) const = default;
};

// Whether `command` asks first. `unsavedWork` is the caller's judgement that the app a quit
// names has unsaved work; only a quit reads it. A Slack post always asks; a catalogued action
// asks when `confirmActions` has its id.
VoiceRisk risk(const VoiceCommand& command, bool unsavedWork);

// Catalogued action id to its confirmation.
const std::map<std::string, Confirmation, std::less<>>& confirmActions();
// Bundle identifiers of the terminal apps whose quit the caller should always treat as having
// unsaved work (`risk` itself does not read this).
const std::set<std::string, std::less<>>& quitAlwaysAsks();

}  // namespace VoiceSafety

namespace VoiceReply {

// A spoken answer to a confirmation: true for yes, false for no, nothing for neither. The text
// is normalised first; a whole phrase is tried, then its first word.
std::optional<bool> parse(std::string_view transcript);

}  // namespace VoiceReply

}  // namespace kelvo
