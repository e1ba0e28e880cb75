/*
 * Turns tab groups into compact JSON and back, binds saved tabs to live windows, and decides
 * whether the cycling chord goes to a group or to the front app. Each write function has a read
 * function using the same keys, so a key changed on one side must change on the other. The readers
 * throw on a field that does not fit, and nothing in between catches it per group, so an archive
 * is read completely or not at all. On restore, `match` yields one entry per saved member and
 * `restorable` counts the filled ones.
 */
#include "TabGroups/TabGroupArchive.h"

#include <algorithm>

#include "Context/ContextPrivacy.h"
#include "Platform/RecordJson.h"
#include "Platform/Text.h"

namespace kelvo {

namespace {

using recordjson::In;
using recordjson::Out;
using recordjson::required;
using recordjson::requiredString;

// Compact, dates as seconds since 2001: the platform encoder's defaults, which the desktop
// program's archive has always used.
const recordjson::Options archiveOptions{};

Out writeMember(const TabMember& member) {
  Out out = Out::object();
  out["windowID"] = member.windowID;
  out["pid"] = member.pid;
  recordjson::putOptional(out, "bundleID", member.bundleID);
  out["appName"] = member.appName;
  out["title"] = member.title;
  return out;
}

// `bundleID` is the one field a stored member may lack; the other four are fetched as required.
TabMember readMember(const In& value) {
  recordjson::requireObject(value);
  TabMember member;
  member.windowID = recordjson::readInteger<std::uint32_t>(required(value, "windowID"));
  member.pid = recordjson::readInteger<std::int32_t>(required(value, "pid"));
  member.bundleID = recordjson::optionalString(value, "bundleID");
  member.appName = requiredString(value, "appName");
  member.title = requiredString(value, "title");
  return member;
}

Out writeGroup(const TabGroup& group) {
  Out out = Out::object();
  out["id"] = group.id.text();
  Out members = Out::array();
  for (const auto& member : group.members) members.push_back(writeMember(member));
  out["members"] = std::move(members);
  recordjson::putOptional(out, "activeID", group.activeID);
  out["frame"] = recordjson::writeRect(group.frame);
  out["lastUsed"] = recordjson::writeDate(group.lastUsed, archiveOptions);
  return out;
}

// The stored values as they are: the group's own operations cope with a repeated window or
// an active id that names no member.
TabGroup readGroup(const In& value) {
  recordjson::requireObject(value);
  TabGroup group;
  const std::string id = requiredString(value, "id");
  // The exception leaves the callback in `decode`, so one malformed id costs the whole archive and
  // not just this group.
  const auto parsed = uuid::Uuid::parse(id);
  if (!parsed) {
    throw recordjson::DecodeError(recordjson::ErrorKind::dataCorrupted,
                                  "Attempted to decode UUID from invalid UUID string.");
  }
  group.id = *parsed;
  for (const auto& member : recordjson::requireArray(required(value, "members"))) {
    group.members.push_back(readMember(member));
  }
  if (const In* active = recordjson::optional(value, "activeID")) {
    group.activeID = recordjson::readInteger<std::uint32_t>(*active);
  }
  group.frame = recordjson::readRect(required(value, "frame"));
  group.lastUsed = recordjson::readDate(required(value, "lastUsed"), archiveOptions);
  return group;
}

// Two absent identifiers compare equal, so a window without one can match a member without one;
// absent against present never matches.
bool sameBundle(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a == b;
}

}  // namespace

TabGroupsArchive::TabGroupsArchive(const std::vector<TabGroup>& all) {
  for (const auto& group : all) {
    if (group.members.size() >= 2) groups.push_back(group);
  }
}

std::optional<std::string> TabGroupsArchive::encoded() const {
  Out out = Out::object();
  out["version"] = version;
  Out list = Out::array();
  // One group that cannot be written drops the whole result, so a shortened list is never handed
  // out as if it were complete.
  try {
    for (const auto& group : groups) list.push_back(writeGroup(group));
  } catch (const recordjson::EncodeError&) {
    return std::nullopt;
  }
  out["groups"] = std::move(list);
  return recordjson::tryEncode(out, archiveOptions);
}

std::optional<TabGroupsArchive> TabGroupsArchive::decode(std::optional<std::string_view> data) {
  if (!data) return std::nullopt;
  auto decoded =
      recordjson::decode<TabGroupsArchive>(*data, archiveOptions, [](const In& document) {
        TabGroupsArchive archive;
        // The version is judged only after the groups are read. A newer document whose groups no
        // longer fit `readGroup` already fails there, with the same outcome: nothing.
        archive.version = recordjson::readInt64(required(document, "version"));
        for (const auto& group : recordjson::requireArray(required(document, "groups"))) {
          archive.groups.push_back(readGroup(group));
        }
        return archive;
      });
  // A newer format is refused whole: this program cannot tell what its groups mean.
  if (!decoded.value || decoded.value->version >= 2) return std::nullopt;
  return std::move(decoded.value);
}

namespace TabGroupRestore {

// Binding by window number finishes for all members before any title is tried, so a title cannot
// take a window that another member still holds. Say members 10 and 20 are both titled "Notes" and
// the live windows 20 and 31 of that app are too: the first pass binds 20, which leaves 31 as the
// only free match for the other member. In a single pass, member 10 would see two matches and bind
// nothing.
std::vector<std::optional<std::uint32_t>> match(const std::vector<TabMember>& members,
                                                const std::vector<Candidate>& live) {
  std::vector<std::optional<std::uint32_t>> bound(members.size());
  std::vector<std::uint32_t> used;
  auto isUsed = [&](std::uint32_t windowID) {
    return std::find(used.begin(), used.end(), windowID) != used.end();
  };

  for (std::size_t i = 0; i < members.size(); ++i) {
    for (const auto& candidate : live) {
      // The number alone is not enough, because it may by now belong to another app's window. The
      // title is not compared here: it can change while the window stays the same.
      if (candidate.windowID == members[i].windowID &&
          sameBundle(candidate.bundleID, members[i].bundleID)) {
        bound[i] = candidate.windowID;
        used.push_back(candidate.windowID);
        break;
      }
    }
  }

  for (std::size_t i = 0; i < members.size(); ++i) {
    if (bound[i]) continue;
    const TabMember& member = members[i];
    // Trimming serves only this blank test; the comparison below uses the title exactly as stored.
    if (text::trimWhitespace(member.title).empty()) continue;
    std::optional<std::uint32_t> only;
    int found = 0;
    for (const auto& candidate : live) {
      if (sameBundle(candidate.bundleID, member.bundleID) && candidate.title == member.title &&
          !isUsed(candidate.windowID)) {
        only = candidate.windowID;
        ++found;
      }
    }
    // Two live windows with the same title could be either tab: bind neither.
    if (found == 1) {
      bound[i] = only;
      // A window taken here is gone for later members: with one live "Inbox" and two unbound
      // members of that title, the first gets it and the second finds none.
      used.push_back(*only);
    }
  }
  return bound;
}

// Two is also the smallest group the archive constructor keeps. Matches of 10, nothing and 31 are
// enough.
bool restorable(const std::vector<std::optional<std::uint32_t>>& matches) {
  return std::count_if(matches.begin(), matches.end(),
                       [](const auto& windowID) { return windowID.has_value(); }) >= 2;
}

}  // namespace TabGroupRestore

// These strings are the stored form, so changing one makes settings saved earlier unreadable.
std::string_view toString(TabCycleShortcut value) {
  switch (value) {
    case TabCycleShortcut::controlTab:
      return "controlTab";
    case TabCycleShortcut::controlOptionTab:
      return "controlOptionTab";
    case TabCycleShortcut::off:
      return "off";
  }
  return "off";
}

// Searches through `toString`, so both directions share one spelling. A new case must also be
// listed in `allTabCycleShortcuts`, or it can be written but not read back.
std::optional<TabCycleShortcut> tabCycleShortcutFromString(std::string_view raw) {
  for (auto value : allTabCycleShortcuts) {
    if (toString(value) == raw) return value;
  }
  return std::nullopt;
}

std::string_view title(TabCycleShortcut value) {
  switch (value) {
    case TabCycleShortcut::controlTab:
      return "⌃⇥";
    case TabCycleShortcut::controlOptionTab:
      return "⌃⌥⇥";
    case TabCycleShortcut::off:
      return "Off";
  }
  return "Off";
}

namespace TabCyclePolicy {

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// Identifiers must match exactly, including case.
const std::set<std::string, std::less<>>& appsWithOwnTabs() {
  static const std::set<std::string, std::less<>> apps = {
      "com.apple.Safari",
      "com.apple.SafariTechnologyPreview",
      "com.google.Chrome",
      "com.google.Chrome.canary",
      "org.mozilla.firefox",
      "company.thebrowser.Browser",
      "com.microsoft.edgemac",
      "com.brave.Browser",
      "com.operasoftware.Opera",
      "com.vivaldi.Vivaldi",
      "app.zen-browser.zen",
      "com.kagi.kagimacOS",
      "com.apple.Terminal",
      "com.googlecode.iterm2",
      std::string(ProjectResolver::ghosttyBundleID),
      "dev.warp.Warp-Stable",
      std::string(ProjectResolver::kittyBundleID),
      "com.microsoft.VSCode",
      "com.todesktop.230313mzl4w4u92",
      "com.apple.dt.Xcode",
      "dev.zed.Zed",
      "com.sublimetext.4",
      "com.apple.finder",
  };
  return apps;
}

bool shouldClaim(TabCycleShortcut shortcut, bool focusedIsGrouped,
                 const std::optional<std::string>& frontBundleID, bool leaveAppTabs,
                 const std::optional<TabCycleShortcut>& switcherShortcut) {
  if (shortcut == TabCycleShortcut::off) return false;
  if (!focusedIsGrouped) return false;
  if (switcherShortcut == shortcut) return false;  // the window switcher owns that chord
  if (shortcut != TabCycleShortcut::controlTab) return true;
  if (!leaveAppTabs) return true;
  // With no known front app there are no tabs to leave the chord to, so the group takes it.
  if (!frontBundleID) return true;
  return !appsWithOwnTabs().contains(*frontBundleID);
}

}  // namespace TabCyclePolicy

}  // namespace kelvo
