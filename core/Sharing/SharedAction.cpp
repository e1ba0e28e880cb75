/*
 * Turns an action's output format into its stored text, its menu label and the extra sentence for
 * the AI, and checks shortcut text. Stored text is read back by comparing it with what toString
 * gives, so writing and reading share one table. The instruction to send is put together on demand
 * from the stored instruction and format, leaving the action itself unchanged.
 */
#include "Sharing/SharedAction.h"

#include "Platform/Regex.h"

namespace kelvo {

std::string_view toString(ActionOutputFormat format) {
  switch (format) {
    case ActionOutputFormat::plain:
      return "plain";
    case ActionOutputFormat::markdown:
      return "markdown";
    case ActionOutputFormat::list:
      return "list";
    case ActionOutputFormat::csv:
      return "csv";
    case ActionOutputFormat::json:
      return "json";
    case ActionOutputFormat::code:
      return "code";
  }
  return "plain";
}

// Tries the listed formats in turn, so a new enumerator must be added to this list as well as to
// toString; otherwise its text is written but cannot be read back. Matching is case-sensitive:
// "csv" is found, "CSV" is not.
std::optional<ActionOutputFormat> actionOutputFormatFromString(std::string_view raw) {
  for (auto format :
       {ActionOutputFormat::plain, ActionOutputFormat::markdown, ActionOutputFormat::list,
        ActionOutputFormat::csv, ActionOutputFormat::json, ActionOutputFormat::code}) {
    if (toString(format) == raw) return format;
  }
  return std::nullopt;
}

std::string_view label(ActionOutputFormat format) {
  switch (format) {
    case ActionOutputFormat::plain:
      return "Plain text";
    case ActionOutputFormat::markdown:
      return "Markdown";
    case ActionOutputFormat::list:
      return "Bulleted list";
    case ActionOutputFormat::csv:
      return "CSV";
    case ActionOutputFormat::json:
      return "JSON";
    case ActionOutputFormat::code:
      return "Code";
  }
  return "Plain text";
}

std::optional<std::string_view> sentence(ActionOutputFormat format) {
  switch (format) {
    case ActionOutputFormat::plain:
      return std::nullopt;
    case ActionOutputFormat::markdown:
      return "Format the result as Markdown.";
    case ActionOutputFormat::list:
      return "Format the result as a short bulleted list.";
    case ActionOutputFormat::csv:
      return "Output only CSV with a header row.";
    case ActionOutputFormat::json:
      return "Output only valid JSON.";
    case ActionOutputFormat::code:
      return "Output only code, with no commentary.";
  }
  return std::nullopt;
}

const std::array<std::string_view, 12> SharedAction::iconChoices = {
    "sparkles",
    "wand.and.stars",
    "text.bubble",
    "envelope",
    "checklist",
    "globe",
    "doc.text",
    "text.badge.checkmark",
    "list.bullet",
    "tablecells",
    "chevron.left.forwardslash.chevron.right",
    "ladybug"};

bool SharedAction::isValidHotkey(std::string_view text) {
  // A function-local static, so the pattern is built once, on the first call, and C++ makes that
  // initialization thread-safe.
  static const Regex pattern(kHotkeyPattern);
  // A whole-text match: a searched "$" would also match before a final line separator.
  return pattern.matchWhole(text).match.has_value();
}

// With "Summarize this." and csv the result is "Summarize this. Output only CSV with a header
// row."
std::string SharedAction::effectiveInstruction() const {
  std::optional<std::string_view> extra = sentence(outputFormat);
  if (!extra) return instruction;
  return instruction + " " + std::string(*extra);
}

}  // namespace kelvo
