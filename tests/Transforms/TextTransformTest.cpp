#include "Transforms/TextTransform.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/Subprocess.h"

namespace kelvo {
namespace {

struct Row {
  TextTransform transform;
  std::string id, title, detail, symbol;
  std::vector<std::string> aliases;
};

TEST(TextTransformTest, CatalogueHasTheTwentyThreeRowsInOrder) {
  const std::vector<Row> rows = {
      {TextTransform::jsonPretty,
       "jsonPretty",
       "Pretty-print JSON",
       "Indented, keys in their original order",
       "curlybraces",
       {"json", "format", "beautify", "indent"}},
      {TextTransform::jsonMinify,
       "jsonMinify",
       "Minify JSON",
       "One line, no spaces",
       "arrow.right.and.line.vertical.and.arrow.left",
       {"json", "compact", "compress"}},
      {TextTransform::titleCase,
       "titleCase",
       "Title Case",
       "Capitalize Each Word",
       "textformat",
       {"case", "capitalize", "headline"}},
      {TextTransform::sentenceCase,
       "sentenceCase",
       "Sentence case",
       "Capitalize the first word of each sentence",
       "textformat",
       {"case", "capitalize"}},
      {TextTransform::upper,
       "upper",
       "UPPERCASE",
       "Every letter capital",
       "textformat.size.larger",
       {"upper", "caps", "case"}},
      {TextTransform::lower,
       "lower",
       "lowercase",
       "Every letter small",
       "textformat.size.smaller",
       {"lower", "case"}},
      {TextTransform::camelCase,
       "camelCase",
       "camelCase",
       "For variable names",
       "chevron.left.forwardslash.chevron.right",
       {"camel", "case", "variable", "identifier"}},
      {TextTransform::snakeCase,
       "snakeCase",
       "snake_case",
       "Words joined by underscores",
       "chevron.left.forwardslash.chevron.right",
       {"snake", "case", "underscore", "identifier"}},
      {TextTransform::kebabCase,
       "kebabCase",
       "kebab-case / slug",
       "For URLs and file names",
       "link.badge.plus",
       {"kebab", "slug", "dash", "hyphen", "url", "case"}},
      {TextTransform::trimWhitespace,
       "trimWhitespace",
       "Trim & collapse spaces",
       "Tidy spaces, tabs and blank lines",
       "scissors",
       {"whitespace", "spaces", "tidy", "clean"}},
      {TextTransform::removeLineBreaks,
       "removeLineBreaks",
       "Remove line breaks",
       "Join everything into one paragraph",
       "arrow.turn.down.right",
       {"newlines", "join", "unwrap", "paragraph", "single line"}},
      {TextTransform::plainText,
       "plainText",
       "Plain text",
       "Drop formatting and invisible characters",
       "doc.plaintext",
       {"strip", "formatting", "markdown", "clean"}},
      {TextTransform::sortLines,
       "sortLines",
       "Sort lines",
       "A to Z, numbers in order",
       "arrow.up.arrow.down",
       {"sort", "alphabetical", "order"}},
      {TextTransform::dedupeLines,
       "dedupeLines",
       "Remove duplicate lines",
       "Keep the first of each line",
       "line.3.horizontal.decrease",
       {"dedupe", "unique", "duplicates"}},
      {TextTransform::markdownTable,
       "markdownTable",
       "Markdown table",
       "From CSV or tab-separated rows",
       "tablecells",
       {"csv", "tsv", "table", "md"}},
      {TextTransform::csvToJSON,
       "csvToJSON",
       "CSV \xE2\x86\x92 JSON",
       "An array of objects, one per row",
       "curlybraces.square",
       {"csv", "tsv", "json", "convert"}},
      {TextTransform::urlClean,
       "urlClean",
       "Clean link",
       "Remove tracking parameters",
       "wand.and.sparkles",
       {"url", "tracking", "utm", "link"}},
      {TextTransform::urlEncode,
       "urlEncode",
       "URL-encode",
       "Percent-escape for a URL",
       "percent",
       {"url", "percent", "escape", "encode"}},
      {TextTransform::urlDecode,
       "urlDecode",
       "URL-decode",
       "Turn %20 back into spaces",
       "percent",
       {"url", "percent", "unescape", "decode"}},
      {TextTransform::base64Encode,
       "base64Encode",
       "Base64 encode",
       "UTF-8 text as Base64",
       "number",
       {"base64", "b64", "encode"}},
      {TextTransform::base64Decode,
       "base64Decode",
       "Base64 decode",
       "Base64 back to text",
       "number",
       {"base64", "b64", "decode"}},
      {TextTransform::blockquote,
       "blockquote",
       "Quote (Markdown)",
       "Prefix every line with >",
       "text.quote",
       {"quote", "markdown", "md", "reply"}},
      {TextTransform::codeBlock,
       "codeBlock",
       "Wrap in code block",
       "Fence it with ```",
       "chevron.left.forwardslash.chevron.right",
       {"code", "fence", "markdown", "md", "backticks"}},
  };
  const auto& all = textTransform::allCases();
  ASSERT_EQ(all.size(), 23u);
  ASSERT_EQ(rows.size(), 23u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.id);
    EXPECT_EQ(all[i], row.transform);
    EXPECT_EQ(toString(row.transform), row.id);
    EXPECT_EQ(textTransform::id(row.transform), row.id);
    EXPECT_EQ(textTransform::title(row.transform), row.title);
    EXPECT_EQ(textTransform::detail(row.transform), row.detail);
    EXPECT_EQ(textTransform::symbol(row.transform), row.symbol);
    const auto& aliases = textTransform::aliases(row.transform);
    EXPECT_EQ(std::vector<std::string>(aliases.begin(), aliases.end()), row.aliases);
    EXPECT_EQ(textTransformFromString(row.id), row.transform);
  }
}

TEST(TextTransformTest, RawValueMustMatchExactly) {
  EXPECT_EQ(textTransformFromString("JSONPretty"), std::nullopt);
  EXPECT_EQ(textTransformFromString("jsonpretty"), std::nullopt);
  EXPECT_EQ(textTransformFromString(""), std::nullopt);
  EXPECT_EQ(textTransformFromString("base64Decode "), std::nullopt);
}

TEST(TextTransformTest, OutcomeGivesItsTextOrSentence) {
  const auto ok = TransformOutcome::ofText("x");
  const auto bad = TransformOutcome::ofFailure("x");
  EXPECT_EQ(ok.text(), "x");
  EXPECT_EQ(ok.failure(), std::nullopt);
  EXPECT_EQ(bad.text(), std::nullopt);
  EXPECT_EQ(bad.failure(), "x");
  EXPECT_NE(ok, bad);
  EXPECT_EQ(ok, TransformOutcome::ofText("x"));
}

const std::string kKey = "sk-ant-api03-" + std::string(40, 'A') + "xyzXYZ0123456789";
const std::string kCard = "card 4111 1111 1111 1111";

TEST(TransformGateTest, VerdictsFollowTheRuleOrder) {
  using V = TransformGate::Verdict;
  const std::string exact(400000, 'a');
  const std::string over(400001, 'a');
  // 400,000 characters of which many are several bytes: the cap counts characters.
  std::string accented;
  for (int i = 0; i < 400000; ++i) accented += "e\xCC\x81";
  struct Case {
    std::string text;
    ClipKind kind;
    V verdict;
  };
  const std::vector<Case> cases = {
      {"hello", ClipKind::image, V::notText},
      {"hello", ClipKind::file, V::notText},
      {"hello", ClipKind::text, V::ok},
      {"hello", ClipKind::link, V::ok},
      {"hello", ClipKind::code, V::ok},
      {"hello", ClipKind::color, V::ok},
      {"hello", ClipKind::rich, V::ok},
      {"  \n\t \r\n ", ClipKind::text, V::empty},
      {"", ClipKind::text, V::empty},
      {std::string(500000, ' '), ClipKind::text, V::empty},
      {exact, ClipKind::text, V::ok},
      {accented, ClipKind::text, V::ok},
      {accented + "x", ClipKind::text, V::tooLong},
      {over, ClipKind::text, V::tooLong},
      {kKey, ClipKind::text, V::secret},
      {kCard, ClipKind::text, V::secret},
      {kKey + std::string(400000, ' '), ClipKind::text, V::tooLong},
      {"mail me at someone@example.com or call 555-123-4567", ClipKind::text, V::ok},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransformGate::check(c.text, c.kind), c.verdict)
        << c.text.substr(0, 30) << " " << toString(c.kind);
  }
}

TEST(TransformGateTest, ResultIsSecretBelowTwentyThousandCharacters) {
  EXPECT_FALSE(TransformGate::resultIsSecret(""));
  EXPECT_TRUE(TransformGate::resultIsSecret(kKey));
  EXPECT_TRUE(TransformGate::resultIsSecret(kCard));
  EXPECT_FALSE(TransformGate::resultIsSecret("someone@example.com 555-123-4567 door code 1234"));
  EXPECT_FALSE(TransformGate::resultIsSecret("card 4111 1111 1111 1112"));  // fails Luhn
  std::string padded = kKey + " " + std::string(20000 - kKey.size() - 1, 'x');
  EXPECT_FALSE(TransformGate::resultIsSecret(padded));
  padded.pop_back();
  EXPECT_TRUE(TransformGate::resultIsSecret(padded));
}

TEST(TextStatsTest, CountsAndLabels) {
  struct Case {
    std::string text;
    std::size_t characters, words, lines;
    std::string summary, compact;
  };
  const std::vector<Case> cases = {
      {"", 0, 0, 0, "0 characters \xC2\xB7 0 words \xC2\xB7 0 lines", "0 chars \xC2\xB7 0 lines"},
      {"hello", 5, 1, 1, "5 characters \xC2\xB7 1 word \xC2\xB7 1 line", "5 chars \xC2\xB7 1 line"},
      {"a\n", 2, 1, 2, "2 characters \xC2\xB7 1 word \xC2\xB7 2 lines", "2 chars \xC2\xB7 2 lines"},
      {"\n\n", 2, 0, 3, "2 characters \xC2\xB7 0 words \xC2\xB7 3 lines",
       "2 chars \xC2\xB7 3 lines"},
      // A carriage return with a line feed is one character and one break.
      {"a\r\nb", 3, 2, 2, "3 characters \xC2\xB7 2 words \xC2\xB7 2 lines",
       "3 chars \xC2\xB7 2 lines"},
      {"a\rb\vc\fd\xC2\x85"
       "e\xE2\x80\xA8"
       "f\xE2\x80\xA9g",
       13, 7, 7, "13 characters \xC2\xB7 7 words \xC2\xB7 7 lines", "13 chars \xC2\xB7 7 lines"},
      // A combining accent and an emoji with a skin tone count once each; punctuation is no word.
      {"Cafe\xCC\x81, \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD!", 8, 1, 1,
       "8 characters \xC2\xB7 1 word \xC2\xB7 1 line", "8 chars \xC2\xB7 1 line"},
      {"can't stop 3.5 times", 20, 4, 1, "20 characters \xC2\xB7 4 words \xC2\xB7 1 line",
       "20 chars \xC2\xB7 1 line"},
  };
  for (const Case& c : cases) {
    const TextStats stats(c.text);
    EXPECT_EQ(stats.characters, c.characters) << c.text;
    EXPECT_EQ(stats.words, c.words) << c.text;
    EXPECT_EQ(stats.lines, c.lines) << c.text;
    EXPECT_EQ(stats.summary("en_US"), c.summary) << c.text;
    EXPECT_EQ(stats.compact("en_US"), c.compact) << c.text;
  }
}

TEST(TextStatsTest, LabelsGroupNumbersAsTheLocaleDoes) {
  TextStats stats;
  stats.characters = 1234;
  stats.words = 1;
  stats.lines = 3;
  EXPECT_EQ(stats.summary("en_US"), "1,234 characters \xC2\xB7 1 word \xC2\xB7 3 lines");
  EXPECT_EQ(stats.compact("en_US"), "1,234 chars \xC2\xB7 3 lines");
  EXPECT_EQ(stats.summary("de_DE"), "1.234 characters \xC2\xB7 1 word \xC2\xB7 3 lines");
  EXPECT_EQ(stats.compact("de_DE"), "1.234 chars \xC2\xB7 3 lines");
}

// The counts agree with PyICU's character and word iterators (Debian's own interpreter: the
// PATH's python3 may lack the binding) on a mixed corpus; one run serves the whole table.
TEST(TextStatsTest, CountsAgreeWithPyICU) {
  const std::vector<std::string> texts = {
      "The quick brown fox jumps over the lazy dog.",
      "Hello, world! It's 3.14 o'clock; e-mail me@example.com.",
      "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE6\x96\x87\xE7\xAB\xA0\xE3\x81\xA7\xE3\x81"
      "\x99\xE3\x80\x82",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! 42",
      "e\xCC\x81t\xC3\xA9 \xF0\x9F\x87\xAB\xF0\x9F\x87\xB7 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x92"
      "\xBB done",
      "tab\tseparated\r\nlines\rand\nmore  ",
      "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 "
      "\xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7\xD9\x84\xD9"
      "\x85",
      "snake_case and camelCase and kebab-case",
      "",
  };
  std::string input;
  for (const std::string& t : texts) {
    for (char c : t) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
      input += hex;
    }
    input += '\n';
  }
  const std::string script = R"(
import sys, icu
def count(it, text, words):
    it.setText(text)
    n = 0
    for b in it:
        if not words or it.getRuleStatus() != 0:
            n += 1
    return n
chars = icu.BreakIterator.createCharacterInstance(icu.Locale.getRoot())
words = icu.BreakIterator.createWordInstance(icu.Locale.getRoot())
for line in sys.stdin:
    t = bytes.fromhex(line.strip()).decode('utf-8')
    print(count(chars, t, False), count(words, t, True))
)";
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run({"/usr/bin/python3", "-c", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  for (const std::string& t : texts) {
    std::size_t characters = 0, words = 0;
    ASSERT_TRUE(out >> characters >> words);
    const TextStats stats(t);
    EXPECT_EQ(stats.characters, characters) << t;
    EXPECT_EQ(stats.words, words) << t;
  }
}

// Node's segmenter carries a newer ICU, so it checks only prose in scripts whose break rules
// are unchanged since Unicode 15.
TEST(TextStatsTest, WordsAgreeWithNodeSegmenterOnProse) {
  const std::vector<std::string> texts = {
      "The quick brown fox jumps over the lazy dog.",
      "Don't panic: it's only 3.5 percent, isn't it?",
      "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
      "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 \xCE\xBA\xCF\x8C\xCF\x83"
      "\xCE\xBC\xCE\xB5",
      "Caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
      "e, na\xC3\xAFve fa\xC3\xA7"
      "ade.",
  };
  std::string input;
  for (const std::string& t : texts) {
    for (char c : t) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
      input += hex;
    }
    input += '\n';
  }
  const std::string script = R"(
const lines = require('fs').readFileSync(0, 'utf8').split('\n').filter(l => l.length);
const seg = new Intl.Segmenter('und', {granularity: 'word'});
for (const l of lines) {
  const t = Buffer.from(l, 'hex').toString('utf8');
  let n = 0;
  for (const s of seg.segment(t)) if (s.isWordLike) n++;
  console.log(n);
}
)";
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run({"node", "-e", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  for (const std::string& t : texts) {
    std::size_t words = 0;
    ASSERT_TRUE(out >> words);
    EXPECT_EQ(TextStats(t).words, words) << t;
  }
}

}  // namespace
}  // namespace kelvo
