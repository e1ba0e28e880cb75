#include "AI/Usage/UsageParsers.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstring>
#include <vector>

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

std::string lowered(std::string_view text) {
  std::string result(text);
  for (char& c : result) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return result;
}

// Claude Code log lines are mostly the response's text and tool output; the usage needs a
// handful of members. `Skim` checks the whole line against the JSON grammar (so a line the
// full parser refuses is refused here too) while keeping the JSON text of the members that
// matter: at the top level, inside the top-level "message" object, its "usage" object and
// that one's "cache_creation" object. Numbers that are not plain integers are handed to the
// full parser to decide.
struct ClaudeFields {
  // Each is the member's JSON text, empty when the member is absent. A key written twice
  // keeps its last value, as the full parser does.
  std::string_view type, timestamp, requestId;
  bool messageIsObject = false;
  std::string_view id, model, messageSpeed;
  bool usageIsObject = false;
  std::string_view input, output, cacheRead, cacheCreation, usageSpeed;
  bool creationIsObject = false;
  std::string_view fiveMinutes, oneHour;

  void clearMessage() {
    messageIsObject = false;
    id = model = messageSpeed = {};
    clearUsage();
  }
  void clearUsage() {
    usageIsObject = false;
    input = output = cacheRead = cacheCreation = usageSpeed = {};
    clearCreation();
  }
  void clearCreation() {
    creationIsObject = false;
    fiveMinutes = oneHour = {};
  }
};

class Skim {
 public:
  explicit Skim(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // False when the text is not one JSON value, or a key of one of the objects read is written
  // with escapes (the caller then falls back to the full parser, which reads them).
  bool run() {
    space();
    if (!value(0, Place::top)) return false;
    space();
    return p_ == end_ && !unsure_;
  }

  ClaudeFields fields;

 private:
  enum class Place { top, message, usage, creation, other };

  void space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Moves `p_` to the first quote, backslash or control byte at or after it, or to the end;
  // sixteen bytes at a time, which is where the time of a line with long texts goes.
  void skipPlainBytes() {
    using Bytes = unsigned char __attribute__((vector_size(16)));
    static_assert(std::endian::native == std::endian::little);
    while (end_ - p_ >= 16) {
      Bytes v;
      std::memcpy(&v, p_, 16);
      auto special = (v == '"') | (v == '\\') | (v < 0x20);
      std::uint64_t low;
      std::uint64_t high;
      std::memcpy(&low, &special, 8);
      std::memcpy(&high, reinterpret_cast<const char*>(&special) + 8, 8);
      if ((low | high) == 0) {
        p_ += 16;
        continue;
      }
      p_ += low != 0 ? std::countr_zero(low) / 8 : 8 + std::countr_zero(high) / 8;
      return;
    }
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) {
      ++p_;
    }
  }

  // Past the opening quote; leaves `p_` past the closing one. `escaped` tells whether the
  // text had any escape.
  bool string(bool& escaped) {
    escaped = false;
    while (true) {
      skipPlainBytes();
      if (p_ >= end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_ == '"') {
        ++p_;
        return true;
      }
      escaped = true;
      if (++p_ >= end_) return false;
      switch (*p_) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
          ++p_;
          break;
        case 'u':
          for (int i = 1; i <= 4; ++i) {
            if (p_ + i >= end_ || !std::isxdigit(static_cast<unsigned char>(p_[i]))) return false;
          }
          p_ += 5;
          break;
        default:
          return false;
      }
    }
  }

  bool number() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ >= end_) return false;
    bool plain = true;
    if (*p_ == '0') {
      ++p_;
    } else if (*p_ >= '1' && *p_ <= '9') {
      while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    } else {
      return false;
    }
    if (p_ < end_ && (*p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
      plain = false;
      while (p_ < end_ && (std::isdigit(static_cast<unsigned char>(*p_)) || *p_ == '.' ||
                           *p_ == 'e' || *p_ == 'E' || *p_ == '+' || *p_ == '-')) {
        ++p_;
      }
    }
    // The full parser decides fractions, exponents and very long integers (its range check).
    if (!plain || p_ - start > 300) {
      return JSONValue::parse(std::string_view(start, static_cast<std::size_t>(p_ - start)))
          .has_value();
    }
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  bool value(int depth, Place place) {
    if (p_ >= end_) return false;
    switch (*p_) {
      case '{':
        return object(depth + 1, place);
      case '[': {
        if (depth + 1 > JSONValue::maxDepth) return false;
        ++p_;
        space();
        if (p_ < end_ && *p_ == ']') {
          ++p_;
          return true;
        }
        while (true) {
          space();
          if (!value(depth + 1, Place::other)) return false;
          space();
          if (p_ >= end_) return false;
          if (*p_ == ']') {
            ++p_;
            return true;
          }
          if (*p_++ != ',') return false;
        }
      }
      case '"': {
        ++p_;
        bool escaped = false;
        return string(escaped);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default:
        return number();
    }
  }

  // Where the member `key` of an object at `place` leads, and which field keeps its text.
  Place member(Place place, std::string_view key, std::string_view*& keep) {
    ClaudeFields& f = fields;
    keep = nullptr;
    switch (place) {
      case Place::top:
        if (key == "type") keep = &f.type;
        if (key == "timestamp") keep = &f.timestamp;
        if (key == "requestId") keep = &f.requestId;
        if (key == "message") {
          f.clearMessage();
          return Place::message;
        }
        return Place::other;
      case Place::message:
        if (key == "id") keep = &f.id;
        if (key == "model") keep = &f.model;
        if (key == "speed") keep = &f.messageSpeed;
        if (key == "usage") {
          f.clearUsage();
          return Place::usage;
        }
        return Place::other;
      case Place::usage:
        if (key == "input_tokens") keep = &f.input;
        if (key == "output_tokens") keep = &f.output;
        if (key == "cache_read_input_tokens") keep = &f.cacheRead;
        if (key == "cache_creation_input_tokens") keep = &f.cacheCreation;
        if (key == "speed") keep = &f.usageSpeed;
        if (key == "cache_creation") {
          f.clearCreation();
          return Place::creation;
        }
        return Place::other;
      case Place::creation:
        if (key == "ephemeral_5m_input_tokens") keep = &f.fiveMinutes;
        if (key == "ephemeral_1h_input_tokens") keep = &f.oneHour;
        return Place::other;
      case Place::other:
        return Place::other;
    }
    return Place::other;
  }

  bool object(int depth, Place place) {
    if (depth > JSONValue::maxDepth) return false;
    ++p_;
    if (place == Place::message) fields.messageIsObject = true;
    if (place == Place::usage) fields.usageIsObject = true;
    if (place == Place::creation) fields.creationIsObject = true;
    space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      return true;
    }
    while (true) {
      space();
      if (p_ >= end_ || *p_ != '"') return false;
      const char* keyStart = ++p_;
      bool escaped = false;
      if (!string(escaped)) return false;
      std::string_view key(keyStart, static_cast<std::size_t>(p_ - 1 - keyStart));
      space();
      if (p_ >= end_ || *p_++ != ':') return false;
      space();
      std::string_view* keep = nullptr;
      Place inner = Place::other;
      if (place != Place::other) {
        if (escaped) unsure_ = true;
        inner = member(place, key, keep);
      }
      const char* valueStart = p_;
      if (!value(depth, inner)) return false;
      if (keep != nullptr) {
        *keep = std::string_view(valueStart, static_cast<std::size_t>(p_ - valueStart));
      }
      space();
      if (p_ >= end_) return false;
      if (*p_ == '}') {
        ++p_;
        return true;
      }
      if (*p_++ != ',') return false;
    }
  }

  const char* p_;
  const char* end_;
  bool unsure_ = false;
};

// A kept member's text as the full parser reads it. The common case (no escape, ASCII) is
// the bytes between the quotes; the rest goes through the full parser, which unescapes and
// repairs.
std::optional<std::string> textOf(std::string_view json) {
  if (json.size() < 2 || json.front() != '"') return std::nullopt;
  std::string_view inner = json.substr(1, json.size() - 2);
  bool plain = std::all_of(inner.begin(), inner.end(), [](char c) {
    return c != '\\' && static_cast<unsigned char>(c) < 0x80;
  });
  if (plain) return std::string(inner);
  auto value = JSONValue::parse(json);
  const std::string* text = value ? value->stringValue() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

bool isNumberText(std::string_view json) {
  return !json.empty() && (json.front() == '-' || (json.front() >= '0' && json.front() <= '9'));
}

// A kept member's token count, as `tokens` reads it from the full parser's value.
std::int64_t tokensOf(std::string_view json) {
  if (!isNumberText(json)) return 0;
  std::string_view digits = json.front() == '-' ? json.substr(1) : json;
  if (!digits.empty() && digits.size() <= 15 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    std::int64_t value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return json.front() == '-' ? -value : value;
  }
  auto value = JSONValue::parse(json);
  return value ? value->intValue().value_or(0) : 0;
}

// Everything after the line was read, shared by the skim and the full parser.
std::optional<ClaudeUsageParser::Keyed> claudeEntry(
    const std::optional<std::string>& type, const std::optional<std::string>& timestampText,
    const std::optional<std::string>& model, const std::optional<std::string>& id,
    const std::optional<std::string>& request, const std::optional<std::string>& usageSpeed,
    const std::optional<std::string>& messageSpeed, std::int64_t input, std::int64_t output,
    std::int64_t cacheRead, std::int64_t cacheCreation, bool hasCreation,
    std::optional<std::int64_t> fiveMinutes, std::int64_t oneHour) {
  if (!type || *type != "assistant") return std::nullopt;
  auto date = ClaudeUsageParser::timestamp(timestampText ? &*timestampText : nullptr);
  if (!date) return std::nullopt;
  UsageEntry entry;
  entry.date = *date;
  entry.source = UsageSource::claudeCode;
  entry.model = model ? *model : "unknown";
  if (entry.model == "<synthetic>") return std::nullopt;

  std::string key = id ? *id : uuid::v4();
  key += ':';
  if (request) key += *request;

  entry.cacheWrite1h = hasCreation ? oneHour : 0;
  if (hasCreation && fiveMinutes) {
    entry.cacheWrite5m = *fiveMinutes;
  } else {
    std::int64_t rest = cacheCreation - entry.cacheWrite1h;
    entry.cacheWrite5m = rest > 0 ? rest : 0;
  }
  const std::optional<std::string>& speed = usageSpeed ? usageSpeed : messageSpeed;
  entry.fast = speed && lowered(*speed) == "fast";
  entry.input = input;
  entry.output = output;
  entry.cacheRead = cacheRead;
  if (entry.totalTokens() < 1) return std::nullopt;
  return ClaudeUsageParser::Keyed{std::move(key), std::move(entry)};
}

std::optional<std::string> copyOf(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  return *text;
}

}  // namespace

namespace ClaudeUsageParser {

std::optional<Date> timestamp(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  return loose::internetDate(*text);
}

std::optional<Keyed> parsePlain(std::string_view line) {
  if (::memmem(line.data(), line.size(), "\"usage\"", 7) == nullptr) return std::nullopt;
  auto json = JSONValue::parse(line);
  if (!json || !json->isObject()) return std::nullopt;
  const JSONValue* message = (*json)["message"];
  if (message == nullptr || !message->isObject()) return std::nullopt;
  const JSONValue* usage = (*message)["usage"];
  if (usage == nullptr || !usage->isObject()) return std::nullopt;
  const JSONValue* creation = (*usage)["cache_creation"];
  if (creation != nullptr && !creation->isObject()) creation = nullptr;
  const JSONValue* fiveMinutes =
      creation != nullptr ? (*creation)["ephemeral_5m_input_tokens"] : nullptr;
  std::optional<std::int64_t> fiveMinuteCount;
  if (fiveMinutes != nullptr && fiveMinutes->isNumber()) {
    fiveMinuteCount = fiveMinutes->intValue().value_or(0);
  }
  return claudeEntry(
      copyOf(stringMember(&*json, "type")), copyOf(stringMember(&*json, "timestamp")),
      copyOf(stringMember(message, "model")), copyOf(stringMember(message, "id")),
      copyOf(stringMember(&*json, "requestId")), copyOf(stringMember(usage, "speed")),
      copyOf(stringMember(message, "speed")), tokens(usage, "input_tokens"),
      tokens(usage, "output_tokens"), tokens(usage, "cache_read_input_tokens"),
      tokens(usage, "cache_creation_input_tokens"), creation != nullptr, fiveMinuteCount,
      tokens(creation, "ephemeral_1h_input_tokens"));
}

std::optional<Keyed> parse(std::string_view line) {
  Skim skim(line);
  // A line the skim cannot settle (not JSON by its reading, or a key written with escapes)
  // goes to the full parser.
  if (!skim.run()) return parsePlain(line);
  // A usage object was found under its plain key, so the line holds the quoted word "usage"
  // that the full parser's first test looks for; without one there is no entry either way.
  const ClaudeFields& f = skim.fields;
  if (!f.messageIsObject || !f.usageIsObject) return std::nullopt;
  std::optional<std::int64_t> fiveMinuteCount;
  if (f.creationIsObject && isNumberText(f.fiveMinutes)) fiveMinuteCount = tokensOf(f.fiveMinutes);
  return claudeEntry(textOf(f.type), textOf(f.timestamp), textOf(f.model), textOf(f.id),
                     textOf(f.requestId), textOf(f.usageSpeed), textOf(f.messageSpeed),
                     tokensOf(f.input), tokensOf(f.output), tokensOf(f.cacheRead),
                     tokensOf(f.cacheCreation), f.creationIsObject, fiveMinuteCount,
                     tokensOf(f.oneHour));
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
