// The dispatch and the case transforms.
#include "Transforms/TransformEngine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Transforms/OutcomePrinter.h"

namespace kelvo {
namespace {

namespace E = TransformEngine;

// Small words such as "of" stay lowercase only inside a phrase. The first and last word of each
// line get a capital, and so does a word after a colon or dash, which is why "Part one: a study
// in" ends in "A Study In".
TEST(TransformEngineTest, TitleCase) {
  struct Case {
    std::string text, titled;
  };
  // Text entirely in capitals is recased, but in mixed text existing capitals are kept: "THE LORD"
  // becomes "The Lord" while NASA and iPhone stay as typed. Leading and trailing spaces and text
  // without letters come back unchanged.
  const std::vector<Case> cases = {
      {"THE LORD OF THE RINGS", "The Lord of the Rings"},
      {"a tale of two cities", "A Tale of Two Cities"},
      {"what we fight for", "What We Fight For"},
      {"Part one: a study in", "Part One: A Study In"},
      {"the end of\nthe line of", "The End Of\nThe Line Of"},
      {"iPhone tips and NASA news", "iPhone Tips and NASA News"},
      {"tips for the iPhone", "Tips for the iPhone"},
      {"war \xE2\x80\x94 and peace", "War \xE2\x80\x94 And Peace"},
      {"  \xC3\xA9t\xC3\xA9 in paris  ", "  \xC3\x89t\xC3\xA9 in Paris  "},
      {"vs. the world", "Vs. the World"},
      {"--- !!", "--- !!"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(E::titleCase(c.text), c.titled) << c.text;
}

TEST(TransformEngineTest, SentenceCase) {
  struct Case {
    std::string text, sentenced;
  };
  // A period ends a sentence after a plain word or a digit, as in "version 2. next", but not after
  // "dr.", "e.g." or a single initial. A closing bracket after the period doesn't cancel the new
  // sentence, and a line break starts one. A lone "i" becomes "I", yet the one inside "i.e." stays
  // small. In "42 apples" the number takes the sentence start, so "apples" keeps its small letter.
  const std::vector<Case> cases = {
      {"HELLO WORLD. THIS IS IT", "Hello world. This is it"},
      {"dr. smith arrived. i left", "Dr. smith arrived. I left"},
      {"e.g. this", "E.g. this"},
      {"version 2. next", "Version 2. Next"},
      {"so i.e. this and i.", "So i.e. this and I."},
      {"end.) next", "End.) next"},
      {"end! next? yes...  ok", "End! Next? Yes...  Ok"},
      {"one\ntwo", "One\nTwo"},
      {"\"quoted\" start. \"again\"", "\"Quoted\" start. \"Again\""},
      {"42 apples. j. r. r. tolkien", "42 apples. J. r. r. tolkien"},
      {"i'm here, i think; hi", "I'm here, I think; hi"},
  };
  for (const Case& c : cases) EXPECT_EQ(E::sentenceCase(c.text), c.sentenced) << c.text;
}

TEST(TransformEngineTest, IdentifierWords) {
  struct Case {
    std::string text;
    std::vector<std::string> words;
  };
  // A run of capitals gives its last letter to the word that follows, so "HTMLParser" splits into
  // HTML and Parser. A capital after a digit starts no new word. Straight and curly apostrophes
  // vanish without splitting, accents are stripped, and full-width letters become plain ones.
  const std::vector<Case> cases = {
      {"utf8String", {"utf8String"}},
      {"HTMLParser", {"HTML", "Parser"}},
      {"myURLValue", {"my", "URL", "Value"}},
      {"Snake_case-name", {"Snake", "case", "name"}},
      {"don't stop", {"dont", "stop"}},
      {"it\xE2\x80\x99s fine", {"its", "fine"}},
      {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e",
       {"Creme", "brulee"}},
      {"\xEF\xBC\xA6\xEF\xBD\x95\xEF\xBD\x8C\xEF\xBD\x8C width", {"Full", "width"}},
      {"--- !!", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(E::identifierWords(c.text), c.words) << c.text;
}

TEST(TransformEngineTest, IdentifierForms) {
  using T = TextTransform;
  struct Case {
    std::string text;
    T form;
    std::string result;
  };
  // Literals are broken after some hex escapes because an escape takes in every hex digit that
  // follows, and the letter "e" is one. Joining the pieces would change the bytes.
  const std::vector<Case> cases = {
      {"Hello, World!", T::camelCase, "helloWorld"},
      {"Hello, World!", T::snakeCase, "hello_world"},
      {"Hello, World!", T::kebabCase, "hello-world"},
      {"getHTMLPageURL", T::camelCase, "getHtmlPageUrl"},
      {"Cr\xC3\xA8me br\xC3\xBBl\xC3\xA9"
       "e",
       T::camelCase, "cremeBrulee"},
      {"utf8String", T::snakeCase, "utf8string"},
      {"\xC3\x9F"
       "eta GAMMA",
       T::camelCase,
       "\xC3\x9F"
       "etaGamma"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(E::identifier(c.form, c.text), TransformOutcome::ofText(c.result)) << c.text;
  // Text that yields no words has to be reported as a failure, not as an empty identifier.
  for (T form : {T::camelCase, T::snakeCase, T::kebabCase})
    EXPECT_EQ(E::apply(form, "--- !!", "en_US"),
              TransformOutcome::ofFailure("No letters or numbers to join"));
}

TEST(TransformEngineTest, DispatchGivesEachTransformItsResult) {
  using T = TextTransform;
  struct Case {
    T transform;
    std::string text;
    TransformOutcome outcome;
  };
  const auto ok = TransformOutcome::ofText;
  const auto bad = TransformOutcome::ofFailure;
  const std::vector<Case> cases = {
      {T::jsonPretty, " {\"b\":1,\"a\":[]} \n", ok("{\n  \"b\": 1,\n  \"a\": []\n}")},
      {T::jsonMinify, "{ \"b\" : 1 }", ok("{\"b\":1}")},
      {T::jsonPretty, "  ", bad("Nothing to format")},
      {T::jsonMinify, "{", bad("Not valid JSON: Unexpected end of text around byte 1")},
      {T::titleCase, "a tale", ok("A Tale")},
      {T::sentenceCase, "A TALE. OK", ok("A tale. Ok")},
      {T::upper,
       "stra\xC3\x9F"
       "e",
       ok("STRASSE")},
      {T::lower,
       "\xC4\xB0"
       "STANBUL",
       ok("i\xCC\x87stanbul")},
      {T::camelCase, "a b", ok("aB")},
      {T::snakeCase, "a b", ok("a_b")},
      {T::kebabCase, "a b", ok("a-b")},
      {T::trimWhitespace, " a  b ", ok("a b")},
      {T::removeLineBreaks, "a\nb", ok("a b")},
      {T::plainText, "**a**", ok("a")},
      {T::sortLines, "b\na", ok("a\nb")},
      {T::dedupeLines, "a\na", ok("a")},
      {T::markdownTable, "plain", bad("Not CSV or tab-separated rows")},
      {T::csvToJSON, "a,b", bad("Needs a header row and at least one row of data")},
      {T::urlClean, "https://e.com/?x=1", bad("No tracking parameters to remove")},
      {T::urlEncode, "a b", ok("a%20b")},
      {T::urlDecode, "a%2", bad("Has a % that isn't part of an escape")},
      {T::base64Encode, "a", ok("YQ==")},
      {T::base64Decode, "YQ", ok("a")},
      {T::blockquote, "a", ok("> a")},
      {T::codeBlock, "a", ok("```\na\n```")},
      // Transforms without failures answer even when nothing changes.
      {T::trimWhitespace, "a", ok("a")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(E::apply(c.transform, c.text, "en_US"), c.outcome)
        << toString(c.transform) << " of " << c.text;
  }
}

// Pretty-printing deep nesting would indent past the output cap: it fails instead.
TEST(TransformEngineTest, JsonPrettyPastTheCapIsTooLarge) {
  // The input is only about 81 KB, but each of the 40,000 numbers sits 500 levels deep. At two
  // spaces a level that is 1,000 spaces per number, or 40 million bytes of indentation.
  std::string deep(500, '[');
  for (int i = 0; i < 40000; ++i) deep += i ? ",1" : "1";
  deep += std::string(500, ']');
  EXPECT_EQ(E::apply(TextTransform::jsonPretty, deep, "en_US"),
            TransformOutcome::ofFailure("Too large to convert"));
  // Minifying the same text succeeds, which shows that the refusal comes from the size of the
  // indented output and not from the input's depth or length.
  EXPECT_TRUE(E::apply(TextTransform::jsonMinify, deep, "en_US").text());
}

}  // namespace
}  // namespace kelvo
