/*
 * Checks, re-spaces and quotes JSON text, and recognises JSON numbers. Validation goes through
 * `JSONValue`, while `respace` works on the characters alone, so the order of keys and the
 * spelling of numbers stay as written. It does not validate its input. The writing templates take
 * either a string or a `CountingSink`, so the same code that writes the output can first measure
 * it.
 */
#include "Transforms/JSONFormat.h"

#include "AI/JSONValue.h"
#include "Platform/Memory.h"
#include "Platform/Text.h"

#include <algorithm>

namespace kelvo::JSONFormat {

// Nothing means the text is valid; a string is the message to show.
std::optional<std::string> error(std::string_view text) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::string("Nothing to format");
  JSONValue::ParseError why;
  if (JSONValue::parse(trimmed, why)) return std::nullopt;
  const std::string owned = why.description();
  std::size_t first = owned.find_first_not_of(". ");
  std::size_t last = owned.find_last_not_of(". ");
  // A description made only of dots and spaces leaves nothing to quote, and `first` would then be
  // no valid start for `substr`.
  if (first == std::string::npos) return std::string("Not valid JSON");
  return "Not valid JSON: " + owned.substr(first, last - first + 1);
}

bool isStructured(std::string_view text) {
  const std::string_view trimmed = text::trimWhitespaceAndNewlines(text);
  // The first character settles it for plain values such as 42 or "x", which are valid JSON but
  // not structured, without a parse.
  if (trimmed.empty() || (trimmed.front() != '{' && trimmed.front() != '[')) return false;
  return JSONValue::parse(trimmed).has_value();
}

namespace {

bool isJSONSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Counts what `respace` would write, so that the cap is checked and the text's room taken
// before a byte is written: a nested text whose indentation passes the cap costs one pass over
// its bytes, not tens of megabytes written and thrown away.
struct CountingSink {
  // The members mirror the `std::string` calls that the templates make; a new kind of call there
  // needs a counterpart here.
  std::size_t written = 0;
  std::size_t size() const { return written; }
  void push_back(char) { ++written; }
  void append(std::size_t count, char) { written += count; }
  void append(std::string_view piece) { written += piece.size(); }
};

// Re-spaces `text` into `out` (a std::string or a CountingSink); false when the output passes
// maxOutputBytes.
template <class Sink>
bool respaceInto(std::string_view text, bool pretty, Sink& out) {
  auto newline = [&](std::size_t depth) {
    out.push_back('\n');
    out.append(2 * depth, ' ');
  };
  bool inString = false;
  bool escaped = false;
  std::size_t depth = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Indentation is what grows; a check per byte keeps the count within the cap without
    // counting far past it.
    if (out.size() > maxOutputBytes) return false;
    const char c = text[i];
    if (inString) {
      out.push_back(c);
      // An escaped character never ends the string. In `"a\"b"` the middle quote only clears the
      // flag, and in `\\` the second backslash does, so a quote after that pair closes the string.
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
        if (pretty) newline(depth);
        break;
      case ':':
        out.push_back(c);
        if (pretty) out.push_back(' ');
        break;
      case '{':
      case '[': {
        const char closer = c == '{' ? '}' : ']';
        // Looks past white space so that `{ }` is written as `{}` on one line. Moving `i` to the
        // closer skips it, and `depth` stays untouched.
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
        if (pretty) newline(depth);
        break;
      }
      case '}':
      case ']':
        // An unmatched closer must not take the unsigned depth below 0, where it would wrap to a
        // huge indentation.
        if (depth > 0) --depth;
        if (pretty) newline(depth);
        out.push_back(c);
        break;
      default:
        out.push_back(c);
        break;
    }
  }
  // The check in the loop runs before each byte is handled, so what the last byte added is tested
  // here.
  return out.size() <= maxOutputBytes;
}

}  // namespace

std::optional<std::string> respace(std::string_view text, bool pretty) {
  CountingSink counted;
  if (!respaceInto(text, pretty, counted)) return std::nullopt;
  std::string out;
  memory::reserveLarge(out, counted.written);
  // The input is the same as in the counting pass, so this one cannot fail and its result is not
  // looked at.
  respaceInto(text, pretty, out);
  if (!text::isValidUTF8(out)) return text::repairUTF8(out);
  return out;
}

namespace {

// Writes `text`, valid UTF-8, as a JSON string literal into `out` (a string or a counter).
template <class Sink>
void quoteInto(std::string_view text, Sink& out) {
  out.push_back('"');
  static constexpr char kHex[] = "0123456789abcdef";
  for (char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    switch (b) {
      case '\t':
        out.append("\\t");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      default:
        if (b < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[b >> 4]);
          out.push_back(kHex[b & 0xF]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  appendQuoted(out, text);
  return out;
}

void appendQuoted(std::string& out, std::string_view text) {
  if (!text::isValidUTF8(text)) {
    // The repaired temporary lives until the end of this statement, which is as long as the view
    // of it is used.
    quoteInto(std::string_view(text::repairUTF8(text)), out);
    return;
  }
  quoteInto(text, out);
}

// Must repair and escape just as `appendQuoted` does, because callers reserve room and check their
// cap by this number.
std::size_t quotedSize(std::string_view text) {
  CountingSink counted;
  if (!text::isValidUTF8(text)) {
    quoteInto(std::string_view(text::repairUTF8(text)), counted);
  } else {
    quoteInto(text, counted);
  }
  return counted.written;
}

// Follows the JSON grammar over the whole text, with no trimming: "-0.5e3" passes, while "+1",
// ".5", "1." and " 5" fail.
bool isNumber(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digit = [&](std::size_t at) { return at < n && text[at] >= '0' && text[at] <= '9'; };
  if (i < n && text[i] == '-') ++i;
  if (!digit(i)) return false;
  // A leading zero stands alone as the integer part, so "007" stops after its first digit and
  // fails the final test for the end of the text.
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
