/*
 * Sorts logged notifications into important, quiet and snoozed parts for display, and prepares the
 * text and schema for asking a model to summarise them. Grouping and the prompt both start from
 * the same newest-first ordering, which decides the order of groups, the items inside them and
 * which items a limit keeps. The functions work on copies, so the log itself is not changed.
 */
#include "Notifications/NotificationDigest.h"

#include <algorithm>
#include <array>
#include <map>

#include "Notifications/NotificationIntake.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

// The stable sort keeps items with equal times in their incoming order, so the same log gives the
// same result each time.
std::vector<NotificationItem> newestFirst(std::vector<NotificationItem> items) {
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    return notifications::later(a.receivedAt, b.receivedAt);
  });
  return items;
}

std::size_t itemCount(const std::vector<NotificationGroup>& groups) {
  std::size_t n = 0;
  for (const auto& group : groups) n += group.items.size();
  return n;
}

// The placeholders a redacted line may hold; a cut inside one moves back to its start.
constexpr std::array<std::string_view, 5> kPlaceholders{"[EMAIL]", "[PHONE]", "[CODE]", "[SECRET]",
                                                        "[CARD]"};

std::string_view cutKeepingPlaceholders(std::string_view line, std::size_t characters) {
  std::string_view cut = text::graphemePrefix(line, characters);
  const std::size_t end = cut.size();
  if (end == line.size()) return cut;
  for (std::string_view placeholder : kPlaceholders) {
    // Earliest start at which a placeholder would still cross the cut; one starting sooner ends at
    // or before it. "Code: [CODE] ok" cut to 9 characters is "Code: [CO", so the search runs from
    // 9 - 6 + 1 = 4, finds "[CODE]" at 6 and returns "Code: ". Offsets here are bytes, not
    // characters.
    const std::size_t first = end >= placeholder.size() ? end - placeholder.size() + 1 : 0;
    for (std::size_t at = first; at < end; ++at) {
      if (line.substr(at).starts_with(placeholder)) return line.substr(0, at);
    }
  }
  return cut;
}

}  // namespace

// Snoozed items are not counted.
std::size_t NotificationDigest::total() const {
  return itemCount(groups) + itemCount(quiet);
}

std::size_t NotificationDigest::quietCount() const {
  return itemCount(quiet);
}

namespace NotificationGrouping {

std::vector<NotificationGroup> groups(const std::vector<NotificationItem>& items) {
  std::vector<NotificationGroup> result;
  std::map<std::string, std::size_t> index;
  for (NotificationItem& item : newestFirst(items)) {
    // The key is taken before the item is moved away below.
    std::string key = item.groupKey();
    // `index` maps a key to a position in `result`, which stays valid as the vector grows. For a
    // new key that position is the group pushed next. Items arrive newest first, so a group's
    // first item fixes its place, app name and bundle ID.
    auto [found, isNew] = index.try_emplace(key, result.size());
    if (isNew) result.push_back({key, item.appName, item.bundleID, {}});
    result[found->second].items.push_back(std::move(item));
  }
  return result;
}

}  // namespace NotificationGrouping

NotificationDigest NotificationLog::digest(Date now, const VIPFilter* vip) const {
  std::vector<NotificationItem> active;
  std::vector<NotificationItem> snoozed;
  for (const NotificationItem& item : items) {
    // Snoozing is checked before age, so a snoozed item stays listed even past `retention`. Other
    // items drop out once their age reaches it exactly.
    if (item.isSnoozed(now)) {
      snoozed.push_back(item);
    } else if (now - item.receivedAt < retention) {
      active.push_back(item);
    }
  }
  // The comparison reads `snoozedUntil` unchecked, so `isSnoozed` must be true only for items that
  // hold a wake time.
  std::stable_sort(snoozed.begin(), snoozed.end(), [](const auto& a, const auto& b) {
    return notifications::earlier(*a.snoozedUntil, *b.snoozedUntil);
  });
  NotificationDigest digest;
  digest.snoozed = std::move(snoozed);
  // Without a filter every active item goes to `groups` and `quiet` stays empty.
  if (!vip) {
    digest.groups = NotificationGrouping::groups(active);
    return digest;
  }
  std::vector<NotificationItem> important;
  std::vector<NotificationItem> rest;
  for (NotificationItem& item : active) {
    (vip->isVIP(item) ? important : rest).push_back(std::move(item));
  }
  digest.groups = NotificationGrouping::groups(important);
  digest.quiet = NotificationGrouping::groups(rest);
  return digest;
}

std::string toJSON(const NotificationSummaryResult& result) {
  recordjson::Out out = recordjson::Out::object();
  out["summary"] = result.summary;
  return recordjson::encode(out);
}

std::optional<NotificationSummaryResult> notificationSummaryResultFromJSON(std::string_view text) {
  auto decoded =
      recordjson::decode<NotificationSummaryResult>(text, {}, [](const recordjson::In& document) {
        return NotificationSummaryResult{
            recordjson::requiredString(recordjson::requireObject(document), "summary")};
      });
  return std::move(decoded.value);
}

namespace NotificationSummary {

const std::string_view instruction =
    "These are the notifications someone received on their Mac in the last day, newest first. "
    "Write ONE line, under 25 words, saying what needs their attention, most important first. "
    "Name people and apps; skip routine noise. No preamble, no emoji.";

// The "summary" key is also spelled out in `toJSON` and in the reader above; all three must change
// together.
std::string schema() {
  recordjson::Out out = recordjson::Out::object();
  out["type"] = "object";
  out["properties"] = {{"summary", {{"type", "string"}}}};
  out["required"] = recordjson::Out::array({"summary"});
  out["additionalProperties"] = false;
  return recordjson::encode(out);
}

std::string prompt(const std::vector<NotificationItem>& items, std::size_t limit) {
  std::string result;
  std::size_t taken = 0;
  for (const NotificationItem& item : newestFirst(items)) {
    if (taken == limit) break;
    // Redaction has to come before the cut: a cut first could leave part of an address or number
    // that no longer looks like one. The app name is redacted along with the preview.
    const std::string line = NotificationPrivacy::redact(item.appName + ": " + item.preview());
    if (taken++ > 0) result += '\n';
    result += cutKeepingPlaceholders(line, lineCharacters);
  }
  return result;
}

}  // namespace NotificationSummary

}  // namespace kelvo
