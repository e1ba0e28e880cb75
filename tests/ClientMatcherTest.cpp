/*
 * Checks the client list from its text and JSON forms to the choice of the client that a set of
 * texts is about. Matching squashes keywords and texts to lower-case letters and digits, counts
 * the distinct keywords found for each client and picks the highest count. Parse and format turn
 * the list into editable lines and back; ids are not part of that form, so they change on the way.
 * Fixed tables cover the edge cases, and a seeded random test covers the round trip.
 */
#include "ClientMatcher.h"

#include <random>

#include <gtest/gtest.h>

namespace kelvo {
namespace {

// Each call draws a new id, so a test that expects a certain client back has to reuse the same
// object instead of building an equal one.
Client client(std::string name, std::vector<std::string> keywords = {}) {
  return {uuid::Uuid::random(), std::move(name), std::move(keywords)};
}

TEST(ClientRecord, AllKeywordsTrimsAndDropsEmpties) {
  Client client{uuid::Uuid::random(), " \tAcme ", {"acme.com", "  ", "", "\tACME", "acme.com"}};
  // The name comes first, then the keywords in their order. Neither the repeated "acme.com" nor
  // "ACME" is merged here; match does that later on the squashed forms.
  EXPECT_EQ(client.allKeywords(),
            (std::vector<std::string>{"Acme", "acme.com", "ACME", "acme.com"}));
  // Only spaces and tabs are trimmed.
  Client other{uuid::Uuid::random(), "", {"\nBeta\n"}};
  EXPECT_EQ(other.allKeywords(), (std::vector<std::string>{"\nBeta\n"}));
}

TEST(ClientRecord, Json) {
  Client acme = client("Acme", {"acme.com", "ACME"});
  auto back = clientFromJSON(toJSON(acme));
  // The message is evaluated only when the assertion fails, so the error is not dereferenced on
  // success.
  ASSERT_TRUE(back) << *back.error;
  EXPECT_EQ(*back.value, acme);

  const std::string id = "\"id\":\"E621E1F8-C36C-495A-93FC-0C247A3E6E5F\"";
  struct Case {
    std::string json;
    bool reads;
  };
  // All three keys are required and must have the right type; unknown keys are ignored, and the id
  // may be in lower case.
  const Case cases[] = {
      {"{" + id + ",\"name\":\"A\",\"keywords\":[\"x\"]}", true},
      {"{" + id + ",\"name\":\"A\",\"keywords\":[],\"extra\":1}", true},
      {"{\"id\":\"e621e1f8-c36c-495a-93fc-0c247a3e6e5f\",\"name\":\"A\",\"keywords\":[]}", true},
      {"{" + id + ",\"name\":\"A\"}", false},
      {"{" + id + ",\"keywords\":[]}", false},
      {"{\"name\":\"A\",\"keywords\":[]}", false},
      {"{\"id\":\"not-a-uuid\",\"name\":\"A\",\"keywords\":[]}", false},
      {"{" + id + ",\"name\":1,\"keywords\":[]}", false},
      {"{" + id + ",\"name\":\"A\",\"keywords\":\"x\"}", false},
      {"{" + id + ",\"name\":\"A\",\"keywords\":[1]}", false},
      {"{" + id + ",\"name\":null,\"keywords\":[]}", false},
      {"[]", false},
  };
  for (const Case& c : cases) {
    auto decoded = clientFromJSON(c.json);
    // Exactly one of value and error is set, whichever way decoding goes.
    EXPECT_EQ(decoded.value.has_value(), c.reads) << c.json;
    EXPECT_EQ(decoded.error.has_value(), !c.reads) << c.json;
  }
}

// Letters and digits outside ASCII survive and are lowered too, as "Ü" shows. Squash joins what is
// left, while words cuts at the same characters: "A.B." gives "a" and "b".
TEST(ClientMatcher, SquashAndWords) {
  EXPECT_EQ(ClientMatcher::squash("ACME-Corp."), "acmecorp");
  EXPECT_EQ(ClientMatcher::squash("Café Ünïcode ٣ — ok!"), "caféünïcode٣ok");
  EXPECT_EQ(ClientMatcher::squash(" .,;"), "");
  EXPECT_EQ(ClientMatcher::words("Q3 plan (draft)"),
            (std::vector<std::string>{"q3", "plan", "draft"}));
  EXPECT_EQ(ClientMatcher::words("the A.B. file"),
            (std::vector<std::string>{"the", "a", "b", "file"}));
}

TEST(ClientMatcher, Match) {
  const Client acme = client("Acme Corp");
  const Client ab = client("Alpha", {"AB"});
  // Unlike "AB", this keyword is two words, so it is found in "the A.B. file", where "a" and "b"
  // follow each other.
  const Client spacedAB = client("Zeta", {"A B"});
  const Client nova = client("Nova");
  // "--" is not blank, so it passes the trimming, but it squashes to nothing. An empty string is
  // contained in every text, so such a keyword must be left out or this client would match
  // everything.
  const Client empty = client(" \t", {"", "  ", "--"});
  const Client first = client("First", {"shared"});
  const Client second = client("Second", {"shared"});
  struct Case {
    const char* name;
    std::vector<Client> clients;
    std::vector<std::string> texts;
    std::optional<Client> best;
  };
  const Case cases[] = {
      {"squashed substring", {acme}, {"Call with ACME-corp."}, acme},
      {"squashed across texts' words", {acme}, {"acmecorporation.com"}, acme},
      {"short keyword as a word", {ab}, {"ab team sync"}, ab},
      {"short keyword inside a word", {ab}, {"lab notes"}, std::nullopt},
      {"short keyword split in two words", {ab}, {"the A.B. file"}, std::nullopt},
      {"two-word short keyword", {spacedAB}, {"the A.B. file"}, spacedAB},
      {"four letters match inside words", {nova}, {"innovation day"}, nova},
      {"a tie goes to the earlier client", {first, second}, {"shared doc"}, first},
      {"empty texts", {acme, ab}, {"", ""}, std::nullopt},
      {"only punctuation", {acme, ab}, {"-- !! ..."}, std::nullopt},
      {"no texts", {acme}, {}, std::nullopt},
      {"a client with nothing to match", {empty}, {"anything -- at all"}, std::nullopt},
      {"texts joined with line feeds", {ab}, {"x", "ab"}, ab},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ClientMatcher::match(c.clients, c.texts), c.best) << c.name;
  }

  // More distinct keywords found beat one keyword found many times; a name and a keyword that
  // squash alike count once.
  const Client many = client("Globex", {"globex", "GLOBEX!", "hank"});
  const Client broad = client("Initech", {"tps", "report"});
  // Globex scores 1 here, since its name and first two keywords all squash to "globex"; Initech
  // scores 2 with "tps" and "report". It stands second in the list, so a tie would not let it win.
  // In the next text "hank" lifts Globex to 2 and Initech falls to 1.
  EXPECT_EQ(ClientMatcher::match({many, broad}, {"Globex globex GLOBEX, a TPS report"}), broad);
  EXPECT_EQ(ClientMatcher::match({many, broad}, {"Globex and Hank, a TPS"}), many);
}

TEST(ClientMatcher, Parse) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::vector<std::string>>> clients;
  };
  // The first colon ends the name, so later ones stay in the keywords. With nothing before the
  // colon, the text after it becomes the name; with only blanks before it, the line gives no
  // client. The literal is split after \x0b because the F that follows is a hex digit and would be
  // read as part of the escape.
  const Case cases[] = {
      {"Acme: acme.com, , ACME", {{"Acme", {"acme.com", "ACME"}}}},
      {"Beta", {{"Beta", {}}}},
      {"Beta:", {{"Beta", {}}}},
      {"Beta:  \t ", {{"Beta", {}}}},
      {": alpha", {{"alpha", {}}}},
      {"   ", {}},
      {" \t: alpha", {}},
      {"Gamma: a: b, c", {{"Gamma", {"a: b", "c"}}}},
      {"A: x\r\nB: y\n\nC\u2028D\rE\x0b"
       "F",
       {{"A", {"x"}}, {"B", {"y"}}, {"C", {}}, {"D", {}}, {"E", {}}, {"F", {}}}},
      {"  Acme  :  one ,\ttwo\t", {{"Acme", {"one", "two"}}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    auto parsed = ClientMatcher::parse(c.text);
    // Ids are left out of the comparison because parse makes new ones.
    std::vector<std::pair<std::string, std::vector<std::string>>> got;
    for (const Client& client : parsed) got.emplace_back(client.name, client.keywords);
    EXPECT_EQ(got, c.clients) << c.text;
  }
  // Every line gets a fresh id, and so does every parse.
  auto first = ClientMatcher::parse("A\nA");
  auto second = ClientMatcher::parse("A\nA");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].id, first[1].id);
  EXPECT_NE(first[0].id, second[0].id);
}

TEST(ClientMatcher, Format) {
  EXPECT_EQ(ClientMatcher::format({client("Acme", {"acme.com", "ACME"}), client("Beta")}),
            "Acme: acme.com, ACME\nBeta");
  EXPECT_EQ(ClientMatcher::format({}), "");
}

// Random lists that keep the text form's conditions: names non-empty without ":" or line
// breaks, keywords non-empty without "," or line breaks, none with spaces or tabs at its ends.
TEST(ClientMatcher, ParseOfFormatKeepsNamesAndKeywords) {
  // The fixed seed, used with plain remainders, gives the same lists on every run.
  std::mt19937 random(20205);
  // A comma is legal in a name and a colon in a keyword, so both are among the pieces. The
  // no-break space may stand at either end, as only spaces and tabs are trimmed.
  const std::vector<std::string> pieces = {"a", "Z",    "9", " ", "\t",     ".",  "-",
                                           "é", "日本", ":", ",", "\u00a0", "x y"};
  // Draws one to six pieces and starts again until the text is allowed. The search works on bytes,
  // which is enough: an ASCII separator never occurs inside a multi-byte UTF-8 character.
  auto word = [&](const char* forbidden) {
    for (;;) {
      std::string text;
      const int length = 1 + static_cast<int>(random() % 6);
      for (int i = 0; i < length; ++i) text += pieces[random() % pieces.size()];
      if (text.find_first_of(forbidden) != std::string::npos) continue;
      if (text.front() == ' ' || text.front() == '\t' || text.back() == ' ' ||
          text.back() == '\t') {
        continue;
      }
      return text;
    }
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<Client> list;
    // Zero is possible, so the empty list makes the round trip too.
    const int count = static_cast<int>(random() % 5);
    for (int i = 0; i < count; ++i) {
      Client c = client(word(":"));
      const int keywords = static_cast<int>(random() % 4);
      for (int k = 0; k < keywords; ++k) c.keywords.push_back(word(","));
      list.push_back(std::move(c));
    }
    auto parsed = ClientMatcher::parse(ClientMatcher::format(list));
    // Stops the test on a mismatch, as the loop below indexes both lists by the same position.
    ASSERT_EQ(parsed.size(), list.size()) << ClientMatcher::format(list);
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(parsed[i].name, list[i].name);
      EXPECT_EQ(parsed[i].keywords, list[i].keywords) << ClientMatcher::format(list);
      EXPECT_NE(parsed[i].id, list[i].id);
    }
  }
}

}  // namespace
}  // namespace kelvo
