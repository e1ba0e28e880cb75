/*
 * Keeps the stored notifications: it limits, purges, snoozes and wakes them, converts single items
 * to and from JSON, and tells which ones count as VIP. NotificationLog works on its `items` list
 * in place, and groupKey ties items of one app together for the calls that take a group. Snoozing
 * sets snoozedUntil through snooze::wakeTime, and a later call to wake clears it and hands back
 * copies of the items now due. VIPFilter stands apart from the log and prepares its patterns once,
 * when it is built.
 */
#include "Notifications/NotificationLog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Platform/RecordJson.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

namespace kelvo {

namespace notifications {
// Puts NaN after every number, as `later` does too. With a plain `<` a NaN would seem equivalent
// to each number, which breaks the strict weak ordering std::stable_sort requires.
bool earlier(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}
bool later(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a > b;
}
}  // namespace notifications

namespace {

std::string replaceLineFeeds(std::string text) {
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Folding without the width step: "ＯＰＳ" stays apart from "ops".
std::string foldForVIP(std::string_view text) {
  return text::foldDiacritics(text::caseFolded(text));
}

}  // namespace

// The "name:" prefix keeps a key made from an app name apart from a bundle identifier spelled the
// same. Lower-casing puts "Mail" and "mail" in one group.
std::string NotificationItem::groupKey() const {
  if (bundleID) return *bundleID;
  return "name:" + text::lowercased(appName);
}

// Adds a separator only between parts that exist: title "Team", subtitle "Lunch" and body "At
// noon" give "Team · Lunch — At noon", while a body alone comes back without a dash. Line feeds
// become blanks, so they cannot break the preview.
std::string NotificationItem::preview() const {
  std::string head;
  if (!title.empty()) head = title;
  if (subtitle && !subtitle->empty()) {
    if (!head.empty()) head += " \u00B7 ";
    head += *subtitle;
  }
  std::string flatBody = replaceLineFeeds(body);
  if (head.empty()) return flatBody;
  if (flatBody.empty()) return head;
  return head + " \u2014 " + flatBody;
}

// The reader below requires id, appName, title, body, receivedAt and redacted, so these keys must
// always be written. Both sides use default options, and the dates can be read back only while the
// two agree.
std::string toJSON(const NotificationItem& item) {
  const recordjson::Options options;
  recordjson::Out out = recordjson::Out::object();
  out["id"] = item.id.text();
  out["appName"] = item.appName;
  recordjson::putOptional(out, "bundleID", item.bundleID);
  out["title"] = item.title;
  recordjson::putOptional(out, "subtitle", item.subtitle);
  out["body"] = item.body;
  out["receivedAt"] = recordjson::writeDate(item.receivedAt, options);
  if (item.snoozedUntil) out["snoozedUntil"] = recordjson::writeDate(*item.snoozedUntil, options);
  out["redacted"] = item.redacted;
  return recordjson::encode(out, options);
}

std::optional<NotificationItem> notificationItemFromJSON(std::string_view text) {
  const recordjson::Options options;
  auto decoded =
      recordjson::decode<NotificationItem>(text, options, [&](const recordjson::In& document) {
        using namespace recordjson;
        const In& object = requireObject(document);
        NotificationItem item;
        auto id = uuid::Uuid::parse(requiredString(object, "id"));
        // Uuid::parse reports bad text by an empty result, so it is turned into a decoding error
        // here. The throw leaves the lambda before a half-filled item can be returned.
        if (!id) throw DecodeError(ErrorKind::dataCorrupted, "Invalid UUID.");
        item.id = *id;
        item.appName = requiredString(object, "appName");
        item.bundleID = optionalString(object, "bundleID");
        item.title = requiredString(object, "title");
        item.subtitle = optionalString(object, "subtitle");
        item.body = requiredString(object, "body");
        item.receivedAt = readDate(required(object, "receivedAt"), options);
        if (const In* snoozed = recordjson::optional(object, "snoozedUntil")) {
          item.snoozedUntil = readDate(*snoozed, options);
        }
        item.redacted = readBool(required(object, "redacted"));
        return item;
      });
  return std::move(decoded.value);
}

namespace snooze {

std::string_view toString(SnoozeOption option) {
  return option == SnoozeOption::hour ? "hour" : "tomorrow";
}

std::optional<SnoozeOption> fromString(std::string_view text) {
  if (text == "hour") return SnoozeOption::hour;
  if (text == "tomorrow") return SnoozeOption::tomorrow;
  return std::nullopt;
}

std::vector<SnoozeOption> allCases() {
  return {SnoozeOption::hour, SnoozeOption::tomorrow};
}

std::string_view title(SnoozeOption option) {
  return option == SnoozeOption::hour ? "For 1 hour" : "Until tomorrow";
}

// Picks the wanted time, caps it at 23 h 59 min after arrival (86340 s), then raises it to `now`
// if it already lies in the past. An item received at 07:00 and snoozed at 07:30 until tomorrow
// asks for 08:00, about 25 hours after arrival, so it wakes at 06:59 instead.
Date wakeTime(SnoozeOption option, Date now, Date receivedAt, const calendar::Calendar& calendar) {
  Date candidate = now + 3600;
  if (option == SnoozeOption::tomorrow) {
    // If the calendar cannot give the next day, 24 hours from now stands in for it; if it cannot
    // give 08:00 on that day, the day's start is used.
    Date nextDay = calendar.startOfDay(now, 1).value_or(now + 86400);
    candidate = calendar.date(nextDay, 8, 0).value_or(nextDay);
  }
  const Date cap = receivedAt + 86340;
  Date result = cap < candidate ? cap : candidate;
  if (result < now) result = now;
  return result;
}

}  // namespace snooze

// Names shorter than two visible characters are skipped, as a single letter would match far too
// often. names_ and patterns_ grow together, so equal indexes belong to the same name.
VIPFilter::VIPFilter(std::set<std::string> apps, const std::vector<std::string>& names)
    : apps_(std::move(apps)) {
  for (const std::string& name : names) {
    std::string_view trimmed = text::trimWhitespace(name);
    if (text::graphemeCount(trimmed) < 2) continue;
    names_.emplace_back(trimmed);
    // The name is folded first and escaped after, so a "." in it matches only a dot. The
    // look-arounds demand a whole word: "ops" is found in "Ops: done" but not in "laptops".
    patterns_.push_back(std::make_shared<const Regex>(
        "(?<![\\p{L}\\p{N}])" + Regex::escaped(foldForVIP(trimmed)) + "(?![\\p{L}\\p{N}])"));
  }
}

// A listed app is enough by itself; otherwise title and subtitle are searched, never the body.
// They pass through the same folding as the names, without which a capital or an accent would
// prevent a match.
bool VIPFilter::isVIP(const NotificationItem& item) const {
  if (item.bundleID && apps_.count(*item.bundleID) != 0) return true;
  if (patterns_.empty()) return false;
  const RegexText folded(foldForVIP(item.title + " " + item.subtitle.value_or("")));
  for (const auto& pattern : patterns_) {
    // A time-out counts as no match, as for every search over outside text.
    if (pattern->find(folded, 0, Regex::kDefaultTimeLimit).match) return true;
  }
  return false;
}

std::vector<std::string> VIPFilter::namesFrom(std::string_view text) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The test is `<=` because a trailing comma leaves start equal to the size, still a valid
  // position for substr. The last piece sets comma to the size, so start goes one past it and the
  // loop ends.
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = text::trimWhitespace(text.substr(start, comma - start));
    if (!piece.empty()) names.emplace_back(piece);
    start = comma + 1;
  }
  return names;
}

// Below the limit items stay in order of arrival. Once it is passed they are sorted by receivedAt
// and the oldest are cut from the front, which can be the item just added if its date is older
// than all the others.
void NotificationLog::add(NotificationItem item) {
  items.push_back(std::move(item));
  if (items.size() <= capacity) return;
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return notifications::earlier(a.receivedAt, b.receivedAt);
  });
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(items.size() - capacity));
}

std::size_t NotificationLog::remove(const std::function<bool(const NotificationItem&)>& predicate) {
  const std::size_t before = items.size();
  std::erase_if(items, predicate);
  return before - items.size();
}

std::size_t NotificationLog::purge(Date now) {
  return remove([now](const NotificationItem& item) {
    // An item exactly `retention` old goes, and one dated exactly 300 s ahead stays. Without the
    // second test an item dated far ahead would remain until the clock had caught up with it and
    // the whole retention had passed.
    return now - item.receivedAt >= retention || item.receivedAt - now > 300;
  });
}

void NotificationLog::clear(const uuid::Uuid& id) {
  remove([&](const NotificationItem& item) { return item.id == id; });
}

void NotificationLog::clear(std::string_view group) {
  remove([&](const NotificationItem& item) { return item.groupKey() == group; });
}

void NotificationLog::snooze(const std::set<uuid::Uuid>& ids, SnoozeOption option, Date now,
                             const calendar::Calendar& calendar) {
  for (NotificationItem& item : items) {
    if (ids.count(item.id) != 0) {
      // Worked out per item because the cap depends on its own receivedAt; a snooze already set is
      // overwritten. Before `::` only namespaces and types are looked up, so `snooze` here means
      // the namespace and not this method.
      item.snoozedUntil = snooze::wakeTime(option, now, item.receivedAt, calendar);
    }
  }
}

void NotificationLog::snooze(std::string_view group, SnoozeOption option, Date now,
                             const calendar::Calendar& calendar) {
  std::set<uuid::Uuid> ids;
  for (const NotificationItem& item : items) {
    // Items already snoozed are left out, so snoozing the group does not move a wake time set
    // earlier.
    if (item.groupKey() == group && !item.isSnoozed(now)) ids.insert(item.id);
  }
  snooze(ids, option, now, calendar);
}

void NotificationLog::unsnooze(const uuid::Uuid& id) {
  auto found = std::find_if(items.begin(), items.end(),
                            [&](const NotificationItem& item) { return item.id == id; });
  if (found != items.end()) found->snoozedUntil.reset();
}

// The snooze is cleared before the copy is made, so the returned items carry none and a second
// call does not return them again. Only the copies are sorted, newest first; the log keeps its own
// order.
std::vector<NotificationItem> NotificationLog::wake(Date now) {
  std::vector<NotificationItem> woken;
  for (NotificationItem& item : items) {
    if (item.snoozedUntil && *item.snoozedUntil <= now) {
      item.snoozedUntil.reset();
      woken.push_back(item);
    }
  }
  std::stable_sort(woken.begin(), woken.end(), [](const auto& a, const auto& b) {
    return notifications::later(a.receivedAt, b.receivedAt);
  });
  return woken;
}

}  // namespace kelvo
