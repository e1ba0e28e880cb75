// The language-model route for spoken requests the on-device grammar declines (several steps,
// or nothing it knows): the tools offered to a hosted model and the request body that carries
// them, the instructions for a model on the Mac itself, and the way back from either model's
// answer to `VoiceCommand` values. Nothing here sends anything; the desktop program does.
//
// One table describes every tool: its name, description and fields. The schemas offered to the
// model and the reading of its tool calls are both made from that table, so a tool name, a
// field or an allowed value cannot differ between them.
//
// The transcript goes to the hosted model redacted: `body` replaces card numbers, passwords,
// addresses and the like with numbered placeholders ("[EMAIL_1]") and hands back the
// redaction, which `command` uses to put the values back into the tool inputs.
//
// Tool inputs and on-device replies come from a model: any bytes give a command or nothing.
//
// Pure functions over constant tables, safe from any thread at the same time.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AI/JSONValue.h"
#include "Assist/ReversibleRedaction.h"
#include "Voice/VoiceCommand.h"
#include "Voice/VoiceMatcher.h"

namespace kelvo::VoiceRouterAPI {

inline constexpr std::string_view model = "claude-haiku-5-5";
inline constexpr std::string_view effort = "low";
inline constexpr std::int64_t maxTokens = 1024;

// One paragraph for the hosted model.
extern const std::string_view systemPrompt;
// Nineteen lines for the model on the Mac, no line feed after the last.
extern const std::string_view onDeviceInstructions;

// One action of the desktop program that the hosted model may run.
struct CatalogEntry {
  std::string id;  // "media.brightnessUp"
  std::string title;
  bool operator==(const CatalogEntry&) const = default;
};

// The tool definitions in their fixed order: 25 tools, and "run_action" last when the
// catalogue is not empty (its entries sorted by id, duplicates kept).
JSONValue::Array tools(const std::vector<CatalogEntry>& catalog);

struct Body {
  JSONValue json;  // the request body, an object
  // The redaction of the user turn: its placeholders and the values they hide.
  ReversibleRedaction redaction;
};

// The request body: the system prompt, the tools and one user turn ("Front app: " and the
// app's name on a line of its own when one is given and not empty, then "Command: " and the
// transcript as spoken), redacted. "thinking" is turned off unless `thinking` is true.
Body body(std::string_view transcript, const std::optional<std::string>& frontApp,
          const std::vector<CatalogEntry>& catalog, bool thinking);

// One tool call read back: the tool's name (exact) and its input as JSON text ("" reads as
// "{}"). `catalogIDs` are the ids of the catalogue that was offered. With `redaction`, every
// string of the input has its placeholders restored before any field is judged. Nothing when
// the call cannot be used.
std::optional<VoiceCommand> command(std::string_view tool, std::string_view input,
                                    const std::set<std::string>& catalogIDs,
                                    const ReversibleRedaction* redaction = nullptr);

// "Request: " followed by the transcript unchanged.
std::string onDevicePrompt(std::string_view transcript);

// The commands of the on-device model's reply, read from its first six non-empty lines through
// the grammar, in line order. With `lenientApps`, a line that reads "open <name>" or
// "quit <name>" but names an app the matcher does not know still opens or quits that name.
std::vector<VoiceCommand> commands(std::string_view reply, const VoiceMatcher& matcher,
                                   bool lenientApps);

}  // namespace kelvo::VoiceRouterAPI
