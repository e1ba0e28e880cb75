/*
 * Moves preferences between property lists and one JSON document. On the way out, `make` filters
 * the keys and converts each value through `fromPlist`, then `encoded` writes the document with
 * `write`. On the way in, `decode` reads it with `read` and judges its format and version, and
 * `importable` filters the keys again before `toPlist` turns the values back. `write` and `read`
 * mirror each other and must change together. Their failures travel as exceptions and reach the
 * caller as an empty optional or, from `decode`, as an error text.
 */
#include "Ship/SettingsArchive.h"

#include <array>
#include <cmath>

#include "Intents/IntentCatalog.h"
#include "Platform/Base64.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

using recordjson::DecodeError;
using recordjson::EncodeError;
using recordjson::ErrorKind;
using recordjson::In;
using recordjson::Out;

namespace {

const recordjson::Options fileOptions{recordjson::DateForm::iso8601,
                                      recordjson::Layout::prettySorted};

// ---- JSON form of a value -------------------------------------------------------------------

// An object of the members of `map`, whose keys are distinct: each is appended as it comes,
// since `Out`'s operator[] first searches the keys one by one, which makes an object of many
// keys quadratic.
template <class Map, class Write>
Out objectOf(const Map& map, Write write) {
  Out object = Out::object();
  auto& members = object.get_ref<Out::object_t&>();
  members.reserve(map.size());
  for (const auto& [key, value] : map) {
    static_cast<Out::object_t::Container&>(members).emplace_back(key, write(value));
  }
  return object;
}

// Bytes and dates are wrapped as {"data": ...} and {"date": ...}, since bare text would be read
// back as a string. A value that can't be written throws EncodeError, however deep it sits, and
// `toJson` and `encoded` turn that into nothing.
Out write(const SettingValue& setting) {
  return std::visit(
      [](const auto& v) -> Out {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                      std::is_same_v<T, std::string>) {
          return v;
        } else if constexpr (std::is_same_v<T, double>) {
          // JSON has no form for NaN or infinity.
          if (!std::isfinite(v)) throw EncodeError();
          return v;
        } else if constexpr (std::is_same_v<T, SettingValue::Data>) {
          Out object = Out::object();
          object["data"] = base64::encode(v.bytes);
          return object;
        } else if constexpr (std::is_same_v<T, SettingValue::DateValue>) {
          std::string text = calendar::iso8601UTCMilliseconds(v.instant);
          // Empty text is taken to mean an instant that can't be written.
          if (text.empty()) throw EncodeError();
          Out object = Out::object();
          object["date"] = std::move(text);
          return object;
        } else if constexpr (std::is_same_v<T, SettingValue::Array>) {
          Out array = Out::array();
          for (const SettingValue& item : v) array.push_back(write(item));
          return array;
        } else {
          return objectOf(v, write);
        }
      },
      setting.value);
}

// The first reading that succeeds: boolean, whole number within 64 bits, other number, text,
// array, then an object (bytes, a date, or a dictionary). Recursion is bounded by the
// reader's nesting cap.
SettingValue read(const In& json) {
  switch (json.type()) {
    case In::value_t::boolean:
      return SettingValue::boolValue(json.get<bool>());
    case In::value_t::number_integer:
    case In::value_t::number_unsigned:
    case In::value_t::number_float:
      try {
        // A number that can't be read as a 64-bit integer throws here, and the catch reads it as a
        // double instead of failing the document.
        return SettingValue::intValue(recordjson::readInt64(json));
      } catch (const DecodeError&) {
        return SettingValue::doubleValue(json.get<double>());
      }
    case In::value_t::string:
      return SettingValue::string(json.get<std::string>());
    case In::value_t::array: {
      SettingValue::Array items;
      items.reserve(json.size());
      for (const In& item : json) items.push_back(read(item));
      return SettingValue::array(std::move(items));
    }
    case In::value_t::object: {
      SettingValue::Dictionary items;
      for (const auto& [key, item] : json.items()) items.emplace(key, read(item));
      // An object counts as bytes or a date only when that key is its single member and its text
      // decodes. Otherwise it stays a dictionary, as {"date": "soon"} does.
      if (items.size() == 1) {
        const auto& [key, only] = *items.begin();
        if (const auto* text = std::get_if<std::string>(&only.value)) {
          if (key == "data") {
            if (auto bytes = base64::decode(*text)) return SettingValue::data(std::move(*bytes));
          } else if (key == "date") {
            if (auto date = calendar::parseISO8601UTCMilliseconds(*text)) {
              return SettingValue::date(*date);
            }
          }
        }
      }
      return SettingValue::dict(std::move(items));
    }
    default:
      // JSON null ends here. The error leaves through all enclosing arrays and objects, so a
      // single null refuses the whole document.
      throw DecodeError(ErrorKind::dataCorrupted, "Not a setting value");
  }
}

// substr stops at the end of the text, so a text shorter than the prefix compares unequal and
// needs no length check.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

// ---- SettingValue ---------------------------------------------------------------------------

std::optional<SettingValue> SettingValue::fromPlist(const plist::Value& value) {
  if (const bool* b = value.boolean()) return boolValue(*b);
  // The kind is tested apart from the value: an integer too large for int64 must end as nothing
  // and not fall through to the other kinds.
  if (std::holds_alternative<plist::Integer>(value.value)) {
    auto i = value.signedInteger();
    if (!i) return std::nullopt;
    return intValue(*i);
  }
  if (const double* d = value.real()) return doubleValue(*d);
  if (const std::string* t = value.text()) return string(*t);
  if (const plist::Data* bytes = value.data()) return data(bytes->bytes);
  if (const plist::Date* d = value.date()) return date(d->secondsSince1970);
  if (const plist::Array* items = value.array()) {
    Array out;
    out.reserve(items->size());
    for (const plist::Value& item : *items) {
      auto converted = fromPlist(item);
      // One item that can't be converted refuses the whole array, and likewise a dictionary below,
      // so no value comes out with parts missing.
      if (!converted) return std::nullopt;
      out.push_back(std::move(*converted));
    }
    return array(std::move(out));
  }
  if (const plist::Dictionary* items = value.dictionary()) {
    Dictionary out;
    for (const auto& [key, item] : *items) {
      auto converted = fromPlist(item);
      if (!converted) return std::nullopt;
      out.emplace(key, std::move(*converted));
    }
    return dict(std::move(out));
  }
  return std::nullopt;
}

plist::Value SettingValue::toPlist() const {
  return std::visit(
      [](const auto& v) -> plist::Value {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::int64_t>) {
          return plist::Value{plist::Integer{static_cast<std::uint64_t>(v)}};
        } else if constexpr (std::is_same_v<T, Data>) {
          return plist::Value{plist::Data{v.bytes}};
        } else if constexpr (std::is_same_v<T, DateValue>) {
          return plist::Value{plist::Date{v.instant}};
        } else if constexpr (std::is_same_v<T, Array>) {
          plist::Array out;
          out.reserve(v.size());
          for (const SettingValue& item : v) out.push_back(item.toPlist());
          return plist::Value{std::move(out)};
        } else if constexpr (std::is_same_v<T, Dictionary>) {
          plist::Dictionary out;
          for (const auto& [key, item] : v) out.emplace(key, item.toPlist());
          return plist::Value{std::move(out)};
        } else {
          return plist::Value{v};
        }
      },
      value);
}

std::optional<std::string> SettingValue::toJson() const {
  try {
    return recordjson::encode(write(*this), fileOptions);
  } catch (const EncodeError&) {
    return std::nullopt;
  }
}

std::optional<SettingValue> SettingValue::fromJson(std::string_view text) {
  return recordjson::decode<SettingValue>(text, fileOptions,
                                          [](const In& json) { return read(json); })
      .value;
}

// ---- SettingsArchive ------------------------------------------------------------------------

const std::set<std::string, std::less<>>& SettingsArchive::excludedKeys() {
  // std::less<> lets `contains` look up a string_view without building a string.
  static const std::set<std::string, std::less<>> keys = {"lastSeen", "onboarded"};
  return keys;
}

// Three tests, each enough to refuse a key: an exact name, a prefix, and a word anywhere in it.
// Prefixes match by case, so "NSFoo" is refused and "nsFoo" is not; the words are sought in the
// lowercased key, so "myApiKey" is refused for "apikey". `make` and `importable` both ask here, so
// a change affects export and import alike.
bool SettingsArchive::isPortable(std::string_view key) {
  if (excludedKeys().contains(key)) return false;
  static constexpr std::array<std::string_view, 8> systemPrefixes = {
      "NS", "Apple", "com.apple.", "AK", "WebKit", "MSApp", "state.", "cached"};
  for (std::string_view prefix : systemPrefixes) {
    if (startsWith(key, prefix)) return false;
  }
  const std::string lowered = text::lowercased(key);
  static constexpr std::array<std::string_view, 5> credentialWords = {"token", "secret", "password",
                                                                      "apikey", "api_key"};
  for (std::string_view word : credentialWords) {
    if (lowered.find(word) != std::string::npos) return false;
  }
  return true;
}

SettingsArchive SettingsArchive::make(const plist::Dictionary& from, std::string appVersion,
                                      Date now) {
  SettingsArchive archive;
  archive.appVersion = std::move(appVersion);
  // Kept with its fraction, which `encoded` drops, so an archive read back may differ from this
  // one in `exportedAt`.
  archive.exportedAt = now;
  for (const auto& [key, value] : from) {
    if (!isPortable(key)) continue;
    // A value of an unsupported kind is left out and the rest of the export goes on.
    if (auto setting = SettingValue::fromPlist(value))
      archive.values.emplace(key, std::move(*setting));
  }
  return archive;
}

std::optional<std::string> SettingsArchive::encoded() const {
  try {
    Out document = Out::object();
    document["format"] = format;
    document["version"] = version;
    document["appVersion"] = appVersion;
    // Whole seconds, in the form the reader takes for every year it takes (0...9999).
    if (!std::isfinite(exportedAt)) throw EncodeError();
    // floor goes to the earlier second before 1970 too, so -0.5 becomes -1, and it leaves zero
    // milliseconds to cut off.
    std::string at = calendar::iso8601UTCMilliseconds(std::floor(exportedAt));
    // The expected text is YYYY-MM-DDThh:mm:ss.000Z, 24 characters. With another length, the cut
    // below would fall in the wrong place.
    if (at.size() != 24) throw EncodeError();
    // The first 19 characters run through the seconds; removing the next 4 leaves
    // YYYY-MM-DDThh:mm:ssZ.
    document["exportedAt"] = at.erase(19, 4);  // ".000"
    document["values"] = objectOf(values, write);
    return recordjson::encode(document, fileOptions);
  } catch (const EncodeError&) {
    return std::nullopt;
  }
}

// The fields are read before format or version is judged, so a JSON document without "appVersion"
// ends in `jsonError` even when its format is foreign.
SettingsArchiveDecoded SettingsArchive::decode(std::string_view bytes) {
  auto decoded = recordjson::decode<SettingsArchive>(bytes, fileOptions, [](const In& document) {
    SettingsArchive archive;
    archive.format = recordjson::requiredString(document, "format");
    archive.version = recordjson::readInt64(recordjson::required(document, "version"));
    archive.appVersion = recordjson::requiredString(document, "appVersion");
    const std::string exportedAt = recordjson::requiredString(document, "exportedAt");
    auto date = calendar::parseISO8601UTC(exportedAt);
    if (!date) {
      throw DecodeError(ErrorKind::dataCorrupted, "Expected date string to be ISO8601-formatted.");
    }
    archive.exportedAt = *date;
    const In& values = recordjson::requireObject(recordjson::required(document, "values"));
    // Keys aren't filtered here but in `importable`, so `values` may hold keys that must not be
    // written back.
    for (const auto& [key, value] : values.items()) archive.values.emplace(key, read(value));
    return archive;
  });
  SettingsArchiveDecoded result;
  if (!decoded.value) {
    result.jsonError = decoded.error ? decoded.error->what() : "The data could not be read.";
    return result;
  }
  // Format comes first, since the version number of a foreign file means nothing here. The bound 2
  // below is a literal: raising `currentVersion` needs it raised too, or `decode` would refuse the
  // files `encoded` writes.
  if (decoded.value->format != formatName) {
    result.archiveError = ArchiveError::notKelvoSettings();
  } else if (decoded.value->version >= 2) {
    result.archiveError = ArchiveError::newerVersion(decoded.value->version);
  } else {
    result.archive = std::move(decoded.value);
  }
  return result;
}

plist::Dictionary SettingsArchive::importable() const {
  plist::Dictionary out;
  for (const auto& [key, value] : values) {
    // A file can hold keys that `make` would have left out, so they are tested again. `make` has
    // no test of its own for `defaultsKey`, which is stopped by name here.
    if (!isPortable(key) || key == IntentConfirmation::defaultsKey) continue;
    out.emplace(key, value.toPlist());
  }
  return out;
}

}  // namespace kelvo
