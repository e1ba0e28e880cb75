/*
 * Checks the typed reads made from a parsed JSON object: text, booleans, numbers, lists and nested
 * objects. A reader carries the path of its object, and a refusal throws an error naming that
 * path, the key and the problem. Values that must be accepted are compared directly; refusals sit
 * in tables of lambdas, and errorOfShareReader turns what they throw into a value to compare. The
 * lambdas hold the test's local reader by reference, so they must run before the test returns, as
 * the loops do.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Sharing/ShareJSON.h"

namespace kelvo {
namespace {

// The error a read throws, or nothing when it succeeds.
std::optional<ShareError> errorOfShareReader(const std::function<void()>& read) {
  try {
    // Only ShareError is caught: another exception escapes and fails the test, rather than passing
    // for a refusal.
    read();
  } catch (const ShareError& e) {
    return e;
  }
  return std::nullopt;
}

JSONValue parsed(std::string_view text) {
  std::optional<JSONValue> v = JSONValue::parse(text);
  // Refusing everything but objects here lets the tests dereference objectValue() without a check.
  if (!v || !v->isObject()) throw std::runtime_error("bad fixture");
  return *v;
}

ShareError bad(const char* path, const std::string& problem) {
  return ShareError::invalid(path, problem);
}

TEST(ShareReader, FailNamesThePath) {
  const JSONValue o = parsed("{}");
  const ShareReader r(*o.objectValue(), "file.items[2]");
  // An empty key blames the object itself, with no trailing dot.
  EXPECT_EQ(r.fail("", "x"), bad("file.items[2]", "x"));
  EXPECT_EQ(r.fail("bundleID", "x"), bad("file.items[2].bundleID", "x"));
}

TEST(ShareReader, Strings) {
  const std::string eighty(80, 'a');
  std::string accented;  // 80 characters in 240 bytes: "e" and a combining acute accent each
  for (int i = 0; i < 80; ++i) accented += "e\xCC\x81";
  const JSONValue o = parsed(
      R"({"null": null, "num": 1, "two": "  word  ", "multi": "\n  indented\n",
          "spaces": "   ", "tab": "a\tb", "mtab": "a\tb\r\nc", "rlo": "a\u202Eb",
          "zwsp": "a\u200Bb", "bom": "\uFEFFa",
          "family": "\uD83D\uDC68\u200D\uD83D\uDC69\u200D\uD83D\uDC67",
          "esc": "a\u001Bb", "c1": "a\u0085b", "ls": "a\u2028b", "e81": ")" +
      eighty + R"( ", "combining": ")" + accented + R"("})");
  const ShareReader r(*o.objectValue(), "file");
  using S = std::optional<std::string>;
  // The flags after the limit are multiline, optional and may-be-empty. Null counts as missing. A
  // blank optional text gives nothing, while one that may be empty gives an empty string.
  EXPECT_EQ(r.string("missing", 80, false, true), S());
  EXPECT_EQ(r.string("null", 80, false, true), S());
  EXPECT_EQ(r.string("two", 80), S("word"));
  // Multiline text keeps its outer white space; single-line text is trimmed.
  EXPECT_EQ(r.string("multi", 80, true), S("\n  indented\n"));
  EXPECT_EQ(r.string("spaces", 80, false, false, true), S(""));
  EXPECT_EQ(r.string("spaces", 80, false, true), S());
  EXPECT_EQ(r.string("mtab", 80, true), S("a\tb\r\nc"));
  // Length is counted in characters as seen: five code points in 18 bytes make one family emoji,
  // which fits a limit of 1.
  EXPECT_EQ(r.string("family", 1), S("\U0001F468\u200D\U0001F469\u200D\U0001F467"));
  EXPECT_EQ(r.string("ls", 80), S("a\u2028b"));
  // 80 letters with a combining accent each are 80 characters (240 bytes).
  EXPECT_TRUE(r.string("combining", 80));

  struct Case {
    std::function<void()> read;
    ShareError error;
  };
  // e81 is refused although its trimmed form would fit, so the length is checked before trimming.
  // A direction override, escape and U+0085 are refused even in multiline text, where tabs and
  // line breaks pass.
  const Case cases[] = {
      {[&] { r.string("missing", 80); }, bad("file.missing", "missing")},
      {[&] { r.string("null", 80); }, bad("file.null", "missing")},
      {[&] { r.string("num", 80); }, bad("file.num", "expected text")},
      {[&] { r.string("e81", 80); }, bad("file.e81", "longer than 80 characters")},
      {[&] { r.string("combining", 79); }, bad("file.combining", "longer than 79 characters")},
      {[&] { r.string("spaces", 80); }, bad("file.spaces", "empty")},
      {[&] { r.string("tab", 80); }, bad("file.tab", "contains control characters")},
      {[&] { r.string("rlo", 80, true); }, bad("file.rlo", "contains control characters")},
      {[&] { r.string("zwsp", 80); }, bad("file.zwsp", "contains control characters")},
      {[&] { r.string("bom", 80); }, bad("file.bom", "contains control characters")},
      {[&] { r.string("esc", 80, true); }, bad("file.esc", "contains control characters")},
      {[&] { r.string("c1", 80, true); }, bad("file.c1", "contains control characters")},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOfShareReader(c.read), c.error) << c.error.message();
}

TEST(ShareReader, ForbiddenScalars) {
  struct Case {
    const char* text;
    // True means the text is refused; the two columns differ only for tab, line feed and carriage
    // return.
    bool singleLine;
    bool multiline;
  };
  // U+200D passes between refused neighbours because joined emoji need it. The literal with \x0B
  // is split, since the hex escape would otherwise take the b as another digit.
  const Case cases[] = {
      {"", false, false},
      {"plain", false, false},
      {"a\tb", true, false},
      {"a\nb", true, false},
      {"a\rb", true, false},
      {"a\x0B"
       "b",
       true, true},
      {"\x7F", true, true},
      {"\xC2\x9F", true, true},
      {"\xC2\xA0", false, false},  // no-break space is white space, not a control
      {"\u200B", true, true},
      {"\u200C", true, true},
      {"\u200D", false, false},
      {"\u200E", true, true},
      {"\u200F", true, true},
      {"\u202A", true, true},
      {"\u202E", true, true},
      {"\u2066", true, true},
      {"\u2069", true, true},
      {"\uFEFF", true, true},
      {"\u2028\u2029", false, false},
      {"\U000E0041", false, false},  // a tag character
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShareReader::hasForbiddenScalars(c.text, false), c.singleLine) << c.text;
    EXPECT_EQ(ShareReader::hasForbiddenScalars(c.text, true), c.multiline) << c.text;
  }
}

TEST(ShareReader, BooleansAndNumbers) {
  const JSONValue o = parsed(
      R"({"t": true, "f": false, "one": 1, "text": "true", "three": 3.0, "half": 2.5,
          "big": 1e300, "two63": 9223372036854775808, "neg": -1e300, "e3": 2e3,
          "low": 0.05, "s": "3", "null": null})");
  const ShareReader r(*o.objectValue(), "x");
  EXPECT_EQ(r.boolean("t"), true);
  EXPECT_EQ(r.boolean("f"), false);
  EXPECT_EQ(r.boolean("null", true), std::nullopt);
  // Whole means whole in value, not in notation: 3.0 and 2e3 both pass as integers.
  EXPECT_EQ(r.integer("three", 0, 10), 3);
  EXPECT_EQ(r.integer("e3", 200, 20000), 2000);
  // Both ends of the range are included: 0.05 and 1 pass.
  EXPECT_EQ(r.number("low", 0.05, 1), 0.05);
  EXPECT_EQ(r.number("one", 0.05, 1), 1);

  struct Case {
    std::function<void()> read;
    ShareError error;
  };
  // No type stands in for another: 1 is not true and "3" is not a number. two63 is 2^63, one above
  // INT64_MAX; as a double INT64_MAX rounds up to that same 2^63, so a plain comparison of doubles
  // would let it in.
  const Case cases[] = {
      {[&] { r.boolean("missing"); }, bad("x.missing", "missing")},
      {[&] { r.boolean("one"); }, bad("x.one", "expected true or false")},
      {[&] { r.boolean("text"); }, bad("x.text", "expected true or false")},
      {[&] { r.number("missing", 0, 1); }, bad("x.missing", "missing")},
      {[&] { r.number("f", 0, 1); }, bad("x.f", "expected a number")},
      {[&] { r.number("s", 0, 10); }, bad("x.s", "expected a number")},
      {[&] { r.number("half", 0, 1); }, bad("x.half", "out of range")},
      {[&] { r.number("big", 0, 1); }, bad("x.big", "out of range")},
      {[&] { r.integer("half", 0, 10); }, bad("x.half", "expected a whole number")},
      {[&] { r.integer("t", 0, 10); }, bad("x.t", "expected a whole number")},
      {[&] { r.integer("s", 0, 10); }, bad("x.s", "expected a whole number")},
      {[&] { r.integer("null", 0, 10); }, bad("x.null", "missing")},
      {[&] { r.integer("e3", 0, 1999); }, bad("x.e3", "out of range")},
      // Beyond 64 bits: out of range, never a conversion that overflows.
      {[&] { r.integer("big", -60000, 60000); }, bad("x.big", "out of range")},
      {[&] { r.integer("two63", -60000, 60000); }, bad("x.two63", "out of range")},
      {[&] { r.integer("neg", -60000, 60000); }, bad("x.neg", "out of range")},
      {[&] { r.integer("two63", INT64_MIN, INT64_MAX); }, bad("x.two63", "out of range")},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOfShareReader(c.read), c.error) << c.error.message();
}

TEST(ShareReader, ListsAndObjects) {
  std::string fiftyOne = "[";
  for (int i = 0; i < 51; ++i) fiftyOne += i ? ",{}" : "{}";
  fiftyOne += "]";
  const JSONValue o = parsed(R"({"empty": [], "many": )" + fiftyOne +
                             R"(, "mixed": [{}, {}, {}, "x", {}], "obj": {"a": 1}, "list": [1],
          "words": ["  a ", "b", "a"], "blank": ["a", "   "], "long": ["abcdefghi"],
          "ctl": ["a\tb"], "nums": [1], "firstBad": [{"type": "nope"}, 3]})");
  const ShareReader r(*o.objectValue(), "file");
  EXPECT_EQ(r.objects("missing", 5, true).size(), 0u);
  EXPECT_EQ(r.objects("many", 51).size(), 51u);
  EXPECT_EQ(r.objects("many", 51)[50].path, "file.many[50]");
  // Entries are trimmed, while order and duplicates are kept.
  EXPECT_EQ(r.strings("words", 3, 8), (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_EQ(r.strings("missing", 3, 8, true), std::vector<std::string>{});
  // A missing object gives nothing without any optional flag, but a value of the wrong type
  // throws, as "list" does below.
  EXPECT_EQ(r.object("missing"), std::nullopt);
  ASSERT_TRUE(r.object("obj"));
  EXPECT_EQ(r.object("obj")->path, "file.obj");
  EXPECT_EQ(r.object("obj")->integer("a", 0, 1), 1);

  struct Case {
    std::function<void()> read;
    ShareError error;
  };
  // The index names the first entry at fault, counted from zero. firstBad reports entry 1, since
  // {"type": "nope"} is an object and its content is not judged here. For strings, a wrong type,
  // blank text, nine characters against eight, and a tab share one message.
  const Case cases[] = {
      {[&] { r.objects("missing", 5); }, bad("file.missing", "missing")},
      {[&] { r.objects("obj", 5); }, bad("file.obj", "expected a list")},
      {[&] { r.objects("empty", 50, false, 1); }, bad("file.empty", "needs at least 1")},
      {[&] { r.objects("many", 50); }, bad("file.many", "more than 50 entries")},
      {[&] { r.objects("mixed", 50); }, bad("file.mixed[3]", "expected an object")},
      {[&] { r.objects("firstBad", 50); }, bad("file.firstBad[1]", "expected an object")},
      {[&] { r.strings("missing", 2, 8); }, bad("file.missing", "missing")},
      {[&] { r.strings("obj", 2, 8); }, bad("file.obj", "expected a list")},
      {[&] { r.strings("words", 2, 8); }, bad("file.words", "more than 2 entries")},
      {[&] { r.strings("blank", 2, 8); }, bad("file.blank[1]", "expected short text")},
      {[&] { r.strings("long", 2, 8); }, bad("file.long[0]", "expected short text")},
      {[&] { r.strings("ctl", 2, 8); }, bad("file.ctl[0]", "expected short text")},
      {[&] { r.strings("nums", 2, 8); }, bad("file.nums[0]", "expected short text")},
      {[&] { r.object("list"); }, bad("file.list", "expected an object")},
  };
  for (const Case& c : cases) EXPECT_EQ(errorOfShareReader(c.read), c.error) << c.error.message();
}

}  // namespace
}  // namespace kelvo
