/*
 * Checks how issue templates are fetched, chosen and merged into drafts, and how rich text
 * documents become Markdown. Small builders make the JSON documents and templates that
 * table-driven cases compare with exact results. The later tests hand the program's GraphQL
 * documents, JSON schemas and sample documents to a Node script that uses npm packages, and
 * compare its verdicts with what is expected here. Those tests need node and the installed test
 * modules; the earlier ones run without them.
 */
#include "LinearTemplates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "ClaudeActions.h"
#include "Integrations/LinearAPI.h"
#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// Uses EXPECT because gtest's ASSERT macros need a function that returns void. After a failure the
// caller gets a default JSONValue and the test goes on.
JSONValue parsed(std::string_view text) {
  auto value = JSONValue::parse(text);
  EXPECT_TRUE(value) << text;
  return value.value_or(JSONValue());
}

JSONValue text(std::string_view t) {
  return JSONValue::object({{"type", "text"}, {"text", t}});
}
JSONValue para(std::string_view t) {
  return JSONValue::object({{"type", "paragraph"}, {"content", JSONValue::array({text(t)})}});
}
JSONValue doc(std::initializer_list<JSONValue> blocks) {
  return JSONValue::object({{"type", "doc"}, {"content", JSONValue::array(blocks)}});
}
// The type is a parameter because the converter accepts more than one spelling, such as
// "bullet_list" and "orderedList". The items are expected to come from item(), which adds the
// list_item wrapper.
JSONValue listOf(std::string_view type, std::initializer_list<JSONValue> items) {
  JSONValue::Array wrapped;
  for (const auto& item : items) wrapped.push_back(item);
  return JSONValue::object({{"type", type}, {"content", JSONValue(std::move(wrapped))}});
}
JSONValue item(std::initializer_list<JSONValue> blocks) {
  return JSONValue::object({{"type", "list_item"}, {"content", JSONValue::array(blocks)}});
}
// The level is a JSONValue and not an int, so that cases can pass fractions and huge numbers.
JSONValue heading(JSONValue level, std::string_view t) {
  return JSONValue::object({{"type", "heading"},
                            {"attrs", JSONValue::object({{"level", level}})},
                            {"content", JSONValue::array({text(t)})}});
}

TEST(ProseMirrorMarkdown, Examples) {
  JSONValue quote = JSONValue::object(
      {{"type", "blockquote"}, {"content", JSONValue::array({para("a"), para("b")})}});
  // The language is set on purpose: the expected Markdown has a plain fence without "js".
  JSONValue code = JSONValue::object({{"type", "codeBlock"},
                                      {"attrs", JSONValue::object({{"language", "js"}})},
                                      {"content", JSONValue::array({text("x = 1\ny = 2")})}});
  // Marks wrap the text in their listed order, the first innermost: code gives `f()`, then the
  // link gives [`f()`](u). Bold leaves no trace in the result.
  JSONValue marked = JSONValue::object(
      {{"type", "text"},
       {"text", "f()"},
       {"marks",
        JSONValue::array(
            {JSONValue::object({{"type", "code"}}),
             JSONValue::object({{"type", "link"}, {"attrs", JSONValue::object({{"href", "u"}})}}),
             JSONValue::object({{"type", "bold"}})})}});
  // The same two kinds of mark in reverse order put the link inside the code, giving `[t](u)`.
  JSONValue linkThenCode = JSONValue::object(
      {{"type", "text"},
       {"text", "t"},
       {"marks",
        JSONValue::array(
            {JSONValue::object({{"type", "link"}, {"attrs", JSONValue::object({{"href", "u"}})}}),
             JSONValue::object({{"type", "code"}})})}});
  // An unknown block type still contributes the text of its content, here "p".
  JSONValue other =
      JSONValue::object({{"type", "panel"}, {"content", JSONValue::array({text("p")})}});
  // An unknown block without content vanishes, while an empty paragraph stays as an empty block
  // and so leaves four line breaks between its neighbours.
  JSONValue emptyOther = JSONValue::object({{"type", "mention"}});
  JSONValue emptyPara = JSONValue::object({{"type", "paragraph"}});
  JSONValue hardBreak = JSONValue::object(
      {{"type", "paragraph"},
       {"content",
        JSONValue::array({text("a"), JSONValue::object({{"type", "hard_break"}}), text("b")})}});
  // Heading levels above 6 become 6, while 0, a missing level, a fraction or a number as large as
  // 1e300 becomes 1. Nested content is indented by three spaces, but the lines inside a code block
  // are not, so that the code stays unchanged. A value that isn't an object of type "doc" gives an
  // empty string.
  struct Case {
    JSONValue value;
    std::string markdown;
  } cases[] = {
      {doc({heading(3, "Setup")}), "### Setup"},
      {doc({heading(0, "H")}), "# H"},
      {doc({JSONValue::object({{"type", "heading"}, {"content", JSONValue::array({text("H")})}})}),
       "# H"},
      {doc({heading(9, "H")}), "###### H"},
      {doc({heading(2.5, "H")}), "# H"},
      {doc({heading(1e300, "H")}), "# H"},
      {doc({listOf("bullet_list", {item({para("a")}), item({para("b")})})}), "- a\n- b"},
      {doc({listOf("orderedList", {item({para("a")}), item({para("b")})})}), "1. a\n2. b"},
      {doc({listOf(
           "bullet_list",
           {item({para("a"), listOf("bullet_list", {item({para("b")}), item({para("c")})})})})}),
       "- a\n   - b\n   - c"},
      {doc({quote}), "> a\n>\n> b"},
      {doc({listOf("bullet_list", {item({para("x"), quote})})}), "- x\n   > a\n   >\n   > b"},
      {doc({code}), "```\nx = 1\ny = 2\n```"},
      {doc({listOf("bullet_list", {item({para("x"), code})})}),
       "- x\n   ```\nx = 1\ny = 2\n   ```"},
      {doc({JSONValue::object({{"type", "paragraph"}, {"content", JSONValue::array({marked})}})}),
       "[`f()`](u)"},
      {doc({JSONValue::object(
           {{"type", "paragraph"}, {"content", JSONValue::array({linkThenCode})}})}),
       "`[t](u)`"},
      {doc({para("a"), other, emptyOther, para("b")}), "a\n\np\n\nb"},
      {doc({para("a"), emptyPara, para("b")}), "a\n\n\n\nb"},
      {doc({hardBreak, JSONValue::object({{"type", "horizontal_rule"}})}), "a\nb\n\n---"},
      {doc({JSONValue::object({{"type", "BulletList"}, {"content", JSONValue::array({})}})}), ""},
      {JSONValue::array({para("a")}), ""},
      {JSONValue(5), ""},
      {JSONValue("{\"type\":\"doc\"}"), ""},
      {JSONValue::object({{"type", "doc"}}), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProseMirrorMarkdown::markdown(c.value), c.markdown) << c.value.encoded();
  }
}

// The id is derived from the name, so names must differ within a test if ids are to differ. A team
// of nullopt stands for a template that belongs to no team.
LinearTemplate templ(std::string name, std::optional<std::string> team, std::string title = "",
                     std::string description = "") {
  return LinearTemplate{name + "-id", name, std::move(team), std::move(title),
                        std::move(description)};
}

std::vector<std::string> names(const std::vector<LinearTemplate>& templates) {
  std::vector<std::string> out;
  for (const auto& t : templates) out.push_back(t.name);
  return out;
}

TEST(LinearTemplates, UsableAndMatch) {
  std::vector<LinearTemplate> all = {templ("W1", std::nullopt), templ("T1", "T"), templ("O1", "O"),
                                     templ("T2", "T"), templ("W2", std::nullopt)};
  // The team's own templates come first, then those without a team, each group in its given order.
  // Those of other teams are left out.
  EXPECT_EQ(names(LinearTemplates::usable(all, "T")),
            (std::vector<std::string>{"T1", "T2", "W1", "W2"}));

  std::vector<LinearTemplate> bugs = {templ("Bug", std::nullopt), templ("Bug report", "T"),
                                      templ("Other bug", "O")};
  // The team's "Bug report" beats the teamless "Bug", although that comes first in the list. For
  // team X neither team template is usable, so "Bug" is chosen.
  EXPECT_EQ(LinearTemplates::match(IssueKind::bug, bugs, "T")->name, "Bug report");
  EXPECT_EQ(LinearTemplates::match(IssueKind::bug, bugs, "X")->name, "Bug");
  std::vector<LinearTemplate> features = {templ("New feature", "T"),
                                          templ("Feature Request", std::nullopt)};
  // How well the name fits counts before the team: "Feature Request" starts with the word, so it
  // wins over the team's "New feature", which merely contains it.
  EXPECT_EQ(LinearTemplates::match(IssueKind::feature, features, "T")->name, "Feature Request");
  // A name with the word inside another, as in "Debug", is still accepted when nothing better
  // exists.
  EXPECT_EQ(LinearTemplates::match(IssueKind::bug, {templ("Debug log", std::nullopt)}, "T")->name,
            "Debug log");
  EXPECT_EQ(LinearTemplates::match(IssueKind::bug, features, "T"), std::nullopt);
  // The kind "other" gets no template, even when usable ones exist.
  EXPECT_EQ(LinearTemplates::match(IssueKind::other, bugs, "T"), std::nullopt);
}

TEST(LinearTemplates, Title) {
  // The template's title serves as a prefix only if it has text followed by a colon: "Bug:" is
  // added, "Bug" and ":" are not. It isn't added twice: "bug in login" already starts with the
  // word in another case, so it stays as it is. Blanks around the title are trimmed.
  struct Case {
    const char* title;
    std::optional<LinearTemplate> templ;
    const char* result;
  } cases[] = {
      {"Login fails", templ("B", std::nullopt, "Bug:"), "Bug: Login fails"},
      {"  Bug: login fails\t", templ("B", std::nullopt, "Bug:"), "Bug: login fails"},
      {"bug in login", templ("B", std::nullopt, " Bug: "), "bug in login"},
      {"Login fails", templ("B", std::nullopt, "Bug"), "Login fails"},
      {" Login fails ", std::nullopt, "Login fails"},
      {"Login fails", templ("B", std::nullopt, ":"), "Login fails"},
  };
  for (const auto& c : cases) EXPECT_EQ(LinearTemplates::title(c.title, c.templ), c.result);
}

TEST(LinearTemplates, Apply) {
  // The draft replaces the template if it already contains the template's first line, and is
  // otherwise appended after a blank line. A placeholder such as "<here>" is left out of that
  // comparison, unless the line is nothing else: "<Customer name>" must then appear with its
  // brackets. A blank draft leaves the trimmed template alone. The line separator U+2028 is
  // trimmed like other white space at the start.
  struct Case {
    std::string body;
    std::string drafted;
    std::string result;
  } cases[] = {
      {"", "Drafted", "Drafted"},
      {"\n## What happened\n<describe>\n", "Something broke",
       "## What happened\n<describe>\n\nSomething broke"},
      {"## What happened <here>\nmore", "x\n## What happened\ny", "x\n## What happened\ny"},
      {"<Customer name>\n## Details", "About <Customer name>", "About <Customer name>"},
      {"<Customer name>\n## Details", "About Customer name",
       "<Customer name>\n## Details\n\nAbout Customer name"},
      {"  ## Steps  \n1.", " \n ", "## Steps  \n1."},
      {"\u2028First\u2029Second", "no", "First\u2029Second\n\nno"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LinearTemplates::apply(templ("T", std::nullopt, "", c.body), c.drafted), c.result)
        << c.body;
  }
}

TEST(LinearTemplates, TemplateGuide) {
  const std::string kindSentence =
      "kind: \"bug\" when something that should work doesn't (errors, wrong data, sync failures, "
      "crashes); \"feature\" when someone asks for something the product doesn't do yet; "
      "\"other\" for anything else (questions, tasks, requests).";
  EXPECT_EQ(ClaudeAPI::templateGuide(std::nullopt, std::nullopt), kindSentence);
  // A template with an empty description adds no instructions, just as a missing template does.
  EXPECT_EQ(ClaudeAPI::templateGuide(templ("Bug", std::nullopt), std::nullopt), kindSentence);
  std::string guide =
      ClaudeAPI::templateGuide(std::nullopt, templ("Feature request", std::nullopt, "", "## Ask"));
  // The opening sentence is cut off first, because it names "bug" itself and would defeat the
  // search for that word below.
  std::string section = guide.substr(kindSentence.size());
  const std::string head =
      "\n\nWhen kind is \"feature\", the description must follow the team's \"Feature request\" "
      "template exactly:";
  const std::string tail = "prefix. The template:\n## Ask";
  // Only the start and the end of the section are compared, which leaves the wording between them
  // free to change.
  EXPECT_EQ(section.substr(0, head.size()), head);
  EXPECT_EQ(section.substr(section.size() - tail.size()), tail);
  EXPECT_EQ(section.find("\"bug\""), std::string::npos);
  std::string both = ClaudeAPI::templateGuide(templ("Bug", std::nullopt, "", "B"),
                                              templ("Feature", std::nullopt, "", "F"));
  // The bug section comes before the feature section, whose template text then ends the guide.
  EXPECT_LT(both.find("When kind is \"bug\""), both.find("When kind is \"feature\""));
  EXPECT_EQ(both.back(), 'F');
}

TEST(LinearTemplates, ParseTemplates) {
  // templateData may be an object or a string that holds JSON, and the description may be plain
  // text or a rich text document under descriptionData. Template 3 has both the string form and
  // the document, and no type, which counts as an issue template. Template 2 is dropped for its
  // type and the last entry for its missing id. Template 5 has unreadable data but is kept with
  // empty texts.
  std::string answer = R"({"data":{"templates":[
    {"id":"1","name":"Bug","type":"issue","team":{"id":"T"},
     "templateData":{"title":"Bug:","description":"## What"}},
    {"id":"2","name":"Project","type":"project","templateData":{}},
    {"id":"3","name":"Feature","templateData":"{\"descriptionData\":{\"type\":\"doc\",\"content\":[{\"type\":\"heading\",\"attrs\":{\"level\":2},\"content\":[{\"type\":\"text\",\"text\":\"Ask\"}]}]}}"},
    {"id":"4","name":"Bare","team":null},
    {"id":"5","name":"Broken","templateData":"{not json"},
    {"name":"No id"}
  ]}})";
  auto templates = LinearAPI::parseTemplates(answer);
  std::vector<LinearTemplate> expected = {
      {"1", "Bug", "T", "Bug:", "## What"},
      {"3", "Feature", std::nullopt, "", "## Ask"},
      {"4", "Bare", std::nullopt, "", ""},
      {"5", "Broken", std::nullopt, "", ""},
  };
  EXPECT_EQ(templates, expected);
  EXPECT_TRUE(LinearAPI::parseTemplates(R"({"data":{}})").empty());
  // Writing a template to JSON and reading it back must lose nothing, including the difference
  // between no team and a team.
  for (const auto& t : expected) EXPECT_EQ(LinearTemplate::fromJSON(t.toJSON()), t);
  EXPECT_EQ(issueKindFromString("bug"), IssueKind::bug);
  // The match is exact, so a capital letter is enough to make it fail.
  EXPECT_EQ(issueKindFromString("Bug"), std::nullopt);
}

// ---- Oracles from npm ----------------------------------------------------------------------

JSONValue askOracles(const JSONValue& request) {
  // The request goes to the script through a file, so its size and quoting don't matter to the
  // command line. The script gets the modules directory first and this file second. The directory
  // object must live until the run has ended.
  test::TempDir dir;
  std::string input = dir.file("request.json");
  EXPECT_TRUE(files::writeFileAtomically(input, request.encoded()));
  std::string modules = std::string(KELVO_SOURCE_DIR) + "/tests/mcp-client";
  // Checked before the run so that missing npm modules are reported with the command that installs
  // them, and not just as a failing script.
  EXPECT_TRUE(files::exists(modules + "/node_modules/graphql/package.json"))
      << "run scripts/setup.sh --test: the npm test tools are missing";
  auto result = test::run(
      {"node", std::string(KELVO_SOURCE_DIR) + "/tests/data/oracles.cjs", modules, input});
  // On failure the script's error output is shown. The checks in this helper don't stop it, so
  // callers test the answer for the key they need before they use it.
  EXPECT_EQ(result.status, 0) << result.err;
  return parsed(result.out);
}

TEST(NpmOracles, GraphQLDocumentsParse) {
  JSONValue::Array docs;
  for (std::string_view doc :
       {LinearAPI::viewerQuery, LinearAPI::teamsQuery, LinearAPI::fileUploadMutation,
        LinearAPI::issueCreateMutation, LinearAPI::searchQuery, LinearAPI::commentCreateMutation,
        LinearAPI::templatesQuery}) {
    // Each document is sent as a JSON string, in the order of the list above.
    docs.emplace_back(doc);
  }
  JSONValue answer = askOracles(JSONValue::object({{"graphql", JSONValue(docs)}}));
  const JSONValue* results = answer["graphql"];
  ASSERT_NE(results, nullptr);
  // Without this count a shorter answer would pass, since the loop below checks just the results
  // that came back.
  ASSERT_EQ(results->arrayValue()->size(), 7u);
  for (const auto& r : *results->arrayValue()) EXPECT_EQ(r, JSONValue("ok"));
}

TEST(NpmOracles, SchemasCompileAndJudgeDrafts) {
  // These samples differ from the good draft in one field each, so a wrong verdict points to a
  // single rule of the schema: a required field, an unexpected field or an allowed value.
  JSONValue good = JSONValue::object({{"title", "T"}, {"description", "D"}, {"priority", 2}});
  JSONValue noPriority = JSONValue::object({{"title", "T"}, {"description", "D"}});
  JSONValue extra =
      JSONValue::object({{"title", "T"}, {"description", "D"}, {"priority", 2}, {"x", 1}});
  // The same draft is judged by two schemas: the plain issue schema refuses the extra "kind",
  // while the templated one requires it and so refuses the good draft without it.
  JSONValue withKind =
      JSONValue::object({{"title", "T"}, {"description", "D"}, {"priority", 2}, {"kind", "bug"}});
  JSONValue badKind =
      JSONValue::object({{"title", "T"}, {"description", "D"}, {"priority", 2}, {"kind", "task"}});
  JSONValue request = JSONValue::object(
      {{"schemas",
        JSONValue::array({
            JSONValue::object({{"schema", ClaudeAPI::issueSchema()},
                               {"samples", JSONValue::array({good, noPriority, extra, withKind})}}),
            JSONValue::object({{"schema", ClaudeAPI::slackSchema()},
                               {"samples", JSONValue::array({JSONValue::object({{"message", "m"}}),
                                                             JSONValue::object({})})}}),
            JSONValue::object({{"schema", ClaudeAPI::templatedIssueSchema()},
                               {"samples", JSONValue::array({withKind, badKind, good})}}),
        })}});
  JSONValue answer = askOracles(request);
  // Verdicts come as one array for each schema, in the order of the request, with one boolean for
  // each sample.
  EXPECT_EQ(*answer["schemas"], JSONValue::array({JSONValue::array({true, false, false, false}),
                                                  JSONValue::array({true, false}),
                                                  JSONValue::array({true, false, false})}));
}

// Bullets as "-", nested levels by rank of their indentation, no escapes, no trailing blanks.
std::string normalised(std::string_view markdown) {
  std::vector<std::string> lines;
  // The set sorts and merges the indentations, so a position in it is the nesting rank.
  // Indentations of 0, 3 and 6 in one text and 0, 2 and 4 in another both become ranks 0, 1 and 2.
  std::set<std::size_t> indents;
  std::size_t start = 0;
  while (true) {
    std::size_t end = markdown.find('\n', start);
    // On the last line end is npos, which makes the length very large; substr cuts it at the end
    // of the text.
    std::string line(markdown.substr(start, end - start));
    while (!line.empty() && line.back() == ' ') line.pop_back();
    lines.push_back(line);
    // A blank line counts as indentation 0. The second pass uses the same rule, so each line's
    // indentation is found in ranks.
    indents.insert(line.find_first_not_of(' ') == std::string::npos ? 0
                                                                    : line.find_first_not_of(' '));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  std::vector<std::size_t> ranks(indents.begin(), indents.end());
  std::string out;
  for (auto& line : lines) {
    std::size_t indent = line.find_first_not_of(' ');
    if (indent == std::string::npos) indent = 0;
    std::size_t rank = std::find(ranks.begin(), ranks.end(), indent) - ranks.begin();
    std::string rest = line.substr(indent);
    // Only a star followed by a blank at the start of the line is a bullet; "**bold**" is left
    // alone.
    if (rest.rfind("* ", 0) == 0) rest[0] = '-';
    std::string unescaped;
    for (std::size_t i = 0; i < rest.size(); ++i) {
      // Skips a backslash before punctuation and keeps the character after it, so "1\. x" becomes
      // "1. x". A backslash before a letter stays.
      if (rest[i] == '\\' && i + 1 < rest.size() &&
          std::ispunct(static_cast<unsigned char>(rest[i + 1])))
        continue;
      unescaped += rest[i];
    }
    // The rank replaces the leading blanks: a nested "   - b" becomes "1|- b" when its indentation
    // is the second smallest in the text.
    out += std::to_string(rank) + "|" + unescaped + "\n";
  }
  while (out.size() >= 3 && out.substr(out.size() - 3) == "|\n\n") out.resize(out.size() - 1);
  return out;
}

TEST(NpmOracles, ProseMirrorMarkdownAgrees) {
  // Type names of two words are in snake_case here, while Examples above also covers spellings
  // such as "codeBlock".
  std::vector<JSONValue> docs = {
      doc({heading(1, "Title"), para("Some text here."), heading(3, "Setup")}),
      doc({listOf("bullet_list", {item({para("one")}), item({para("two")})})}),
      doc({listOf("ordered_list", {item({para("first")}), item({para("second")})})}),
      doc({listOf("bullet_list",
                  {item({para("a"), listOf("bullet_list", {item({para("b")}), item({para("c")})})}),
                   item({para("d")})})}),
      doc({JSONValue::object(
          {{"type", "blockquote"}, {"content", JSONValue::array({para("q1"), para("q2")})}})}),
      doc({para("Before"),
           JSONValue::object({{"type", "code_block"},
                              {"content", JSONValue::array({text("let x = 1\nlet y = 2")})}}),
           para("After")}),
      doc({heading(2, "Steps"),
           listOf("ordered_list", {item({para("Open it")}), item({para("Click save")})}),
           JSONValue::object({{"type", "horizontal_rule"}}), para("End")}),
  };
  // The documents are copied, because the loop below still needs them to produce this program's
  // own Markdown.
  JSONValue::Array request(docs.begin(), docs.end());
  JSONValue answer = askOracles(JSONValue::object({{"prosemirror", JSONValue(request)}}));
  const JSONValue* results = answer["prosemirror"];
  ASSERT_NE(results, nullptr);
  // Must stop the test on a mismatch, since the loop indexes the results by document.
  ASSERT_EQ(results->arrayValue()->size(), docs.size());
  for (std::size_t i = 0; i < docs.size(); ++i) {
    std::string theirs = *(*results->arrayValue())[i].stringValue();
    // Both sides are normalised, so differences in bullet sign, indentation width or escaping
    // don't count, while text, line breaks and nesting still do. The message shows the raw texts.
    EXPECT_EQ(normalised(ProseMirrorMarkdown::markdown(docs[i])), normalised(theirs))
        << "document " << i << "\nours:\n"
        << ProseMirrorMarkdown::markdown(docs[i]) << "\ntheirs:\n"
        << theirs;
  }
}

}  // namespace
}  // namespace kelvo
