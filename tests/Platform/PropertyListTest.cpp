#include "Platform/PropertyList.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvo::plist {
namespace {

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
  ASSERT_TRUE(a && a->array());
  const Array& items = *a->array();
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[0], Value{true});
  EXPECT_EQ(items[1], Value{false});
  EXPECT_EQ(items[2].integer(), 7);
  EXPECT_EQ(items[3], Value{2.5});
  EXPECT_EQ(items[4], Value{std::string("hé")});
  EXPECT_EQ(items[5], (Value{Data{std::string("\x00\x01\x02", 3)}}));
  ASSERT_TRUE(items[6].date());
  EXPECT_DOUBLE_EQ(items[6].date()->secondsSince1970, 978307200.0 + 60);
  EXPECT_EQ(v->find("d")->find("x")->integer(), 1);
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ(items[0].find("a"), nullptr);  // not a dictionary
  EXPECT_FALSE(items[3].integer());        // a real is no integer
}

// libplist keeps no sign: the 64 bits are read as two's complement.
TEST(PropertyList, IntegersAreTwosComplement) {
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
  EXPECT_EQ(Value{true}.signedInteger(), std::nullopt);
}

TEST(PropertyList, RefusesWhatIsUnsafeOrMalformed) {
  std::string deep;
  for (int i = 0; i < 600; ++i) deep += "<array>";
  for (int i = 0; i < 600; ++i) deep += "</array>";
  EXPECT_FALSE(parse(xml(deep)));
  EXPECT_FALSE(parse(""));
  EXPECT_FALSE(parse("not a property list"));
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
  const std::string binary(bytes, sizeof bytes - 1);
  auto v = parse(binary);
  ASSERT_TRUE(v && v->array());
  const Array& items = *v->array();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0], Value{Uid{3}});
  EXPECT_EQ(uidIndex(items[0]), 3);
  EXPECT_EQ(uidIndex(items[1]), 300);
  EXPECT_EQ(uidIndex(items[2]), 5);
  EXPECT_FALSE(items[0].integer());

  auto x =
      parse(xml("<array><dict><key>CF$UID</key><integer>7</integer></dict>"
                "<dict><key>CF$UID</key><integer>7</integer><key>x</key><true/></dict>"
                "<dict><key>CF$UID</key><string>7</string></dict>"
                "<integer>-1</integer><string>7</string></array>"));
  ASSERT_TRUE(x && x->array());
  const Array& refs = *x->array();
  ASSERT_EQ(refs.size(), 5u);
  EXPECT_TRUE(refs[0].dictionary());
  EXPECT_EQ(uidIndex(refs[0]), 7);
  EXPECT_EQ(uidIndex(refs[1]), std::nullopt);  // not the only key
  EXPECT_EQ(uidIndex(refs[2]), std::nullopt);
  EXPECT_EQ(uidIndex(refs[3]), std::nullopt);
  EXPECT_EQ(uidIndex(refs[4]), std::nullopt);
  EXPECT_EQ(uidIndex(Value{Uid{~0ull}}), std::nullopt);
}

// XML lists are read as libplist read them, odd corners included.
TEST(PropertyList, XmlListsReadAsLibplistReadsThem) {
  const std::string dense(200, '&');
  std::string denseXml;
  for (int i = 0; i < 200; ++i) denseXml += "&amp;";
  struct Case {
    const char* why;
    std::string bytes;
    std::optional<Value> expected;
  } cases[] = {
      {"a C base prefix", xml("<integer>0x10</integer>"), Value{Integer{16, false}}},
      {"spaces and a sign", xml("<integer> +12 </integer>"), Value{Integer{12, false}}},
      {"an empty integer", xml("<integer/>"), Value{Integer{0, false}}},
      {"a real that does not read", xml("<real>abc</real>"), Value{0.0}},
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
      {"a key without a value", xml("<dict><key>a</key></dict>"), Value{Dictionary{}}},
      {"a key outside a dictionary", xml("<key>k</key>"), Value{std::string("k")}},
      {"a text dense with entities", xml("<string>" + denseXml + "</string>"), Value{dense}},
      {"bytes that are not UTF-8", xml("<string>\xff</string>"), Value{std::string("\xff")}},
      {"a value without a key", xml("<dict><integer>1</integer></dict>"), std::nullopt},
      {"an unknown element", xml("<array><foo/><true/></array>"), std::nullopt},
      {"an empty list", xml(""), std::nullopt},
      {"a cut list", "<plist><string>a</plist>", std::nullopt},
      {"an unknown entity", xml("<string>x&unknown;</string>"), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.bytes), c.expected) << c.why;
  }
}

// A preference write keeps the other members of an XML list, read the same way.
TEST(PropertyList, WithDataKeepsAnXmlListsMembers) {
  std::string denseXml;
  for (int i = 0; i < 1000; ++i) denseXml += "&amp;";
  const std::string list = xml("<dict><key>text</key><string>" + denseXml +
                               "</string><key>n</key><integer>-5</integer>"
                               "<key>when</key><date>2001-01-01T00:00:10Z</date></dict>");
  auto written = withData(list, "k", "v");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->substr(0, 5), "<?xml");
  auto root = parse(*written);
  ASSERT_TRUE(root && root->dictionary());
  EXPECT_EQ(*root->find("text"), Value{std::string(1000, '&')});
  EXPECT_EQ(root->find("n")->integer(), -5);
  EXPECT_EQ(*root->find("when"), Value{Date{978307210.0}});
  EXPECT_EQ(*root->find("k"), Value{Data{"v"}});
}

}  // namespace
}  // namespace kelvo::plist
