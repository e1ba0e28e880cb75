/*
 * Gives voice commands and their enums a text form: raw words in both directions, titles, a line
 * of progress text for a whole command, and a hash. The enum tables are indexed by the numeric
 * value of the enumerator, so their order has to follow the declaration of the enum.
 * progressTitle() and the hash both visit the command's variant with one lambda per alternative,
 * and std::visit does not compile while an alternative has no handler. The hash feeds enum fields
 * by their raw word, so a changed raw word changes hashes as well as text.
 */
#include "Voice/VoiceCommand.h"

#include <array>
#include <charconv>
#include <type_traits>

#include "Platform/Text.h"

namespace kelvo {

namespace {

// Pairs each enumerator with its raw word. cases[i] must be the enumerator with the value i:
// toString() goes straight to the index, while fromString() returns cases[i], and only that order
// makes the two undo each other.
template <class E, std::size_t N>
struct RawValues {
  std::array<E, N> cases;
  std::array<std::string_view, N> raw;

  std::string_view toString(E value) const {
    auto i = static_cast<std::size_t>(value);
    return i < N ? raw[i] : std::string_view{};
  }
  // Compares exactly, case and underscores included: "keep_awake" gives keepAwake, "Keep awake"
  // gives nothing.
  std::optional<E> fromString(std::string_view text) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (raw[i] == text) return cases[i];
    }
    return std::nullopt;
  }
};

constexpr RawValues<VoiceToggle, 6> kToggles{
    {VoiceToggle::wifi, VoiceToggle::bluetooth, VoiceToggle::focus, VoiceToggle::keepAwake,
     VoiceToggle::nightShift, VoiceToggle::meetingMode},
    {"wifi", "bluetooth", "focus", "keep_awake", "night_shift", "meeting_mode"}};
// Runs parallel to kToggles: index 3 is keepAwake there, with "keep_awake" as its raw word, and
// "Keep awake" here. An enumerator added in the middle has to go into the same place in both.
constexpr std::array<std::string_view, 6> kToggleTitles{
    "Wi-Fi", "Bluetooth", "Focus", "Keep awake", "Night Shift", "Meeting mode"};

constexpr RawValues<VoiceMuteTarget, 2> kMuteTargets{
    {VoiceMuteTarget::sound, VoiceMuteTarget::microphones}, {"sound", "microphones"}};

constexpr RawValues<VoiceSection, 9> kSections{
    {VoiceSection::home, VoiceSection::screenshots, VoiceSection::clipboard, VoiceSection::mac,
     VoiceSection::controls, VoiceSection::settings, VoiceSection::commandBar,
     VoiceSection::appGrid, VoiceSection::recents},
    {"home", "screenshots", "clipboard", "mac", "controls", "settings", "command_bar", "app_grid",
     "recents"}};
// These follow "Opening " in progressTitle(), so home reads "Opening Kelvo" and settings "Opening
// Kelvo Settings".
constexpr std::array<std::string_view, 9> kSectionTitles{
    "Kelvo",          "Screenshots", "Clipboard", "Mac",    "Controls",
    "Kelvo Settings", "Command bar", "App grid",  "Recents"};

constexpr RawValues<VoiceLatest, 2> kLatest{{VoiceLatest::screenshot, VoiceLatest::copy},
                                            {"screenshot", "copy"}};
constexpr RawValues<VoiceLatestVerb, 2> kLatestVerbs{
    {VoiceLatestVerb::paste, VoiceLatestVerb::copy}, {"paste", "copy"}};

// Screen tasks have three words at one index: index 1 is "diagnose_error" as raw word, "error" as
// action and "Diagnosis" as title.
constexpr RawValues<VoiceScreenTask, 8> kScreenTasks{
    {VoiceScreenTask::explain, VoiceScreenTask::diagnose, VoiceScreenTask::summarize,
     VoiceScreenTask::translateEnglish, VoiceScreenTask::translateSpanish, VoiceScreenTask::reply,
     VoiceScreenTask::actionItems, VoiceScreenTask::question},
    {"explain", "diagnose_error", "summarize", "translate_english", "translate_spanish",
     "draft_reply", "action_items", "question"}};
constexpr std::array<std::string_view, 8> kScreenTaskActions{
    "explain", "error", "summarize", "translate-en", "translate-es", "reply", "actions", "custom"};
constexpr std::array<std::string_view, 8> kScreenTaskTitles{
    "Explanation", "Diagnosis",   "Summary",      "Translation",
    "Translation", "Draft reply", "Action items", "Answer"};

constexpr RawValues<VoiceSite, 6> kSites{
    {VoiceSite::youtube, VoiceSite::amazon, VoiceSite::wikipedia, VoiceSite::reddit,
     VoiceSite::github, VoiceSite::maps},
    {"youtube", "amazon", "wikipedia", "reddit", "github", "maps"}};
constexpr std::array<std::string_view, 6> kSiteTitles{"YouTube", "Amazon", "Wikipedia",
                                                      "Reddit",  "GitHub", "Maps"};

constexpr RawValues<VoiceInfo, 4> kInfos{
    {VoiceInfo::time, VoiceInfo::date, VoiceInfo::battery, VoiceInfo::network},
    {"time", "date", "battery", "network"}};

constexpr RawValues<VoiceCalendarAsk, 3> kCalendarAsks{
    {VoiceCalendarAsk::next, VoiceCalendarAsk::today, VoiceCalendarAsk::join},
    {"next", "today", "join"}};

template <std::size_t N>
std::string_view at(const std::array<std::string_view, N>& table, auto value) {
  auto i = static_cast<std::size_t>(value);
  return i < N ? table[i] : std::string_view{};
}

}  // namespace

// The hash reaches an enum's raw word through an overload with this name, so an enum used in a
// command field needs one.
std::string_view toString(VoiceToggle value) {
  return kToggles.toString(value);
}
std::string_view toString(VoiceMuteTarget value) {
  return kMuteTargets.toString(value);
}
std::string_view toString(VoiceSection value) {
  return kSections.toString(value);
}
std::string_view toString(VoiceLatest value) {
  return kLatest.toString(value);
}
std::string_view toString(VoiceLatestVerb value) {
  return kLatestVerbs.toString(value);
}
std::string_view toString(VoiceScreenTask value) {
  return kScreenTasks.toString(value);
}
std::string_view toString(VoiceSite value) {
  return kSites.toString(value);
}
std::string_view toString(VoiceInfo value) {
  return kInfos.toString(value);
}
std::string_view toString(VoiceCalendarAsk value) {
  return kCalendarAsks.toString(value);
}

std::optional<VoiceToggle> voiceToggleFromString(std::string_view raw) {
  return kToggles.fromString(raw);
}
std::optional<VoiceMuteTarget> voiceMuteTargetFromString(std::string_view raw) {
  return kMuteTargets.fromString(raw);
}
std::optional<VoiceSection> voiceSectionFromString(std::string_view raw) {
  return kSections.fromString(raw);
}
std::optional<VoiceLatest> voiceLatestFromString(std::string_view raw) {
  return kLatest.fromString(raw);
}
std::optional<VoiceLatestVerb> voiceLatestVerbFromString(std::string_view raw) {
  return kLatestVerbs.fromString(raw);
}
std::optional<VoiceScreenTask> voiceScreenTaskFromString(std::string_view raw) {
  return kScreenTasks.fromString(raw);
}
std::optional<VoiceSite> voiceSiteFromString(std::string_view raw) {
  return kSites.fromString(raw);
}
std::optional<VoiceInfo> voiceInfoFromString(std::string_view raw) {
  return kInfos.fromString(raw);
}
std::optional<VoiceCalendarAsk> voiceCalendarAskFromString(std::string_view raw) {
  return kCalendarAsks.fromString(raw);
}

// The span views a table that lasts as long as the program, so it can be kept. Its order is that
// of the table.
std::span<const VoiceToggle> VoiceToggleInfo::allCases() {
  return kToggles.cases;
}
std::string_view VoiceToggleInfo::title(VoiceToggle value) {
  return at(kToggleTitles, value);
}
std::span<const VoiceMuteTarget> VoiceMuteTargetInfo::allCases() {
  return kMuteTargets.cases;
}
std::span<const VoiceSection> VoiceSectionInfo::allCases() {
  return kSections.cases;
}
std::string_view VoiceSectionInfo::title(VoiceSection value) {
  return at(kSectionTitles, value);
}
std::span<const VoiceLatest> VoiceLatestInfo::allCases() {
  return kLatest.cases;
}
std::span<const VoiceLatestVerb> VoiceLatestVerbInfo::allCases() {
  return kLatestVerbs.cases;
}
std::span<const VoiceScreenTask> VoiceScreenTaskInfo::allCases() {
  return kScreenTasks.cases;
}
// A spelling of its own, not the raw word: translateEnglish is "translate-en" here and
// "translate_english" in toString().
std::string_view VoiceScreenTaskInfo::actionID(VoiceScreenTask value) {
  return at(kScreenTaskActions, value);
}
std::string_view VoiceScreenTaskInfo::title(VoiceScreenTask value) {
  return at(kScreenTaskTitles, value);
}
// True for both translations and the reply draft. The other five tasks give false, and so would a
// new one until it is named here.
bool VoiceScreenTaskInfo::isForPasting(VoiceScreenTask value) {
  return value == VoiceScreenTask::translateEnglish || value == VoiceScreenTask::translateSpanish ||
         value == VoiceScreenTask::reply;
}
std::span<const VoiceSite> VoiceSiteInfo::allCases() {
  return kSites.cases;
}
std::string_view VoiceSiteInfo::title(VoiceSite value) {
  return at(kSiteTitles, value);
}
std::span<const VoiceInfo> VoiceInfoInfo::allCases() {
  return kInfos.cases;
}
std::span<const VoiceCalendarAsk> VoiceCalendarAskInfo::allCases() {
  return kCalendarAsks.cases;
}

// ---- Progress text --------------------------------------------------------------------------

namespace {

constexpr std::string_view kOpenQuote = "\u201C";
constexpr std::string_view kCloseQuote = "\u201D";

std::string number(std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;  // 24 bytes hold every 64-bit integer
  return std::string(buffer, end);
}

// Counts characters as a reader sees them, not bytes, so a cut cannot split an emoji or an
// accented letter. Nothing marks the cut.
std::string first40(std::string_view text) {
  return std::string(text::graphemePrefix(text, 40));
}

std::string quoted(std::string_view lead, std::string_view body) {
  std::string out(lead);
  out += kOpenQuote;
  out += body;
  out += kCloseQuote;
  return out;
}

std::string snapTitle(WindowAction action) {
  switch (action) {
    case WindowAction::leftHalf:
      return "Snapped left";
    case WindowAction::rightHalf:
      return "Snapped right";
    case WindowAction::topHalf:
      return "Snapped to the top";
    case WindowAction::bottomHalf:
      return "Snapped to the bottom";
    case WindowAction::maximize:
      return "Maximized";
    case WindowAction::center:
      return "Centered";
    case WindowAction::restore:
      return "Restored";
    case WindowAction::nextDisplay:
      return "Moved to the next display";
    case WindowAction::previousDisplay:
      return "Moved to the previous display";
    case WindowAction::toggleFullScreen:
      return "Full screen";
    default:
      return std::string(WindowActionInfo::title(action));
  }
}

// Strips number signs from both ends and keeps those inside. In "#general" the first other
// character is at 1 and the last at 7, so 7 characters from 1 give "general". A name of nothing
// but signs gives an empty string. progressTitle() puts one sign back in front.
std::string slackChannel(std::string_view channel) {
  const auto first = channel.find_first_not_of('#');
  if (first == std::string_view::npos) return {};
  const auto last = channel.find_last_not_of('#');
  return std::string(channel.substr(first, last - first + 1));
}

// Inherits from the lambdas and brings their call operators into one overload set, so std::visit
// picks the handler by the type held.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

// Builds the line for the alternative the command holds. `actionTitle` matters only for Action,
// where the id stands in if it is missing. The result is a string of its own, so nothing points
// back into the command.
std::string VoiceCommand::progressTitle(const std::optional<std::string>& actionTitle) const {
  namespace C = VoiceCommandCase;
  // std::visit needs one return type from all handlers, which is why plain literals are wrapped in
  // std::string. In VolumeStep a step of 0 counts as "Louder".
  return std::visit(
      Overloaded{
          [](const C::OpenApp& c) { return "Opening " + c.name; },
          [](const C::QuitApp& c) { return "Quitting " + c.name; },
          [](const C::Snap& c) { return snapTitle(c.action); },
          [](const C::Volume& c) { return "Volume " + number(c.level) + "%"; },
          [](const C::VolumeStep& c) { return std::string(c.step >= 0 ? "Louder" : "Quieter"); },
          [](const C::Mute& c) {
            const bool sound = c.target == VoiceMuteTarget::sound;
            // An empty `on` is reported as a toggle and has to be tested before the value is read.
            // `on` speaks of the mute, so false reads "Sound on".
            if (!c.on) return std::string(sound ? "Mute toggled" : "Mics toggled");
            if (*c.on) return std::string(sound ? "Muted" : "Mics muted");
            return std::string(sound ? "Sound on" : "Mics on");
          },
          [](const C::Toggle& c) {
            std::string out(VoiceToggleInfo::title(c.setting));
            out += !c.on ? " toggled" : (*c.on ? " on" : " off");
            return out;
          },
          [](const C::Brightness& c) { return "Brightness " + number(c.level) + "%"; },
          [](const C::Open& c) {
            return "Opening " + std::string(VoiceSectionInfo::title(c.section));
          },
          [](const C::Latest& c) {
            std::string out(c.verb == VoiceLatestVerb::paste ? "Pasting" : "Copying");
            out += " the latest ";
            // Uses the raw word as part of the sentence, "Pasting the latest screenshot", so
            // changing the raw word changes this text.
            out += toString(c.item);
            return out;
          },
          [](const C::Search& c) { return quoted("Finding ", first40(c.query)); },
          [](const C::WebSearch& c) { return quoted("Googling ", first40(c.query)); },
          [](const C::Timer& c) { return number(c.minutes) + "-minute timer"; },
          [&actionTitle](const C::Action& c) { return actionTitle ? *actionTitle : c.id; },
          [](const C::AskScreen&) { return std::string("Looking at your screen"); },
          [](const C::QuickAnswer& c) { return c.question; },
          [](const C::OpenSite& c) { return "Opening " + c.site; },
          [](const C::SiteSearch& c) {
            return quoted("Searching " + std::string(VoiceSiteInfo::title(c.site)) + " for ",
                          first40(c.query));
          },
          [](const C::Directions& c) { return "Directions to " + first40(c.destination); },
          [](const C::Calendar& c) {
            return std::string(c.ask == VoiceCalendarAsk::join ? "Joining your meeting"
                                                               : "Checking your calendar");
          },
          [](const C::Shortcut& c) { return quoted("Running ", c.name); },
          [](const C::Dictate& c) {
            const std::size_t words = text::blankSeparatedCount(c.text);
            return "Typed " + number(static_cast<std::int64_t>(words)) +
                   (words == 1 ? " word" : " words");
          },
          [](const C::Slack& c) { return "Posting to #" + slackChannel(c.channel); },
          [](const C::Email&) { return std::string("Drafting an email"); },
          [](const C::Info& c) {
            switch (c.kind) {
              case VoiceInfo::battery:
                return std::string("Checking the battery");
              case VoiceInfo::network:
                return std::string("Checking the connection");
              // Time and date leave the switch together and share the last line, which also serves
              // a value outside the enum.
              case VoiceInfo::time:
              case VoiceInfo::date:
                break;
            }
            return std::string("Checking the time");
          },
          [](const C::ReadAloud&) { return std::string("Reading it out"); },
      },
      asVariant());
}

// Names the four commands that carry a number: a level, a step or minutes. A new one with a number
// has to be added by hand, as nothing here fails to compile without it.
bool VoiceCommand::hasSpokenNumber() const {
  namespace C = VoiceCommandCase;
  return std::holds_alternative<C::Volume>(*this) || std::holds_alternative<C::VolumeStep>(*this) ||
         std::holds_alternative<C::Brightness>(*this) || std::holds_alternative<C::Timer>(*this);
}

}  // namespace kelvo

// ---- Hashing --------------------------------------------------------------------------------

namespace {

// Feeds fields, byte by byte, into a 64-bit FNV-1a digest (no allocation, so hashing cannot
// fail). Texts carry their length in front, so that ("ab", "c") and ("a", "bc") differ.
struct Feed {
  std::uint64_t digest = 0xcbf29ce484222325ULL;

  // The XOR comes before the multiplication, which makes this FNV-1a and not FNV-1. The product
  // wraps around at 64 bits, as unsigned numbers do.
  void byte(unsigned char b) {
    digest ^= b;
    digest *= 0x100000001b3ULL;
  }
  // Feeds eight bytes, lowest first, taken by shifts, so the result does not depend on the byte
  // order of the machine: 258 is fed as 2, 1 and six zeros. Negative numbers go in as two's
  // complement.
  void integer(std::int64_t value) {
    auto v = static_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) byte(static_cast<unsigned char>((v >> (8 * i)) & 0xFF));
  }
  void text(std::string_view value) {
    integer(static_cast<std::int64_t>(value.size()));
    for (char c : value) byte(static_cast<unsigned char>(c));
  }
  void flag(bool value) { byte(value ? 1 : 0); }
  // The flag keeps an absent value apart from an empty or false one: for a bool, nothing feeds 0,
  // false feeds 1 and 0, true feeds 1 and 1.
  template <class T>
  void optional(const std::optional<T>& value) {
    flag(value.has_value());
    if (value) field(*value);
  }
  // The overload follows the exact type of the field. A string literal would land here, because
  // pointer to bool beats the conversion to std::string.
  void field(bool value) { flag(value); }
  void field(std::int64_t value) { integer(value); }
  void field(const std::string& value) { text(value); }
  // Feeds the raw word, not the number behind it, so the digest does not depend on an enumerator's
  // numeric value as long as its word stays.
  template <class E>
  requires std::is_enum_v<E>
  void field(E value) { text(kelvo::toString(value)); }
};

}  // namespace

// Stands outside namespace kelvo, since a member of a std template can only be defined in a
// namespace that encloses it. Equal commands must give equal hashes, so feed only fields that
// count for equality; a field left out merely adds collisions.
std::size_t std::hash<kelvo::VoiceCommand>::operator()(
    const kelvo::VoiceCommand& command) const noexcept {
  namespace C = kelvo::VoiceCommandCase;
  Feed feed;
  // The index goes first, so opening and quitting the same app differ although both feed one name.
  // Reordering the variant changes the hashes.
  feed.integer(static_cast<std::int64_t>(command.index()));
  std::visit(kelvo::Overloaded{
                 [&](const C::OpenApp& c) { feed.field(c.name); },
                 [&](const C::QuitApp& c) { feed.field(c.name); },
                 [&](const C::Snap& c) { feed.field(c.action); },
                 [&](const C::Volume& c) { feed.field(c.level); },
                 [&](const C::VolumeStep& c) { feed.field(c.step); },
                 [&](const C::Mute& c) {
                   feed.field(c.target);
                   feed.optional(c.on);
                 },
                 [&](const C::Toggle& c) {
                   feed.field(c.setting);
                   feed.optional(c.on);
                 },
                 [&](const C::Brightness& c) { feed.field(c.level); },
                 [&](const C::Open& c) { feed.field(c.section); },
                 [&](const C::Latest& c) {
                   feed.field(c.item);
                   feed.field(c.verb);
                 },
                 [&](const C::Search& c) { feed.field(c.query); },
                 [&](const C::WebSearch& c) { feed.field(c.query); },
                 [&](const C::Timer& c) { feed.field(c.minutes); },
                 [&](const C::Action& c) { feed.field(c.id); },
                 [&](const C::AskScreen& c) {
                   feed.field(c.task);
                   feed.optional(c.question);
                 },
                 [&](const C::QuickAnswer& c) { feed.field(c.question); },
                 [&](const C::OpenSite& c) { feed.field(c.site); },
                 [&](const C::SiteSearch& c) {
                   feed.field(c.site);
                   feed.field(c.query);
                 },
                 [&](const C::Directions& c) { feed.field(c.destination); },
                 [&](const C::Calendar& c) { feed.field(c.ask); },
                 [&](const C::Shortcut& c) { feed.field(c.name); },
                 [&](const C::Dictate& c) { feed.field(c.text); },
                 [&](const C::Slack& c) {
                   feed.field(c.channel);
                   feed.field(c.message);
                 },
                 [&](const C::Email& c) {
                   // The flags hold the two apart: only a recipient feeds 1, the text, 0, while
                   // the same text as the subject feeds 0, 1, the text.
                   feed.optional(c.to);
                   feed.optional(c.subject);
                   feed.field(c.body);
                 },
                 [&](const C::Info& c) { feed.field(c.kind); },
                 [](const C::ReadAloud&) {},
             },
             command.asVariant());
  return static_cast<std::size_t>(feed.digest);
}
