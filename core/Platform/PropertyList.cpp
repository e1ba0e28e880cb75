#include "Platform/PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Base64.h"
#include "Platform/Calendar.h"
#include "Platform/Preferences.h"
#include "Platform/Utf8.h"
#include "Platform/Xml.h"

namespace kelvo::plist {
namespace {

// Seconds from 1970-01-01 to 2001-01-01, the epoch of property-list dates.
constexpr double epoch2001 = 978307200.0;

struct PlistDeleter {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};

// Whether libplist holds the integer node as a number above 2^63-1 rather than a negative
// one: it writes the first without a sign and the second with one. Asked only of integers
// whose top bit is set, so ordinary lists never pay for the text.
bool writtenUnsigned(plist_t node) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(node, &xml, &length);
  if (!xml) return false;
  const std::string_view text(xml, length);
  const std::size_t open = text.find("<integer>");
  const bool unsignedText =
      open != std::string_view::npos && open + 9 < text.size() && text[open + 9] != '-';
  std::free(xml);
  return unsignedText;
}

// Recursion is bounded: `isSafeToParse` has already refused lists nested deeper than
// `preferences::maxDepth`.
Value convert(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value{b != 0};
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value{Integer{u, u > static_cast<uint64_t>(INT64_MAX) && writtenUnsigned(node)}};
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value{d};
    }
    case PLIST_STRING:
    case PLIST_KEY: {
      uint64_t length = 0;
      const char* p = plist_get_string_ptr(node, &length);
      return Value{p ? std::string(p, length) : std::string()};
    }
    case PLIST_DATA: {
      uint64_t length = 0;
      const char* p = plist_get_data_ptr(node, &length);
      return Value{Data{p ? std::string(p, length) : std::string()}};
    }
    case PLIST_DATE: {
      int32_t sec = 0;
      int32_t usec = 0;
      plist_get_date_val(node, &sec, &usec);
      return Value{Date{epoch2001 + static_cast<double>(sec) + static_cast<double>(usec) / 1e6}};
    }
    case PLIST_ARRAY: {
      // Walked with the iterator: asking for item i by index starts from the first item each
      // time, which makes a long array cost the square of its length.
      Array out;
      out.reserve(plist_array_get_size(node));
      plist_array_iter it = nullptr;
      plist_array_new_iter(node, &it);
      if (!it) return Value{std::move(out)};
      for (;;) {
        plist_t item = nullptr;
        plist_array_next_item(node, it, &item);
        if (!item) break;
        out.push_back(convert(item));
      }
      std::free(it);
      return Value{std::move(out)};
    }
    case PLIST_DICT: {
      Dictionary out;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      if (!it) return Value{std::move(out)};
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        if (!item) {
          std::free(key);
          break;
        }
        if (key) out.insert_or_assign(std::string(key), convert(item));
        std::free(key);
      }
      std::free(it);
      return Value{std::move(out)};
    }
    case PLIST_UID: {
      uint64_t index = 0;
      plist_get_uid_val(node, &index);
      return Value{Uid{index}};
    }
    default:
      // Nothing libplist should hand us: kept as an empty data value, so that its place in an
      // array stays visible without inventing a meaning for it.
      return Value{Data{}};
  }
}

// ---- XML lists ----------------------------------------------------------------------------
//
// XML lists are read with expat rather than libplist, whose reader moves the rest of a text
// once per entity it decodes: a megabyte of "&amp;" took seconds, growing with the square of
// the text. Values are read as libplist reads them where they read whole: the first value in
// <plist> (or a bare value) is the list; integers take C's base prefixes ("0x10" is 16, "010"
// is 8) and keep their 64 bits ("-5" and 18446744073709551611 alike; a positive one past 64
// bits, 2^64-1); <true/> and <false/> ignore their text; a <key> outside a dictionary is a
// text. Anything else refuses the whole list with its reason: a value read as something else
// would be written back as that by a preference write, and taken for what the list says.

bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmedXml(std::string_view text) {
  while (!text.empty() && isXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<Value> xmlInteger(std::string_view text) {
  text = trimmedXml(text);
  bool negative = false;
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    base = 8;
  }
  std::uint64_t magnitude = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, magnitude, base);
  if (text.empty() || stop != end) return std::nullopt;
  if (error == std::errc::result_out_of_range) {
    if (negative) return std::nullopt;
    magnitude = UINT64_MAX;  // as libplist keeps a larger number
  } else if (error != std::errc()) {
    return std::nullopt;
  }
  constexpr std::uint64_t lowest = std::uint64_t{1} << 63;  // the magnitude of -2^63
  if (negative && magnitude > lowest) return std::nullopt;
  const std::uint64_t bits = negative ? 0 - magnitude : magnitude;
  return Value{Integer{bits, !negative && bits > static_cast<std::uint64_t>(INT64_MAX)}};
}

std::optional<Value> xmlReal(std::string_view text) {
  text = trimmedXml(text);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  double value = 0;
  // from_chars never follows the process locale; it reads "inf", "infinity" and "nan" as
  // libplist writes them, and no hexadecimal form.
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return Value{value};
}

std::optional<Value> xmlData(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (!isXmlSpace(c)) compact.push_back(c);
  }
  while (compact.size() % 4 != 0) compact.push_back('=');
  auto bytes = base64::decode(compact);
  if (!bytes) return std::nullopt;
  return Value{Data{std::move(*bytes)}};
}

std::optional<Value> xmlDate(std::string_view text) {
  text = trimmedXml(text);
  std::optional<double> date = calendar::parseISO8601UTC(text);
  if (!date) date = calendar::parseISO8601(text);
  if (!date) return std::nullopt;
  return Value{Date{*date}};
}

// A control character XML forbids stands in the text expat reads as a code point of a private
// use plane, U+10FF00 plus its value, and is turned back when a text or key ends; a list that
// already holds such code points has its controls read as U+FFFD instead.
constexpr std::string_view controlMark = "\xF4\x8F\xBC";  // U+10FF00 up to U+10FF3F

bool forbiddenControl(unsigned char c) {
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

void unmarkControls(std::string& text) {
  std::size_t at = text.find(controlMark);
  if (at == std::string::npos) return;
  std::size_t out = at;
  while (at < text.size()) {
    const auto last = static_cast<unsigned char>(at + 3 < text.size() ? text[at + 3] : 0);
    if (text.compare(at, controlMark.size(), controlMark) == 0 && last >= 0x80 && last < 0xA0) {
      text[out++] = static_cast<char>(last - 0x80);
      at += 4;
    } else {
      text[out++] = text[at++];
    }
  }
  text.resize(out);
}

class XmlListReader final : public xml::Handler {
 public:
  explicit XmlListReader(bool markedControls) : markedControls_(markedControls) {}

  std::optional<Refusal> refusal() const { return refusal_; }
  std::optional<Value> result() { return refusal_ ? std::nullopt : std::move(root_); }

  void startElement(std::string_view name, const xml::Attributes&) override {
    if (refusal_ || done_) return;
    if (name == "plist" && !inPlist_ && stack_.empty() && !leaf_) {
      inPlist_ = true;
      return;
    }
    if (leaf_) return refuse(Refusal::notAValue);  // no element inside a text, number or date
    if (name == "array" || name == "dict") {
      stack_.push_back(Open{name == "dict", name == "dict" ? Value{Dictionary{}} : Value{Array{}},
                            std::nullopt});
      return;
    }
    static constexpr std::string_view leaves[] = {"string", "key",  "integer", "real",
                                                  "data",   "date", "true",    "false"};
    for (std::string_view leaf : leaves) {
      if (name == leaf) {
        leaf_ = leaf;
        text_.clear();
        return;
      }
    }
    refuse(Refusal::notAValue);
  }

  void endElement(std::string_view name) override {
    if (refusal_ || done_) return;
    if (leaf_) {
      std::string_view leaf = *leaf_;
      leaf_.reset();
      if (markedControls_) unmarkControls(text_);
      if (leaf == "key" && !stack_.empty() && stack_.back().dictionary) {
        if (stack_.back().key) return refuse(Refusal::keyWithoutValue);
        stack_.back().key = std::move(text_);
        return;
      }
      return place(leafValue(leaf));
    }
    if (name == "array" || name == "dict") {
      Open open = std::move(stack_.back());
      stack_.pop_back();
      if (open.key) return refuse(Refusal::keyWithoutValue);
      return place(std::move(open.value));
    }
    // </plist> with no value in it: nothing to read.
    if (name == "plist") {
      done_ = true;
      if (!root_) refuse(Refusal::notAValue);
    }
  }

  void characters(std::string_view text) override {
    if (leaf_ && !refusal_) text_.append(text);
  }

 private:
  struct Open {
    bool dictionary = false;
    Value value;
    std::optional<std::string> key;  // the key waiting for its value
  };

  std::optional<Value> leafValue(std::string_view leaf) {
    std::optional<Value> value;
    if (leaf == "string" || leaf == "key") return Value{std::move(text_)};
    if (leaf == "true" || leaf == "false") return Value{leaf == "true"};
    if (leaf == "integer") {
      if (!(value = xmlInteger(text_))) refuse(Refusal::integer);
    } else if (leaf == "real") {
      if (!(value = xmlReal(text_))) refuse(Refusal::real);
    } else if (leaf == "data") {
      if (!(value = xmlData(text_))) refuse(Refusal::data);
    } else if (!(value = xmlDate(text_))) {
      refuse(Refusal::date);
    }
    return value;
  }

  void place(std::optional<Value> value) {
    if (!value) return;  // refused already
    if (stack_.empty()) {
      root_ = std::move(value);
      done_ = true;  // later values are not part of the list
      return;
    }
    Open& open = stack_.back();
    if (!open.dictionary) {
      std::get<Array>(open.value.value).push_back(std::move(*value));
      return;
    }
    if (!open.key) return refuse(Refusal::notAValue);
    std::get<Dictionary>(open.value.value)
        .insert_or_assign(std::move(*open.key), std::move(*value));
    open.key.reset();
  }

  void refuse(Refusal why) {
    if (!refusal_) refusal_ = why;
  }

  const bool markedControls_;
  std::vector<Open> stack_;
  std::optional<std::string_view> leaf_;  // the text, number or date being read
  std::string text_;
  std::optional<Value> root_;
  bool inPlist_ = false;
  bool done_ = false;
  std::optional<Refusal> refusal_;
};

// How the list's own bytes are decoded when expat cannot read them as they stand.
enum class XmlBytes { utf8, latin1, utf16 };

// The encoding the XML declaration at the start of `bytes` names, lower-cased; empty for none.
std::string declaredEncoding(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  if (!bytes.starts_with("<?xml")) return {};
  const std::string_view declaration = bytes.substr(0, bytes.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < declaration.size() && (isXmlSpace(declaration[at]) || declaration[at] == '=')) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  const std::size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return {};
  std::string name(declaration.substr(at + 1, close - at - 1));
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

XmlBytes xmlBytes(std::string_view bytes, const std::string& encoding) {
  if (bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE") ||
      bytes.starts_with(std::string_view("\0<", 2)) ||
      bytes.starts_with(std::string_view("<\0", 2)) || encoding.starts_with("utf-16")) {
    return XmlBytes::utf16;
  }
  for (std::string_view latin1 : {"iso-8859-1", "iso8859-1", "iso_8859-1", "latin1", "latin-1"}) {
    if (encoding == latin1) return XmlBytes::latin1;
  }
  return XmlBytes::utf8;
}

// The list's bytes as UTF-8 that expat reads (see above), whether forbidden controls are
// marked in them, and whether anything was replaced by U+FFFD. One pass; the common run of
// plain ASCII is copied whole.
std::string repairedXml(std::string_view bytes, bool latin1, bool& markedControls, bool& replaced) {
  markedControls = latin1 || bytes.find(controlMark) == std::string_view::npos;
  replaced = false;
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* end = p + bytes.size();
  while (p < end) {
    const auto* run = p;
    while (p < end && *p < 0x80 && !forbiddenControl(*p)) ++p;
    out.append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
    if (p == end) break;
    if (*p < 0x80) {
      if (markedControls) {
        out.append(controlMark);
        out.push_back(static_cast<char>(0x80 + *p));
      } else {
        out.append(utf8::replacementBytes);
        replaced = true;
      }
      ++p;
    } else if (latin1) {
      out.push_back(static_cast<char>(0xC0 | (*p >> 6)));
      out.push_back(static_cast<char>(0x80 | (*p & 0x3F)));
      ++p;
    } else {
      char32_t c = 0;
      const int n = utf8::decode(p, end, c);
      if (n > 0 && c != 0xFFFE && c != 0xFFFF) {
        out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
      } else {
        out.append(utf8::replacementBytes);
        replaced = true;
      }
      p += n > 0 ? n : -n;
    }
  }
  return out;
}

std::variant<Value, Refusal> readXml(std::string_view bytes, bool asUtf8, bool markedControls) {
  XmlListReader reader(markedControls);
  // `isSafeToParse` has bounded the nesting already: <plist>, the containers and a leaf.
  xml::Options options;
  options.maxDepth = preferences::maxDepth + 2;
  options.cdataText = true;
  options.refuseEntities = true;
  options.utf8 = asUtf8;
  const xml::Outcome outcome = xml::parse(bytes, reader, options);
  if (auto why = reader.refusal()) return *why;
  switch (outcome) {
    case xml::Outcome::complete:
      if (auto value = reader.result()) return std::move(*value);
      return Refusal::notAValue;
    case xml::Outcome::entity:
      return Refusal::entity;
    case xml::Outcome::tooDeep:
      return Refusal::unsafe;
    case xml::Outcome::malformed:
      break;
  }
  return Refusal::malformed;
}

// `replaced`: whether bytes of the list were read as U+FFFD.
std::variant<Value, Refusal> parseXml(std::string_view bytes, bool& replaced) {
  replaced = false;
  auto first = readXml(bytes, false, false);
  if (first.index() == 0 || std::get<Refusal>(first) != Refusal::malformed) return first;
  // expat stopped at something other than a value: bytes that do not decode in the list's
  // encoding, or a control character, are repaired and read again; an encoding expat does not
  // know is read as UTF-8.
  const std::string encoding = declaredEncoding(bytes);
  const XmlBytes kind = xmlBytes(bytes, encoding);
  if (kind == XmlBytes::utf16) return first;
  bool markedControls = false;
  const std::string repaired =
      repairedXml(bytes, kind == XmlBytes::latin1, markedControls, replaced);
  const bool knownUtf8 = encoding.empty() || encoding == "utf-8" || encoding == "utf8";
  if (repaired == bytes && knownUtf8) return first;
  return readXml(repaired, true, markedControls);
}

// The value as a libplist node, for writing a list back. Nesting is bounded by the reader.
plist_t toNode(const Value& value) {
  struct Convert {
    plist_t operator()(bool b) const { return plist_new_bool(b ? 1 : 0); }
    plist_t operator()(const Integer& i) const { return plist_new_uint(i.bits); }
    plist_t operator()(double d) const { return plist_new_real(d); }
    plist_t operator()(const std::string& t) const { return plist_new_string(t.c_str()); }
    plist_t operator()(const Data& d) const {
      return plist_new_data(d.bytes.data(), d.bytes.size());
    }
    plist_t operator()(const Date& d) const {
      const double since2001 = d.secondsSince1970 - epoch2001;
      const double whole = std::floor(since2001);
      if (!(whole >= INT32_MIN && whole <= INT32_MAX)) return plist_new_date(0, 0);
      return plist_new_date(static_cast<int32_t>(whole),
                            static_cast<int32_t>((since2001 - whole) * 1e6));
    }
    plist_t operator()(const Array& a) const {
      plist_t node = plist_new_array();
      for (const Value& item : a) plist_array_append_item(node, toNode(item));
      return node;
    }
    plist_t operator()(const Dictionary& d) const {
      plist_t node = plist_new_dict();
      for (const auto& [key, item] : d) plist_dict_set_item(node, key.c_str(), toNode(item));
      return node;
    }
    plist_t operator()(const Uid& u) const { return plist_new_uid(u.index); }
  };
  return std::visit(Convert{}, value.value);
}

// Whether a text or a key in `value`, except the top member `skipped`, holds U+FFFD.
bool holdsReplacement(const Value& value, std::optional<std::string_view> skipped) {
  constexpr std::string_view replacement = "\xEF\xBF\xBD";
  if (const std::string* text = value.text()) return text->find(replacement) != std::string::npos;
  if (const Array* array = value.array()) {
    for (const Value& item : *array) {
      if (holdsReplacement(item, std::nullopt)) return true;
    }
  }
  if (const Dictionary* dict = value.dictionary()) {
    for (const auto& [name, item] : *dict) {
      if (name == skipped) continue;
      if (name.find(replacement) != std::string::npos || holdsReplacement(item, std::nullopt)) {
        return true;
      }
    }
  }
  return false;
}

// Whether two values are the same to the bit: a real's sign of zero and a NaN count.
bool identical(const Value& a, const Value& b) {
  if (a.value.index() != b.value.index()) return false;
  if (const double* x = a.real()) {
    return std::bit_cast<std::uint64_t>(*x) == std::bit_cast<std::uint64_t>(*b.real());
  }
  if (const Array* left = a.array()) {
    const Array& right = *b.array();
    return left->size() == right.size() &&
           std::equal(left->begin(), left->end(), right.begin(), identical);
  }
  if (const Dictionary* left = a.dictionary()) {
    const Dictionary& right = *b.dictionary();
    return left->size() == right.size() &&
           std::equal(left->begin(), left->end(), right.begin(), [](const auto& x, const auto& y) {
             return x.first == y.first && identical(x.second, y.second);
           });
  }
  return a == b;
}

// Whether the dictionaries `a` and `b` hold the same members but for `skipped`, each
// `identical`.
bool sameMembers(const Value& a, const Value& b, std::string_view skipped) {
  const Dictionary* left = a.dictionary();
  const Dictionary* right = b.dictionary();
  if (!left || !right) return false;
  auto l = left->begin();
  auto r = right->begin();
  for (;;) {
    while (l != left->end() && l->first == skipped) ++l;
    while (r != right->end() && r->first == skipped) ++r;
    if (l == left->end() || r == right->end()) return l == left->end() && r == right->end();
    if (l->first != r->first || !identical(l->second, r->second)) return false;
    ++l;
    ++r;
  }
}

}  // namespace

std::optional<std::int64_t> Value::integer() const {
  if (const auto* i = std::get_if<Integer>(&value)) return i->asSigned();
  return std::nullopt;
}

std::optional<std::int64_t> Value::signedInteger() const {
  const auto* i = std::get_if<Integer>(&value);
  if (!i || i->aboveInt64) return std::nullopt;
  return i->asSigned();
}

const Value* Value::find(std::string_view key) const {
  const auto* dict = dictionary();
  if (!dict) return nullptr;
  auto it = dict->find(key);
  return it == dict->end() ? nullptr : &it->second;
}

std::optional<std::int64_t> uidIndex(const Value& value) {
  std::optional<std::int64_t> index;
  if (const Uid* uid = value.uid()) {
    if (uid->index <= static_cast<std::uint64_t>(INT64_MAX))
      index = static_cast<std::int64_t>(uid->index);
  } else if (auto whole = value.integer()) {
    index = whole;
  } else if (const Dictionary* dict = value.dictionary(); dict && dict->size() == 1) {
    if (const Value* inner = value.find("CF$UID")) index = inner->integer();
  }
  if (index && *index < 0) return std::nullopt;
  return index;
}

std::string_view describe(Refusal refusal) {
  switch (refusal) {
    case Refusal::unsafe:
      return "The property list is too large or nested too deep to read safely.";
    case Refusal::malformed:
      return "The bytes are not a well-formed property list.";
    case Refusal::notAValue:
      return "The property list holds something that is not a value in its place.";
    case Refusal::keyWithoutValue:
      return "A key of the property list has no value.";
    case Refusal::integer:
      return "An integer of the property list is not a 64-bit whole number.";
    case Refusal::real:
      return "A real number of the property list does not read.";
    case Refusal::data:
      return "Data in the property list is not Base64.";
    case Refusal::date:
      return "A date in the property list is not an ISO 8601 date and time.";
    case Refusal::entity:
      return "The property list declares an entity, or refers to one it does not hold.";
  }
  return "The bytes are not a well-formed property list.";
}

std::variant<Value, Refusal> read(std::string_view bytes) {
  if (bytes.empty()) return Refusal::malformed;
  if (!preferences::isSafeToParse(bytes)) return Refusal::unsafe;
  bool replaced = false;
  if (bytes.substr(0, 8) != "bplist00") return parseXml(bytes, replaced);
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  std::unique_ptr<void, PlistDeleter> root(raw);
  if (!raw) return Refusal::malformed;
  return convert(raw);
}

std::optional<Value> parse(std::string_view bytes) {
  auto value = read(bytes);
  if (auto* found = std::get_if<Value>(&value)) return std::move(*found);
  return std::nullopt;
}

std::variant<std::string, WriteRefusal> withData(std::string_view existing, std::string_view key,
                                                 std::string_view data) {
  if (key.find('\0') != std::string_view::npos) return WriteRefusal::key;
  const bool binary = existing.empty() || existing.substr(0, 8) == "bplist00";
  plist_t raw = nullptr;
  // An XML list is rebuilt from what the reader made of it, which libplist cannot always write
  // back as it was read; what it was read as is kept to check the rebuilt list against.
  std::optional<Value> asRead;
  if (existing.empty()) {
    raw = plist_new_dict();
  } else if (!binary) {
    // Through the linear reader: libplist's own XML reader is slow on entity-dense lists.
    bool replaced = false;
    if (preferences::isSafeToParse(existing)) {
      if (auto value = parseXml(existing, replaced); auto* read = std::get_if<Value>(&value)) {
        if (read->dictionary()) asRead = std::move(*read);
      }
    }
    if (!asRead) return WriteRefusal::unreadable;
    // Bytes read as U+FFFD would be written as U+FFFD: the member holding them would change.
    if (replaced && holdsReplacement(*asRead, key)) return WriteRefusal::notKept;
    raw = toNode(*asRead);
  } else if (preferences::isSafeToParse(existing)) {
    plist_from_memory(existing.data(), static_cast<uint32_t>(existing.size()), &raw);
  }
  std::unique_ptr<void, PlistDeleter> root(raw);
  if (!raw || plist_get_node_type(raw) != PLIST_DICT) return WriteRefusal::unreadable;
  plist_dict_set_item(raw, std::string(key).c_str(), plist_new_data(data.data(), data.size()));
  char* out = nullptr;
  uint32_t length = 0;
  if (binary) {
    plist_to_bin(raw, &out, &length);
  } else {
    plist_to_xml(raw, &out, &length);
  }
  if (!out) return WriteRefusal::unreadable;
  std::string bytes(out, length);
  std::free(out);
  // Past the read cap, every key of the list would be unreadable.
  if (bytes.size() > preferences::maxFileBytes) return WriteRefusal::tooLarge;
  if (asRead) {
    // A number above 2^63-1 comes back negative, a date libplist cannot hold (before 1933 or
    // after 2069) comes back as 2001: such a list is not written at all.
    auto written = parse(bytes);
    if (!written || !sameMembers(*asRead, *written, key)) return WriteRefusal::notKept;
  }
  return bytes;
}

std::string_view describe(WriteRefusal refusal) {
  switch (refusal) {
    case WriteRefusal::unreadable:
      return "The property list cannot be read as a dictionary, so no key can be set in it.";
    case WriteRefusal::key:
      return "The key holds a NUL character, which a property list cannot store.";
    case WriteRefusal::tooLarge:
      return "The property list would grow too large to be read again.";
    case WriteRefusal::notKept:
      return "Another value of the property list would not be written back as it was read.";
  }
  return "The property list cannot be read as a dictionary, so no key can be set in it.";
}

}  // namespace kelvo::plist
