// A custom AI action in portable form, as the sharing feature carries it and the custom
// action store keeps it. Plain values and pure functions; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ClaudeActions.h"

namespace kelvo {

// The answer format of a custom action, in this order; raw values are the case names.
enum class ActionOutputFormat { plain, markdown, list, csv, json, code };

std::string_view toString(ActionOutputFormat format);
// Exactly a raw value, compared character for character; anything else gives nothing.
std::optional<ActionOutputFormat> actionOutputFormatFromString(std::string_view raw);
// "Plain text", "Markdown", "Bulleted list", "CSV", "JSON", "Code".
std::string_view label(ActionOutputFormat format);
// The sentence the format adds to an instruction; none for plain.
std::optional<std::string_view> sentence(ActionOutputFormat format);

struct SharedAction {
  std::string title;
  std::string instruction;
  ActionOutputFormat outputFormat = ActionOutputFormat::plain;
  std::vector<AIInputKind> inputs;
  std::string icon;
  std::optional<std::string> hotkeySuggestion;
  std::vector<std::string> keywords;
  bool operator==(const SharedAction&) const = default;

  // The symbol names offered for an action, in menu order.
  static const std::array<std::string_view, 12> iconChoices;

  // The instruction and the format's sentence, joined by one space (the instruction alone
  // for plain, even when it is empty).
  std::string effectiveInstruction() const;

  // Whether the whole of `text` is a shortcut: one to four of the signs ⌃ ⌥ ⇧ ⌘, then one
  // letter or digit, "Space", "Return", "Tab", "Esc", "F1" to "F20", or one of - = [ ] ; ' ,
  // . / and backslash. Nothing may follow, not even a line separator.
  static bool isValidHotkey(std::string_view text);
};

// The shortcut pattern of `isValidHotkey` (ICU syntax), matched against the whole text.
inline constexpr std::string_view kHotkeyPattern =
    "^[\u2303\u2325\u21E7\u2318]{1,4}([A-Za-z0-9]|Space|Return|Tab|Esc|F([1-9]|1[0-9]|20)|"
    "[-=\\[\\];',./\\\\])$";

}  // namespace kelvo
