#include "Platform/PropertyList.h"

#include <plist/plist.h>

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

// ---- XML lists ------------------------------------------------------------------------------
//
// XML lists are read with expat rather than libplist, whose reader moves the rest of a text
// once per entity it decodes: a megabyte of "&amp;" took seconds, growing with the square of
// the text. Values are read as libplist reads them: the first value in <plist> (or a bare
// value) is the list; integers take C's base prefixes ("0x10" is 16) and keep their 64 bits
// ("-5" and 18446744073709551611 alike; past 64 bits, 2^64-1); a real, integer or date that
// does not read is 0; <true/> and <false/> ignore their text; a key without a value is
// dropped; an element that is no value, or a value without a key in a dictionary, refuses the
// whole list.

bool isXmlSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmedXml(std::string_view text) {
  while (!text.empty() && isXmlSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isXmlSpace(text.back())) text.remove_suffix(1);
  return text;
}

Value xmlInteger(std::string_view text) {
  text = trimmedXml(text);
  // strtoull reads a sign and base prefixes as libplist does; the copy ends the digits.
  const std::string digits(text);
  const std::uint64_t bits = std::strtoull(digits.c_str(), nullptr, 0);
  const bool negative = !text.empty() && text.front() == '-';
  return Value{Integer{bits, !negative && bits > static_cast<std::uint64_t>(INT64_MAX)}};
}

Value xmlReal(std::string_view text) {
  text = trimmedXml(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  // from_chars never follows the process locale; what it cannot read is 0.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) value = 0;
  return Value{value};
}

Value xmlData(std::string_view text) {
  std::string compact;
  compact.reserve(text.size());
  for (char c : text) {
    if (!isXmlSpace(c)) compact.push_back(c);
  }
  while (compact.size() % 4 != 0) compact.push_back('=');
  return Value{Data{base64::decode(compact).value_or(std::string())}};
}

Value xmlDate(std::string_view text) {
  text = trimmedXml(text);
  std::optional<double> date = calendar::parseISO8601UTC(text);
  if (!date) date = calendar::parseISO8601(text);
  return Value{Date{date.value_or(0)}};
}

class XmlListReader final : public xml::Handler {
 public:
  std::optional<Value> result() { return failed_ ? std::nullopt : std::move(root_); }

  void startElement(std::string_view name, const xml::Attributes&) override {
    if (failed_ || done_) return;
    if (name == "plist" && !inPlist_ && stack_.empty() && !leaf_) {
      inPlist_ = true;
      return;
    }
    if (leaf_) return fail();  // no element inside a text, number or date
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
    fail();
  }

  void endElement(std::string_view name) override {
    if (failed_ || done_) return;
    if (leaf_) {
      std::string_view leaf = *leaf_;
      leaf_.reset();
      if (leaf == "key" && !stack_.empty() && stack_.back().dictionary) {
        stack_.back().key = std::move(text_);
        return;
      }
      return place(leafValue(leaf));
    }
    if (name == "array" || name == "dict") {
      Open open = std::move(stack_.back());
      stack_.pop_back();
      return place(std::move(open.value));
    }
    // </plist> with no value in it: nothing to read.
    if (name == "plist") done_ = true;
  }

  void characters(std::string_view text) override {
    if (leaf_ && !failed_) text_.append(text);
  }

 private:
  struct Open {
    bool dictionary = false;
    Value value;
    std::optional<std::string> key;  // the key waiting for its value
  };

  Value leafValue(std::string_view leaf) {
    if (leaf == "string" || leaf == "key") return Value{std::move(text_)};
    if (leaf == "integer") return xmlInteger(text_);
    if (leaf == "real") return xmlReal(text_);
    if (leaf == "data") return xmlData(text_);
    if (leaf == "date") return xmlDate(text_);
    return Value{leaf == "true"};
  }

  void place(Value value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      done_ = true;  // later values are not part of the list
      return;
    }
    Open& open = stack_.back();
    if (!open.dictionary) {
      std::get<Array>(open.value.value).push_back(std::move(value));
      return;
    }
    if (!open.key) return fail();
    std::get<Dictionary>(open.value.value).insert_or_assign(std::move(*open.key), std::move(value));
    open.key.reset();
  }

  void fail() { failed_ = true; }

  std::vector<Open> stack_;
  std::optional<std::string_view> leaf_;  // the text, number or date being read
  std::string text_;
  std::optional<Value> root_;
  bool inPlist_ = false;
  bool done_ = false;
  bool failed_ = false;
};

// Whether libplist may read the XML list in reasonable time: it moves the rest of a text once
// per entity, so its cost is bounded by the number of "&" times the size.
bool fewEntitiesForLibplist(std::string_view bytes) {
  std::uint64_t ampersands = 0;
  for (char c : bytes) ampersands += c == '&';
  return ampersands * bytes.size() <= (std::uint64_t{1} << 28);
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

std::optional<Value> parseXml(std::string_view bytes) {
  XmlListReader reader;
  // `isSafeToParse` has bounded the nesting already: <plist>, the containers and a leaf.
  xml::Options options;
  options.maxDepth = preferences::maxDepth + 2;
  options.cdataText = true;
  if (xml::parse(bytes, reader, options) == xml::Outcome::complete) {
    if (auto value = reader.result()) return value;
  }
  // expat refuses some lists libplist takes (bytes that are not UTF-8, control characters);
  // such a list is still read by libplist while its entities are few enough for its cost.
  if (!fewEntitiesForLibplist(bytes)) return std::nullopt;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  std::unique_ptr<void, PlistDeleter> root(raw);
  if (!raw) return std::nullopt;
  return convert(raw);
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

std::optional<Value> parse(std::string_view bytes) {
  if (bytes.empty() || !preferences::isSafeToParse(bytes)) return std::nullopt;
  if (bytes.substr(0, 8) != "bplist00") return parseXml(bytes);
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &raw);
  std::unique_ptr<void, PlistDeleter> root(raw);
  if (!raw) return std::nullopt;
  return convert(raw);
}

std::optional<std::string> withData(std::string_view existing, std::string_view key,
                                    std::string_view data) {
  if (key.find('\0') != std::string_view::npos) return std::nullopt;
  const bool binary = existing.empty() || existing.substr(0, 8) == "bplist00";
  plist_t raw = nullptr;
  if (existing.empty()) {
    raw = plist_new_dict();
  } else if (!binary) {
    // Through the linear reader: libplist's own XML reader is slow on entity-dense lists.
    if (auto value = parse(existing); value && value->dictionary()) raw = toNode(*value);
  } else if (preferences::isSafeToParse(existing)) {
    plist_from_memory(existing.data(), static_cast<uint32_t>(existing.size()), &raw);
  }
  std::unique_ptr<void, PlistDeleter> root(raw);
  if (!raw || plist_get_node_type(raw) != PLIST_DICT) return std::nullopt;
  plist_dict_set_item(raw, std::string(key).c_str(), plist_new_data(data.data(), data.size()));
  char* out = nullptr;
  uint32_t length = 0;
  if (binary) {
    plist_to_bin(raw, &out, &length);
  } else {
    plist_to_xml(raw, &out, &length);
  }
  if (!out) return std::nullopt;
  std::string bytes(out, length);
  std::free(out);
  return bytes;
}

}  // namespace kelvo::plist
