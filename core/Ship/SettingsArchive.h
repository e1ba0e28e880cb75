// The settings file: the assistant's preferences that make sense on another machine, exported
// to one JSON document and read back. Values keep their property-list kinds across JSON (a
// boolean stays a boolean, bytes and dates travel as one-key objects); keys of the system's
// own domains, window state, caches, two bookkeeping keys and keys that look like credentials
// never travel. A file of another kind or of a newer format is refused.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/PropertyList.h"

namespace kelvo {

// One preference value of a supported kind. The cases `bool`, `int` and `double` are C++
// keywords and are named `boolValue`, `intValue` and `doubleValue` here.
struct SettingValue {
  enum class Kind { boolValue, intValue, doubleValue, string, data, date, array, dict };

  struct Data {
    std::string bytes;
    bool operator==(const Data&) const = default;
  };
  struct DateValue {
    Date instant = 0;
    bool operator==(const DateValue&) const = default;
  };
  using Array = std::vector<SettingValue>;
  using Dictionary = std::map<std::string, SettingValue>;

  std::variant<bool, std::int64_t, double, std::string, Data, DateValue, Array, Dictionary> value;

  bool operator==(const SettingValue&) const = default;

  static SettingValue boolValue(bool b) { return of<bool>(b); }
  static SettingValue intValue(std::int64_t i) { return of<std::int64_t>(i); }
  static SettingValue doubleValue(double d) { return of<double>(d); }
  static SettingValue string(std::string s) { return of<std::string>(std::move(s)); }
  static SettingValue data(std::string bytes) { return of<Data>(Data{std::move(bytes)}); }
  static SettingValue date(Date instant) { return of<DateValue>(DateValue{instant}); }
  static SettingValue array(Array items) { return of<Array>(std::move(items)); }
  static SettingValue dict(Dictionary items) { return of<Dictionary>(std::move(items)); }

  Kind kind() const { return static_cast<Kind>(value.index()); }

  template <class T, class Arg>
  static SettingValue of(Arg&& arg) {
    SettingValue v;
    v.value.emplace<T>(std::forward<Arg>(arg));
    return v;
  }

  // From a property-list value; nothing when it or anything inside it is of another kind, or
  // an integer above 2^63-1.
  static std::optional<SettingValue> fromPlist(const plist::Value& value);
  // Back to a property-list value.
  plist::Value toPlist() const;

  // The value's JSON form; nothing when it holds a number that is not finite or a date
  // outside the years 0...9999.
  std::optional<std::string> toJson() const;
  // A value read from its JSON form; nothing for JSON null anywhere in it or text that is not
  // JSON.
  static std::optional<SettingValue> fromJson(std::string_view text);
};

struct SettingsArchiveDecoded;

struct SettingsArchive {
  // The `format` constant is named `formatName`: `format` is the field.
  static constexpr std::string_view formatName = "kelvo-settings";
  static constexpr std::int64_t currentVersion = 1;
  // "lastSeen" and "onboarded".
  static const std::set<std::string, std::less<>>& excludedKeys();

  std::string format = std::string(formatName);
  std::int64_t version = currentVersion;
  std::string appVersion;
  Date exportedAt = 0;
  std::map<std::string, SettingValue> values;

  bool operator==(const SettingsArchive&) const = default;

  // Why a well-formed document is refused.
  struct ArchiveError {
    enum class Kind { newerVersion, notKelvoSettings };
    Kind kind = Kind::notKelvoSettings;
    std::int64_t version = 0;  // the file's version, for `newerVersion`
    bool operator==(const ArchiveError&) const = default;
    static ArchiveError newerVersion(std::int64_t v) { return {Kind::newerVersion, v}; }
    static ArchiveError notKelvoSettings() { return {Kind::notKelvoSettings, 0}; }
  };

  // The portable entries of `from` whose values are of a supported kind.
  static SettingsArchive make(const plist::Dictionary& from, std::string appVersion, Date now);
  // The file's bytes: pretty-printed JSON with keys sorted at every level. Nothing when a
  // value cannot be written (a number that is not finite, a date outside the years 0...9999).
  std::optional<std::string> encoded() const;
  static SettingsArchiveDecoded decode(std::string_view bytes);

  // The values to write back: portable keys only, and never the switch that lets system
  // intents run without asking, which only the user may turn on, on this machine.
  plist::Dictionary importable() const;

  static bool isPortable(std::string_view key);
};

// The outcome of `SettingsArchive::decode`: exactly one of the three is set.
struct SettingsArchiveDecoded {
  std::optional<SettingsArchive> archive;
  std::optional<SettingsArchive::ArchiveError> archiveError;
  std::optional<std::string> jsonError;  // the JSON reader's description
};

}  // namespace kelvo
