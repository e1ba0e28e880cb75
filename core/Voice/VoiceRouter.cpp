/*
 * Turns a spoken transcript into a model request and the model's answer back into typed commands,
 * along two routes. On the tool route, body builds the request from static tool tables, and
 * command looks a call up in those same tables, reads its arguments field by field and hands them
 * to the tool's maker. On the on-device route, onDevicePrompt wraps the transcript and commands
 * reads a plain-text reply line by line. The redaction returned by body has to reach command if
 * redacted arguments are to be restored. A call whose required fields do not all pass their checks
 * yields no command.
 */
#include "Voice/VoiceRouter.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "Platform/Numeric.h"
#include "Platform/Text.h"
#include "Voice/VoiceText.h"
#include "Voice/VoiceWeb.h"
#include "WindowLayout/WindowLayout.h"

namespace kelvo::VoiceRouterAPI {
using namespace VoiceCommandCase;

// The tool names spelled out here (open_app, snap_window, web_search) have to match the names in
// the tool table, since command looks a call up by exact name. A renamed tool needs its mention
// here changed too.
const std::string_view systemPrompt =
    "You turn one spoken command into tool calls for Kelvo, a Mac utility. "
    "The text comes from speech recognition: expect misheard words, missing punctuation and "
    "filler, and read it for what the person meant. "
    "Call every tool the request needs, in the order it was said, all in this one reply: Kelvo "
    "runs them one after another, so \"open Slack and snap it left\" is open_app, then "
    "snap_window (Kelvo waits for Slack to come to the front). "
    "\"This window\", \"it\" and \"this\" mean the front window or front app. "
    "Pass app names as the person would write them, fixing obvious mishearings (\"open lenear\" "
    "means Linear). "
    "\"Mute everything\" means mute the sound and every microphone. "
    "Never ask a question back. "
    "If no tool fits and it's a question you can answer from what you know (a fact, a quick "
    "explanation, an idea, a short line of writing), answer it yourself in one or two short "
    "sentences meant to be read aloud: plain words, no lists, no markdown. "
    "If it needs today's information (weather, news, scores, prices), call web_search. "
    "Otherwise reply with at most eight words saying what you can't do.";

// The reply format agrees with what commands reads: one command per line, at most the first six
// non-empty lines, and "none" as a line that is skipped. The forms have to stay ones that the
// matcher passed to commands understands.
const std::string_view onDeviceInstructions =
    "You rewrite a spoken request to a Mac into simple commands, one per line, using only these "
    "forms:\n"
    "open <app>\n"
    "quit <app>\n"
    "snap left | snap right | snap top | snap bottom | maximize | center | fullscreen | move to "
    "next display\n"
    "volume <0-100> | louder | quieter | mute | unmute | mute mic | unmute mic\n"
    "turn on <setting> | turn off <setting>   (settings: wifi, bluetooth, focus, keep awake, "
    "night shift, meeting mode)\n"
    "brightness <0-100>\n"
    "open clipboard | open screenshots | open recents | open command bar | open kelvo settings\n"
    "paste the latest screenshot | copy the latest screenshot | paste the last copy\n"
    "what's <math or conversion>   (e.g. what's 18 percent of 240, convert 30 euros to dollars, "
    "what time is it in Tokyo)\n"
    "open <website>   (e.g. open github)\n"
    "search youtube for <words> | directions to <place>\n"
    "what's next | what's on my calendar today | join my meeting | play | pause | next track | "
    "run shortcut <name>\n"
    "what time is it | what's the date | how's my battery | am I online | read this\n"
    "google <words>   (search the web)\n"
    "find <words>     (search Kelvo's screenshots, copies and files)\n"
    "start a <minutes> minute timer\n"
    "lock screen | show desktop | mission control | take a screenshot | pick a color\n"
    "Reply with the command lines only. If nothing fits, reply with: none";

namespace {

// ---- The tool table ---------------------------------------------------------------------------

// How a field is offered in the schema and read back from a call.
enum class Kind {
  text,       // a short text, trimmed; with `allowed`, one of those values
  integer,    // a whole number in [minimum, maximum]
  truth,      // true or false
  longText,   // a text kept as written, at most `limit` characters
  catalogue,  // a short text that must be one of the offered action ids
};

// Counted in characters as a reader sees them, after trimming, and applied to enumerated values
// and action ids too, since those are also read through shortText.
constexpr std::size_t kShortTextLimit = 200;

struct Field {
  std::string_view name;
  Kind kind = Kind::text;
  bool required = true;
  std::string_view description;
  std::vector<std::string_view> allowed;
  std::int64_t minimum = 0;
  std::int64_t maximum = 0;
  std::size_t limit = 0;
  // The blank test of a long text: spaces, tabs and line breaks (true), or spaces and tabs.
  bool blankIncludesNewlines = false;
};

// Only the member that fits the field's kind is filled in: text for text, longText and catalogue,
// number for integer, truth for truth. The others keep their defaults.
struct Value {
  std::string text;
  std::int64_t number = 0;
  bool truth = false;
};
// One read value per field of the tool, in the tool's field order.
using Values = std::vector<std::optional<Value>>;
using Maker = std::function<std::optional<VoiceCommand>(const Values&)>;

// A maker finds its values by position, so v[1] is the second entry of fields. Reordering fields,
// or inserting one before the end, means renumbering the indexes in that tool's maker.
struct Tool {
  std::string_view name;
  std::string description;
  std::vector<Field> fields;
  Maker make;
};

// The views end up in a static table, so toString has to return text that lives as long as the
// program, not a temporary string.
template <class E>
std::vector<std::string_view> rawValues(std::span<const E> cases) {
  std::vector<std::string_view> values;
  values.reserve(cases.size());
  for (E value : cases) values.push_back(toString(value));
  return values;
}

Field text(std::string_view name, std::string_view description = {}) {
  return Field{name, Kind::text, true, description, {}, 0, 0, 0, false};
}
Field choice(std::string_view name, std::vector<std::string_view> allowed) {
  return Field{name, Kind::text, true, {}, std::move(allowed), 0, 0, 0, false};
}
Field integer(std::string_view name, std::int64_t minimum, std::int64_t maximum) {
  return Field{name, Kind::integer, true, {}, {}, minimum, maximum, 0, false};
}
Field truth(std::string_view name) {
  return Field{name, Kind::truth, true, {}, {}, 0, 0, 0, false};
}
Field longText(std::string_view name, std::size_t limit, bool blankIncludesNewlines,
               std::string_view description = {}) {
  return Field{name, Kind::longText, true, description, {}, 0, 0, limit, blankIncludesNewlines};
}
Field optional(Field field) {
  field.required = false;
  return field;
}

// Dereferences without a test, so it may be used only for required fields: command gives up before
// calling the maker when one of those is missing. Optional fields have to be tested first, as
// draft_email does.
const std::string& textOf(const Values& v, std::size_t i) {
  return v[i]->text;
}

// A value read from an enumerated field is one of the raw values the table offers, all made
// by `toString`, so reading it back cannot fail; the fallback only keeps the compiler sure.
template <class E>
std::optional<VoiceCommand> with(std::optional<E> value,
                                 const std::function<VoiceCommand(E)>& make) {
  if (!value) return std::nullopt;
  return make(*value);
}

// Built once, on first use, and then only read; C++ makes the initialisation of a function-local
// static safe across threads. The order here is the order in which the tools are offered.
const std::vector<Tool>& fixedTools() {
  static const std::vector<Tool> table = [] {
    std::vector<Tool> t;
    t.push_back(
        {"open_app",
         "Open an app, or switch to it if it's already open.",
         {text("name", "The app's name, e.g. Slack")},
         [](const Values& v) -> std::optional<VoiceCommand> { return OpenApp{textOf(v, 0)}; }});
    t.push_back(
        {"quit_app",
         "Quit an app.",
         {text("name")},
         [](const Values& v) -> std::optional<VoiceCommand> { return QuitApp{textOf(v, 0)}; }});
    t.push_back({"snap_window",
                 "Move or resize the front window.",
                 {choice("layout", rawValues(WindowActionInfo::allCases()))},
                 [](const Values& v) {
                   return with<WindowAction>(windowActionFromString(textOf(v, 0)),
                                             [](WindowAction a) { return Snap{a}; });
                 }});
    t.push_back(
        {"set_volume",
         "Set the Mac's sound output volume in percent. Use change_volume for "
         "louder/quieter.",
         {integer("level", 0, 100)},
         [](const Values& v) -> std::optional<VoiceCommand> { return Volume{v[0]->number}; }});
    t.push_back({"change_volume",
                 "Make the sound louder (positive) or quieter (negative), in percent points. "
                 "Sound only, never the screen.",
                 {integer("by", -100, 100)},
                 [](const Values& v) -> std::optional<VoiceCommand> {
                   // The range -100 to 100 in the schema cannot leave out 0, so a step of 0, which
                   // would change nothing, is refused here.
                   if (v[0]->number == 0) return std::nullopt;
                   return VolumeStep{v[0]->number};
                 }});
    t.push_back({"set_mute",
                 "Mute or unmute the sound output, or every microphone.",
                 {choice("target", rawValues(VoiceMuteTargetInfo::allCases())), truth("muted")},
                 [](const Values& v) {
                   const bool on = v[1]->truth;
                   return with<VoiceMuteTarget>(voiceMuteTargetFromString(textOf(v, 0)),
                                                [on](VoiceMuteTarget target) {
                                                  return Mute{target, on};
                                                });
                 }});
    t.push_back({"set_setting",
                 "Turn a Mac setting on or off.",
                 {choice("setting", rawValues(VoiceToggleInfo::allCases())), truth("on")},
                 [](const Values& v) {
                   const bool on = v[1]->truth;
                   return with<VoiceToggle>(voiceToggleFromString(textOf(v, 0)),
                                            [on](VoiceToggle s) {
                                              return Toggle{s, on};
                                            });
                 }});
    t.push_back(
        {"set_brightness",
         "Set the display brightness to a percent. For a step brighter or darker, use "
         "run_action with media.brightnessUp or media.brightnessDown.",
         {integer("level", 0, 100)},
         [](const Values& v) -> std::optional<VoiceCommand> { return Brightness{v[0]->number}; }});
    t.push_back({"open_kelvo",
                 "Open a part of Kelvo.",
                 {choice("section", rawValues(VoiceSectionInfo::allCases()))},
                 [](const Values& v) {
                   return with<VoiceSection>(voiceSectionFromString(textOf(v, 0)),
                                             [](VoiceSection s) { return Open{s}; });
                 }});
    t.push_back({"use_latest",
                 "Paste or copy the newest screenshot, or the newest thing copied.",
                 {choice("item", rawValues(VoiceLatestInfo::allCases())),
                  choice("action", rawValues(VoiceLatestVerbInfo::allCases()))},
                 [](const Values& v) -> std::optional<VoiceCommand> {
                   auto item = voiceLatestFromString(textOf(v, 0));
                   auto verb = voiceLatestVerbFromString(textOf(v, 1));
                   if (!item || !verb) return std::nullopt;
                   return Latest{*item, *verb};
                 }});
    t.push_back(
        {"web_search",
         "Search Google: opens the results page in the browser. For anything to look "
         "up online.",
         {text("query")},
         [](const Values& v) -> std::optional<VoiceCommand> { return WebSearch{textOf(v, 0)}; }});
    t.push_back(
        {"search",
         "Search Kelvo's own index (apps, files, screenshots and copies) in its command "
         "bar. Not the web.",
         {text("query")},
         [](const Values& v) -> std::optional<VoiceCommand> { return Search{textOf(v, 0)}; }});
    t.push_back(
        {"start_timer",
         "Start a countdown timer.",
         {integer("minutes", 1, 240)},
         [](const Values& v) -> std::optional<VoiceCommand> { return Timer{v[0]->number}; }});
    t.push_back(
        {"quick_answer",
         "Answer a calculation, a unit or currency conversion, a time-zone or a date "
         "question in the island, written the way a calculator takes it: \"18% of "
         "240\", \"30 eur to usd\", \"5 mi to km\", \"time in Tokyo\", \"days until dec "
         "25\".",
         {text("query")},
         [](const Values& v) -> std::optional<VoiceCommand> { return QuickAnswer{textOf(v, 0)}; }});
    t.push_back({"open_website",
                 "Open a website by name or address in the browser: \"github\", "
                 "\"example.com\".",
                 {text("site")},
                 [](const Values& v) -> std::optional<VoiceCommand> {
                   // The address is worked out only to see whether there is one. The command
                   // carries the site as it was given, and a name that yields no address gives no
                   // command.
                   if (!VoiceWeb::siteURL(textOf(v, 0))) return std::nullopt;
                   return OpenSite{textOf(v, 0)};
                 }});
    t.push_back({"site_search",
                 "Search a site's own search.",
                 {choice("site", rawValues(VoiceSiteInfo::allCases())), text("query")},
                 [](const Values& v) -> std::optional<VoiceCommand> {
                   auto site = voiceSiteFromString(textOf(v, 0));
                   if (!site) return std::nullopt;
                   return SiteSearch{*site, textOf(v, 1)};
                 }});
    t.push_back(
        {"directions",
         "Directions in Apple Maps from here to a place.",
         {text("destination")},
         [](const Values& v) -> std::optional<VoiceCommand> { return Directions{textOf(v, 0)}; }});
    t.push_back({"calendar",
                 "next: say what's next on the calendar. today: say the rest of today's "
                 "meetings. join: open the call link of the meeting on now or about to start.",
                 {choice("ask", rawValues(VoiceCalendarAskInfo::allCases()))},
                 [](const Values& v) {
                   return with<VoiceCalendarAsk>(voiceCalendarAskFromString(textOf(v, 0)),
                                                 [](VoiceCalendarAsk a) { return Calendar{a}; });
                 }});
    t.push_back({"get_info",
                 "Say the time, the date, the battery level or whether the Mac is online.",
                 {choice("kind", rawValues(VoiceInfoInfo::allCases()))},
                 [](const Values& v) {
                   return with<VoiceInfo>(voiceInfoFromString(textOf(v, 0)),
                                          [](VoiceInfo k) { return Info{k}; });
                 }});
    t.push_back({"read_aloud",
                 "Read the selected text (or the last thing copied) out loud.",
                 {},
                 [](const Values&) -> std::optional<VoiceCommand> { return ReadAloud{}; }});
    t.push_back(
        {"run_shortcut",
         "Run a shortcut from the Shortcuts app by its name.",
         {text("name")},
         [](const Values& v) -> std::optional<VoiceCommand> { return Shortcut{textOf(v, 0)}; }});
    t.push_back(
        {"type_text",
         "Type text into the app in front, exactly as it should appear.",
         {longText("text", 4000, true)},
         [](const Values& v) -> std::optional<VoiceCommand> { return Dictate{textOf(v, 0)}; }});
    t.push_back({"post_slack",
                 "Post a message to a Slack channel. The person sees it and confirms before "
                 "it's sent.",
                 {text("channel", "Channel name without #"),
                  longText("message", 4000, false, "The message, written as they'd send it")},
                 [](const Values& v) -> std::optional<VoiceCommand> {
                   return Slack{textOf(v, 0), textOf(v, 1)};
                 }});
    t.push_back({"draft_email",
                 "Open a new email in the mail app, filled in but not sent.",
                 {optional(text("to", "An email address, or a name if that's all that was said")),
                  optional(text("subject")),
                  longText("body", 8000, false, "The email, written as they'd send it")},
                 [](const Values& v) -> std::optional<VoiceCommand> {
                   // The recipient and subject may be absent, and one that fails its check, such
                   // as a subject of 201 characters, counts as absent, so the email is still made
                   // without it. Only a missing or unusable body refuses the call.
                   Email email;
                   if (v[0]) email.to = v[0]->text;
                   if (v[1]) email.subject = v[1]->text;
                   email.body = textOf(v, 2);
                   return email;
                 }});
    t.push_back(
        {"ask_about_screen",
         "Look at the front window and answer: explain it, diagnose an error, summarize, "
         "translate, draft a reply, list action items, or answer a question about what's on "
         "screen. Use it whenever the request is about \"this\", \"here\" or the screen and "
         "isn't one of the other tools.",
         {choice("task", rawValues(VoiceScreenTaskInfo::allCases())),
          optional(text("question", "For task question: the question, as asked"))},
         [](const Values& v) -> std::optional<VoiceCommand> {
           auto task = voiceScreenTaskFromString(textOf(v, 0));
           if (!task) return std::nullopt;
           // A question sent along with another task is dropped. Task question without a usable
           // question text is refused, a rule the schema does not express, since it marks the
           // field as optional.
           if (*task != VoiceScreenTask::question) return AskScreen{*task, std::nullopt};
           if (!v[1]) return std::nullopt;
           return AskScreen{*task, v[1]->text};
         }});
    return t;
  }();
  return table;
}

// The 26th tool, offered with a non-empty catalogue; its description and allowed ids are
// filled in from the catalogue when offered.
const Tool& runAction() {
  // The allowed ids change with the catalogue, so this static entry holds only the opening words
  // of the description; tools appends the ids and titles to a copy.
  static const Tool tool{
      "run_action",
      "Run one of Kelvo's actions:",
      {Field{"id", Kind::catalogue, true, {}, {}, 0, 0, 0, false}},
      [](const Values& v) -> std::optional<VoiceCommand> { return Action{textOf(v, 0)}; }};
  return tool;
}

// Names are compared exactly. The pointer stays valid because the tables are static. run_action is
// found even when there is no catalogue; such a call then fails in read, where its id is not in
// the empty id set.
const Tool* toolNamed(std::string_view name) {
  for (const Tool& tool : fixedTools()) {
    if (tool.name == name) return &tool;
  }
  if (runAction().name == name) return &runAction();
  return nullptr;
}

// ---- Schemas -----------------------------------------------------------------------------------

JSONValue schemaOf(const Field& field, const std::vector<CatalogEntry>& sorted) {
  // The character limits are not written into the schema, so a model can exceed them without
  // breaking it; shortText and longTextOf enforce them when the call comes back.
  JSONValue::Object schema;
  switch (field.kind) {
    case Kind::integer:
      schema["type"] = "integer";
      schema["minimum"] = field.minimum;
      schema["maximum"] = field.maximum;
      break;
    case Kind::truth:
      schema["type"] = "boolean";
      break;
    case Kind::catalogue: {
      schema["type"] = "string";
      JSONValue::Array ids;
      for (const CatalogEntry& entry : sorted) ids.emplace_back(entry.id);
      schema["enum"] = std::move(ids);
      break;
    }
    case Kind::text:
    case Kind::longText:
      schema["type"] = "string";
      if (!field.allowed.empty()) {
        JSONValue::Array values;
        for (std::string_view value : field.allowed) values.emplace_back(value);
        schema["enum"] = std::move(values);
      }
      break;
  }
  if (!field.description.empty()) schema["description"] = field.description;
  return schema;
}

JSONValue definition(const Tool& tool, std::string_view description,
                     const std::vector<CatalogEntry>& sorted) {
  JSONValue::Object properties;
  JSONValue::Array required;
  for (const Field& field : tool.fields) {
    properties[field.name] = schemaOf(field, sorted);
    if (field.required) required.emplace_back(field.name);
  }
  return JSONValue::object({
      {"name", tool.name},
      {"description", description},
      {"eager_input_streaming", true},
      {"input_schema", JSONValue::object({{"type", "object"},
                                          {"properties", std::move(properties)},
                                          {"required", std::move(required)},
                                          {"additionalProperties", false}})},
  });
}

// ---- Reading a call ----------------------------------------------------------------------------

std::size_t characters(std::string_view text) {
  // In plain ASCII every byte is one character, so the grapheme count can be skipped. A carriage
  // return rules the shortcut out because CR LF is two bytes but a single grapheme.
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '\r';
  });
  return plain ? text.size() : text::graphemeCount(text);
}

std::optional<std::string> shortText(const JSONValue* value) {
  const std::string* s = value ? value->stringValue() : nullptr;
  if (s == nullptr) return std::nullopt;
  // Trimming comes before the length test, so surrounding blanks never count: 200 characters with
  // a line break after them pass, 201 do not. Blank text is treated like a missing value.
  std::string_view trimmed = text::trimWhitespaceAndNewlines(*s);
  if (trimmed.empty() || characters(trimmed) > kShortTextLimit) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::int64_t> wholeNumber(const JSONValue* value, std::int64_t minimum,
                                        std::int64_t maximum) {
  auto d = value ? value->doubleValue() : std::nullopt;
  // Numbers are read as doubles, so 40 and 40.0 both give 40, while 40.5 differs from its
  // truncation and is refused. Out-of-range numbers are refused, not clamped: a level of 101 gives
  // no command, not full volume.
  if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
  if (*d < static_cast<double>(minimum) || *d > static_cast<double>(maximum)) return std::nullopt;
  return numeric::checked<std::int64_t>(*d);
}

std::optional<std::string> longTextOf(const JSONValue* value, const Field& field) {
  const std::string* s = value ? value->stringValue() : nullptr;
  if (s == nullptr) return std::nullopt;
  std::string_view rest =
      field.blankIncludesNewlines ? text::trimWhitespaceAndNewlines(*s) : text::trimWhitespace(*s);
  // The trimmed view serves only the blank test. The limit counts the whole text, and the whole
  // text is returned, so leading spaces and closing line breaks survive: exactly 4000 characters
  // pass for type_text, 4001 do not.
  if (rest.empty() || characters(*s) > field.limit) return std::nullopt;
  return *s;
}

std::optional<Value> read(const JSONValue::Object& input, const Field& field,
                          const std::set<std::string>& catalogIDs) {
  auto member = input.find(field.name);
  const JSONValue* value = member == input.end() ? nullptr : &member->second;
  switch (field.kind) {
    case Kind::text: {
      auto s = shortText(value);
      if (!s) return std::nullopt;
      if (!field.allowed.empty() &&
          std::find(field.allowed.begin(), field.allowed.end(), *s) == field.allowed.end()) {
        return std::nullopt;
      }
      return Value{std::move(*s), 0, false};
    }
    case Kind::catalogue: {
      auto s = shortText(value);
      // The ids are those the caller passes in, so they have to be the set that was offered with
      // the request.
      if (!s || !catalogIDs.contains(*s)) return std::nullopt;
      return Value{std::move(*s), 0, false};
    }
    case Kind::integer: {
      auto n = wholeNumber(value, field.minimum, field.maximum);
      if (!n) return std::nullopt;
      return Value{{}, *n, false};
    }
    case Kind::truth: {
      auto b = value ? value->boolValue() : std::nullopt;
      if (!b) return std::nullopt;
      return Value{{}, 0, *b};
    }
    case Kind::longText: {
      auto s = longTextOf(value, field);
      if (!s) return std::nullopt;
      return Value{std::move(*s), 0, false};
    }
  }
  return std::nullopt;
}

// ---- On-device lines ---------------------------------------------------------------------------

bool isLineBreak(char32_t c) {
  return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' ||
         c == U'\u2029';
}

bool isDecoration(char32_t c) {
  // Markup a model may put round a command line. Used to trim the ends only, so a line reading -
  // "open example.com." becomes open example.com, with its inner dot kept.
  return c == U'-' || c == U'\u2022' || c == U'*' || c == U'`' || c == U'"' || c == U'\'' ||
         c == U'.' || c == U' ';
}

// Returns views into text, so the caller has to keep that text alive. Empty lines are dropped
// without counting towards most: "open Slack\r\n\nmute" gives two lines, since CR, LF and LF leave
// nothing between them.
std::vector<std::string_view> firstLines(std::string_view text, std::size_t most) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  std::size_t at = 0;
  while (at < text.size() && lines.size() < most) {
    // Remembers where this code point begins. Decoding moves the offset on, by three bytes for
    // U+2028, and the line has to end before the break, not after it.
    const std::size_t here = at;
    const char32_t c = text::nextCodePoint(text, at);
    if (!isLineBreak(c)) continue;
    if (here > start) lines.push_back(text.substr(start, here - start));
    start = at;
  }
  // Text after the last break has no break to close it, so it is added here, unless the limit was
  // already reached.
  if (lines.size() < most && start < text.size() && at >= text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

bool isWordCharacter(char32_t c) {
  return text::isLetterMarkOrNumber(c);
}

// What follows the first whole word `verb` (ASCII letters, any case) of `line`, or nothing.
std::optional<std::string_view> afterWord(std::string_view line, std::string_view verb) {
  // Only the line's letters are lowered, so verb has to be in lower case already. Bytes of
  // non-ASCII characters are 0x80 or above and never equal a letter, so a match cannot begin
  // inside a character. Adding on the left keeps the bound from wrapping when the line is shorter
  // than the verb.
  for (std::size_t at = 0; at + verb.size() <= line.size(); ++at) {
    bool same = true;
    for (std::size_t i = 0; i < verb.size() && same; ++i) {
      const char c = line[at + i];
      same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) == verb[i];
    }
    if (!same) continue;
    if (at > 0) {
      // The code point that ends just before `at`.
      std::size_t back = at - 1;
      while (back > 0 && (static_cast<unsigned char>(line[back]) & 0xC0) == 0x80) --back;
      // Decoding moves the offset it is given, so a copy is used. A letter, mark or digit just
      // before means the match is the tail of a longer word: in "Reopen it, open Notes" the first
      // "open" is passed over and the second gives " Notes".
      std::size_t from = back;
      if (isWordCharacter(text::nextCodePoint(line, from))) continue;
    }
    std::size_t after = at + verb.size();
    if (after < line.size()) {
      // The same test on the other side keeps "opens" and "opening" from counting as "open".
      std::size_t next = after;
      if (isWordCharacter(text::nextCodePoint(line, next))) continue;
    }
    return line.substr(after);
  }
  return std::nullopt;
}

// Takes whatever follows the verb as the app's name, without checking that such an app exists. The
// normal form only decides which verb it is; the name is cut from the cleaned line, so its
// spelling and letter case stay as the model wrote them.
std::optional<VoiceCommand> lenientApp(std::string_view cleaned) {
  const std::string normalized = VoiceText::normalize(cleaned);
  const bool opens = normalized.starts_with("open ");
  if (!opens && !normalized.starts_with("quit ")) return std::nullopt;
  const std::string_view verb = opens ? "open" : "quit";
  std::optional<std::string_view> rest;
  // Both "open " and "quit " are five characters long, so one prefix length serves both. For "Open
  // Visual Studio Code" the head lowers to "open " and the rest is "Visual Studio Code".
  const std::string head = text::lowercased(text::graphemePrefix(cleaned, 5));
  if (head == std::string(verb) + " ") {
    rest = cleaned.substr(text::graphemePrefix(cleaned, 5).size());
  } else {
    // Words ahead of the verb were dropped by the normal form ("Ok open Slack").
    rest = afterWord(cleaned, verb);
  }
  // There is no rest when the normal form starts with the verb but the line does not hold it as a
  // word of its own.
  if (!rest) return std::nullopt;
  std::string name(text::trim(*rest, [](char32_t c) { return c == U' ' || c == U'\t'; }));
  if (name.empty()) return std::nullopt;
  if (opens) return OpenApp{std::move(name)};
  return QuitApp{std::move(name)};
}

}  // namespace

// Offers the fixed tools in table order and run_action last. The catalogue is copied and sorted by
// id, so entries with distinct ids give the same list in whatever order they arrive.
JSONValue::Array tools(const std::vector<CatalogEntry>& catalog) {
  std::vector<CatalogEntry> sorted = catalog;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const CatalogEntry& a, const CatalogEntry& b) { return a.id < b.id; });
  JSONValue::Array list;
  list.reserve(fixedTools().size() + 1);
  for (const Tool& tool : fixedTools()) list.push_back(definition(tool, tool.description, sorted));
  // An empty catalogue would leave run_action with no id to choose, so it is not offered at all.
  if (!sorted.empty()) {
    std::string description = runAction().description;
    description += '\n';
    for (std::size_t i = 0; i < sorted.size(); ++i) {
      if (i > 0) description += '\n';
      description += sorted[i].id;
      description += ": ";
      description += sorted[i].title;
    }
    list.push_back(definition(runAction(), description, sorted));
  }
  return list;
}

Body body(std::string_view transcript, const std::optional<std::string>& frontApp,
          const std::vector<CatalogEntry>& catalog, bool thinking) {
  std::string user;
  // With Slack in front the message reads "Front app: Slack" and, on the next line, "Command: snap
  // it left". An absent or empty app name leaves out the first line.
  if (frontApp && !frontApp->empty()) {
    user += "Front app: ";
    user += *frontApp;
    user += '\n';
  }
  user += "Command: ";
  user += transcript;
  // Made over the finished message, so the app name and the transcript go through one redaction.
  // The tool list and system prompt are sent as they are.
  ReversibleRedaction redaction(user);

  // What changes with each command sits in the message, after the block marked for caching. The
  // system prompt is fixed and the tool list changes only with the catalogue, so repeated requests
  // can share the same beginning.
  JSONValue result = JSONValue::object({
      {"model", model},
      {"max_tokens", maxTokens},
      {"stream", true},
      {"system", JSONValue::array({JSONValue::object({
                     {"type", "text"},
                     {"text", systemPrompt},
                     {"cache_control", JSONValue::object({{"type", "ephemeral"}})},
                 })})},
      {"tools", tools(catalog)},
      {"tool_choice", JSONValue::object({{"type", "auto"}})},
      {"output_config", JSONValue::object({{"effort", effort}})},
      {"messages", JSONValue::array({JSONValue::object({
                       {"role", "user"},
                       {"content", redaction.text()},
                   })})},
  });
  if (!thinking) {
    // The thinking member is present only to switch thinking off; otherwise it is left out and the
    // service's own default applies.
    JSONValue::Object members = *result.objectValue();
    members["thinking"] = JSONValue::object({{"type", "disabled"}});
    result = JSONValue(std::move(members));
  }
  return Body{std::move(result), std::move(redaction)};
}

std::optional<VoiceCommand> command(std::string_view tool, std::string_view input,
                                    const std::set<std::string>& catalogIDs,
                                    const ReversibleRedaction* redaction) {
  const Tool* spec = toolNamed(tool);
  if (spec == nullptr) return std::nullopt;
  // Empty arguments stand for an empty object, so read_aloud, which has no fields, works without
  // any. A tool with required fields fails further down.
  const std::string bytes = input.empty() ? std::string("{}") : text::repairUTF8(input);
  std::optional<JSONValue> parsed = JSONValue::parse(bytes);
  if (!parsed || !parsed->isObject()) return std::nullopt;
  JSONValue::Object object = *parsed->objectValue();
  if (redaction != nullptr) {
    // Only the members' own strings are read as fields, so they are all that need restoring.
    for (auto& [key, value] : object) {
      // Restoring happens after parsing, so original text with quotes or backslashes cannot upset
      // the JSON, and before read, so limits, allowed values and catalogue ids are checked against
      // the restored text.
      if (const std::string* s = value.stringValue()) value = JSONValue(redaction->restore(*s));
    }
  }
  Values values;
  values.reserve(spec->fields.size());
  // One entry is added per field, empty ones included, so positions match the tool's fields. The
  // first required field that cannot be read ends the call, which is what lets makers use textOf
  // without a test.
  for (const Field& field : spec->fields) {
    values.push_back(read(object, field, catalogIDs));
    if (field.required && !values.back()) return std::nullopt;
  }
  return spec->make(values);
}

std::string onDevicePrompt(std::string_view transcript) {
  std::string prompt = "Request: ";
  prompt += transcript;
  return prompt;
}

// Reads the lines in order and keeps the commands that can be understood; an unreadable line is
// dropped without spoiling the rest, and an empty list means nothing fitted.
std::vector<VoiceCommand> commands(std::string_view reply, const VoiceMatcher& matcher,
                                   bool lenientApps) {
  // Has to outlive the loop, as each line is a view into it.
  const std::string repaired = text::repairUTF8(reply);
  std::vector<VoiceCommand> result;
  for (std::string_view line : firstLines(repaired, 6)) {
    // Two passes, because isDecoration includes the space but not the tab: blanks go first, then
    // bullets, quotes and closing full stops.
    std::string_view cleaned = text::trimWhitespace(line);
    cleaned = text::trim(cleaned, isDecoration);
    if (cleaned.empty() || text::lowercased(cleaned) == "none") continue;
    // The matcher is asked first and the lenient reading sees only lines it refused, so "open
    // clipboard" is not taken for an app when the matcher knows it.
    if (auto found = matcher.match(cleaned)) {
      result.push_back(std::move(*found));
      continue;
    }
    if (!lenientApps) continue;
    if (auto app = lenientApp(cleaned)) result.push_back(std::move(*app));
  }
  return result;
}

}  // namespace kelvo::VoiceRouterAPI
