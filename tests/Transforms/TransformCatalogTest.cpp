/*
 * Pins down which text transforms are offered for a given text, and how a typed query and the
 * user's favorites arrange them. Each test runs fixed tables, or seeded random texts, through the
 * suggester or the catalog and compares whole ordered lists, so a change of order fails as surely
 * as a missing entry. A text first yields a raw candidate list, which is then cut down to a few
 * suggestions. The catalog puts those suggestions ahead of the favorites and the remaining
 * transforms, unless a query replaces them all with results.
 */
#include "Transforms/TransformCatalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Platform/Regex.h"

namespace kelvo {
namespace {

using T = TextTransform;
using List = std::vector<TextTransform>;

// Passed explicitly, so that the expectations do not hang on the locale of the machine running the
// tests.
const std::string kLocale = "en_US";

// The limit of 3 is why no expected list below holds more than three entries.
List suggest(std::string_view text) {
  return TransformSuggester::suggest(text, 3, kLocale);
}

List candidates(std::string_view text) {
  return TransformSuggester::candidates(text, kLocale);
}

// The raw list may repeat a transform and may hold ones that change nothing: "userAccountId" lists
// kebabCase twice, and camelCase although the text already has that form. Empty and blank texts
// yield no candidates at all.
TEST(TransformSuggester, CandidatesFollowTheTextsSignals) {
  struct Case {
    std::string text;
    List candidates;
  } cases[] = {
      {"", {}},
      {" \n\t ", {}},
      {R"({"a": [1, 2]})", {T::jsonPretty, T::jsonMinify, T::codeBlock}},
      {"userAccountId",
       {T::snakeCase, T::kebabCase, T::camelCase, T::titleCase, T::upper, T::kebabCase}},
      {"HELLO THERE",
       {T::sentenceCase, T::titleCase, T::lower, T::kebabCase, T::titleCase, T::camelCase,
        T::titleCase, T::upper, T::kebabCase}},
      {"OK", {T::titleCase, T::upper, T::kebabCase}},
      {"name,age\nann,30\nbob,41",
       {T::markdownTable, T::csvToJSON, T::sortLines, T::codeBlock, T::blockquote,
        T::trimWhitespace}},
      {"https://example.com/page?utm_source=x&id=1", {T::urlClean, T::urlEncode, T::base64Encode}},
      {"https://example.com/a%20b?utm_source=x",
       {T::urlClean, T::urlDecode, T::urlEncode, T::base64Encode}},
      {"https://example.com/page?id=1", {T::urlEncode, T::base64Encode}},
      {"  a  b  ",
       {T::trimWhitespace, T::kebabCase, T::titleCase, T::camelCase, T::titleCase, T::upper,
        T::kebabCase}},
      {"**bold** and\u00a0more",
       {T::plainText, T::kebabCase, T::titleCase, T::camelCase, T::titleCase, T::upper,
        T::kebabCase}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(candidates(c.text), c.candidates) << c.text;
  }
}

// Minified JSON loses jsonMinify and indented JSON loses jsonPretty, since applying them would
// give the same text back. The limit counts survivors in candidate order: for the link with "%20"
// the fourth candidate, base64Encode, is cut.
TEST(TransformSuggester, SuggestKeepsOnlyWhatChangesTheText) {
  struct Case {
    std::string text;
    List suggested;
  } cases[] = {
      {R"({"a":1})", {T::jsonPretty, T::codeBlock}},
      {"{\n  \"a\": 1\n}", {T::jsonMinify, T::codeBlock}},
      {"https://example.com/page?utm_source=x&id=1", {T::urlClean, T::urlEncode, T::base64Encode}},
      {"https://example.com/a%20b?utm_source=x", {T::urlClean, T::urlDecode, T::urlEncode}},
      {"https://example.com/page?id=1", {T::urlEncode, T::base64Encode}},
      {"userAccountId", {T::snakeCase, T::kebabCase, T::upper}},
      {"HELLO THERE", {T::sentenceCase, T::titleCase, T::lower}},
      {"pear\napple\npear", {T::dedupeLines, T::sortLines, T::codeBlock}},
      {"apple\npear\napple", {T::dedupeLines, T::sortLines, T::codeBlock}},
      {"This paragraph was wrapped by a mail program at\n"
       "a fixed width, so that every line is long and\n"
       "none of them ends a sentence",
       {T::sortLines, T::removeLineBreaks, T::codeBlock}},
      {"- This paragraph was wrapped by a mail program at\n"
       "- a fixed width, so that every line is long and\n"
       "- none of them ends a sentence",
       {T::sortLines, T::codeBlock, T::blockquote}},
      // "=" is a code symbol: the closing family is the general one.
      {"SGVsbG8sIHdvcmxkIQ==", {T::base64Decode, T::codeBlock, T::blockquote}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(suggest(c.text), c.suggested) << c.text;
  }
  // A smaller limit takes a prefix of the same list: 1 keeps snakeCase out of snakeCase, kebabCase
  // and upper, and 0 is valid and gives an empty list.
  EXPECT_EQ(TransformSuggester::suggest("userAccountId", 1, kLocale), List{T::snakeCase});
  EXPECT_EQ(TransformSuggester::suggest("userAccountId", 0, kLocale), List{});
}

// The gate's length cap holds inside the suggester too: past 400,000 characters nothing is
// tried, however a caller reached it.
TEST(TransformSuggester, SuggestsNothingPastTheGatesLength) {
  struct Case {
    // Counted in characters: at the cap the text is 399,999 one-byte letters and one two-byte
    // letter, so 400,001 bytes, and must still get suggestions.
    std::size_t characters;
    bool suggests;
  } cases[] = {{TransformGate::maxLength, true}, {TransformGate::maxLength + 1, false}};
  for (const auto& c : cases) {
    // Shouting with a wide character at the end: bytes alone would count it past the cap.
    const std::string text = std::string(c.characters - 1, 'A') + "\u00C9";
    EXPECT_EQ(suggest(text).empty(), !c.suggests) << c.characters;
  }
}

// Stricter than the decoder, which skips white space: here one space or line break is enough to
// say no. Missing padding is accepted, as in the second case with its 15 characters.
TEST(TransformSuggester, LooksBase64) {
  struct Case {
    const char* text;
    bool base64;
  } cases[] = {
      {"SGVsbG8sIHdvcmxkIQ==", true},
      {"aGVsbG8gd29ybGQ", true},            // no padding, digits
      {"SGVsbG8=", false},                  // under 12 characters
      {"abcdefghijklmnopqrstuvwx", false},  // one letter case, no digit, no "="
      {"SGVsbG8sIHdvcmxkIQ==\n", false},    // the whole text, line break included
      {"SGVs bG8sIHdvcmxkIQ==", false},
      {"//79/Pv6+fj39vX08/Lx8A==", false},  // bytes that are no text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransformSuggester::looksBase64(c.text), c.base64) << c.text;
  }
}

// A long run of bare links (2,500 of "http://?", 20,000 characters: enough to show it) before a
// tracking link: a search that retries the run from every "http" runs out of time and misses
// the link.
TEST(TransformSuggester, TrackingLinkAfterALongRunOfLinks) {
  std::string text;
  for (int n = 0; n < 2500; ++n) text += "http://?";
  // The space ends the run, so the run's own "?" marks cannot belong to this link. None of them is
  // followed by a tracking name, which leaves this link as the one match.
  text += " https://example.com/?utm_source=x";
  EXPECT_TRUE(TransformSuggester::containsTrackingLink(text));
  const List found = candidates(text);
  EXPECT_NE(std::find(found.begin(), found.end(), T::urlClean), found.end());
}

// The scan stands in for "https?://\S*[?&](utm_|fbclid|gclid)", which ICU retries from every
// "http" of a long run. Texts of a few KB drawn from the pieces that matter.
TEST(TransformSuggester, TrackingLinkScanAgreesWithThePattern) {
  const Regex pattern("https?://\\S*[?&](utm_|fbclid|gclid)");
  // Besides link parts, the pieces hold several kinds of white space, a zero-width space and
  // ill-formed UTF-8, because these decide where "\S*" stops. The uppercase scheme checks that
  // case counts.
  const std::vector<std::string> pieces = {
      "http",   "https",    "://",  ":/",      "?",        "&",       "utm_",   "utm",
      "fbclid", "gclid",    "gcli", "x",       "=",        " ",       "\t",     "\n",
      "\r\n",   "\v",       "\f",   "\u0085",  "\u00a0",   "\u2028",  "\u3000", "\u200b",
      "\xff",   "\xe2\x80", "é",    "http://", "https://", "HTTP://", "?utm_",  "&gclid"};
  // The standard fixes this generator's output for a given seed, and taking remainders avoids
  // library-dependent distributions, so each run sees the same texts.
  std::mt19937 random(46);
  int positives = 0;
  for (int round = 0; round < 400; ++round) {
    std::string text;
    // Between 1 and 1500 bytes, so no text is empty; the last piece may run past the target.
    const std::size_t length = 1 + random() % 1500;
    while (text.size() < length) text += pieces[random() % pieces.size()];
    // The huge limit lets the slow pattern finish. A search cut short would say nothing about
    // whether a link is there, hence the assertion that follows.
    auto expected = pattern.find(text, 1 << 30);
    ASSERT_FALSE(expected.timedOut);
    const bool found = expected.match.has_value();
    positives += found;
    ASSERT_EQ(TransformSuggester::containsTrackingLink(text), found) << text;
  }
  // Both answers were checked, often.
  EXPECT_GT(positives, 40);
  // Together the two bounds accept 41 to 359 positives out of 400.
  EXPECT_GT(400 - positives, 40);
  for (const char* text : {"", "http://?utm_", "see https://a.b/?x=1&fbclid=2 now",
                           "https://a.b/ ?utm_", "xhttps://?gclid", "http:/?utm_"}) {
    EXPECT_EQ(TransformSuggester::containsTrackingLink(text), pattern.find(text).match.has_value())
        << text;
  }
}

// Lower scores rank higher: for "case", kebabCase scores 1 and upper 2, and the next test expects
// them in that order. No match is nullopt, which must not be confused with the score 0.
TEST(TransformCatalog, ScoresTitleWordsAndAliases) {
  struct Case {
    T transform;
    const char* query;
    std::optional<int> score;
  } cases[] = {
      {T::sortLines, "sort", 0},       {T::jsonPretty, "pretty", 0},
      {T::jsonPretty, "json", 1},      {T::csvToJSON, "json", 1},
      {T::kebabCase, "slug", 1},       {T::kebabCase, "case", 1},
      {T::upper, "case", 2},           {T::removeLineBreaks, "single line", 2},
      {T::codeBlock, "```", 3},        {T::jsonMinify, "spaces", 3},
      {T::jsonPretty, "int", 3},  // inside "print": no word or alias starts with it
      {T::upper, "zzz", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransformCatalog::score(c.transform, c.query), c.score)
        << toString(c.transform) << " " << c.query;
  }
}

// A query yields a single "Results" section, or no section when nothing matches. Blanks around the
// query and its case are ignored. Matching favorites move to the front, while a favorite that does
// not match, such as upper for "json", stays out.
TEST(TransformCatalog, SectionsWithAQuery) {
  using S = TransformSection;
  auto sections = [](std::string_view query, const List& favorites) {
    return TransformCatalog::sections("some text", favorites, query, true, kLocale);
  };
  EXPECT_EQ(sections("json", {}),
            (std::vector<S>{S{"Results", {T::jsonPretty, T::jsonMinify, T::csvToJSON}}}));
  EXPECT_EQ(sections("  JSON\t", {T::upper, T::csvToJSON}),
            (std::vector<S>{S{"Results", {T::csvToJSON, T::jsonPretty, T::jsonMinify}}}));
  EXPECT_EQ(sections("case", {}),
            (std::vector<S>{S{"Results",
                              {T::titleCase, T::sentenceCase, T::snakeCase, T::kebabCase, T::upper,
                               T::lower, T::camelCase}}}));
  EXPECT_EQ(sections("sort", {}), (std::vector<S>{S{"Results", {T::sortLines}}}));
  EXPECT_EQ(sections("nothing matches this", {}), std::vector<S>{});
}

TEST(TransformCatalog, SectionsWithoutAQuery) {
  using S = TransformSection;
  const List& all = textTransform::allCases();
  // With neither favorites nor suggestions the one section is titled "Transforms" instead of
  // "All".
  EXPECT_EQ(TransformCatalog::sections("HELLO THERE", {}, "", false, kLocale),
            (std::vector<S>{S{"Transforms", all}}));
  // A blank query counts as none, and an empty text has no suggestions even with the flag on.
  EXPECT_EQ(TransformCatalog::sections("", {}, " ", true, kLocale),
            (std::vector<S>{S{"Transforms", all}}));

  // lower is both suggested and a favorite; it is listed under "Suggested" alone.
  auto sections =
      TransformCatalog::sections("HELLO THERE", {T::lower, T::base64Encode}, "", true, kLocale);
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0], (S{"Suggested", {T::sentenceCase, T::titleCase, T::lower}}));
  EXPECT_EQ(sections[1], (S{"Favorites", {T::base64Encode}}));
  EXPECT_EQ(sections[2].title, "All");
  // Each transform appears once across the sections: 3 suggested, 1 favorite and 19 others make
  // 23.
  EXPECT_EQ(sections[2].items.size(), 19u);
  EXPECT_EQ(sections[2].items.front(), T::jsonPretty);

  // With the flag off "Suggested" is absent, and 22 of the 23 remain beside the one favorite.
  sections = TransformCatalog::sections("HELLO THERE", {T::upper}, "", false, kLocale);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0], (S{"Favorites", {T::upper}}));
  EXPECT_EQ(sections[1].title, "All");
  EXPECT_EQ(sections[1].items.size(), 22u);

  // Every transform a favourite and suggested: nothing is left for "All".
  sections = TransformCatalog::sections("HELLO THERE", all, "", true, kLocale);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].title, "Suggested");
  EXPECT_EQ(sections[1].title, "Favorites");
  // The three suggested ones are taken out of the 23 favorites.
  EXPECT_EQ(sections[1].items.size(), 20u);
}

}  // namespace
}  // namespace kelvo
