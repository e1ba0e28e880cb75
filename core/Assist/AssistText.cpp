/*
 * Turns labels, identifiers and HTML into text that can be compared, and maps words onto a fixed
 * vocabulary of field meanings. Labels and the vocabulary's own phrases are cut by the same word
 * splitter, so both sides of a lookup agree on what a word is. HTML runs through a chain of
 * passes, each taking the string the previous one returned; the narrow passes come first, because
 * the broad tag pass near the end would turn what they look for into plain spaces. The meaning
 * tables are function-local statics, built from one list of rows, and the order of those rows
 * carries meaning.
 */
#include "Assist/AssistText.h"

#include "Platform/Text.h"
#include "Platform/Utf8.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace kelvo {

namespace {

// The two escapes are the full-width colon and the bullet. The test is applied to the ends of a
// label only, so "* Name:" gives "Name" while a colon between words stays.
bool isCleanLabelTrim(char32_t c) {
  return text::isWhitespaceOrNewline(c) || c == U'*' || c == U':' || c == U'\uFF1A' ||
         c == U'\u2022';
}

// Splits `text` at every code point for which `separates` holds, dropping empty pieces.
std::vector<std::string> splitDropEmpty(std::string_view text, bool (*separates)(char32_t)) {
  std::vector<std::string> out;
  // `start` is the byte just after the last separator; `offset` is moved on by nextCodePoint, so
  // cuts fall between code points and not inside one.
  std::size_t start = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t at = offset;
    const char32_t c = text::nextCodePoint(text, offset);
    if (separates(c)) {
      // Two separators in a row, or one at the very beginning, make `at` equal to `start`; this
      // test is what drops the empty piece.
      if (at > start) out.emplace_back(text.substr(start, at - start));
      start = offset;
    }
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

// Marks count as part of a word, so a letter followed by a separate combining accent is not cut in
// two.
bool isNotLetterMarkOrNumber(char32_t c) {
  return !text::isLetterMarkOrNumber(c);
}

// ---- HTML scanning ------------------------------------------------------------------------
//
// Each step of plainText is one forward pass. A pattern of the form opener … closer is found
// by taking the first closer after the opener's end; when an opener has none, no later opener
// of the same kind has one either (its search would start no earlier), so the pass stops
// there. Every byte is therefore looked at a bounded number of times per pass.

char asciiLower(char c) {
  // Bytes outside A to Z pass unchanged, including those of multi-byte characters, and the length
  // stays the same, so offsets into the original text remain valid.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// True when `text` holds `lowerWord` at `at`, in any ASCII letter case.
bool hasWordAt(std::string_view text, std::size_t at, std::string_view lowerWord) {
  // The subtraction is unsigned and would wrap round if `at` lay past the end, so the position has
  // to be checked first.
  if (at > text.size() || text.size() - at < lowerWord.size()) return false;
  for (std::size_t i = 0; i < lowerWord.size(); ++i) {
    if (asciiLower(text[at + i]) != lowerWord[i]) return false;
  }
  return true;
}

// The white space of a regular expression's "\s": tab, line feed, form feed, carriage return
// and the separators (Z).
bool isRegexSpace(char32_t c) {
  return c != 0x0B && c != 0x85 && text::isWhitespaceOrNewline(c);
}

// The end of the run of "\s" characters that starts at `at`.
std::size_t skipRegexSpaces(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    // `next` is a trial position: the character that ends the run is read through it but not
    // consumed.
    std::size_t next = at;
    if (!isRegexSpace(text::nextCodePoint(text, next))) break;
    at = next;
  }
  return at;
}

// Finds the next match at or after `from`: `matchAt(i)` returns the end of a match that
// starts at `i` (at a "<"), or npos; `stop` is set by `matchAt` when no later match exists.
template <typename MatchAt>
std::string replaceTags(std::string_view text, std::string_view replacement, MatchAt matchAt) {
  std::string out;
  out.reserve(text.size());
  // `copied` marks the end of the last match. Text between it and the next match is pending and is
  // written out in one piece when that match is found.
  std::size_t copied = 0;
  std::size_t at = 0;
  bool stop = false;
  while (!stop) {
    const std::size_t lt = text.find('<', at);
    if (lt == std::string_view::npos) break;
    const std::size_t end = matchAt(lt, stop);
    if (end == std::string_view::npos) {
      // This "<" starts no match. It stays in the pending text because `copied` does not move, and
      // the search goes on one byte further.
      at = lt + 1;
      continue;
    }
    out.append(text.substr(copied, lt - copied));
    out.append(replacement);
    // Scanning resumes after the match, so matches cannot overlap and the replacement itself is
    // not scanned.
    copied = at = end;
  }
  // Reached both when no "<" is left and when `stop` was set; in either case the rest is kept as
  // it stands. `copied` may equal the size, which gives an empty tail.
  out.append(text.substr(copied));
  return out;
}

// "<NAME\b[^>]*>[\s\S]*?</NAME\s*>", case-insensitive.
std::string dropElement(std::string_view text, std::string_view name) {
  return replaceTags(text, " ", [&](std::size_t lt, bool& stop) -> std::size_t {
    const std::size_t afterName = lt + 1 + name.size();
    // The word boundary makes the name match whole: "head" does not match "<header>", where
    // another letter follows directly.
    if (!hasWordAt(text, lt + 1, name) || !text::isWordBoundary(text, afterName)) {
      return std::string_view::npos;
    }
    const std::size_t gt = text.find('>', afterName);
    if (gt == std::string_view::npos) {
      stop = true;
      return std::string_view::npos;
    }
    // Closing tags of other elements are passed over: in "<style>a</b></style>" the first "</"
    // fails the name test and the second ends the match. The first closer with the right name
    // wins, with no counting of nested elements.
    for (std::size_t close = text.find("</", gt + 1); close != std::string_view::npos;
         close = text.find("</", close + 1)) {
      if (!hasWordAt(text, close + 2, name)) continue;
      const std::size_t end = skipRegexSpaces(text, close + 2 + name.size());
      if (end < text.size() && text[end] == '>') return end + 1;
    }
    stop = true;
    return std::string_view::npos;
  });
}

// "<!--[\s\S]*?-->".
std::string dropComments(std::string_view text) {
  return replaceTags(text, " ", [&](std::size_t lt, bool& stop) -> std::size_t {
    if (text.compare(lt, 4, "<!--") != 0) return std::string_view::npos;
    // The search starts behind the four opening characters, so the dashes of "<!--" cannot serve
    // as those of "-->" as well.
    const std::size_t close = text.find("-->", lt + 4);
    if (close == std::string_view::npos) {
      stop = true;
      return std::string_view::npos;
    }
    return close + 3;
  });
}

// "<(br|/p|/div|/tr|/li|/h[1-6]|/table|/dt|/dd)\b[^>]*>", case-insensitive.
std::string breakTags(std::string_view text) {
  static constexpr std::array<std::string_view, 13> kNames = {
      "br", "/p", "/div", "/tr", "/li", "/h1", "/h2", "/h3", "/h4", "/h5", "/h6", "/table", "/dt"};
  // Only "br" and closing tags are listed; an opening "<p>" falls through to otherTags and becomes
  // a space. The boundary test keeps "</pre>" from counting as "</p", since "r" follows the name
  // directly.
  return replaceTags(text, "\n", [&](std::size_t lt, bool& stop) -> std::size_t {
    bool named = false;
    std::size_t afterName = 0;
    auto tryName = [&](std::string_view name) {
      if (!named && hasWordAt(text, lt + 1, name) &&
          text::isWordBoundary(text, lt + 1 + name.size())) {
        named = true;
        afterName = lt + 1 + name.size();
      }
    };
    for (std::string_view name : kNames) tryName(name);
    tryName("/dd");
    if (!named) return std::string_view::npos;
    const std::size_t gt = text.find('>', afterName);
    // With no ">" left in the text, no later tag can be complete either, so the whole pass may
    // end.
    if (gt == std::string_view::npos) {
      stop = true;
      return std::string_view::npos;
    }
    return gt + 1;
  });
}

// "</t[dh]\s*>", case-insensitive.
std::string cellEnds(std::string_view text) {
  // `stop` is left alone here: one failed match says nothing about the cells that follow.
  return replaceTags(text, "\t", [&](std::size_t lt, bool&) -> std::size_t {
    if (!hasWordAt(text, lt + 1, "/td") && !hasWordAt(text, lt + 1, "/th")) {
      return std::string_view::npos;
    }
    // lt + 4 is the position after "<" and the three characters of "/td" or "/th". Requiring ">"
    // after optional spaces rejects longer names: "</thead>" has an "e" there.
    const std::size_t end = skipRegexSpaces(text, lt + 4);
    return end < text.size() && text[end] == '>' ? end + 1 : std::string_view::npos;
  });
}

// Any other tag: "<" then an ASCII letter, "/", "!" or "?", up to the next ">". A "<" before
// anything else ("a < b") is text.
std::string otherTags(std::string_view text) {
  return replaceTags(text, " ", [&](std::size_t lt, bool& stop) -> std::size_t {
    // A "<" that ends the text has no next character to judge and stays as text.
    if (lt + 1 >= text.size()) return std::string_view::npos;
    const char next = text[lt + 1];
    const char lower = asciiLower(next);
    if (!((lower >= 'a' && lower <= 'z') || next == '/' || next == '!' || next == '?')) {
      return std::string_view::npos;
    }
    const std::size_t gt = text.find('>', lt + 2);
    if (gt == std::string_view::npos) {
      stop = true;
      return std::string_view::npos;
    }
    return gt + 1;
  });
}

// Replaces every occurrence of `lowerEntity` in any ASCII letter case.
std::string replaceEntity(std::string_view text, std::string_view lowerEntity,
                          std::string_view replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;
  for (std::size_t at = text.find('&'); at != std::string_view::npos;) {
    if (hasWordAt(text, at, lowerEntity)) {
      out.append(text.substr(copied, at - copied));
      out.append(replacement);
      copied = at + lowerEntity.size();
      // The search goes on in the source behind the entity, so what was just put in is not read
      // again in this pass.
      at = text.find('&', copied);
    } else {
      at = text.find('&', at + 1);
    }
  }
  out.append(text.substr(copied));
  return out;
}

// Tabs are deliberately absent: they stand for cell ends, and folding them into spaces would lose
// the column breaks inside a line.
bool isLineSpace(char32_t c) {
  return c == U' ' || c == U'\u00A0';
}

// Saturates instead of wrapping round: a very large limit would otherwise become a small product
// and cut the text short.
std::size_t timesFour(std::size_t n) {
  return n > std::numeric_limits<std::size_t>::max() / 4 ? std::numeric_limits<std::size_t>::max()
                                                         : n * 4;
}

}  // namespace

// ---- AssistText -------------------------------------------------------------------------

namespace {

// The cast matters where char is signed: bytes from 0x80 up would be negative there and pass the
// comparison.
bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The same words for ASCII text, where every character is one byte (a carriage return and line
// feed pair, one character, separates words either way) and the properties are the obvious ones.
std::vector<std::string> asciiWords(std::string_view text) {
  auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
  auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  std::vector<std::string> out;
  std::string word;
  // "addressLine2" is cut before "L" (lower to upper) and before "2" (letter to digit), giving
  // address, line, 2. A digit followed by a letter is no cut, so "2ndAddress" gives 2nd, address.
  // A run of capitals is not cut either: "URLName" stays the one word urlname.
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!lower(c) && !upper(c) && !digit(c)) {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before it is used again.
      word.clear();
      continue;
    }
    // A separator empties `word`, so when it is not empty the previous byte belongs to the same
    // word and is a letter or digit.
    if (i > 0 && !word.empty()) {
      const char p = text[i - 1];
      if ((lower(p) && upper(c)) || ((lower(p) || upper(p)) && digit(c))) {
        out.push_back(std::move(word));
        word.clear();
      }
    }
    word += upper(c) ? static_cast<char>(c - 'A' + 'a') : c;
  }
  if (!word.empty()) out.push_back(std::move(word));
  return out;
}

}  // namespace

// ASCII text takes the direct route. Other text gets a space at each inner word start, is
// lower-cased as a whole and is then split at everything that is not a letter, mark or number.
std::vector<std::string> AssistText::words(std::string_view text) {
  if (isAscii(text)) return asciiWords(text);
  std::string spaced;
  spaced.reserve(text.size() + 8);
  bool first = true;
  bool previousLower = false;
  bool previousLetter = false;
  // The walk goes by user-perceived character and judges each by its first code point, so a
  // combining accent does not hide the case of the letter it sits on.
  text::forEachGrapheme(text, [&](std::string_view cluster) {
    const char32_t c = text::firstCodePoint(cluster);
    const bool upper = text::isUppercase(c);
    const bool number = text::isNumber(c);
    // The cuts have to be found before lower-casing, which wipes out the change from lower to
    // upper case that marks them.
    if (!first && ((previousLower && upper) || (previousLetter && number))) spaced += ' ';
    spaced.append(cluster);
    first = false;
    previousLower = text::isLowercase(c);
    previousLetter = text::isAlphabetic(c);
    return true;
  });
  return splitDropEmpty(text::lowercased(spaced), isNotLetterMarkOrNumber);
}

// Splitting and joining again folds and trims in one go; text of white space alone gives an empty
// string. Punctuation is kept, so "Doe, Jane" and "Doe Jane" remain different.
std::string AssistText::loose(std::string_view text) {
  return text::joined(splitDropEmpty(text::lowercased(text), text::isWhitespaceOrNewline), " ");
}

std::string AssistText::cleanLabel(std::string_view text) {
  return std::string(text::trim(text, isCleanLabelTrim));
}

// The words arrive lower-cased, so acronyms lose their capitals as well: "taxID" gives "Tax id".
std::string AssistText::humanize(std::string_view text) {
  const std::string name = text::joined(words(text), " ");
  const std::string_view first = text::graphemePrefix(name, 1);
  // The remainder is cut by the byte length of the original first character, since its upper-case
  // form may have a different length.
  return text::uppercased(first) + name.substr(first.size());
}

// The results are views into `text`, which must outlive them. There is always at least one line:
// empty text gives one empty line, and "a\n" gives "a" and an empty line.
std::vector<std::string_view> AssistText::lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t at = offset;
    const char32_t c = text::nextCodePoint(text, offset);
    if (!text::isNewline(c)) continue;
    out.push_back(text.substr(start, at - start));
    // Steps over the line feed of a pair; otherwise "a\r\nb" would gain an empty line in the
    // middle.
    if (c == U'\r' && offset < text.size() && text[offset] == '\n') ++offset;
    start = offset;
  }
  out.push_back(text.substr(start));
  return out;
}

std::optional<std::int64_t> AssistText::integer(std::string_view run, bool allowSign) {
  if (allowSign && run.starts_with('+')) {
    run.remove_prefix(1);
    // from_chars takes a leading "-" but no "+", so the plus is removed by hand. Without this test
    // "+-3" would then read as -3.
    if (run.starts_with('-')) return std::nullopt;
  } else if (!allowSign && run.starts_with('-')) {
    return std::nullopt;
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
  // Overflow is reported through `error`; the comparison of `end` refuses trailing characters, as
  // in "12a", where from_chars stops early but succeeds.
  if (error != std::errc() || end != run.data() + run.size() || run.empty()) return std::nullopt;
  return value;
}

std::string AssistText::decodeEntities(std::string_view text) {
  // "&amp;" must stay last. Placed earlier, it would turn "&amp;lt;" into "&lt;", and a later
  // entry would decode that to "<".
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 7> kEntities = {{
      {"&nbsp;", " "},
      {"&lt;", "<"},
      {"&gt;", ">"},
      {"&quot;", "\""},
      {"&#39;", "'"},
      {"&apos;", "'"},
      {"&amp;", "&"},
  }};
  std::string out(text);
  for (const auto& [entity, replacement] : kEntities) out = replaceEntity(out, entity, replacement);
  return out;
}

std::string AssistText::plainText(std::string_view html, std::size_t maxLength) {
  if (maxLength == 0) return {};
  const std::string repaired = utf8::repaired(html);
  // A text of n bytes holds at most n characters: only a longer one needs counting.
  const std::size_t readLength = timesFour(maxLength);
  std::string text(repaired.size() <= readLength ? std::string_view(repaired)
                                                 : text::graphemePrefix(repaired, readLength));
  // These elements go before the general tag pass, which removes tags but keeps what stands
  // between them, and would leave script and style code as visible text.
  for (std::string_view name : {"script", "style", "head", "noscript", "template", "svg"}) {
    text = dropElement(text, name);
  }
  // Comments need their own pass before otherTags, which ends at the first ">": from "<!-- a > b
  // -->" it would leave "b -->" behind.
  text = dropComments(text);
  text = breakTags(text);
  text = cellEnds(text);
  text = otherTags(text);
  // Entities are decoded only after every tag pass. "&lt;b&gt;" is visible text reading "<b>", and
  // decoding it sooner would have it removed as a tag.
  text = decodeEntities(text);

  std::string out;
  std::size_t start = 0;
  std::size_t offset = 0;
  // Blank lines are skipped, and the line break is written before each line except the first, so
  // the result has none at its end.
  auto addLine = [&](std::string_view line) {
    const std::string collapsed = text::joined(splitDropEmpty(line, isLineSpace), " ");
    const std::string_view trimmed = text::trimWhitespace(collapsed);
    if (trimmed.empty()) return;
    if (!out.empty()) out += '\n';
    out.append(trimmed);
  };
  while (offset < text.size()) {
    const std::size_t at = offset;
    // A carriage return and line feed need no pairing here: the empty line between them is dropped
    // by addLine.
    if (text::isNewline(text::nextCodePoint(text, offset))) {
      addLine(std::string_view(text).substr(start, at - start));
      start = offset;
    }
  }
  addLine(std::string_view(text).substr(start));
  // The byte count is never below the character count, so a result this short needs no counting.
  // One with more bytes may still fit and then comes back whole.
  if (out.size() <= maxLength) return out;
  return std::string(text::graphemePrefix(out, maxLength));
}

// ---- FieldConcept -----------------------------------------------------------------------

namespace {

struct ConceptRow {
  FieldConcept meaning;
  std::string_view name;
  std::vector<std::string> phrases;
};

// The rows must stand in the order of the FieldConcept declaration, because rawValue and phrases
// use the enum value as an index. A new meaning needs its row at the matching position. The order
// also decides which meaning wins between matching phrases of equal length.
const std::vector<ConceptRow>& conceptRows() {
  using C = FieldConcept;
  static const std::vector<ConceptRow> rows = {
      {C::email, "email", {"email", "e mail", "email address", "mail"}},
      {C::phone,
       "phone",
       {"phone", "telephone", "mobile", "cell", "phone number", "tel", "mobile number",
        "contact number"}},
      {C::fullName,
       "fullName",
       {"name", "full name", "your name", "guest name", "contact name", "customer name",
        "client name", "owner name"}},
      {C::firstName, "firstName", {"first name", "given name", "forename", "fname"}},
      {C::lastName, "lastName", {"last name", "surname", "family name", "lname"}},
      {C::company,
       "company",
       {"company", "organization", "organisation", "business", "employer", "company name",
        "business name"}},
      {C::jobTitle, "jobTitle", {"job title", "position", "role"}},
      {C::address1,
       "address1",
       {"address", "street", "street address", "address line 1", "address 1", "addr",
        "address line1", "mailing address", "billing address"}},
      {C::address2,
       "address2",
       {"address line 2", "address 2", "apt", "suite", "apartment", "address line2",
        "unit number"}},
      {C::city, "city", {"city", "town", "locality", "suburb"}},
      {C::state, "state", {"state", "province", "region", "county", "state province"}},
      {C::zip, "zip", {"zip", "zip code", "postal code", "postcode", "post code", "postal"}},
      {C::country, "country", {"country", "nation", "country region"}},
      {C::website, "website", {"website", "url", "web site", "homepage", "web address", "link"}},
      {C::birthDate, "birthDate", {"date of birth", "birthday", "birth date", "dob"}},
      {C::date, "date", {"date", "issue date", "invoice date", "order date"}},
      {C::checkIn,
       "checkIn",
       {"check in", "checkin", "arrival", "arrival date", "check in date", "start date"}},
      {C::checkOut,
       "checkOut",
       {"check out", "checkout", "departure", "departure date", "check out date", "end date"}},
      {C::guests,
       "guests",
       {"guests", "number of guests", "guest count", "adults", "party size", "occupants",
        "people"}},
      {C::confirmation,
       "confirmation",
       {"confirmation", "confirmation code", "confirmation number", "reservation", "reservation id",
        "reservation number", "booking id", "booking reference", "booking number", "reference",
        "ref", "order number", "order id"}},
      {C::amount,
       "amount",
       {"amount", "total", "price", "cost", "total due", "balance", "balance due", "amount due",
        "subtotal", "grand total"}},
      {C::invoice, "invoice", {"invoice", "invoice number", "invoice no", "invoice id"}},
      {C::subject, "subject", {"subject", "title", "summary", "headline"}},
      {C::notes,
       "notes",
       {"notes", "note", "comments", "comment", "message", "description", "details",
        "special requests"}},
      {C::property,
       "property",
       {"property", "listing", "property name", "listing name", "unit", "rental"}},
      {C::taxID, "taxID", {"tax id", "ein", "vat", "vat number", "tax number", "ssn last 4"}},
  };
  return rows;
}

struct TableEntry {
  FieldConcept meaning;
  std::vector<std::string> words;
};

// One entry per phrase, most words first; equal lengths keep meaning and phrase order.
const std::vector<TableEntry>& conceptTable() {
  static const std::vector<TableEntry> table = [] {
    std::vector<TableEntry> entries;
    for (const ConceptRow& row : conceptRows()) {
      for (const std::string& phrase : row.phrases) {
        entries.push_back({row.meaning, AssistText::words(phrase)});
      }
    }
    // Longer phrases have to be tried first: "date of birth" must be met before "date", and "email
    // address" before "address". The sort has to be stable, or the order within one length would
    // be arbitrary.
    std::stable_sort(entries.begin(), entries.end(), [](const TableEntry& a, const TableEntry& b) {
      return a.words.size() > b.words.size();
    });
    return entries;
  }();
  return table;
}

}  // namespace

const std::vector<FieldConcept>& FieldConcepts::allCases() {
  static const std::vector<FieldConcept> cases = [] {
    std::vector<FieldConcept> out;
    for (const ConceptRow& row : conceptRows()) out.push_back(row.meaning);
    return out;
  }();
  return cases;
}

std::string_view FieldConcepts::rawValue(FieldConcept meaning) {
  // A direct index, valid only while the rows follow the declaration order.
  return conceptRows()[static_cast<std::size_t>(meaning)].name;
}

// The comparison is exact, letter case included: "taxID" is found, "taxid" is not.
std::optional<FieldConcept> FieldConcepts::fromRawValue(std::string_view raw) {
  for (const ConceptRow& row : conceptRows()) {
    if (row.name == raw) return row.meaning;
  }
  return std::nullopt;
}

const std::vector<std::string>& FieldConcepts::phrases(FieldConcept meaning) {
  return conceptRows()[static_cast<std::size_t>(meaning)].phrases;
}

std::optional<FieldConcept> FieldConcepts::of(std::string_view text) {
  return of(AssistText::words(text));
}

// Tries each phrase at each position, and the first hit ends the search. For "Guest email address"
// the two-word phrase "email address" matches at position 1 and gives email, before the single
// word "address" could give address1.
std::optional<FieldConcept> FieldConcepts::of(const std::vector<std::string>& words) {
  if (words.empty() || words.size() > 8) return std::nullopt;
  for (const TableEntry& entry : conceptTable()) {
    const std::size_t n = entry.words.size();
    if (n > words.size()) continue;
    // The bound is written as a sum because the sizes are unsigned. Phrases longer than the text
    // were skipped above, so at least one position is tried.
    for (std::size_t start = 0; start + n <= words.size(); ++start) {
      if (std::equal(entry.words.begin(), entry.words.end(), words.begin() + start)) {
        return entry.meaning;
      }
    }
  }
  return std::nullopt;
}

// All the words must match, not just a run of them: "Guest email" has a meaning through `of` but
// none here. Text without words finds nothing, as no phrase is empty.
std::optional<FieldConcept> FieldConcepts::exact(std::string_view text) {
  const std::vector<std::string> w = AssistText::words(text);
  for (const TableEntry& entry : conceptTable()) {
    if (entry.words == w) return entry.meaning;
  }
  return std::nullopt;
}

}  // namespace kelvo
