/*
 * Pins down how JSONValue is built, read, compared, parsed and written. Many tests run a table
 * through parse and encoded and compare the result with a literal, a second parse or a standard
 * library counterpart such as std::map or std::to_chars. Later tests turn to lifetime: they copy,
 * move and take apart parsed trees, destroy the source and then compare what was kept. Those tests
 * rely on a sanitizer build to report leaks, double frees and misaligned values. The generated
 * inputs come from fixed seeds, so a failure repeats.
 */
#include "AI/JSONValue.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace kelvo {
namespace {

using J = JSONValue;

TEST(JSONValueTest, LiteralsMakeTheirCases) {
  EXPECT_EQ(J("a").kind(), J::Kind::string);
  EXPECT_EQ(J(std::string("a")).kind(), J::Kind::string);
  EXPECT_EQ(J(3).kind(), J::Kind::number);
  EXPECT_EQ(J(std::int64_t{-3}).kind(), J::Kind::number);
  EXPECT_EQ(J(2.5).kind(), J::Kind::number);
  EXPECT_EQ(J(true).kind(), J::Kind::boolean);
  EXPECT_EQ(J(nullptr).kind(), J::Kind::null);
  EXPECT_EQ(J().kind(), J::Kind::null);
  EXPECT_EQ(J::array({1, "x"}).kind(), J::Kind::array);

  J o = J::object({{"a", 1}, {"b", 2}, {"a", 3}});
  ASSERT_NE(o["a"], nullptr);
  EXPECT_EQ(*o["a"], J(3)) << "the last pair with a key wins";
  // Three pairs make two members, since the repeated key replaces a value and adds nothing.
  EXPECT_EQ(o.objectValue()->size(), 2u);
}

// A pointer is not a value: without the deleted overload it would silently become a bool.
static_assert(!std::is_constructible_v<J, const J*>);
// Implicit conversion is checked as well as construction, because a function argument or a return
// value would take that road.
static_assert(!std::is_convertible_v<const J*, J>);
static_assert(!std::is_constructible_v<J, J*>);
static_assert(!std::is_constructible_v<J, const std::string*>);
static_assert(!std::is_constructible_v<J, const int*>);
// Character pointers are the exception to the pointer rule and make strings, while a plain nullptr
// makes null.
static_assert(std::is_constructible_v<J, const char*>);
static_assert(std::is_constructible_v<J, char*>);
static_assert(std::is_constructible_v<J, std::nullptr_t>);

// The one literal form is JSONValue::object: a braced list of pairs makes no Object.
static_assert(!std::is_constructible_v<J::Object, std::initializer_list<J::Object::value_type>>);
static_assert(
    !std::is_constructible_v<J::Object, std::initializer_list<std::pair<const char*, int>>>);

// Literals and the parser must share one rule for repeated keys, or the same document would differ
// by how it was built. In the last row the later value even has another kind: the object under k
// gives way to the string.
TEST(JSONValueTest, ObjectLiteralsAndParsedTextsKeepTheSameDuplicate) {
  struct Case {
    J literal;
    std::string text;
  } cases[] = {
      {J::object({{"a", 1}, {"a", 2}}), R"({"a":1,"a":2})"},
      {J::object({{"a", 1}, {"b", 2}, {"a", 3}}), R"({"a":1,"b":2,"a":3})"},
      {J::object({{"k", J::object({{"x", 1}})}, {"k", "last"}}), R"({"k":{"x":1},"k":"last"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(J::parse(c.text), c.literal) << c.text;
    EXPECT_EQ(c.literal.encoded(), J::parse(c.text)->encoded()) << c.text;
  }
  EXPECT_EQ(*J::object({{"a", 1}, {"a", 2}})["a"], J(2));
}

TEST(JSONValueTest, ObjectsBuiltStepByStepKeepKeysUniqueAndSorted) {
  J::Object o;
  EXPECT_TRUE(o.emplace("b", 1).second);
  EXPECT_TRUE(o.emplace("a", "x").second);
  EXPECT_FALSE(o.emplace("b", 2).second) << "emplace keeps the member it finds";
  EXPECT_EQ(o.at("b"), J(1));
  EXPECT_FALSE(o.insert_or_assign("b", 3).second);
  EXPECT_EQ(o.at("b"), J(3));
  // Subscripting creates a missing member and returns a reference, so the next two lines overwrite
  // the same member, changing its kind from boolean to string and back.
  o["c"] = true;
  o["c"] = J("replaced");
  o["c"] = true;
  // The length is passed because a plain literal would end at the zero byte and name the existing
  // key c instead.
  o[std::string("c\0d", 3)] = nullptr;
  EXPECT_EQ(o.size(), 4u);
  EXPECT_TRUE(o.insert({"\xC3\xA9", J(4)}).second);
  EXPECT_EQ(o.count("a"), 1u);
  EXPECT_FALSE(o.contains("z"));
  EXPECT_EQ(o.find("z"), o.end());
  EXPECT_THROW(o.at("z"), std::out_of_range);
  EXPECT_EQ(o.erase("a"), 1u);
  EXPECT_EQ(o.erase("a"), 0u);
  std::vector<std::string> keys;
  for (const auto& [key, value] : o) keys.push_back(key);
  // Order is by unsigned bytes: c comes before the longer key it begins, and the two-byte
  // character, starting with 0xC3, sorts after the ASCII keys.
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "c", std::string("c\0d", 3), "\xC3\xA9"}));
  EXPECT_EQ(J(o).encoded(), std::string("{\"b\":3,\"c\":true,\"c\\u0000d\":null,\"\xC3\xA9\":4}"));
}

// Members arrive in any order, and large objects take another sorting road than small ones:
// both must give the members of a map filled in order, where the last of equal keys wins.
TEST(JSONValueTest, ObjectsOfAnySizeAndOrderMatchAMapFilledInOrder) {
  // The generator is a xorshift, which needs a nonzero start: from zero it would yield zero for
  // ever.
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int size : {0, 1, 2, 5, 31, 32, 33, 64, 500}) {
    for (int round = 0; round < 4; ++round) {
      std::map<std::string, int> expected;
      std::vector<J::Object::value_type> pairs;
      std::string text = "{";
      for (int i = 0; i < size; ++i) {
        // Few distinct keys for some rounds, so duplicates are common.
        std::string key = "k" + std::to_string(next() % (round % 2 == 0 ? 1000 : 7));
        int value = i;
        // Assigning through the subscript keeps the last value of a key, which is the rule the
        // objects are held to.
        expected[key] = value;
        pairs.emplace_back(key, value);
        if (i > 0) text += ",";
        text += "\"" + key + "\":" + std::to_string(value);
      }
      text += "}";
      // The map has already dropped the duplicates, so these emplace calls meet no existing key
      // and the reference does not depend on the rule under test.
      J::Object reference;
      for (const auto& [key, value] : expected) reference.emplace(key, value);
      SCOPED_TRACE(text);
      EXPECT_EQ(J::Object::fromPairs(pairs), reference);
      ASSERT_TRUE(J::parse(text));
      EXPECT_EQ(*J::parse(text)->objectValue(), reference);
      EXPECT_EQ(J::parse(text)->encoded(), J(reference).encoded());
    }
  }
}

// Accessors do not convert: the string "5" is no integer and 1 is no boolean. Looking up a key in
// something that is not an object gives a null pointer, just as a missing key does, so callers
// need not check the kind first.
TEST(JSONValueTest, AccessorsGiveNothingForOtherCases) {
  EXPECT_EQ(J("5").intValue(), std::nullopt);
  EXPECT_EQ(J(true).doubleValue(), std::nullopt);
  EXPECT_EQ(J(1).boolValue(), std::nullopt);
  EXPECT_EQ(J(1).stringValue(), nullptr);
  EXPECT_EQ(J("x").arrayValue(), nullptr);
  EXPECT_EQ(J::array({}).objectValue(), nullptr);
  EXPECT_FALSE(J(0).isNull());
  EXPECT_TRUE(J(nullptr).isNull());
  EXPECT_EQ(J::array({1})["a"], nullptr);
  EXPECT_EQ(J("a")["a"], nullptr);
  EXPECT_EQ(J()["a"], nullptr);
  EXPECT_EQ(J::object({{"a", 1}})["b"], nullptr);
  EXPECT_EQ(*J("hi").stringValue(), "hi");
  EXPECT_EQ(J(false).boolValue(), false);
  EXPECT_EQ(J(2.5).doubleValue(), 2.5);
}

// stringMember accepts the pointer that a lookup returns, null included. That is what makes
// chaining work: doc["none"] is null, and asking that for s gives null again rather than a crash.
TEST(JSONValueTest, StringMemberIsTheTextUnderAKeyOrNothing) {
  const J doc = J::object({{"s", "text"}, {"n", 1}, {"inner", J::object({{"s", "deep"}})}});
  struct Row {
    const char* what;
    const J* object;
    const char* key;
    const char* text;  // nullptr: nothing
  };
  // The rows hold only the address of this array, so it has to be a named value that lives through
  // the loop.
  const J array = J::array({"s"});
  for (const Row& r : {
           Row{"a string member", &doc, "s", "text"},
           Row{"a number member", &doc, "n", nullptr},
           Row{"an object member", &doc, "inner", nullptr},
           Row{"a missing key", &doc, "t", nullptr},
           Row{"no object", nullptr, "s", nullptr},
           Row{"an array", &array, "s", nullptr},
           Row{"a chained lookup", doc["inner"], "s", "deep"},
           Row{"a chained lookup of a missing member", doc["none"], "s", nullptr},
       }) {
    SCOPED_TRACE(r.what);
    const std::string* text = stringMember(r.object, r.key);
    if (r.text == nullptr) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(*text, r.text);
    }
  }
  // Two pointers are compared here, not two texts, so a returned copy would fail even with equal
  // contents. The result is therefore tied to the life of the document.
  EXPECT_EQ(stringMember(doc, "s"), doc["s"]->stringValue()) << "the member itself, no copy";
}

// The fraction is cut towards zero, so 3.99 gives 3 and -3.99 gives -3. Both limits are included.
// The first value refused is two53 + 2, because doubles are two apart there and two53 + 1 cannot
// be represented.
TEST(JSONValueTest, IntValueKeepsTheWholePartWithinTwoTo53) {
  const double two53 = 9007199254740992.0;
  struct Case {
    double input;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {two53, 9007199254740992},
      {-two53, -9007199254740992},
      {two53 + 2, std::nullopt},
      {3.99, 3},
      {-3.99, -3},
      {2.9, 2},
      {-0.0, 0},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {std::nan(""), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(J(c.input).intValue(), c.expected) << c.input;
}

// Numbers compare as doubles, so 1 equals 1.0, both zeros are equal and NaN differs from itself.
// Array order counts, but the order in which object members were written does not. Kinds do not
// mix: 1 equals neither true nor "1".
TEST(JSONValueTest, EqualityIsStructural) {
  EXPECT_EQ(J(1), J(1.0));
  EXPECT_EQ(J(0.0), J(-0.0));
  EXPECT_NE(J(std::nan("")), J(std::nan("")));
  EXPECT_NE(J::array({1, 2}), J::array({2, 1}));
  EXPECT_NE(J::array({1}), J::array({1, 1}));
  EXPECT_EQ(J::parse(R"({"a":1,"b":[true,null]})"), J::parse(R"({"b":[true,null],"a":1.0})"));
  EXPECT_NE(J(1), J(true));
  EXPECT_NE(J("1"), J(1));
}

// The switch lies at 9e15: 8999999999999999 is written digit by digit, while 9e15 itself becomes
// 9e+15. Negative zero passes the integer test and loses its sign, and still reads back as equal
// because the two zeros compare equal.
TEST(JSONValueTest, NumbersAreWrittenByTheIntegerOrShortestDoubleRule) {
  struct Case {
    double input;
    const char* expected;
  } cases[] = {
      {42, "42"},
      {42.5, "42.5"},
      {-0.0, "0"},
      {-7, "-7"},
      {8999999999999999.0, "8999999999999999"},
      {-8999999999999999.0, "-8999999999999999"},
      {9e15, "9e+15"},
      {1e300, "1e+300"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(J(c.input).encoded(), c.expected);
    auto back = J::parse(c.expected);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->doubleValue(), c.input) << c.expected << " reads back as the same double";
  }
}

// Whole numbers below 9e15 are written as integers; every other finite double exactly as
// std::to_chars writes it, whatever road the writer takes to get there.
TEST(JSONValueTest, DoublesAreWrittenAsToCharsWritesThem) {
  // The size test has to come before the cast, since converting a double outside the range of
  // int64_t is undefined behaviour.
  auto expected = [](double d) {
    if (std::fabs(d) < 9e15 && static_cast<double>(static_cast<std::int64_t>(d)) == d) {
      return std::to_string(static_cast<std::int64_t>(d));
    }
    // The shortest form of any double fits easily in 64 characters, so the error code of to_chars
    // is not looked at.
    char buffer[64];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, d).ptr);
  };
  std::vector<double> values = {0.5,
                                0.25,
                                1e-5,
                                1.5e-5,
                                0.0001,
                                0.001,
                                0.00123,
                                123.456,
                                1e15 + 0.5,
                                4503599627370495.5,
                                9007199254740991.0,
                                9007199254740992.0,
                                9.5e15,
                                2.5,
                                0.3,
                                2.0 / 3.0,
                                1e-7,
                                1e22,
                                1e23,
                                5e-324,
                                2.2250738585072014e-308,
                                std::numeric_limits<double>::max(),
                                std::nextafter(0.1, 1.0),
                                std::nextafter(0.1, 0.0)};
  // Powers of two, where the gap below is half the gap above, and their neighbours.
  for (int e = -1074; e <= 1023; e += 1) {
    // The first exponent gives the smallest subnormal, whose lower neighbour is zero. At the last
    // one 2 * p is infinity, but it serves only as a direction, so the neighbour above stays
    // finite.
    double p = std::ldexp(1.0, e);
    values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 2 * p)});
  }
  // Short decimals, which have ties and trailing digits to drop.
  for (int i = 1; i < 20000; ++i) {
    values.insert(values.end(), {i / 1000.0, i * 0.01 + 0.005, i * 1e-5, i * 1e11 + 0.5});
  }
  // Bit patterns from a fixed sequence, over the whole range and within 2^-20 ... 2^56.
  std::uint64_t state = 0x9E3779B97F4A7C15ULL;
  // Even rounds replace the exponent bits and keep the random sign and fraction. For i = 0 the
  // field is 1003, which less the bias of 1023 means 2^-20; for i = 150 it is 1078, which means
  // 2^55. Odd rounds keep the raw pattern.
  for (int i = 0; i < 200000; ++i) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    std::uint64_t bits = state * 0x2545F4914F6CDD1DULL;
    if (i % 2 == 0) {
      bits = (bits & ~(std::uint64_t{0x7FF} << 52)) |
             (static_cast<std::uint64_t>(1003 + (i / 2) % 76) << 52);
    }
    double d;
    // Copying the bytes is the defined way to read the bits as a double; a pointer cast would
    // break the aliasing rules.
    std::memcpy(&d, &bits, sizeof d);
    // Raw patterns with every exponent bit set are infinities or NaN, which the writer turns into
    // null and which have tests of their own.
    if (std::isfinite(d)) values.push_back(d);
  }
  int mismatches = 0;
  for (double d : values) {
    if (!std::isfinite(d)) continue;
    for (double v : {d, -d}) {
      // The counter goes up for each mismatch, but only the first ten are printed, so a broken
      // writer does not flood the log with hundreds of thousands of lines.
      if (J(v).encoded() != expected(v) && ++mismatches <= 10) {
        ADD_FAILURE() << "wrote " << J(v).encoded() << " for " << expected(v);
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// JSON has no form for these numbers. One infinity deep in an array empties the entire output, so
// the healthy member b is lost too, in the compact and the pretty form alike.
TEST(JSONValueTest, NonFiniteNumbersMakeTheWholeValueNull) {
  J bad = J::object({{"a", J::array({1, std::numeric_limits<double>::infinity()})}, {"b", "x"}});
  EXPECT_EQ(bad.encoded(), "null");
  EXPECT_EQ(bad.prettyString(), "null");
  EXPECT_EQ(J(std::nan("")).encoded(), "null");
}

// Output is sorted by key whatever order the members were given in. Slashes and non-ASCII
// characters stay as they are, while quotes, backslashes and control characters are escaped. The
// pretty form keeps empty containers on one line, and the option changes only the blank before
// each colon.
TEST(JSONValueTest, WritersSortKeysEscapeAndKeepSlashes) {
  J v = J::object(
      {{"b", 1}, {"a", "http://x/y"}, {"c", J::array({})}, {"\xC3\xA9", "q\"\\\n\x01\t"}});
  EXPECT_EQ(v.encoded(),
            "{\"a\":\"http://x/y\",\"b\":1,\"c\":[],\"\xC3\xA9\":\"q\\\"\\\\\\n\\u0001\\t\"}");
  EXPECT_EQ(J::object({{"x", J::array({1, J::object({})})}, {"a", true}}).prettyString(),
            "{\n  \"a\": true,\n  \"x\": [\n    1,\n    {}\n  ]\n}");
  EXPECT_EQ(J::object({{"x", J::array({1, J::object({})})}, {"a", true}})
                .prettyString({.spaceBeforeColon = true}),
            "{\n  \"a\" : true,\n  \"x\" : [\n    1,\n    {}\n  ]\n}");
  // Stray bytes in text built by code still leave as valid UTF-8.
  EXPECT_EQ(J(std::string("a\xFF") + "b").encoded(),
            "\"a\xEF\xBF\xBD"
            "b\"");
}

// The text must hold exactly one value, with nothing but blanks around it. A number too large for
// a double is refused, not turned into infinity. Several rows stop inside a string or in the
// middle of an escape, where a reader could run past the end. The last row has an explicit length
// so that the zero byte after the bracket is part of the text and must be refused.
TEST(JSONValueTest, ParsesDocumentsAndRefusesEverythingElse) {
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {"3", true},
      {" true ", true},
      {"null", true},
      {"\"s\"", true},
      {"[1, [2, {\"a\": []}], -0.5e-3, 1E+2]", true},
      {"{ \"a\" : 1 , \"b\" : { } }", true},
      {"", false},
      {"   ", false},
      {"nul", false},
      {"tru", false},
      {"1 2", false},
      {"{} {}", false},
      {"[1,]", false},
      {"[,1]", false},
      {"{\"a\":1,}", false},
      {"{\"a\" 1}", false},
      {"{1:1}", false},
      {"[1", false},
      {"{\"a\":1", false},
      {"01", false},
      {"-", false},
      {"1.", false},
      {".5", false},
      {"1e", false},
      {"+1", false},
      {"NaN", false},
      {"Infinity", false},
      {"1e400", false},
      {"-1e400", false},
      {"\"a\tb\"", false},
      {"\"\\x\"", false},
      {"\"\\u12\"", false},
      {"\"abc", false},
      {"\"a\\n", false},
      {"\"a\\n\\", false},
      {"\"a\\n\\\"", false},
      {"[\"a\\n\tb\"]", false},
      {"'a'", false},
      {std::string("[1]\0", 4), false},
  };
  for (const auto& c : cases) EXPECT_EQ(J::parse(c.text).has_value(), c.ok) << c.text;
}

TEST(JSONValueTest, ParsedValuesHaveTheRightCasesAndNumbers) {
  EXPECT_EQ(J::parse("true")->kind(), J::Kind::boolean);
  EXPECT_EQ(J::parse("1")->kind(), J::Kind::number);
  EXPECT_EQ(J::parse("1e-400")->doubleValue(), 0.0) << "too small to tell from zero is zero";
  // More digits than a double can hold are accepted and rounded to the nearest one, unlike an
  // exponent out of range, which fails the parse.
  EXPECT_EQ(J::parse("123456789012345678901234567890")->doubleValue(), 1.2345678901234568e29);
  EXPECT_EQ(J::parse("-0")->encoded(), "0");
  EXPECT_EQ(J::parse(R"({"a":1,"a":2})"), J::object({{"a", 2}})) << "last duplicate key wins";
  J v = *J::parse(R"({"b":{"c":[1,2.5,"x"]},"a":null})");
  EXPECT_EQ(v, J::object({{"a", nullptr}, {"b", J::object({{"c", J::array({1, 2.5, "x"})}})}}));
  EXPECT_EQ(v.encoded(), R"({"a":null,"b":{"c":[1,2.5,"x"]}})");
}

TEST(JSONValueTest, KeysAreComparedAndSortedByBytes) {
  // The raw literal leaves the escapes to the parser. The first key is a single code point, the
  // second an e followed by a combining accent. They look alike but differ in bytes, so both stay.
  J v = *J::parse(R"({"\u00e9":1,"e\u0301":2,"Z":3,"a":4})");
  EXPECT_EQ(v.objectValue()->size(), 4u) << "no normalisation of keys";
  // The first bytes decide the order: 0x5A for Z, 0x61 for a, 0x65 for the e and 0xC3 for the last
  // key.
  EXPECT_EQ(v.encoded(), "{\"Z\":3,\"a\":4,\"e\xCC\x81\":2,\"\xC3\xA9\":1}");
}

std::string repeated(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(JSONValueTest, StringEscapesAndInvalidTextBecomeValidUTF8) {
  struct Case {
    std::string json;
    std::string expected;
  } cases[] = {
      {R"("\u0041\u00e9\u20ac")", "A\xC3\xA9\xE2\x82\xAC"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\ud800")", "\xEF\xBF\xBD"},
      {R"("\udc00x")", "\xEF\xBF\xBDx"},
      {R"("\ud800\u0041")",
       "\xEF\xBF\xBD"
       "A"},
      {R"("\ud800\ud800\udc00")", "\xEF\xBF\xBD\xF0\x90\x80\x80"},
      {R"("\/\b\f\n\r\t\"\\")", "/\b\f\n\r\t\"\\"},
      {"\"a\xFF"
       "b\"",
       "a\xEF\xBF\xBD"
       "b"},
      {"\"\xC3\"", "\xEF\xBF\xBD"},
      {"\"\xE2\x82\"", "\xEF\xBF\xBD"},
      {"\"\xED\xA0\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\"\xC0\xAF\"", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\"\xF4\x90\x80\x80\"", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xF0\x9F\x98\x80\"", "\xF0\x9F\x98\x80"},
      // Repairs make the text longer than it was written, past the room an escape leaves.
      {"\"\\n" + std::string(20, '\xFF') + "\\t\"", "\n" + repeated("\xEF\xBF\xBD", 20) + "\t"},
  };
  for (const auto& c : cases) {
    auto v = J::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    // The kind is checked before the pointer is followed, so a wrong kind ends the test instead of
    // crashing it.
    ASSERT_NE(v->stringValue(), nullptr);
    EXPECT_EQ(*v->stringValue(), c.expected) << c.json;
  }
}

// Parsed text is written back from what it decodes to: an escape that gives a character
// JSON needs escaped is escaped again, the others are not, and so is a copy of the string.
TEST(JSONValueTest, ParsedStringsAreEscapedAgainWhereTheyMustBe) {
  struct Case {
    std::string json;
    std::string written;
  } cases[] = {
      {R"("plain text")", R"("plain text")"},
      {"\"caf\xC3\xA9 \xE6\x9D\xB1\"", "\"caf\xC3\xA9 \xE6\x9D\xB1\""},
      {R"("\u00e9t\u00e9 a\/b")", "\"\xC3\xA9t\xC3\xA9 a/b\""},
      {R"("\u0022\u005c")", R"("\"\\")"},
      {R"("\u0000\u001f\u007f")", "\"\\u0000\\u001f\x7F\""},
      {R"("line\nbreak \"quoted\" tab\t")", R"("line\nbreak \"quoted\" tab\t")"},
      {"\"a\xFF\\nb\"", "\"a\xEF\xBF\xBD\\nb\""},
      {R"("\ud83d\ude00 \ud800")", "\"\xF0\x9F\x98\x80 \xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) {
    auto v = J::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(v->encoded(), c.written) << c.json;
    EXPECT_EQ(J::array({*v}).encoded(), "[" + c.written + "]") << c.json;
    // This passes through a plain std::string, so the value is one built in code. It must be
    // written exactly like the parsed value it came from.
    EXPECT_EQ(J(*v->stringValue()).encoded(), c.written) << c.json;
    auto inObject = J::parse(R"({"k":)" + c.json + "}");
    ASSERT_TRUE(inObject) << c.json;
    EXPECT_EQ(inObject->encoded(), R"({"k":)" + c.written + "}") << c.json;
  }
}

// Every case copied, moved and assigned over every other case, itself included.
TEST(JSONValueTest, CopiesMovesAndAssignmentsKeepEachCase) {
  // The samples cover each kind, with a short string, a long one and a parsed one, because their
  // storage may differ. Nine samples make 81 pairs of old and new value, so each assignment has to
  // release one kind of content before taking on another.
  const std::vector<J> samples = {
      J(),
      J(true),
      J(false),
      J(-2.5),
      J("short"),
      J(std::string(100, 'x')),
      *J::parse(R"("parsed \u00e9 text that is longer than a small string")"),
      J::array({1, "two", J::array({})}),
      J::object({{"a", 1}, {"b", J::object({{"c", "d"}})}}),
  };
  for (const J& from : samples) {
    J copy(from);
    EXPECT_EQ(copy, from);
    EXPECT_EQ(copy.encoded(), from.encoded());
    J moved(std::move(copy));
    EXPECT_EQ(moved, from);
    for (const J& to : samples) {
      J target = to;
      target = from;
      EXPECT_EQ(target, from);
      EXPECT_EQ(target.encoded(), from.encoded());
      J source = from;
      J other = to;
      other = std::move(source);
      EXPECT_EQ(other, from);
      EXPECT_EQ(other.encoded(), from.encoded());
    }
    J self = from;
    const J& alias = self;
    // Assigning a value to itself must not release the content before copying it.
    self = alias;
    EXPECT_EQ(self, from);
    // This asks for more than the standard containers promise, which after a self-move are only
    // valid with unspecified contents. Here the value has to survive.
    self = std::move(self);
    EXPECT_EQ(self, from);
  }
  // A copy is independent of its source.
  J a = J::object({{"k", J::array({1})}});
  J b = a;
  // The members are copied out, extended and put back as a new value. The earlier copy must still
  // show the single member it was made with.
  J::Object grown = *a.objectValue();
  grown["k2"] = 2;
  a = J(grown);
  EXPECT_EQ(b.encoded(), R"({"k":[1]})");
}

// A parsed document's containers are freed at once with it, and its long strings with them.
// Whatever is taken from a parsed tree (copies, moves, elements) must outlive it intact, and
// nothing may leak or be freed twice (the sanitizer build checks both), on either side of
// the line between a string held inside its object and one on the heap.
TEST(JSONValueTest, ValuesTakenFromParsedContainersOutliveThem) {
  // The loop leaves a comma after each number, and the final -0 takes the place after the last
  // one. That makes 49 elements.
  std::string series = "[";
  for (int i = 0; i < 48; ++i) series += std::to_string(i * 1.25) + ",";
  series += "-0]";
  // With libstdc++ a string of up to 15 characters is stored inside the object and one of 16 goes
  // to the heap, so these two lie on either side of the line.
  const std::string inline15 = "123456789012345", heap16 = "1234567890123456";
  // Seven escapes take 42 characters in the text but decode to 14 bytes. With x added the string
  // has 15 bytes and with xy 16, so it is the decoded length that crosses the line, not the
  // written one.
  const std::string e7 = R"(\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9)";  // 14 bytes
  const std::string texts[] = {
      "[1,2.5,-0,true,false,null]",
      series,
      "[]",
      "{}",
      "[[],{}]",
      "[\"" + inline15 + "\",1]",
      "[\"" + heap16 + "\",1]",
      "[\"" + e7 + "x\",\"" + e7 + "\"]",
      "[\"" + e7 + "xy\"]",
      "{\"" + inline15 + "\":1,\"b\":\"" + inline15 + "\"}",
      "{\"" + heap16 + "\":1}",
      "{\"" + e7 + "xy\":null}",
      "{\"k\":\"" + heap16 + "\"}",
      // Of two equal keys the last stays: the object keeps fewer members than it had room for.
      "{\"a\":\"" + heap16 + "\",\"a\":1,\"b\":true}",
      "{\"a\":1,\"a\":\"" + heap16 + "\"}",
      "{\"values\":" + series + ",\"bbox\":[0,0,2880,1800],\"unit\":\"%\",\"n\":null}",
      "[1,\"x\",[2,3],{\"a\":1},\"a text long enough to live on the heap\"," + series + "]",
      "{\"when\":{\"app\":\"com.example.app0\",\"hours\":[9,17]},\"then\":{\"gap\":8}}",
      // A document whose containers fill several blocks of its memory, and whose longest
      // array takes a block of its own.
      [] {
        std::string many = "[";
        for (int i = 0; i < 3000; ++i) {
          many += "{\"id\":" + std::to_string(i) + ",\"text\":\"record number " +
                  std::to_string(i) + " on the heap\",\"tags\":[\"a\",\"b\"]},";
        }
        // The empty object closes the list after the last comma, giving 3001 elements.
        return many + "{}]";
      }(),
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    // The reference comes from a parse of its own, so it shares nothing with the trees destroyed
    // below.
    const std::optional<J> reference = J::parse(text);
    ASSERT_TRUE(reference);
    std::vector<J> taken;
    std::vector<J> takenElements;
    {
      // Everything declared in this block dies at its closing brace. The comparisons come after
      // it, so a kept value that still pointed into a freed tree would be caught.
      std::optional<J> parsed = J::parse(text);
      std::optional<J> inParent = J::parse("[" + text + "," + text + "]");
      ASSERT_TRUE(parsed && inParent);
      J copy = *parsed;
      J assigned = J("replaced");
      assigned = *parsed;
      J moved = std::move(copy);
      taken.push_back(*parsed);
      taken.push_back(std::move(moved));
      taken.push_back(assigned);
      taken.push_back((*inParent->arrayValue())[1]);
      // The root moves to a new owner and the old one is reset before an element is copied out,
      // which shows that the memory goes with the root.
      J movedRoot = std::move(*inParent);
      inParent.reset();
      taken.push_back((*movedRoot.arrayValue())[0]);
      // The same containers built in code rather than by the parser.
      if (const J::Array* a = parsed->arrayValue()) {
        taken.push_back(J(*a));
        takenElements.insert(takenElements.end(), a->begin(), a->end());
      }
      if (const J::Object* o = parsed->objectValue()) {
        taken.push_back(J(*o));
        for (const auto& member : *o) takenElements.push_back(member.second);
      }
      // This has to be the last use of the parsed tree, since the steps above still read its
      // containers.
      taken.push_back(std::move(*parsed));
    }
    for (const J& v : taken) {
      EXPECT_EQ(v, *reference);
      EXPECT_EQ(v.encoded(), reference->encoded());
    }
    std::vector<J> referenceElements;
    if (const J::Array* a = reference->arrayValue()) referenceElements.assign(a->begin(), a->end());
    if (const J::Object* o = reference->objectValue()) {
      for (const auto& member : *o) referenceElements.push_back(member.second);
    }
    // Elements are gathered in the order of the container on both sides, so the two lists can be
    // compared directly.
    EXPECT_EQ(takenElements, referenceElements);
  }
}

// Texts of every length up to a few words land their values at aligned places (the
// sanitizer build checks the alignment), whichever way the memory is filled.
TEST(JSONValueTest, ParsedTextsOfAnyLengthAreSound) {
  for (int n = 0; n < 24; ++n) {
    const std::string padding(static_cast<std::size_t>(n), 'x');
    // The text is already in the writer's own form, with sorted keys and no blanks, so it must
    // come back byte for byte. Only the padding changes the length.
    const std::string text = R"({"a":[1,{"b":2}],"c":")" + padding + R"("})";
    const std::optional<J> v = J::parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(v->encoded(), text);
  }
}

// A text refused after some of its containers were read frees them and their strings (the
// sanitizer build sees a leak or a double free).
TEST(JSONValueTest, RefusedTextsFreeWhatWasRead) {
  // The four texts fail at different points: a missing final bracket, a stray x after a complete
  // document, an end just after a comma, and a bracket directly after a comma. The last two fail
  // only after 2000 records have been read.
  const std::string heap = "\"a text long enough to live on the heap\"";
  std::string records = "[";
  for (int i = 0; i < 2000; ++i) records += "{\"" + std::string(20, 'k') + "\":[" + heap + "]},";
  for (const std::string& text :
       {"[[" + heap + "]," + heap + ",{\"k\":" + heap + "}",
        "{\"a\":[" + heap + "],\"b\":{\"c\":" + heap + "}} x", records, records + "]]"}) {
    EXPECT_FALSE(J::parse(text));
  }
}

// Arrays built in code behave as vectors, also when an element is added from the array
// itself while it grows, and when a copy of a parsed array is changed.
TEST(JSONValueTest, ArraysBuiltInCodeBehaveAsVectors) {
  J::Array a;
  a.push_back("a text long enough to live on the heap");
  // The argument refers to an element of the array itself. When the array grows, the old storage
  // goes away, so the element has to be copied before that happens.
  for (int i = 0; i < 6; ++i) a.push_back(a[0]);
  EXPECT_EQ(a.size(), 7u);
  EXPECT_EQ(a.back(), a.front());
  // Seven texts become eight elements with the 2 in second place. Erasing five from the third
  // place leaves text, 2, text, and the null makes four.
  a.insert(a.begin() + 1, 2);
  a.erase(a.begin() + 2, a.begin() + 7);
  a.emplace(a.end(), nullptr);
  EXPECT_EQ(
      J(a).encoded(),
      R"(["a text long enough to live on the heap",2,"a text long enough to live on the heap",null])");
  a.pop_back();
  a.resize(1);
  EXPECT_EQ(J(a).encoded(), R"(["a text long enough to live on the heap"])");
  EXPECT_THROW((void)a.at(1), std::out_of_range);
  // So many elements would need more bytes than can be addressed, and the request has to fail with
  // the vector's own exception instead of wrapping around to a small allocation.
  EXPECT_THROW(a.reserve(std::numeric_limits<std::size_t>::max() / 8), std::length_error);
  a.clear();
  a.shrink_to_fit();
  EXPECT_TRUE(a.empty());

  const J parsed = *J::parse(R"([1,"a text long enough to live on the heap",[2]])");
  J::Array copy = *parsed.arrayValue();
  copy.erase(copy.begin());
  // The copy now starts with the text, so that is what gets added at the end. The parsed original
  // is checked afterwards and must still hold its three elements.
  copy.push_back(copy[0]);
  EXPECT_EQ(
      J(copy).encoded(),
      R"(["a text long enough to live on the heap",[2],"a text long enough to live on the heap"])");
  EXPECT_EQ(parsed.encoded(), R"([1,"a text long enough to live on the heap",[2]])");
}

// Each bracket or brace counts as one level, and a scalar inside adds none. So 512 objects around
// a 1 pass, and one array around them fails.
TEST(JSONValueTest, NestingIsCappedAt512WithoutRecursion) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(J::parse(nested(512)));
  EXPECT_FALSE(J::parse(nested(513)));
  std::string objects;
  for (int i = 0; i < 512; ++i) objects += "{\"a\":";
  EXPECT_TRUE(J::parse(objects + "1" + std::string(512, '}')));
  EXPECT_FALSE(J::parse("[" + objects + "1" + std::string(512, '}') + "]"));
  // A million open brackets must end in an ordinary refusal and not exhaust the stack.
  EXPECT_FALSE(J::parse(std::string(1'000'000, '[')));

  // The deepest permitted value also goes through both writers and the comparison, so these must
  // cope with 512 levels as well as the parser does.
  auto deep = *J::parse(nested(512));
  EXPECT_EQ(J::parse(deep.encoded()), deep);
  EXPECT_EQ(J::parse(deep.prettyString()), deep);
}

TEST(JSONValueTest, WrittenTextsParseBackToEqualValues) {
  // The value mixes each kind with empty containers and an empty key. It holds no NaN, which would
  // come back as null and break the comparison.
  J v = J::object({{"list", J::array({1, -2.25, "t\u00e9xt", true, false, nullptr, J::object({})})},
                   {"nested", J::object({{"k", J::array({J::array({})})}})},
                   {"", "empty key"}});
  // parse returns an optional, and an empty one differs from any value, so a refused text fails
  // here too.
  EXPECT_EQ(J::parse(v.encoded()), v);
  EXPECT_EQ(J::parse(v.prettyString()), v);
  EXPECT_EQ(v.jsonString(), v.encoded());
}

}  // namespace
}  // namespace kelvo
