#include "Platform/PropertyList.h"

#include <plist/plist.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "Platform/Preferences.h"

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
      Array out;
      uint32_t n = plist_array_get_size(node);
      out.reserve(n);
      for (uint32_t i = 0; i < n; ++i) {
        if (plist_t item = plist_array_get_item(node, i)) out.push_back(convert(item));
      }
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
