#include "AI/Usage/UsageParsers.h"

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

// Claude Code log lines are mostly the response's text and tool output; the usage needs a
// handful of members. `Skim` checks the whole line against the JSON grammar (so a line the
// full parser refuses is refused here too) while keeping only the text of the members asked
// for: at the top level, and inside the top-level "message" object. Numbers that are not
// plain integers, and the members kept, are handed to the full parser.
class Skim {
 public:
  struct Member {
    std::string_view key;
    std::string_view value;  // its JSON text
  };

  explicit Skim(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // False when the text is not one JSON value, or a kept key is written with escapes (the
  // caller then falls back to the full parser, which reads them).
  bool run() {
    space();
    if (!value(0, Place::top)) return false;
    space();
    return p_ == end_ && !unsure_;
  }

  std::vector<Member> top;
  std::vector<Member> message;  // of the last "message" member, when it is an object
  bool messageIsObject = false;

 private:
  enum class Place { top, topMember, messageMember, other };

  static bool wantedTop(std::string_view key) {
    return key == "type" || key == "timestamp" || key == "requestId" || key == "message";
  }
  static bool wantedInMessage(std::string_view key) {
    return key == "id" || key == "model" || key == "usage" || key == "speed";
  }

  void space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // Past the opening quote; leaves `p_` past the closing one. `escaped` tells whether the
  // text had any escape.
  bool string(bool& escaped) {
    escaped = false;
    while (true) {
      // Eight bytes at a time while none of them is a quote, a backslash or a control.
      while (end_ - p_ >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p_, 8);
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        auto zeroByte = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
        std::uint64_t special = zeroByte(word ^ (ones * '"')) | zeroByte(word ^ (ones * '\\')) |
                                ((word - ones * 0x20) & ~word & highs);
        if (special != 0) break;
        p_ += 8;
      }
      while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) {
        ++p_;
      }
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

  bool object(int depth, Place place) {
    if (depth > JSONValue::maxDepth) return false;
    ++p_;
    if (place == Place::topMember) {
      messageIsObject = true;
      message.clear();
    }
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
      Place inner = Place::other;
      std::vector<Member>* keep = nullptr;
      if (place == Place::top || place == Place::topMember) {
        if (escaped && place == Place::top) unsure_ = true;
        if (escaped && place == Place::topMember) unsure_ = true;
        if (place == Place::top && wantedTop(key)) keep = &top;
        if (place == Place::topMember && wantedInMessage(key)) keep = &message;
        if (place == Place::top && key == "message") {
          inner = Place::topMember;
          messageIsObject = false;
          message.clear();
        }
      }
      const char* valueStart = p_;
      if (!value(depth, inner)) return false;
      if (keep != nullptr) {
        keep->push_back(
            {key, std::string_view(valueStart, static_cast<std::size_t>(p_ - valueStart))});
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

// The members a Claude Code usage line needs, as a small document; nothing when the line is
// not JSON. `fallback` when the skim cannot tell, so the caller parses the line whole.
std::optional<JSONValue> claudeEssentials(std::string_view line, bool& fallback) {
  fallback = false;
  Skim skim(line);
  if (!skim.run()) {
    fallback = true;
    return std::nullopt;
  }
  // Members are added in text order, so a key written twice keeps its last value, as the
  // full parser does.
  JSONValue document = JSONValue::object({});
  auto* fields = const_cast<JSONValue::Object*>(document.objectValue());
  for (const auto& member : skim.top) {
    if (member.key == "message") {
      if (skim.messageIsObject) continue;
    }
    auto value = JSONValue::parse(member.value);
    if (!value) return std::nullopt;
    (*fields)[member.key] = std::move(*value);
  }
  if (skim.messageIsObject) {
    JSONValue message = JSONValue::object({});
    auto* inner = const_cast<JSONValue::Object*>(message.objectValue());
    for (const auto& member : skim.message) {
      auto value = JSONValue::parse(member.value);
      if (!value) return std::nullopt;
      (*inner)[member.key] = std::move(*value);
    }
    (*fields)["message"] = std::move(message);
  }
  return document;
}

}  // namespace

namespace ClaudeUsageParser {

std::optional<Date> timestamp(const std::string* text) {
  if (text == nullptr) return std::nullopt;
  return loose::internetDate(*text);
}

std::optional<Keyed> parse(std::string_view line) {
  if (::memmem(line.data(), line.size(), "\"usage\"", 7) == nullptr) return std::nullopt;
  bool fallback = false;
  auto json = claudeEssentials(line, fallback);
  if (fallback) json = JSONValue::parse(line);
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
