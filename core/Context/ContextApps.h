// Per-app choices of the user and per-app settings of the assistant's features.
//
// Every app is named by its app key (`AppIdentity::key`). `AppRules` holds the user's rules
// ("leave this app alone", everywhere or for one feature) together with the features that
// can exclude apps (`ExclusionScope`), and answers whether an app is excluded and why.
// `AppProfiles` keeps small per-app values of any type with a JSON form, each with a
// summary, its source and the time it was set.
//
// Plain values without locks: copies are independent, and a caller that shares one between
// threads guards it itself. Nothing here reads the clock; times are arguments.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "Context/ContextModel.h"

namespace kelvo {

namespace AppIdentity {

// The bundle identifier when present and not empty; otherwise "exe:" and the last component
// of the executable's path ("/usr/local/bin/node" gives "exe:node"); otherwise nothing.
std::optional<std::string> key(const std::optional<std::string>& bundleID,
                               const std::optional<std::string>& executablePath);
bool isExecutable(std::string_view key);

}  // namespace AppIdentity

// A feature that can leave apps alone. `watches`: the apps never observed (password managers
// and the like) are kept out of it too. `defaults`: the apps it leaves alone unless the user
// lets them in, each with the reason shown for it.
struct ExclusionScope {
  std::string id;
  std::string title;
  bool watches = false;
  std::map<std::string, std::string> defaults;

  bool operator==(const ExclusionScope&) const = default;
};

// One choice of the user: `allowed` false keeps the app out (of `scope`, or everywhere when
// there is none); true lets it back into a feature that leaves it alone by default. An
// `app` that is an absolute folder path keeps every document inside that folder out.
struct AppRule {
  std::string app;
  std::optional<std::string> scope;
  bool allowed = false;
  std::optional<std::string> note;
  Date addedAt = 0;

  bool operator==(const AppRule&) const = default;

  // The app, "|", then the scope or "*" for everywhere.
  std::string id() const;
};

class AppRules {
 public:
  // One row of an app's settings: a rule of the app, or a feature's default exclusion.
  struct Entry {
    std::optional<std::string> scope;
    bool excluded = false;
    std::optional<std::string> reason;
    bool operator==(const Entry&) const = default;
  };

  AppRules() = default;
  // The rules as given (duplicates included), no scopes.
  explicit AppRules(std::vector<AppRule> rules) : rules_(std::move(rules)) {}

  // In the order they were made; a new or replaced rule goes to the end.
  const std::vector<AppRule>& rules() const { return rules_; }
  const std::map<std::string, ExclusionScope>& scopes() const { return scopes_; }

  bool operator==(const AppRules&) const = default;

  // The first rule of the app for the scope decides, then its first rule for everywhere,
  // then (for a registered scope only) the scope's defaults and its watch of sensitive apps.
  bool isExcluded(const std::optional<std::string>& app,
                  const std::optional<std::string>& scope) const;
  // The same, and a document inside a folder that an excluding rule names is excluded too.
  // Folders and paths are compared in their lexically normal form ("//", "." and ".." taken
  // out), case-sensitive, without resolving links or "~".
  bool isExcluded(const std::optional<std::string>& app, const std::optional<std::string>& path,
                  const std::optional<std::string>& scope) const;
  // The text shown for why the app is left alone by the scope, or nothing when it is not.
  std::optional<std::string> reason(const std::string& app, const std::string& scope) const;
  // The apps of excluding rules for everywhere, in code point order.
  std::vector<std::string> global() const;
  // Every app the scope leaves alone by a rule or a default (folders included), each once,
  // sorted ignoring case in `locale` (ties by code point).
  std::vector<std::string> excludedApps(const std::string& scope, const std::string& locale) const;
  // The app's rules in order, then one row per registered scope (by id) whose defaults name
  // the app and that the app has no rule for.
  std::vector<Entry> entries(const std::string& app) const;

  // Adds or replaces the scope of the same id.
  void registerScope(ExclusionScope scope);
  // Replaces the app's rule for the same scope (or for everywhere) with an excluding one.
  void exclude(const std::string& app, const std::optional<std::string>& scope,
               const std::optional<std::string>& note, Date at);
  // Drops the app's rule for the scope; within a scope whose defaults still keep the app
  // out, adds an allowing rule in its place.
  void include(const std::string& app, const std::optional<std::string>& scope, Date at);
  void removeAll(const std::string& app);

 private:
  void dropRule(const std::string& app, const std::optional<std::string>& scope);

  std::vector<AppRule> rules_;
  std::map<std::string, ExclusionScope> scopes_;
};

// Compact JSON in field order, dates as seconds since 2001. A rule set is written as its
// rules only: one read back has no scopes. Reading fails as a whole and says why.
std::string toJSON(const AppRule& rule);
ContextDecoded<AppRule> appRuleFromJSON(std::string_view json);
std::string toJSON(const AppRules& rules);
ContextDecoded<AppRules> appRulesFromJSON(std::string_view json);
std::string toJSON(const ExclusionScope& scope);
ContextDecoded<ExclusionScope> exclusionScopeFromJSON(std::string_view json);

// The record JSON layer behind the templates of the profiles. `encode` runs `write` on an
// empty document and gives its compact text, or nothing when `write` throws or the document
// holds a number that is not finite; `decode` parses `text` (under the usual size and depth
// caps) and runs `read` on it, false when either fails.
namespace profilejson {
std::optional<std::string> encode(const std::function<void(nlohmann::ordered_json&)>& write);
bool decode(std::string_view text, const std::function<void(const nlohmann::json&)>& read);
std::int64_t readInt64(const nlohmann::json& value);
double readDouble(const nlohmann::json& value);
}  // namespace profilejson

// One stored per-app value. `json` is the value's compact JSON text; `source` "user" marks
// what the user chose.
//
// The typed members are templates over any type T that nlohmann::json can write into an
// ordered document (`to_json(nlohmann::ordered_json&, const T&)`) and read from a sorted one
// (`from_json(const nlohmann::json&, T&)`): numbers, texts, flags, lists and maps of them
// work as they are. Code that calls them includes <nlohmann/json.hpp>.
struct ProfileValue {
  std::string json;
  std::optional<std::string> summary;
  std::string source;
  Date updatedAt = 0;

  bool operator==(const ProfileValue&) const = default;

  // The stored value read as T, or nothing when it does not read as one.
  template <class T>
  std::optional<T> decode() const {
    std::optional<T> result;
    profilejson::decode(json, [&](const auto& document) {
      // Integers are read through the checked conversion: a stored 1e30 is no int64.
      if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
        std::int64_t wide = profilejson::readInt64(document);
        if (!std::in_range<T>(wide)) return;
        result = static_cast<T>(wide);
      } else if constexpr (std::is_floating_point_v<T>) {
        // Narrowing a double beyond the range of T would be undefined.
        double wide = profilejson::readDouble(document);
        if (wide > std::numeric_limits<T>::max() || wide < std::numeric_limits<T>::lowest()) {
          return;
        }
        result = static_cast<T>(wide);
      } else {
        result = document.template get<T>();
      }
    });
    return result;
  }
};

class AppProfiles {
 public:
  using Values = std::map<std::string, ProfileValue>;  // by profile key
  using Apps = std::map<std::string, Values>;          // by app key

  AppProfiles() = default;
  // A collection as stored (an app with an empty map included).
  explicit AppProfiles(Apps apps) : apps_(std::move(apps)) {}

  const Apps& apps() const { return apps_; }
  bool operator==(const AppProfiles&) const = default;

  // The value of `key` for `app` read as T, or nothing when missing or of another type.
  template <class T>
  std::optional<T> value(const std::string& key, const std::string& app) const {
    const ProfileValue* stored = raw(key, app);
    return stored ? stored->decode<T>() : std::nullopt;
  }

  const ProfileValue* raw(const std::string& key, const std::string& app) const;

  // Stores `value` under `key` for `app`, replacing what was there. False, and nothing
  // changes, when the value has no JSON text (a NaN or an infinity inside it).
  template <class T>
  bool set(const T& value, const std::string& key, const std::string& app,
           std::optional<std::string> summary, std::string source, Date at) {
    std::optional<std::string> bytes = profilejson::encode([&](auto& out) { out = value; });
    if (!bytes) return false;
    store(key, app, ProfileValue{std::move(*bytes), std::move(summary), std::move(source), at});
    return true;
  }

  // Drops one value; an app left without values is dropped too.
  void remove(const std::string& key, const std::string& app);
  // Drops the app's whole profile.
  void reset(const std::string& app);
  // The apps with a profile, latest update first (an app without values last); equal times
  // by app key.
  std::vector<std::string> profiledApps() const;

 private:
  void store(const std::string& key, const std::string& app, ProfileValue value);

  Apps apps_;
};

// {"json": Base64 of the value's JSON text, "summary"?, "source", "updatedAt"} and
// {"apps": {app: {key: value}}}. Reading fails as a whole (bad Base64 included).
std::string toJSON(const ProfileValue& value);
ContextDecoded<ProfileValue> profileValueFromJSON(std::string_view json);
std::string toJSON(const AppProfiles& profiles);
ContextDecoded<AppProfiles> appProfilesFromJSON(std::string_view json);

}  // namespace kelvo
