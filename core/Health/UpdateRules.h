// The user's standing choices about app updates: versions skipped, apps left out of the
// check, and how often the check runs by itself. The desktop program keeps both records as
// strict JSON documents (every key required) and asks them before it shows an update or
// starts a check.
//
// Plain values; the current time is a parameter. Safe from any thread for distinct values.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Health/CleanupSchedule.h"

namespace kelvo {

struct UpdateRules {
  std::map<std::string, std::string> skipped;  // app key to the version the user skipped
  std::set<std::string> ignored;               // app keys left out of update checks

  void skip(const std::string& key, const std::string& version);
  void ignore(const std::string& key);
  void forget(const std::string& key);
  bool checks(const std::optional<std::string>& key) const;
  // True while the offer is not newer than the version skipped for the app.
  bool hides(const std::optional<std::string>& key, std::string_view available) const;

  std::string toJSON() const;
  static std::optional<UpdateRules> fromJSON(std::string_view text);
  bool operator==(const UpdateRules&) const = default;
};

struct UpdateSchedule {
  CleanupSchedule::Frequency frequency = CleanupSchedule::Frequency::off;
  bool notify = true;

  // A last check in the future is never due: only a full day or week since it counts.
  bool isDue(std::optional<double> lastCheck, double now) const;

  std::string toJSON() const;
  static std::optional<UpdateSchedule> fromJSON(std::string_view text);
  bool operator==(const UpdateSchedule&) const = default;
};

}  // namespace kelvo
