/*
 * Checks how XML and binary property lists become typed values, and how a list is written back
 * with one member added. Most tests wrap a fragment in a plist element and compare the result with
 * a whole expected value. One entry point gives a value or nothing, while the other gives a value
 * or the reason for refusing it. Together the tables fix which odd inputs still read, which refuse
 * the whole list, and how stray bytes are repaired.
 */
#include "Platform/PropertyList.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <variant>

namespace kelvo::plist {
namespace {

// The body goes in as it stands, without escaping, so that a test can pass entities, raw bytes or
// broken markup. The header declares UTF-8, which matters to the tests with bytes that are not
// UTF-8.
std::string xml(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body +
         "</plist>\n";
}

TEST(PropertyList, ReadsEveryTypeFromXml) {
  auto v =
      parse(xml("<dict><key>a</key><array><true/><false/><integer>7</integer>"
                "<real>2.5</real><string>hé</string><data>AAEC</data>"
                "<date>2001-01-01T00:01:00Z</date></array>"
                "<key>d</key><dict><key>x</key><integer>1</integer></dict></dict>"));
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->dictionary());
  const Value* a = v->find("a");
  // Each pointer is asserted before it is used, because a failed lookup or a value of another type
  // gives null and would crash the test instead of failing it.
  ASSERT_TRUE(a && a->array());
  const Array& items = *a->array();
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0], Value{true});
  EXPECT_EQ(items[1], Value{false});
  EXPECT_EQ(items[2].integer(), 7);
  EXPECT_EQ(items[3], Value{2.5});
  EXPECT_EQ(items[4], Value{std::string("hé")});
  // The length 3 is given because the first byte is zero, which would end a plain C string at once
  // and leave the expected data empty.
  EXPECT_EQ(items[5], (Value{Data{std::string("\x00\x01\x02", 3)}}));
  ASSERT_TRUE(items[6].date());
  // The value counts from 1970: 2001-01-01 at midnight is 978307200, and the one minute in the
  // text adds 60.
  EXPECT_DOUBLE_EQ(items[6].date()->secondsSince1970, 978307200.0 + 60);
  EXPECT_EQ(v->find("d")->find("x")->integer(), 1);
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ(items[0].find("a"), nullptr);  // not a dictionary
  EXPECT_FALSE(items[3].integer());        // a real is no integer
}

// libplist keeps no sign: the 64 bits are read as two's complement.
TEST(PropertyList, IntegersAreTwosComplement) {
  // The second row is 2^64 - 5, which has the same 64 bits as -5, so both rows read as -5 through
  // this accessor.
  struct Case {
    const char* text;
    std::int64_t value;
  };
  const Case cases[] = {
      {"-5", -5},
      {"18446744073709551611", -5},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"99999999999999999999999", -1},  // beyond 64 bits arrives as 2^64-1
  };
  for (const auto& c : cases) {
    auto v = parse(xml(std::string("<integer>") + c.text + "</integer>"));
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(v->integer(), c.value) << c.text;
  }
}

// The same bits stand for a negative number or one above 2^63-1; only the signed reading
// tells them apart, and it never wraps the second into the first.
TEST(PropertyList, SignedIntegersRefuseNumbersAboveTheSignedRange) {
  // Here the rows that shared bits part ways: "-5" still gives -5, but 18446744073709551611 gives
  // nothing. The edge lies between 9223372036854775807, which is accepted, and the number one
  // above it, which is not.
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  const Case cases[] = {
      {"-1", -1},
      {"-5", -5},
      {"0", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551611", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"99999999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) {
    auto v = parse(xml(std::string("<array><integer>") + c.text + "</integer></array>"));
    ASSERT_TRUE(v && v->array() && v->array()->size() == 1) << c.text;
    EXPECT_EQ(v->array()->front().signedInteger(), c.value) << c.text;
  }
  // A boolean is not taken for the number 1.
  EXPECT_EQ(Value{true}.signedInteger(), std::nullopt);
}

TEST(PropertyList, RefusesWhatIsUnsafeOrMalformed) {
  // The 600 arrays are opened and closed in balance, so it is the depth that gets this list
  // refused and not broken markup.
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "<array>";
  for (int i = 0; i < 600; ++i) deep += "</array>";
  EXPECT_FALSE(parse(xml(deep)));
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("not a property list"));
  // This is the signature of a binary list with nothing after it, so the format is recognised but
  // there is no content to read.
  EXPECT_FALSE(parse("bplist00"));
}

// Keyed archives refer to their objects by UID: the binary form is its own type, the XML
// form a one-key "CF$UID" dictionary; `uidIndex` reads both, and plain integers.
TEST(PropertyList, ReadsArchiveReferences) {
  // plistlib.dumps([UID(3), UID(300), 5], fmt=FMT_BINARY)
  constexpr char bytes[] =
      "\x62\x70\x6c\x69\x73\x74\x30\x30\xa3\x01\x02\x03\x80\x03\x81\x01\x2c\x10\x05"
      "\x08\x0c\x0e\x11\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00"
      "\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x13";
  // The length is passed because the bytes include zeros. The 1 taken off is the terminator the
  // compiler adds to the literal: a binary list is read from a trailer at its very end, so one
  // extra byte would shift it.
  const std::string binary(bytes, sizeof bytes - 1);
  auto v = parse(binary);
  ASSERT_TRUE(v && v->array());
  const Array& items = *v->array();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], Value{Uid{3}});
  EXPECT_EQ(uidIndex(items[0]), 3);
  EXPECT_EQ(uidIndex(items[1]), 300);
  EXPECT_EQ(uidIndex(items[2]), 5);
  // A reference keeps its own type and does not pass for a plain integer; uidIndex is the accessor
  // that accepts both.
  EXPECT_FALSE(items[0].integer());

  auto x =
      parse(xml("<array><dict><key>CF$UID</key><integer>7</integer></dict>"
                "<dict><key>CF$UID</key><integer>7</integer><key>x</key><true/></dict>"
                "<dict><key>CF$UID</key><string>7</string></dict>"
                "<integer>-1</integer><string>7</string></array>"));
  ASSERT_TRUE(x && x->array());
  const Array& refs = *x->array();
  ASSERT_EQ(refs.size(), 5u);
  // The XML form stays an ordinary dictionary after parsing, and it is uidIndex that sees a
  // reference in it. A second key, a text in place of the number, or a negative plain integer
  // gives no index.
  EXPECT_TRUE(refs[0].dictionary());
  EXPECT_EQ(uidIndex(refs[0]), 7);
  EXPECT_EQ(uidIndex(refs[1]), std::nullopt);  // not the only key
  EXPECT_EQ(uidIndex(refs[2]), std::nullopt);
  EXPECT_EQ(uidIndex(refs[3]), std::nullopt);
  EXPECT_EQ(uidIndex(refs[4]), std::nullopt);
  EXPECT_EQ(uidIndex(Value{Uid{~0ull}}), std::nullopt);
}

// XML lists are read as libplist read them, odd corners included, where they read whole.
TEST(PropertyList, XmlListsReadAsLibplistReadsThem) {
  // Each "&amp;" takes five characters and decodes to one, so 1000 characters of markup must
  // become these 200.
  const std::string dense(200, '&');
  std::string denseXml;
  for (int i = 0; i < 200; ++i) denseXml += "&amp;";
  // An expected nullopt means that the whole list is refused, even when a part of it would read:
  // the unknown element below stands beside a good "true". Integers follow the C prefixes, so
  // "0x10" is 16 and "010" is 8. With two equal keys the later value wins, and after a complete
  // first value a second one is ignored.
  struct Case {
    const char* why;
    std::string bytes;
    std::optional<Value> expected;
  } cases[] = {
      {"a C base prefix", xml("<integer>0x10</integer>"), Value{Integer{16, false}}},
      {"spaces and a sign", xml("<integer> +12 </integer>"), Value{Integer{12, false}}},
      {"an octal integer", xml("<integer>010</integer>"), Value{Integer{8, false}}},
      {"a real with a sign", xml("<real> +2.5e1 </real>"), Value{25.0}},
      {"an infinite real", xml("<real>-infinity</real>"),
       Value{-std::numeric_limits<double>::infinity()}},
      {"entities and character references", xml("<string>a&#65;&#x42;&lt;&amp;</string>"),
       Value{std::string("aAB<&")}},
      {"CDATA inside a text", xml("<string>a<![CDATA[<b>]]>c</string>"),
       Value{std::string("a<b>c")}},
      {"a bare value", "<string>bare</string>", Value{std::string("bare")}},
      {"only the first value", xml("<string>a</string><string>b</string>"),
       Value{std::string("a")}},
      {"data across lines", xml("<data>aGVs\n bG8=</data>"), Value{Data{"hello"}}},
      {"a date with a fraction", xml("<date>2001-01-01T00:00:10Z</date>"),
       Value{Date{978307210.0}}},
      {"true ignores its text", xml("<true>x</true>"), Value{true}},
      {"the later of two equal keys",
       xml("<dict><key>a</key><integer>1</integer><key>a</key><integer>2</integer></dict>"),
       Value{Dictionary{{"a", Value{Integer{2, false}}}}}},
      {"a key outside a dictionary", xml("<key>k</key>"), Value{std::string("k")}},
      {"a text dense with entities", xml("<string>" + denseXml + "</string>"), Value{dense}},
      {"a value without a key", xml("<dict><integer>1</integer></dict>"), std::nullopt},
      {"an unknown element", xml("<array><foo/><true/></array>"), std::nullopt},
      {"an empty list", xml(""), std::nullopt},
      {"a cut list", "<plist><string>a</plist>", std::nullopt},
      {"an unknown entity", xml("<string>x&unknown;</string>"), std::nullopt},
  };
  for (const Case& c : cases) {
    // The whole value is compared, so a wrong type fails as well as a wrong content.
    EXPECT_EQ(parse(c.bytes), c.expected) << c.why;
  }
}

// A value that does not read whole refuses the whole list rather than reading as another
// value; so do a key without its value and an entity the list declares or cannot read.
TEST(PropertyList, XmlValuesThatDoNotReadWholeAreRefused) {
  // This document type names an outside definition but declares no entity itself. It must not
  // cause a refusal on its own: with it "&amp;" still reads, while the undeclared "&e;" is
  // refused.
  const std::string appleDoctype =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
      "1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n";
  // The variant holds either the value or the exact reason for refusal. Integers overflow
  // differently by sign: a negative number below -2^63 is refused, while a positive one beyond 64
  // bits becomes 2^64 - 1 with its flag set. The flag is false for -2^63 although its bits are
  // those of 2^63, and so the two readings can be told apart. "09" is refused because the leading
  // zero makes it octal and 9 is no octal digit. An entity declared in the list refuses it even if
  // no text uses that entity.
  struct Case {
    std::string bytes;
    std::variant<Value, Refusal> expected;
  } cases[] = {
      {xml("<date>2024-13-45T99:00:00Z</date>"), Refusal::date},
      {xml("<date>2024-02-29T12:00:00Zjunk</date>"), Refusal::date},
      {xml("<date/>"), Refusal::date},
      {xml("<date> 2024-02-29T12:00:00Z </date>"), Value{Date{1709208000.0}}},
      {xml("<integer>-9223372036854775809</integer>"), Refusal::integer},
      {xml("<integer>-99999999999999999999999</integer>"), Refusal::integer},
      {xml("<integer>-9223372036854775808</integer>"), Value{Integer{1ull << 63, false}}},
      {xml("<integer>99999999999999999999999</integer>"), Value{Integer{~0ull, true}}},
      {xml("<integer>12abc</integer>"), Refusal::integer},
      {xml("<integer>1 2</integer>"), Refusal::integer},
      {xml("<integer>--5</integer>"), Refusal::integer},
      {xml("<integer>0x</integer>"), Refusal::integer},
      {xml("<integer>09</integer>"), Refusal::integer},
      {xml("<integer/>"), Refusal::integer},
      {xml("<real>0x1p3</real>"), Refusal::real},
      {xml("<real>abc</real>"), Refusal::real},
      {xml("<real>1e400</real>"), Refusal::real},
      {xml("<real>+-1</real>"), Refusal::real},
      {xml("<real/>"), Refusal::real},
      {xml("<data>not base64!</data>"), Refusal::data},
      {xml("<data>A</data>"), Refusal::data},
      {xml("<data></data>"), Value{Data{}}},
      {xml("<dict><key>a</key></dict>"), Refusal::keyWithoutValue},
      {xml("<dict><key>a</key><key>b</key><true/></dict>"), Refusal::keyWithoutValue},
      {xml("<array><dict><key>a</key></dict><true/></array>"), Refusal::keyWithoutValue},
      {"<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><string>&e;</string></plist>", Refusal::entity},
      {"<!DOCTYPE plist [<!ENTITY e \"x\">]><plist><true/></plist>", Refusal::entity},
      {"<!DOCTYPE plist [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>"
       "<plist><string>a&e;</string></plist>",
       Refusal::entity},
      {appleDoctype + "<plist><string>a&e;</string></plist>", Refusal::entity},
      {appleDoctype + "<plist><string>a&amp;</string></plist>", Value{std::string("a&")}},
      {xml("<string>a</string"), Refusal::malformed},
      {xml("<foo/>"), Refusal::notAValue},
  };
  for (const Case& c : cases) {
    // The input itself is printed on failure, as these rows carry no description.
    EXPECT_EQ(read(c.bytes), c.expected) << c.bytes;
  }
  // The simpler entry point refuses the same text but drops the reason.
  EXPECT_FALSE(parse(xml("<integer>12abc</integer>")));
}

// A list that is not UTF-8 is read in the encoding it declares, its stray bytes repaired, by
// the same linear reader; control characters that libplist writes into texts read as themselves.
TEST(PropertyList, XmlListsThatAreNotUtf8AreRepaired) {
  // Builds a list with a chosen encoding name in its header. The body bytes are not converted, so
  // the name and the bytes may disagree on purpose.
  auto declared = [](const std::string& encoding, const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"" + encoding + "\"?><plist>" + body + "</plist>";
  };
  // U+FFFD, the replacement character, written as its three UTF-8 bytes.
  const std::string fffd = "\xEF\xBF\xBD";
  // A cut sequence of two bytes becomes one replacement character, while the three bytes of an
  // encoded surrogate become three. The byte e9 is replaced in a list declared UTF-8 but becomes
  // "é" in one declared Latin-1. A hex escape takes in every hex digit after it, so the first row
  // splits its literal to keep the "b" out of the escape.
  struct Case {
    const char* why;
    std::string bytes;
    std::optional<Value> expected;
  } cases[] = {
      {"a stray byte, no encoding declared",
       "<plist><string>a\xff"
       "b</string></plist>",
       Value{"a" + fffd + "b"}},
      {"a Latin-1 byte in a key of a list declared UTF-8",
       declared("UTF-8", "<dict><key>caf\xe9</key><true/></dict>"),
       Value{Dictionary{{"caf" + fffd, Value{true}}}}},
      {"a cut sequence and a surrogate", xml("<string>\xe2\x82|\xed\xa0\x80</string>"),
       Value{fffd + "|" + fffd + fffd + fffd}},
      {"U+FFFE", xml("<string>\xef\xbf\xbe</string>"), Value{fffd}},
      {"Latin-1 declared", declared("ISO-8859-1", "<string>caf\xe9</string>"),
       Value{std::string("caf\xc3\xa9")}},
      {"Latin-1 declared, with a control", declared("latin1", "<string>\xe9\x01</string>"),
       Value{std::string("\xc3\xa9\x01")}},
      {"controls in a text and a key",
       xml("<dict><key>k\x1f</key><string>\x01\x02\x0b\x7f</string></dict>"),
       Value{Dictionary{{"k\x1f", Value{std::string("\x01\x02\x0b\x7f")}}}}},
      {"a control beside the private-use code point that stands for one",
       xml("<string>\xf4\x8f\xbc\x81\x01</string>"), Value{"\xf4\x8f\xbc\x81" + fffd}},
      {"an encoding the reader does not know", declared("x-unknown", "<string>a\x80</string>"),
       Value{"a" + fffd}},
      {"a cut list with a stray byte", "<plist><string>\xff</plist>", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.bytes), c.expected) << c.why;
  }
}

// A preference write keeps the other members of an XML list, read the same way.
TEST(PropertyList, WithDataKeepsAnXmlListsMembers) {
  std::string denseXml;
  // 1000 entities make 5000 characters of markup that must come back as 1000 ampersands.
  for (int i = 0; i < 1000; ++i) denseXml += "&amp;";
  const std::string list = xml("<dict><key>text</key><string>" + denseXml +
                               "</string><key>n</key><integer>-5</integer>"
                               "<key>when</key><date>2001-01-01T00:00:10Z</date></dict>");
  auto result = withData(list, "k", "v");
  // A result that holds no text gives a null pointer here, so the assertion below stops the test
  // before it is used.
  const std::string* written = std::get_if<std::string>(&result);
  ASSERT_TRUE(written);
  // An XML list must stay XML when it is written back.
  EXPECT_EQ(written->substr(0, 5), "<?xml");
  // The output is parsed again and compared by value, so the test does not depend on spacing or on
  // the order of the keys.
  auto root = parse(*written);
  ASSERT_TRUE(root && root->dictionary());
  EXPECT_EQ(*root->find("text"), Value{std::string(1000, '&')});
  EXPECT_EQ(root->find("n")->integer(), -5);
  EXPECT_EQ(*root->find("when"), Value{Date{978307210.0}});
  // The new member is stored as data, not as a string, and so it differs from
  // Value{std::string("v")}.
  EXPECT_EQ(*root->find("k"), Value{Data{"v"}});
}

}  // namespace
}  // namespace kelvo::plist
