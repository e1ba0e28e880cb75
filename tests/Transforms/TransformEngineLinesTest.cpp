// The line, Markdown, link and encoding transforms.
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Transforms/OutcomePrinter.h"
#include "Transforms/TransformEngine.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

namespace E = TransformEngine;

// Runs of blanks shrink to one space, several blank lines to one, and CRLF or a lone CR becomes a
// line feed. White space at both ends of the text goes.
TEST(TransformEngineLinesTest, TrimAndRemoveLineBreaks) {
  EXPECT_EQ(E::trimWhitespace("a  \tb"), "a b");
  EXPECT_EQ(E::trimWhitespace("a\n\n\n\nb"), "a\n\nb");
  EXPECT_EQ(E::trimWhitespace("\n\n  x  \n \n"), "x");
  // Two no-break spaces, an ideographic space and a plain space form one run, so one ordinary
  // space is left.
  EXPECT_EQ(E::trimWhitespace("a\xC2\xA0\xC2\xA0\xE3\x80\x80 b"), "a b");
  EXPECT_EQ(E::trimWhitespace("a\r\n\r\n\r\nb\rc"), "a\n\nb\nc");
  EXPECT_EQ(E::trimWhitespace(""), "");
  // Paragraph breaks are joined too, not just wrapped lines: the blank line before "Next" becomes
  // a single space.
  EXPECT_EQ(E::removeLineBreaks("A wrapped\nparagraph  here.\n\nNext\r\none."),
            "A wrapped paragraph here. Next one.");
  EXPECT_EQ(E::removeLineBreaks("\n \n"), "");
}

// Inline markers, headings and quote signs are stripped, while lists, tables and fences stay as
// they are. A marker with a blank just inside it is ordinary text, and so are the underscores
// within a word. Four leading spaces make a line code, so its "####" survives, whereas three
// spaces still allow a heading.
TEST(TransformEngineLinesTest, PlainText) {
  struct Case {
    std::string text, plain;
  };
  // Some literals are split because a hex escape takes in all the hex digits that follow it:
  // "\x8B" directly before "b" would read as one longer escape.
  const std::vector<Case> cases = {
      {"**bold** and _it_ and [site](x)", "bold and it and site"},
      {"## Title", "Title"},
      {"   ### Three", "Three"},
      {"    #### Four spaces is code", "    #### Four spaces is code"},
      {"> quoted\n>also", "quoted\nalso"},
      {"snake_case_name", "snake_case_name"},
      {"a\xE2\x80\x8B"
       "b\xC2\xAD"
       "c",
       "abc"},
      {"a\xC2\xA0"
       "b\xE2\x80\x83"
       "c",
       "a b c"},
      {"![alt](img.png) and ![](x) end", "alt and  end"},
      {"~~gone~~ and `code` and *it*", "gone and code and it"},
      {"__under__ ** spaced **", "under ** spaced **"},
      {"trailing  \t\nspaces   ", "trailing\nspaces"},
      {"- list\n| a | b |\n```\nfence\n```", "- list\n| a | b |\n```\nfence\n```"},
      {"[no link] (here)", "[no link] (here)"},
      {"[a](b) [c](d", "a [c](d"},
  };
  for (const Case& c : cases) EXPECT_EQ(E::plainText(c.text), c.plain) << c.text;
}

TEST(TransformEngineLinesTest, SortAndDedupe) {
  // Digits compare as numbers, so item2 comes before item10, case does not matter, and blank lines
  // are dropped.
  EXPECT_EQ(E::sortLines("item10\nitem2\n\n  \nItem1", "en_US"), "Item1\nitem2\nitem10");
  // Lines equal to the collator keep their order.
  EXPECT_EQ(E::sortLines("b\nA\na\nA", "en_US"), "A\na\nA\nb");
  // Trailing blanks are ignored in the comparison but leading ones count: "a   " goes as a repeat
  // of "a", while "  a" stays. Blank lines are not treated as duplicates of each other.
  EXPECT_EQ(E::dedupeLines("a\n\na   \n  a\n\nb\na"), "a\n\n  a\n\nb");
  EXPECT_EQ(E::dedupeLines("x\r\nx\t\ry"), "x\ny");
}

TEST(TransformEngineLinesTest, QuoteAndCodeBlock) {
  EXPECT_EQ(E::blockquote("a\n\nb"), "> a\n>\n> b");
  // Empty lines at the end are dropped, but a line of two spaces is content: "> " plus those two
  // spaces gives three blanks after the sign.
  EXPECT_EQ(E::blockquote("a\n  \n\n\n"), "> a\n>   ");
  EXPECT_EQ(E::blockquote("\n\n"), "");
  EXPECT_EQ(E::codeBlock("let x = 1\n\n"), "```\nlet x = 1\n```");
  // The fence must be longer than a run of backticks in the text, or that run could close it:
  // three inside call for four outside.
  EXPECT_EQ(E::codeBlock("a ``` b"), "````\na ``` b\n````");
  EXPECT_EQ(E::codeBlock("{\"a\": 1}\r\n"), "```json\n{\"a\": 1}\n```");
  // A bare number is valid JSON too, yet it gets no "json" tag, unlike the object above.
  EXPECT_EQ(E::codeBlock("42"), "```\n42\n```");
  EXPECT_EQ(E::codeBlock("a\rb"), "```\na\rb\n```");
}

TEST(TransformEngineLinesTest, CleanLinks) {
  // When the last parameter goes, the "?" goes with it; the blanks around the link are kept.
  EXPECT_EQ(E::cleanLinks("  https://e.com/?fbclid=1 \n"),
            TransformOutcome::ofText("  https://e.com/ \n"));
  // The comma and the closing parenthesis are not part of the links and survive. Other parameters,
  // such as id=1, stay in place.
  EXPECT_EQ(E::cleanLinks("See https://e.com/a?utm_source=x&id=1, and "
                          "(https://f.org/?gclid=2) or https://g.net/keep?q=1."),
            TransformOutcome::ofText("See https://e.com/a?id=1, and (https://f.org/) or "
                                     "https://g.net/keep?q=1."));
  // Having nothing to remove is a failure rather than an unchanged text, and the message is the
  // same with or without a link.
  EXPECT_EQ(E::cleanLinks("only https://g.net/keep?q=1 here"),
            TransformOutcome::ofFailure("No tracking parameters to remove"));
  EXPECT_EQ(E::cleanLinks("no links"),
            TransformOutcome::ofFailure("No tracking parameters to remove"));
}

TEST(TransformEngineLinesTest, Encodings) {
  // A space becomes "%20", not "+", and the two bytes of the accented letter are escaped one by
  // one.
  EXPECT_EQ(E::urlEncode("a b/?&=+~_.-\xC3\xA9"), "a%20b%2F%3F%26%3D%2B~_.-%C3%A9");
  EXPECT_EQ(E::urlDecode("100%"),
            TransformOutcome::ofFailure("Has a % that isn't part of an escape"));
  // "+" stays a plus sign here; it is not read as a space the way form data would be.
  EXPECT_EQ(E::urlDecode("a%20b+c"), TransformOutcome::ofText("a b+c"));
  EXPECT_EQ(E::urlDecode("abc"), TransformOutcome::ofFailure("Nothing to decode"));
  // A well-formed escape whose byte is not valid UTF-8 fails with the same message as a stray "%".
  EXPECT_EQ(E::urlDecode("%ff"),
            TransformOutcome::ofFailure("Has a % that isn't part of an escape"));
  EXPECT_EQ(E::base64Encode("hi \xC3\xA9"), "aGkgw6k=");
  // Seven characters without the closing "=" are accepted, and the next case shows that white
  // space is skipped wherever it stands.
  EXPECT_EQ(E::base64Decode("aGkgw6k"), TransformOutcome::ofText("hi \xC3\xA9"));
  EXPECT_EQ(E::base64Decode(" aGk\ngw6k= "), TransformOutcome::ofText("hi \xC3\xA9"));
  // "-" and "_" are read as the URL-safe forms of "+" and "/", so what fails here is the decoded
  // content, not the alphabet.
  EXPECT_EQ(E::base64Decode("-_8"),
            TransformOutcome::ofFailure("Decodes to binary data, not text"));
  EXPECT_EQ(E::base64Decode("P_8-"),
            TransformOutcome::ofFailure("Decodes to binary data, not text"));
  // The backslash in the expected literal keeps it from containing the trigraph for "}".
  EXPECT_EQ(E::base64Decode("Pz8-"), TransformOutcome::ofText("?\?>"));
  EXPECT_EQ(E::base64Decode("AA=="),
            TransformOutcome::ofFailure("Decodes to binary data, not text"));
  // Tab, line feed, carriage return and 0x7f pass as text; other characters below 0x20 make the
  // result binary.
  EXPECT_EQ(E::base64Decode("CQoNfw=="), TransformOutcome::ofText("\t\n\r\x7f"));
  // Five characters leave one over after a group of four, and a single character holds too few
  // bits for a byte.
  EXPECT_EQ(E::base64Decode("abcde"), TransformOutcome::ofFailure("Not valid Base64"));
  EXPECT_EQ(E::base64Decode("ab*d"), TransformOutcome::ofFailure("Not valid Base64"));
  EXPECT_EQ(E::base64Decode(" \n\t"), TransformOutcome::ofFailure("Nothing to decode"));
}

// Hex turns a text with line breaks or blanks into one unbroken word, which can travel as a single
// line to the script and back.
std::string hexTransformEngineLines(std::string_view s) {
  std::string out;
  for (char c : s) {
    char buf[3];
    // Without the cast a negative char would be widened and print as more than two digits; the
    // buffer holds two and the terminator.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

// The length counts code points, not bytes: the emoji alone takes four bytes. Hex digits are in
// the pool so that some "%" signs start a real escape.
std::string randomUnicode(std::mt19937& rng, std::size_t length) {
  static const std::vector<char32_t> pool = {
      'a',  'Z',  '0',  ' ',  '%',    '+',     '/',    '=',  '&',  '?',  '~', '_', '-', '.',
      '\n', '\t', 0xE9, 0xDF, 0x65E5, 0x1F600, 0x2028, 0xA0, 0x7F, 0x01, '2', '5', 'f', 'F'};
  std::string out;
  for (std::size_t i = 0; i < length; ++i) text::appendUTF8(out, pool[rng() % pool.size()]);
  return out;
}

// Against Python's urllib and base64 on a random Unicode corpus: one run for the whole table.
TEST(TransformEngineLinesTest, EncodingsAgreeWithPython) {
  std::mt19937 rng(125);
  std::vector<std::string> texts;
  for (int i = 0; i < 400; ++i) texts.push_back(randomUnicode(rng, rng() % 24));
  // Base64 texts, some mangled, some URL-safe, some unpadded.
  for (int i = 0; i < 200; ++i) {
    std::string b = E::base64Encode(randomUnicode(rng, rng() % 12));
    if (i % 3 == 0)
      while (!b.empty() && b.back() == '=') b.pop_back();
    // The five replacements cover the decoder's branches: "-" and "_" are URL-safe letters, the
    // space and the line break are skipped, and "*" is invalid.
    if (i % 5 == 0 && !b.empty()) b[rng() % b.size()] = "-_ *\n"[rng() % 5];
    texts.push_back(b);
  }
  std::string input;
  for (const auto& t : texts) input += hexTransformEngineLines(t) + "\n";
  // Prints four fields for each text: URL-encoded, URL-decoded, Base64-encoded and Base64-decoded.
  // The decoded ones start with a letter: T and the hex of the text, N for nothing to decode, B
  // for binary data, E for an error. Padding is filled up to a multiple of four before decoding,
  // so seven characters get one "=".
  const std::string script = R"(
import sys, base64, binascii, re
from urllib.parse import quote, unquote
for line in sys.stdin:
    b = bytes.fromhex(line.strip())
    s = b.decode('utf-8')
    enc = quote(s, safe='')
    if '%' not in s:
        dec = 'N'
    elif re.search('%(?![0-9A-Fa-f]{2})', s):
        dec = 'E'
    else:
        try:
            dec = 'T' + unquote(s, errors='strict').encode('utf-8').hex()
        except UnicodeDecodeError:
            dec = 'E'
    b64 = base64.b64encode(b).decode('ascii')
    t = re.sub(r'\s', '', s).replace('-', '+').replace('_', '/')
    if not t:
        d64 = 'N'
    else:
        t += '=' * (-len(t) % 4)
        try:
            raw = base64.b64decode(t, validate=True)
            try:
                text = raw.decode('utf-8')
                d64 = 'B' if any(ord(c) < 0x20 and c not in '\t\n\r' for c in text) else 'T' + raw.hex()
            except UnicodeDecodeError:
                d64 = 'B'
        except (binascii.Error, ValueError):
            d64 = 'E'
    print('x' + enc, 'x' + dec, 'x' + b64, 'x' + d64)
)";
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run({"/usr/bin/python3", "-c", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  // Translates an outcome into the script's letters. Both the bad-escape and the invalid-Base64
  // messages become E, so their wording is checked in the test above, not here.
  auto code = [](const TransformOutcome& o) -> std::string {
    if (auto t = o.text()) return "T" + hexTransformEngineLines(*t);
    const std::string f = *o.failure();
    if (f == "Nothing to decode") return "N";
    if (f == "Decodes to binary data, not text") return "B";
    return "E";
  };
  for (const auto& t : texts) {
    std::string enc, dec, b64, d64;
    // The results come back in the order the texts were sent. A missing field has to stop the
    // test, or the remaining texts would be compared with nothing.
    ASSERT_TRUE(out >> enc >> dec >> b64 >> d64);
    // Each field carries an "x" in front, so that an empty one still reads as a field.
    EXPECT_EQ("x" + E::urlEncode(t), enc) << t;
    EXPECT_EQ("x" + code(E::urlDecode(t)), dec) << t;
    EXPECT_EQ("x" + E::base64Encode(t), b64) << t;
    EXPECT_EQ("x" + code(E::base64Decode(t)), d64) << t;
  }
}

// Against a python3-icu Collator with numeric ordering at secondary strength, sorted stably
// by its keys; one run for both locales.
TEST(TransformEngineLinesTest, SortLinesAgreesWithPyICU) {
  std::mt19937 rng(13);
  static const std::vector<std::string> pieces = {
      "file", "File",     "10", "9", "2",        "item", "\xC3\xA9t\xC3\xA9", "ete", "Ete", " ",
      "-",    "\xC3\xA5", "z",  "a", "\xC3\xB6", "o",    "\xE6\x97\xA5",      "007", "7"};
  std::vector<std::string> texts;
  for (int i = 0; i < 40; ++i) {
    std::string text;
    for (int line = static_cast<int>(rng() % 12); line > 0; --line) {
      for (int p = 1 + static_cast<int>(rng() % 3); p > 0; --p)
        text += pieces[rng() % pieces.size()];
      text += rng() % 7 == 0 ? "\n \n" : "\n";
    }
    texts.push_back(text);
  }
  // The two languages differ on the accented pieces: Swedish places "å" and "ö" after "z", while
  // English sorts them with "a" and "o".
  const std::vector<std::string> locales = {"en_US", "sv_SE"};
  std::string input;
  for (const auto& locale : locales)
    for (const auto& t : texts) input += locale + " " + hexTransformEngineLines(t) + "\n";
  // At secondary strength "file" and "File" tie and keep their order, while "ete" and "été"
  // differ. A text without any non-blank line is answered with "-".
  const std::string script = R"(
import sys, icu
for line in sys.stdin:
    locale, h = line.split()
    text = bytes.fromhex(h).decode('utf-8')
    c = icu.Collator.createInstance(icu.Locale(locale))
    c.setStrength(icu.Collator.SECONDARY)
    c.setAttribute(icu.UCollAttribute.NUMERIC_COLLATION, icu.UCollAttributeValue.ON)
    lines = [l for l in text.split('\n') if l.strip(' \t')]
    print('\n'.join(sorted(lines, key=c.getSortKey)).encode('utf-8').hex() or '-')
)";
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run({"/usr/bin/python3", "-c", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  for (const auto& locale : locales) {
    for (const auto& t : texts) {
      std::string expected;
      ASSERT_TRUE(out >> expected);
      // An empty field could not be read back with ">>", so the script's "-" stands for an empty
      // result.
      if (expected == "-") expected.clear();
      EXPECT_EQ(hexTransformEngineLines(E::sortLines(t, locale)), expected) << locale << "\n" << t;
    }
  }
}

// The linear scans give exactly what their ICU patterns give, on random texts of a few KB made
// of the characters the patterns look at.
TEST(TransformEngineLinesTest, ScansEqualTheirPatterns) {
  // The scan must return what replacing each match of the pattern with the replacement returns.
  struct Pair {
    const char* pattern;
    const char* replacement;
    std::string (*scan)(std::string_view);
  };
  // An image may have an empty description, but a link needs some text. For bold, "\1" demands the
  // closing marker to be the same as the opening one, and the lookarounds refuse blanks just
  // inside. So "** a**" stays as it is, and "***a***" becomes "*a*", because the shortest match
  // closes at the first "**" after the letter.
  const std::vector<Pair> pairs = {
      {"\\s+$", "", E::detail::removeTrailingWhitespace},
      {"[ \\t]+$", "", E::detail::removeTrailingSpacesAndTabs},
      {"!\\[([^\\]]*)\\]\\([^)]*\\)", "$1", E::detail::replaceImages},
      {"\\[([^\\]]+)\\]\\([^)]*\\)", "$1", E::detail::replaceLinks},
      {"(\\*\\*|__)(?=\\S)(.+?)(?<=\\S)\\1", "$2", E::detail::replaceBold},
      {"~~(?=\\S)(.+?)(?<=\\S)~~", "$1", E::detail::replaceStrikethrough},
  };
  // The markers and the space are listed twice so that pairs like "**" turn up more often by
  // chance.
  static const std::vector<char32_t> pool = {
      '*', '*',  '_',  '_',  '~',  '~',  '[',  ']',    '(',    ')',  '!',    'a',  'b',    ' ',
      ' ', '\t', '\n', '\r', 0x0B, 0x0C, 0x85, 0x2028, 0x2029, 0xA0, 0x3000, 0xE9, 0x1F600};
  std::mt19937 rng(4625);
  std::vector<std::string> texts = {
      "",       " ",       "a \n",     "a \r\n",   "a  \r\n", " \xE2\x80\xA8", "**a**",
      "** a**", "***a***", "__a__b__", "~~ ~~a~~", "[a](b)",  "![](",          "a\t \xC2\x85",
      "a \r",   "x\n\n",   " \n \n"};
  for (int i = 0; i < 300; ++i) {
    std::string t;
    // 250 short texts of up to 59 characters, then 50 long ones of 2000 to 3999.
    const std::size_t length = i < 250 ? rng() % 60 : 2000 + rng() % 2000;
    for (std::size_t k = 0; k < length; ++k) text::appendUTF8(t, pool[rng() % pool.size()]);
    texts.push_back(t);
  }
  for (const Pair& pair : pairs) {
    const Regex pattern(pair.pattern);
    for (const std::string& t : texts) {
      // The limit is set far above what the pattern needs, since a replacement that ran out of
      // time could not serve as the expected text.
      const auto expected = pattern.replaceAll(t, pair.replacement, 1 << 30);
      ASSERT_FALSE(expected.timedOut);
      EXPECT_EQ(pair.scan(t), expected.text) << pair.pattern << " on \"" << t << "\"";
    }
  }
}

// The patterns take time quadratic in these texts: under the linear budget every other
// pattern runs with, they run out of time, while the scans give their answer.
TEST(TransformEngineLinesTest, ScansFinishWherePatternsRunOutOfTime) {
  // The pattern starts anew at each space and runs on to the "a" before failing: 20,000 + 19,999 +
  // ... is about 200 million steps.
  const std::string spaces = std::string(20000, ' ') + "a";
  std::string bold;  // every "**" opens, none closes: the closers follow a space
  for (int i = 0; i < 20000; ++i) bold += "**a ";
  // "[" is itself allowed inside the brackets, so each one begins a search that reads to the end
  // for a "]" that is not there.
  std::string brackets(20000, '[');
  std::string images;
  for (int i = 0; i < 10000; ++i) images += "![";
  std::string strike;
  for (int i = 0; i < 5000; ++i) strike += "~~a ";
  struct Case {
    const char* pattern;
    const std::string* text;
    std::string (*scan)(std::string_view);
  };
  const std::vector<Case> cases = {
      {"\\s+$", &spaces, E::detail::removeTrailingWhitespace},
      {"[ \\t]+$", &spaces, E::detail::removeTrailingSpacesAndTabs},
      {"(\\*\\*|__)(?=\\S)(.+?)(?<=\\S)\\1", &bold, E::detail::replaceBold},
      {"\\[([^\\]]+)\\]\\([^)]*\\)", &brackets, E::detail::replaceLinks},
      {"!\\[([^\\]]*)\\]\\([^)]*\\)", &images, E::detail::replaceImages},
      {"~~(?=\\S)(.+?)(?<=\\S)~~", &strike, E::detail::replaceStrikethrough},
  };
  for (const Case& c : cases) {
    const Regex pattern(c.pattern);
    // Prepared beforehand because the time limit is worked out from the length in UTF-16 units.
    const RegexText prepared(*c.text);
    EXPECT_TRUE(
        pattern.replaceAll(prepared, "", Regex::timeLimitFor(prepared.utf16().size())).timedOut)
        << c.pattern;
    EXPECT_EQ(c.scan(*c.text), *c.text) << c.pattern;  // none of them matches
  }
}

}  // namespace
}  // namespace kelvo
