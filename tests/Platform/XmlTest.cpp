#include "Platform/Xml.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace kelvo::xml {
namespace {

// Writes every event as one line: "<name a=v>", "</name>", or the text in quotes.
class Recorder final : public Handler {
 public:
  std::string log;
  std::size_t textBytes = 0;

  void startElement(std::string_view name, const Attributes& attributes) override {
    log += "<" + std::string(name);
    for (std::size_t i = 0; i < attributes.size(); ++i) {
      log += " " + std::string(attributes.name(i)) + "=" + std::string(attributes.valueAt(i));
    }
    log += ">";
  }
  void endElement(std::string_view name) override { log += "</" + std::string(name) + ">"; }
  void characters(std::string_view text) override {
    textBytes += text.size();
    log += "'" + std::string(text) + "'";
  }
};

TEST(Xml, NamesStayAsWrittenAndCdataIsLeftOut) {
  Recorder r;
  const std::string doc =
      R"(<rss xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">)"
      R"(<sparkle:version a:b="1">2</sparkle:version><d><![CDATA[<b>notes</b>]]></d></rss>)";
  EXPECT_EQ(parse(doc, r), Outcome::complete);
  EXPECT_EQ(r.log,
            "<rss xmlns:sparkle=http://www.andymatuschak.org/xml-namespaces/sparkle>"
            "<sparkle:version a:b=1>'2'</sparkle:version><d></d></rss>");
}

TEST(Xml, StopsAtTheFirstErrorKeepingWhatCameBefore) {
  Recorder r;
  EXPECT_EQ(parse("<a><b>x</b><c>y</a>", r), Outcome::malformed);
  EXPECT_EQ(r.log, "<a><b>'x'</b><c>'y'");

  Recorder cut;
  EXPECT_EQ(parse("<a><b>x</b><c>", cut), Outcome::malformed);
  EXPECT_EQ(cut.log, "<a><b>'x'</b><c>");

  Recorder empty;
  EXPECT_EQ(parse("", empty), Outcome::malformed);
  EXPECT_EQ(empty.log, "");
}

TEST(Xml, ReadsOtherEncodingsAsUtf8) {
  Recorder r;
  EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xe9</a>", r),
            Outcome::complete);
  EXPECT_EQ(r.log, "<a>'caf\xc3\xa9'</a>");
}

// Bytes made UTF-8 by the caller are read as UTF-8 whatever the document declares.
TEST(Xml, ReadsBytesAsUtf8WhenTold) {
  Recorder r;
  Options options;
  options.utf8 = true;
  EXPECT_EQ(parse("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a>caf\xc3\xa9</a>", r, options),
            Outcome::complete);
  EXPECT_EQ(r.log, "<a>'caf\xc3\xa9'</a>");
}

// A reader that refuses entities stops at a declaration of one (internal, external or a
// parameter entity) and at a reference it cannot read, rather than read on without its text.
TEST(Xml, RefusesEntitiesWhenTold) {
  struct Case {
    std::string doc;
    Outcome plain;
  } cases[] = {
      {"<!DOCTYPE a [<!ENTITY x \"y\">]><a>&x;</a>", Outcome::complete},
      {"<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/hostname\">]><a>&x;</a>", Outcome::complete},
      {"<!DOCTYPE a [<!ENTITY % p \"\">]><a/>", Outcome::complete},
      {"<!DOCTYPE a SYSTEM \"a.dtd\"><a>&x;</a>", Outcome::complete},
  };
  Options refusing;
  refusing.refuseEntities = true;
  for (const Case& c : cases) {
    Recorder plain;
    EXPECT_EQ(parse(c.doc, plain), c.plain) << c.doc;
    Recorder r;
    EXPECT_EQ(parse(c.doc, r, refusing), Outcome::entity) << c.doc;
  }
  Recorder r;
  EXPECT_EQ(parse("<!DOCTYPE a SYSTEM \"a.dtd\"><a>&amp;&#65;</a>", r, refusing),
            Outcome::complete);
  EXPECT_EQ(r.log, "<a>'&''A'</a>");
}

TEST(Xml, NeverReadsAnythingOutsideTheBytes) {
  test::TempDir dir;
  const std::string secret = dir.file("secret.txt");
  std::ofstream(secret) << "TOP-SECRET";
  const std::string dtd = dir.file("evil.dtd");
  std::ofstream(dtd) << "<!ENTITY leak \"TOP-SECRET\">";
  const std::string docs[] = {
      "<!DOCTYPE a [<!ENTITY x SYSTEM \"file://" + secret + "\">]><a>&x;</a>",
      "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file://" + dtd + "\"> %p;]><a>&leak;</a>",
      "<!DOCTYPE a SYSTEM \"file://" + dtd + "\"><a>&leak;</a>",
  };
  for (const auto& doc : docs) {
    Recorder r;
    parse(doc, r);
    EXPECT_EQ(r.log.find("TOP-SECRET"), std::string::npos) << doc;
  }
}

TEST(Xml, RefusesEntityAmplification) {
  // Ten levels of ten references each: a billion "lol"s if it were expanded.
  std::string doc = "<!DOCTYPE a [<!ENTITY l0 \"lol\">";
  for (int i = 1; i <= 9; ++i) {
    doc += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) doc += "&l" + std::to_string(i - 1) + ";";
    doc += "\">";
  }
  doc += "]><a>&l9;</a>";
  Recorder r;
  EXPECT_EQ(parse(doc, r), Outcome::malformed);
  EXPECT_LT(r.textBytes, 100'000'000u);
}

// Under expat's own bound of 100 times the input, one entity of 290 bytes repeated through a
// 150 KB document still expands to 14 MB of text; predefined entities are not expansion.
TEST(Xml, RefusesEntityExpansionFarBeyondTheInput) {
  std::string doc = "<!DOCTYPE a [<!ENTITY e \"" + std::string(290, 'x') + "\">]><a>";
  for (int i = 0; i < 50'000; ++i) doc += "&e;";
  doc += "</a>";
  Recorder r;
  EXPECT_EQ(parse(doc, r), Outcome::malformed);
  EXPECT_LT(r.textBytes, 4u << 20);

  std::string escaped = "<a>";
  for (int i = 0; i < 300'000; ++i) escaped += "&amp;&lt;&#233;";
  escaped += "</a>";
  Recorder plain;
  EXPECT_EQ(parse(escaped, plain), Outcome::complete);
  EXPECT_EQ(plain.textBytes, 300'000u * 4);
}

TEST(Xml, CapsTheNesting) {
  auto nested = [](int depth) {
    std::string doc;
    for (int i = 0; i < depth; ++i) doc += "<e>";
    for (int i = 0; i < depth; ++i) doc += "</e>";
    return doc;
  };
  Recorder ok;
  EXPECT_EQ(parse(nested(maxDepth), ok), Outcome::complete);
  Recorder deep;
  EXPECT_EQ(parse(nested(maxDepth + 1), deep), Outcome::tooDeep);
  EXPECT_EQ(deep.log.find("</e>"), std::string::npos);

  // The element that goes too deep is empty: expat would still end it after the stop.
  Recorder emptyTooDeep;
  std::string open;
  for (int i = 0; i < maxDepth; ++i) open += "<e>";
  EXPECT_EQ(parse(open + "<f/>", emptyTooDeep), Outcome::tooDeep);
  EXPECT_EQ(emptyTooDeep.log.find("</"), std::string::npos);
}

TEST(Xml, ReadsAcrossPieceBoundaries) {
  // Longer than the pieces the reader hands to expat, with a tag straddling each boundary.
  std::string doc = "<a>";
  for (int i = 0; i < 30'000; ++i) doc += "<b x=\"" + std::to_string(i) + "\">t</b>";
  doc += "</a>";
  struct Counter final : Handler {
    int starts = 0, ends = 0;
    std::size_t text = 0;
    bool attributesOk = true;
    void startElement(std::string_view name, const Attributes& a) override {
      if (name == "b" && a.value("x") != std::to_string(starts - 1)) attributesOk = false;
      ++starts;
    }
    void endElement(std::string_view) override { ++ends; }
    void characters(std::string_view t) override { text += t.size(); }
  } counter;
  EXPECT_EQ(parse(doc, counter), Outcome::complete);
  EXPECT_EQ(counter.starts, 30'001);
  EXPECT_EQ(counter.ends, 30'001);
  EXPECT_EQ(counter.text, 30'000u);
  EXPECT_TRUE(counter.attributesOk);
}

}  // namespace
}  // namespace kelvo::xml
