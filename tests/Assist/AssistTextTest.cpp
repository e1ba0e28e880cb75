/*
 * Checks the text helpers that turn labels and HTML into plain words, from word splitting and
 * integer reading to field concepts and HTML stripping. The plainText tests start from a table of
 * small examples, then compare random documents with a slow reference built from regular
 * expressions, then try broken bytes and very long input. The closing tests run Python and Node
 * scripts through test::oracleLines and compare their JSON rows with the C++ results. Random
 * inputs come from generators with fixed seeds, so a failing input comes back on the next run.
 */
#include "Assist/AssistText.h"

#include "Assist/AssistPrompts.h"
#include "Assist/FieldMatcher.h"
#include "Assist/OracleSupport.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using Words = std::vector<std::string>;

// A word ends where lower case meets upper case and where a letter meets a number, but not where a
// digit meets a letter: "addressLine2" gives address, line, 2, while "2ndAddress" gives 2nd,
// address. In "HTMLParser" no capital follows a lower-case letter, so it stays one word.
TEST(AssistText, Words) {
  const std::vector<std::pair<std::string, Words>> cases = {
      {"firstName", {"first", "name"}},
      {"first_name", {"first", "name"}},
      {"Address Line 2", {"address", "line", "2"}},
      {"addressLine2", {"address", "line", "2"}},
      {"2ndAddress", {"2nd", "address"}},
      {"HTMLParser", {"htmlparser"}},
      {"   ", {}},
      {"", {}},
      {"E-mail / Phone #", {"e", "mail", "phone"}},
      {"Straße\u00A0Nr.", {"straße", "nr"}},
      {"ΟΔΟΣ", {"οδος"}},  // final sigma, by the root locale's full mapping
      {"caf\u0065\u0301Menu", {"cafe\u0301", "menu"}},  // the mark keeps the cluster lowercase
      {"room\u2162", {"room", "\u2172"}},               // a letter number is a number
      {"\u4E2D\u65871", {"\u4E2D\u6587", "1"}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AssistText::words(in), out) << in;
}

TEST(AssistText, AsciiWordsAreTheGeneralWords) {
  // An ASCII text takes a shorter road; one non-ASCII word after a space sends it the long way.
  const std::string alphabet = "aZ9_- #:\r\n\tbQ0xY.";
  // The standard fixes the output of mt19937, and taking it modulo a size avoids the library's own
  // distributions, so the texts are the same on every platform.
  std::mt19937 rng(19);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int n = static_cast<int>(rng() % 16);
    for (int i = 0; i < n; ++i) text += alphabet[rng() % alphabet.size()];
    // The expected list is the ASCII result plus the extra word. For "aZ" both roads must give a,
    // z, é. The space before the é in the second call keeps it from joining the last word of the
    // text.
    Words expected = AssistText::words(text);
    expected.push_back("\u00E9");
    ASSERT_EQ(AssistText::words(text + " \u00E9"), expected) << text;
  }
}

TEST(AssistText, LooseCleanLabelAndHumanize) {
  EXPECT_EQ(AssistText::loose("  Jane\n DOE "), "jane doe");
  EXPECT_EQ(AssistText::loose(""), "");
  EXPECT_EQ(AssistText::loose("a\u2028b\u3000c"), "a b c");

  // Stars, colons, bullets and white space are stripped from the ends only: " *Name: " loses them
  // on both sides, while the star inside "Name*required" stays. The full-width colon counts as a
  // colon too.
  EXPECT_EQ(AssistText::cleanLabel(" *Name: "), "Name");
  EXPECT_EQ(AssistText::cleanLabel("E-mail \u2022"), "E-mail");
  EXPECT_EQ(AssistText::cleanLabel("Name*required"), "Name*required");
  EXPECT_EQ(AssistText::cleanLabel("\n\uFF1APhone\uFF1A\t"), "Phone");

  // The result is the words of the name joined by spaces, with just the first letter raised:
  // "billing_zipCode" splits into billing, zip, code and becomes "Billing zip code".
  EXPECT_EQ(AssistText::humanize(""), "");
  EXPECT_EQ(AssistText::humanize("guest_count"), "Guest count");
  EXPECT_EQ(AssistText::humanize("billing_zipCode"), "Billing zip code");
  EXPECT_EQ(AssistText::humanize("\u00DFtrasse"), "SStrasse");  // upper case may be longer
}

TEST(AssistText, IntegerReadsWholeRunsOnly) {
  struct Case {
    std::string run;
    bool allowSign;
    std::optional<std::int64_t> value;
  };
  // A run either reads completely or gives nullopt; an overflow is not clamped.
  // 9223372036854775808 is one above INT64_MAX and fails, yet the same digits after a minus are
  // exactly INT64_MIN and must read, so the digits cannot be read as a positive number first and
  // negated afterwards.
  const std::vector<Case> cases = {
      {"3", false, 3},
      {"+3", true, 3},
      {"-3", true, -3},
      {"+3", false, std::nullopt},
      {"-3", false, std::nullopt},
      {"+-3", true, std::nullopt},
      {"++3", true, std::nullopt},
      {"3\u00B2", true, std::nullopt},  // a partial read does not read
      {"3 ", true, std::nullopt},
      {"", true, std::nullopt},
      {"+", true, std::nullopt},
      {"\u0663", true, std::nullopt},  // digits of other scripts are not read
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", true, std::nullopt},
      {"-9223372036854775808", true, INT64_MIN},
      {"007", false, 7},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AssistText::integer(c.run, c.allowSign), c.value) << c.run;
  }
}

TEST(FieldConcept, TableAndRawValues) {
  EXPECT_EQ(FieldConcepts::allCases().size(), 26u);
  // Counts the phrases of the whole table by their number of words: 81 of one word, 66 of two and
  // 9 of three, 156 together. Adding, dropping or lengthening a phrase changes these totals, so
  // they have to be updated with the table. The exact map also shows that no phrase splits into
  // zero words or more than three.
  std::map<std::size_t, int> byLength;
  for (FieldConcept meaning : FieldConcepts::allCases()) {
    EXPECT_EQ(FieldConcepts::fromRawValue(FieldConcepts::rawValue(meaning)), meaning);
    for (const std::string& phrase : FieldConcepts::phrases(meaning)) {
      ++byLength[AssistText::words(phrase).size()];
    }
  }
  EXPECT_EQ(byLength, (std::map<std::size_t, int>{{1, 81}, {2, 66}, {3, 9}}));
  EXPECT_EQ(FieldConcepts::rawValue(FieldConcept::taxID), "taxID");
  // Raw values are case sensitive, unlike the labels given to FieldConcepts::of.
  EXPECT_EQ(FieldConcepts::fromRawValue("TaxID"), std::nullopt);
  EXPECT_EQ(FieldConcepts::phrases(FieldConcept::email),
            (Words{"email", "e mail", "email address", "mail"}));
}

TEST(FieldConcept, Of) {
  using C = FieldConcept;
  // Small differences in wording decide the concept. "Check-out" splits into check and out and
  // gives checkOut, but "Checkout" is a single word, so "Checkout date" is read as a plain date.
  // Word order counts as well: "Company name" is a company, "Name of company" a full name. The
  // long sentence has eleven words and maps to nothing although it contains "email".
  const std::vector<std::pair<std::string, std::optional<C>>> cases = {
      {"E-mail", C::email},
      {"Email address", C::email},
      {"Your e-mail", C::email},
      {"Check-out date", C::checkOut},
      {"Checkout date", C::date},
      {"Unit", C::property},
      {"Unit number", C::address2},
      {"Name of company", C::fullName},
      {"Company name", C::company},
      {"Number of guests", C::guests},
      {"Guest name", C::fullName},
      {"Invoice date", C::date},
      {"Invoice number", C::invoice},
      {"Reservation #", C::confirmation},
      {"SSN (last 4)", C::taxID},
      {"Title", C::subject},
      {"Job title", C::jobTitle},
      {"addressLine1", C::address1},
      {"We will only use this to send you the email receipt", std::nullopt},
      {"one two three four five six seven email", C::email},  // eight words still map
      {"", std::nullopt},
      {"Favourite colour", std::nullopt},
  };
  for (const auto& [text, meaning] : cases) EXPECT_EQ(FieldConcepts::of(text), meaning) << text;
}

TEST(FieldConcept, Exact) {
  EXPECT_EQ(FieldConcepts::exact("Email address"), FieldConcept::email);
  // The whole label has to be a phrase here. One extra word is enough to fail, where
  // FieldConcepts::of still finds the email in "Your e-mail".
  EXPECT_EQ(FieldConcepts::exact("Your email address"), std::nullopt);
  EXPECT_EQ(FieldConcepts::exact("Check-in date"), FieldConcept::checkIn);
  EXPECT_EQ(FieldConcepts::exact("Ref"), FieldConcept::confirmation);
  EXPECT_EQ(FieldConcepts::exact(""), std::nullopt);
}

// ---- plainText -------------------------------------------------------------------------------

TEST(AssistTextPlainText, Examples) {
  struct Case {
    std::string name;
    std::string html;
    std::size_t limit;
    std::string text;
  };
  // In the table row "</td>" becomes a tab and the following "<td>" a space; only spaces and
  // no-break spaces collapse, so both survive as "Size\t Large". "</pre>" must not be taken for
  // "</p>" and leaves a space, not a line break. "<!-->" opens no comment that closes later, so it
  // is dropped as an ordinary tag, while "<!-- b" has no ">" at all and stays text.
  const std::vector<Case> cases = {
      {"paragraph, entities, script", "<p>Hello&nbsp;&nbsp;<b>World</b></p><script>x()</script>",
       1000, "Hello World"},
      {"table cells", "<tr><td>Size</td><td>Large</td></tr>", 1000, "Size\t Large"},
      {"escaped tag stays text", "&lt;b&gt;bold&lt;/b&gt;", 1000, "<b>bold</b>"},
      {"limit 0", "<p>Hello</p>", 0, ""},
      {"limit 10", "<p>" + std::string(500, 'x') + "</p>", 10, std::string(10, 'x')},
      {"a bare < is text", "a < b and c <b>d</b>", 1000, "a < b and c d"},
      {"less-than before a digit", "1<2 and 3>2", 1000, "1<2 and 3>2"},
      {"breaks and blocks", "one<br>two<br/>three</p>four</DIV>five</h2 >six", 1000,
       "one\ntwo\nthree\nfour\nfive\nsix"},
      {"</pre> is no paragraph end", "a</pre>b", 1000, "a b"},
      {"dropped elements with content",
       "<HEAD><title>T</title></head>A<style>p{}</style>B<svg><g/></svg>C<noscript>n</noscript>"
       "D<template>t</template>E",
       1000, "A B C D E"},
      {"element name must end", "<scripts>kept</scripts>", 1000, "kept"},
      {"unclosed script keeps the rest", "a<script>b", 1000, "a b"},
      {"comment", "a<!-- c -->b<!-->c", 1000, "a b c"},
      {"unclosed comment stays text", "a<!-- b", 1000, "a<!-- b"},
      {"doctype and processing", "<!DOCTYPE html><?xml x?>Hi", 1000, "Hi"},
      {"unclosed tag", "a <b c", 1000, "a <b c"},
      {"amp last", "&amp;lt; &AMP;amp; &#39;&apos;&quot;", 1000, "&lt; &amp; ''\""},
      {"lines trimmed and blank lines dropped", "  a  \n\n \t \r\n  b\u00A0\u00A0c\t ", 1000,
       "a\nb c"},
      {"other line separators", "a\u2028b\u0085c\fd", 1000, "a\nb\nc\nd"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AssistText::plainText(c.html, c.limit), c.text) << c.name;
  }
}

TEST(AssistTextPlainText, Entities) {
  // Upper-case spellings decode too; forms without the semicolon and other entities stay.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"&NBSP;", " "},        {"&APOS;", "'"},    {"&Lt;", "<"},        {"&GT;", ">"},
      {"&Quot;", "\""},       {"&lt", "&lt"},     {"&amp", "&amp"},     {"&nbsp", "&nbsp"},
      {"&mdash;", "&mdash;"}, {"&#60;", "&#60;"}, {"&#x27;", "&#x27;"}, {"&amp;amp;", "&amp;"},
      {"&&lt;;", "&<;"},      {"", ""},
  };
  // Each text is decoded once and the ampersand comes last: "&amp;amp;" gives "&amp;", not "&".
  // Were the ampersand first, "&amp;lt;" would turn into "<".
  for (const auto& [in, out] : cases) EXPECT_EQ(AssistText::decodeEntities(in), out) << in;
}

// The steps of plainText written with the regular expressions they are defined by (with the
// tag pattern that takes "<" for a tag only before a letter, "/", "!" or "?").
std::string replaceAll(const Regex& regex, const std::string& text, std::string_view with) {
  // Joins the stretches between the matches with the replacement, then adds the tail. Replacements
  // are not searched again within the same step, so a step cannot act on its own output.
  const RegexText searched(text);
  // The limit is set so high that no match is left out. A search that timed out could return a
  // partial list and make the reference wrong, hence the check below.
  const Regex::FindAllResult all = regex.findAll(searched, INT32_MAX);
  EXPECT_FALSE(all.timedOut);
  std::string out;
  std::size_t copied = 0;
  for (const Regex::Match& m : all.matches) {
    out += text.substr(copied, m.groups[0]->begin - copied);
    out += with;
    copied = m.groups[0]->end;
  }
  return out + text.substr(copied);
}

std::string referencePlainText(const std::string& html, std::size_t limit) {
  const Regex::Options ci{.caseInsensitive = true};
  // Built on the first call and kept, so the patterns are compiled once and not in each of the
  // 3000 rounds. The order of the steps is part of the definition: each pattern works on what the
  // earlier ones left.
  static const std::vector<std::pair<Regex, std::string>> steps = [&] {
    std::vector<std::pair<Regex, std::string>> out;
    // These elements go first, while their tags are still there to mark the content. If the
    // general tag step ran earlier, "<script>x()</script>" would leave "x()" in the text.
    for (std::string name : {"script", "style", "head", "noscript", "template", "svg"}) {
      // The lazy middle stops at the first closing tag, so text between two scripts is kept. The
      // word boundary keeps "<scripts>" from counting as "<script>".
      out.emplace_back(Regex("<" + name + R"(\b[^>]*>[\s\S]*?</)" + name + R"(\s*>)", ci), " ");
    }
    // Comments go before the general tag step, which also accepts "<!" but stops at the first ">":
    // "<!-- a>b -->" would leave "b -->" behind.
    out.emplace_back(Regex(R"(<!--[\s\S]*?-->)"), " ");
    // Line breaks and cell tabs are taken out ahead of the last pattern, which would turn the same
    // tags into spaces and lose the layout.
    out.emplace_back(Regex(R"(<(br|/p|/div|/tr|/li|/h[1-6]|/table|/dt|/dd)\b[^>]*>)", ci), "\n");
    out.emplace_back(Regex(R"(</t[dh]\s*>)", ci), "\t");
    out.emplace_back(Regex(R"(<[A-Za-z/!?][^>]*>)"), " ");
    return out;
  }();
  // The markup is cut before any step runs, in graphemes: a limit of 10 keeps the first 40. For
  // "<p>" and 500 x that leaves the tag and 37 x, of which the last line keeps 10. A tag cut in
  // half here has no ">" and stays as text.
  std::string text(text::graphemePrefix(html, 4 * limit));
  for (const auto& [regex, with] : steps) text = replaceAll(regex, text, with);
  // Decoding waits until the tags are gone. Otherwise "&lt;b&gt;" would become "<b>" and be
  // removed as a tag.
  text = AssistText::decodeEntities(text);
  std::string out;
  // Splits at every newline code point. "\r\n" counts as two and yields an empty line between
  // them, which is harmless because blank lines are skipped below.
  for (const std::string& raw : [&] {
         std::vector<std::string> lines(1);
         std::size_t offset = 0;
         while (offset < text.size()) {
           const std::size_t at = offset;
           if (text::isNewline(text::nextCodePoint(text, offset))) {
             lines.emplace_back();
           } else {
             lines.back() += text.substr(at, offset - at);
           }
         }
         return lines;
       }()) {
    std::string collapsed;
    std::string piece;
    // Ends the current piece and puts one space before it unless it is the first, so runs of
    // spaces shrink to one and leading spaces vanish.
    auto flush = [&] {
      if (piece.empty()) return;
      if (!collapsed.empty()) collapsed += ' ';
      collapsed += piece;
      piece.clear();
    };
    std::size_t offset = 0;
    while (offset < raw.size()) {
      const std::size_t at = offset;
      const char32_t c = text::nextCodePoint(raw, offset);
      if (c == U' ' || c == U'\u00A0') {
        flush();
      } else {
        piece += raw.substr(at, offset - at);
      }
    }
    flush();
    // Tabs are no separators above and stay inside a line; this trim removes those at its ends, so
    // a line holding nothing but tabs becomes blank and is skipped.
    const std::string_view line = text::trimWhitespace(collapsed);
    if (line.empty()) continue;
    if (!out.empty()) out += '\n';
    out += line;
  }
  return std::string(text::graphemePrefix(out, limit));
}

TEST(AssistTextPlainText, SameAsThePatternsOnRandomDocuments) {
  // Many pieces are halves that form something new when joined: "<br" before "_" is no line break
  // tag, while "</P" before ">" closes a paragraph. Others differ from a real tag by one
  // character, such as "</h7>" or "<1".
  const std::vector<std::string> pieces = {
      "<",
      ">",
      "<script",
      "<script>",
      "</script>",
      "</SCRIPT >",
      "<Script\u0301>",
      "<style>",
      "</style>",
      "<!--",
      "-->",
      "<!-->",
      "<br",
      "<br/>",
      "<BR>",
      "</p>",
      "</P",
      "</pre>",
      "</td>",
      "</th\t>",
      "</TD\u00A0>",
      "<b>",
      "</b>",
      "<a href='x'>",
      "x",
      " ",
      "\n",
      "\r\n",
      "a < b",
      "&amp;",
      "&lt;",
      "&LT;",
      "\u0301",
      "\u00E9",
      "\t",
      "<svg",
      "</svg>",
      "<head>",
      "</head>",
      "<?xml?>",
      "<!DOCTYPE html>",
      "<1",
      "< ",
      "<h1>",
      "</h1>",
      "</h7>",
      "</tr>",
      "</table>",
      "</dd>",
      "</dt >",
      "</li>",
      "</div>",
      "<scripts>",
      "</scripts>",
      "<noscript>",
      "</noscript>",
      "<template>",
      "</template>",
      "\u00A0",
      "\u2028",
      "</script\u200B>",
      "_",
  };
  std::mt19937 rng(19);
  for (int round = 0; round < 3000; ++round) {
    std::string html;
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) html += pieces[rng() % pieces.size()];
    // Between 1 and 60, so the first cut falls after 4 to 240 graphemes and often lands inside a
    // tag, comment or entity.
    const std::size_t limit = 1 + rng() % 60;
    ASSERT_EQ(AssistText::plainText(html, limit), referencePlainText(html, limit))
        << "html: " << nlohmann::json(html).dump() << " limit " << limit;
  }
}

TEST(AssistTextPlainText, IllFormedBytesAreRepaired) {
  // 0xFF cannot occur in UTF-8, and 0xC3 needs a continuation byte but meets "<". Each becomes one
  // U+FFFD, and the "<" must not be swallowed, since "</p>" still has to give the line break.
  const std::string out = AssistText::plainText("<p>a\xFF\xC3</p>b", 100);
  EXPECT_EQ(out, "a\uFFFD\uFFFD\nb");
}

TEST(AssistTextPlainText, AdversarialDocumentsStayLinear) {
  // Each of these made every opener search to the end of the text; a wide bound only.
  for (std::string opener : {"<script", "<!--", "<br ", "<a", "<", "<style x>", "</td "}) {
    // With "<script" a round adds 10 bytes, which makes 40,000 openers. If each one scanned to the
    // end, some 200,000 bytes on average, that would be about 8 billion steps.
    std::string html;
    while (html.size() < 400'000) html += opener + " x ";
    const auto start = std::chrono::steady_clock::now();
    // The limit equals the length of the document, so the cut to four times the limit removes
    // nothing and the whole text is processed.
    const std::string text = AssistText::plainText(html, html.size());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0) << opener;
    EXPECT_FALSE(text.empty()) << opener;
  }
}

// ---- Oracles ---------------------------------------------------------------------------------

TEST(AssistTextOracle, WordsAgreeWithPythonUnicodeData) {
  const std::vector<nlohmann::json> rows = test::oracleLines({"python3", test::oracle("words.py")});
  // The floor on the number of rows keeps a script that prints little or nothing from passing
  // through an empty loop.
  ASSERT_GE(rows.size(), 1000u);
  for (const nlohmann::json& row : rows) {
    const std::string label = row["label"];
    EXPECT_EQ(AssistText::words(label), row["words"].get<Words>()) << row.dump();
  }
}

TEST(AssistTextOracle, CutsAgreeWithTheJavaScriptSegmenter) {
  const std::vector<nlohmann::json> rows = test::oracleLines({"node", test::oracle("cuts.mjs")});
  ASSERT_GE(rows.size(), 90u);
  for (const nlohmann::json& row : rows) {
    const std::string text = row["text"];
    const std::size_t count = row["count"];
    // The keys are the lengths of the cuts, counted in graphemes: 4000 for the document, 80 for a
    // help text, 60 for a label.
    const std::string cut4000 = row["cuts"]["4000"], cut80 = row["cuts"]["80"],
                      cut60 = row["cuts"]["60"];
    EXPECT_EQ(text::graphemeCount(text), count);
    // The fill prompt's document, in clear and redacted (the texts hold nothing to redact).
    const std::string prompt = AssistPrompts::fill(text, {});
    // The marker is 12 bytes long: two line breaks, the nine of "Document:" and one more line
    // break. Everything after it is compared, so the document has to be the last part of the
    // prompt.
    const std::string tail = prompt.substr(prompt.find("\n\nDocument:\n") + 12);
    EXPECT_EQ(tail, cut4000);
    EXPECT_EQ(AssistPrompts::redactedFill(text, {}).prompt, prompt);
    // The help text of a re-rank candidate.
    UIEntry entry{UIEntry::Kind::menuItem, "Open", {}, text, std::nullopt, true, 0, std::nullopt};
    const std::string rerank = AssistPrompts::rerank("q", "App", {entry});
    // The dash takes three bytes in UTF-8 and its two spaces one each, hence 5. The help text must
    // end the prompt, as the rest is compared whole.
    EXPECT_EQ(rerank.substr(rerank.find(" \u2014 ") + 5), cut80);
    // A label of more than 60 characters is never picked.
    const std::vector<std::string> picked = NearbyLabel::pick(
        geometry::Rect(100, 100, 50, 20), {{text, geometry::Rect(40, 100, 50, 20)}}, 1);
    // A label is trimmed before it is measured, so 60 characters with spaces around them are still
    // picked and a blank text never is.
    const bool blank = text::trimWhitespaceAndNewlines(text).empty();
    EXPECT_EQ(
        picked.size(),
        (!blank && text::graphemeCount(text::trimWhitespaceAndNewlines(text)) <= 60) ? 1u : 0u);
    EXPECT_EQ(text::graphemePrefix(text, 60), cut60);
  }
}

TEST(AssistTextOracle, EntitiesAgreeWithHe) {
  const std::vector<nlohmann::json> rows =
      test::oracleLines({"node", test::oracle("entities.mjs"),
                         std::string(KELVO_SOURCE_DIR) + "/tests/mcp-client/package.json"});
  ASSERT_GE(rows.size(), 1000u);
  for (const nlohmann::json& row : rows) {
    const std::string text = row["text"];
    // The comparison is exact in both directions: an entity that decodeEntities leaves alone, such
    // as "&mdash;", must stand unchanged in the script's answer too.
    EXPECT_EQ(AssistText::decodeEntities(text), row["decoded"].get<std::string>()) << row.dump();
  }
}

}  // namespace
}  // namespace kelvo
