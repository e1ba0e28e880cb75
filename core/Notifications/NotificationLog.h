// The 24-hour notification log the notch shows: kept notifications, their purge and capacity
// rules, snoozing until a wake time, and the VIP filter that splits the stream.
//
// Everything here is value logic: the desktop program owns the log, serialises changes to it
// and passes the current time and the user's calendar in. Safe from any thread on distinct
// values; a `VIPFilter` is immutable after it is built and may be shared.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Calendar.h"
#include "Platform/Uuid.h"

namespace kelvo {

class Regex;

// One kept notification. Texts are UTF-8; `redacted` says the intake replaced sensitive spans.
struct NotificationItem {
  uuid::Uuid id;
  std::string appName;
  std::optional<std::string> bundleID;
  std::string title;
  std::optional<std::string> subtitle;
  std::string body;
  Date receivedAt = 0;
  std::optional<Date> snoozedUntil;
  bool redacted = false;

  // The bundle id, else "name:" and the app name in lower case.
  std::string groupKey() const;
  // One line: title and subtitle joined with " · ", then " — " and the body (line feeds as
  // spaces); either side alone when the other is empty.
  std::string preview() const;
  bool isSnoozed(Date at) const { return snoozedUntil && *snoozedUntil > at; }

  bool operator==(const NotificationItem&) const = default;
};

// JSON object with the field names as keys; dates in seconds since 2001, the id upper-case.
// Throws recordjson's EncodeError when a date is not finite.
std::string toJSON(const NotificationItem& item);
// Nothing when the text is not such an object or a required key is missing or mistyped;
// "bundleID", "subtitle" and "snoozedUntil" may be missing or null.
std::optional<NotificationItem> notificationItemFromJSON(std::string_view text);

enum class SnoozeOption { hour, tomorrow };

namespace snooze {
std::string_view toString(SnoozeOption option);
std::optional<SnoozeOption> fromString(std::string_view text);
std::vector<SnoozeOption> allCases();
// "For 1 hour", "Until tomorrow".
std::string_view title(SnoozeOption option);
// The candidate (an hour on, or 08:00 of the next day in `calendar`), capped at
// `receivedAt` + 23 h 59 min and never earlier than `now`.
Date wakeTime(SnoozeOption option, Date now, Date receivedAt, const calendar::Calendar& calendar);
}  // namespace snooze

// The user's VIP apps (exact bundle ids) and names (whole words, any case, with or without
// accents, matched only in title and subtitle). The names' patterns are compiled once, here.
class VIPFilter {
 public:
  VIPFilter(std::set<std::string> apps, const std::vector<std::string>& names);

  const std::set<std::string>& apps() const { return apps_; }
  const std::vector<std::string>& names() const { return names_; }
  bool isEmpty() const { return apps_.empty() && names_.empty(); }
  bool isVIP(const NotificationItem& item) const;

  // A comma-separated text as trimmed, non-empty names, in order.
  static std::vector<std::string> namesFrom(std::string_view text);

  bool operator==(const VIPFilter& other) const {
    return apps_ == other.apps_ && names_ == other.names_;
  }

 private:
  std::set<std::string> apps_;
  std::vector<std::string> names_;
  std::vector<std::shared_ptr<const Regex>> patterns_;
};

struct NotificationDigest;  // Notifications/NotificationDigest.h

struct NotificationLog {
  static constexpr double retention = 86400;
  static constexpr std::size_t capacity = 400;

  std::vector<NotificationItem> items;

  bool isEmpty() const { return items.empty(); }

  // Appends; past `capacity`, sorts by arrival (stable) and drops the oldest.
  void add(NotificationItem item);
  // Drops items `retention` or more old and items more than 300 s in the future.
  std::size_t purge(Date now);
  std::size_t remove(const std::function<bool(const NotificationItem&)>& predicate);
  void clearAll() { items.clear(); }
  void clear(const uuid::Uuid& id);
  void clear(std::string_view group);
  void snooze(const std::set<uuid::Uuid>& ids, SnoozeOption option, Date now,
              const calendar::Calendar& calendar);
  // Snoozes the group's items that are not snoozed at `now`; the others keep their time.
  void snooze(std::string_view group, SnoozeOption option, Date now,
              const calendar::Calendar& calendar);
  void unsnooze(const uuid::Uuid& id);
  // Clears every due snooze time and returns those items, newest first.
  std::vector<NotificationItem> wake(Date now);
  // The grouped view at `now` (defined with NotificationDigest); `vip` may be null.
  NotificationDigest digest(Date now, const VIPFilter* vip) const;

  bool operator==(const NotificationLog&) const = default;
};

namespace notifications {
// A strict weak order on arrival times that puts NaN last, so a stable sort stays sound.
bool earlier(double a, double b);
// The same for newest first, NaN still last.
bool later(double a, double b);
}  // namespace notifications

}  // namespace kelvo
