/*
 * Decides which apps a feature leaves alone, keeps small per-app values, and converts both to and
 * from JSON. The user's rules sit in a list where the first match counts, while the features' own
 * defaults sit in a map of registered scopes that is consulted when no rule settles the question.
 * Rule sets are saved without their scopes, so the scopes have to be registered again after
 * loading before defaults apply. Profile values are held as JSON text, and the typed access in the
 * header goes through the small encode and decode functions here.
 */
#include "Context/ContextApps.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "Context/ContextPrivacy.h"
#include "Context/ContextRecords.h"
#include "Platform/Files.h"
#include "Platform/RecordJson.h"

namespace kelvo {

using recordjson::In;
using recordjson::Out;

namespace {

// Shown for an excluding rule that carries no note of its own: the first for a rule that holds
// everywhere, the second for a rule of one scope.
const char* const kDefaultNote = "You asked Kelvo to leave it alone";
const char* const kScopeNote = "You excluded it here";
const char* const kWatchedNote = "Password manager";

using recordjson::optionalString;
using recordjson::requiredString;

Out writeRule(const AppRule& rule) {
  Out out = Out::object();
  out["app"] = rule.app;
  recordjson::putOptional(out, "scope", rule.scope);
  out["allowed"] = rule.allowed;
  recordjson::putOptional(out, "note", rule.note);
  out["addedAt"] = recordjson::writeDate(rule.addedAt, {});
  return out;
}

AppRule readRule(const In& value) {
  recordjson::requireObject(value);
  AppRule rule;
  rule.app = requiredString(value, "app");
  rule.scope = optionalString(value, "scope");
  rule.allowed = recordjson::readBool(recordjson::required(value, "allowed"));
  rule.note = optionalString(value, "note");
  rule.addedAt = recordjson::readDate(recordjson::required(value, "addedAt"), {});
  return rule;
}

// Keeps the stored order, because lookups take the first matching rule. Duplicates are kept as
// well.
AppRules readRules(const In& value) {
  recordjson::requireObject(value);
  std::vector<AppRule> rules;
  for (const In& rule : recordjson::requireArray(recordjson::required(value, "rules"))) {
    rules.push_back(readRule(rule));
  }
  return AppRules(std::move(rules));
}

Out writeScope(const ExclusionScope& scope) {
  Out out = Out::object();
  out["id"] = scope.id;
  out["title"] = scope.title;
  out["watches"] = scope.watches;
  Out defaults = Out::object();
  for (const auto& [app, reason] : scope.defaults) defaults[app] = reason;
  out["defaults"] = std::move(defaults);
  return out;
}

ExclusionScope readScope(const In& value) {
  recordjson::requireObject(value);
  ExclusionScope scope;
  scope.id = requiredString(value, "id");
  scope.title = requiredString(value, "title");
  scope.watches = recordjson::readBool(recordjson::required(value, "watches"));
  const In& defaults = recordjson::requireObject(recordjson::required(value, "defaults"));
  for (const auto& [app, reason] : defaults.items()) {
    scope.defaults[app] = recordjson::readString(reason);
  }
  return scope;
}

// The value's JSON is written as bytes, not as a nested object, so its text is not parsed or
// reformatted on the way. The order of the assignments is the order of the fields in the output.
Out writeProfileValue(const ProfileValue& value) {
  Out out = Out::object();
  out["json"] = recordjson::writeBytes(value.json);
  recordjson::putOptional(out, "summary", value.summary);
  out["source"] = value.source;
  out["updatedAt"] = recordjson::writeDate(value.updatedAt, {});
  return out;
}

ProfileValue readProfileValue(const In& value) {
  recordjson::requireObject(value);
  ProfileValue profile;
  profile.json = recordjson::readBytes(recordjson::required(value, "json"));
  profile.summary = optionalString(value, "summary");
  profile.source = requiredString(value, "source");
  profile.updatedAt = recordjson::readDate(recordjson::required(value, "updatedAt"), {});
  return profile;
}

Out writeProfiles(const AppProfiles& profiles) {
  Out apps = Out::object();
  for (const auto& [app, values] : profiles.apps()) {
    Out keys = Out::object();
    for (const auto& [key, value] : values) keys[key] = writeProfileValue(value);
    apps[app] = std::move(keys);
  }
  Out out = Out::object();
  out["apps"] = std::move(apps);
  return out;
}

AppProfiles readProfiles(const In& value) {
  recordjson::requireObject(value);
  AppProfiles::Apps apps;
  for (const auto& [app, keys] :
       recordjson::requireObject(recordjson::required(value, "apps")).items()) {
    // Creates the app's entry even when its object is empty, so an app without values survives
    // being written and read back.
    AppProfiles::Values& values = apps[app];
    for (const auto& [key, stored] : recordjson::requireObject(keys).items()) {
      values[key] = readProfileValue(stored);
    }
  }
  return AppProfiles(std::move(apps));
}

}  // namespace

// ---- App identity -----------------------------------------------------------------------------

namespace AppIdentity {

// An empty bundle identifier or path counts as missing, so it cannot become a key that unrelated
// apps would share.
std::optional<std::string> key(const std::optional<std::string>& bundleID,
                               const std::optional<std::string>& executablePath) {
  if (bundleID && !bundleID->empty()) return *bundleID;
  if (executablePath && !executablePath->empty()) {
    return "exe:" + files::lastPathComponent(*executablePath);
  }
  return std::nullopt;
}

bool isExecutable(std::string_view key) {
  return key.starts_with("exe:");
}

}  // namespace AppIdentity

// ---- App rules --------------------------------------------------------------------------------

std::string AppRule::id() const {
  return app + "|" + (scope ? *scope : std::string("*"));
}

// Goes from the most specific answer to the most general, and the first one found is final.
// Suppose a scope's defaults name an app: with no rule it is excluded, with an allowing rule for
// that scope it is not, and an excluding rule for everywhere does not change that, because the
// scope's own rule is found first. Without a scope only the rules for everywhere count. An unknown
// app is not excluded.
bool AppRules::isExcluded(const std::optional<std::string>& app,
                          const std::optional<std::string>& scope) const {
  if (!app) return false;
  if (scope) {
    for (const AppRule& rule : rules_) {
      if (rule.app == *app && rule.scope == scope) return !rule.allowed;
    }
  }
  for (const AppRule& rule : rules_) {
    if (rule.app == *app && !rule.scope) return !rule.allowed;
  }
  if (!scope) return false;
  auto registered = scopes_.find(*scope);
  if (registered == scopes_.end()) return false;
  if (registered->second.defaults.contains(*app)) return true;
  if (!registered->second.watches) return false;
  return ContextPrivacy::alwaysExcluded().contains(*app);
}

std::optional<std::string> AppRules::reason(const std::string& app,
                                            const std::string& scope) const {
  // The first rule of the app for this scope or for everywhere, whichever came first.
  for (const AppRule& rule : rules_) {
    if (rule.app != app || (rule.scope && *rule.scope != scope)) continue;
    if (!rule.allowed) {
      // The user's own note goes before the fixed texts.
      if (rule.note) return rule.note;
      return std::string(rule.scope ? kScopeNote : kDefaultNote);
    }
    break;
  }
  auto registered = scopes_.find(scope);
  if (registered == scopes_.end()) return std::nullopt;
  auto byDefault = registered->second.defaults.find(app);
  if (byDefault != registered->second.defaults.end()) return byDefault->second;
  if (registered->second.watches && ContextPrivacy::alwaysExcluded().contains(app)) {
    return std::string(kWatchedNote);
  }
  return std::nullopt;
}

std::vector<std::string> AppRules::global() const {
  std::vector<std::string> apps;
  for (const AppRule& rule : rules_) {
    if (!rule.scope && !rule.allowed) apps.push_back(rule.app);
  }
  std::sort(apps.begin(), apps.end());
  return apps;
}

std::vector<AppRules::Entry> AppRules::entries(const std::string& app) const {
  std::vector<Entry> rows;
  for (const AppRule& rule : rules_) {
    if (rule.app == app) rows.push_back(Entry{rule.scope, !rule.allowed, rule.note});
  }
  for (const auto& registered : scopes_) {
    const std::string& id = registered.first;
    auto byDefault = registered.second.defaults.find(app);
    if (byDefault == registered.second.defaults.end()) continue;
    // Only a rule for this very scope hides the default row. An app with one rule for everywhere
    // and one default therefore gets two rows, the rule first.
    bool hasRule = std::any_of(rules_.begin(), rules_.end(), [&](const AppRule& rule) {
      return rule.app == app && rule.scope == id;
    });
    if (!hasRule) rows.push_back(Entry{id, true, byDefault->second});
  }
  return rows;
}

void AppRules::registerScope(ExclusionScope scope) {
  // The id is copied first because the scope holding it is moved into the map in the same call.
  std::string id = scope.id;
  scopes_.insert_or_assign(std::move(id), std::move(scope));
}

// Removes every duplicate, not just the first, so that no older rule can decide after a
// replacement. A missing scope equals only a missing scope: dropping the rule for everywhere
// leaves the rules of single scopes in place.
void AppRules::dropRule(const std::string& app, const std::optional<std::string>& scope) {
  std::erase_if(rules_,
                [&](const AppRule& rule) { return rule.app == app && rule.scope == scope; });
}

void AppRules::exclude(const std::string& app, const std::optional<std::string>& scope,
                       const std::optional<std::string>& note, Date at) {
  dropRule(app, scope);
  rules_.push_back(AppRule{app, scope, false, note, at});
}

// The old rule has to go first, or isExcluded would answer from it instead of from what remains.
// For an app named in a scope's defaults, the drop leaves it excluded by default, so an allowing
// rule is added; calling this again replaces that rule with one dated anew. If nothing excludes
// the app after the drop, no rule is needed and none is stored.
void AppRules::include(const std::string& app, const std::optional<std::string>& scope, Date at) {
  dropRule(app, scope);
  if (!scope) return;
  if (!isExcluded(app, scope)) return;
  auto registered = scopes_.find(*scope);
  if (registered == scopes_.end() || !registered->second.defaults.contains(app)) return;
  rules_.push_back(AppRule{app, scope, true, std::nullopt, at});
}

void AppRules::removeAll(const std::string& app) {
  std::erase_if(rules_, [&](const AppRule& rule) { return rule.app == app; });
}

std::string toJSON(const AppRule& rule) {
  return recordjson::encode(writeRule(rule));
}

ContextDecoded<AppRule> appRuleFromJSON(std::string_view json) {
  return contextrecords::decode<AppRule>(json, readRule);
}

std::string toJSON(const AppRules& rules) {
  Out list = Out::array();
  for (const AppRule& rule : rules.rules()) list.push_back(writeRule(rule));
  Out out = Out::object();
  out["rules"] = std::move(list);
  return recordjson::encode(out);
}

ContextDecoded<AppRules> appRulesFromJSON(std::string_view json) {
  return contextrecords::decode<AppRules>(json, readRules);
}

std::string toJSON(const ExclusionScope& scope) {
  return recordjson::encode(writeScope(scope));
}

ContextDecoded<ExclusionScope> exclusionScopeFromJSON(std::string_view json) {
  return contextrecords::decode<ExclusionScope>(json, readScope);
}

// ---- App profiles -----------------------------------------------------------------------------

namespace profilejson {

// An exception from the value's own conversion becomes an empty result here, so AppProfiles::set
// can return before it touches the stored value.
std::optional<std::string> encode(const std::function<void(nlohmann::ordered_json&)>& write) {
  Out document;
  try {
    write(document);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return recordjson::tryEncode(document);
}

// Parsing and reading share one try block, so malformed text and a value of the wrong type both
// end as false. ProfileValue::decode ignores that flag and relies on its result staying empty when
// the read throws.
bool decode(std::string_view text, const std::function<void(const nlohmann::json&)>& read) {
  try {
    In document = recordjson::parse(text);
    read(document);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

std::int64_t readInt64(const nlohmann::json& value) {
  return recordjson::readInt64(value);
}

double readDouble(const nlohmann::json& value) {
  return recordjson::readDouble(value);
}

}  // namespace profilejson

// The pointer leads into the map and owns nothing. Storing under other keys leaves it valid;
// storing under the same key changes the value it points to, and removing that value or resetting
// the app ends it.
const ProfileValue* AppProfiles::raw(const std::string& key, const std::string& app) const {
  auto values = apps_.find(app);
  if (values == apps_.end()) return nullptr;
  auto found = values->second.find(key);
  return found == values->second.end() ? nullptr : &found->second;
}

// Creates the app's entry with its first value. A replacement takes over the summary, source and
// time too, not just the JSON.
void AppProfiles::store(const std::string& key, const std::string& app, ProfileValue value) {
  apps_[app].insert_or_assign(key, std::move(value));
}

void AppProfiles::remove(const std::string& key, const std::string& app) {
  auto values = apps_.find(app);
  if (values == apps_.end()) return;
  values->second.erase(key);
  // Without this the app would stay listed by profiledApps although it has no values left.
  if (values->second.empty()) apps_.erase(values);
}

void AppProfiles::reset(const std::string& app) {
  apps_.erase(app);
}

std::vector<std::string> AppProfiles::profiledApps() const {
  std::vector<std::pair<Date, std::string>> latest;
  latest.reserve(apps_.size());
  for (const auto& [app, values] : apps_) {
    // Starting below every finite time puts an app without values last.
    Date when = -std::numeric_limits<Date>::infinity();
    for (const auto& [key, value] : values) when = std::max(when, value.updatedAt);
    latest.emplace_back(when, app);
  }
  // The map hands out apps in key order and the stable sort keeps that order for equal times. With
  // a at 5 and b and c at 9, the result is b, c, a.
  std::stable_sort(latest.begin(), latest.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> apps;
  apps.reserve(latest.size());
  for (auto& [when, app] : latest) apps.push_back(std::move(app));
  return apps;
}

std::string toJSON(const ProfileValue& value) {
  return recordjson::encode(writeProfileValue(value));
}

ContextDecoded<ProfileValue> profileValueFromJSON(std::string_view json) {
  return contextrecords::decode<ProfileValue>(json, readProfileValue);
}

std::string toJSON(const AppProfiles& profiles) {
  return recordjson::encode(writeProfiles(profiles));
}

ContextDecoded<AppProfiles> appProfilesFromJSON(std::string_view json) {
  return contextrecords::decode<AppProfiles>(json, readProfiles);
}

}  // namespace kelvo
