// A custom AI action in portable form, as the sharing feature carries it and the custom
// action store keeps it. Plain values and pure functions; safe from any thread.
#pragma once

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

  // The instruction and the format's sentence, joined by one space (the instruction alone
  // for plain, even when it is empty).
  std::string effectiveInstruction() const;
};

}  // namespace kelvo
