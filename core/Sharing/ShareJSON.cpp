/*
 * Turns the bytes of a share document into checked model values, and turns such values back into
 * JSON. Reading starts in document(), which tests size, encoding, format and version before it
 * hands each element of "items" to the function for its type. Those functions pull their fields
 * through a ShareReader, which pairs one JSON object with its path, so that an error names the
 * exact spot, as in "file.items[2].name". The first value that breaks a rule throws a ShareError
 * and ends the whole read, so no half-read document gets out. Writing goes the other way through a
 * visitor over the item's variant and checks no limits itself; its member names must stay the same
 * as the ones the readers ask for.
 */
#include "Sharing/ShareJSON.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "Launcher/ScriptCommand.h"
#include "Platform/Numeric.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Platform/Utf8.h"
#include "WindowLayoutExtras/CustomLayout.h"

namespace kelvo {

// ---- ShareReader ------------------------------------------------------------------------

namespace {

// Whether `text` holds more than `max` user-perceived characters. A text of at most `max`
// bytes cannot, which spares counting almost every value.
bool isBlank(std::string_view text) {
  // Line breaks are trimmed here as well as spaces, because multiline text arrives untrimmed and a
  // text of empty lines alone has to count as blank.
  return text::trimWhitespaceAndNewlines(text).empty();
}

}  // namespace

// An explicit null counts as a missing member, so the readers below need just one test for both.
// The pointer leads into the parsed JSON and not to a copy, so it holds only as long as that
// object does.
const JSONValue* ShareReader::value(std::string_view key) const {
  auto it = dict->find(key);
  if (it == dict->end() || it->second.isNull()) return nullptr;
  return &it->second;
}

// Joins the reader's own path and the key with a dot: "file" and "title" give "file.title". An
// empty key gives the path of the object itself, without a trailing dot.
std::string ShareReader::pathOf(std::string_view key) const {
  if (key.empty()) return path;
  std::string out;
  out.reserve(path.size() + 1 + key.size());
  out += path;
  out += '.';
  out += key;
  return out;
}

// Builds the error but does not throw it. Callers write "throw r.fail(...)", which lets the
// compiler see that the branch ends there.
ShareError ShareReader::fail(std::string_view key, std::string_view problem) const {
  return ShareError::invalid(pathOf(key), std::string(problem));
}

// Looks for characters that don't show or that change how the text around them is displayed. It
// has to run on parsed text: a JSON escape for U+0007 is plain ASCII in the file and becomes a
// control character only after parsing.
bool ShareReader::hasForbiddenScalars(std::string_view text, bool allowNewlines) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    const char32_t c = utf8::next(text, offset);
    if (c < 0x20) {
      // Tab, line feed and carriage return pass in multiline text only. In a single-line value
      // even a trailing line feed is refused, not trimmed away.
      if (allowNewlines && (c == 0x09 || c == 0x0A || c == 0x0D)) continue;
      return true;
    }
    if (c < 0x7F) continue;
    // What gets here is 0x7F or above, so this refuses DEL and the control block up to U+009F.
    if (c <= 0x9F) return true;
    // Zero-width characters, direction marks and the byte order mark. U+200D is left out of the
    // list and passes; joined emoji are built with it.
    if (c == 0x200B || c == 0x200C || c == 0x200E || c == 0x200F || c == 0xFEFF) return true;
    // This range and the next are the bidirectional embeddings, overrides and isolates, which can
    // make a text read in another order than it is stored.
    if (c >= 0x202A && c <= 0x202E) return true;
    if (c >= 0x2066 && c <= 0x2069) return true;
  }
  return false;
}

// Returns nullopt only when `optional` is set, so callers may dereference the result of a required
// read at once. A value of the wrong type, too long or with forbidden characters throws even when
// optional.
std::optional<std::string> ShareReader::string(std::string_view key, std::size_t max,
                                               bool multiline, bool optional,
                                               bool allowEmpty) const {
  const JSONValue* v = value(key);
  if (v == nullptr) {
    if (optional) return std::nullopt;
    throw fail(key, "missing");
  }
  const std::string* s = v->stringValue();
  if (s == nullptr) throw fail(key, "expected text");
  // The length is taken before trimming, so surrounding spaces count towards `max`.
  if (text::longerThan(*s, max)) {
    throw fail(key, "longer than " + std::to_string(max) + " characters");
  }
  if (hasForbiddenScalars(*s, multiline)) throw fail(key, "contains control characters");
  // Single-line text loses its outer spaces, while multiline text is kept as it came, since
  // indentation and final line breaks can matter in a prompt or a script.
  std::string_view kept = multiline ? std::string_view(*s) : text::trimWhitespace(*s);
  if (!isBlank(kept)) return std::string(kept);
  // For blank text `allowEmpty` is asked before `optional`: with both set the caller gets an empty
  // string, with `optional` alone it gets nullopt, and with neither the read fails.
  if (allowEmpty) return std::string();
  if (optional) return std::nullopt;
  throw fail(key, "empty");
}

std::optional<bool> ShareReader::boolean(std::string_view key, bool optional) const {
  const JSONValue* v = value(key);
  if (v == nullptr) {
    if (optional) return std::nullopt;
    throw fail(key, "missing");
  }
  std::optional<bool> b = v->boolValue();
  if (!b) throw fail(key, "expected true or false");
  return b;
}

// Both bounds are inclusive. The test for finite values comes first because a NaN would compare
// false with both bounds and slip through.
double ShareReader::number(std::string_view key, double lower, double upper) const {
  const JSONValue* v = value(key);
  if (v == nullptr) throw fail(key, "missing");
  std::optional<double> d = v->doubleValue();
  if (!d) throw fail(key, "expected a number");
  if (!std::isfinite(*d) || *d < lower || *d > upper) throw fail(key, "out of range");
  return *d;
}

// Numbers are read as doubles, so 3.0 is accepted as 3, while 3.5 fails as not whole. Both bounds
// are inclusive.
std::int64_t ShareReader::integer(std::string_view key, std::int64_t lower,
                                  std::int64_t upper) const {
  const JSONValue* v = value(key);
  if (v == nullptr) throw fail(key, "missing");
  std::optional<double> d = v->doubleValue();
  if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) throw fail(key, "expected a whole number");
  // Whole but beyond 64 bits (1e300, 2^63): out of range, without a cast that overflows.
  std::optional<std::int64_t> whole = numeric::checked<std::int64_t>(*d);
  if (!whole || *whole < lower || *whole > upper) throw fail(key, "out of range");
  return *whole;
}

// Gives a reader for each element, with its index in the path: the third of "items" under "file"
// is "file.items[2]". A missing optional list gives an empty result, but a list that is present
// must still meet `min` and `max`. The elements' own members are not looked at yet.
std::vector<ShareReader> ShareReader::objects(std::string_view key, std::size_t max, bool optional,
                                              std::size_t min) const {
  const JSONValue* v = value(key);
  if (v == nullptr) {
    if (optional) return {};
    throw fail(key, "missing");
  }
  const JSONValue::Array* list = v->arrayValue();
  if (list == nullptr) throw fail(key, "expected a list");
  if (list->size() > max) throw fail(key, "more than " + std::to_string(max) + " entries");
  if (list->size() < min) throw fail(key, "needs at least " + std::to_string(min));
  const std::string listPath = pathOf(key);
  std::vector<ShareReader> readers;
  readers.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    std::string elementPath = listPath + "[" + std::to_string(i) + "]";
    const JSONValue::Object* object = (*list)[i].objectValue();
    if (object == nullptr) throw ShareError::invalid(std::move(elementPath), "expected an object");
    readers.emplace_back(*object, std::move(elementPath));
  }
  return readers;
}

std::vector<std::string> ShareReader::strings(std::string_view key, std::size_t max,
                                              std::size_t each, bool optional) const {
  const JSONValue* v = value(key);
  if (v == nullptr) {
    if (optional) return {};
    throw fail(key, "missing");
  }
  const JSONValue::Array* list = v->arrayValue();
  if (list == nullptr) throw fail(key, "expected a list");
  if (list->size() > max) throw fail(key, "more than " + std::to_string(max) + " entries");
  std::vector<std::string> texts;
  texts.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const std::string* s = (*list)[i].stringValue();
    // The view points into the parsed string, and a non-string element gets an empty view instead
    // of a null dereference. The test below asks for null first for the same reason, and one bad
    // element fails the whole list.
    std::string_view trimmed = s ? text::trimWhitespace(*s) : std::string_view();
    if (s == nullptr || text::longerThan(*s, each) || hasForbiddenScalars(*s, false) ||
        trimmed.empty()) {
      throw ShareError::invalid(pathOf(key) + "[" + std::to_string(i) + "]", "expected short text");
    }
    texts.emplace_back(trimmed);
  }
  return texts;
}

// A missing object is no error and gives nullopt, but a value of another type throws. Callers can
// thus tell "not given" from "given wrongly".
std::optional<ShareReader> ShareReader::object(std::string_view key) const {
  const JSONValue* v = value(key);
  if (v == nullptr) return std::nullopt;
  const JSONValue::Object* object = v->objectValue();
  if (object == nullptr) throw fail(key, "expected an object");
  return ShareReader(*object, pathOf(key));
}

}  // namespace kelvo

// ---- ShareValidator: workspaces and scripts ------------------------------------------------

namespace kelvo {

namespace {

// Whether the whole of `text` matches `pattern`. A whole-text match, because ICU lets a
// searched "$" match before a final line separator (U+2028 passes the control test and the
// single-line trim). A search that runs out of time counts as no match.
bool matchesWhole(const Regex& pattern, std::string_view text) {
  return pattern.matchWhole(text).match.has_value();
}

// One leading character and up to 154 more make 155, the same limit that bundleID() passes to the
// reader. The static is compiled on first use and shared by later calls.
const Regex& bundleIDPattern() {
  static const Regex pattern("^[A-Za-z0-9][A-Za-z0-9._-]{0,154}$");
  return pattern;
}

std::string bundleID(const ShareReader& r) {
  std::string id = *r.string("bundleID", 155);
  if (!matchesWhole(bundleIDPattern(), id)) throw r.fail("bundleID", "not a bundle identifier");
  return id;
}

// The name an app or window takes when none is given: its bundle id, cut to the 120
// characters a name may have (an id may have 155), so that the record reads back unchanged
// once it is written out again. Bundle ids are ASCII: characters are bytes.
std::string nameFromBundleID(const std::string& id) {
  return id.substr(0, ShareLimits::maxShort);
}

// A missing or blank name becomes "Display", while both flags and all the measures are required.
// The position may be negative, since a display can lie to the left of or above the origin.
ShapeDisplay display(const ShareReader& r) {
  ShapeDisplay d;
  d.name = r.string("name", ShareLimits::maxShort, false, true).value_or("Display");
  d.builtin = *r.boolean("builtin");
  d.main = *r.boolean("main");
  d.width = r.integer("width", 200, 20000);
  d.height = r.integer("height", 200, 20000);
  d.x = r.integer("x", -60000, 60000);
  d.y = r.integer("y", -60000, 60000);
  return d;
}

// `displayCount` is the number of displays already read from the same workspace. A window refers
// to one by index, so with two displays 0 and 1 are valid and 2 is out of range.
ShapeWindow window(const ShareReader& r, std::size_t displayCount) {
  ShapeWindow w;
  w.bundleID = bundleID(r);
  // Without this test the upper bound below would be -1 and the user would read "out of range"
  // instead of the real reason.
  if (displayCount == 0) throw r.fail("display", "windows need a display");
  w.display = r.integer("display", 0, static_cast<std::int64_t>(displayCount) - 1);
  w.appName = r.string("appName", ShareLimits::maxShort, false, true)
                  .value_or(nameFromBundleID(w.bundleID));
  // The ranges are wider than the 0 to 1 of a shared layout, so a window that hangs over an edge
  // is still accepted. The lower bound of 0.01 keeps out windows without any area.
  w.x = r.number("x", -0.5, 1.5);
  w.y = r.number("y", -0.5, 1.5);
  w.width = r.number("width", 0.01, 2);
  w.height = r.number("height", 0.01, 2);
  return w;
}

AppRef app(const ShareReader& r) {
  AppRef a;
  a.bundleID = bundleID(r);
  a.name =
      r.string("name", ShareLimits::maxShort, false, true).value_or(nameFromBundleID(a.bundleID));
  return a;
}

}  // namespace

// The displays must be read before the windows, whose display index is checked against their
// number. The lists are optional, so a workspace may hold apps alone, but one with windows needs a
// display.
SharedWorkspace ShareValidator::workspace(const ShareReader& r) {
  SharedWorkspace w;
  w.name = *r.string("name", ShareLimits::maxName);
  for (const ShareReader& d : r.objects("displays", ShareLimits::maxDisplays, true)) {
    w.displays.push_back(display(d));
  }
  // One main display at most; a list with none marked is accepted.
  std::size_t mains = 0;
  for (const ShapeDisplay& d : w.displays) mains += d.main ? 1 : 0;
  if (mains > 1) throw r.fail("displays", "more than one main display");
  for (const ShareReader& window_ : r.objects("windows", ShareLimits::maxWindows, true)) {
    w.windows.push_back(window(window_, w.displays.size()));
  }
  for (const ShareReader& a : r.objects("apps", ShareLimits::maxApps, true)) {
    w.apps.push_back(app(a));
  }
  // Without a "parts" object the model's own defaults stay. With one, a flag left out counts as
  // on, except focus, which has to be asked for.
  if (std::optional<ShareReader> parts = r.object("parts")) {
    w.parts.displays = parts->boolean("displays", true).value_or(true);
    w.parts.windows = parts->boolean("windows", true).value_or(true);
    w.parts.audio = parts->boolean("audio", true).value_or(true);
    w.parts.focus = parts->boolean("focus", true).value_or(false);
    w.parts.apps = parts->boolean("apps", true).value_or(true);
  }
  w.audioOutput = r.string("audioOutput", ShareLimits::maxShort, false, true);
  w.audioInput = r.string("audioInput", ShareLimits::maxShort, false, true);
  // Kept as an optional so that "not given" stays distinct from false; the writer relies on this.
  w.focusOn = r.boolean("focusOn", true);
  return w;
}

// Checks the file name first, then the source from cheap tests to the full header parse. The
// parsed command is thrown away: only whether it parses matters here, and the source is kept as
// text.
SharedScript ShareValidator::script(const ShareReader& r) {
  static const Regex fileNamePattern("^[A-Za-z0-9][A-Za-z0-9 ._-]{0,63}$");
  SharedScript s;
  s.fileName = *r.string("fileName", 64);
  // The name becomes a file in the scripts folder: no separators, no leading dot, no "..",
  // and nothing after it (a trailing U+2028 would otherwise pass a searched "$").
  if (!matchesWhole(fileNamePattern, s.fileName) || s.fileName.find("..") != std::string::npos) {
    throw r.fail("fileName", "must be a plain file name");
  }
  s.source = *r.string("source", ShareLimits::maxScriptBytes, true);
  // string() counts characters, not bytes. A source of maxScriptBytes two-byte characters passes
  // there and is twice too large here.
  if (s.source.size() > ShareLimits::maxScriptBytes) throw r.fail("source", "larger than 16 KB");
  // The source was not trimmed, so a blank line or a space before the "#!/" is refused. The system
  // honours that line only at the very start of a file.
  if (!s.source.starts_with("#!/")) throw r.fail("source", "must start with a #! line");
  if (!ScriptCommand::parse(s.source, s.fileName)) {
    throw r.fail("source", "missing @raycast.title header");
  }
  return s;
}

}  // namespace kelvo

// ---- ShareValidator: the envelope and the other kinds ----------------------------------------

namespace kelvo {

// The order of the checks decides which error the user sees: size before any parsing, then
// encoding, then format, then version. JSON from elsewhere is thus reported as no share file, not
// as one with a bad version. Items are read last, and an empty list is refused.
ShareDocument ShareValidator::document(std::string_view bytes) {
  if (bytes.size() > ShareLimits::maxJSONBytes) throw ShareError::tooLarge("This file");
  // The parser would repair stray bytes into U+FFFD; a document that is not UTF-8 is no
  // share file at all.
  if (!utf8::isValid(bytes)) throw ShareError::notAnKelvoFile();
  // Nesting beyond the parser's depth cap (512) is a parse failure like any other.
  std::optional<JSONValue> root = JSONValue::parse(bytes);
  if (!root || !root->isObject()) throw ShareError::notAnKelvoFile();
  const JSONValue* format = (*root)["format"];
  if (format == nullptr || format->stringValue() == nullptr ||
      *format->stringValue() != ShareDocument::format) {
    throw ShareError::notAnKelvoFile();
  }
  const JSONValue* version = (*root)["version"];
  std::optional<double> number = version ? version->doubleValue() : std::nullopt;
  // A missing version and one such as 1.5 both end here, so the comparisons below deal with whole,
  // finite numbers only.
  if (!number || !std::isfinite(*number) || std::trunc(*number) != *number) {
    throw ShareError::invalid("file.version", "expected a whole number");
  }
  if (*number > static_cast<double>(ShareDocument::currentVersion)) {
    // Compared as a double first: a version beyond 64 bits shows as the largest one.
    throw ShareError::newerVersion(numeric::saturating<std::int64_t>(*number));
  }
  if (*number < 1) throw ShareError::invalid("file.version", "out of range");

  // This reader and those made from it look into `root`, so `root` has to live until the last item
  // is read. The model values own their strings and may outlive it.
  const ShareReader file(*root->objectValue(), "file");
  ShareDocument document;
  // Whatever accepted version was read, the result is stated as the current one, because that is
  // the form the model now holds.
  document.version = ShareDocument::currentVersion;
  document.title = file.string("title", ShareLimits::maxName, false, true);
  document.author = file.string("author", ShareLimits::maxName, false, true);
  document.created = file.string("created", 40, false, true);
  std::vector<ShareReader> items = file.objects("items", ShareLimits::maxItems, false, 1);
  document.items.reserve(items.size());
  for (const ShareReader& item : items) document.items.push_back(ShareValidator::item(item));
  return document;
}

// The kind picks both the validator and the alternative of the variant, which later decides how
// the item is written. A new kind needs a case here and an overload in ItemObject.
ShareItem ShareValidator::item(const ShareReader& r) {
  const std::string type = *r.string("type", 32);
  std::optional<ShareKind> kind = shareKindFromString(type);
  if (!kind) throw r.fail("type", "unknown item type");
  switch (*kind) {
    case ShareKind::claudeAction:
      return ShareItem{action(r)};
    case ShareKind::snippet:
      return ShareItem{snippet(r)};
    case ShareKind::snippetPack:
      return ShareItem{pack(r)};
    case ShareKind::windowLayout:
      return ShareItem{layout(r)};
    case ShareKind::workspace:
      return ShareItem{workspace(r)};
    case ShareKind::scriptCommand:
      return ShareItem{script(r)};
  }
  // Reached only if shareKindFromString() gives a kind that has no case above; such an item is
  // refused like an unknown type.
  throw r.fail("type", "unknown item type");
}

// Missing optional fields get usable values, so the result has at least one input and an icon.
SharedAction ShareValidator::action(const ShareReader& r) {
  static const Regex iconPattern("^[a-z0-9][a-z0-9.]{0,63}$");
  SharedAction a;
  a.title = *r.string("title", ShareLimits::maxName);
  a.instruction = *r.string("prompt", ShareLimits::maxPrompt, true);
  if (std::optional<std::string> format = r.string("outputFormat", 16, false, true)) {
    std::optional<ActionOutputFormat> known = actionOutputFormatFromString(*format);
    if (!known) throw r.fail("outputFormat", "unknown format");
    a.outputFormat = *known;
  }
  // The limit of two counts entries as written, before repeats are dropped: "text", "text" gives
  // one input, while "text", "text", "image" is already too long. The order of first appearance is
  // kept.
  for (const std::string& input : r.strings("inputs", 2, 8, true)) {
    std::optional<AIInputKind> kind = aiInputKindFromString(input);
    if (!kind) throw r.fail("inputs", "must be text or image");
    if (std::find(a.inputs.begin(), a.inputs.end(), *kind) == a.inputs.end()) {
      a.inputs.push_back(*kind);
    }
  }
  if (a.inputs.empty()) a.inputs.push_back(AIInputKind::text);
  a.icon = r.string("icon", 64, false, true).value_or("sparkles");
  // Runs after the default is filled in, so "sparkles" has to match the pattern too.
  if (!matchesWhole(iconPattern, a.icon)) throw r.fail("icon", "not a symbol name");
  a.hotkeySuggestion = r.string("hotkey", 16, false, true);
  if (a.hotkeySuggestion && !SharedAction::isValidHotkey(*a.hotkeySuggestion)) {
    throw r.fail("hotkey", "not a shortcut like \u2303\u2325F");
  }
  a.keywords = r.strings("keywords", ShareLimits::maxKeywords, 40, true);
  return a;
}

SharedSnippet ShareValidator::snippet(const ShareReader& r) {
  SharedSnippet s;
  s.name = *r.string("name", ShareLimits::maxName);
  s.body = *r.string("body", ShareLimits::maxBody, true);
  s.keyword = r.string("keyword", 32, false, true);
  // The reader has already trimmed the ends, so " sig " arrives as "sig" and passes, while "my
  // sig" is refused for the space inside.
  if (s.keyword && text::any(*s.keyword, text::isWhitespaceOrNewline)) {
    throw r.fail("keyword", "can't contain spaces");
  }
  return s;
}

// Each snippet goes through the same checks as one shared on its own, and its errors carry the
// path through the pack. One bad snippet or an empty list refuses the pack.
SharedSnippetPack ShareValidator::pack(const ShareReader& r) {
  SharedSnippetPack p;
  p.name = *r.string("name", ShareLimits::maxName);
  p.notes = r.string("notes", 500, true, true);
  std::vector<ShareReader> snippets =
      r.objects("snippets", ShareLimits::maxSnippetsPerPack, false, 1);
  p.snippets.reserve(snippets.size());
  for (const ShareReader& s : snippets) p.snippets.push_back(snippet(s));
  return p;
}

SharedLayout ShareValidator::layout(const ShareReader& r) {
  SharedLayout l;
  l.name = *r.string("name", ShareLimits::maxName);
  l.x = r.number("x", 0, 1);
  l.y = r.number("y", 0, 1);
  l.width = r.number("width", 0.05, 1);
  l.height = r.number("height", 0.05, 1);
  // A little slack for fractions that were rounded on the way: 1.0001 passes, 1.0002 not.
  if (l.x + l.width > 1.0001 || l.y + l.height > 1.0001) {
    throw r.fail("width", "extends past the screen");
  }
  if (std::optional<std::string> key = r.string("key", 1, false, true)) {
    // Lower-cased before the lookup and stored that way, so "F" and "f" are the same key and
    // compare equal with the lower-cased keys an import checks against.
    std::string lower = text::lowercased(*key);
    const auto keys = LeaderKeys::keys();
    if (std::find(keys.begin(), keys.end(), lower) == keys.end()) {
      throw r.fail("key", "not a leader key");
    }
    l.key = std::move(lower);
  }
  return l;
}

}  // namespace kelvo

// ---- ShareJSON ------------------------------------------------------------------------------

namespace kelvo {

namespace {

using Object = JSONValue::Object;

// An absent value leaves the member out instead of writing null. The reader treats both alike, so
// it comes back as nullopt.
void putOptional(Object& o, std::string_view key, const std::optional<std::string>& value) {
  if (value) o.insert_or_assign(key, JSONValue(*value));
}

JSONValue texts(const std::vector<std::string>& values) {
  JSONValue::Array list;
  list.reserve(values.size());
  for (const std::string& v : values) list.emplace_back(v);
  return JSONValue(std::move(list));
}

// Shared by single snippets and those inside a pack, so both have the same members. The "type"
// member is not set here, as pack entries carry none.
Object snippetObject(const SharedSnippet& s) {
  Object o;
  o.insert_or_assign("body", JSONValue(s.body));
  putOptional(o, "keyword", s.keyword);
  o.insert_or_assign("name", JSONValue(s.name));
  return o;
}

// The visitor for the item's variant. It adds members to an object the caller owns, which already
// holds "type", so no overload may write a member of that name. An alternative without an overload
// fails to compile.
struct ItemObject {
  Object& o;

  void operator()(const SharedAction& a) const {
    o.insert_or_assign("title", JSONValue(a.title));
    o.insert_or_assign("prompt", JSONValue(a.instruction));
    o.insert_or_assign("outputFormat", JSONValue(toString(a.outputFormat)));
    JSONValue::Array inputs;
    for (AIInputKind kind : a.inputs) inputs.emplace_back(toString(kind));
    o.insert_or_assign("inputs", JSONValue(std::move(inputs)));
    o.insert_or_assign("icon", JSONValue(a.icon));
    putOptional(o, "hotkey", a.hotkeySuggestion);
    if (!a.keywords.empty()) o.insert_or_assign("keywords", texts(a.keywords));
  }
  void operator()(const SharedSnippet& s) const {
    // The members are moved out of a temporary object that lives until the loop ends. insert()
    // leaves members already present, such as "type", as they are.
    for (auto& member : snippetObject(s)) o.insert(std::move(member));
  }
  void operator()(const SharedSnippetPack& p) const {
    o.insert_or_assign("name", JSONValue(p.name));
    putOptional(o, "notes", p.notes);
    JSONValue::Array snippets;
    snippets.reserve(p.snippets.size());
    for (const SharedSnippet& s : p.snippets) snippets.emplace_back(snippetObject(s));
    o.insert_or_assign("snippets", JSONValue(std::move(snippets)));
  }
  void operator()(const SharedLayout& l) const {
    o.insert_or_assign("name", JSONValue(l.name));
    o.insert_or_assign("x", JSONValue(l.x));
    o.insert_or_assign("y", JSONValue(l.y));
    o.insert_or_assign("width", JSONValue(l.width));
    o.insert_or_assign("height", JSONValue(l.height));
    putOptional(o, "key", l.key);
  }
  void operator()(const SharedWorkspace& w) const {
    o.insert_or_assign("name", JSONValue(w.name));
    JSONValue::Array displays;
    for (const ShapeDisplay& d : w.displays) {
      Object display;
      display.insert_or_assign("name", JSONValue(d.name));
      display.insert_or_assign("builtin", JSONValue(d.builtin));
      display.insert_or_assign("main", JSONValue(d.main));
      display.insert_or_assign("width", JSONValue(d.width));
      display.insert_or_assign("height", JSONValue(d.height));
      display.insert_or_assign("x", JSONValue(d.x));
      display.insert_or_assign("y", JSONValue(d.y));
      displays.emplace_back(std::move(display));
    }
    o.insert_or_assign("displays", JSONValue(std::move(displays)));
    JSONValue::Array windows;
    for (const ShapeWindow& w_ : w.windows) {
      Object window;
      window.insert_or_assign("bundleID", JSONValue(w_.bundleID));
      window.insert_or_assign("appName", JSONValue(w_.appName));
      window.insert_or_assign("display", JSONValue(w_.display));
      window.insert_or_assign("x", JSONValue(w_.x));
      window.insert_or_assign("y", JSONValue(w_.y));
      window.insert_or_assign("width", JSONValue(w_.width));
      window.insert_or_assign("height", JSONValue(w_.height));
      windows.emplace_back(std::move(window));
    }
    o.insert_or_assign("windows", JSONValue(std::move(windows)));
    putOptional(o, "audioOutput", w.audioOutput);
    putOptional(o, "audioInput", w.audioInput);
    // Tests whether a value is there, not whether it is true: a focus state of false is written as
    // false, and only an unset one is left out.
    if (w.focusOn) o.insert_or_assign("focusOn", JSONValue(*w.focusOn));
    JSONValue::Array apps;
    for (const AppRef& a : w.apps) {
      Object app;
      app.insert_or_assign("bundleID", JSONValue(a.bundleID));
      app.insert_or_assign("name", JSONValue(a.name));
      apps.emplace_back(std::move(app));
    }
    o.insert_or_assign("apps", JSONValue(std::move(apps)));
    // All five flags are written, even those equal to the defaults, so the result does not depend
    // on what a reader assumes for a missing flag.
    Object parts;
    parts.insert_or_assign("displays", JSONValue(w.parts.displays));
    parts.insert_or_assign("windows", JSONValue(w.parts.windows));
    parts.insert_or_assign("audio", JSONValue(w.parts.audio));
    parts.insert_or_assign("focus", JSONValue(w.parts.focus));
    parts.insert_or_assign("apps", JSONValue(w.parts.apps));
    o.insert_or_assign("parts", JSONValue(std::move(parts)));
  }
  void operator()(const SharedScript& s) const {
    o.insert_or_assign("fileName", JSONValue(s.fileName));
    o.insert_or_assign("source", JSONValue(s.source));
  }
};

}  // namespace

// Sets "type" first and lets the visitor add the rest to the same object. The text comes from the
// item's kind, and item() reads it back to choose the validator.
JSONValue ShareJSON::object(const ShareItem& item) {
  Object o;
  o.insert_or_assign("type", JSONValue(toString(item.kind())));
  std::visit(ItemObject{o}, item.value);
  return JSONValue(std::move(o));
}

JSONValue ShareJSON::object(const ShareDocument& document) {
  Object o;
  o.insert_or_assign("format", JSONValue(ShareDocument::format));
  o.insert_or_assign("version", JSONValue(document.version));
  putOptional(o, "title", document.title);
  putOptional(o, "author", document.author);
  putOptional(o, "created", document.created);
  JSONValue::Array items;
  items.reserve(document.items.size());
  // Calls the overload for a single item, not this function again. The order of the items is kept,
  // which matters because an import identifies entries by their position.
  for (const ShareItem& item : document.items) items.push_back(object(item));
  o.insert_or_assign("items", JSONValue(std::move(items)));
  return JSONValue(std::move(o));
}

}  // namespace kelvo
