#include "AI/Usage/UsageParsers.h"

#include "AI/Usage/Loose.h"
#include "Platform/Uuid.h"

namespace kelvo {

namespace {

// A token count: the whole part of a JSON number within 2^53, else 0.
std::int64_t tokens(const JSONValue* object, std::string_view key) {
  if (object == nullptr) return 0;
  const JSONValue* member = (*object)[key];
  if (member == nullptr) return 0;
  return member->intValue().value_or(0);
}

const std::string* stringMember(const JSONValue* object, std::string_view key) {
  if (object == nullptr) return nullptr;
  const JSONValue* member = (*object)[key];
  return member == nullptr ? nullptr : member->stringValue();
}

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

}  // namespace

namespace ClaudeUsageParser {

std::optional<Date> timestamp(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  return loose::internetDate(*text);
}

std::optional<Keyed> parse(std::string_view line) {
  if (line.find("\"usage\"") == std::string_view::npos) return std::nullopt;
  auto json = JSONValue::parse(line);
  if (!json || !json->isObject()) return std::nullopt;
  const std::string* type = stringMember(&*json, "type");
  if (type == nullptr || *type != "assistant") return std::nullopt;
  const JSONValue* message = (*json)["message"];
  if (message == nullptr || !message->isObject()) return std::nullopt;
  const JSONValue* usage = (*message)["usage"];
  if (usage == nullptr || !usage->isObject()) return std::nullopt;
  auto date = timestamp(stringMember(&*json, "timestamp"));
  if (!date) return std::nullopt;

  UsageEntry entry;
  entry.date = *date;
  entry.source = UsageSource::claudeCode;
  const std::string* model = stringMember(message, "model");
  entry.model = model != nullptr ? *model : "unknown";
  if (entry.model == "<synthetic>") return std::nullopt;

  const std::string* id = stringMember(message, "id");
  const std::string* request = stringMember(&*json, "requestId");
  std::string key = id != nullptr ? *id : uuid::v4();
  key += ':';
  if (request != nullptr) key += *request;

  const JSONValue* creation = (*usage)["cache_creation"];
  if (creation != nullptr && !creation->isObject()) creation = nullptr;
  entry.cacheWrite1h = tokens(creation, "ephemeral_1h_input_tokens");
  const JSONValue* fiveMinutes =
      creation != nullptr ? (*creation)["ephemeral_5m_input_tokens"] : nullptr;
  if (fiveMinutes != nullptr && fiveMinutes->isNumber()) {
    entry.cacheWrite5m = fiveMinutes->intValue().value_or(0);
  } else {
    std::int64_t rest = tokens(usage, "cache_creation_input_tokens") - entry.cacheWrite1h;
    entry.cacheWrite5m = rest > 0 ? rest : 0;
  }

  const std::string* speed = stringMember(usage, "speed");
  if (speed == nullptr) speed = stringMember(message, "speed");
  entry.fast = speed != nullptr && lowered(*speed) == "fast";

  entry.input = tokens(usage, "input_tokens");
  entry.output = tokens(usage, "output_tokens");
  entry.cacheRead = tokens(usage, "cache_read_input_tokens");
  if (entry.totalTokens() < 1) return std::nullopt;
  return Keyed{std::move(key), std::move(entry)};
}

}  // namespace ClaudeUsageParser

namespace CodexUsageParser {

std::optional<UsageEntry> parseValue(const JSONValue& object, std::string_view model) {
  const JSONValue* payload = object["payload"];
  if (payload == nullptr) return std::nullopt;
  const std::string* type = stringMember(payload, "type");
  if (type == nullptr || *type != "token_count") return std::nullopt;
  const JSONValue* info = (*payload)["info"];
  if (info == nullptr || !info->isObject()) return std::nullopt;
  const JSONValue* last = (*info)["last_token_usage"];
  if (last == nullptr || !last->isObject()) return std::nullopt;
  auto date = ClaudeUsageParser::timestamp(stringMember(&object, "timestamp"));
  if (!date) return std::nullopt;

  std::int64_t input = tokens(last, "input_tokens");
  std::int64_t cached = tokens(last, "cached_input_tokens");
  UsageEntry entry;
  entry.date = *date;
  entry.source = UsageSource::codex;
  entry.model = std::string(model);
  entry.cacheRead = std::min(input, cached);
  entry.input = input - entry.cacheRead;
  entry.output = tokens(last, "output_tokens");
  if (entry.input + entry.output + entry.cacheRead <= 0) return std::nullopt;
  return entry;
}

std::optional<UsageEntry> parse(std::string_view line, std::string_view model) {
  if (line.find("token_count") == std::string_view::npos) return std::nullopt;
  auto json = JSONValue::parse(line);
  if (!json) return std::nullopt;
  return parseValue(*json, model);
}

std::optional<std::string> model(std::string_view line) {
  if (line.find("\"model\"") == std::string_view::npos) return std::nullopt;
  auto json = JSONValue::parse(line);
  if (!json) return std::nullopt;
  const std::string* name = stringMember((*json)["payload"], "model");
  if (name == nullptr) return std::nullopt;
  return *name;
}

}  // namespace CodexUsageParser

}  // namespace kelvo
