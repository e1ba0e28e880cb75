/*
 * Checks the text layer with literal inputs and literal results, from UTF-8 repair and conversion
 * through grapheme clusters, character properties, trimming and case mapping to comparison and
 * edit distance. Most tests walk a local table of cases and stream the input into the failure
 * message, so a failing row can be told from its neighbours. The tests share no state and can run
 * in any order. Malformed bytes turn up in several of them with different outcomes: repair and
 * conversion yield U+FFFD, while cutting and trimming hand back the original bytes.
 */
#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo::text {
namespace {

// Malformed input costs one U+FFFD for each maximal subpart: a sequence that is well formed until
// it is cut counts once, a byte that cannot start or continue one counts alone. So E2 82 before
// "x" gives one replacement, but ED A0 80 gives three, because A0 may not follow ED.
TEST(Text, RepairUTF8) {
  struct Case {
    std::string in;
    std::string out;
  };
  // A literal is split where a hex digit such as "b" follows an escape, since \xFF would otherwise
  // swallow it. The NUL row passes its length, because a std::string built from a bare literal
  // ends at the first NUL.
  const std::vector<Case> cases = {
      {"", ""},
      {"plain ascii", "plain ascii"},
      {"caf\xC3\xA9 \xF0\x9F\x98\x80", "caf\xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC3", "\xEF\xBF\xBD"},  // cut sequence at the end
      {"\xE2\x82"
       "x",
       "\xEF\xBF\xBD"
       "x"},                                                     // one maximal subpart
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong "/"
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xF4\x90\x80\x80",                                       // above U+10FFFF: four subparts
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {std::string("a\0b", 3), std::string("a\0b", 3)},  // NUL is a character
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repairUTF8(c.in), c.out) << c.in;
    EXPECT_TRUE(isValidUTF8(repairUTF8(c.in)));
    // A string is valid exactly when repair leaves it unchanged, so the table needs no column for
    // validity.
    EXPECT_EQ(isValidUTF8(c.in), c.in == c.out) << c.in;
  }
  EXPECT_TRUE(isValidUTF8("\xEF\xBF\xBD"));  // a real U+FFFD is valid
}

// The sample has one character for each UTF-8 length, 1 + 2 + 3 + 4 = 10 bytes. In UTF-16 it takes
// five units, as the emoji needs a surrogate pair.
TEST(Text, CodePointsAndUTF16RoundTrip) {
  std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀
  EXPECT_EQ(toCodePoints(s), (std::u32string{U'a', U'é', U'€', U'😀'}));
  EXPECT_EQ(codePointCount(s), 4u);
  EXPECT_EQ(fromCodePoints(toCodePoints(s)), s);
  EXPECT_EQ(toUTF16(s), u"aé€😀");
  EXPECT_EQ(fromUTF16(toUTF16(s)), s);
  // The high surrogate is followed by "y" and not by a low one, so it alone is replaced and both
  // neighbours survive.
  EXPECT_EQ(fromUTF16(std::u16string{u'x', 0xD800, u'y'}), "x\xEF\xBF\xBDy");
  std::string out;
  // Neither value can be encoded: 0x110000 is one past the last code point and 0xDC00 is a
  // surrogate. Each still appends three bytes, so one call never leaves the string unchanged.
  appendUTF8(out, 0x110000);
  appendUTF8(out, 0xDC00);
  EXPECT_EQ(out, "\xEF\xBF\xBD\xEF\xBF\xBD");
  std::size_t offset = s.size();
  // At the end the offset stays put and the result equals a U+FFFD read from the text, so a loop
  // has to compare the offset with the size to know when to stop.
  EXPECT_EQ(nextCodePoint(s, offset), kReplacementCharacter);
  EXPECT_EQ(offset, s.size());
}

TEST(Text, GraphemeCountAndCut) {
  const std::string flag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";  // 🇫🇷
  const std::string eAcute = "e\xCC\x81";                       // e + combining acute
  const std::string family =                                    // 👨‍👩‍👧 (ZWJ sequence)
      "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
  // The limit max counts clusters, not bytes or code points: with flag + "x" and a limit of 1, the
  // prefix keeps both regional indicators, 8 of the 9 bytes.
  struct Case {
    std::string text;
    std::size_t count;
    std::size_t max;
    std::string prefix;
  };
  // Two families in a row still count as 2, because no joiner stands between the last person of
  // one and the first of the next. In the malformed row each bad byte is a character of its own,
  // and the cut returns the byte FF itself.
  const std::vector<Case> cases = {
      {"", 0, 3, ""},
      {"abc", 3, 0, ""},
      {"abc", 3, 2, "ab"},
      {"abc", 3, 5, "abc"},
      {eAcute + eAcute, 2, 1, eAcute},
      {flag + "x", 2, 1, flag},
      {family + family, 2, 1, family},
      {"a\r\nb", 3, 2, "a\r\n"},  // CR LF is one character
      {"\xFF\xFE"
       "a",
       3, 1, "\xFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
    EXPECT_EQ(graphemePrefix(c.text, c.max), c.prefix) << c.text;
  }
}

TEST(Text, GraphemeSuffixAndWalk) {
  const std::string text = "ab\r\ne\u0301\U0001F1EB\U0001F1F7z";  // a b CRLF é flag z
  EXPECT_EQ(graphemeSuffix(text, 0), "");
  EXPECT_EQ(graphemeSuffix(text, 1), "z");
  EXPECT_EQ(graphemeSuffix(text, 2), "\U0001F1EB\U0001F1F7z");
  EXPECT_EQ(graphemeSuffix(text, 3), "e\u0301\U0001F1EB\U0001F1F7z");
  EXPECT_EQ(graphemeSuffix(text, 4), "\r\ne\u0301\U0001F1EB\U0001F1F7z");
  // The text has six clusters; a larger limit gives all of it instead of failing.
  EXPECT_EQ(graphemeSuffix(text, 99), text);
  EXPECT_EQ(graphemeSuffix("", 3), "");

  std::vector<std::string_view> walked;
  // The callback's result steers the walk: true asks for the next cluster, false ends it.
  forEachGrapheme(text, [&](std::string_view cluster) {
    walked.push_back(cluster);
    return true;
  });
  EXPECT_EQ(walked, graphemes(text));
  std::size_t visits = 0;
  // The first call returns 1 < 2, true, and the second 2 < 2, false, so four of the six clusters
  // are not visited.
  forEachGrapheme(text, [&](std::string_view) { return ++visits < 2; });
  EXPECT_EQ(visits, 2u);  // stops when asked
}

// These are the derived Unicode properties, which reach further than the general categories: a
// letter number such as U+2161 has case and is alphabetic without being in a letter category.
TEST(Text, CaseAndAlphabeticProperties) {
  struct Case {
    char32_t c;
    bool lower, upper, alphabetic;
  };
  const std::vector<Case> cases = {
      {U'a', true, false, true},        {U'Z', false, true, true},
      {U'\u00AA', true, false, true},   // ª: Other_Lowercase, a letter (Lo)
      {U'\u01C5', false, false, true},  // ǅ: title case is neither
      {U'\u2161', false, true, true},   // Ⅱ: a letter number, Other_Uppercase
      {U'\u2171', true, false, true},   // ⅱ
      {U'\u0345', true, false, true},   // a mark with Other_Alphabetic
      {U'\u0301', false, false, false}, {U'5', false, false, false},
      {U'\u4E2D', false, false, true},  {U'_', false, false, false},
  };
  for (const Case& c : cases) {
    // The cast prints the code point as a number, and std::hex puts it in the form of the U+
    // notation.
    EXPECT_EQ(isLowercase(c.c), c.lower) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(isUppercase(c.c), c.upper) << std::hex << static_cast<unsigned>(c.c);
    EXPECT_EQ(isAlphabetic(c.c), c.alphabetic) << std::hex << static_cast<unsigned>(c.c);
  }
}

TEST(Text, WordBoundaryFollowsRegularExpressions) {
  struct Case {
    std::string text;
    std::size_t at;
    bool boundary;
  };
  const std::vector<Case>
      cases =
          {
              {"ab cd", 0, true},      {"ab cd", 1, false}, {"ab cd", 2, true},
              {"ab cd", 5, true},      {"", 0, false},      {"a_b", 1, false},
              {"a\u0301 b", 1, false},  // a combining mark belongs to the letter before it
              {"a\u0301 b", 3, true},   // after the mark: the letter counts
              {" \u0301x", 1, false},   // no boundary in front of a mark
              {"x\u200Dy", 1, false},   // U+200D is a word character
              {"\u4E2D.", 3, true},
          };
  for (const Case& c : cases) {
    EXPECT_EQ(isWordBoundary(c.text, c.at), c.boundary) << c.text << " at " << c.at;
  }
}

// The three number columns widen step by step: a decimal digit is also a number, and a number here
// has a numeric value, but 三 has a numeric value while being a letter.
TEST(Text, Categories) {
  struct Case {
    char32_t c;
    bool letter, mark, number, digit, numeric, punct;
  };
  const std::vector<Case> cases = {
      {U'a', true, false, false, false, false, false},
      {U'Ж', true, false, false, false, false, false},
      {U'三', true, false, false, false, true, false},  // a letter with a numeric value
      {0x0301, false, true, false, false, false, false},
      {U'7', false, false, true, true, true, false},
      {U'٣', false, false, true, true, true, false},  // Arabic-Indic three
      {U'½', false, false, true, false, true, false},
      {U'Ⅻ', false, false, true, false, true, false},  // Nl: a number, not a letter
      {U'-', false, false, false, false, false, true},
      {U'«', false, false, false, false, false, true},
      {U'$', false, false, false, false, false, false},
      {U' ', false, false, false, false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isLetter(c.c), c.letter) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(isMark(c.c), c.mark) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(isNumber(c.c), c.number) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(isDecimalDigit(c.c), c.digit) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(hasNumericValue(c.c), c.numeric) << static_cast<uint32_t>(c.c);
    EXPECT_EQ(isPunctuation(c.c), c.punct) << static_cast<uint32_t>(c.c);
    // The combined checks must agree with the single ones on every row. They part on ½ and Ⅻ,
    // which are numbers but not decimal digits: the first check accepts them, the second does not.
    EXPECT_EQ(isLetterMarkOrNumber(c.c), isLetter(c.c) || isMark(c.c) || isNumber(c.c));
    EXPECT_EQ(isLetterMarkOrDigit(c.c), isLetter(c.c) || isMark(c.c) || isDecimalDigit(c.c));
  }
}

TEST(Text, SymbolsAndDigitValues) {
  // The unary plus promotes the character to an integer, so a failure prints its code.
  for (char32_t c : {U'$', U'+', U'^', U'©', U'⌘'}) EXPECT_TRUE(isSymbol(c)) << +c;
  for (char32_t c : {U'a', U'-', U' ', U'7'}) EXPECT_FALSE(isSymbol(c)) << +c;
  EXPECT_EQ(decimalDigitValue(U'7'), 7);
  // Zero is a real digit value, so callers must test for a negative result to find characters that
  // are no digit.
  EXPECT_EQ(decimalDigitValue(U'0'), 0);
  EXPECT_EQ(decimalDigitValue(U'٣'), 3);   // Arabic-Indic three
  EXPECT_EQ(decimalDigitValue(U'Ⅻ'), -1);  // Roman twelve: a number, not a digit
  EXPECT_EQ(decimalDigitValue(U'½'), -1);
  EXPECT_EQ(decimalDigitValue(U'x'), -1);
}

// Format characters (Cf) count as well as the control codes (Cc). Code that drops whatever
// isControl accepts therefore also drops U+200D and takes joined emoji apart.
TEST(Text, ControlCharacters) {
  struct Case {
    char32_t c;
    bool control;
  };
  const Case cases[] = {
      {0x00, true},    {U'\t', true},  {0x7F, true},    {0x85, true},  // Cc
      {0x200D, true},  {0x200B, true}, {0xFEFF, true},  {0xAD, true},  // Cf
      {U'a', false},   {U' ', false},  {0x2028, false},                // Zl is no control
      {0xE000, false},                                                 // Co (private use)
      {0x0301, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isControl(c.c), c.control) << static_cast<uint32_t>(c.c);
  }
}

TEST(Text, WhiteSpaceAndNewlineSets) {
  // The two sets do not overlap: isWhitespace rejects each line break here, which is why
  // trimWhitespace stops at a line feed and trimWhitespaceAndNewlines goes past it.
  for (char32_t c : {U'\n', U'\v', U'\f', U'\r', U'\u0085', U'\u2028', U'\u2029'}) {
    EXPECT_TRUE(isNewline(c)) << static_cast<uint32_t>(c);
    EXPECT_TRUE(isWhitespaceOrNewline(c)) << static_cast<uint32_t>(c);
    EXPECT_FALSE(isWhitespace(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : {U' ', U'\t', U'\u00A0', U'\u1680', U'\u2003', U'\u202F', U'\u3000'}) {
    EXPECT_FALSE(isNewline(c)) << static_cast<uint32_t>(c);
    EXPECT_TRUE(isWhitespace(c)) << static_cast<uint32_t>(c);
    EXPECT_TRUE(isWhitespaceOrNewline(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF', U'\0'}) {  // zero-width space is not White_Space
    EXPECT_FALSE(isWhitespaceOrNewline(c)) << static_cast<uint32_t>(c);
  }
}

TEST(Text, Trim) {
  EXPECT_EQ(trimWhitespaceAndNewlines(" \t\u00A0hi there\r\n\u2029"), "hi there");
  EXPECT_EQ(trimWhitespaceAndNewlines(" \n "), "");
  EXPECT_EQ(trimWhitespaceAndNewlines(""), "");
  // The last space goes, then the line feed stops the trim.
  EXPECT_EQ(trimWhitespace(" \tline\n "), "line\n");
  EXPECT_EQ(trim("...forgot!", isPunctuation), "forgot");
  // The malformed byte is not white space, so it stops the trim at both ends and protects the
  // spaces inside.
  EXPECT_EQ(trim("\xFF x \xFF", isWhitespace), "\xFF x \xFF");
  // The end found by walking back over ASCII, or forward where other bytes come last.
  EXPECT_EQ(trimWhitespaceAndNewlines("\u00A0a b\t\r\n"), "a b");
  // The tail mixes one-byte and multi-byte white space, so walking back over ASCII alone cannot
  // finish the job.
  EXPECT_EQ(trimWhitespaceAndNewlines("a\u00A0 \u2029 "), "a");
  // E2 80 is the beginning of U+2029 without its last byte. Only the space may go; the cut
  // sequence is no white space and stays.
  EXPECT_EQ(trimWhitespaceAndNewlines("x\xE2\x80 "), "x\xE2\x80");
  // The last byte of é, A9, is also the last byte of U+2029, so a final byte alone does not tell
  // what to trim.
  EXPECT_EQ(trimWhitespaceAndNewlines("\u00E9 "), "\u00E9");
  EXPECT_EQ(trim("--a-b--", isPunctuation), "a-b");
  EXPECT_EQ(trimSpacesAndTabs(" \t a\tb \n\t "), "a\tb \n");
  EXPECT_EQ(trimSpacesAndTabs("\u00A0a "), "\u00A0a");
  EXPECT_EQ(trimSpacesAndTabs(" \t "), "");
  EXPECT_TRUE(all("  \t", isWhitespace));
  // An empty text passes for every predicate, so a caller that wants at least one character must
  // check for that separately.
  EXPECT_TRUE(all("", isWhitespace));
  EXPECT_TRUE(any("abc1", isDecimalDigit));
  // Characters are counted, not bytes: 1, 2, 2 and the two-byte Arabic-Indic three make 4.
  EXPECT_EQ(count("a1b22\xD9\xA3", isDecimalDigit), 4u);
}

// Mappings may change the length and depend on context: ß becomes two letters, and the last sigma
// of a word gets its own lower-case form. Offsets into the input do not carry over to the result.
TEST(Text, CaseMappingUsesRootLocale) {
  struct Case {
    std::string in, upper, lower;
  };
  const std::vector<Case> cases = {
      {"Hello", "HELLO", "hello"},
      {"straße", "STRASSE", "straße"},
      {"istanbul", "ISTANBUL", "istanbul"},  // no Turkish dotted capital
      {"İ", "İ", "i\xCC\x87"},               // full mapping, not Turkish "i"
      {"ΣΑΣ", "ΣΑΣ", "σας"},                 // final sigma
      {"ﬁ", "FI", "ﬁ"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(uppercased(c.in), c.upper) << c.in;
    EXPECT_EQ(lowercased(c.in), c.lower) << c.in;
  }
  // Lowercasing keeps ß but folding turns it into "ss", so only folded texts match "STRASSE".
  EXPECT_EQ(caseFolded("Straße"), "strasse");
}

TEST(Text, NormalisationAndFolding) {
  const std::string composed = "Caf\xC3\xA9";     // Café with U+00E9
  const std::string decomposed = "Cafe\xCC\x81";  // Cafe + U+0301
  EXPECT_EQ(nfc(decomposed), composed);
  EXPECT_EQ(nfd(composed), decomposed);
  EXPECT_TRUE(canonicallyEquivalent(composed, decomposed));
  EXPECT_FALSE(canonicallyEquivalent(composed, "Cafe"));
  struct Case {
    std::string in, folded;
  };
  // Marks are dropped after decomposition, and the case stays as it was. A letter without a
  // canonical decomposition, such as ø, has no mark to lose.
  const std::vector<Case> cases = {
      {composed, "Cafe"},
      {decomposed, "Cafe"},
      {"Ångström", "Angstrom"},
      {"naïve São Paulo", "naive Sao Paulo"},
      {"ø", "ø"},  // a letter of its own, not a letter with a mark
      {"\xE0\xA4\x95\xE0\xA4\xBF", "\xE0\xA4\x95\xE0\xA4\xBF"},  // spacing marks (Mc) stay
  };
  for (const auto& c : cases) {
    EXPECT_EQ(foldDiacritics(c.in), c.folded) << c.in;
  }
}

TEST(Text, CaselessComparison) {
  EXPECT_TRUE(equalsIgnoringCase("STRASSE", "straße"));
  // Both the case and the composition differ here, so folding case alone would not make the two
  // equal.
  EXPECT_TRUE(equalsIgnoringCase("\xC3\x89t\xC3\xA9", "e\xCC\x81T\xC3\x89"));
  EXPECT_FALSE(equalsIgnoringCase("abc", "abd"));
  // Plain byte order would give the opposite sign, as "B" (0x42) sorts before "a" (0x61).
  EXPECT_EQ(compareIgnoringCase("apple", "BANANA"), -1);
  EXPECT_EQ(compareIgnoringCase("Zebra", "apple"), 1);
  EXPECT_EQ(compareIgnoringCase("HeLLo", "hello"), 0);
  EXPECT_TRUE(containsIgnoringCase("Invoice March", "INV"));
  EXPECT_TRUE(containsIgnoringCase("anything", ""));
  EXPECT_FALSE(containsIgnoringCase("Le Café", "cafe"));
  EXPECT_TRUE(containsIgnoringCaseAndDiacritics("Le Café", "CAFE"));
  // The needle is folded too, not just the text that is searched.
  EXPECT_TRUE(containsIgnoringCaseAndDiacritics("Le Cafe", "café"));
  EXPECT_FALSE(containsIgnoringCaseAndDiacritics("Le Cafe", "tea"));
}

TEST(Text, ContainsAnyFindsAWordByItsBytes) {
  struct Row {
    const char* text;
    std::vector<std::string_view> words;
    bool found;
  };
  // An empty list finds nothing, while an empty word is found in the text, so a stray empty entry
  // makes a list match.
  for (const Row& r : {
           Row{"waiting for input", {"busy", "input"}, true},
           Row{"waiting for input", {"input", "busy"}, true},
           Row{"waiting for input", {"busy", "idle"}, false},
           Row{"Waiting", {"waiting"}, false},  // no case folding
           Row{"caf\u00E9", {"cafe"}, false},   // no folding of diacritics either
           Row{"anything", {}, false},
           Row{"", {"x"}, false},
           Row{"anything", {""}, true},
           Row{"a run", {"a run", "run"}, true},
       }) {
    EXPECT_EQ(containsAny(r.text, r.words), r.found) << r.text;
  }
  // The same call has to take an array of views, a vector of strings and a braced list.
  static constexpr std::array<std::string_view, 2> kTable = {"vite", "next dev"};
  EXPECT_TRUE(containsAny("npx next dev --port 3000", kTable));
  EXPECT_FALSE(containsAny("npx next build", kTable));
  const std::vector<std::string> owned = {"error", "fatal"};
  EXPECT_TRUE(containsAny("fatal: no repository", owned));
  EXPECT_FALSE(containsAny("all fine", owned));
  EXPECT_TRUE(containsAny("login required", {"auth", "login"}));
  EXPECT_FALSE(containsAny("log in required", {"auth", "login"}));
}

TEST(Text, EditDistanceCountsUserPerceivedCharacters) {
  struct Row {
    const char* a;
    const char* b;
    std::size_t distance;
  };
  // The unit is the grapheme cluster, compared without normalising: the two spellings of é are one
  // substitution apart, and replacing one flag with another costs 1 although each is two code
  // points.
  const Row rows[] = {
      {"", "", 0},
      {"", "abc", 3},
      {"kitten", "sitting", 3},
      {"flaw", "lawn", 2},
      {"caf\u00E9", "cafe\u0301", 1},  // precomposed and decomposed differ, one character each
      {"cafe\u0301", "cafe", 1},
      {"cafe\u0301s", "cafe\u0301", 1},
      {"\U0001F1EB\U0001F1F7", "\U0001F1E9\U0001F1EA", 1},  // two flags
      {"\U0001F1EB\U0001F1F7x", "x", 1},
      // Two different clusters of three code points each. They once shared a 27-bit hash and so
      // counted as the same character.
      {"a\u0336\u0300", "a\u035E\u0338", 1},
      {"\xFF", "\xFE", 0},  // both read as U+FFFD
  };
  for (const Row& row : rows) {
    EXPECT_EQ(editDistance(row.a, row.b), row.distance) << row.a << " / " << row.b;
    // The distance is symmetric; swapping the arguments also runs the unequal lengths the other
    // way round.
    EXPECT_EQ(editDistance(row.b, row.a), row.distance) << row.b << " / " << row.a;
  }
}

}  // namespace
}  // namespace kelvo::text
