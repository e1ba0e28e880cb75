#include "Platform/RecordJson.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <span>
#include <vector>

#include "Platform/Base64.h"
#include "Platform/Memory.h"
#include "Platform/Numeric.h"
#include "Platform/Utf8.h"

namespace kelvo::recordjson {
namespace {

void appendDouble(std::string& out, double value) {
  if (!std::isfinite(value)) throw EncodeError();
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 32 bytes hold every shortest double
  out.append(buffer, end);
}

void appendString(std::string& out, std::string_view text) {
  // nlohmann's escaping, with invalid UTF-8 repaired rather than thrown. Valid text, nearly
  // every text, comes out as it is but for the escapes below, so it is written here without
  // a temporary value per string: that copy was most of the cost of a large file.
  if (!utf8::isValid(text)) {
    out += Out(std::string(text)).dump(-1, ' ', false, Out::error_handler_t::replace);
    return;
  }
  out.push_back('"');
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(start, i - start));
    start = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default: {
        static constexpr char hex[] = "0123456789abcdef";
        out += "\\u00";
        out.push_back(hex[c >> 4]);
        out.push_back(hex[c & 0xF]);
      }
    }
  }
  out.append(text.substr(start));
  out.push_back('"');
}

template <class Int>
void appendInteger(std::string& out, Int value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 24 bytes hold every 64-bit integer
  out.append(buffer, end);
}

void newline(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// A list member whose elements are made one at a time while the text is written.
struct StreamedList {
  std::string_view key;
  std::size_t count = 0;
  const std::function<Out(std::size_t)>* element = nullptr;
  std::size_t maxBytes = 0;  // room is never taken beyond this
};

void writeObject(std::string& out, const Out::object_t& object, const StreamedList* list,
                 bool pretty, int depth);

void write(std::string& out, const Out& value, bool pretty, int depth) {
  switch (value.type()) {
    case Out::value_t::null:
    case Out::value_t::discarded:
      out += "null";
      return;
    case Out::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Out::value_t::number_integer:
      appendInteger(out, value.get<std::int64_t>());
      return;
    case Out::value_t::number_unsigned:
      appendInteger(out, value.get<std::uint64_t>());
      return;
    case Out::value_t::number_float:
      appendDouble(out, value.get<double>());
      return;
    case Out::value_t::string:
      appendString(out, value.get_ref<const std::string&>());
      return;
    case Out::value_t::binary:
      appendString(
          out, base64::encode(std::string(value.get_binary().begin(), value.get_binary().end())));
      return;
    case Out::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        if (pretty) newline(out, depth + 1);
        write(out, element, pretty, depth + 1);
      }
      if (pretty) newline(out, depth);
      out.push_back(']');
      return;
    }
    case Out::value_t::object:
      writeObject(out, value.get_ref<const Out::object_t&>(), nullptr, pretty, depth);
      return;
  }
}

void writeList(std::string& out, const StreamedList& list, bool pretty, int depth) {
  if (list.count == 0) {
    out += "[]";
    return;
  }
  out.push_back('[');
  const std::size_t listStart = out.size();
  for (std::size_t i = 0; i < list.count; ++i) {
    if (i > 0) out.push_back(',');
    if (pretty) newline(out, depth + 1);
    // Each element's tree lives only while its text is written.
    write(out, (*list.element)(i), pretty, depth + 1);
    // The elements of a list are mostly alike in size: room for the rest at the size of those
    // written so far (and an eighth more) is taken at once, rather than the text being copied
    // each time it doubles, which for a list of large records costs more than writing it.
    const std::size_t done = i + 1;
    if (done < list.count) {
      const std::size_t each = (out.size() - listStart) / done;
      const std::size_t rest = numeric::multiplySaturating(each + each / 8 + 1, list.count - done);
      const std::size_t wanted = std::min(numeric::addSaturating(out.size(), rest), list.maxBytes);
      if (wanted > out.capacity()) memory::reserveLarge(out, std::max(wanted, 2 * out.capacity()));
    }
  }
  if (pretty) newline(out, depth);
  out.push_back(']');
}

void writeObject(std::string& out, const Out::object_t& object, const StreamedList* list,
                 bool pretty, int depth) {
  // A member is a key and its value; the streamed list has no value of its own.
  struct Member {
    std::string_view key;
    const Out* value;
  };
  const std::size_t count = object.size() + (list ? 1 : 0);
  if (count == 0) {
    out += "{}";
    return;
  }
  // Records have a handful of fields: their order is kept on the stack, and only a larger
  // object (a map of extras) takes the heap.
  std::array<Member, 16> few{};
  std::vector<Member> many;
  std::span<Member> members;
  if (count <= few.size()) {
    members = std::span<Member>(few.data(), count);
  } else {
    many.resize(count);
    members = std::span<Member>(many);
  }
  std::size_t at = 0;
  for (const auto& [key, value] : object) {
    if (list && key == list->key) continue;  // the streamed list takes its place
    members[at++] = Member{key, &value};
  }
  if (list) members[at++] = Member{list->key, nullptr};
  members = members.first(at);
  if (pretty) {
    std::sort(members.begin(), members.end(),
              [](const Member& a, const Member& b) { return a.key < b.key; });
  }
  out.push_back('{');
  bool first = true;
  for (const Member& member : members) {
    if (!first) out.push_back(',');
    first = false;
    if (pretty) newline(out, depth + 1);
    appendString(out, member.key);
    out += pretty ? " : " : ":";
    if (member.value) {
      write(out, *member.value, pretty, depth + 1);
    } else {
      writeList(out, *list, pretty, depth + 1);
    }
  }
  if (pretty) newline(out, depth);
  out.push_back('}');
}

// Whether arrays and objects nest more than `limit` deep anywhere in `text`, brackets inside
// strings not counted. Text that is not JSON may pass: the parser refuses it.
bool nestingExceeds(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        ++i;  // the escaped character, a quote included
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

[[noreturn]] void mismatch(const char* expected) {
  throw DecodeError(ErrorKind::typeMismatch,
                    std::string("Expected to decode ") + expected + " but found another type.");
}

}  // namespace

std::string encode(const Out& value, const Options& options) {
  std::string out;
  write(out, value, options.layout == Layout::prettySorted, 0);
  return out;
}

std::string encodeWithList(const Out& head, std::string_view key, std::size_t count,
                           const std::function<Out(std::size_t)>& element, const Options& options) {
  static const Out::object_t none;
  const StreamedList list{key, count, &element, options.maxBytes};
  std::string out;
  writeObject(out, head.is_object() ? head.get_ref<const Out::object_t&>() : none, &list,
              options.layout == Layout::prettySorted, 0);
  return out;
}

std::optional<std::string> tryEncode(const Out& value, const Options& options) {
  try {
    return encode(value, options);
  } catch (const EncodeError&) {
    return std::nullopt;
  }
}

Out writeDate(Date date, const Options& options) {
  if (!std::isfinite(date)) throw EncodeError();
  if (options.dates == DateForm::iso8601) return calendar::iso8601UTC(date);
  return date - referenceDateOffset;
}

Out writeFloat(float value) {
  if (!std::isfinite(value)) throw EncodeError();
  // The double whose shortest text is the float's shortest text.
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  double widened = 0;
  std::from_chars(buffer, end, widened);
  return widened;
}

Out writeBytes(std::string_view bytes) {
  return base64::encode(bytes);
}

Out writeRect(const geometry::Rect& rect) {
  return Out::array({Out::array({rect.origin.x, rect.origin.y}),
                     Out::array({rect.size.width, rect.size.height})});
}

In parse(std::string_view text, const Options& options) {
  if (text.size() > options.maxBytes) {
    throw DecodeError(ErrorKind::dataCorrupted, "The data is too large.");
  }
  // The nesting is measured before parsing rather than by a parser callback: nlohmann's
  // callback parser scans the enclosing container at the end of every object, which makes a
  // list of records, or an object of objects, quadratic (100,000 records took seconds).
  if (nestingExceeds(text, maxDepth)) {
    throw DecodeError(ErrorKind::dataCorrupted, "The data is nested too deeply.");
  }
  try {
    return In::parse(text.begin(), text.end());
  } catch (const In::exception& error) {
    throw DecodeError(ErrorKind::dataCorrupted,
                      std::string("The given data was not valid JSON. ") + error.what());
  }
}

std::optional<std::string> stringIfPresent(const In& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

const In* arrayOfObjects(const In& object, const char* key) {
  auto found = object.find(key);
  if (found == object.end() || !found->is_array()) return nullptr;
  for (const auto& element : *found) {
    if (!element.is_object()) return nullptr;
  }
  return &*found;
}

const In& requireObject(const In& value) {
  if (!value.is_object()) mismatch("an object");
  return value;
}

const In& requireArray(const In& value) {
  if (!value.is_array()) mismatch("an array");
  return value;
}

const In& required(const In& object, const char* key) {
  requireObject(object);
  auto found = object.find(key);
  if (found == object.end()) {
    throw DecodeError(ErrorKind::keyNotFound, std::string("No value associated with key ") + key);
  }
  if (found->is_null()) {
    throw DecodeError(ErrorKind::valueNotFound, std::string("Null found for key ") + key);
  }
  return *found;
}

const In* optional(const In& object, const char* key) {
  requireObject(object);
  auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string readString(const In& value) {
  if (!value.is_string()) mismatch("a string");
  return value.get<std::string>();
}

std::string requiredString(const In& object, const char* key) {
  return readString(required(object, key));
}

std::optional<std::string> optionalString(const In& object, const char* key) {
  const In* found = optional(object, key);
  if (!found) return std::nullopt;
  return readString(*found);
}

bool readBool(const In& value) {
  if (!value.is_boolean()) mismatch("a boolean");
  return value.get<bool>();
}

double readDouble(const In& value) {
  if (!value.is_number()) mismatch("a number");
  return value.get<double>();
}

float readFloat(const In& value) {
  double wide = readDouble(value);
  if (std::fabs(wide) > static_cast<double>(std::numeric_limits<float>::max())) {
    throw DecodeError(ErrorKind::dataCorrupted, "Number does not fit.");
  }
  return static_cast<float>(wide);
}

std::int64_t readInt64(const In& value) {
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    auto wide = value.get<std::uint64_t>();
    if (wide > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw DecodeError(ErrorKind::dataCorrupted, "Number does not fit.");
    }
    return static_cast<std::int64_t>(wide);
  }
  if (!value.is_number_float()) mismatch("a number");
  double wide = value.get<double>();
  // -2^63 is exact as a double; 2^63 is the first double beyond the range.
  if (!(wide >= -9223372036854775808.0 && wide < 9223372036854775808.0) ||
      std::trunc(wide) != wide) {
    throw DecodeError(ErrorKind::dataCorrupted, "Number does not fit.");
  }
  return static_cast<std::int64_t>(wide);
}

std::uint64_t readUInt64(const In& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    throw DecodeError(ErrorKind::dataCorrupted, "Number does not fit.");  // negative
  }
  if (!value.is_number_float()) mismatch("a number");
  double wide = value.get<double>();
  if (!(wide >= 0 && wide < 18446744073709551616.0) || std::trunc(wide) != wide) {
    throw DecodeError(ErrorKind::dataCorrupted, "Number does not fit.");
  }
  return static_cast<std::uint64_t>(wide);
}

Date readDate(const In& value, const Options& options) {
  if (options.dates == DateForm::iso8601) {
    // Dates are written in whole seconds; a fraction is a form this layer never writes.
    std::string text = readString(value);
    auto date = text.find('.') == std::string::npos ? calendar::parseISO8601(text) : std::nullopt;
    if (!date)
      throw DecodeError(ErrorKind::dataCorrupted, "Expected date string to be ISO8601-formatted.");
    return *date;
  }
  return readDouble(value) + referenceDateOffset;
}

std::string readBytes(const In& value) {
  auto bytes = base64::decode(readString(value));
  if (!bytes) throw DecodeError(ErrorKind::dataCorrupted, "Encountered Data is not valid Base64.");
  return *bytes;
}

geometry::Rect readRect(const In& value) {
  auto pair = [](const In& item) {
    requireArray(item);
    if (item.size() != 2) {
      throw DecodeError(ErrorKind::dataCorrupted, "Expected a pair of numbers.");
    }
    return std::pair<double, double>(readDouble(item[0]), readDouble(item[1]));
  };
  requireArray(value);
  if (value.size() != 2) {
    throw DecodeError(ErrorKind::dataCorrupted, "Expected a rectangle as two pairs of numbers.");
  }
  auto [x, y] = pair(value[0]);
  auto [width, height] = pair(value[1]);
  return geometry::Rect(x, y, width, height);
}

std::pair<std::string, const In*> readOneKeyCase(const In& value,
                                                 std::span<const std::string_view> caseNames) {
  requireObject(value);
  const In::object_t::value_type* chosen = nullptr;
  int count = 0;
  for (const auto& member : value.get_ref<const In::object_t&>()) {
    if (std::find(caseNames.begin(), caseNames.end(), member.first) == caseNames.end()) continue;
    chosen = &member;
    ++count;
  }
  if (count != 1) {
    throw DecodeError(ErrorKind::typeMismatch, "Invalid number of keys found, expected one.");
  }
  return {chosen->first, &chosen->second};
}

}  // namespace kelvo::recordjson
