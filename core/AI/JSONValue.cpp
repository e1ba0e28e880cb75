#include "AI/JSONValue.h"

#include "Platform/Utf8.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace kelvo {

namespace {

constexpr double twoTo53 = 9007199254740992.0;
constexpr double integerWriteLimit = 9e15;

void appendReplacement(std::string& out) {
  out.append(utf8::replacementBytes);
}

// Length of the well-formed UTF-8 sequence at p, or minus the length of its maximal
// ill-formed subpart, which the caller replaces by one U+FFFD.
int utf8Sequence(const unsigned char* p, const unsigned char* end) {
  char32_t ignored;
  return utf8::decode(p, end, ignored);
}

// ---- parser ------------------------------------------------------------------------------

class Parser {
 public:
  explicit Parser(std::string_view text)
      : p_(reinterpret_cast<const unsigned char*>(text.data())), end_(p_ + text.size()) {}

  std::optional<JSONValue> run();

 private:
  struct Frame {
    bool isObject;
    JSONValue::Array array;
    JSONValue::Object object;
    std::string key;
  };

  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool literal(const char* word, std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }
  bool parseString(std::string& out);
  bool parseNumber(double& out);
  bool parseHex4(std::uint32_t& out);

  const unsigned char* p_;
  const unsigned char* end_;
};

bool Parser::parseHex4(std::uint32_t& out) {
  if (end_ - p_ < 4) return false;
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    unsigned char c = p_[i];
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= c - '0';
    } else if (c >= 'a' && c <= 'f') {
      v |= c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
      v |= c - 'A' + 10;
    } else {
      return false;
    }
  }
  p_ += 4;
  out = v;
  return true;
}

// At the opening quote.
bool Parser::parseString(std::string& out) {
  ++p_;
  for (;;) {
    const unsigned char* run = p_;
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && *p_ >= 0x20 && *p_ < 0x80) ++p_;
    out.append(reinterpret_cast<const char*>(run), p_ - run);
    if (p_ >= end_) return false;
    unsigned char c = *p_;
    if (c == '"') {
      ++p_;
      return true;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      int n = utf8Sequence(p_, end_);
      if (n > 0) {
        out.append(reinterpret_cast<const char*>(p_), n);
        p_ += n;
      } else {
        appendReplacement(out);
        p_ += -n;
      }
      continue;
    }
    // Backslash.
    ++p_;
    if (p_ >= end_) return false;
    c = *p_++;
    switch (c) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        std::uint32_t cp;
        if (!parseHex4(cp)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate counts only when a low one follows at once; otherwise it is
          // replaced and whatever follows is read on its own.
          if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
            const unsigned char* save = p_;
            p_ += 2;
            std::uint32_t low;
            if (!parseHex4(low)) return false;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              utf8::append(out,
                           static_cast<char32_t>(0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00)));
              break;
            }
            p_ = save;
          }
          appendReplacement(out);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          appendReplacement(out);
        } else {
          utf8::append(out, static_cast<char32_t>(cp));
        }
        break;
      }
      default:
        return false;
    }
  }
}

// RFC 8259 number grammar; a value beyond the range of a double is refused, one too small to
// be told from zero becomes zero.
bool Parser::parseNumber(double& out) {
  const unsigned char* start = p_;
  bool negative = false;
  if (*p_ == '-') {
    negative = true;
    ++p_;
  }
  if (p_ >= end_) return false;
  const unsigned char* intStart = p_;
  if (*p_ == '0') {
    ++p_;
  } else if (*p_ >= '1' && *p_ <= '9') {
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
  } else {
    return false;
  }
  std::size_t intDigits = p_ - intStart;
  bool simple = true;
  if (p_ < end_ && *p_ == '.') {
    simple = false;
    ++p_;
    const unsigned char* fracStart = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    if (p_ == fracStart) return false;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    simple = false;
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    const unsigned char* expStart = p_;
    while (p_ < end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    if (p_ == expStart) return false;
  }
  if (simple && intDigits <= 15) {
    std::int64_t v = 0;
    for (const unsigned char* q = intStart; q < p_; ++q) v = v * 10 + (*q - '0');
    out = negative ? -static_cast<double>(v) : static_cast<double>(v);
    return true;
  }
  const char* first = reinterpret_cast<const char*>(start);
  const char* last = reinterpret_cast<const char*>(p_);
  auto [ptr, ec] = std::from_chars(first, last, out);
  if (ec == std::errc() && ptr == last) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: tell an overflow (refused) from an underflow (zero) by the decimal
  // exponent of the first significant digit.
  std::int64_t exponent = 0;
  const char* q = first + (negative ? 1 : 0);
  std::int64_t position = 0;  // digits before the decimal point seen so far
  bool seenPoint = false, found = false;
  std::int64_t leading = 0;
  for (; q < last && *q != 'e' && *q != 'E'; ++q) {
    if (*q == '.') {
      seenPoint = true;
      continue;
    }
    if (!found && *q != '0') {
      found = true;
      leading = seenPoint ? -(position + 1) : 0;
    }
    if (!seenPoint && found) ++leading;
    if (seenPoint) ++position;
  }
  if (q < last) {
    ++q;
    bool expNegative = false;
    if (*q == '+' || *q == '-') expNegative = *q++ == '-';
    for (; q < last; ++q) {
      if (exponent < 100000) exponent = exponent * 10 + (*q - '0');
    }
    if (expNegative) exponent = -exponent;
  }
  if (leading + exponent <= 0) {
    out = negative ? -0.0 : 0.0;
    return true;
  }
  return false;
}

std::optional<JSONValue> Parser::run() {
  std::vector<Frame> stack;
  std::optional<JSONValue> root;
  JSONValue value;

  skipSpace();
  for (;;) {
    // Read one value start into `value`, or open a container.
    if (p_ >= end_) return std::nullopt;
    bool haveValue = true;
    switch (*p_) {
      case '{':
      case '[': {
        if (stack.size() >= static_cast<std::size_t>(JSONValue::maxDepth)) return std::nullopt;
        bool isObject = *p_ == '{';
        ++p_;
        stack.push_back(Frame{isObject, {}, {}, {}});
        skipSpace();
        if (p_ >= end_) return std::nullopt;
        if (*p_ == (isObject ? '}' : ']')) {
          ++p_;
          Frame& f = stack.back();
          value = isObject ? JSONValue(std::move(f.object)) : JSONValue(std::move(f.array));
          stack.pop_back();
        } else if (isObject) {
          if (*p_ != '"' || !parseString(stack.back().key)) return std::nullopt;
          skipSpace();
          if (p_ >= end_ || *p_ != ':') return std::nullopt;
          ++p_;
          skipSpace();
          haveValue = false;
        } else {
          haveValue = false;
        }
        break;
      }
      case '"': {
        std::string s;
        if (!parseString(s)) return std::nullopt;
        value = JSONValue(std::move(s));
        break;
      }
      case 't':
        if (!literal("true", 4)) return std::nullopt;
        value = JSONValue(true);
        break;
      case 'f':
        if (!literal("false", 5)) return std::nullopt;
        value = JSONValue(false);
        break;
      case 'n':
        if (!literal("null", 4)) return std::nullopt;
        value = JSONValue(nullptr);
        break;
      default: {
        double d;
        if (!parseNumber(d)) return std::nullopt;
        value = JSONValue(d);
        break;
      }
    }
    if (!haveValue) continue;

    // Hand the finished value to its container; close containers as long as they end here.
    for (;;) {
      if (stack.empty()) {
        skipSpace();
        if (p_ != end_) return std::nullopt;
        return value;
      }
      Frame& top = stack.back();
      if (top.isObject) {
        top.object.insert_or_assign(std::move(top.key), std::move(value));
        top.key.clear();
      } else {
        top.array.push_back(std::move(value));
      }
      skipSpace();
      if (p_ >= end_) return std::nullopt;
      if (*p_ == ',') {
        ++p_;
        skipSpace();
        if (top.isObject) {
          if (p_ >= end_ || *p_ != '"' || !parseString(top.key)) return std::nullopt;
          skipSpace();
          if (p_ >= end_ || *p_ != ':') return std::nullopt;
          ++p_;
          skipSpace();
        }
        break;  // read the next element
      }
      if (*p_ != (top.isObject ? '}' : ']')) return std::nullopt;
      ++p_;
      value = top.isObject ? JSONValue(std::move(top.object)) : JSONValue(std::move(top.array));
      stack.pop_back();
    }
  }
}

// ---- writer ------------------------------------------------------------------------------

class Writer {
 public:
  Writer(std::string& out, bool pretty) : out_(out), pretty_(pretty) {}
  // False when a non-finite number was met.
  bool write(const JSONValue& v, int level);

 private:
  void newline(int level) {
    out_.push_back('\n');
    out_.append(static_cast<std::size_t>(level) * 2, ' ');
  }
  void writeString(const std::string& s);
  bool writeNumber(double d);

  std::string& out_;
  bool pretty_;
};

void Writer::writeString(const std::string& s) {
  static const char hex[] = "0123456789abcdef";
  out_.push_back('"');
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) {
    const unsigned char* run = p;
    while (p < end && *p >= 0x20 && *p < 0x80 && *p != '"' && *p != '\\') ++p;
    out_.append(reinterpret_cast<const char*>(run), p - run);
    if (p >= end) break;
    unsigned char c = *p;
    if (c >= 0x80) {
      // Text built in code may hold stray bytes; the output stays valid UTF-8.
      int n = utf8Sequence(p, end);
      if (n > 0) {
        out_.append(reinterpret_cast<const char*>(p), n);
        p += n;
      } else {
        appendReplacement(out_);
        p += -n;
      }
      continue;
    }
    ++p;
    switch (c) {
      case '"':
        out_.append("\\\"");
        break;
      case '\\':
        out_.append("\\\\");
        break;
      case '\n':
        out_.append("\\n");
        break;
      case '\r':
        out_.append("\\r");
        break;
      case '\t':
        out_.append("\\t");
        break;
      case '\b':
        out_.append("\\b");
        break;
      case '\f':
        out_.append("\\f");
        break;
      default: {
        char buf[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
        out_.append(buf, 6);
      }
    }
  }
  out_.push_back('"');
}

bool Writer::writeNumber(double d) {
  if (!std::isfinite(d)) return false;
  char buf[32];
  std::to_chars_result r;
  if (std::fabs(d) < integerWriteLimit && std::round(d) == d) {
    r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(d));
  } else {
    r = std::to_chars(buf, buf + sizeof buf, d);
  }
  out_.append(buf, r.ptr - buf);
  return true;
}

bool Writer::write(const JSONValue& v, int level) {
  switch (v.kind()) {
    case JSONValue::Kind::null:
      out_.append("null");
      return true;
    case JSONValue::Kind::boolean:
      out_.append(*v.boolValue() ? "true" : "false");
      return true;
    case JSONValue::Kind::number:
      return writeNumber(*v.doubleValue());
    case JSONValue::Kind::string:
      writeString(*v.stringValue());
      return true;
    case JSONValue::Kind::array: {
      const auto& a = *v.arrayValue();
      out_.push_back('[');
      bool first = true;
      for (const auto& e : a) {
        if (!first) out_.push_back(',');
        first = false;
        if (pretty_) newline(level + 1);
        if (!write(e, level + 1)) return false;
      }
      if (pretty_ && !a.empty()) newline(level);
      out_.push_back(']');
      return true;
    }
    case JSONValue::Kind::object: {
      const auto& o = *v.objectValue();
      out_.push_back('{');
      bool first = true;
      for (const auto& [key, member] : o) {
        if (!first) out_.push_back(',');
        first = false;
        if (pretty_) newline(level + 1);
        writeString(key);
        out_.append(pretty_ ? ": " : ":");
        if (!write(member, level + 1)) return false;
      }
      if (pretty_ && !o.empty()) newline(level);
      out_.push_back('}');
      return true;
    }
  }
  return false;
}

std::string writeValue(const JSONValue& v, bool pretty) {
  std::string out;
  Writer w(out, pretty);
  if (!w.write(v, 0)) return "null";
  return out;
}

}  // namespace

JSONValue JSONValue::array(std::initializer_list<JSONValue> elements) {
  return JSONValue(Array(elements));
}

JSONValue JSONValue::object(std::initializer_list<std::pair<std::string_view, JSONValue>> members) {
  Object o;
  for (const auto& [key, value] : members) o.insert_or_assign(std::string(key), value);
  return JSONValue(std::move(o));
}

std::optional<double> JSONValue::doubleValue() const noexcept {
  if (const double* d = std::get_if<double>(&value_)) return *d;
  return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const noexcept {
  if (const bool* b = std::get_if<bool>(&value_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const noexcept {
  const double* d = std::get_if<double>(&value_);
  if (d == nullptr || !std::isfinite(*d) || std::fabs(*d) > twoTo53) return std::nullopt;
  return static_cast<std::int64_t>(std::trunc(*d));
}

const JSONValue* JSONValue::operator[](std::string_view key) const noexcept {
  const Object* o = objectValue();
  if (o == nullptr) return nullptr;
  auto it = o->find(key);
  return it == o->end() ? nullptr : &it->second;
}

std::optional<JSONValue> JSONValue::parse(std::string_view text) {
  return Parser(text).run();
}

std::string JSONValue::encoded() const {
  return writeValue(*this, false);
}

std::string JSONValue::prettyString() const {
  return writeValue(*this, true);
}

}  // namespace kelvo
