/*
 * Checks the JSON formatter's error sentences, its re-spacing of a text, string quoting and number
 * recognition, first on fixed examples and then against Python. The comparisons build random
 * documents from a fixed seed, send them to one Python process as hex lines and read the answers
 * back in the same order. Hex keeps each document on one line whatever line breaks or non-ASCII
 * bytes it holds. One comparison covers the exact output for valid texts, the other only whether a
 * damaged text is accepted.
 */
#include "Transforms/JSONFormat.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AI/JSONValue.h"
#include "Platform/Text.h"
#include "support/Subprocess.h"

namespace kelvo {
namespace {

// No value means the text is valid, and a lone scalar counts as a document. Offsets count bytes
// from 0: in "[1,]" the bracket that stands where a value should be is byte 3, and for "{" the
// offset 1 is the end of the text. The nesting limit is 512, so the 513th opening bracket, at byte
// 512, is the one refused.
TEST(JSONFormatTest, ErrorSentences) {
  EXPECT_EQ(JSONFormat::error(" \n\t "), "Nothing to format");
  EXPECT_EQ(JSONFormat::error(""), "Nothing to format");
  EXPECT_EQ(JSONFormat::error("  42  "), std::nullopt);
  EXPECT_EQ(JSONFormat::error("\"lone\""), std::nullopt);
  EXPECT_EQ(JSONFormat::error("null"), std::nullopt);
  EXPECT_EQ(JSONFormat::error("{\"a\": [1, 2]}\n"), std::nullopt);
  EXPECT_EQ(JSONFormat::error("{"), "Not valid JSON: Unexpected end of text around byte 1");
  EXPECT_EQ(JSONFormat::error("[1,]"), "Not valid JSON: Invalid value around byte 3");
  EXPECT_EQ(JSONFormat::error("{\"a\" 1}"), "Not valid JSON: Expected ':' around byte 5");
  EXPECT_EQ(JSONFormat::error("1 2"), "Not valid JSON: Garbage after the value around byte 2");
  EXPECT_EQ(JSONFormat::error("1e400"), "Not valid JSON: Invalid number around byte 5");
  EXPECT_EQ(JSONFormat::error(std::string(512, '[') + std::string(512, ']')), std::nullopt);
  EXPECT_EQ(JSONFormat::error(std::string(513, '[') + std::string(513, ']')),
            "Not valid JSON: Nested too deeply around byte 512");
}

TEST(JSONFormatTest, ParseErrorIsResetOnSuccess) {
  JSONValue::ParseError why;
  // The offset points at the start of the bad literal, byte 1, not at the byte where "tru" stops
  // matching.
  EXPECT_FALSE(JSONValue::parse("[tru]", why));
  EXPECT_EQ(why.reason, "Invalid value");
  EXPECT_EQ(why.offset, 1u);
  EXPECT_TRUE(JSONValue::parse("[true]", why));
  EXPECT_EQ(why, JSONValue::ParseError{});
}

// True only for a text that parses and whose top value is an object or array. A bracket inside a
// string does not count, nor does an opening brace alone.
TEST(JSONFormatTest, IsStructured) {
  EXPECT_TRUE(JSONFormat::isStructured("  {\"a\":1}\n"));
  EXPECT_TRUE(JSONFormat::isStructured("[]"));
  EXPECT_FALSE(JSONFormat::isStructured("42"));
  EXPECT_FALSE(JSONFormat::isStructured("{"));
  EXPECT_FALSE(JSONFormat::isStructured("\"[\""));
  EXPECT_FALSE(JSONFormat::isStructured(""));
}

TEST(JSONFormatTest, RespaceKeepsOrderAndSpellings) {
  // Empty containers close up even when written with a space inside, while the two spaces within
  // the string survive.
  const std::string text = "{\"b\":1, \"a\":[ ], \"c\":{}, \"s\":\"x  y\"}";
  EXPECT_EQ(JSONFormat::respace(text, true),
            "{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": {},\n  \"s\": \"x  y\"\n}");
  EXPECT_EQ(JSONFormat::respace(text, false), "{\"b\":1,\"a\":[],\"c\":{},\"s\":\"x  y\"}");
  // The value is one escaped backslash, so the quote right after it does end the string. Numbers
  // keep their spelling: 1.50 does not become 1.5.
  EXPECT_EQ(JSONFormat::respace("[1.50, 1e2, {\"k\\\"\": \"\\\\\"}]", true),
            "[\n  1.50,\n  1e2,\n  {\n    \"k\\\"\": \"\\\\\"\n  }\n]");
  EXPECT_EQ(JSONFormat::respace("\"bare\"", true), "\"bare\"");
}

// Pretty-printing deep nesting indents every line by up to 1,024 spaces: a text of a few
// hundred kilobytes would print hundreds of megabytes.
TEST(JSONFormatTest, RespacePastTheCapGivesNothing) {
  // 500 levels stay under the parser's limit of 512, so the size alone is at stake. Each of the
  // 40,000 numbers would get its own line behind 1,000 spaces, about 40 MB of indentation, while
  // the minified form is about 81 KB.
  std::string deep = std::string(500, '[');
  std::string inner;
  for (int i = 0; i < 40000; ++i) inner += i ? ",1" : "1";
  deep += inner + std::string(500, ']');
  EXPECT_EQ(JSONFormat::respace(deep, true), std::nullopt);
  EXPECT_TRUE(JSONFormat::respace(deep, false));
}

TEST(JSONFormatTest, QuoteEscapesOnlyWhatJsonNeeds) {
  EXPECT_EQ(JSONFormat::quote("a\"b\\c/d"), "\"a\\\"b\\\\c/d\"");
  EXPECT_EQ(JSONFormat::quote("\t\n\r\x01\x1f\x7f"), "\"\\t\\n\\r\\u0001\\u001f\x7f\"");
  EXPECT_EQ(JSONFormat::quote("\xE2\x80\xA8\xC3\xA9"), "\"\xE2\x80\xA8\xC3\xA9\"");
  EXPECT_EQ(JSONFormat::quote(""), "\"\"");
}

TEST(JSONFormatTest, NumberIsTheWholeText) {
  for (const char* yes : {"0", "-0", "12", "1.5", "-1.5e10", "2E-3", "1e+2"})
    EXPECT_TRUE(JSONFormat::isNumber(yes)) << yes;
  // The line break in "12\n" matters: a check that tolerated a final line break would let it
  // through.
  for (const char* no : {"", "-", "01", "1.", ".5", "1e", "+1", "1,234", "12\n", "1 ", "0x1"})
    EXPECT_FALSE(JSONFormat::isNumber(no)) << no;
}

std::string hex(std::string_view s) {
  std::string out;
  for (char c : s) {
    char buf[3];
    // The cast keeps bytes from 0x80 up positive. Where char is signed, 0xC3 would otherwise widen
    // to ffffffc3 and be cut to "ff" by the three-byte buffer, which holds two digits and the
    // terminator.
    std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(c));
    out += buf;
  }
  return out;
}

// Random JSON of integers, plain strings (letters, digits, spaces, non-ASCII) and unique keys,
// written with random spacing.
std::string randomJson(std::mt19937& rng, int depth) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto space = [&] {
    static const char* spaces[] = {"", " ", "\n", "\t", "  \r\n "};
    return std::string(spaces[pick(5)]);
  };
  auto str = [&] {
    static const char* pieces[] = {
        "a", "Z", "7", " ", "\xC3\xA9", "\xE6\x97\xA5", "key", "\xF0\x9F\x98\x80"};
    std::string s = "\"";
    for (int i = pick(5); i > 0; --i) s += pieces[pick(8)];
    return s + "\"";
  };
  // Below depth 3 only integers and strings are drawn, which ends the recursion: at most four
  // containers are nested.
  const int kind = depth > 3 ? pick(2) : pick(4);
  if (kind == 0) return std::to_string(static_cast<long>(rng() % 2000000) - 1000000);
  if (kind == 1) return str();
  if (kind == 2) {
    std::string s = "[" + space();
    for (int i = pick(4); i > 0; --i)
      s += randomJson(rng, depth + 1) + space() + (i > 1 ? "," : "");
    return s + space() + "]";
  }
  std::string s = "{" + space();
  const int n = pick(4);
  for (int i = 0; i < n; ++i) {
    // Numbered keys cannot repeat within an object. A repeated key would collapse in Python's
    // dictionary, and the two outputs would differ.
    s += "\"k" + std::to_string(i) + "\"" + space() + ":" + space() + randomJson(rng, depth + 1);
    if (i + 1 < n) s += space() + "," + space();
  }
  return s + space() + "}";
}

// Against Python's own writer (Debian's interpreter): one run for the whole table.
TEST(JSONFormatTest, RespaceEqualsPythonDumps) {
  // The fixed seed makes a failure repeatable. The generator avoids fractions, exponents and
  // escapes because Python rewrites them from the parsed value, while respace keeps the spelling.
  std::mt19937 rng(46);
  std::vector<std::string> texts;
  for (int i = 0; i < 300; ++i) texts.push_back(randomJson(rng, 0));
  std::string input;
  for (const auto& t : texts) input += hex(t) + "\n";
  // Setting ensure_ascii to False keeps non-ASCII characters raw, as respace does. Each line
  // answers with the indented and the compact form, both in hex, so a single space can part them.
  const std::string script = R"(
import sys, json
for line in sys.stdin:
    v = json.loads(bytes.fromhex(line.strip()).decode('utf-8'))
    p = json.dumps(v, indent=2, ensure_ascii=False)
    m = json.dumps(v, separators=(',', ':'), ensure_ascii=False)
    print(p.encode('utf-8').hex(), m.encode('utf-8').hex())
)";
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run({"/usr/bin/python3", "-c", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  for (const auto& t : texts) {
    std::string pretty, minified;
    ASSERT_TRUE(out >> pretty >> minified);
    ASSERT_EQ(JSONFormat::error(t), std::nullopt) << t;
    // The text is used whole. The generator puts white space only inside containers, so there is
    // none at either end.
    const std::string_view trimmed = t;
    auto trimmedText = std::string(trimmed);
    EXPECT_EQ(hex(*JSONFormat::respace(trimmedText, true)), pretty) << t;
    EXPECT_EQ(hex(*JSONFormat::respace(trimmedText, false)), minified) << t;
  }
}

// Validity agrees with Python's json.loads (NaN and Infinity refused) on mangled texts: valid
// documents with a byte dropped, doubled or replaced. Texts with a number beyond a double's
// range are left out: Python reads them as infinity, we refuse them.
TEST(JSONFormatTest, ValidityAgreesWithPython) {
  std::mt19937 rng(4646);
  // Fixed edge cases, among them a lone surrogate escape, a raw tab in a string and a repeated
  // key. No verdict is written here: Python supplies it for these as for the random ones.
  std::vector<std::string> texts = {
      "",         "  ",        "{",       "[1,]",        "NaN",
      "Infinity", "-Infinity", "[1e308]", "\"\\ud800\"", "\"a\tb\"",
      "01",       "-",         "[] []",   "\"\\u00e9\"", "{\"a\":1,\"a\":2}",
      "1.",       "tru"};
  const std::string pieces = "{}[]\",:0123456789.eE+-tfnrul \\\n\tx";
  for (int i = 0; i < 600; ++i) {
    std::string t = randomJson(rng, 0);
    const int edits = 1 + static_cast<int>(rng() % 3);
    // Stops once the text is empty, since the remainder by a size of zero is undefined.
    for (int e = 0; e < edits && !t.empty(); ++e) {
      const std::size_t at = rng() % t.size();
      switch (rng() % 3) {
        case 0:
          t.erase(at, 1);
          break;
        case 1:
          t.insert(at, 1, t[at]);
          break;
        default:
          t[at] = pieces[rng() % pieces.size()];
      }
    }
    // An edit can split a multi-byte character. The script decodes outside its try block, so one
    // such text would end the whole run.
    if (text::isValidUTF8(t)) texts.push_back(t);
  }
  std::string input;
  for (const auto& t : texts) input += hex(t) + "\n";
  // Prints 1 for valid, 0 for refused and 2 for a number out of range. OutOfRange is not a
  // ValueError, so the two outcomes stay apart. It is raised as soon as such a number is read, so
  // 2 says nothing about the rest of the text.
  const std::string script = R"(
import sys, json
class OutOfRange(Exception):
    pass
def refuse(name):
    raise ValueError(name)
def number(s):
    if float(s) in (float('inf'), float('-inf')):
        raise OutOfRange(s)
    return s
for line in sys.stdin:
    t = bytes.fromhex(line.strip()).decode('utf-8')
    try:
        json.loads(t, parse_constant=refuse, parse_float=number, parse_int=number)
        print(1)
    except OutOfRange:
        print(2)
    except (ValueError, RecursionError):
        print(0)
)";
  test::RunOptions options;
  options.input = input;
  const test::RunResult result = test::run({"/usr/bin/python3", "-c", script}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  std::istringstream out(result.out);
  for (const auto& t : texts) {
    int valid = -1;
    // Read before the skip below, so that answers and texts stay in step.
    ASSERT_TRUE(out >> valid);
    if (valid == 2) continue;  // a number beyond a double, which Python reads as infinity
    // Python strips only its own four white-space characters; both texts here have no others.
    EXPECT_EQ(!JSONFormat::error(t).has_value() && !text::trimWhitespaceAndNewlines(t).empty(),
              valid == 1)
        << t;
  }
}

}  // namespace
}  // namespace kelvo
