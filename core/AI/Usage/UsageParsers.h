// Readers of the token usage that Claude Code and Codex keep in their session logs, one
// JSON object per line. Each turns a line that reports one model response into a
// `UsageEntry` and gives nothing for every other line, so a caller may hand it any line.
// Stateless; safe from any thread at the same time. Nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "AI/AIUsage.h"
#include "AI/JSONValue.h"

namespace kelvo {

namespace ClaudeUsageParser {

struct Keyed {
  // "<message id>:<request id>"; a line without a message id gets a key no other line has.
  std::string key;
  UsageEntry entry;
  bool operator==(const Keyed&) const = default;
};

std::optional<Keyed> parse(std::string_view line);
// The same answer from a whole parse of the line: slower, and the measure of `parse`.
std::optional<Keyed> parsePlain(std::string_view line);
// An RFC 3339 date-time, with or without fractional seconds; nothing otherwise.
std::optional<Date> timestamp(const std::string* text);

}  // namespace ClaudeUsageParser

namespace CodexUsageParser {

// The "last_token_usage" of a "token_count" line, with the model the caller tracks.
std::optional<UsageEntry> parse(std::string_view line, std::string_view model);
std::optional<UsageEntry> parseValue(const JSONValue& object, std::string_view model);
// "payload"."model" of any line that has one.
std::optional<std::string> model(std::string_view line);

}  // namespace CodexUsageParser

}  // namespace kelvo
