/*
 * Decides which text a polish run may work on, and later whether and how the reply may go back.
 * `decide` works through a probe from the strictest refusal down to the keyboard route; text
 * copied on that route comes back through `decideCopied`, which applies the same blank and length
 * tests. After the reply arrives, `drift` compares the field as it was with the field as it is,
 * and `preservingEdges` puts the old outer white space around the new text. Nothing is remembered
 * between these steps, so the caller has to keep the text it first read.
 */
#include "Polish/PolishTargeting.h"

#include <array>
#include <set>
#include <vector>

#include "Assist/FillSafety.h"
#include "Context/ContextPrivacy.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

// Indexed by the enum's numeric value, so the order must stay that of `PolishRefusal`. A new
// reason has to be added at the same position in both, or names and reasons shift against each
// other.
constexpr std::array<std::string_view, 7> kRefusalNames = {
    "secureField", "passwordManager", "excludedApp", "empty", "tooLong", "notText", "privacyMode"};
constexpr std::array<std::string_view, 2> kDriftNames = {"movedField", "editedMeanwhile"};

bool isBlank(std::string_view text) {
  return text::trimWhitespaceAndNewlines(text).empty();
}

// Counting stops at one character past the limit: a huge text costs no more than that.
bool tooLong(std::string_view text) {
  // Every character is at least one byte.
  if (text.size() <= PolishTargeting::maxCharacters) return false;
  std::size_t count = 0;
  // A false result from the callback ends the walk. A text of 12000 characters is counted through;
  // the 12001st stops the count and makes the comparison below true.
  text::forEachGrapheme(
      text, [&count](std::string_view) { return ++count <= PolishTargeting::maxCharacters; });
  return count > PolishTargeting::maxCharacters;
}

PolishTarget refuse(PolishRefusal refusal) {
  return PolishTargetCase::Refuse{refusal};
}

bool isEdgeCharacter(std::string_view cluster) {
  return text::isWhitespaceOrNewline(text::firstCodePoint(cluster));
}

}  // namespace

std::string_view toString(PolishRefusal refusal) {
  return kRefusalNames[static_cast<std::size_t>(refusal)];
}

std::optional<PolishRefusal> polishRefusalFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kRefusalNames.size(); ++i) {
    if (kRefusalNames[i] == raw) return static_cast<PolishRefusal>(i);
  }
  return std::nullopt;
}

std::string_view message(PolishRefusal refusal) {
  switch (refusal) {
    case PolishRefusal::secureField:
      return "Kelvo never touches password, PIN or code fields.";
    case PolishRefusal::passwordManager:
      return "Kelvo leaves password managers alone.";
    case PolishRefusal::excludedApp:
      return "This app is on Kelvo's Leave alone list.";
    case PolishRefusal::empty:
      return "Nothing to polish here.";
    case PolishRefusal::tooLong:
      return "That's too long to polish in one go. Select a part of it.";
    case PolishRefusal::notText:
      return "Click into a text box first.";
    case PolishRefusal::privacyMode:
      return "Privacy mode is on, so nothing is sent.";
  }
  return "";
}

std::string_view toString(PolishDrift drift) {
  return kDriftNames[static_cast<std::size_t>(drift)];
}

std::optional<PolishDrift> polishDriftFromString(std::string_view raw) {
  for (std::size_t i = 0; i < kDriftNames.size(); ++i) {
    if (kDriftNames[i] == raw) return static_cast<PolishDrift>(i);
  }
  return std::nullopt;
}

std::string_view message(PolishDrift drift) {
  switch (drift) {
    case PolishDrift::movedField:
      return "You moved to another field, so Kelvo left the text alone.";
    case PolishDrift::editedMeanwhile:
      return "You changed the text while Kelvo worked, so it left it alone.";
  }
  return "";
}

namespace PolishTargeting {

bool isTextRole(std::string_view role) {
  static const std::set<std::string_view> roles = {"AXTextField", "AXTextArea", "AXComboBox",
                                                   "AXSearchField"};
  return roles.contains(role);
}

// A role found neither here nor in `isTextRole` is undecided, and `decide` sends it to the
// keyboard route instead of refusing it.
bool isNotTextRole(std::string_view role) {
  static constexpr std::array<std::string_view, 9> roles = {
      "AXButton",   "AXImage",    "AXList",        "AXTable", "AXOutline",
      "AXMenuItem", "AXCheckBox", "AXRadioButton", "AXSlider"};
  for (std::string_view listed : roles) {
    if (listed == role) return true;
  }
  return false;
}

PolishTarget decide(const PolishFieldProbe& probe, bool excluded) {
  // The refusals come before any look at the selection or value, so no text from such an app or
  // field ends up in the returned target.
  if (probe.bundleID && ContextPrivacy::alwaysExcluded().contains(*probe.bundleID)) {
    return refuse(PolishRefusal::passwordManager);
  }
  if (excluded) return refuse(PolishRefusal::excludedApp);
  if (FillSafety::isSecret(probe.role, probe.subrole, probe.label, probe.placeholder,
                           probe.identifier, probe.help)) {
    return refuse(PolishRefusal::secureField);
  }
  // A selection of only white space is treated as none, and the decision goes on to the whole
  // field.
  if (probe.selectedText && !isBlank(*probe.selectedText)) {
    if (tooLong(*probe.selectedText)) return refuse(PolishRefusal::tooLong);
    return PolishTargetCase::Selection{*probe.selectedText, probe.selectedRange};
  }
  if (!probe.role) return PolishTargetCase::Keyboard{};
  if (isTextRole(*probe.role) && probe.value && !isBlank(*probe.value)) {
    if (tooLong(*probe.value)) return refuse(PolishRefusal::tooLong);
    return PolishTargetCase::WholeField{*probe.value};
  }
  // A text field whose value is missing or blank is not refused here. It takes the keyboard route,
  // and `decideCopied` answers `empty` if the copy brings nothing either.
  if (isNotTextRole(*probe.role)) return refuse(PolishRefusal::notText);
  return PolishTargetCase::Keyboard{};
}

PolishTarget decideCopied(const std::optional<std::string>& copied) {
  if (!copied || isBlank(*copied)) return refuse(PolishRefusal::empty);
  if (tooLong(*copied)) return refuse(PolishRefusal::tooLong);
  return PolishTargetCase::WholeField{*copied};
}

std::optional<PolishDrift> drift(std::optional<bool> sameField,
                                 const std::optional<std::string>& read,
                                 const std::optional<std::string>& now) {
  // Only a definite false counts as a moved field; an unknown answer leaves the decision to the
  // texts.
  if (sameField && !*sameField) return PolishDrift::movedField;
  // If either text could not be read there is no evidence of an edit, so the paste is not held
  // back.
  if (!read || !now) return std::nullopt;
  if (*read == *now) return std::nullopt;
  return PolishDrift::editedMeanwhile;
}

std::string preservingEdges(std::string_view oldText, std::string_view newText) {
  // Whole characters, so a carriage return with its line feed is one edge character.
  std::vector<std::string_view> characters = text::graphemes(oldText);
  std::size_t lead = 0;
  std::size_t leadBytes = 0;
  while (lead < characters.size() && isEdgeCharacter(characters[lead])) {
    leadBytes += characters[lead].size();
    ++lead;
  }
  std::size_t trailBytes = 0;
  // Stopping at `lead` keeps the two edges apart. For an old text of only white space, the leading
  // edge takes everything and the trailing edge stays empty, so the white space is not doubled.
  for (std::size_t i = characters.size(); i > lead && isEdgeCharacter(characters[i - 1]); --i) {
    trailBytes += characters[i - 1].size();
  }
  // With the old text "  hi\n" and the reply "Hello. " this gives "  Hello.\n".
  std::string out(oldText.substr(0, leadBytes));
  out.append(text::trimWhitespaceAndNewlines(newText));
  out.append(oldText.substr(oldText.size() - trailBytes));
  return out;
}

}  // namespace PolishTargeting

}  // namespace kelvo
