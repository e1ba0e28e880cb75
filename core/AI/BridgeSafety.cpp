/*
 * Decides what a bridge request may do and what it may reveal: it cleans the values sent for a
 * paste, builds the text a user approves, compares process ids before pasting and strips window
 * details from a report. The four public functions don't call one another and share no mutable
 * state. Each builds its result from its arguments; an absent process id refuses the paste, and an
 * empty predicate withholds the window details.
 */
#include "AI/BridgeSafety.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "Context/ContextPrivacy.h"
#include "Platform/Text.h"

namespace kelvo::BridgeSafety {
namespace {

constexpr std::size_t maxKeyLength = 64;
constexpr const char* withheldNote = "Kelvo doesn't share this window's details.";

// The key in the form under which canonically equivalent keys compare equal.
std::string canonicalKey(const std::string& key) {
  return text::nfc(key);
}

// Keeps tab, line feed and every scalar from U+0020 up except U+007F through U+009F.
// A byte that is not valid UTF-8 becomes U+FFFD.
std::string withoutControls(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  std::size_t i = 0;
  while (i < value.size()) {
    char32_t c = text::nextCodePoint(value, i);
    // A carriage return is dropped too, so a CR LF pair comes out as a single line feed.
    bool keep = c == 0x09 || c == 0x0A || (c >= 0x20 && !(c >= 0x7F && c <= 0x9F));
    if (keep) text::appendUTF8(out, c);
  }
  return out;
}

std::size_t lineCount(std::string_view value) {
  return 1 + text::count(value, text::isNewline);
}

// Carriage returns and line feeds (a pair as one) become "⏎", tabs "⇥".
std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Going byte by byte is enough: in UTF-8 the bytes of longer characters are 0x80 or above and
    // can't match CR, LF or tab.
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\u23CE";
      ++i;
    } else if (c == '\r' || c == '\n') {
      out += "\u23CE";
    } else if (c == '\t') {
      out += "\u21E5";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::map<std::string, std::string> snippetValues(const JSONValue* values) {
  std::map<std::string, std::string> out;
  const JSONValue::Object* object = values ? values->objectValue() : nullptr;
  if (!object) return out;
  std::vector<std::pair<std::string, const JSONValue::Object::value_type*>> keys;
  keys.reserve(object->size());
  for (const auto& member : *object) keys.emplace_back(canonicalKey(member.first), &member);
  // Sorting by canonical form makes the cut-off below independent of how accents are encoded;
  // stability keeps canonically equal keys in the order the object lists them.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t examined = 0;
  for (const auto& [canonical, member] : keys) {
    if (examined++ >= maxSnippetValues) break;
    const std::string* text = member->second.stringValue();
    if (!text) continue;
    if (text::graphemeCount(member->first) > maxKeyLength) continue;
    std::string cleaned = withoutControls(*text);
    // Stored under the key as it was sent, so two canonically equal spellings stay separate
    // entries. Cleaning comes before the cut, so removed characters use up none of the allowance.
    out[member->first] = std::string(text::graphemePrefix(cleaned, maxSnippetValueLength));
  }
  return out;
}

std::string pasteApprovalDetail(const std::string& text, int preview) {
  std::size_t shownCount = preview > 0 ? static_cast<std::size_t>(preview) : 0;
  std::size_t lines = lineCount(text);
  std::size_t characters = text::graphemeCount(text);
  std::string seen = visible(text);
  std::string shown(text::graphemePrefix(seen, shownCount));
  // The shown text is a prefix of the full one, so fewer bytes means something was cut.
  if (shown.size() < seen.size()) shown += "\u2026";
  // With a preview of 5, "abc" returns here unchanged, while "abcdefgh" goes on to give "abcde…"
  // and, on the next line, "(1 line, 8 characters)".
  if (lines == 1 && characters <= shownCount) return shown;
  shown += "\n(";
  shown += std::to_string(lines);
  shown += lines == 1 ? " line, " : " lines, ";
  shown += std::to_string(characters);
  shown += " characters";
  if (lines >= 2) shown += ", includes line breaks";
  shown += ")";
  return shown;
}

PasteDecision pasteDecision(std::optional<std::int32_t> askedPID,
                            std::optional<std::int32_t> frontPID, const std::string& askedApp) {
  // Two absent ids would compare equal as optionals, so presence is tested first.
  if (askedPID && frontPID && *askedPID == *frontPID) return Paste{};
  return Refuse{askedApp + " is no longer the front app, so nothing was pasted. Ask again from " +
                askedApp + "."};
}

JSONValue::Object filterFrontmost(
    JSONValue::Object context,
    const std::function<bool(const std::optional<std::string>& bundleID)>& allows) {
  auto stringAt = [&](std::string_view key) -> std::optional<std::string> {
    auto it = context.find(key);
    if (it == context.end()) return std::nullopt;
    if (const std::string* s = it->second.stringValue()) return *s;
    return std::nullopt;
  };
  // Calling an empty function would throw, so it counts as a refusal. A missing or non-string
  // bundle_id reaches the predicate as nullopt.
  bool allowed = allows ? allows(stringAt("bundle_id")) : false;
  if (allowed && !ContextPrivacy::isPrivateWindow(stringAt("window_title"))) return context;
  // Other keys, bundle_id among them, stay in the report. Erasing an absent key does nothing, and
  // a note already present is overwritten.
  for (const char* key : {"window_title", "url", "document"}) context.erase(key);
  context.insert_or_assign("note", JSONValue(withheldNote));
  return context;
}

}  // namespace kelvo::BridgeSafety
