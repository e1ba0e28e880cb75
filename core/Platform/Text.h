// Unicode text services over UTF-8 strings, backed by ICU.
//
// Text in the core is UTF-8 in std::string. Positions and lengths are byte offsets unless a
// function says "characters" (user-perceived characters: extended grapheme clusters) or
// "code points". Functions that take text accept any bytes: an ill-formed sequence reads as
// one U+FFFD per maximal ill-formed subpart, the way ICU and the web decode, so outside input
// never makes them fail. Case mapping is the root locale's full mapping (no Turkish or
// Lithuanian rules), so results never depend on the process locale.
//
// Every function is pure and safe to call from any thread at the same time.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::text {

// ---- UTF-8 and code points --------------------------------------------------------------

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// True when `bytes` is well-formed UTF-8 (no surrogates, no overlong forms, <= U+10FFFF).
bool isValidUTF8(std::string_view bytes);

// `bytes` with every maximal ill-formed subpart replaced by U+FFFD; valid text is unchanged.
std::string repairUTF8(std::string_view bytes);

// Decodes the code point that starts at byte `offset` and moves `offset` past it. An
// ill-formed subpart decodes as U+FFFD and is skipped whole. At or past the end it returns
// U+FFFD and leaves `offset` at text.size().
char32_t nextCodePoint(std::string_view text, std::size_t& offset);

// Appends the UTF-8 form of `c`; a surrogate or a value above U+10FFFF appends U+FFFD.
void appendUTF8(std::string& out, char32_t c);

std::u32string toCodePoints(std::string_view text);
std::string fromCodePoints(std::u32string_view codePoints);
std::size_t codePointCount(std::string_view text);

// UTF-16 forms, for code that must hand text to an API counting in UTF-16 units.
// A lone surrogate in `units` becomes U+FFFD.
std::u16string toUTF16(std::string_view text);
std::string fromUTF16(std::u16string_view units);
// Number of UTF-16 code units of `text` (an ill-formed subpart counts as one, as U+FFFD), for
// offsets and ranges handed to an API that counts in UTF-16 units, without building the copy.
std::size_t utf16Length(std::string_view text);

// ---- User-perceived characters ------------------------------------------------------------

// Number of extended grapheme clusters ("e\u0301" and a flag emoji count as one each).
std::size_t graphemeCount(std::string_view text);
// The clusters of `text` in order, as views into it; an empty text gives none. An ill-formed
// byte sequence stays inside the cluster that holds it.
std::vector<std::string_view> graphemes(std::string_view text);
// The first code point of a cluster (U+FFFD for an ill-formed start, 0 for an empty one).
char32_t firstCodePoint(std::string_view cluster);

// The longest prefix of `text` that holds at most `maxCharacters` whole user-perceived
// characters: a cut never splits a cluster, a code point or an ill-formed subpart.
std::string_view graphemePrefix(std::string_view text, std::size_t maxCharacters);
// Whether `text` has more than `maxCharacters` grapheme clusters.
bool longerThan(std::string_view text, std::size_t maxCharacters);
// The longest suffix of `text` that holds at most `maxCharacters` whole user-perceived
// characters, cut as graphemePrefix cuts.
std::string_view graphemeSuffix(std::string_view text, std::size_t maxCharacters);

// Walks the clusters of `text` in order, as views into it, without collecting them; the walk
// stops early when `visit` returns false.
void forEachGrapheme(std::string_view text,
                     const std::function<bool(std::string_view cluster)>& visit);

// ---- Words --------------------------------------------------------------------------------

// Walks the words of `text` by ICU's word break rules of the root locale, as views into it: a
// word is a segment whose rule status is not UBRK_WORD_NONE, so white space and punctuation
// are not words ("can't" and "3.5" are one word each). The walk stops early when `visit`
// returns false.
void forEachWord(std::string_view text, const std::function<bool(std::string_view word)>& visit);
std::vector<std::string_view> words(std::string_view text);
// The number of words forEachWord finds, without materialising them.
std::size_t wordCount(std::string_view text);
// The number of maximal runs of characters that are not white space or line breaks: a count by
// blanks alone, where punctuation belongs to the run it touches ("well , said" is three).
std::size_t blankSeparatedCount(std::string_view text);

// Case of one user-perceived character: upper case when it is a single code point with the
// Uppercase property, or when it is cased, equals its own upper-cased form and differs from
// its lower-cased form ("Ǆ" is upper case, "ǅ" neither); lower case likewise.
bool isUppercaseCharacter(std::string_view character);
bool isLowercaseCharacter(std::string_view character);

// ---- General categories and character sets ------------------------------------------------

bool isLetter(char32_t c);          // L: Lu, Ll, Lt, Lm, Lo
bool isMark(char32_t c);            // M: Mn, Mc, Me
bool isNonSpacingMark(char32_t c);  // Mn
bool isNumber(char32_t c);          // N: Nd, Nl, No
bool isDecimalDigit(char32_t c);    // Nd (what a regular expression's \d matches)
bool hasNumericValue(char32_t c);   // any character with a numeric value ("Ⅻ", "½", "٣")
bool isPunctuation(char32_t c);     // P: Pc, Pd, Ps, Pe, Pi, Pf, Po
bool isSymbol(char32_t c);          // S: Sm, Sc, Sk, So
// The value 0 to 9 of a decimal digit of any script ("7", "٣"); -1 for any other character.
int decimalDigitValue(char32_t c);
bool isLetterMarkOrNumber(char32_t c);  // L, M or N
bool isLetterMarkOrDigit(char32_t c);   // L, M or Nd
bool isControl(char32_t c);             // Cc and Cf (format characters such as U+200D)

// The derived binary properties Lowercase, Uppercase and Alphabetic. A user-perceived
// character has the property of its first code point (see firstCodePoint).
bool isLowercase(char32_t c);
bool isUppercase(char32_t c);
bool isAlphabetic(char32_t c);  // letters, letter numbers (Nl) and Other_Alphabetic marks

// What a regular expression's "\w" matches: Alphabetic, marks, decimal digits, connector
// punctuation, U+200C and U+200D.
bool isWordCharacter(char32_t c);
// Whether a regular expression's "\b" holds at byte `at` of well-formed `text`: a word
// character on exactly one side, where combining marks and format characters count as part
// of the character before them (so no boundary falls in front of one).
bool isWordBoundary(std::string_view text, std::size_t at);

// Unicode White_Space: blanks, tabs, space separators and the line breaks below.
bool isWhitespaceOrNewline(char32_t c);
// Line breaks: U+000A to U+000D, U+0085, U+2028, U+2029.
bool isNewline(char32_t c);
// White space that is not a line break: tab and the space separators (Zs).
bool isWhitespace(char32_t c);

// True when every code point of `text` satisfies `predicate` (true for an empty text).
bool all(std::string_view text, bool (*predicate)(char32_t));
// True when some code point of `text` satisfies `predicate`.
bool any(std::string_view text, bool (*predicate)(char32_t));
// Number of code points of `text` that satisfy `predicate`.
std::size_t count(std::string_view text, bool (*predicate)(char32_t));

// ---- Trimming -----------------------------------------------------------------------------

// `text` without the code points at either end that satisfy `predicate`.
std::string_view trim(std::string_view text, bool (*predicate)(char32_t));
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// `text` without the spaces and tabs at either end: a line's own blanks, where a line break or
// other white space is part of what the line says.
std::string_view trimSpacesAndTabs(std::string_view text);
// `text` trimmed of white space and line breaks; nothing when that leaves it empty.
std::optional<std::string> trimmedOrNil(std::string_view text);

// The pieces of `text` between occurrences of the byte `separator`, empty pieces left out
// ("a  b" split at ' ' gives "a" and "b"). Views into `text`.
std::vector<std::string_view> splitDroppingEmpty(std::string_view text, char separator);
// The pieces with `separator` between each two.
std::string joined(const std::vector<std::string>& pieces, std::string_view separator);

// `text` with every run of white space and line breaks made one space, trimmed at both ends.
std::string collapseWhitespace(std::string_view text);
std::string_view trimWhitespace(std::string_view text);

// ---- Case ---------------------------------------------------------------------------------

// Full case mappings of the root locale: "ß" upper-cases to "SS", "İ" lower-cases to "i̇".
std::string uppercased(std::string_view text);
std::string lowercased(std::string_view text);
// Default full case folding, for caseless comparison (never for display).
std::string caseFolded(std::string_view text);

// ---- Normalisation and folding ------------------------------------------------------------

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
// Decomposes (NFD), drops non-spacing marks (Mn), recomposes (NFC): "Café" becomes "Cafe".
std::string foldDiacritics(std::string_view text);
// True when the two texts are canonically equivalent ("é" precomposed or as "e" + U+0301).
bool canonicallyEquivalent(std::string_view a, std::string_view b);

// ---- Finding words ------------------------------------------------------------------------

// Whether `piece` occurs in `text`, byte for byte (an empty piece always occurs).
inline bool contains(std::string_view text, std::string_view piece) {
  return text.find(piece) != std::string_view::npos;
}
// Whether any of `words` (texts or views) occurs in `text`, byte for byte: no case folding, so a
// caller that ignores case lower-cases both sides first. An empty word always occurs.
template <class Words>
bool containsAny(std::string_view text, const Words& words) {
  for (std::string_view word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}
inline bool containsAny(std::string_view text, std::initializer_list<std::string_view> words) {
  return containsAny<std::initializer_list<std::string_view>>(text, words);
}

// ---- Caseless comparison ------------------------------------------------------------------
// These compare canonical decompositions after full case folding, so "STRASSE" equals
// "straße" and "É" equals "e\u0301".

bool equalsIgnoringCase(std::string_view a, std::string_view b);
// Negative, zero or positive as `a` sorts before, equal to or after `b` by code point.
int compareIgnoringCase(std::string_view a, std::string_view b);
// True when `needle` occurs in `haystack` (an empty needle always occurs).
bool containsIgnoringCase(std::string_view haystack, std::string_view needle);
// As containsIgnoringCase, also ignoring diacritics: "cafe" is found in "Le Café".
bool containsIgnoringCaseAndDiacritics(std::string_view haystack, std::string_view needle);

// ---- Edit distance ------------------------------------------------------------------------

// The Levenshtein distance of two texts over their user-perceived characters: the fewest
// insertions, deletions and substitutions of whole clusters that turn `a` into `b`. Clusters
// are compared by their bytes (no folding, no normalisation). Takes time proportional to the
// product of the two lengths.
std::size_t editDistance(std::string_view a, std::string_view b);

}  // namespace kelvo::text
