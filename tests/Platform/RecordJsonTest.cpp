/*
 * Checks the JSON layer that turns records into text and back: number forms, escaping, key order,
 * dates, bytes, rectangles and the limits on input. Writing goes from a tree of values to text and
 * throws on a number that JSON cannot hold. Reading parses the text under size and depth limits
 * and then takes typed values from the tree, throwing when the kind or range does not fit. A
 * wrapper around both reading steps turns those throws into a returned error.
 */
#include "Platform/RecordJson.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

namespace kelvo::recordjson {
namespace {

TEST(RecordJson, WritesNumbersInTheirShortestForm) {
  struct Case {
    Out value;
    const char* text;
  } cases[] = {
      {Out(0.0), "0"},
      {Out(1.0), "1"},
      {Out(765015900.5), "765015900.5"},
      {Out(-2.25), "-2.25"},
      {Out(0.1), "0.1"},
      {Out(1e300), "1e+300"},
      {Out(std::int64_t{-42}), "-42"},
      {Out(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {writeFloat(0.4f), "0.4"},
      {writeFloat(1.0f / 3.0f), "0.33333334"},
  };
  for (const auto& c : cases) EXPECT_EQ(encode(c.value), c.text);
  // The shortest text is of use only if it restores the same float, so the trip back is compared
  // exactly.
  float back = readFloat(parse(encode(writeFloat(0.4f))));
  EXPECT_EQ(back, 0.4f);
}

TEST(RecordJson, RefusesNonFiniteNumbersAnywhere) {
  const double bad[] = {std::nan(""), std::numeric_limits<double>::infinity(),
                        -std::numeric_limits<double>::infinity()};
  for (double number : bad) {
    Out nested = Out::object();
    // The bad number sits in an object inside an array inside an object, so the check has to reach
    // past the top level.
    nested["a"] = Out::array({1, Out::object({{"b", number}})});
    EXPECT_THROW(encode(nested), EncodeError);
    EXPECT_FALSE(tryEncode(nested));
    // The date writer refuses before any text is made, and so does the float writer below.
    EXPECT_THROW(writeDate(number, {}), EncodeError);
  }
  EXPECT_THROW(writeFloat(std::numeric_limits<float>::infinity()), EncodeError);
}

TEST(RecordJson, KeepsFieldOrderCompactAndSortsWhenPretty) {
  Out value = Out::object();
  value["b"] = 1;
  value["a"] = Out::array({true, nullptr, "x\"\n"});
  value["c"] = Out::object();
  value["d"] = Out::array();
  // The compact form keeps the order of insertion, with "b" before "a". The pretty form sorts the
  // keys, puts a space on both sides of the colon and keeps empty containers on one line.
  EXPECT_EQ(encode(value), R"({"b":1,"a":[true,null,"x\"\n"],"c":{},"d":[]})");
  Options pretty{.layout = Layout::prettySorted};
  EXPECT_EQ(encode(value, pretty),
            "{\n  \"a\" : [\n    true,\n    null,\n    \"x\\\"\\n\"\n  ],\n  \"b\" : 1,\n"
            "  \"c\" : {},\n  \"d\" : []\n}");
  EXPECT_EQ(encode(Out("bare")), "\"bare\"");
  EXPECT_EQ(readString(parse("\"bare\"")), "bare");
  EXPECT_EQ(readDouble(parse("3")), 3.0);
}

TEST(RecordJson, EscapesTextsAsTheJsonLibraryDoes) {
  std::string controls;
  // Collects the 32 control characters, starting with zero, since JSON does not allow them
  // unescaped in a string.
  for (char c = 0; c < 0x20; ++c) controls.push_back(c);
  const std::string texts[] = {
      "",
      "plain",
      "quote \" and back\\slash",
      controls,
      "\x7f del",
      "caf\u00e9 \u2014 \U0001F600",
      std::string("nul \0 inside", 13),
      "bad \xff byte",
      "cut \xe2\x80",
      "\xed\xa0\x80 surrogate",
  };
  for (const std::string& text : texts) {
    // The library's own output is the reference. The -1 asks for compact text, the false leaves
    // characters beyond ASCII as they are, and the last argument puts U+FFFD where bytes are not
    // valid UTF-8 instead of throwing.
    const std::string expected = Out(text).dump(-1, ' ', false, Out::error_handler_t::replace);
    EXPECT_EQ(encode(Out(text)), expected) << expected;
    Out object = Out::object();
    // The same text is used as key and as value, because both must be escaped alike.
    object[text] = text;
    EXPECT_EQ(encode(object), "{" + expected + ":" + expected + "}");
  }
}

TEST(RecordJson, StreamedListWritesTheSameTextAsTheWholeTree) {
  // The keys are added as "z" then "a", so a pretty list that forgot to sort inside its elements
  // would show.
  auto element = [](std::size_t i) {
    Out item = Out::object();
    item["z"] = static_cast<std::int64_t>(i);
    item["a"] = Out::array({1.5, "x"});
    return item;
  };
  for (std::size_t count : {0, 1, 3}) {
    // When sorted, these keys fall before "b", between "b" and "n", and after "n", so the list is
    // tried at the start, in the middle and at the end of the object.
    for (const char* key : {"0first", "m", "zz last"}) {
      Out head = Out::object();
      head["n"] = 1;
      head["b"] = Out::object({{"y", 1}, {"x", 2}});
      // The head already holds the key, and the streamed list must take the place of that value
      // instead of adding a second member.
      head[key] = "replaced";
      Out whole = head;
      Out list = Out::array();
      for (std::size_t i = 0; i < count; ++i) list.push_back(element(i));
      whole[key] = list;
      for (Options options : {Options{}, Options{.layout = Layout::prettySorted}}) {
        EXPECT_EQ(encodeWithList(head, key, count, element, options), encode(whole, options))
            << count << key;
      }
    }
  }
  // A key that the head lacks is added, and a count of zero still writes an empty list.
  EXPECT_EQ(encodeWithList(Out::object(), "k", 0, element), R"({"k":[]})");
  EXPECT_THROW(encodeWithList(Out::object(), "k", 1, [](std::size_t) { return Out(std::nan("")); }),
               EncodeError);
}

TEST(RecordJson, WritesAndReadsDatesInEitherForm) {
  // The default form counts seconds from 2001-01-01, which is 978307200 seconds after 1970. That
  // moment is therefore written as 0, and the start of 1970 as -978307200.
  EXPECT_EQ(encode(writeDate(978307200.0, {})), "0");
  EXPECT_EQ(encode(writeDate(0.0, {})), "-978307200");
  EXPECT_EQ(readDate(parse("0.5"), {}), 978307200.5);
  Options iso{.dates = DateForm::iso8601};
  EXPECT_EQ(encode(writeDate(978307200.0, iso)), "\"2001-01-01T00:00:00Z\"");
  EXPECT_EQ(readDate(parse("\"2001-01-01T00:00:00Z\""), iso), 978307200.0);
  EXPECT_THROW(readDate(parse("\"yesterday\""), iso), DecodeError);
  // The text form takes whole seconds only, so a fraction is refused and not rounded.
  EXPECT_THROW(readDate(parse("\"2001-01-01T00:00:00.5Z\""), iso), DecodeError);
  // One o'clock in a zone an hour ahead is midnight UTC, the same moment as above.
  EXPECT_EQ(readDate(parse("\"2001-01-01T01:00:00+01:00\""), iso), 978307200.0);
  EXPECT_THROW(readDate(parse("0"), iso), DecodeError);
  EXPECT_EQ(distantPast - referenceDateOffset, -63114076800.0);
  EXPECT_EQ(distantFuture - referenceDateOffset, 63113904000.0);
}

TEST(RecordJson, ReadsIntegersOnlyWhenWholeAndInRange) {
  // A nullopt means that this reader must refuse the text. What counts is the value and not its
  // spelling, so "2.0" reads as 2. 1e19 is above 2^63 - 1 but below 2^64 and so fits the unsigned
  // reader alone, and 3000000000 fits both 64-bit readers but is above the int limit of
  // 2147483647.
  struct Case {
    const char* text;
    std::optional<std::int64_t> asInt64;
    std::optional<std::uint64_t> asUInt64;
    std::optional<int> asInt;
  } cases[] = {
      {"2", 2, 2, 2},
      {"2.0", 2, 2, 2},
      {"-1", -1, std::nullopt, -1},
      {"2.5", std::nullopt, std::nullopt, std::nullopt},
      {"1e19", std::nullopt, 10000000000000000000u, std::nullopt},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max(), 9223372036854775807u,
       std::nullopt},
      {"9223372036854775808", std::nullopt, 9223372036854775808u, std::nullopt},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min(), std::nullopt,
       std::nullopt},
      {"3000000000", 3000000000, 3000000000u, std::nullopt},
      {"true", std::nullopt, std::nullopt, std::nullopt},
      {"\"2\"", std::nullopt, std::nullopt, std::nullopt},
  };
  // Turns a decoding error into nullopt so that each reader can be compared with a table column.
  // The return type is spelled out because the two return statements have different types and
  // could not be deduced. Any other exception passes through and fails the test.
  auto attempt = [](auto read) -> decltype(std::optional(read())) {
    try {
      return read();
    } catch (const DecodeError&) {
      return std::nullopt;
    }
  };
  for (const auto& c : cases) {
    In value = parse(c.text);
    EXPECT_EQ(attempt([&] { return readInt64(value); }), c.asInt64) << c.text;
    EXPECT_EQ(attempt([&] { return readUInt64(value); }), c.asUInt64) << c.text;
    EXPECT_EQ(attempt([&] { return readInteger<int>(value); }), c.asInt) << c.text;
  }
}

TEST(RecordJson, ReadsEachTypeOnlyFromItsOwnKind) {
  In value = parse(R"({"s":"x","n":1.5,"b":true,"a":[],"o":{},"z":null})");
  EXPECT_THROW(readString(value["n"]), DecodeError);
  EXPECT_THROW(readDouble(value["s"]), DecodeError);
  EXPECT_THROW(readDouble(value["b"]), DecodeError);
  EXPECT_THROW(readBool(value["n"]), DecodeError);
  EXPECT_THROW(requireArray(value["o"]), DecodeError);
  EXPECT_THROW(requireObject(value["a"]), DecodeError);
  // A null member and a missing one look the same here. The required lookup below does tell them
  // apart by the kind of its error.
  EXPECT_EQ(optional(value, "z"), nullptr);
  EXPECT_EQ(optional(value, "missing"), nullptr);
  EXPECT_NE(optional(value, "s"), nullptr);
  try {
    required(value, "z");
    // Reached only if the call above did not throw, which would otherwise pass unnoticed.
    ADD_FAILURE();
  } catch (const DecodeError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::valueNotFound);
  }
  try {
    required(value, "missing");
    ADD_FAILURE();
  } catch (const DecodeError& error) {
    EXPECT_EQ(error.kind(), ErrorKind::keyNotFound);
  }
}

TEST(RecordJson, RefusesNumbersBeyondADouble) {
  // 1e400 is above the largest double, about 1.8e308, and must fail in the parser instead of
  // turning into infinity.
  EXPECT_THROW(parse("1e400"), DecodeError);
  EXPECT_THROW(parse("[-1e400]"), DecodeError);
  EXPECT_EQ(readDouble(parse("1e300")), 1e300);
}

TEST(RecordJson, CapsNestingAndSize) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 512 levels are the most that parse; one more is refused.
  EXPECT_NO_THROW(parse(nested(512)));
  EXPECT_THROW(parse(nested(513)), DecodeError);
  EXPECT_THROW(parse(nested(100000)), DecodeError);
  // Brackets inside strings are text, also after an escaped quote; mixed containers count.
  const std::string brackets = "\"[[{\\\"[\"";
  EXPECT_NO_THROW(parse("[" + std::string(600, ' ') + brackets + "]"));
  // The inner array brings 511 levels to 512, the limit. The string inside holds four more opening
  // brackets, so counting any of them would get the text refused.
  EXPECT_NO_THROW(parse(nested(511).insert(511, "[" + brackets + "]")));
  std::string mixed;
  // Arrays and objects alternate over 513 levels. Taking off the outer pair of brackets leaves
  // 512, which must parse, so both kinds count towards one shared limit.
  for (int i = 0; i < 513; ++i) mixed += i % 2 ? "{\"k\":" : "[";
  for (int i = 512; i >= 0; --i) mixed += i % 2 ? "}" : "]";
  EXPECT_THROW(parse(mixed), DecodeError);
  EXPECT_NO_THROW(parse(mixed.substr(1, mixed.size() - 2)));
  // The size limit is inclusive: four bytes pass and five do not.
  Options small{.maxBytes = 4};
  EXPECT_NO_THROW(parse("1234", small));
  EXPECT_THROW(parse("12345", small), DecodeError);
  EXPECT_THROW(parse("{"), DecodeError);
  EXPECT_THROW(parse(""), DecodeError);
}

TEST(RecordJson, ReadsStrictBase64Bytes) {
  EXPECT_EQ(encode(writeBytes(std::string("\0\xff", 2))), "\"AP8=\"");
  EXPECT_EQ(readBytes(parse("\"AP8=\"")), std::string("\0\xff", 2));
  // The padding may not be left out, spaces are not skipped, "-" from the URL alphabet is not
  // accepted, and a number is no text.
  for (const char* bad : {"\"AP8\"", "\"AP 8=\"", "\"A-8=\"", "12"}) {
    EXPECT_THROW(readBytes(parse(bad)), DecodeError) << bad;
  }
}

TEST(RecordJson, ReadsOneKeyEnumerations) {
  constexpr std::array<std::string_view, 3> names = {"normal", "deepWork", "call"};
  // Members with unknown names are ignored, so "x" beside "normal" does no harm. Two known names
  // or none at all are refused, and the names are case-sensitive.
  struct Case {
    const char* text;
    const char* chosen;  // nullptr: fails
  } cases[] = {
      {R"({"normal":{}})", "normal"},
      {R"({"normal":{},"x":1})", "normal"},
      {R"({"deepWork":{"app":"a"}})", "deepWork"},
      {R"({})", nullptr},
      {R"({"call":{},"deepWork":{}})", nullptr},
      {R"({"Normal":{}})", nullptr},
  };
  for (const auto& c : cases) {
    In value = parse(c.text);
    if (c.chosen) {
      EXPECT_EQ(readOneKeyCase(value, names).first, c.chosen) << c.text;
    } else {
      try {
        readOneKeyCase(value, names);
        ADD_FAILURE() << c.text;
      } catch (const DecodeError& error) {
        // Having no known key and having two give the same kind and the same message.
        EXPECT_EQ(error.kind(), ErrorKind::typeMismatch);
        EXPECT_STREQ(error.what(), "Invalid number of keys found, expected one.");
      }
    }
  }
}

TEST(RecordJson, DecodeTurnsEveryFailureIntoAValue) {
  auto reader = [](const In& document) { return readInteger<int>(required(document, "n")); };
  EXPECT_EQ(decode<int>(R"({"n":3,"other":"x"})", {}, reader).value, 3);
  // The failures come from different stages: empty, cut or out-of-range text fails in the parser,
  // and a wrong type, a missing key or an array at the top fails in the reader. Each must come
  // back as an error and not as an exception.
  for (const char* bad : {"", "{", R"({"n":"3"})", R"({"m":3})", "[1]", R"({"n":1e400})"}) {
    auto result = decode<int>(bad, {}, reader);
    EXPECT_FALSE(result) << bad;
    EXPECT_TRUE(result.error) << bad;
  }
}

TEST(RecordJson, WritesAndReadsRectanglesAsTwoPairs) {
  // The first pair is the origin and the second the size, and whole numbers are written without a
  // fraction.
  EXPECT_EQ(encode(writeRect(geometry::Rect(1.5, -2, 300, 0))), "[[1.5,-2],[300,0]]");
  // A negative size is kept as written, not folded into the origin.
  geometry::Rect back = readRect(parse("[[10,20],[-30,40.25]]"));
  EXPECT_EQ(back.origin.x, 10);
  EXPECT_EQ(back.size.width, -30);
  EXPECT_EQ(back.size.height, 40.25);
  EXPECT_THROW(encode(writeRect(geometry::Rect(0, std::nan(""), 1, 1))), EncodeError);
  // Both pairs must hold exactly two numbers and there must be exactly two pairs. Four numbers in
  // a flat list are refused too.
  for (const char* bad : {"[[1,2],[3]]", "[[1,2],[3,4,5]]", "[[1,2]]", "[[1,2],[3,4],[5,6]]",
                          "[1,2,3,4]", R"([[1,"2"],[3,4]])", "{}", "[[1,2],[3,null]]"}) {
    EXPECT_THROW(readRect(parse(bad)), DecodeError) << bad;
  }
}

}  // namespace
}  // namespace kelvo::recordjson
