/*
 * Works out which scroll and mouse settings apply to an app, keeps the list of excluded apps, and
 * converts both profiles and exclusions to and from JSON. `resolve` asks the exclusion list first,
 * then looks for a profile matching the bundle id, and lays that profile's present fields over the
 * global settings. Exclusion entries come in by two routes: `add` cleans them up, while `stored`
 * takes them as they are, so the matching code has to cope with untidy entries.
 */
#include "Input/InputProfile.h"

#include <algorithm>

#include "Platform/RecordJson.h"
#include "Platform/Text.h"
#include "Platform/Uuid.h"
#include "Triggers/TriggerJson.h"

namespace kelvo {

using recordjson::DecodeError;
using recordjson::ErrorKind;
using recordjson::In;
using recordjson::Out;

namespace {

// The empty check protects `front()`, since a list built by `stored` may hold empty entries.
bool isPath(std::string_view entry) {
  return !entry.empty() && entry.front() == '/';
}

bool containsIgnoringCase(const std::vector<std::string>& entries, std::string_view entry) {
  return std::any_of(entries.begin(), entries.end(),
                     [&](const std::string& e) { return text::equalsIgnoringCase(e, entry); });
}

}  // namespace

// Counts presence, not difference: an override equal to the global value counts, and so does an
// empty bindings list.
int InputProfile::changeCount() const {
  return int(reverse.has_value()) + int(smooth.has_value()) + int(linear.has_value()) +
         int(speed.has_value()) + int(sideways.has_value()) + int(sideButtons.has_value()) +
         int(bindings.has_value());
}

ExclusionList::ExclusionList(const std::vector<std::string>& entries) {
  for (const std::string& entry : entries) add(entry);
}

ExclusionList ExclusionList::stored(std::vector<std::string> entries) {
  ExclusionList list;
  list.entries_ = std::move(entries);
  return list;
}

// Order matters when lists overlap: the spelling met first is the one kept.
ExclusionList ExclusionList::merged(const std::vector<std::vector<std::string>>& lists) {
  ExclusionList list;
  for (const auto& one : lists) {
    for (const std::string& entry : one) list.add(entry);
  }
  return list;
}

void ExclusionList::add(std::string_view entry) {
  std::string_view trimmed = text::trimWhitespaceAndNewlines(entry);
  if (trimmed.empty() || containsIgnoringCase(entries_, trimmed)) return;
  entries_.emplace_back(trimmed);
}

// The argument is compared without trimming, unlike in `add`. Every equal entry goes, as a stored
// list can hold duplicates.
void ExclusionList::remove(std::string_view entry) {
  std::erase_if(entries_, [&](const std::string& e) { return text::equalsIgnoringCase(e, entry); });
}

bool ExclusionList::excludes(const std::optional<std::string>& bundleID,
                             const std::optional<std::string>& path) const {
  if (bundleID) {
    for (const std::string& entry : entries_) {
      if (!isPath(entry) && text::equalsIgnoringCase(entry, *bundleID)) return true;
    }
  }
  // An empty path has to stop here, because the entry "/" shrinks to an empty prefix below and
  // would equal it.
  if (!path || path->empty()) return false;
  for (const std::string& entry : entries_) {
    if (!isPath(entry)) continue;
    std::string_view prefix = entry;
    // Dropping the final slash lets "/Applications/" and "/Applications" behave alike. `back()` is
    // valid because `isPath` has ruled out an empty entry.
    if (prefix.back() == '/') prefix.remove_suffix(1);
    if (*path == prefix) return true;
    // The slash after the prefix keeps the match on a folder boundary: "/Apps/Foo" covers
    // "/Apps/Foo/Bar" but not "/Apps/Foobar". The entry "/" covers every absolute path. Unlike
    // bundle ids, paths are compared with case.
    if (path->size() > prefix.size() && path->compare(0, prefix.size(), prefix) == 0 &&
        (*path)[prefix.size()] == '/') {
      return true;
    }
  }
  return false;
}

std::optional<ScrollMouseSettings> InputProfiles::resolve(
    const ScrollMouseSettings& global, const std::vector<InputProfile>& profiles,
    const std::optional<std::string>& bundleID, const std::optional<std::string>& path,
    const ExclusionList& exclusions) {
  if (exclusions.excludes(bundleID, path)) return std::nullopt;
  if (!bundleID || profiles.empty()) return global;
  // Searching from the back makes the last matching profile win outright; earlier ones for the
  // same app are not merged in.
  auto found = std::find_if(profiles.rbegin(), profiles.rend(), [&](const InputProfile& p) {
    return text::equalsIgnoringCase(p.bundleID, *bundleID);
  });
  if (found == profiles.rend()) return global;
  const InputProfile& p = *found;
  ScrollMouseSettings out;
  out.reverse = p.reverse.value_or(global.reverse);
  // Compares with a present `true`, so an absent or false `linear` leaves smooth alone. If the
  // profile turns both on, linear wins: smooth becomes false here and linear true below.
  out.smooth = p.smooth.value_or(global.smooth) && p.linear != std::optional<bool>(true);
  if (p.linear) {
    out.linear = *p.linear;
  } else {
    // With no linear override, a profile that turns smooth on must switch off a global linear.
    // Global linear on and profile smooth on gives smooth only.
    out.linear = p.smooth == std::optional<bool>(true) ? false : global.linear;
  }
  // Only the profile's speed is clamped, so 9 becomes 4 and 0.1 becomes 0.25, while the global
  // speed passes through unchanged.
  out.speed = p.speed ? std::clamp(*p.speed, 0.25, 4.0) : global.speed;
  out.sideways = p.sideways.value_or(global.sideways);
  out.sideButtons = p.sideButtons.value_or(global.sideButtons);
  out.bindings = p.bindings ? *p.bindings : global.bindings;
  return out;
}

// ---- JSON ---------------------------------------------------------------------------------

void to_json(Out& out, const InputProfile& value) {
  out = Out::object();
  out["id"] = value.id;
  out["bundleID"] = value.bundleID;
  recordjson::putOptional(out, "reverse", value.reverse);
  recordjson::putOptional(out, "smooth", value.smooth);
  recordjson::putOptional(out, "linear", value.linear);
  recordjson::putOptional(out, "speed", value.speed);
  recordjson::putOptional(out, "sideways", value.sideways);
  recordjson::putOptional(out, "sideButtons", value.sideButtons);
  // An empty list is written as [] and an absent one leaves the key out. The reader needs that
  // difference, since the first removes the global bindings and the second inherits them.
  if (value.bindings) {
    Out list = Out::array();
    for (const MouseBinding& b : *value.bindings) {
      Out one;
      to_json(one, b);
      list.push_back(std::move(one));
    }
    out["bindings"] = std::move(list);
  }
}

void from_json(const In& in, InputProfile& value) {
  recordjson::requireObject(in);
  InputProfile read;
  auto id = uuid::Uuid::parse(recordjson::requiredString(in, "id"));
  if (!id) {
    throw DecodeError(ErrorKind::dataCorrupted,
                      "Attempted to decode UUID from invalid UUID string.");
  }
  // Stores the parsed UUID's own text rather than the input, so ids read from differently written
  // documents compare equal as strings.
  read.id = id->text();
  read.bundleID = recordjson::requiredString(in, "bundleID");
  // A missing key must stay absent and not turn into false, which would override the global
  // setting.
  auto flag = [&](const char* key) -> std::optional<bool> {
    const In* found = recordjson::optional(in, key);
    if (!found) return std::nullopt;
    return recordjson::readBool(*found);
  };
  read.reverse = flag("reverse");
  read.smooth = flag("smooth");
  read.linear = flag("linear");
  if (const In* speed = recordjson::optional(in, "speed")) {
    // The range is not checked on reading; `resolve` applies the limits when the profile is used.
    read.speed = recordjson::readDouble(*speed);
  }
  read.sideways = flag("sideways");
  read.sideButtons = flag("sideButtons");
  if (const In* list = recordjson::optional(in, "bindings")) {
    recordjson::requireArray(*list);
    std::vector<MouseBinding> bindings;
    for (const In& item : *list) {
      MouseBinding b;
      from_json(item, b);
      bindings.push_back(std::move(b));
    }
    read.bindings = std::move(bindings);
  }
  // Assigned last, so a throw while reading any field leaves the caller's profile untouched.
  value = std::move(read);
}

void to_json(Out& out, const ExclusionList& value) {
  out = Out::object();
  out["entries"] = value.entries();
}

void from_json(const In& in, ExclusionList& value) {
  recordjson::requireObject(in);
  const In& list = recordjson::requireArray(recordjson::required(in, "entries"));
  std::vector<std::string> entries;
  for (const In& item : list) entries.push_back(recordjson::readString(item));
  // Goes through `stored` and not the cleaning constructor, so entries keep their exact text,
  // order and duplicates when a document is read and written again.
  value = ExclusionList::stored(std::move(entries));
}

std::string toJSON(const InputProfile& value) {
  return triggerjson::encode(value);
}
std::string toJSON(const ExclusionList& value) {
  return triggerjson::encode(value);
}
TriggerDecoded<InputProfile> inputProfileFromJSON(std::string_view json) {
  return triggerjson::decode<InputProfile>(json);
}
TriggerDecoded<ExclusionList> exclusionListFromJSON(std::string_view json) {
  return triggerjson::decode<ExclusionList>(json);
}

}  // namespace kelvo
