#include "Transforms/JSONFormat.h"

#include "AI/JSONValue.h"
#include "Platform/Text.h"

#include <algorithm>

namespace kelvo::JSONFormat {

std::optional<std::string> error(std::string_view text) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::string("Nothing to format");
  JSONValue::ParseError why;
  if (JSONValue::parse(trimmed, why)) return std::nullopt;
  const std::string owned = why.description();
  std::size_t first = owned.find_first_not_of(". ");
  std::size_t last = owned.find_last_not_of(". ");
  if (first == std::string::npos) return std::string("Not valid JSON");
  return "Not valid JSON: " + owned.substr(first, last - first + 1);
}

bool isStructured(std::string_view text) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (trimmed.empty() || (trimmed.front() != '{' && trimmed.front() != '[')) return false;
  return JSONValue::parse(trimmed).has_value();
}

namespace {

bool isJSONSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

void newline(std::string& out, std::size_t depth) {
  out.push_back('\n');
  out.append(2 * depth, ' ');
}

}  // namespace

std::optional<std::string> respace(std::string_view text, bool pretty) {
  std::string out;
  out.reserve(std::min(text.size() + text.size() / 4, maxOutputBytes));
  bool inString = false;
  bool escaped = false;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Indentation is what grows; a check per byte written outside strings keeps the whole
    // output within the cap without counting ahead.
    if (out.size() > maxOutputBytes) return std::nullopt;
    const char c = text[i];
    if (inString) {
      out.push_back(c);
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        break;
      case '"':
        out.push_back(c);
        inString = true;
        break;
      case ',':
        out.push_back(c);
        if (pretty) newline(out, depth);
        break;
      case ':':
        out.push_back(c);
        if (pretty) out.push_back(' ');
        break;
      case '{':
      case '[': {
        const char closer = c == '{' ? '}' : ']';
        std::size_t next = i + 1;
        while (next < text.size() && isJSONSpace(text[next])) ++next;
        if (next < text.size() && text[next] == closer) {
          out.push_back(c);
          out.push_back(closer);
          i = next;
          break;
        }
        out.push_back(c);
        ++depth;
        if (pretty) newline(out, depth);
        break;
      }
      case '}':
      case ']':
        if (depth > 0) --depth;
        if (pretty) newline(out, depth);
        out.push_back(c);
        break;
      default:
        out.push_back(c);
        break;
    }
  }
  if (out.size() > maxOutputBytes) return std::nullopt;
  if (!text::isValidUTF8(out)) return text::repairUTF8(out);
  return out;
}

std::string quote(std::string_view text) {
  std::string repaired;
  if (!text::isValidUTF8(text)) {
    repaired = text::repairUTF8(text);
    text = repaired;
  }
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (b < 0x20) {
          out += "\\u00";
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

bool isNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digit = [&](std::size_t at) { return at < n && text[at] >= '0' && text[at] <= '9'; };
  if (i < n && text[i] == '-') ++i;
  if (!digit(i)) return false;
  if (text[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < n && text[i] == '.') {
    ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return false;
    while (digit(i)) ++i;
  }
  return i == n;
}

}  // namespace kelvo::JSONFormat
