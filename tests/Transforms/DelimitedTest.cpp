#include "Transforms/Delimited.h"

#include "Transforms/OutcomePrinter.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

using Delimited::Table;

TEST(DelimitedTest, DetectFollowsTheSampleRules) {
  struct Case {
    std::string text;
    std::size_t minRows;
    std::optional<char> separator;
  };
  const std::vector<Case> cases = {
      {"a,b\nc,d", 2, ','},
      {"a\tb,c\nd\te,f", 2, '\t'},  // tab first
      {"a;b\nc;d", 2, ';'},
      {"a,b", 1, ','},
      {"a,b", 2, std::nullopt},  // one line is too few
      {"a,b,c\nd,e", 1, ','},    // ragged: the fallback rule
      {"a,b,c\nd,e", 2, std::nullopt},
      {"\"x,y\",b\nc,d", 2, ','},         // the comma in quotes does not count
      {"a,b\r\n\r\n   \r\nc,d", 2, ','},  // blank lines are not sampled
      {"no separators here\nnone", 1, std::nullopt},
      {"a,b\nc", 1, std::nullopt},
      {"", 1, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Delimited::detect(c.text, c.minRows), c.separator) << c.text;
}

TEST(DelimitedTest, DetectLooksAtTwelveLinesOnly) {
  std::string text;
  for (int i = 0; i < 12; ++i) text += "a,b\n";
  text += "c\n";  // line 13 has no comma
  EXPECT_EQ(Delimited::detect(text, 2), ',');
}

TEST(DelimitedTest, ParseQuotesAndTrims) {
  struct Case {
    std::string text;
    char separator;
    Table rows;
  };
  const std::vector<Case> cases = {
      {"a, b ,c", ',', {{"a", "b", "c"}}},
      {"\"x;y\";\"say \"\"hi\"\"\";\"two\nlines\"\nz;w;v",
       ';',
       {{"x;y", "say \"hi\"", "two\nlines"}, {"z", "w", "v"}}},
      {"  \"q\" tail,b", ',', {{"q tail", "b"}}},  // white space before the quote is dropped
      {"a\"b,c", ',', {{"a\"b", "c"}}},            // a quote inside an unquoted cell is kept
      {"a,b\r\nc,d\re,f", ',', {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
      {"a,b\n\n\nc,d\n", ',', {{"a", "b"}, {"c", "d"}}},
      {"\"a\r\nb\",c", ',', {{"a\nb", "c"}}},
      {"a,", ',', {{"a", ""}}},
      {"\"\"", ',', {}},  // one empty cell is a blank line
      {"\"open", ',', {{"open"}}},
      {"a\xC2\xA0,\xE3\x80\x80 b", ',', {{"a", "b"}}},  // Unicode spaces are trimmed
  };
  for (const Case& c : cases) EXPECT_EQ(Delimited::parse(c.text, c.separator), c.rows) << c.text;
}

TEST(DelimitedTest, MarkdownTableExamples) {
  struct Case {
    std::string text;
    std::string table;
  };
  const std::vector<Case> cases = {
      {"a,b", "| a   | b   |\n| --- | --- |"},
      {"name,qty\npen,\"1,234\"\nink,",
       "| name |   qty |\n| ---- | ----: |\n| pen  | 1,234 |\n| ink  |       |"},
      // Detection reads lines as they stand, so the line inside the quoted cell needs its ";".
      {"h1;h2\n\"a|b\";\"x\n;y\"", "| h1   | h2      |\n| ---- | ------- |\n| a\\|b | x<br>;y |"},
      {"n,v\n1,-2.5e3\n10,x",
       "|   n | v      |\n| --: | ------ |\n|   1 | -2.5e3 |\n|  10 | x      |"},
      // Widths count characters: "é" written with a combining accent is one.
      {"e\xCC\x81t\xC3\xA9,b\nx,y", "| e\xCC\x81t\xC3\xA9 | b   |\n| --- | --- |\n| x   | y   |"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Delimited::markdownTable(c.text), TransformOutcome::ofText(c.table)) << c.text;
  }
  EXPECT_EQ(Delimited::markdownTable("just words"),
            TransformOutcome::ofFailure("Not CSV or tab-separated rows"));
  EXPECT_EQ(Delimited::markdownTable("a\nb"),
            TransformOutcome::ofFailure("Not CSV or tab-separated rows"));
}

TEST(DelimitedTest, JsonExamples) {
  EXPECT_EQ(Delimited::json("a,b"),
            TransformOutcome::ofFailure("Needs a header row and at least one row of data"));
  EXPECT_EQ(Delimited::json("words only"),
            TransformOutcome::ofFailure("Not CSV or tab-separated rows"));
  EXPECT_EQ(Delimited::json("name,qty\npen,1,200"),
            TransformOutcome::ofText("[\n  {\n    \"name\": \"pen\",\n    \"qty\": 1,\n"
                                     "    \"column3\": 200\n  }\n]"));
  EXPECT_EQ(Delimited::json("a;b;c;d\n\"1,234\";true;null;\"x\n;y\""),
            TransformOutcome::ofText("[\n  {\n    \"a\": \"1,234\",\n    \"b\": true,\n"
                                     "    \"c\": \"null\",\n    \"d\": \"x\\n;y\"\n  }\n]"));
  // A number followed by a line break is no number: written bare it would not be JSON.
  EXPECT_EQ(Delimited::json("a,b,c\n1,\"12\n\",x\",y"),
            TransformOutcome::ofText("[\n  {\n    \"a\": 1,\n    \"b\": \"12\\n\",\n"
                                     "    \"c\": \"x\\\"\",\n    \"column4\": \"y\"\n  }\n]"));
}

TEST(DelimitedTest, RepeatedKeysAreNumberedPerBase) {
  EXPECT_EQ(Delimited::json("name,name,name,,column2\n1,2,3,4,5"),
            TransformOutcome::ofText("[\n  {\n    \"name\": 1,\n    \"name 2\": 2,\n"
                                     "    \"name 3\": 3,\n    \"column4\": 4,\n"
                                     "    \"column2\": 5\n  }\n]"));
  EXPECT_EQ(Delimited::json(",column1,x,x 2,x\n1,2,3,4,5"),
            TransformOutcome::ofText("[\n  {\n    \"column1\": 1,\n    \"column1 2\": 2,\n"
                                     "    \"x\": 3,\n    \"x 2\": 4,\n    \"x 3\": 5\n  }\n]"));
  // Many repeats of one header: each takes the next number without counting from 2 again.
  std::string header, row;
  for (int i = 0; i < 3000; ++i) {
    header += i ? ",k" : "k";
    row += i ? ",1" : "1";
  }
  const auto out = Delimited::json(header + "\n" + row).text();
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("\"k 3000\": 1"), std::string::npos);
  EXPECT_EQ(out->find("\"k 3001\""), std::string::npos);
}

// Lines 2 to 12 need the separator only once for the fallback rule, so a long first line and
// many short lines would pad to billions of cells; the padded size is checked first.
TEST(DelimitedTest, TablesThatWouldPadPastTheCapAreTooLarge) {
  std::string text(130000, ',');
  text += "\n";
  for (int i = 0; i < 11; ++i) text += "a,b\n";
  for (int i = 0; i < 70000; ++i) text += "x\n";
  EXPECT_EQ(Delimited::table(text), std::nullopt);
  EXPECT_EQ(Delimited::markdownTable(text), TransformOutcome::ofFailure("Too large to convert"));
  EXPECT_EQ(Delimited::json(text), TransformOutcome::ofFailure("Too large to convert"));
  // Just under the cap still converts: 1,000 columns by 1,000 rows.
  std::string square;
  for (int r = 0; r < 1000; ++r) square += std::string(999, ',') + "\n";
  const auto padded = Delimited::table(square);
  ASSERT_TRUE(padded);
  EXPECT_EQ(padded->size() * padded->front().size(), 1000000u);
}

// One wide cell widens every row of the Markdown table; a long header is repeated on every
// object of the JSON array. Both stop at the output cap.
TEST(DelimitedTest, OutputsPastTheCapAreTooLarge) {
  std::string wide = "a,b\n" + std::string(200000, 'w') + ",1\n";
  for (int i = 0; i < 200; ++i) wide += "x,2\n";
  EXPECT_EQ(Delimited::markdownTable(wide), TransformOutcome::ofFailure("Too large to convert"));
  std::string keyed = std::string(200000, 'k') + ",b\n";
  for (int i = 0; i < 200; ++i) keyed += "x,2\n";
  EXPECT_EQ(Delimited::json(keyed), TransformOutcome::ofFailure("Too large to convert"));
  // Well below the cap the same shapes convert.
  std::string small = "a,b\n" + std::string(2000, 'w') + ",1\n";
  for (int i = 0; i < 20; ++i) small += "x,2\n";
  EXPECT_TRUE(Delimited::markdownTable(small).text());
}

// The size is counted before the table is written: a table converts exactly while its text
// is within the cap. Rows of three megabytes each are added until the cap refuses one; the last
// table that converted is within the cap and one row more would have passed it.
TEST(DelimitedTest, TheCapHoldsToTheByte) {
  const std::string wide(3000000, 'w');
  const std::vector<std::pair<const char*, TransformOutcome (*)(std::string_view)>> transforms = {
      {"markdownTable", Delimited::markdownTable}, {"json", Delimited::json}};
  for (const auto& [name, transform] : transforms) {
    const bool table = std::string_view(name) == "markdownTable";
    std::string text = table ? "a,b\n" + wide + ",1\n" : wide + ",b\n";
    for (int rows = 0; rows < 6; ++rows) text += "x,2\n";  // well under the cap
    std::vector<std::size_t> sizes;
    for (int rows = 0; rows < 64; ++rows) {
      const TransformOutcome outcome = transform(text);
      if (!outcome.text()) {
        EXPECT_EQ(outcome, TransformOutcome::ofFailure("Too large to convert")) << name;
        break;
      }
      sizes.push_back(outcome.text()->size());
      text += "x,2\n";
    }
    ASSERT_GE(sizes.size(), 2u) << name;
    ASSERT_LT(sizes.size(), 64u) << name;
    const std::size_t last = sizes.back();
    EXPECT_LE(last, Delimited::maxOutputBytes) << name;
    EXPECT_GT(last + (last - sizes[sizes.size() - 2]), Delimited::maxOutputBytes) << name;
  }
}

}  // namespace
}  // namespace kelvo
