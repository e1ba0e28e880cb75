/*
 * Holds the fixed list of intents the app describes, the text names of their groups and effects,
 * and the questions asked before an effect is carried out. Two small tables serve the name
 * conversions in both directions and set the order of the lists of groups and effects. The catalog
 * is built once on first use, and the filters copy matching entries from it in catalog order. The
 * confirmation functions do not use the catalog: one decides whether to ask, the other words the
 * question.
 */
#include "Intents/IntentCatalog.h"

#include <array>
#include <utility>

#include "Platform/Text.h"

namespace kelvo {
namespace {

using Group = IntentInfo::Group;

// toString, intentGroupFromString and allIntentGroups all read this table, so a new group needs a
// row here and a larger array size. With the size raised but no row added, the spare entry would
// be a zero-valued group with an empty name.
constexpr std::array<std::pair<Group, std::string_view>, 6> kGroups = {{
    {Group::screenshots, "Screenshots"},
    {Group::clipboard, "Clipboard"},
    {Group::windows, "Windows"},
    {Group::audio, "Audio"},
    {Group::mac, "Mac"},
    {Group::claude, "Claude"},
}};

// Plays the same part for effects, and its order is the order of allIntentEffects. A changed text
// no longer matches strings written with the old one.
constexpr std::array<std::pair<IntentEffect, std::string_view>, 4> kEffects = {{
    {IntentEffect::movesWindow, "movesWindow"},
    {IntentEffect::typesIntoFrontApp, "typesIntoFrontApp"},
    {IntentEffect::sendsOffDevice, "sendsOffDevice"},
    {IntentEffect::rearrangesMac, "rearrangesMac"},
}};

// Lets the catalog leave out what an intent lacks. Since `returns` follows `phrases`, an entry
// with a result but no phrases has to pass {} first.
IntentInfo row(std::string id, std::string title, std::string summary, std::string symbol,
               Group group, std::vector<std::string> phrases = {},
               std::optional<std::string> returns = std::nullopt) {
  return IntentInfo{std::move(id), std::move(title),   std::move(summary), std::move(symbol),
                    group,         std::move(phrases), std::move(returns)};
}

// The order of the rows is what callers of all(), siriShortcuts() and intents() see. An entry's
// phrases also decide whether siriShortcuts() includes it.
std::vector<IntentInfo> makeCatalog() {
  // "…" is U+2026, where the intent's parameter is spoken.
  return {
      row("SearchScreenshotsIntent", "Search Screenshots", "Finds screenshots by what is in them",
          "magnifyingglass", Group::screenshots, {}, "Screenshots"),
      row("OpenScreenshotIntent", "Show Screenshot", "Opens a screenshot in Kelvo",
          "photo.on.rectangle", Group::screenshots,
          {"Find my screenshot of \u2026 in Kelvo", "Show my screenshot of \u2026 in Kelvo",
           "Find a screenshot in Kelvo"},
          "Screenshot"),
      row("TakeScreenshotIntent", "Take Screenshot", "Area, window or the whole screen",
          "camera.viewfinder", Group::screenshots,
          {"Take a screenshot with Kelvo", "Screenshot with Kelvo"}),
      row("CopyTextFromScreenIntent", "Copy Text from Screen",
          "Drag over text on screen and it is copied", "text.viewfinder", Group::screenshots,
          {"Copy text from my screen with Kelvo", "Grab text from the screen with Kelvo"}),
      row("SearchClipsIntent", "Search Clips", "Finds things you copied, never passwords or keys",
          "doc.on.clipboard", Group::clipboard, {}, "Clips"),
      row("PasteSnippetIntent", "Paste Snippet", "Pastes a snippet into the app you're in",
          "text.badge.plus", Group::clipboard, {}, "Text"),
      row("SnapWindowIntent", "Snap Window",
          "Left, right, top, bottom, corners, maximized or centered", "rectangle.split.2x1",
          Group::windows,
          {"Snap this window left with Kelvo", "Snap this window right with Kelvo",
           "Snap my window with Kelvo"}),
      row("SnapWindowToLayoutIntent", "Snap Window to Layout", "Any layout, including your own",
          "rectangle.dashed", Group::windows),
      row("ApplyWorkspaceIntent", "Apply Workspace",
          "Displays, windows, sound and apps for a saved workspace", "rectangle.3.group",
          Group::windows, {"Apply \u2026 in Kelvo", "Switch to my \u2026 workspace in Kelvo"}),
      row("StartMeetingModeIntent", "Start Meeting Mode",
          "Holds your mic and speakers for the call", "person.wave.2", Group::audio,
          {"Start meeting mode in Kelvo", "I'm joining a meeting with Kelvo"}),
      row("EndMeetingModeIntent", "End Meeting Mode", "Puts your sound settings back",
          "person.wave.2.fill", Group::audio,
          {"End meeting mode in Kelvo", "Meeting is over in Kelvo"}),
      row("MuteAllMicsIntent", "Mute All Mics", "Every microphone on the Mac", "mic.slash",
          Group::audio, {"Mute all mics with Kelvo", "Mute my microphones with Kelvo"}),
      row("SetAppVolumeIntent", "Set App Volume",
          "One app, 0 to 200 percent (needs per-app volume on)", "speaker.wave.2", Group::audio),
      row("KeepAwakeIntent", "Keep Mac Awake", "For a number of minutes, then it sleeps again",
          "cup.and.saucer", Group::mac,
          {"Keep my Mac awake with Kelvo", "Don't let my Mac sleep with Kelvo"}),
      row("FreeUpSpaceIntent", "Free Up Space", "Opens Health on Storage so you can review first",
          "internaldrive", Group::mac),
      row("OpenWhatKelvoKnowsIntent", "What Kelvo Knows",
          "What Kelvo has learned, with a way to forget it", "sparkles", Group::mac,
          {"What does Kelvo know about me", "Open what Kelvo knows"}),
      row("RunClaudeActionIntent", "Run Claude Action on Text",
          "Fix, summarize, translate and more, on text you pass in", "sparkles", Group::claude, {},
          "Text"),
  };
}

}  // namespace

// Gives an empty view for a group without a row in the table. The text returned is a literal, so
// the view stays valid for the whole run.
std::string_view toString(IntentInfo::Group group) {
  for (const auto& [g, raw] : kGroups) {
    if (g == group) return raw;
  }
  return {};
}

// The match is exact, including case: "Windows" is found, "windows" gives nothing.
std::optional<IntentInfo::Group> intentGroupFromString(std::string_view raw) {
  for (const auto& [g, text] : kGroups) {
    if (text == raw) return g;
  }
  return std::nullopt;
}

// Derived from the table so that the two cannot drift apart. The static is filled on the first
// call, once even if several threads arrive together, and later calls return the same vector.
const std::vector<IntentInfo::Group>& allIntentGroups() {
  static const std::vector<Group> groups = [] {
    std::vector<Group> out;
    for (const auto& entry : kGroups) out.push_back(entry.first);
    return out;
  }();
  return groups;
}

std::string_view toString(IntentEffect effect) {
  for (const auto& [e, raw] : kEffects) {
    if (e == effect) return raw;
  }
  return {};
}

std::optional<IntentEffect> intentEffectFromString(std::string_view raw) {
  // An empty or unknown text falls through to nullopt, so the caller has to choose what to do
  // without an effect.
  for (const auto& [e, text] : kEffects) {
    if (text == raw) return e;
  }
  return std::nullopt;
}

const std::vector<IntentEffect>& allIntentEffects() {
  static const std::vector<IntentEffect> effects = [] {
    std::vector<IntentEffect> out;
    for (const auto& entry : kEffects) out.push_back(entry.first);
    return out;
  }();
  return effects;
}

namespace IntentCatalog {

// Callers share this one vector by reference; it is const and lives until the program ends, so
// pointers to its entries can be kept.
const std::vector<IntentInfo>& all() {
  static const std::vector<IntentInfo> catalog = makeCatalog();
  return catalog;
}

// An intent without phrases is left out: SnapWindowIntent is included, SnapWindowToLayoutIntent is
// not. The entries are copies, so changing them leaves the catalog alone.
std::vector<IntentInfo> siriShortcuts() {
  std::vector<IntentInfo> out;
  for (const IntentInfo& info : all()) {
    if (!info.phrases.empty()) out.push_back(info);
  }
  return out;
}

// Group::claude, for example, gives the single entry RunClaudeActionIntent.
std::vector<IntentInfo> intents(IntentInfo::Group group) {
  std::vector<IntentInfo> out;
  for (const IntentInfo& info : all()) {
    if (info.group == group) out.push_back(info);
  }
  return out;
}

}  // namespace IntentCatalog

namespace IntentConfirmation {

// Moving a window never asks. The other effects ask unless the caller passes runWithoutAsking, so
// sendsOffDevice gives true with false and false with true. An effect added later asks by default.
bool needsConfirmation(IntentEffect effect, bool runWithoutAsking) {
  return effect != IntentEffect::movesWindow && !runWithoutAsking;
}

// `target` matters only for typesIntoFrontApp; the other questions ignore it.
std::string question(IntentEffect effect, std::string_view subject,
                     const std::optional<std::string>& target) {
  // Limits a long subject to 80 user-perceived characters so the question stays readable. Only the
  // question is shortened; the caller's text is untouched.
  const std::string cut(text::graphemePrefix(subject, 80));
  switch (effect) {
    case IntentEffect::movesWindow:
      return "Move the front window to " + cut + "?";
    case IntentEffect::typesIntoFrontApp: {
      // Without a target the question speaks of "the app in front". A target that is present but
      // empty is used as it is and leaves a gap in the sentence.
      const std::string where =
          target ? std::string(text::graphemePrefix(*target, 60)) : "the app in front";
      return "Paste \u201C" + cut + "\u201D into " + where + "?";
    }
    case IntentEffect::sendsOffDevice:
      return "Send this text to Claude (Anthropic) for \u201C" + cut +
             "\u201D? It leaves this Mac.";
    case IntentEffect::rearrangesMac:
      return "Apply the workspace \u201C" + cut +
             "\u201D? It can open apps, move windows and change sound devices.";
  }
  // Reached only by a value with no case above, which gets an empty question.
  return {};
}

}  // namespace IntentConfirmation

}  // namespace kelvo
