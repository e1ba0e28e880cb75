// Readers of what an AI tool says about its plan limits: the Claude desktop app's plan
// usage history file, and the answers of the `claude` and `codex` command-line programs.
//
// Lenient and pure: several names per key, numbers as text, several nestings; nothing when
// the input does not fit. The current time is always an argument. Safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "AI/Agents/AgentLimits.h"
#include "AI/JSONValue.h"

namespace kelvo {

namespace ClaudeDesktopLimits {

inline constexpr std::size_t maxBytes = 3'999'999;

// The newest sample's windows; nothing for a file over `maxBytes`, without a usable sample,
// or whose newest sample is seven days old or older.
std::optional<LimitReading> parse(std::string_view bytes, Date now);

}  // namespace ClaudeDesktopLimits

namespace VendorLimitParser {

std::optional<LimitReading> claude(const JSONValue& answer, Date now, double maxAge);
std::optional<LimitReading> codex(const JSONValue& result, Date now);
// "seven_day_opus" gives "sevenDayOpus".
std::string camel(std::string_view key);
// A finite number, or a text that reads wholly as one (no leading blank); nothing else.
std::optional<double> percentage(const JSONValue* value);

}  // namespace VendorLimitParser

}  // namespace kelvo
