// The rules of the grammar for the Mac's controls and quick facts: curated action phrases,
// volume, brightness, mute, settings, window placement, the newest capture or copy, timers,
// the calendar, the time and the battery, reading aloud and shortcuts.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Voice/VoiceGrammarTables.h"
#include "Voice/VoiceMatcher.h"
#include "Voice/VoiceText.h"

namespace kelvo {
using namespace VoiceCommandCase;

namespace {

// Every spoken setting name, several of which lead to the same toggle. The table feeds both
// setting() and settingGroup(), so a row added here is at once part of the patterns and resolvable
// to a value. Names must be spelled as the transcript arrives, with "wifi" and "nightshift" as
// single lower-case words.
const std::vector<std::pair<std::string_view, VoiceToggle>>& settingRows() {
  static const std::vector<std::pair<std::string_view, VoiceToggle>> rows = {
      {"wifi", VoiceToggle::wifi},
      {"bluetooth", VoiceToggle::bluetooth},
      {"dnd", VoiceToggle::focus},
      {"focus", VoiceToggle::focus},
      {"focus mode", VoiceToggle::focus},
      {"nightshift", VoiceToggle::nightShift},
      {"meeting mode", VoiceToggle::meetingMode},
      {"keep awake", VoiceToggle::keepAwake},
      {"caffeine", VoiceToggle::keepAwake},
      {"caffeinate", VoiceToggle::keepAwake},
      {"stay awake", VoiceToggle::keepAwake},
  };
  return rows;
}

// Compares whole names exactly, so "focus mode" needs a row of its own beside "focus". An unknown
// name gives nothing, which toggle() passes on as no match.
std::optional<VoiceToggle> setting(std::string_view name) {
  for (const auto& [spoken, toggle] : settingRows()) {
    if (spoken == name) return toggle;
  }
  return std::nullopt;
}

// "(?:the |my )?(<settings, longest first>)"
const std::string& settingGroup() {
  // Built once from settingRows(). The parentheses around the names capture, so each pattern that
  // embeds this text gains exactly one group, and where it is embedded decides that group's index;
  // toggle() depends on this. The article in front is matched but not captured, which is why "my
  // wifi" still looks up as "wifi".
  static const std::string group = [] {
    std::vector<std::string_view> names;
    for (const auto& row : settingRows()) names.push_back(row.first);
    return "(?:the |my )?(" + grammar::longestFirstAlternation(names) + ")";
  }();
  return group;
}

// One spoken placement and the window action it stands for. The name is a view, so it has to point
// at text that outlives the table, as the string literals below do.
struct Layout {
  std::string_view name;
  WindowAction action;
};

// Order matters: where two names both complete a match, the earlier one wins.
const std::vector<Layout>& layouts() {
  using enum WindowAction;
  // An example of the order at work: the snap pattern allows a trailing " half" after the
  // placement. "snap center half" yields centerHalf because "center half" stands before "center";
  // the other way round, "center" would be captured, the suffix would take " half", and the window
  // would merely be centered. New names that extend a shorter one belong above it.
  static const std::vector<Layout> rows = {
      {"left two thirds", firstTwoThirds},
      {"first two thirds", firstTwoThirds},
      {"right two thirds", lastTwoThirds},
      {"last two thirds", lastTwoThirds},
      {"center two thirds", centerTwoThirds},
      {"middle two thirds", centerTwoThirds},
      {"left third", firstThird},
      {"first third", firstThird},
      {"center third", centerThird},
      {"middle third", centerThird},
      {"right third", lastThird},
      {"last third", lastThird},
      {"top left corner", topLeft},
      {"top right corner", topRight},
      {"bottom left corner", bottomLeft},
      {"bottom right corner", bottomRight},
      {"top left quarter", topLeft},
      {"top right quarter", topRight},
      {"bottom left quarter", bottomLeft},
      {"bottom right quarter", bottomRight},
      {"upper left", topLeft},
      {"upper right", topRight},
      {"lower left", bottomLeft},
      {"lower right", bottomRight},
      {"top left", topLeft},
      {"top right", topRight},
      {"bottom left", bottomLeft},
      {"bottom right", bottomRight},
      {"left half", leftHalf},
      {"right half", rightHalf},
      {"top half", topHalf},
      {"bottom half", bottomHalf},
      {"upper half", topHalf},
      {"lower half", bottomHalf},
      {"center half", centerHalf},
      {"middle half", centerHalf},
      {"left side", leftHalf},
      {"right side", rightHalf},
      {"left", leftHalf},
      {"right", rightHalf},
      {"top", topHalf},
      {"bottom", bottomHalf},
      {"next display", nextDisplay},
      {"next screen", nextDisplay},
      {"next monitor", nextDisplay},
      {"other display", nextDisplay},
      {"other screen", nextDisplay},
      {"other monitor", nextDisplay},
      {"second screen", nextDisplay},
      {"second display", nextDisplay},
      {"second monitor", nextDisplay},
      {"external display", nextDisplay},
      {"external monitor", nextDisplay},
      {"external screen", nextDisplay},
      {"previous display", previousDisplay},
      {"previous screen", previousDisplay},
      {"previous monitor", previousDisplay},
      {"center", center},
      {"middle", center},
  };
  return rows;
}

// Exact lookup over the same rows that build placementGroup(), so a placement captured by a
// pattern resolves here.
std::optional<WindowAction> layout(std::string_view name) {
  for (const Layout& row : layouts()) {
    if (row.name == name) return row.action;
  }
  return std::nullopt;
}

// Decides whether a placement may stand alone, without a verb such as "snap" or "move". Only names
// containing one of these four words qualify: "left half" and "left two thirds" (which contains
// "third") pass, while "left", "top" or "next screen" are too ambiguous as a whole request and
// give false. The word alone is not enough; the full text must also be a row of the table.
bool isBareLayout(std::string_view name) {
  for (std::string_view word : {"half", "third", "corner", "quarter"}) {
    if (name.find(word) != std::string_view::npos) return layout(name).has_value();
  }
  return false;
}

// "(<placement names in table order>)"
const std::string& placementGroup() {
  // Unlike settingGroup(), the names are not sorted by length here, because the row order of
  // layouts() is what settles a tie. The outer parentheses form the one capturing group that
  // window() reads.
  static const std::string group = [] {
    std::string alternation;
    for (const Layout& row : layouts()) {
      if (!alternation.empty()) alternation += '|';
      alternation += grammar::literal(row.name);
    }
    return "(" + alternation + ")";
  }();
  return group;
}

// The optional object of a window phrase. Its leading space sits inside the optional group, so
// "snap left" and "snap it left" both fit without a doubled or missing space. It must stay
// non-capturing, or the placement would no longer be group 0 in window().
constexpr std::string_view kWindowObject =
    "(?: (?:the |this |my |that )?(?:window|it|this|that|app))?";
// Three independent optional parts, each bringing its own leading space, so "paste screenshot",
// "paste my screenshot" and "paste me the most recent screenshot" all fit. Nothing here captures,
// which leaves the verb as group 0 in latest().
constexpr std::string_view kLatestMiddle =
    "(?: me)?(?: the| my| that)?(?: (?:last|latest|newest|recent|most recent|previous))?";

// Turns a placement name into a Snap command, or nothing when the name is not in the table.
std::optional<VoiceCommand> snapTo(std::string_view name) {
  if (auto action = layout(name)) return VoiceCommand{Snap{*action}};
  return std::nullopt;
}

}  // namespace

// Maps each phrase to an action id. The rows are written the readable way round, id first, and
// inverted once on first use. The transparent comparator std::less<> lets curatedAction() search
// with a string_view without building a std::string.
const std::map<std::string, std::string, std::less<>>& VoiceMatcher::curated() {
  static const std::map<std::string, std::string, std::less<>> table = [] {
    const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> rows = {
        {"system.missionControl", {"mission control"}},
        {"system.showDesktop", {"desktop", "the desktop", "my desktop"}},
        {"system.appWindows", {"app expose", "all windows", "app windows", "expose"}},
        {"system.lockScreen",
         {"lock", "lock screen", "lock the screen", "lock my screen", "lock my mac", "lock the mac",
          "lock the computer", "lock my computer"}},
        {"system.sleepDisplay",
         {"sleep display", "sleep the display", "sleep displays", "sleep the displays",
          "sleep the screen", "turn off the screen", "turn off the display", "turn the screen off",
          "turn the display off", "screen off", "display off"}},
        {"system.screenSaver", {"screensaver", "the screensaver"}},
        {"system.nextSpace",
         {"next space", "next desktop", "go to the next space", "switch to the next space",
          "go to the next desktop"}},
        {"system.previousSpace",
         {"previous space", "previous desktop", "last space", "go to the previous space",
          "switch to the previous space"}},
        {"tool.captureArea", {"screenshot", "a screenshot", "take a screenshot"}},
        {"tool.captureFullScreen",
         {"screenshot the whole screen", "screenshot the fullscreen",
          "screenshot the entire screen", "fullscreen screenshot", "a fullscreen screenshot",
          "screenshot of the whole screen", "a screenshot of the whole screen",
          "screenshot of the entire screen", "a screenshot of the entire screen"}},
        {"tool.scrollingCapture", {"scrolling screenshot", "a scrolling screenshot"}},
        {"tool.pickColor",
         {"pick a color", "pick color", "color picker", "the color picker",
          "pick a color from the screen"}},
        {"tool.copyText",
         {"copy text from the screen", "copy text from screen", "copy the text on screen",
          "copy text on the screen", "copy the text on the screen", "grab text",
          "grab text from the screen"}},
        {"tool.readQR",
         {"read the qrcode", "read qrcode", "read a qrcode", "scan the qrcode", "scan qrcode",
          "scan a qrcode"}},
        {"tool.scratchpad", {"scratchpad", "the scratchpad", "my scratchpad"}},
        {"tool.newNote", {"new note", "a new note", "new scratchpad note", "a note"}},
        {"audio.nextOutput",
         {"next output", "next sound output", "next audio output", "switch output",
          "switch sound output", "switch audio output"}},
        {"tool.clearClipboard",
         {"clear the clipboard", "clear clipboard", "empty the clipboard", "clear my clipboard"}},
        {"tool.plainPaste",
         {"paste as plain text", "paste plain text", "paste without formatting"}},
        {"tool.dropShelf", {"drop shelf", "the drop shelf", "the shelf"}},
        {"tool.cleaningMode", {"cleaning mode"}},
        {"media.playPause",
         {"play", "pause", "play music", "pause music", "pause the music", "resume", "resume music",
          "resume the music", "stop the music", "play the music", "pause it", "play it",
          "unpause"}},
        {"media.next",
         {"next track", "next song", "skip", "skip this", "skip this song", "skip song",
          "skip track", "next"}},
        {"media.previous",
         {"previous track", "previous song", "last song", "go back a song", "back a song",
          "previous"}},
    };
    std::map<std::string, std::string, std::less<>> phrases;
    for (const auto& [id, spoken] : rows) {
      // Assignment overwrites, so a phrase listed under two ids would silently keep only the later
      // one; each phrase should appear in a single row.
      for (std::string_view phrase : spoken) phrases[std::string(phrase)] = std::string(id);
    }
    return phrases;
  }();
  return table;
}

// Rule 1.
std::optional<VoiceCommand> VoiceMatcher::curatedAction(std::string_view transcript) {
  // The whole transcript is tried first, so phrases that already contain a verb, such as "take a
  // screenshot", are found as written.
  const auto& table = curated();
  if (auto found = table.find(transcript); found != table.end()) {
    return VoiceCommand{Action{found->second}};
  }
  // Otherwise one leading verb is removed and the rest must be a complete phrase: "take a
  // fullscreen screenshot" becomes "a fullscreen screenshot", which is tool.captureFullScreen. The
  // space at the end of each verb keeps it from matching the start of a longer word. Articles are
  // not stripped, which is why the table lists "the scratchpad" and "my scratchpad" separately.
  for (std::string_view verb : {"open ", "show ", "start ", "run ", "do ", "take ", "turn on "}) {
    if (!transcript.starts_with(verb)) continue;
    if (auto found = table.find(transcript.substr(verb.size())); found != table.end()) {
      return VoiceCommand{Action{found->second}};
    }
  }
  return std::nullopt;
}

// Rule 2. "Up" and "down" before a number are a step, not a level: "volume up 10" is ten
// points louder, not ten percent.
std::optional<VoiceCommand> VoiceMatcher::volume(std::string_view transcript) {
  // Group 0 is the direction, group 1 the "to" or "at", group 2 the amount. The amount is matched
  // lazily so that a closing " percent" stays outside it: "set the volume to 30 percent" captures
  // "30". When the amount is not a number the function does not give up but goes on to the
  // patterns below.
  if (auto g = re("^(?:set |turn |change |put |make |bring )?(?:the )?(?:volume|sound|audio)"
                  "(?: level)?( up| down)?( to| at)? (.+?)(?: percent)?$",
                  transcript)) {
    if (auto n = VoiceNumber::parse((*g)[2])) {
      // A level is meant when there is no direction, or when a direction is followed by "to" or
      // "at": "volume up to 40" sets 40, whereas "volume up 40" goes on to become a step.
      if ((*g)[0].empty() || !(*g)[1].empty()) {
        return VoiceCommand{Volume{std::min<std::int64_t>(*n, 100)}};
      }
      // Like a step of zero asked of the router, "up zero" does nothing.
      if (*n == 0) return std::nullopt;
      // The cap is applied before the sign, so "volume down 150" becomes -100.
      const std::int64_t step = std::min<std::int64_t>(*n, 100);
      return VoiceCommand{VolumeStep{(*g)[0] == " up" ? step : -step}};
    }
  }
  // The amount may also come first, as in "50 percent volume". "Turn up the volume" fits this
  // pattern too, with "turn up the" as the amount; it is the number parse that turns it away, so
  // the step patterns below still get their turn.
  if (auto g = re("^(.+?)(?: percent)? (?:volume|sound)$", transcript)) {
    if (auto n = VoiceNumber::parse((*g)[0])) {
      return VoiceCommand{Volume{std::min<std::int64_t>(*n, 100)}};
    }
  }
  // Requests without an amount use a fixed step of ten points. The optional noun and optional
  // space before "up" let one alternative cover both "turn it up" and "turn the volume up".
  if (re("^(?:(?:turn|crank|pump) (?:the |it )?(?:volume|sound|music|it)? "
         "?up|(?:volume|sound|music)"
         " up|(?:turn|crank|pump) up (?:the )?(?:volume|sound|music)|louder|make it louder|"
         "(?:increase|raise) (?:the )?(?:volume|sound))$",
         transcript)) {
    return VoiceCommand{VolumeStep{10}};
  }
  // The mirror image of the louder pattern; a wording added to one usually needs its counterpart
  // in the other.
  if (re("^(?:turn (?:the |it )?(?:volume|sound|music|it)? ?down|(?:volume|sound|music) down|"
         "turn down (?:the )?(?:volume|sound|music)|quieter|softer|make it quieter|"
         "(?:decrease|lower|reduce) (?:the )?(?:volume|sound))$",
         transcript)) {
    return VoiceCommand{VolumeStep{-10}};
  }
  return std::nullopt;
}

// Rule 3. There is no brightness step: "brightness up 20" is left to the router.
std::optional<VoiceCommand> VoiceMatcher::brightness(std::string_view transcript) {
  auto g =
      re("^(?:set |turn |change |make |put )?(?:the )?(?:screen |display )?brightness"
         "(?: level)?( up| down)?( to| at)? (.+?)(?: percent)?$",
         transcript);
  // A direction is accepted only together with "to" or "at", since it then names a level:
  // "brightness down to 30" gives 30. Plain "brightness up" matches with "up" as the amount and is
  // dropped by the number parse.
  if (!g || (!(*g)[0].empty() && (*g)[1].empty())) return std::nullopt;
  if (auto n = VoiceNumber::parse((*g)[2])) {
    return VoiceCommand{Brightness{std::min<std::int64_t>(*n, 100)}};
  }
  return std::nullopt;
}

// Rule 4.
std::optional<VoiceCommand> VoiceMatcher::mute(std::string_view transcript) {
  using enum VoiceMuteTarget;
  // The payload says whether the target is muted, not whether it is on, so "mute" is true and
  // "unmute" is false throughout this function.
  if (re("^(?:mute|silence) (?:all |every |my |the )?(?:mics?|microphones?)$", transcript)) {
    return VoiceCommand{Mute{microphones, true}};
  }
  if (re("^unmute (?:all |every |my |the )?(?:mics?|microphones?)$", transcript)) {
    return VoiceCommand{Mute{microphones, false}};
  }
  // Both word orders capture only "on" or "off", so the loop can read group 0 for either. The
  // sense is inverted: "turn the mic off" captures "off" and yields true, meaning muted.
  for (std::string_view pattern :
       {"^(?:turn |switch )?(?:my |the )?(?:mics?|microphones?) (on|off)$",
        "^(?:turn|switch) (on|off) (?:all |every |my |the )?(?:mics?|microphones?)$"}) {
    if (auto g = re(pattern, transcript)) {
      return VoiceCommand{Mute{microphones, (*g)[0] == "off"}};
    }
  }
  // The object is optional, so a bare "mute" or "silence" means the sound output. Microphones have
  // to be named to be affected.
  if (re("^(?:mute|silence)(?: (?:the |my )?(?:sound|audio|volume|speakers?|computer|mac|music))?$",
         transcript)) {
    return VoiceCommand{Mute{sound, true}};
  }
  if (re("^unmute(?: (?:the |my )?(?:sound|audio|volume|speakers?|computer|mac|music))?$",
         transcript)) {
    return VoiceCommand{Mute{sound, false}};
  }
  // The same inversion as for the microphones: "sound off" mutes. Only "sound" and "audio" are
  // accepted here, so "volume off" needs its own comparison below.
  for (std::string_view pattern : {"^(?:turn |switch )?(?:the )?(?:sound|audio) (on|off)$",
                                   "^(?:turn|switch) (on|off) (?:the )?(?:sound|audio)$"}) {
    if (auto g = re(pattern, transcript)) return VoiceCommand{Mute{sound, (*g)[0] == "off"}};
  }
  if (transcript == "volume off") return VoiceCommand{Mute{sound, true}};
  // No value means flip the current state; this phrase is the only one here that does so.
  if (transcript == "toggle mute") return VoiceCommand{Mute{sound, std::nullopt}};
  return std::nullopt;
}

// Rule 5.
std::optional<VoiceCommand> VoiceMatcher::toggle(std::string_view transcript) {
  // These patterns are static because they are assembled from settingGroup(), and once is enough.
  // The order of words decides the groups: wordFirst and verb have the state word in group 0 and
  // the setting in group 1, nameFirst and bare have them swapped, and flip has the setting alone.
  static const std::string wordFirst = "^(?:turn|switch|flip|put) (on|off) " + settingGroup() + "$";
  static const std::string nameFirst = "^(?:turn|switch|flip|put) " + settingGroup() + " (on|off)$";
  static const std::string bare = "^" + settingGroup() + " (on|off)$";
  static const std::string verb =
      "^(enable|disable|start|stop|activate|deactivate|begin|end) " + settingGroup() + "$";
  static const std::string flip = "^toggle " + settingGroup() + "$";
  // Any word not listed counts as off, which covers "off", "disable", "stop", "deactivate" and
  // "end". A new switching-on verb must be added both to the verb pattern and here, or it would
  // turn the setting off.
  auto isOn = [](std::string_view word) {
    return word == "on" || word == "enable" || word == "start" || word == "activate" ||
           word == "begin";
  };
  auto command = [](std::string_view name, std::optional<bool> on) -> std::optional<VoiceCommand> {
    if (auto toggle = setting(name)) return VoiceCommand{Toggle{*toggle, on}};
    return std::nullopt;
  };
  // For example "turn on the wifi" gives "on" and "wifi", hence Toggle{wifi, true}; "wifi off"
  // reaches the bare pattern with the groups the other way round and gives false.
  if (auto g = re(wordFirst, transcript)) return command((*g)[1], isOn((*g)[0]));
  if (auto g = re(nameFirst, transcript)) return command((*g)[0], isOn((*g)[1]));
  if (auto g = re(bare, transcript)) return command((*g)[0], isOn((*g)[1]));
  if (auto g = re(verb, transcript)) return command((*g)[1], isOn((*g)[0]));
  if (auto g = re(flip, transcript)) return command((*g)[0], std::nullopt);
  // These names say what is wanted by themselves, so without a verb they mean on rather than flip.
  // A bare "wifi" or "focus" matches nothing in this function.
  for (std::string_view phrase : {"keep awake", "caffeinate", "stay awake", "caffeine"}) {
    if (transcript == phrase) return VoiceCommand{Toggle{VoiceToggle::keepAwake, true}};
  }
  if (transcript == "meeting mode") return VoiceCommand{Toggle{VoiceToggle::meetingMode, true}};
  // Sentences about the computer sleeping are keep-awake requests in other words. "Dont" has no
  // apostrophe because that is the form the transcript is compared in.
  if (re("^(?:dont|do not) let (?:the |my )?(?:mac|computer|laptop|screen|macbook) "
         "(?:go to )?sleep$",
         transcript) ||
      re("^keep (?:the |my )?(?:mac|computer|laptop|screen|macbook) (?:awake|on|from sleeping)$",
         transcript)) {
    return VoiceCommand{Toggle{VoiceToggle::keepAwake, true}};
  }
  // Permission to sleep sets keep-awake explicitly off instead of flipping it, so repeating the
  // request gives the same command.
  if (re("^(?:let|allow) (?:the |my )?(?:mac|computer|laptop|screen|macbook) (?:to )?sleep"
         "(?: again)?$",
         transcript) ||
      re("^stop keeping (?:the |my )?(?:mac|computer|laptop|it) awake$", transcript)) {
    return VoiceCommand{Toggle{VoiceToggle::keepAwake, false}};
  }
  return std::nullopt;
}

// Rule 6.
std::optional<VoiceCommand> VoiceMatcher::window(std::string_view transcript) {
  // "snap the window to the left side" is consumed as the object " the window", then " to", " the"
  // and the placement "left side", giving leftHalf. The trailing " side" or " half" also accepts
  // combinations the table lacks, such as "snap top side", where "top" is captured.
  static const std::string snapPattern = "^snap" + std::string(kWindowObject) +
                                         "(?: to| on| onto)?(?: the)? " + placementGroup() +
                                         "(?: side| half)?$";
  // Here the placement must end the phrase, with no extra suffix. "throw this over to the other
  // screen" captures "other screen" and becomes nextDisplay.
  static const std::string movePattern =
      "^(?:move|put|send|throw|tile|push|place|shove|slide|drag)" + std::string(kWindowObject) +
      "(?: over)?(?: to| on| onto| into)?(?: the)? " + placementGroup() + "$";
  static const std::string windowPattern =
      "^(?:windows?|this window|the window)(?: to)?(?: the)? " + placementGroup() + "$";
  static const std::string maximizePattern =
      "^(?:maximize|max out|fill(?: the)? screen|make (?:it|the window|this window|this) "
      "(?:big|full size|fill the screen))" +
      std::string(kWindowObject) + "$";
  // Entering, leaving and toggling all share this pattern and lead to the single toggleFullScreen
  // action; the spoken direction is not captured.
  static const std::string fullscreenPattern =
      "^(?:go |make (?:it|the window|this window|this) |toggle |enter |exit |leave )?"
      "fullscreen(?: mode)?" +
      std::string(kWindowObject) + "$";
  using enum WindowAction;
  // All three patterns have the placement as their only capturing group, so group 0 serves for
  // each. "put it back" begins like a move but "back" is not a placement, so it passes on to the
  // restore phrases below.
  for (const std::string* pattern : {&snapPattern, &movePattern, &windowPattern}) {
    if (auto g = re(*pattern, transcript)) return snapTo((*g)[0]);
  }
  if (isBareLayout(transcript)) return snapTo(transcript);
  if (re(maximizePattern, transcript)) return VoiceCommand{Snap{maximize}};
  // This needs its own test because maximizePattern is anchored at the start and cannot match
  // "almost maximize". The object list here and in the next patterns repeats the wording of
  // kWindowObject, so a change to one should be carried to the others.
  if (re("^almost maximize(?: (?:the |this |my |that )?(?:window|it|this|that|app))?$",
         transcript)) {
    return VoiceCommand{Snap{almostMaximize}};
  }
  // A bare "center" is handled here, since isBareLayout() refuses names without "half", "third",
  // "corner" or "quarter".
  if (re("^center(?: (?:the |this |my |that )?(?:window|it|this|that|app))?$", transcript)) {
    return VoiceCommand{Snap{center}};
  }
  if (re(fullscreenPattern, transcript)) return VoiceCommand{Snap{toggleFullScreen}};
  // A plain "undo" or "undo that" counts as a window request too and restores the window.
  if (re("^(?:restore|unsnap|unmaximize)(?: (?:the |this |my |that )?(?:window|it|this|that|app))?"
         "(?: size)?$",
         transcript) ||
      re("^(?:put (?:it|the window|this window|that) back|undo(?: that| the snap| the last snap)?|"
         "move (?:it|the window) back)$",
         transcript)) {
    return VoiceCommand{Snap{restore}};
  }
  // "make it bigger" gets this far because maximizePattern, which accepts "make it big", must then
  // reach the end of the phrase or an object. Both "larger" and "bigger" give the larger action.
  if (auto g =
          re("^make (?:it|the window|this window|this) (smaller|larger|bigger)$", transcript)) {
    return VoiceCommand{Snap{(*g)[0] == "smaller" ? smaller : larger}};
  }
  return std::nullopt;
}

// Rule 7.
std::optional<VoiceCommand> VoiceMatcher::latest(std::string_view transcript) {
  // The noun chooses the item and group 0 the verb: "paste my last screenshot" yields the newest
  // screenshot with paste.
  static const std::string screenshotPattern =
      "^(paste|copy)" + std::string(kLatestMiddle) + " (?:screenshot|capture|screen grab)$";
  static const std::string copyPattern =
      "^(paste|copy)" + std::string(kLatestMiddle) +
      " (?:copy|clip|clipboard item|thing i copied|copied text|thing i copied)$";
  // The patterns let only "paste" or "copy" through, so whatever is not "paste" is "copy".
  auto verb = [](const std::string& word) {
    return word == "paste" ? VoiceLatestVerb::paste : VoiceLatestVerb::copy;
  };
  if (auto g = re(screenshotPattern, transcript)) {
    return VoiceCommand{Latest{VoiceLatest::screenshot, verb((*g)[0])}};
  }
  if (auto g = re(copyPattern, transcript)) {
    return VoiceCommand{Latest{VoiceLatest::copy, verb((*g)[0])}};
  }
  return std::nullopt;
}

// Rule 8.
std::optional<VoiceCommand> VoiceMatcher::timer(std::string_view transcript) {
  // The first pattern has the length before the noun ("set a 10 minute timer"), the second after
  // it ("timer for 10 minutes"). In both, the lazy group stops before the unit, so the number
  // parse sees just "10".
  for (std::string_view pattern :
       {"^(?:start |set )?(?:a |an )?(.+?)(?: minute| min| minutes)? timer$",
        "^(?:set |start )?(?:a )?timer(?: for)? (.+?)(?: minutes?| mins?)?$"}) {
    if (auto g = re(pattern, transcript)) {
      // Zero is refused, not raised to one, and the next pattern is tried. Long timers are cut to
      // 240 minutes, so 300 becomes 240.
      if (auto n = VoiceNumber::parse((*g)[0]); n && *n >= 1) {
        return VoiceCommand{Timer{std::min<std::int64_t>(*n, 240)}};
      }
    }
  }
  return std::nullopt;
}

// Rule 9.
std::optional<VoiceCommand> VoiceMatcher::calendar(std::string_view transcript) {
  // Each pattern covers the whole phrase, so near neighbours stay apart: "what meetings do i have
  // today" asks for the day, while "do i have any meetings today" is answered with the next event.
  if (re("^(?:whats on my calendar(?: today)?|what does my day look like|whats my day look like|"
         "hows my day(?: looking)?|what meetings do i have(?: today)?|what do i have today|"
         "whats on today|my schedule|whats my schedule(?: today)?)$",
         transcript)) {
    return VoiceCommand{Calendar{VoiceCalendarAsk::today}};
  }
  if (re("^(?:(?:whats|what is|whats up) next(?: on my calendar| today| for me)?|"
         "whats my next (?:meeting|call|event)|when is my next (?:meeting|call)|"
         "whens my next (?:meeting|call)|am i free(?: now)?|"
         "do i have (?:a |any )?meetings?(?: today| now)?)$",
         transcript)) {
    return VoiceCommand{Calendar{VoiceCalendarAsk::next}};
  }
  // A bare "join" is enough and is taken to mean the calendar's meeting.
  if (re("^(?:join|join (?:my|the|this) (?:meeting|call|zoom|meet|google meet|teams call|huddle)|"
         "join the next (?:meeting|call)|hop on (?:the|my) (?:call|meeting))$",
         transcript)) {
    return VoiceCommand{Calendar{VoiceCalendarAsk::join}};
  }
  return std::nullopt;
}

// Rule 10.
std::optional<VoiceCommand> VoiceMatcher::info(std::string_view transcript) {
  if (re("^(?:what time is it|whats the time|what is the time|the time|time|tell me the time|"
         "what time is it now)$",
         transcript)) {
    return VoiceCommand{Info{VoiceInfo::time}};
  }
  // "whats today" is a question about the date, whereas "whats on today" belongs to calendar().
  if (re("^(?:whats the date|what is the date|whats todays date|what day is it|what day is today|"
         "whats today|the date|todays date|what is today)$",
         transcript)) {
    return VoiceCommand{Info{VoiceInfo::date}};
  }
  if (re("^(?:hows my battery|how is my battery|how much battery(?: do i have)?(?: left)?|battery|"
         "battery level|whats my battery(?: at| level)?|how much charge(?: do i have)?(?: left)?|"
         "am i charging)$",
         transcript)) {
    return VoiceCommand{Info{VoiceInfo::battery}};
  }
  // Questions about the connection only report on it. "is the wifi on" does not reach the setting
  // through toggle(), whose patterns are anchored and do not accept a leading "is".
  if (re("^(?:am i (?:online|connected)|am i on (?:the )?(?:internet|wifi)|"
         "is (?:the )?(?:internet|wifi) (?:working|up|on)|what wifi am i on|which wifi am i on|"
         "whats my (?:wifi|connection)|do i have internet)$",
         transcript)) {
    return VoiceCommand{Info{VoiceInfo::network}};
  }
  return std::nullopt;
}

// Rule 11.
std::optional<VoiceCommand> VoiceMatcher::readAloud(std::string_view transcript) {
  // The command carries no payload, so "read the selection" and "read my clipboard" produce the
  // same value. The second alternative lets the object be left out, as in "read aloud".
  if (re("^(?:read (?:this|that|it|the selection|what i selected|my clipboard|the clipboard|"
         "what i copied)(?: out| to me| out loud| aloud)?|read (?:it |this |that )?"
         "(?:out loud|aloud|to me))$",
         transcript)) {
    return VoiceCommand{ReadAloud{}};
  }
  return std::nullopt;
}

// Rule 12. The name goes on as heard (normalised); the desktop program matches it against the
// user's shortcuts.
std::optional<VoiceCommand> VoiceMatcher::shortcut(std::string_view transcript) {
  // The name may follow the word "shortcut" or stand before it: "run my shortcut called resize
  // images" gives "resize images", and "run the backup shortcut" gives "backup". The optional
  // article and "called" or "named" are consumed outside the group so that they do not become part
  // of the name.
  for (std::string_view pattern :
       {"^(?:run|start|do) (?:the |my )?shortcut (?:called |named )?(.+)$",
        "^(?:run|start|do) (?:the |my )?(.+?) shortcut$"}) {
    if (auto g = re(pattern, transcript)) return VoiceCommand{Shortcut{(*g)[0]}};
  }
  return std::nullopt;
}

}  // namespace kelvo
