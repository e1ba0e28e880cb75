// What a polish or rewrite run works on. Before anything is sent, the desktop program reads the
// focused element into a `PolishFieldProbe` and asks `PolishTargeting::decide`: the selection,
// the field's whole text, a refusal with a sentence for the user, or the keyboard route when
// the field's text cannot be read. When the reply is back, `drift` tells whether the field
// changed meanwhile (then nothing is pasted) and `preservingEdges` frames the new text with the
// old text's edge white space.
//
// Pure value types and functions; callable from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvo {

// A selection's range as the platform reports it (UTF-16 location and length); passed through.
struct PolishTextRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  bool operator==(const PolishTextRange&) const = default;
};

// The accessibility facts of the focused element; every field may be absent.
struct PolishFieldProbe {
  std::optional<std::string> bundleID{};
  std::optional<std::string> role{};
  std::optional<std::string> subrole{};
  std::optional<std::string> label{};
  std::optional<std::string> placeholder{};
  std::optional<std::string> identifier{};
  std::optional<std::string> help{};
  std::optional<std::string> value{};
  std::optional<std::string> selectedText{};
  std::optional<PolishTextRange> selectedRange{};
  bool operator==(const PolishFieldProbe&) const = default;
};

enum class PolishRefusal {
  secureField,
  passwordManager,
  excludedApp,
  empty,
  tooLong,
  notText,
  privacyMode,
};

std::string_view toString(PolishRefusal refusal);
std::optional<PolishRefusal> polishRefusalFromString(std::string_view raw);
// The sentence shown to the user.
std::string_view message(PolishRefusal refusal);

enum class PolishDrift { movedField, editedMeanwhile };

std::string_view toString(PolishDrift drift);
std::optional<PolishDrift> polishDriftFromString(std::string_view raw);
std::string_view message(PolishDrift drift);

// What a run works on. The texts are exactly as read, not trimmed.
namespace PolishTargetCase {
struct Selection {
  std::string text;
  std::optional<PolishTextRange> range;
  bool operator==(const Selection&) const = default;
};
struct WholeField {
  std::string text;
  bool operator==(const WholeField&) const = default;
};
struct Refuse {
  PolishRefusal refusal;
  bool operator==(const Refuse&) const = default;
};
// The text cannot be read from the field: the caller copies it through the keyboard and
// decides again with `decideCopied`.
struct Keyboard {
  bool operator==(const Keyboard&) const = default;
};
}  // namespace PolishTargetCase

using PolishTarget = std::variant<PolishTargetCase::Selection, PolishTargetCase::WholeField,
                                  PolishTargetCase::Refuse, PolishTargetCase::Keyboard>;

namespace PolishTargeting {

// The most user-perceived characters a run takes; one more is too long.
inline constexpr std::size_t maxCharacters = 12000;

// Roles whose value is the field's whole text.
bool isTextRole(std::string_view role);
// Roles that are no text at all (buttons, images, lists ...).
bool isNotTextRole(std::string_view role);

// What to work on. `excluded` is true when the user put the front app on the Leave alone
// list. Password managers, the Leave alone list and secret fields refuse first; then a
// non-blank selection, then the whole value of a text field; an element without a role or
// with a role that may hold text goes the keyboard route.
PolishTarget decide(const PolishFieldProbe& probe, bool excluded);

// The same decision for text copied through the keyboard route.
PolishTarget decideCopied(const std::optional<std::string>& copied);

// Whether the reply may still be pasted: nothing when it may. `sameField` false always drifts;
// otherwise two known texts that differ do.
std::optional<PolishDrift> drift(std::optional<bool> sameField,
                                 const std::optional<std::string>& read,
                                 const std::optional<std::string>& now);

// `newText` trimmed of white space and line breaks, between the leading and trailing white
// space of `oldText` (the text that was read from the field).
std::string preservingEdges(std::string_view oldText, std::string_view newText);

}  // namespace PolishTargeting

}  // namespace kelvo
