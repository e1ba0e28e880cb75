/*
 * Checks how key and value pairs are pulled out of plain text and out of a model's answer. Tables
 * of named cases compare whole lists, so the order of the pairs counts as much as their content.
 * Helper steps such as colonPairs and stripFences are also called directly, to pin limits that a
 * full run would blur. Two timed runs guard against running time that grows with the square of the
 * input, and one test compares the first e-mail, phone and web address found with the answers of a
 * JavaScript script.
 */
#include "Assist/KeyValueExtractor.h"

#include "Assist/OracleSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using Origin = ExtractedPair::Origin;
using KV = std::vector<std::pair<std::string, std::string>>;

// The last member stays empty here and in inferred, so a pair that came back with it filled in
// would not be the expected one.
ExtractedPair labeled(std::string key, std::string value) {
  return {std::move(key), std::move(value), Origin::labeled, std::nullopt};
}
ExtractedPair inferred(std::string key, std::string value) {
  return {std::move(key), std::move(value), Origin::inferred, std::nullopt};
}

TEST(KeyValueExtractor, Extract) {
  struct Case {
    std::string name;
    std::string text;
    std::vector<ExtractedPair> pairs;
  };
  // Sits exactly on the length limit for a value: 400 characters are kept, and the case that adds
  // one more "v" loses the whole pair instead of a shortened one.
  const std::string v400(400, 'v');
  const std::vector<Case> cases = {
      {"empty", "", {}},
      {"nothing", "just some words here\nand more", {}},
      {"label line then value", "Check-in:\n12 May", {labeled("Check-in", "12 May")}},
      {"label line, CR LF", "Check-in:\r\n12 May", {labeled("Check-in", "12 May")}},
      {"blank line between", "Check-in:\n\n12 May", {}},
      {"label whose next line has a pair", "Guests:\nAdults: 2", {labeled("Adults", "2")}},
      {"bare field phrase", "Email\njane@example.com", {labeled("Email", "jane@example.com")}},
      {"wide gap", "Color   Dark blue", {labeled("Color", "Dark blue")}},
      {"two spaces", "Color  Dark blue", {labeled("Color", "Dark blue")}},
      {"three parts", "a  b  c", {}},
      {"tab", "Size\tLarge", {labeled("Size", "Large")}},
      {"time", "Time: 10:30", {labeled("Time", "10:30")}},
      {"web address keeps its colon",
       "Site: http://x.example/a",
       {
           labeled("Site", "http://x.example/a"),
       }},
      {"two keys on a line",
       "City: Lyon Country: France",
       {labeled("City", "Lyon"), labeled("Country", "France")}},
      {"a colon inside a value",
       "Note: meet at 10:30 near gate B",
       {labeled("Note", "meet at 10:30 near gate B")}},
      {"six words before the colon", "Please bring the signed form with: thanks", {}},
      {"five words before the colon",
       "Please bring the signed form: thanks",
       {labeled("Please bring the signed form", "thanks")}},
      {"first key wins", "Phone: 1\nphone: 2", {labeled("Phone", "1")}},
      {"e-mail and email differ",
       "E-mail: a\nEmail: b",
       {labeled("E-mail", "a"), labeled("Email", "b")}},
      {"401 characters dropped", "Long: " + v400 + "v", {}},
      {"400 characters kept", "Long: " + v400, {labeled("Long", v400)}},
      {"cells",
       "Name: Ann  |  Room: 12\tFloor: 3",
       {labeled("Name", "Ann"), labeled("Room", "12"), labeled("Floor", "3")}},
      {"invoice no.", "Invoice no.   42", {labeled("Invoice no.", "42")}},
      {"inferred",
       "Reach us at help@example.com or (555) 123-4567, www.example.com/x;",
       {inferred("Email", "help@example.com"), inferred("Phone", "(555) 123-4567"),
        inferred("Website", "www.example.com/x")}},
      {"labelled e-mail is taken",
       "Contact: Jane <jane@example.com>\nMore jane@example.com",
       {labeled("Contact", "Jane <jane@example.com>")}},
      {"web address with @ never",
       "see https://user@host.example",
       {inferred("Email", "user@host.example")}},
      {"key trimmed, value trimmed", "\u2022 Total*: $12 |", {labeled("Total", "$12")}},
      {"full-width colon",
       "\u6C0F\u540D\uFF1A\u5C71\u7530",
       {labeled("\u6C0F\u540D", "\u5C71\u7530")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyValueExtractor::extract(c.text), c.pairs) << c.name;
  }
}

TEST(KeyValueExtractor, Steps) {
  // A part is split when it has exactly one wide gap. With two gaps it is unclear which side is
  // the key, so " a  b  c " comes back whole, outer spaces included.
  EXPECT_EQ(KeyValueExtractor::splitOnWideGaps("a    b"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(KeyValueExtractor::splitOnWideGaps(" a  b  c "),
            (std::vector<std::string>{" a  b  c "}));
  // Either a closing colon or a known field phrase makes a line a label. "Email" passes without a
  // colon, "Just text" does not, and "1st:" fails in spite of its colon.
  EXPECT_EQ(KeyValueExtractor::labelOnly("Check-in:"), "Check-in");
  EXPECT_EQ(KeyValueExtractor::labelOnly("  Email "), "Email");
  EXPECT_EQ(KeyValueExtractor::labelOnly("Just text"), std::nullopt);
  EXPECT_EQ(KeyValueExtractor::labelOnly("1st:"), std::nullopt);
  // A closing full stop normally marks the end of a sentence, so "Done." is refused; "Invoice No."
  // shows the exception for an abbreviation.
  EXPECT_TRUE(KeyValueExtractor::isKeyLike("Invoice No."));
  EXPECT_FALSE(KeyValueExtractor::isKeyLike("Done."));
  EXPECT_FALSE(KeyValueExtractor::isKeyLike("a@b"));
  EXPECT_FALSE(KeyValueExtractor::isKeyLike("see http"));
  // The limits on a key are 40 characters and five words; 41 characters or a sixth word rule it
  // out.
  EXPECT_FALSE(KeyValueExtractor::isKeyLike(std::string(41, 'k')));
  EXPECT_TRUE(KeyValueExtractor::isKeyLike(std::string(40, 'k')));
  EXPECT_FALSE(KeyValueExtractor::isKeyLike("one two three four five six"));
  // The second key has to be cut out of the words before its colon: "Ann Lee" stays with the first
  // value and "Check in date" becomes the key.
  EXPECT_EQ(KeyValueExtractor::colonPairs("Guest name: Ann Lee Check in date: 12 May"),
            (KV{{"Guest name", "Ann Lee"}, {"Check in date", "12 May"}}));
  // "Email" directly follows a colon with no space between, so it cannot open a new key and the
  // rest of the part remains the value of "A".
  EXPECT_EQ(KeyValueExtractor::colonPairs("A: x:Email: y"), (KV{{"A", "x:Email: y"}}));
  EXPECT_EQ(KeyValueExtractor::colonPairs("::"), KV{});
}

TEST(KeyValueExtractor, ColonsStayLinearOnLongParts) {
  // Builds about 80,000 characters full of colons that separate nothing, because "a:b" has no
  // space after its colon. A search that went back over the earlier text at each colon would take
  // quadratic time here.
  std::string part = "Key: ";
  for (int i = 0; i < 20000; ++i) part += "a:b ";
  part += "--------------------------email: x";
  const auto start = std::chrono::steady_clock::now();
  const KV pairs = KeyValueExtractor::colonPairs(part);
  // The bound is wide so that a slow machine passes; it is meant to catch a change in growth, not
  // a small loss of speed.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 20.0);
  // Stops the test before pairs[1] is read if the list is shorter than two.
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1],
            (std::pair<std::string, std::string>{"--------------------------email", "x"}));
}

TEST(KeyValueExtractor, StripFences) {
  // The opening fence goes together with its language word, and a missing closing fence is
  // accepted. Only the outer fences are removed: in the third case the "```" between "a" and "b"
  // is content and stays.
  EXPECT_EQ(KeyValueExtractor::stripFences("```json\n{\"a\": 1}\n```"), "{\"a\": 1}");
  EXPECT_EQ(KeyValueExtractor::stripFences("  ```\nopen only\nmore"), "open only\nmore");
  EXPECT_EQ(KeyValueExtractor::stripFences("```\na\n```\nb\n```"), "a\n```\nb");
  EXPECT_EQ(KeyValueExtractor::stripFences("```"), "");
  EXPECT_EQ(KeyValueExtractor::stripFences(" plain \n"), "plain");
}

TEST(KeyValueExtractor, ParseModelReply) {
  struct Case {
    std::string name;
    std::string answer;
    std::vector<ExtractedPair> pairs;
  };
  // JSON members come back sorted by the bytes of their names, so "B" precedes "b" and "é" comes
  // last. Numbers keep their written form, as in "1.50", which a trip through a double would lose;
  // true and false become "1" and "0". What does not parse as an object is read line by line and
  // split at the first colon. There, fillers such as "none", "-" and "unknown" are skipped without
  // claiming the key, so the later "A: b:c" still counts.
  const std::vector<Case> cases = {
      {"members by name", R"({"b": "2", "a": "1"})", {labeled("a", "1"), labeled("b", "2")}},
      {"fenced", "```json\n{\"Name\": \"Ann\"}\n```", {labeled("Name", "Ann")}},
      {"numbers as written",
       R"({"big": 12345678901234567890, "huge": 123456789012345678901234, "neg": -7,
           "f": 1.50, "e": 1e2, "t": true, "n": false})",
       {labeled("big", "12345678901234567890"), labeled("e", "1e2"), labeled("f", "1.50"),
        labeled("huge", "123456789012345678901234"), labeled("n", "0"), labeled("neg", "-7"),
        labeled("t", "1")}},
      {"other values skipped",
       R"({"a": null, "b": [1], "c": {"d": "x"}, "e": "", "f": " y "})",
       {labeled("f", " y ")}},
      {"last of equal names", R"({"a": "1", "a": "2"})", {labeled("a", "2")}},
      {"case-sensitive order",
       R"({"b": "1", "B": "2", "é": "3"})",
       {labeled("B", "2"), labeled("b", "1"), labeled("\u00E9", "3")}},
      {"lines",
       "- Color: blue\n* Size : L \n\u2022 Email: none\nPhone: -\nx\nA: unknown\nA: b:c",
       {labeled("Color", "blue"), labeled("Size", "L"), labeled("A", "b:c")}},
      {"top-level array read as lines", "[\"a: b\"]", {labeled("[\"a", "b\"]")}},
      {"number overflow read as lines", "{\"a\": 1e400}", {labeled("{\"a\"", "1e400}")}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyValueExtractor::parseModelReply(c.answer), c.pairs) << c.name;
  }
}

TEST(KeyValueExtractor, ModelReplyNestingIsCapped) {
  // The outer object is one level and the brackets add depth - 1 more, so nested(512) is exactly
  // 512 levels deep.
  auto nested = [](int depth) {
    return "{\"a\": \"x\", \"deep\": " + std::string(depth - 1, '[') + std::string(depth - 1, ']') +
           "}";
  };
  EXPECT_EQ(KeyValueExtractor::parseModelReply(nested(512)),
            (std::vector<ExtractedPair>{labeled("a", "x")}));
  // Deeper than 512 levels is no JSON; the lines reading finds the one colon pair.
  const std::vector<ExtractedPair> deep = KeyValueExtractor::parseModelReply(nested(513));
  ASSERT_EQ(deep.size(), 1u);
  EXPECT_EQ(deep[0].key, "{\"a\"");
  // Unclosed brackets this deep would exhaust the stack of a parser that recursed without a limit.
  EXPECT_NO_THROW(KeyValueExtractor::parseModelReply(std::string(100000, '[')));
}

TEST(KeyValueExtractorOracle, FirstMatchesAgreeWithJavaScript) {
  const std::vector<nlohmann::json> rows =
      test::oracleLines({"node", test::oracle("patterns.mjs")});
  // oracleLines returns an empty list after a failure, and the loop below would then pass without
  // comparing anything.
  ASSERT_GE(rows.size(), 1000u);
  // The script writes null for "no match"; get<std::string>() would throw on it, so it is turned
  // into an empty optional first.
  auto expected = [](const nlohmann::json& value) -> std::optional<std::string> {
    if (value.is_null()) return std::nullopt;
    return value.get<std::string>();
  };
  for (const nlohmann::json& row : rows) {
    const std::string text = row["text"];
    EXPECT_EQ(KeyValueExtractor::firstEmail(text), expected(row["email"])) << row.dump();
    EXPECT_EQ(KeyValueExtractor::firstPhone(text), expected(row["phone"])) << row.dump();
    EXPECT_EQ(KeyValueExtractor::firstWebAddress(text), expected(row["url"])) << row.dump();
  }
}

TEST(KeyValueExtractor, PatternsStayLinear) {
  // Long runs that the plain e-mail pattern would read again from every start.
  for (std::string piece : {"a", "a.", "a@", "5", "www.", "http://"}) {
    std::string text;
    while (text.size() < 1'000'000) text += piece;
    const auto start = std::chrono::steady_clock::now();
    // The result is dropped because only the time matters. Each text is one unbroken run of at
    // least a million characters.
    KeyValueExtractor::extract(text);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30.0)
        << piece;
  }
}

}  // namespace
}  // namespace kelvo
