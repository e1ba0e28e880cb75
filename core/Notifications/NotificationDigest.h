// The grouped view of the notification log the notch draws (VIPs first, the quiet rest, the
// snoozed items), and the request parts for a one-line summary by a language model: a fixed
// instruction, the answer's schema and a prompt of redacted preview lines.
//
// Pure functions on values, callable from any thread. Nothing here talks to a model.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Notifications/NotificationLog.h"

namespace kelvo {

struct NotificationGroup {
  std::string id;  // the items' group key
  std::string appName;
  std::optional<std::string> bundleID;
  std::vector<NotificationItem> items;  // newest first, never empty

  const NotificationItem& latest() const { return items.front(); }
  std::size_t count() const { return items.size(); }
  bool operator==(const NotificationGroup&) const = default;
};

struct NotificationDigest {
  std::vector<NotificationGroup> groups;
  std::vector<NotificationGroup> quiet;
  std::vector<NotificationItem> snoozed;  // soonest wake time first

  std::size_t total() const;
  std::size_t quietCount() const;
  bool isEmpty() const { return groups.empty() && quiet.empty(); }
  bool operator==(const NotificationDigest&) const = default;
};

namespace NotificationGrouping {
// Groups by `groupKey`, ordered by each group's newest item (stable for equal times).
std::vector<NotificationGroup> groups(const std::vector<NotificationItem>& items);
}  // namespace NotificationGrouping

struct NotificationSummaryResult {
  std::string summary;
  bool operator==(const NotificationSummaryResult&) const = default;
};
std::string toJSON(const NotificationSummaryResult& result);
// Nothing unless the text is an object with a text under "summary".
std::optional<NotificationSummaryResult> notificationSummaryResultFromJSON(std::string_view text);

namespace NotificationSummary {
inline constexpr std::size_t lineCharacters = 220;
extern const std::string_view instruction;
// The answer's JSON schema, as compact JSON text.
std::string schema();
// The newest `limit` items as "App: preview" lines, each redacted, then cut to 220 characters
// without splitting a placeholder; joined with line feeds.
std::string prompt(const std::vector<NotificationItem>& items, std::size_t limit);
}  // namespace NotificationSummary

}  // namespace kelvo
