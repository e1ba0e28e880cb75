// What the model drafts before the assistant files an issue or posts to a chat channel.
// Plain values; `decode` reads the JSON object the model wrote and throws json::DecodingError
// (a required key missing, a value of the wrong type). Safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "AI/JSONValue.h"

namespace kelvo {

struct IssueDraft {
  std::string title;
  std::string description;  // Markdown
  std::int64_t priority = 0;
  std::optional<std::string> kind;  // "bug", "feature" or "other" with the templated schema
  bool operator==(const IssueDraft&) const = default;

  JSONValue toJSON() const;  // leaves out an absent kind
  static IssueDraft decode(const JSONValue& value);
};

struct SlackDraft {
  std::string message;
  bool operator==(const SlackDraft&) const = default;

  JSONValue toJSON() const;
  static SlackDraft decode(const JSONValue& value);
};

}  // namespace kelvo
