/*
 * Measures, cuts, classifies, folds and compares UTF-8 text by code points, user-perceived
 * characters and words, with ICU supplying the Unicode rules. Segmentation runs through two
 * templates that turn a per-thread break iterator into callbacks with byte offsets; the functions
 * that return views slice the caller's text, so their results last only as long as that text.
 * Plain scans step through nextCodePoint, while case mapping, normalisation and caseless
 * comparison go through ICU's UTF-16 strings. The caseless functions share one key, so equality,
 * ordering and search agree on which letters match. Segmentation and case mapping use the root
 * locale, so results do not follow the user's settings.
 */
#include "Platform/Text.h"

#include "Platform/Utf8.h"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <unordered_map>
#include <vector>

namespace kelvo::text {
namespace {

// ICU lengths are 32-bit, so the size is clamped before the cast: bytes past INT32_MAX are left
// out instead of turning the length negative.
icu::UnicodeString toUnicode(std::string_view text) {
  // fromUTF8 substitutes U+FFFD for each maximal ill-formed subpart, as nextCodePoint does.
  return icu::UnicodeString::fromUTF8(icu::StringPiece(
      text.data(), static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX))));
}

std::string toUTF8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// ICU owns the instance and shares it between callers, so it is handed out by reference and must
// never be deleted.
const icu::Normalizer2& normalizer(bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* n =
      compose ? icu::Normalizer2::getNFCInstance(status) : icu::Normalizer2::getNFDInstance(status);
  // The normalisation data is built into libicu; its absence means a broken installation.
  if (U_FAILURE(status) || n == nullptr) std::abort();
  return *n;
}

// When ICU reports an error the input comes back as it was, so callers have text to go on with and
// no error path of their own.
icu::UnicodeString normalize(const icu::UnicodeString& s, bool compose) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString out = normalizer(compose).normalize(s, status);
  return U_SUCCESS(status) ? out : s;
}

// The composed form of the case fold of the canonical decomposition: stable for caseless
// comparison (folding can produce text that decomposes further), and composed so that a
// search for "e" does not stop inside "é".
icu::UnicodeString caselessKey(std::string_view text, bool dropMarks) {
  // Decomposing comes first so that marks stand apart from their letters: "É" becomes E and
  // U+0301, folds to e and U+0301, and is composed to "é" again. With dropMarks the U+0301 is
  // skipped on the way and plain "e" remains.
  icu::UnicodeString s = normalize(toUnicode(text), false);
  s.foldCase();
  if (!dropMarks) return normalize(s, true);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < s.length();) {
    // The string holds UTF-16 units, so a whole code point is read and the index moves by its
    // length, two units for a surrogate pair.
    UChar32 c = s.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    i += U16_LENGTH(c);
  }
  return normalize(kept, true);
}

// One character break iterator per thread: creating one loads rules, and an iterator is
// not safe to share between threads.
icu::BreakIterator* graphemeIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) std::abort();
    return it;
  }();
  return iterator.get();
}

// Runs `visit(boundary)` on every grapheme boundary after the start, in byte offsets, until
// it returns false.
//
// Between two ASCII characters the rules break everywhere but inside CR LF, so a run of ASCII
// needs no break iterator; only the last character before a byte outside ASCII may be
// extended by what follows (a combining mark), so the iterator takes over from its start.
// No rule looks back past an ASCII character, so the iterator finds the same boundaries on
// the rest of the text as on the whole.
template <typename Visit>
void forEachGraphemeBoundary(std::string_view text, Visit visit) {
  std::size_t start = 0;
  auto isAscii = [&](std::size_t i) { return static_cast<unsigned char>(text[i]) < 0x80; };
  while (start < text.size() && isAscii(start)) {
    std::size_t next = start + 1;
    if (text[start] == '\r' && next < text.size() && text[next] == '\n') ++next;
    // For "ae" followed by U+0301 (bytes a, e, CC 81), boundary 1 is reported here, but the e is
    // held back because a byte outside ASCII follows. The iterator then starts at offset 1, finds
    // its boundary at 3, and 1 + 3 = 4 is reported.
    if (next < text.size() && !isAscii(next)) break;
    if (!visit(next)) return;
    start = next;
  }
  if (start >= text.size()) return;
  const std::string_view rest = text.substr(start);
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, rest.data(), static_cast<int64_t>(rest.size()), &status);
  if (U_FAILURE(status)) return;
  // This iterator is the thread's only one for characters, so `visit` must not start another
  // grapheme walk: that would point it at other text in the middle of this loop.
  icu::BreakIterator* it = graphemeIterator();
  it->setText(ut, status);
  if (U_SUCCESS(status)) {
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
      if (!visit(start + static_cast<std::size_t>(b))) break;
    }
  }
  // Detach the iterator from the text before the UText goes away.
  it->setText(icu::UnicodeString());
  utext_close(ut);
}

// One word break iterator per thread, for the same reasons.
icu::BreakIterator* wordIterator() {
  thread_local std::unique_ptr<icu::BreakIterator> iterator = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(
        icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !it) std::abort();
    return it;
  }();
  return iterator.get();
}

// Runs `visit(begin, end)` on every word segment, in byte offsets, until it returns false.
template <typename Visit>
void forEachWordRange(std::string_view text, Visit visit) {
  if (text.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return;
  icu::BreakIterator* it = wordIterator();
  it->setText(ut, status);
  if (U_SUCCESS(status)) {
    int32_t start = it->first();
    for (int32_t b = it->next(); b != icu::BreakIterator::DONE; start = b, b = it->next()) {
      // Segments with this status are spaces, punctuation and the like. Skipping one still moves
      // `start` over it in the loop header: "hi, you" has boundaries at 2, 3, 4 and 7, and only 0
      // to 2 and 4 to 7 are visited.
      if (it->getRuleStatus() == UBRK_WORD_NONE) continue;
      const auto begin = std::min(static_cast<std::size_t>(start), text.size());
      const auto end = std::min(static_cast<std::size_t>(b), text.size());
      if (end > begin && !visit(begin, end)) break;
    }
  }
  it->setText(icu::UnicodeString());
  utext_close(ut);
}

}  // namespace

std::vector<std::string_view> graphemes(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  forEachGraphemeBoundary(text, [&](std::size_t boundary) {
    const std::size_t end = std::min(boundary, text.size());
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end;
    return true;
  });
  // Text after the last reported boundary, as when ICU cannot open it, is kept as one final piece,
  // so the pieces put together always give the whole input.
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

void forEachWord(std::string_view text, const std::function<bool(std::string_view word)>& visit) {
  forEachWordRange(text, [&](std::size_t begin, std::size_t end) {
    return visit(text.substr(begin, end - begin));
  });
}

std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  forEachWordRange(text, [&](std::size_t begin, std::size_t end) {
    out.push_back(text.substr(begin, end - begin));
    return true;
  });
  return out;
}

std::size_t wordCount(std::string_view text) {
  std::size_t n = 0;
  forEachWordRange(text, [&](std::size_t, std::size_t) {
    ++n;
    return true;
  });
  return n;
}

// Counts the steps from blank to not blank, so punctuation standing alone counts as well: "a - b"
// gives 3 here, while wordCount gives 2.
std::size_t blankSeparatedCount(std::string_view text) {
  std::size_t runs = 0;
  bool inRun = false;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const bool blank = isWhitespaceOrNewline(nextCodePoint(text, offset));
    if (!blank && !inRun) ++runs;
    inRun = !blank;
  }
  return runs;
}

namespace {

// Expects one user-perceived character. A single code point is mostly settled by its properties
// and simple mapping; a cluster of several, such as E with a combining accent, needs the full
// mappings of the whole cluster.
bool hasCaseOf(std::string_view character, bool upper) {
  if (character.empty()) return false;
  std::size_t offset = 0;
  const char32_t first = utf8::next(character, offset);
  if (offset == character.size()) {
    const auto c = static_cast<UChar32>(first);
    if (u_hasBinaryProperty(c, upper ? UCHAR_UPPERCASE : UCHAR_LOWERCASE)) return true;
    if (!u_hasBinaryProperty(c, UCHAR_CASED)) return false;
    // A character whose simple mapping moves it has a full mapping that moves it too, so it
    // cannot equal its own upper (lower) case form; only the rest needs the full mappings.
    if ((upper ? u_toupper(c) : u_tolower(c)) != c) return false;
  }
  bool cased = false;
  for (std::size_t at = 0; at < character.size() && !cased;) {
    cased = u_hasBinaryProperty(static_cast<UChar32>(utf8::next(character, at)), UCHAR_CASED);
  }
  // Digits, punctuation and other characters without case are left unchanged by both mappings, so
  // they are refused before any string is converted.
  if (!cased) return false;
  const std::string up = uppercased(character);
  const std::string low = lowercased(character);
  // The character must equal its own form in the asked case and differ from the other one; a
  // character that neither mapping changes is therefore neither upper nor lower case at this
  // point.
  return upper ? (up == character && low != character) : (low == character && up != character);
}

}  // namespace

bool isUppercaseCharacter(std::string_view character) {
  return hasCaseOf(character, true);
}

bool isLowercaseCharacter(std::string_view character) {
  return hasCaseOf(character, false);
}

char32_t firstCodePoint(std::string_view cluster) {
  // Zero stands for an empty cluster, but U+0000 gives zero too, so a caller that must tell them
  // apart has to check for emptiness itself.
  if (cluster.empty()) return 0;
  std::size_t offset = 0;
  return utf8::next(cluster, offset);
}

// ---- UTF-8 and code points ------------------------------------------------------------

bool isValidUTF8(std::string_view bytes) {
  return utf8::isValid(bytes);
}

std::string repairUTF8(std::string_view bytes) {
  return utf8::repaired(bytes);
}

// The loops in this code call this only while `offset` is below text.size(), and they end only
// because it moves `offset` past what it read.
char32_t nextCodePoint(std::string_view text, std::size_t& offset) {
  return utf8::next(text, offset);
}

void appendUTF8(std::string& out, char32_t c) {
  utf8::append(out, c);
}

std::u32string toCodePoints(std::string_view text) {
  std::u32string out;
  // A code point takes at least one byte, so the byte count is an upper bound and the string does
  // not grow again while it is filled.
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) out.push_back(nextCodePoint(text, offset));
  return out;
}

std::string fromCodePoints(std::u32string_view codePoints) {
  std::string out;
  out.reserve(codePoints.size());
  for (char32_t c : codePoints) appendUTF8(out, c);
  return out;
}

std::size_t codePointCount(std::string_view text) {
  std::size_t n = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    nextCodePoint(text, offset);
    ++n;
  }
  return n;
}

// Counts units without building the string: code points from U+10000 up need a surrogate pair, so
// "a😀" gives 1 + 2 = 3.
std::size_t utf16Length(std::string_view text) {
  std::size_t n = 0;
  std::size_t offset = 0;
  while (offset < text.size()) n += nextCodePoint(text, offset) < 0x10000 ? 1 : 2;
  return n;
}

std::u16string toUTF16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t offset = 0;
  while (offset < text.size()) {
    char32_t c = nextCodePoint(text, offset);
    if (c < 0x10000) {
      out.push_back(static_cast<char16_t>(c));
    } else {
      out.push_back(static_cast<char16_t>(U16_LEAD(c)));
      out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    }
  }
  return out;
}

std::string fromUTF16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    // The bound is checked before the next unit is read, so a lead surrogate at the very end stays
    // alone. A full pair such as D83D DE00 joins to U+1F600, and the extra step of `i` keeps its
    // trail from being read again.
    if (U16_IS_LEAD(c) && i + 1 < units.size() && U16_IS_TRAIL(units[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(c, units[i + 1]);
      ++i;
    }
    appendUTF8(out, c);  // a lone surrogate becomes U+FFFD here
  }
  return out;
}

// ---- User-perceived characters --------------------------------------------------------

std::size_t graphemeCount(std::string_view text) {
  std::size_t n = 0;
  forEachGraphemeBoundary(text, [&](std::size_t) {
    ++n;
    return true;
  });
  return n;
}

std::string_view graphemePrefix(std::string_view text, std::size_t maxCharacters) {
  // Zero is answered first because the visitor below moves `end` before it counts, and so would
  // keep one character.
  if (maxCharacters == 0) return text.substr(0, 0);
  std::size_t n = 0;
  std::size_t end = 0;
  forEachGraphemeBoundary(text, [&](std::size_t boundary) {
    end = boundary;
    // Stops at the boundary that completes the last wanted character: with a maximum of 2, "abc"
    // stops at offset 2 and the rest is not segmented.
    return ++n < maxCharacters;
  });
  return text.substr(0, std::min(end, text.size()));
}

std::string_view graphemeSuffix(std::string_view text, std::size_t maxCharacters) {
  if (maxCharacters == 0 || text.empty()) return text.substr(text.size());
  UErrorCode status = U_ZERO_ERROR;
  UText* ut = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
  if (U_FAILURE(status)) return text.substr(text.size());
  icu::BreakIterator* it = graphemeIterator();
  it->setText(ut, status);
  std::size_t start = text.size();
  if (U_SUCCESS(status)) {
    // The iterator is placed at the end of the text, which is not counted; each previous() then
    // yields the start of one more character. Text with fewer characters than asked runs down to
    // offset 0 and comes back whole.
    it->last();
    std::size_t n = 0;
    for (int32_t b = it->previous(); b != icu::BreakIterator::DONE; b = it->previous()) {
      start = std::min(static_cast<std::size_t>(b), text.size());
      if (++n >= maxCharacters) break;
    }
  }
  it->setText(icu::UnicodeString());
  utext_close(ut);
  return text.substr(start);
}

void forEachGrapheme(std::string_view text,
                     const std::function<bool(std::string_view cluster)>& visit) {
  std::size_t start = 0;
  // Remembers the visitor's last answer, so that a walk it stopped does not go on to hand it the
  // remaining text as one more cluster.
  bool more = true;
  forEachGraphemeBoundary(text, [&](std::size_t boundary) {
    const std::size_t end = std::min(boundary, text.size());
    if (end > start) more = visit(text.substr(start, end - start));
    start = end;
    return more;
  });
  if (more && start < text.size()) visit(text.substr(start));
}

// ---- General categories and character sets ----------------------------------------------

bool isLowercase(char32_t c) {
  return u_hasBinaryProperty(c, UCHAR_LOWERCASE);
}
bool isUppercase(char32_t c) {
  return u_hasBinaryProperty(c, UCHAR_UPPERCASE);
}
bool isAlphabetic(char32_t c) {
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC);
}

// Goes by general category and is narrower than isAlphabetic, which also takes in letter-like
// numbers such as Ⅷ and some combining vowel signs.
bool isLetter(char32_t c) {
  return (U_GET_GC_MASK(c) & U_GC_L_MASK) != 0;
}
bool isMark(char32_t c) {
  return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0;
}
bool isNonSpacingMark(char32_t c) {
  return u_charType(c) == U_NON_SPACING_MARK;
}
bool isNumber(char32_t c) {
  return (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}
bool isDecimalDigit(char32_t c) {
  return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}
// Not the same question as isNumber: the ideograph 三 is a letter by category and yet has the
// numeric value 3.
bool hasNumericValue(char32_t c) {
  return u_getNumericValue(c) != U_NO_NUMERIC_VALUE;
}
bool isPunctuation(char32_t c) {
  return (U_GET_GC_MASK(c) & U_GC_P_MASK) != 0;
}
bool isSymbol(char32_t c) {
  return (U_GET_GC_MASK(c) & U_GC_S_MASK) != 0;
}
int decimalDigitValue(char32_t c) {
  // Digits of other scripts count too, so the Arabic-Indic digit U+0663 gives 3, while ² has
  // another number category and gives -1.
  if (!isDecimalDigit(c)) return -1;
  return u_charDigitValue(c);
}
bool isLetterMarkOrNumber(char32_t c) {
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}
// Takes decimal digits only: ½ and Ⅷ pass isLetterMarkOrNumber but not this test.
bool isLetterMarkOrDigit(char32_t c) {
  return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_ND_MASK)) != 0;
}
// Covers format characters as well as control codes, so the invisible U+200D counts here.
bool isControl(char32_t c) {
  return (U_GET_GC_MASK(c) & (U_GC_CC_MASK | U_GC_CF_MASK)) != 0;
}

bool isWordCharacter(char32_t c) {
  // The underscore comes in as connector punctuation. The two joiners, U+200C and U+200D, are
  // named one by one because their category, format, is not in the mask.
  return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
         (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C ||
         c == 0x200D;
}

namespace {
bool joinsPrevious(char32_t c) {
  return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || u_charType(c) == U_FORMAT_CHAR;
}
}  // namespace

// `at` is a byte offset that should lie at the start of a code point. A boundary is where exactly
// one side is a word character, and a side without text counts as none: "ab cd" has boundaries at
// 0, 2, 3 and 5, and empty text has none.
bool isWordBoundary(std::string_view text, std::size_t at) {
  at = std::min(at, text.size());
  bool here = false;
  if (at < text.size()) {
    std::size_t offset = at;
    const char32_t c = utf8::next(text, offset);
    // A mark or format character belongs to what stands before it, so no boundary is ever reported
    // directly in front of one.
    if (joinsPrevious(c)) return false;
    here = isWordCharacter(c);
  }
  bool before = false;
  std::size_t end = at;
  while (end > 0) {
    // Continuation bytes have the bit pattern 10xxxxxx, so stepping back over them reaches the
    // byte that starts the code point.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t offset = start;
    const char32_t c = utf8::next(text, offset);
    // Joining characters are passed over until the one they attach to decides: after "e" and
    // U+0301, it is the e that makes the left side a word.
    if (!joinsPrevious(c)) {
      before = isWordCharacter(c);
      break;
    }
    end = start;
  }
  return here != before;
}

bool isWhitespaceOrNewline(char32_t c) {
  return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
}
bool isNewline(char32_t c) {
  // The range covers line feed, vertical tab, form feed and carriage return; the rest are next
  // line, line separator and paragraph separator.
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}
bool isWhitespace(char32_t c) {
  return isWhitespaceOrNewline(c) && !isNewline(c);
}

// Empty text gives true here and false from `any`, so a caller that needs at least one match must
// test for emptiness as well.
bool all(std::string_view text, bool (*predicate)(char32_t)) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (!predicate(nextCodePoint(text, offset))) return false;
  }
  return true;
}

bool any(std::string_view text, bool (*predicate)(char32_t)) {
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (predicate(nextCodePoint(text, offset))) return true;
  }
  return false;
}

std::size_t count(std::string_view text, bool (*predicate)(char32_t)) {
  std::size_t n = 0;
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (predicate(nextCodePoint(text, offset))) ++n;
  }
  return n;
}

// ---- Trimming -------------------------------------------------------------------------

std::string_view trim(std::string_view text, bool (*predicate)(char32_t)) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    // Decoding moves a copy, so `begin` stays in front of the first code point the predicate
    // refuses.
    std::size_t next = begin;
    if (!predicate(nextCodePoint(text, next))) break;
    begin = next;
  }
  // The trailing run, walked back over ASCII bytes: each is a code point of its own however
  // the bytes before it decode, so the first one the predicate refuses ends the text.
  for (std::size_t back = text.size(); back > begin; --back) {
    const auto b = static_cast<unsigned char>(text[back - 1]);
    if (b >= 0x80) break;
    // For "  ab " trimmed of spaces, `begin` is 2; the space before offset 5 is accepted, the b
    // before offset 4 is refused, and the view is two bytes from offset 2.
    if (!predicate(b)) return text.substr(begin, back - begin);
  }
  // Else walk forward once more to find where the trailing run starts, so that ill-formed
  // bytes are grouped exactly as a forward decode groups them.
  std::size_t end = begin;
  std::size_t offset = begin;
  while (offset < text.size()) {
    char32_t c = nextCodePoint(text, offset);
    // `end` moves only past code points that are kept, so blanks inside the text are covered by
    // the next kept one and the trailing run stays out.
    if (!predicate(c)) end = offset;
  }
  return text.substr(begin, end - begin);
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) {
  return trim(text, isWhitespaceOrNewline);
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  // Searching by bytes is enough, because neither a space nor a tab can occur inside a multi-byte
  // UTF-8 sequence.
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += separator;
    out += pieces[i];
  }
  return out;
}

std::optional<std::string> trimmedOrNil(std::string_view text) {
  std::string_view trimmed = trimWhitespaceAndNewlines(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

bool longerThan(std::string_view text, std::size_t maxCharacters) {
  // A character takes at least one byte, so text of no more bytes than the maximum is answered
  // without segmentation. Otherwise "né" with a maximum of 2 has 3 bytes, its prefix of two
  // characters also has 3, and the answer is false.
  if (text.size() <= maxCharacters) return false;
  return graphemePrefix(text, maxCharacters).size() < text.size();
}

std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // A start equal to the size is still allowed in; it finds no separator, adds no piece, and the
  // step to end + 1 then ends the loop. For ",a,,b" split at commas only "a" and "b" are kept.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string collapseWhitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pendingSpace = false;
  std::size_t offset = 0;
  while (offset < text.size()) {
    const std::size_t start = offset;
    const char32_t c = nextCodePoint(text, offset);
    if (isWhitespaceOrNewline(c)) {
      // A space is owed only once something has been written, and is paid only when more text
      // follows, so "  a \n b " becomes "a b" with nothing at either end.
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    // The original bytes are copied, not encoded again from `c`, so ill-formed input keeps its
    // bytes.
    out.append(text.substr(start, offset - start));
  }
  return out;
}

std::string_view trimWhitespace(std::string_view text) {
  return trim(text, isWhitespace);
}

// ---- Case -----------------------------------------------------------------------------

std::string uppercased(std::string_view text) {
  // The full mapping can change the length, as "ß" becomes "SS", so offsets into the input do not
  // hold for the result.
  return toUTF8(toUnicode(text).toUpper(icu::Locale::getRoot()));
}

std::string lowercased(std::string_view text) {
  // The mapping looks at neighbouring letters: a capital sigma at the end of a word becomes ς,
  // elsewhere σ. Mapping text piece by piece can therefore differ from mapping it whole.
  return toUTF8(toUnicode(text).toLower(icu::Locale::getRoot()));
}

std::string caseFolded(std::string_view text) {
  return toUTF8(toUnicode(text).foldCase());
}

// ---- Normalisation and folding --------------------------------------------------------

std::string nfc(std::string_view text) {
  return toUTF8(normalize(toUnicode(text), true));
}

std::string nfd(std::string_view text) {
  return toUTF8(normalize(toUnicode(text), false));
}

std::string foldDiacritics(std::string_view text) {
  // Only marks that decomposition separates can be dropped: "É" becomes "E" with its case kept,
  // while "ø" has no decomposition and stays.
  icu::UnicodeString decomposed = normalize(toUnicode(text), false);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) kept.append(c);
    i += U16_LENGTH(c);
  }
  return toUTF8(normalize(kept, true));
}

bool canonicallyEquivalent(std::string_view a, std::string_view b) {
  // Precomposed "é" and e with U+0301 compare equal, but the ligature "ﬁ" and "fi" do not, since
  // canonical decomposition leaves compatibility forms alone.
  return normalize(toUnicode(a), false) == normalize(toUnicode(b), false);
}

// ---- Caseless comparison --------------------------------------------------------------

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return caselessKey(a, false) == caselessKey(b, false);
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
  // Ordering by code point keeps characters above U+FFFF last; by UTF-16 units their surrogates
  // would sort before U+E000 to U+FFFF. It is not a language's alphabetical order.
  int8_t order = caselessKey(a, false).compareCodePointOrder(caselessKey(b, false));
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

bool containsIgnoringCase(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  return caselessKey(haystack, false).indexOf(caselessKey(needle, false)) >= 0;
}

bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle) {
  icu::UnicodeString key = caselessKey(needle, true);
  // Emptiness is tested on the key, not on the needle, because a needle made only of combining
  // marks has nothing left once they are dropped.
  if (key.isEmpty()) return true;
  return caselessKey(haystack, true).indexOf(key) >= 0;
}

namespace {

// The clusters of both texts as numbers: a single code point stands for itself, and each
// distinct cluster of several code points gets a number above the code point range, shared by
// the two texts, so that equal numbers mean equal clusters.
struct ClusterNumbers {
  // The keys are views into the texts given to `of`, so those texts must outlive this object. The
  // same object must number both texts, or their numbers would not be comparable.
  std::unordered_map<std::string_view, std::uint32_t> multi;

  std::vector<std::uint32_t> of(std::string_view text) {
    std::vector<std::uint32_t> out;
    const bool ascii = std::all_of(text.begin(), text.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii) {
      out.assign(text.begin(), text.end());
      return out;
    }
    forEachGrapheme(text, [&](std::string_view cluster) {
      std::size_t offset = 0;
      const char32_t first = nextCodePoint(cluster, offset);
      if (offset == cluster.size()) {
        out.push_back(static_cast<std::uint32_t>(first));
      } else {
        // The map's size before the insertion picks the number, so the first new cluster gets
        // 0x110000, one past the last code point, and the next 0x110001. A cluster met before
        // keeps the number it has.
        auto [it, added] =
            multi.try_emplace(cluster, 0x110000u + static_cast<std::uint32_t>(multi.size()));
        out.push_back(it->second);
      }
      return true;
    });
    return out;
  }
};

}  // namespace

// Counts the fewest insertions, deletions and replacements of characters that turn one text into
// the other, keeping a single row of the table, so memory grows with `b` and time with the product
// of both lengths.
std::size_t editDistance(std::string_view a, std::string_view b) {
  ClusterNumbers numbers;
  const std::vector<std::uint32_t> x = numbers.of(a);
  const std::vector<std::uint32_t> y = numbers.of(b);
  if (x.empty()) return y.size();
  if (y.empty()) return x.size();
  std::vector<std::size_t> row(y.size() + 1);
  // Before the first round, row[j] is the cost of building the first j characters of `b` from
  // nothing; after round i it is the distance from the first i characters of `a`.
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      const std::size_t cost = x[i - 1] == y[j - 1] ? 0 : 1;
      // On the right, row[j] is still the previous round's value and row[j - 1] already this
      // round's, so the order of the loop matters. For "ab" and "b" the row goes from 0 1 to 1 1
      // and then 2 1, which gives a distance of 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[y.size()];
}

}  // namespace kelvo::text
