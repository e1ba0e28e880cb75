/*
 * Converts the two draft types to JSON objects and back. Decoding passes each required field
 * through helpers that give either a usable value or a DecodingError, so a decode returns a
 * complete draft or throws.
 */
#include "Integrations/Drafts.h"

#include "Integrations/JSONReading.h"

namespace kelvo {
namespace {

using json::DecodingError;

// The object check comes first, so a list or scalar reports wrongType instead of missingKey. An
// explicit null counts as missing.
const JSONValue& member(const JSONValue& object, std::string_view key) {
  if (!object.isObject()) throw DecodingError(DecodingError::Kind::wrongType);
  const JSONValue* value = object[key];
  if (value == nullptr || value->isNull()) throw DecodingError(DecodingError::Kind::missingKey);
  return *value;
}

std::string requiredText(const JSONValue& object, std::string_view key) {
  const std::string* text = member(object, key).stringValue();
  if (text == nullptr) throw DecodingError(DecodingError::Kind::wrongType);
  return *text;
}

}  // namespace

JSONValue IssueDraft::toJSON() const {
  JSONValue::Object out;
  out["title"] = title;
  out["description"] = description;
  out["priority"] = priority;
  if (kind) out["kind"] = *kind;
  return out;
}

IssueDraft IssueDraft::decode(const JSONValue& value) {
  IssueDraft draft;
  draft.title = requiredText(value, "title");
  draft.description = requiredText(value, "description");
  // A priority of 3 passes and 2.5 is a wrongType. The range is not checked here;
  // LinearAPI::issueInput leaves out values outside 0...4.
  std::optional<std::int64_t> priority = json::integer(&member(value, "priority"));
  if (!priority) throw DecodingError(DecodingError::Kind::wrongType);
  draft.priority = *priority;
  // Absent and null both leave the kind unset; another type still throws.
  const JSONValue* kind = value["kind"];
  if (kind != nullptr && !kind->isNull()) {
    if (!kind->isString()) throw DecodingError(DecodingError::Kind::wrongType);
    draft.kind = *kind->stringValue();
  }
  return draft;
}

JSONValue SlackDraft::toJSON() const {
  return JSONValue::object({{"message", message}});
}

SlackDraft SlackDraft::decode(const JSONValue& value) {
  return SlackDraft{requiredText(value, "message")};
}

}  // namespace kelvo
