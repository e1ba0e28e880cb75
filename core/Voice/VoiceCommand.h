// The closed set of things a spoken request can make the assistant do, and the small choices
// inside them (settings, mute targets, sections, the newest item, screen tasks, sites, facts,
// calendar questions).
//
// The grammar matcher and the language-model router turn a transcript into `VoiceCommand`
// values; the desktop program runs them one after another and shows each one's progress text.
// The raw values of the payload enumerations are the words a language model reads and writes
// in tool calls: they never change. `VoiceCommand` has no stored form; it only travels in
// memory.
//
// Plain values and pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "WindowLayout/WindowLayout.h"

namespace kelvo {

// ---- Payload enumerations -------------------------------------------------------------------
// Each has `toString` (its raw value) and `<name>FromString` (exact, case-sensitive; nothing
// for any other text); `<Name>Info::allCases()` lists the cases in declaration order.

enum class VoiceToggle { wifi, bluetooth, focus, keepAwake, nightShift, meetingMode };
enum class VoiceMuteTarget { sound, microphones };
enum class VoiceSection {
  home,
  screenshots,
  clipboard,
  mac,
  controls,
  settings,
  commandBar,
  appGrid,
  recents
};
enum class VoiceLatest { screenshot, copy };
enum class VoiceLatestVerb { paste, copy };
enum class VoiceScreenTask {
  explain,
  diagnose,
  summarize,
  translateEnglish,
  translateSpanish,
  reply,
  actionItems,
  question
};
enum class VoiceSite { youtube, amazon, wikipedia, reddit, github, maps };
enum class VoiceInfo { time, date, battery, network };
enum class VoiceCalendarAsk { next, today, join };

std::string_view toString(VoiceToggle value);
std::string_view toString(VoiceMuteTarget value);
std::string_view toString(VoiceSection value);
std::string_view toString(VoiceLatest value);
std::string_view toString(VoiceLatestVerb value);
std::string_view toString(VoiceScreenTask value);
std::string_view toString(VoiceSite value);
std::string_view toString(VoiceInfo value);
std::string_view toString(VoiceCalendarAsk value);

std::optional<VoiceToggle> voiceToggleFromString(std::string_view raw);
std::optional<VoiceMuteTarget> voiceMuteTargetFromString(std::string_view raw);
std::optional<VoiceSection> voiceSectionFromString(std::string_view raw);
std::optional<VoiceLatest> voiceLatestFromString(std::string_view raw);
std::optional<VoiceLatestVerb> voiceLatestVerbFromString(std::string_view raw);
std::optional<VoiceScreenTask> voiceScreenTaskFromString(std::string_view raw);
std::optional<VoiceSite> voiceSiteFromString(std::string_view raw);
std::optional<VoiceInfo> voiceInfoFromString(std::string_view raw);
std::optional<VoiceCalendarAsk> voiceCalendarAskFromString(std::string_view raw);

namespace VoiceToggleInfo {
std::span<const VoiceToggle> allCases();
std::string_view title(VoiceToggle value);  // "Wi-Fi", "Keep awake"
}  // namespace VoiceToggleInfo
namespace VoiceMuteTargetInfo {
std::span<const VoiceMuteTarget> allCases();
}
namespace VoiceSectionInfo {
std::span<const VoiceSection> allCases();
std::string_view title(VoiceSection value);  // "Kelvo", "Command bar"
}  // namespace VoiceSectionInfo
namespace VoiceLatestInfo {
std::span<const VoiceLatest> allCases();
}
namespace VoiceLatestVerbInfo {
std::span<const VoiceLatestVerb> allCases();
}
namespace VoiceScreenTaskInfo {
std::span<const VoiceScreenTask> allCases();
// The id of the AI action that performs the task ("custom" for a free question).
std::string_view actionID(VoiceScreenTask value);
std::string_view title(VoiceScreenTask value);  // what the result is called ("Summary")
// True for the tasks whose result is text meant to be pasted.
bool isForPasting(VoiceScreenTask value);
}  // namespace VoiceScreenTaskInfo
namespace VoiceSiteInfo {
std::span<const VoiceSite> allCases();
std::string_view title(VoiceSite value);  // "YouTube", "GitHub"
}  // namespace VoiceSiteInfo
namespace VoiceInfoInfo {
std::span<const VoiceInfo> allCases();
}
namespace VoiceCalendarAskInfo {
std::span<const VoiceCalendarAsk> allCases();
}

// ---- The commands ---------------------------------------------------------------------------

namespace VoiceCommandCase {
// Open an app, or switch to it when it is already open.
struct OpenApp {
  std::string name;
  bool operator==(const OpenApp&) const = default;
};
struct QuitApp {
  std::string name;
  bool operator==(const QuitApp&) const = default;
};
// Move or resize the front window.
struct Snap {
  WindowAction action = WindowAction::leftHalf;
  bool operator==(const Snap&) const = default;
};
// Set the output volume, in percent.
struct Volume {
  std::int64_t level = 0;
  bool operator==(const Volume&) const = default;
};
// Louder (positive) or quieter (negative), in percent points.
struct VolumeStep {
  std::int64_t step = 0;
  bool operator==(const VolumeStep&) const = default;
};
// Mute (true), unmute (false) or flip (nothing).
struct Mute {
  VoiceMuteTarget target = VoiceMuteTarget::sound;
  std::optional<bool> on;
  bool operator==(const Mute&) const = default;
};
// Turn a setting on (true), off (false) or flip it (nothing).
struct Toggle {
  VoiceToggle setting = VoiceToggle::wifi;
  std::optional<bool> on;
  bool operator==(const Toggle&) const = default;
};
struct Brightness {
  std::int64_t level = 0;
  bool operator==(const Brightness&) const = default;
};
struct Open {
  VoiceSection section = VoiceSection::home;
  bool operator==(const Open&) const = default;
};
struct Latest {
  VoiceLatest item = VoiceLatest::screenshot;
  VoiceLatestVerb verb = VoiceLatestVerb::paste;
  bool operator==(const Latest&) const = default;
};
// The assistant's own index in its command bar, not the web.
struct Search {
  std::string query;
  bool operator==(const Search&) const = default;
};
struct WebSearch {
  std::string query;
  bool operator==(const WebSearch&) const = default;
};
struct Timer {
  std::int64_t minutes = 0;
  bool operator==(const Timer&) const = default;
};
// One of the desktop program's catalogued actions ("tool.clearClipboard").
struct Action {
  std::string id;
  bool operator==(const Action&) const = default;
};
struct AskScreen {
  VoiceScreenTask task = VoiceScreenTask::explain;
  std::optional<std::string> question;
  bool operator==(const AskScreen&) const = default;
};
// Written the way the launcher calculator takes it.
struct QuickAnswer {
  std::string question;
  bool operator==(const QuickAnswer&) const = default;
};
struct OpenSite {
  std::string site;
  bool operator==(const OpenSite&) const = default;
};
struct SiteSearch {
  VoiceSite site = VoiceSite::youtube;
  std::string query;
  bool operator==(const SiteSearch&) const = default;
};
struct Directions {
  std::string destination;
  bool operator==(const Directions&) const = default;
};
struct Calendar {
  VoiceCalendarAsk ask = VoiceCalendarAsk::next;
  bool operator==(const Calendar&) const = default;
};
// A shortcut of the system's Shortcuts app, by name.
struct Shortcut {
  std::string name;
  bool operator==(const Shortcut&) const = default;
};
// Typed into the front app exactly as it should appear.
struct Dictate {
  std::string text;
  bool operator==(const Dictate&) const = default;
};
// Posted only after the user confirms.
struct Slack {
  std::string channel;
  std::string message;
  bool operator==(const Slack&) const = default;
};
// A new mail, filled in and not sent.
struct Email {
  std::optional<std::string> to;
  std::optional<std::string> subject;
  std::string body;
  bool operator==(const Email&) const = default;
};
struct Info {
  VoiceInfo kind = VoiceInfo::time;
  bool operator==(const Info&) const = default;
};
// Read the selected text (or the last copy) aloud.
struct ReadAloud {
  bool operator==(const ReadAloud&) const = default;
};
}  // namespace VoiceCommandCase

// The cases in their fixed order: `index()` is the case's number, which hashing feeds.
using VoiceCommandVariant =
    std::variant<VoiceCommandCase::OpenApp, VoiceCommandCase::QuitApp, VoiceCommandCase::Snap,
                 VoiceCommandCase::Volume, VoiceCommandCase::VolumeStep, VoiceCommandCase::Mute,
                 VoiceCommandCase::Toggle, VoiceCommandCase::Brightness, VoiceCommandCase::Open,
                 VoiceCommandCase::Latest, VoiceCommandCase::Search, VoiceCommandCase::WebSearch,
                 VoiceCommandCase::Timer, VoiceCommandCase::Action, VoiceCommandCase::AskScreen,
                 VoiceCommandCase::QuickAnswer, VoiceCommandCase::OpenSite,
                 VoiceCommandCase::SiteSearch, VoiceCommandCase::Directions,
                 VoiceCommandCase::Calendar, VoiceCommandCase::Shortcut, VoiceCommandCase::Dictate,
                 VoiceCommandCase::Slack, VoiceCommandCase::Email, VoiceCommandCase::Info,
                 VoiceCommandCase::ReadAloud>;

// A variant of its own type (rather than an alias) so that it can have its own hash, fed case
// number first and then every payload field in order. std::visit, std::get and
// std::holds_alternative work on it as on the variant.
struct VoiceCommand : VoiceCommandVariant {
  using VoiceCommandVariant::VoiceCommandVariant;
  using VoiceCommandVariant::operator=;

  const VoiceCommandVariant& asVariant() const { return *this; }
  bool operator==(const VoiceCommand& other) const { return asVariant() == other.asVariant(); }

  // The one-line text shown while the command runs. `actionTitle` is the catalogued action's
  // title for an `Action` command (the caller looks it up) and is ignored for every other case.
  std::string progressTitle(const std::optional<std::string>& actionTitle = std::nullopt) const;
  // True for the four cases whose payload is a number: volume, volume step, brightness, timer.
  bool hasSpokenNumber() const;
};

}  // namespace kelvo

namespace std {
template <>
struct hash<kelvo::VoiceCommand> {
  size_t operator()(const kelvo::VoiceCommand& command) const noexcept;
};
}  // namespace std
