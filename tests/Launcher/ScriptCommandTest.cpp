/*
 * Checks how a script's header comments become a ScriptCommand and how typed text becomes the
 * values passed to the script. It works on strings alone, so no script file is read or run. The
 * first tests feed header text to parse, or a single JSON object to argument, and look at the
 * fields that come out. The later ones build commands with a given number of arguments and follow
 * the values through splitting, the check for missing ones, and padding or encoding.
 */
#include "Launcher/ScriptCommand.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using KindScriptCommand = ScriptCommand::Argument::Kind;
using Mode = ScriptCommand::Mode;

// Reduces a parse to the title, with no value when the text is not a command, so one table can
// hold both outcomes.
std::optional<std::string> titleOf(const std::string& text) {
  auto command = ScriptCommand::parse(text, "/s/x.sh");
  if (!command) return std::nullopt;
  return command->title;
}

TEST(ScriptCommandTest, HeaderDecidesWhetherAFileIsACommand) {
  const std::string v1 = "# @raycast.schemaVersion 1\n";
  std::string eightyBlank(79, '\n');
  struct Case {
    std::string text;
    std::optional<std::string> title;
  };
  // A command needs a title and a version that is a whole number of at least 1, so 0, -3, a word
  // and a number too large to hold are refused. The comment mark may be #, //, -- or missing, but
  // not ## or ///. Keys are matched by exact case. The first title with a value wins, whether it
  // is written with raycast or kelvo, and an empty one is skipped.
  const Case cases[] = {
      {"# @raycast.title Hello World\n", std::nullopt},
      {"# @raycast.title Hello World\n# @raycast.schemaVersion 0\n", std::nullopt},
      {"# @raycast.title Hello World\n# @raycast.schemaVersion one\n", std::nullopt},
      {"# @raycast.title Hello World\n# @raycast.schemaVersion -3\n", std::nullopt},
      {"# @raycast.title Hello World\n# @raycast.schemaVersion 99999999999999999999\n",
       std::nullopt},
      {"# @raycast.title Hello World\n# @raycast.schemaVersion 2\n", "Hello World"},
      {"# @raycast.title Hello World\n# @raycast.schemaVersion +2\n", "Hello World"},
      {"## @raycast.title X\n" + v1, std::nullopt},
      {"/// @raycast.title X\n" + v1, std::nullopt},
      {"#@raycast.title X\n" + v1, "X"},
      {"// @raycast.title X\n" + v1, "X"},
      {"-- @raycast.title X\n" + v1, "X"},
      {"@kelvo.title  X  y \t\n" + v1, "X  y"},
      {"\t #  @raycast.title X\n" + v1, "X"},
      {"# @raycast.title\n# @raycast.title Y\n" + v1, "Y"},
      {"# @raycast.title   \n# @raycast.title Y\n" + v1, "Y"},
      {"# @raycast.title First\n# @kelvo.title Second\n" + v1, "First"},
      {"# @kelvo.title First\n# @raycast.title Second\n" + v1, "First"},
      {"# @raycast.Title X\n" + v1, std::nullopt},
      {"echo hi\n# @raycast.title X\nexit 0\n" + v1, "X"},
      // Line 80 is read, line 81 is not; blank lines count.
      {v1 + std::string(78, '\n') + "# @raycast.title X\n", "X"},
      {v1 + eightyBlank + "# @raycast.title X\n", std::nullopt},
      // CR LF does not end a line: the whole file is one line.
      {"# @raycast.title X\r\n# @raycast.schemaVersion 1\r\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(titleOf(c.text), c.title) << c.text;
}

TEST(ScriptCommandTest, ReadsEveryFieldAndKeepsThePath) {
  auto command = ScriptCommand::parse(
      "#!/bin/bash\n"
      "# @raycast.schemaVersion 1\n"
      "# @raycast.title Deploy\n"
      "# @raycast.mode inline\n"
      "# @raycast.packageName Tools\n"
      "# @raycast.icon 🚀\n"
      "# @raycast.description Ships it\n"
      "# @raycast.author Ann\n"
      "# @raycast.needsConfirmation TRUE\n"
      "# @raycast.currentDirectoryPath ~/work\n"
      "# @raycast.refreshTime 1h\n"
      "# @raycast.argument1 {\"type\": \"password\", \"placeholder\": \"Key\"}\n",
      "rel/deploy.sh");
  ASSERT_TRUE(command);
  // The path is kept as given, here a relative one, and serves as the id.
  EXPECT_EQ(command->path, "rel/deploy.sh");
  EXPECT_EQ(command->id(), "rel/deploy.sh");
  EXPECT_EQ(command->mode, Mode::inline_);
  EXPECT_EQ(command->packageName, "Tools");
  EXPECT_EQ(command->icon, "🚀");
  EXPECT_EQ(command->description, "Ships it");
  EXPECT_EQ(command->author, "Ann");
  EXPECT_TRUE(command->needsConfirmation);
  EXPECT_EQ(command->currentDirectoryPath, "~/work");
  EXPECT_EQ(command->refreshTime, "1h");
  ASSERT_EQ(command->arguments.size(), 1u);
  EXPECT_EQ(command->arguments[0].kind, KindScriptCommand::password);
  EXPECT_EQ(command->arguments[0].placeholder, "Key");
  EXPECT_EQ(command->schemaVersion, 1);

  auto same = ScriptCommand::parse("# @raycast.schemaVersion 1\n# @raycast.title T\n", "/a");
  auto other = ScriptCommand::parse("# @raycast.schemaVersion 1\n# @raycast.title T\n", "/b");
  // The order of the header lines does not matter to equality, but the path does: the same header
  // at /b is a different command.
  EXPECT_EQ(same, ScriptCommand::parse("# @raycast.title T\n# @raycast.schemaVersion 1\n", "/a"));
  EXPECT_NE(same, other);
  // An absent field has no value, which differs from being present and empty.
  EXPECT_EQ(same->packageName, std::nullopt);
  EXPECT_FALSE(same->needsConfirmation);
}

TEST(ScriptCommandTest, ModeAndConfirmationValues) {
  struct Case {
    const char* mode;
    Mode expected;
  };
  // Mode names are matched by exact case, so "Compact" is unknown, and an unknown name falls back
  // to fullOutput.
  const Case modes[] = {{"compact", Mode::compact},       {"Compact", Mode::fullOutput},
                        {"silent", Mode::silent},         {"inline", Mode::inline_},
                        {"fullOutput", Mode::fullOutput}, {"other", Mode::fullOutput}};
  for (const auto& c : modes) {
    auto command = ScriptCommand::parse(
        std::string("# @raycast.schemaVersion 1\n# @raycast.title T\n# @raycast.mode ") + c.mode,
        "/x");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->mode, c.expected) << c.mode;
  }
  struct Flag {
    const char* value;
    bool expected;
  };
  // Unlike the mode, this value ignores case, but no word or number other than "true" in this
  // table turns it on.
  const Flag flags[] = {
      {"TRUE", true}, {"true", true}, {"True", true}, {"yes", false}, {"1", false}};
  for (const auto& c : flags) {
    auto command =
        ScriptCommand::parse(std::string("# @raycast.schemaVersion 1\n# @raycast.title T\n"
                                         "# @raycast.needsConfirmation ") +
                                 c.value,
                             "/x");
    ASSERT_TRUE(command);
    EXPECT_EQ(command->needsConfirmation, c.expected) << c.value;
  }
}

TEST(ScriptCommandTest, ArgumentLines) {
  auto command = ScriptCommand::parse(
      "# @raycast.schemaVersion 1\n# @raycast.title T\n"
      "# @raycast.argument1 not json\n"
      "# @raycast.argument2 {\"placeholder\": \"Second\"}\n"
      "# @raycast.argument4 {\"placeholder\": \"Fourth\"}\n",
      "/x");
  ASSERT_TRUE(command);
  // The line that is not JSON is skipped without spoiling the command, so the second argument
  // moves up to index 0. The line numbered 4 is not taken.
  ASSERT_EQ(command->arguments.size(), 1u);
  EXPECT_EQ(command->arguments[0].placeholder, "Second");
}

TEST(ScriptCommandTest, ReadsOneArgumentObject) {
  using Option = ScriptCommand::Argument::Option;
  auto dropdown = ScriptCommand::argument(
      R"({"type": "dropdown", "data": [{"title": "Small", "value": "s"}, {"value": "m"},)"
      R"( {"title": "Large"}], "optional": 1, "percentEncoded": true})");
  ASSERT_TRUE(dropdown);
  EXPECT_EQ(dropdown->kind, KindScriptCommand::dropdown);
  // An option without a title uses its value for both, as "m" does, and one without a value is
  // dropped, as "Large" is.
  EXPECT_EQ(dropdown->options, (std::vector<Option>{{"Small", "s"}, {"m", "m"}}));
  EXPECT_EQ(dropdown->placeholder, "argument");
  // The number 1 counts as true here, while the 2 further down does not.
  EXPECT_TRUE(dropdown->optional);
  EXPECT_TRUE(dropdown->percentEncoded);

  // The list mixes an object with a bare number, and no options come out of it.
  auto mixed = ScriptCommand::argument(R"({"type": "text", "data": [{"value": "a"}, 3]})");
  ASSERT_TRUE(mixed);
  EXPECT_TRUE(mixed->options.empty());

  // The type is matched by exact case, so "Dropdown" is read as text. A type that is not a string,
  // such as 7, ends the same way and is not an error.
  auto defaults =
      ScriptCommand::argument(R"({"type": "Dropdown", "optional": 2, "percentEncoded": 0})");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->kind, KindScriptCommand::text);
  EXPECT_FALSE(defaults->optional);
  EXPECT_FALSE(defaults->percentEncoded);
  EXPECT_EQ(ScriptCommand::argument(R"({"type": 7})")->kind, KindScriptCommand::text);

  // The whole text must be one JSON object. Other JSON values, an unfinished object and two
  // objects in a row give no argument.
  for (const char* notAnObject : {"", "[]", "\"text\"", "{", "null", "{} {}"}) {
    EXPECT_FALSE(ScriptCommand::argument(notAnObject)) << notAnObject;
  }
}

// The arguments keep their default settings, which make them required and not percent-encoded; the
// tests change single ones where they need to.
ScriptCommand withArguments(std::size_t count) {
  ScriptCommand command;
  command.path = "/x";
  command.title = "T";
  command.arguments.resize(count);
  return command;
}

TEST(ScriptCommandTest, SplitsATypedLine) {
  struct Case {
    std::size_t arguments;
    const char* typed;
    std::vector<std::string> values;
  };
  // Quotes group words for all but the last argument, which takes the rest of the line. If that
  // rest begins and ends with the same quote, one pair is removed: "b" "c" in double quotes
  // becomes b" "c, while 'quoted' and more stays as typed. A quoted part joins the text before it,
  // an unclosed quote runs to the end, and an empty pair is a value. Fewer words give fewer
  // values, with no padding here.
  const Case cases[] = {
      {2, "alpha beta gamma", {"alpha", "beta gamma"}},
      {2, "'a b' c d", {"a b", "c d"}},
      {2, "a", {"a"}},
      {2, "\"\" x", {"", "x"}},
      {3, "x  y", {"x", "y"}},
      {2, "a \"b\" \"c\"", {"a", "b\" \"c"}},
      {1, "  'quoted' and more ", {"'quoted' and more"}},
      {2, "   ", {}},
      {0, "a b", {}},
      {3, "pre\"in side\" last two words", {"prein side", "last", "two words"}},
      {3, "'unclosed value", {"unclosed value"}},
      {2, "'it\"s' x", {"it\"s", "x"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withArguments(c.arguments).splitArguments(c.typed), c.values) << c.typed;
  }
}

TEST(ScriptCommandTest, RequiredAndPassedValues) {
  auto two = withArguments(2);
  // An empty value is as good as none for a required argument. The result lists positions counted
  // from 0.
  EXPECT_EQ(two.missingArguments({"a", ""}), (std::vector<std::size_t>{1}));
  EXPECT_EQ(two.missingArguments({}), (std::vector<std::size_t>{0, 1}));
  two.arguments[0].optional = true;
  EXPECT_EQ(two.missingArguments({}), (std::vector<std::size_t>{1}));

  // Values are brought to the declared count: missing ones are filled with empty text and extra
  // ones are cut off, so a script can rely on its positions.
  EXPECT_EQ(withArguments(2).processArguments({"x"}), (std::vector<std::string>{"x", ""}));
  EXPECT_EQ(withArguments(1).processArguments({"x", "y"}), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(withArguments(0).processArguments({"x"}).empty());

  auto encoded = withArguments(1);
  encoded.arguments[0].percentEncoded = true;
  struct Case {
    const char* value;
    const char* passed;
  };
  // Marks that have a meaning in an address, such as & and /, are left alone, so a whole address
  // can be passed. A space becomes %20 and ä its two UTF-8 bytes. The percent sign itself is
  // encoded, so text that is already encoded would be encoded again.
  const Case cases[] = {{"a b&c", "a%20b&c"},
                        {"ä", "%C3%A4"},
                        {"!$&'()*+,-./:;=?@_~", "!$&'()*+,-./:;=?@_~"},
                        {"100%\"#[]", "100%25%22%23%5B%5D"}};
  for (const auto& c : cases) {
    EXPECT_EQ(encoded.processArguments({c.value}), (std::vector<std::string>{c.passed}));
  }
}

}  // namespace
}  // namespace kelvo
