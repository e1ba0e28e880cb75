#include "Polish/PolishDictionary.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using Words = std::vector<std::string>;

TEST(PolishDictionary, Words) {
  struct Case {
    std::string text;
    Words words;
  };
  const std::vector<Case> cases = {
      {"Ship release-2.1 to Zentrix's e-mail list.",
       {"Ship", "release-2.1", "to", "Zentrix's", "e-mail", "list"}},
      {"'quoted' ...dots... --dash-- don't", {"quoted", "dots", "dash", "don't"}},
      {"caf\xC3\xA9 na\xC3\xAFve, \xE6\x9D\xB1\xE4\xBA\xAC/x_y",
       {"caf\xC3\xA9", "na\xC3\xAFve", "\xE6\x9D\xB1\xE4\xBA\xAC", "x", "y"}},
      {"", {}},
      {" .-' ", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(PolishDictionary::words(c.text), c.words) << c.text;
}

TEST(PolishDictionary, TermShape) {
  struct Case {
    std::string word;
    bool sentenceStart;
    bool term;
  };
  const std::vector<Case> cases = {
      {"QuillDesk", false, true},
      {"iPhone", true, true},
      {"API", false, true},
      {"K8S", true, true},
      {"KUBERNETES", false, false},
      {"Zentrix", false, true},
      {"Zentrix", true, false},
      {"Monday", false, false},
      {"MONDAY", false, false},
      {"Ab", false, false},
      {"2024", false, false},
      {"U.S", false, false},
      {"Foo-bar", false, true},
      {"lowercase", false, false},
      {"ABCDEF", true, true},
      {"ABCDEFG", true, false},
      {std::string(30, 'A').replace(1, 29, std::string(29, 'b')), false, true},
      {"A" + std::string(30, 'b'), false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolishDictionary::isTermShaped(c.word, c.sentenceStart), c.term)
        << c.word << " " << c.sentenceStart;
  }
  EXPECT_EQ(PolishDictionary::common().size(), 107u);
}

TEST(PolishDictionary, Seed) {
  // Once in a snippet name counts 2; once in a text counts 1 and is dropped.
  EXPECT_EQ(PolishDictionary::seed({"Zentrix invoice"}, {}, 10), Words{"Zentrix"});
  EXPECT_EQ(PolishDictionary::seed({}, {"we met Brava once."}, 10), Words{});
  // A sentence's first word is judged as a sentence start: "Brava" there is not a term.
  EXPECT_EQ(PolishDictionary::seed({}, {"Brava said hi. Brava again"}, 10), Words{});
  // Counts first, then ascending text (capitals before lower case).
  const Words texts = {"ask Quillo and Brava and Zentrix", "then Zentrix, Brava and Quillo",
                       "more Zentrix", "also iPad and iPad"};
  EXPECT_EQ(PolishDictionary::seed({}, texts, 10), (Words{"Zentrix", "Brava", "Quillo", "iPad"}));
  EXPECT_EQ(PolishDictionary::seed({}, texts, 2), (Words{"Zentrix", "Brava"}));
  EXPECT_EQ(PolishDictionary::seed({}, texts, 0), Words{});
  EXPECT_EQ(PolishDictionary::seed({}, texts, -1), Words{});
}

TEST(PolishDictionary, Relevant) {
  struct Case {
    std::string name;
    Words terms;
    std::string draft;
    std::optional<std::string> thread;
    std::int64_t cap;
    Words result;
  };
  const Words three = {"Zentrix", "Brava", "Quillo"};
  const std::vector<Case> cases = {
      {"inflected form first",
       three,
       "the zentrixes are ready",
       std::nullopt,
       25,
       {"Zentrix", "Brava", "Quillo"}},
      {"cap", three, "the zentrixes are ready", std::nullopt, 2, {"Zentrix", "Brava"}},
      {"three characters longer is not a use", three, "zentrixxxx", std::nullopt, 25, three},
      {"thread counts", three, "hi", std::string("ask quillo"), 25, {"Quillo", "Zentrix", "Brava"}},
      {"misspelled", three, "brav", std::nullopt, 25, {"Brava", "Zentrix", "Quillo"}},
      {"case-insensitive repeats, blanks",
       {"Zentrix", " ", "zentrix", "\tBrava\n"},
       "",
       std::nullopt,
       25,
       {"Zentrix", "Brava"}},
      {"short term", {"Qx", "Brava"}, "qxa", std::nullopt, 25, {"Qx", "Brava"}},
      {"no terms", {}, "anything", std::nullopt, 25, {}},
      {"zero cap", three, "", std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolishDictionary::relevant(c.terms, c.draft, c.thread, c.cap), c.result) << c.name;
  }
}

}  // namespace
}  // namespace kelvo
