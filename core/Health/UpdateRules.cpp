/*
 * Decides whether an app takes part in update checks, whether a found update is hidden and whether
 * a scheduled check is due, and reads and writes these choices as JSON. The skipped map and the
 * ignored set are independent but share the app key: checks consults the set, hides consults the
 * map, and forget clears the key from both. Both JSON readers drop the cause of a failure and
 * return no value.
 */
#include "Health/UpdateRules.h"

#include "Health/AppUpdates.h"
#include "Platform/RecordJson.h"

namespace kelvo {

void UpdateRules::skip(const std::string& key, const std::string& version) {
  skipped.insert_or_assign(key, version);
}

void UpdateRules::ignore(const std::string& key) {
  ignored.insert(key);
}

void UpdateRules::forget(const std::string& key) {
  skipped.erase(key);
  ignored.erase(key);
}

// An app without a key cannot be in the ignored set, so it is checked.
bool UpdateRules::checks(const std::optional<std::string>& key) const {
  return !key || !ignored.contains(*key);
}

// With 2.0 skipped, an offer of 2.0 stays hidden, while 2.1 is shown.
bool UpdateRules::hides(const std::optional<std::string>& key, std::string_view available) const {
  if (!key) return false;
  auto found = skipped.find(*key);
  if (found == skipped.end()) return false;
  return !VersionCompare::isNewer(available, found->second);
}

// Both collections are written even when empty, because fromJSON requires both keys.
std::string UpdateRules::toJSON() const {
  recordjson::Out object = recordjson::Out::object();
  object["skipped"] = recordjson::Out::object();
  for (const auto& [key, version] : skipped) object["skipped"][key] = version;
  object["ignored"] = recordjson::Out::array();
  for (const auto& key : ignored) object["ignored"].push_back(key);
  return recordjson::encode(object);
}

std::optional<UpdateRules> UpdateRules::fromJSON(std::string_view text) {
  auto decoded = recordjson::decode<UpdateRules>(text, {}, [](const recordjson::In& doc) {
    const auto& object = recordjson::requireObject(doc);
    UpdateRules rules;
    const auto& skipped = recordjson::requireObject(recordjson::required(object, "skipped"));
    for (const auto& [key, version] : skipped.items()) {
      rules.skipped.insert_or_assign(key, recordjson::readString(version));
    }
    for (const auto& key : recordjson::requireArray(recordjson::required(object, "ignored"))) {
      rules.ignored.insert(recordjson::readString(key));
    }
    return rules;
  });
  return decoded.value;
}

bool UpdateSchedule::isDue(std::optional<double> lastCheck, double now) const {
  // Tested first, so that off wins even when no check was ever made.
  if (frequency == CleanupSchedule::Frequency::off) return false;
  if (!lastCheck) return true;
  // With a last check at 1,000, a daily check falls due at 87,400; a frequency other than daily
  // waits 604,800 seconds.
  const double elapsed = now - *lastCheck;
  return elapsed >= (frequency == CleanupSchedule::Frequency::daily ? 86'400.0 : 604'800.0);
}

std::string UpdateSchedule::toJSON() const {
  recordjson::Out object = recordjson::Out::object();
  object["frequency"] = toString(frequency);
  object["notify"] = notify;
  return recordjson::encode(object);
}

std::optional<UpdateSchedule> UpdateSchedule::fromJSON(std::string_view text) {
  auto decoded = recordjson::decode<UpdateSchedule>(text, {}, [](const recordjson::In& doc) {
    const auto& object = recordjson::requireObject(doc);
    UpdateSchedule schedule;
    schedule.frequency = recordjson::readEnum<CleanupSchedule::Frequency>(
        recordjson::required(object, "frequency"), frequencyFromString);
    schedule.notify = recordjson::readBool(recordjson::required(object, "notify"));
    return schedule;
  });
  return decoded.value;
}

}  // namespace kelvo
