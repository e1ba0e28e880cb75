#include "AI/BridgeSafety.h"

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include "Context/ContextPrivacy.h"

namespace kelvo::BridgeSafety {
namespace {

constexpr std::size_t maxKeyLength = 64;
constexpr const char* withheldNote = "Kelvo doesn't share this window's details.";

// Walks the user-perceived characters of UTF-8 text. `limit` stops the walk early; the
// result is the number of characters seen (at most `limit`) and the byte offset where the
// last of them ends.
std::pair<std::size_t, std::size_t> walkCharacters(std::string_view text, std::size_t limit) {
  if (text.empty() || limit == 0) return {0, 0};
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> it(
      icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status) || !it) {
    if (ut) utext_close(ut);
    // Without ICU's rules, count bytes: never more than the text holds.
    std::size_t n = std::min(limit, text.size());
    return {n, n};
  }
  it->setText(ut, status);
  std::size_t count = 0;
  std::size_t end = 0;
  it->first();
  for (int32_t next = it->next(); next != icu::BreakIterator::DONE && count < limit;
       next = it->next()) {
    ++count;
    end = static_cast<std::size_t>(next);
  }
  utext_close(ut);
  return {count, end};
}

std::size_t characterCount(std::string_view text) {
  return walkCharacters(text, SIZE_MAX).first;
}

std::string_view firstCharacters(std::string_view text, std::size_t n) {
  return text.substr(0, walkCharacters(text, n).second);
}

// The key in the form under which canonically equivalent keys compare equal.
std::string canonicalKey(const std::string& key) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return key;
  icu::UnicodeString normal = nfc->normalize(icu::UnicodeString::fromUTF8(key), status);
  if (U_FAILURE(status)) return key;
  std::string out;
  normal.toUTF8String(out);
  return out;
}

// Keeps tab, line feed and every scalar from U+0020 up except U+007F through U+009F.
// A byte that is not valid UTF-8 becomes U+FFFD.
std::string withoutControls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
      continue;
    }
    bool keep = c == 0x09 || c == 0x0A || (c >= 0x20 && !(c >= 0x7F && c <= 0x9F));
    if (keep) out.append(text.data() + start, static_cast<std::size_t>(i - start));
  }
  return out;
}

bool isLineBreak(UChar32 c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::size_t lineCount(std::string_view text) {
  std::size_t lines = 1;
  int32_t i = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (isLineBreak(c)) ++lines;
  }
  return lines;
}

// Carriage returns and line feeds (a pair as one) become "⏎", tabs "⇥".
std::string visible(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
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
  std::stable_sort(keys.begin(), keys.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::size_t examined = 0;
  for (const auto& [canonical, member] : keys) {
    if (examined++ >= maxSnippetValues) break;
    const std::string* text = member->second.stringValue();
    if (!text) continue;
    if (walkCharacters(member->first, maxKeyLength + 1).first > maxKeyLength) continue;
    std::string cleaned = withoutControls(*text);
    out[member->first] = std::string(firstCharacters(cleaned, maxSnippetValueLength));
  }
  return out;
}

std::string pasteApprovalDetail(const std::string& text, int preview) {
  std::size_t shownCount = preview > 0 ? static_cast<std::size_t>(preview) : 0;
  std::size_t lines = lineCount(text);
  std::size_t characters = characterCount(text);
  std::string seen = visible(text);
  std::string shown(firstCharacters(seen, shownCount));
  if (shown.size() < seen.size()) shown += "\u2026";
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
  bool allowed = allows ? allows(stringAt("bundle_id")) : false;
  if (allowed && !ContextPrivacy::isPrivateWindow(stringAt("window_title"))) return context;
  for (const char* key : {"window_title", "url", "document"}) context.erase(key);
  context.insert_or_assign("note", JSONValue(withheldNote));
  return context;
}

}  // namespace kelvo::BridgeSafety
