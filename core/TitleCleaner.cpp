/*
 * Reduces a screenshot title to the words that describe its content, and looks for a replacement
 * when none are left. `clean` normalises the app names, lets `strip` peel lead-ins, names and
 * suffixes off in rounds, and asks `isGeneric` whether the rest says anything; if not, it tries
 * the recognised lines and then the title without its lead-in. Matching is done on lower-cased
 * text, but cuts are made in the original, so the case of the kept words survives. The migration
 * sends stored records through the same path and sets its flag only after the titles are written.
 */
#include "TitleCleaner.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "Naming.h"
#include "Platform/Text.h"
#include "Stores/ScreenshotStore.h"

namespace kelvo {
namespace {

using WordSet = std::unordered_set<std::string_view>;

// `stripLeadIns` takes the first entry that fits, so a longer phrase must stand before its own
// beginning: with "screenshot" ahead of "screenshot of", "Screenshot of Login" would become "of
// Login". Entries must be lower case, as they are compared with lower-cased text.
constexpr std::array<std::string_view, 21> kLeadIns = {"this is a screenshot of",
                                                       "this screenshot shows",
                                                       "a screenshot of",
                                                       "screenshot of",
                                                       "screen shot of",
                                                       "screen capture of",
                                                       "screen grab of",
                                                       "screengrab of",
                                                       "capture of",
                                                       "snapshot of",
                                                       "an image of",
                                                       "image of",
                                                       "a picture of",
                                                       "picture of",
                                                       "photo of",
                                                       "screenshot showing",
                                                       "screenshot shows",
                                                       "image showing",
                                                       "screenshot from",
                                                       "screenshot",
                                                       "screen shot"};

constexpr std::array<std::string_view, 14> kKnownApps = {
    "google chrome", "chrome", "safari", "firefox", "microsoft edge", "brave browser",
    "slack",         "finder", "iterm",  "iterm2",  "xcode",          "visual studio code",
    "vs code",       "vscode"};

// The leading blank makes the word stand alone and requires something before it, so a title that
// is only "Screenshot" is not matched here.
constexpr std::array<std::string_view, 4> kScreenshotSuffixes = {" screenshot", " screen shot",
                                                                 " screen capture", " screengrab"};

// The blanks belong to the separators: "Budget - Slack" loses its ending, while a hyphenated
// "budget-slack" stays whole.
constexpr std::array<std::string_view, 9> kSuffixSeparators = {
    " in ", " on ", " from ", " via ", " - ", " \u2013 ", " \u2014 ", " | ", ": "};

const WordSet& articles() {
  static const WordSet set = {"a", "an", "the"};
  return set;
}

const WordSet& prepositions() {
  static const WordSet set = {"on",   "of",   "for", "in", "about", "to",
                              "with", "from", "and", "at", "by"};
  return set;
}

// The lone "s" is what `words` leaves of a possessive: "Slack's" splits into "slack" and "s".
const WordSet& filler() {
  static const WordSet set = {"a",    "an",      "the",   "of",         "in",  "on",
                              "at",   "for",     "from",  "with",       "and", "to",
                              "by",   "showing", "shows", "displaying", "my",  "your",
                              "this", "that",    "some",  "new",        "s"};
  return set;
}

// Used in two ways: these words do not make a title meaningful, and in `dropPrefix` one of them
// after a well-known app name shows that the name is only a label.
const WordSet& mediumWords() {
  static const WordSet set = {"screenshot", "screenshots", "screen",    "shot",    "capture",
                              "captured",   "image",       "images",    "picture", "photo",
                              "snapshot",   "untitled",    "unknown",   "window",  "windows",
                              "page",       "webpage",     "web",       "website", "site",
                              "tab",        "tabs",        "browser",   "view",    "display",
                              "app",        "application", "interface", "ui",      "desktop",
                              "screengrab", "misc",        "something", "stuff",   "item"};
  return set;
}

// These count as empty in `isGeneric` but not in the last check of `clean`, so a title like
// "Conversation" is still returned when nothing better turns up.
const WordSet& weakWords() {
  static const WordSet set = {"content", "text",     "conversation", "chat",
                              "message", "messages", "document",     "file"};
  return set;
}

bool inQuoteTrimSet(char32_t c) {
  switch (c) {
    case U'"':
    case U'\'':
    case U'\u201C':
    case U'\u201D':
    case U'\u2018':
    case U'\u2019':
    case U'`':
    case U'.':
      return true;
    default:
      return text::isWhitespaceOrNewline(c);
  }
}

bool inSeparatorTrimSet(char32_t c) {
  switch (c) {
    case U':':
    case U';':
    case U',':
    case U'-':
    case U'\u2013':
    case U'\u2014':
    case U'|':
    case U'\u00B7':
    case U'\u2022':
      return true;
    default:
      return text::isWhitespaceOrNewline(c);
  }
}

bool isNameSeparator(char32_t c) {
  return c == U':' || c == U'-' || c == U'\u2013' || c == U'\u2014' || c == U'|' || c == U',';
}

// Marks count so that a letter followed by a combining accent is not taken for the end of a word.
bool continuesWord(char32_t c) {
  return text::isLetter(c) || text::isMark(c) || text::isNumber(c);
}

std::string lowerCodePoint(char32_t c) {
  if (c < 0x80) {
    char ch = static_cast<char>(c);
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return std::string(1, ch);
  }
  std::string one;
  text::appendUTF8(one, c);
  return text::lowercased(one);
}

// The byte offset in `text` right after a prefix whose lower-cased form is `lowerPrefix`.
std::optional<size_t> lowerPrefixEnd(std::string_view text, std::string_view lowerPrefix) {
  // `lowered` grows by code points while `offset` counts bytes of the original, because
  // lower-casing can change the byte length. Callers can therefore cut the original text at the
  // result.
  std::string lowered;
  size_t offset = 0;
  while (lowered.size() < lowerPrefix.size()) {
    if (offset >= text.size()) return std::nullopt;
    lowered += lowerCodePoint(text::nextCodePoint(text, offset));
    if (lowered.size() <= lowerPrefix.size() && lowerPrefix.substr(0, lowered.size()) != lowered) {
      return std::nullopt;
    }
  }
  // The last code point may lower-case to more bytes than the prefix had left, so reaching the
  // length does not yet mean a match.
  if (lowered != lowerPrefix) return std::nullopt;
  return offset;
}

// The byte offset in `text` where a suffix whose lower-cased form is `lowerSuffix` starts.
// Walks back from the end, so a mismatch costs only the code points it looked at.
std::optional<size_t> lowerSuffixStart(std::string_view text, std::string_view lowerSuffix) {
  std::string lowered;  // the lower-cased tail
  size_t end = text.size();
  while (lowered.size() < lowerSuffix.size()) {
    if (end == 0) return std::nullopt;
    size_t start = end - 1;
    // Steps back over UTF-8 continuation bytes, at most three, to the start of the last code
    // point: for an en dash (E2 80 93) from 93 to E2.
    while (start > 0 && end - start < 4 &&
           (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
      --start;
    }
    size_t offset = start;
    char32_t c = text::nextCodePoint(text.substr(0, end), offset);
    if (offset != end) {  // an ill-formed tail: step back one byte at a time
      start = end - 1;
      c = text::kReplacementCharacter;
    }
    lowered.insert(0, lowerCodePoint(c));
    end = start;
    if (lowered.size() <= lowerSuffix.size() &&
        lowerSuffix.substr(lowerSuffix.size() - lowered.size()) != lowered) {
      return std::nullopt;
    }
  }
  if (lowered != lowerSuffix) return std::nullopt;
  return end;
}

bool nextIsWordCharacter(std::string_view text, size_t offset) {
  if (offset >= text.size()) return false;
  return continuesWord(text::nextCodePoint(text, offset));
}

std::string_view firstWord(std::string_view collapsed) {
  return collapsed.substr(0, collapsed.find(' '));
}

// Separators go first, then `collapse` removes quotes and full stops, so `: "Inbox"` becomes
// `Inbox`.
std::string trimmedAndCollapsed(std::string_view text) {
  return TitleCleaner::collapse(text::trim(text, inSeparatorTrimSet));
}

// Longest first, so that a name is tried before a shorter one it begins with: "Visual Studio"
// ahead of "Visual Studio Code" would leave "Code" in the title. The stable sort keeps the given
// order among names of equal length.
std::vector<std::string> lowerNamesByLength(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    std::string lower = text::lowercased(name);
    if (!lower.empty()) out.push_back(std::move(lower));
  }
  std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    return text::graphemeCount(a) > text::graphemeCount(b);
  });
  return out;
}

// The first name that fits as a whole word decides the result; later names are not tried. With
// `labelOnly` the name goes only if a possessive or a separator directly follows it, or the next
// word is a medium word: "Safari: Recipes" becomes "Recipes" and "Safari window" becomes "window",
// but "Safari Recipes" stays.
std::string dropPrefix(const std::string& text, const std::vector<std::string>& names,
                       bool labelOnly) {
  for (const auto& name : names) {
    auto end = lowerPrefixEnd(text, name);
    // "iterm" must not match the start of "iTerm2", where the digit continues the word.
    if (!end || nextIsWordCharacter(text, *end)) continue;
    std::string_view rest = std::string_view(text).substr(*end);
    bool possessive = false;
    for (std::string_view mark : {std::string_view("'s "), std::string_view("\u2019s ")}) {
      if (rest.substr(0, mark.size()) == mark) {
        rest.remove_prefix(mark.size());
        possessive = true;
        break;
      }
    }
    bool separator = false;
    if (!rest.empty()) {
      size_t offset = 0;
      separator = isNameSeparator(text::nextCodePoint(rest, offset));
    }
    std::string candidate = trimmedAndCollapsed(rest);
    std::string first = text::lowercased(firstWord(candidate));
    // A preposition ties the name to what follows, so "Safari on iPad" stays whole instead of
    // becoming "on iPad".
    if (prepositions().count(first) > 0) return text;
    if (labelOnly && !possessive && !separator &&
        (candidate.empty() || mediumWords().count(first) == 0)) {
      return text;
    }
    return candidate;
  }
  return text;
}

// Removes one ending per call, with the screenshot words tried before the app names. `strip` calls
// it again for the next layer: "Budget - Slack screenshot" becomes "Budget - Slack", then
// "Budget".
std::string dropSuffix(const std::string& text, const std::vector<std::string>& names) {
  for (std::string_view suffix : kScreenshotSuffixes) {
    if (auto start = lowerSuffixStart(text, suffix)) {
      return trimmedAndCollapsed(std::string_view(text).substr(0, *start));
    }
  }
  for (const auto& name : names) {
    for (std::string_view separator : kSuffixSeparators) {
      std::string suffix = std::string(separator) + name;
      if (auto start = lowerSuffixStart(text, suffix)) {
        return trimmedAndCollapsed(std::string_view(text).substr(0, *start));
      }
    }
  }
  return text;
}

// Whether some word of `text` is in none of the sets and not in `vocabulary`.
bool hasMeaningfulWord(std::string_view text, const std::vector<const WordSet*>& sets,
                       const std::unordered_set<std::string>& vocabulary) {
  // One word outside the sets and the vocabulary is enough; a text without words gives false.
  for (const auto& word : TitleCleaner::words(text)) {
    bool known = vocabulary.count(word) > 0;
    for (const WordSet* set : sets) known = known || set->count(word) > 0;
    if (!known) return true;
  }
  return false;
}

}  // namespace

// Words are joined with a blank only between them, so blanks at the ends vanish. The final trim
// touches only the ends: quotes and full stops inside the title stay.
std::string TitleCleaner::collapse(std::string_view input) {
  std::string joined;
  std::string current;
  size_t offset = 0;
  auto flush = [&] {
    if (current.empty()) return;
    if (!joined.empty()) joined.push_back(' ');
    joined += current;
    current.clear();
  };
  while (offset < input.size()) {
    size_t start = offset;
    char32_t c = text::nextCodePoint(input, offset);
    if (text::isWhitespaceOrNewline(c)) {
      flush();
    } else {
      current.append(input.substr(start, offset - start));
    }
  }
  flush();
  return std::string(text::trim(joined, inQuoteTrimSet));
}

// Anything that is not a letter, mark or number ends a word: "Slack's tab-2" gives "slack", "s",
// "tab" and "2".
std::vector<std::string> TitleCleaner::words(std::string_view input) {
  std::string lower = text::lowercased(input);
  std::vector<std::string> out;
  std::string current;
  size_t offset = 0;
  while (offset < lower.size()) {
    size_t start = offset;
    char32_t c = text::nextCodePoint(lower, offset);
    if (text::isLetterMarkOrNumber(c)) {
      current.append(std::string_view(lower).substr(start, offset - start));
    } else if (!current.empty()) {
      out.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before the next word is
      // collected.
      current.clear();
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::vector<std::string> TitleCleaner::normalizedNames(
    const std::vector<std::optional<std::string>>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    if (!name) continue;
    std::string normal = text::lowercased(collapse(*name));
    // Repeats are judged on the normalised form, so "Slack" and " slack." count as one name.
    if (!normal.empty() && std::find(out.begin(), out.end(), normal) == out.end()) {
      out.push_back(std::move(normal));
    }
  }
  return out;
}

std::string TitleCleaner::stripLeadIns(std::string_view title) {
  std::string t = collapse(title);
  for (std::string_view leadIn : kLeadIns) {
    auto end = lowerPrefixEnd(t, leadIn);
    // Leaves "Screenshots folder" alone: "screenshot" fits, but the "s" continues the word.
    if (!end || nextIsWordCharacter(t, *end)) continue;
    std::string rest = trimmedAndCollapsed(std::string_view(t).substr(*end));
    std::string_view first = firstWord(rest);
    // Drops one article as well, so "Screenshot of the Login page" becomes "Login page".
    if (articles().count(text::lowercased(first)) > 0) {
      rest = trimmedAndCollapsed(std::string_view(rest).substr(first.size()));
    }
    return rest;
  }
  return t;
}

std::string TitleCleaner::strip(std::string_view title, const std::vector<std::string>& appNames) {
  std::vector<std::string> userNames = lowerNamesByLength(appNames);
  std::vector<std::string> known;
  for (std::string_view app : kKnownApps) {
    // A well-known app that the caller also names is left out here, so it follows the looser rule
    // for given names and is not held to the label rule.
    if (std::find(userNames.begin(), userNames.end(), app) == userNames.end()) {
      known.emplace_back(app);
    }
  }
  known = lowerNamesByLength(known);
  std::vector<std::string> allNames = userNames;
  allNames.insert(allNames.end(), known.begin(), known.end());

  std::string current = collapse(title);
  // Removing one layer can expose another, so the steps repeat until a round changes nothing, six
  // times at most. The result may be empty when the title held only names.
  for (int round = 0; round < 6; ++round) {
    std::string next = stripLeadIns(current);
    next = dropPrefix(next, userNames, false);
    next = dropPrefix(next, known, true);
    next = dropSuffix(next, allNames);
    if (next == current) break;
    current = std::move(next);
  }
  return current;
}

bool TitleCleaner::isGeneric(std::string_view title, const std::vector<std::string>& appNames) {
  std::string collapsed = collapse(title);
  // Only letters count, so a title of digits and punctuation is generic however long it is.
  if (text::count(collapsed, text::isLetter) < 2) return true;
  std::unordered_set<std::string> appWords;
  for (const auto& name : appNames) {
    // Names are split into words, so with "Visual Studio Code" given, "Studio" alone does not make
    // a title meaningful.
    for (auto& word : words(name)) appWords.insert(std::move(word));
  }
  return !hasMeaningfulWord(collapsed, {&filler(), &mediumWords(), &weakWords()}, appWords);
}

std::vector<OCRLine> TitleCleaner::lines(std::string_view input) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  // `i` runs one past the last byte so that a final line without a line break is kept too.
  for (size_t i = 0; i <= input.size(); ++i) {
    // A carriage return and line feed pair is one line break character, not a line feed.
    bool lineFeed = i < input.size() && input[i] == '\n' && (i == 0 || input[i - 1] != '\r');
    if (i == input.size() || lineFeed) {
      // Empty lines are skipped and do not count towards the limit of 60.
      if (i > start) pieces.push_back(input.substr(start, i - start));
      start = i + 1;
      if (pieces.size() == 60) break;
    }
  }
  std::vector<OCRLine> out;
  out.reserve(pieces.size());
  for (size_t i = 0; i < pieces.size(); ++i) {
    // Every line gets the same height and an evenly spaced position, so only their order tells
    // them apart: four lines sit at 0, 0.25, 0.5 and 0.75.
    out.push_back({std::string(pieces[i]), 0.02,
                   static_cast<double>(i) / static_cast<double>(pieces.size())});
  }
  return out;
}

std::optional<std::string> TitleCleaner::clean(
    const std::optional<std::string>& title,
    const std::vector<std::optional<std::string>>& appNames, const std::vector<OCRLine>& ocrLines) {
  std::vector<std::string> names = normalizedNames(appNames);
  std::string base = title ? collapse(*title) : std::string();

  std::string stripped = strip(base, names);
  if (!stripped.empty() && !isGeneric(stripped, names)) return stripped;

  if (auto fallback = FallbackTitle::make(ocrLines, 6)) {
    if (!isGeneric(*fallback, names)) return fallback;
  }

  // Starts again from `base`, so app names are still in the text. "Screenshot of Slack chat" with
  // the name "slack" strips down to "chat", which is generic; without a usable fallback, the
  // result here is "Slack chat".
  std::string lead = stripLeadIns(base);
  std::unordered_set<std::string> vocabulary;
  for (const auto& name : names) {
    for (auto& word : words(name)) vocabulary.insert(std::move(word));
  }
  // Well-known apps join the vocabulary only for this check, so a title made of nothing but app
  // names yields nothing.
  for (std::string_view app : kKnownApps) {
    for (auto& word : words(app)) vocabulary.insert(std::move(word));
  }
  if (hasMeaningfulWord(lead, {&filler(), &mediumWords()}, vocabulary)) return lead;
  return std::nullopt;
}

std::optional<std::string> TitleCleaner::clean(
    const std::optional<std::string>& title,
    const std::vector<std::optional<std::string>>& appNames, std::string_view ocrText) {
  return clean(title, appNames, lines(ocrText));
}

std::optional<std::string> TitleMigration::cleanedTitle(const ScreenshotRecord& record) {
  if (!record.title || record.title->empty()) return std::nullopt;
  if (record.nameSource == NameSource::original) return std::nullopt;
  if (record.nameSource == NameSource::user) {
    // A title the user typed and named the file after stays as typed.
    std::string name = record.fileName();
    std::size_t dot = name.rfind('.');
    // A dot in first place is part of the name and not the start of an extension.
    if (dot != std::string::npos && dot > 0) name.erase(dot);
    std::string slug = Slug::slugify(*record.title);
    // A prefix is enough, so a file name that goes on after the slug still counts as named after
    // the title. An empty slug would be a prefix of any name, hence the check.
    if (!slug.empty() && text::lowercased(name).rfind(slug, 0) == 0) return std::nullopt;
  }
  auto cleaned = TitleCleaner::clean(record.title, {record.app}, record.ocrText);
  // An unchanged title gives nothing, so repeated runs cause no writes for titles that are already
  // clean.
  if (!cleaned || *cleaned == *record.title) return std::nullopt;
  return cleaned;
}

int TitleMigration::run(ScreenshotStore& store) {
  return run(store, store.allRecords());
}

int TitleMigration::run(ScreenshotStore& store, const std::vector<ScreenshotRecord>& records) {
  int changed = 0;
  for (const auto& record : records) {
    auto title = cleanedTitle(record);
    if (!title) continue;
    try {
      // The title read earlier goes along so that the store can tell whether it is still current;
      // only a replacement that took place is counted.
      if (store.setTitle(record.id, title, record.title)) ++changed;
    } catch (const std::exception&) {
      // The record keeps its title; the others are still cleaned.
    }
  }
  return changed;
}

int TitleMigration::runOnce(ScreenshotStore& store, Date now) {
  const std::string key(flagKey);
  if (store.flag(key)) return 0;
  sqlite::Trouble trouble = sqlite::Trouble::none;
  const auto records = store.allRecords(&trouble);
  const int changed = run(store, records);
  if (trouble != sqlite::Trouble::none) return changed;
  try {
    // Set last, so that a run that stops halfway is repeated at the next start instead of leaving
    // titles uncleaned.
    store.setFlag(key, calendar::iso8601UTC(now));
  } catch (const std::exception&) {
    // Not recorded: the next start runs it again, which changes nothing already clean.
  }
  return changed;
}

}  // namespace kelvo
