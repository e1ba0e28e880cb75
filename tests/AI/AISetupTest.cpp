/*
 * Checks the hook documents and command lines that AISetup builds for a given program path, first
 * as text and parsed JSON, then by running them through /bin/sh. The shell test puts small
 * recorder scripts where the real programs would be, so what is compared is the program name and
 * arguments that the shell really passed on. Each run writes to the one file named by
 * KELVO_RECORD, and recorded() must read and delete that file before the next run starts.
 */
#include "AI/AISetup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "AI/JSONValue.h"
#include "Platform/Files.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

// The command of one event in a set-up document, Claude Code's shape (an inner "hooks"
// list) or Cursor's; empty when the document has another shape.
std::string commandOf(const JSONValue& document, std::string_view event) {
  // A missing member comes back as a null pointer, so each level is tested before it is followed.
  // Only the first entry of the event's list is looked at.
  const JSONValue* list = document["hooks"] ? (*document["hooks"])[event] : nullptr;
  if (!list || !list->arrayValue() || list->arrayValue()->empty()) return {};
  const JSONValue* entry = &list->arrayValue()->front();
  // Claude Code nests a second list, as in {"hooks":[{"command":...}]}, so the search goes one
  // level deeper. A Cursor entry holds "command" directly and skips this step.
  if (const JSONValue* inner = (*entry)["hooks"]) {
    if (!inner->arrayValue() || inner->arrayValue()->empty()) return {};
    entry = &inner->arrayValue()->front();
  }
  const JSONValue* command = (*entry)["command"];
  return command && command->stringValue() ? *command->stringValue() : std::string();
}

// Letters, digits and a few path characters stay bare, also outside ASCII; a word with anything
// else is wrapped whole in single quotes. A quote inside closes the string, adds an escaped quote
// and opens it again, so /it's/kelvo becomes '/it'\''s/kelvo'. An empty word stays empty rather
// than becoming a pair of quotes.
TEST(AISetup, QuotingTable) {
  // The NUL row gives its lengths, 8 bytes bare and 10 with quotes, because a string built from
  // the plain literal would stop at the NUL and test only "nul".
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/local/bin/kelvo-mcp", "/usr/local/bin/kelvo-mcp"},
      {"./a_b.c+d-e", "./a_b.c+d-e"},
      {"", ""},
      {"/Users/x/Caf\u00E9/kelvo-mcp", "/Users/x/Caf\u00E9/kelvo-mcp"},
      {"/Users/x/Cafe\u0301/\u00BD\u0663\u2167", "/Users/x/Cafe\u0301/\u00BD\u0663\u2167"},
      {"/\u6587\u4EF6/kelvo", "/\u6587\u4EF6/kelvo"},
      {"/Applications/Kelvo App/kelvo-mcp", "'/Applications/Kelvo App/kelvo-mcp'"},
      {"/it's/kelvo", "'/it'\\''s/kelvo'"},
      {"''", "''\\'''\\'''"},
      {"$HOME/kelvo", "'$HOME/kelvo'"},
      {"a`id`", "'a`id`'"},
      {"new\nline", "'new\nline'"},
      {"back\\slash", "'back\\slash'"},
      {"a:b", "'a:b'"},
      {"~/kelvo", "'~/kelvo'"},
      {"*", "'*'"},
      {"snow\u2603man", "'snow\u2603man'"},
      {"nb\u00A0sp", "'nb\u00A0sp'"},
      {std::string("nul\0byte", 8), std::string("'nul\0byte'", 10)},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(AISetup::quoted(in), out) << in;
}

// The expected documents are built by hand and compared with the parsed ones, so layout plays no
// part there; the text searches at the end cover the layout.
TEST(AISetup, DocumentsParseBackWithTheirShape) {
  const std::string bin = "/opt/kelvo/kelvo-mcp";
  auto hooks = JSONValue::parse(AISetup::hooksJSON(bin));
  ASSERT_TRUE(hooks);
  JSONValue::Object events;
  for (std::string_view event : AISetup::hookEvents) {
    JSONValue::Object command;
    command.emplace("type", "command");
    command.emplace("command", bin + " hook " + std::string(event));
    command.emplace("timeout", 5);
    JSONValue::Object entry;
    entry.emplace("hooks", JSONValue::Array{JSONValue(command)});
    // Only the two tool events carry a matcher. As whole documents are compared, a matcher on
    // another event would fail as well.
    if (event == "PreToolUse" || event == "PostToolUse") entry.emplace("matcher", "*");
    events.emplace(std::string(event), JSONValue::Array{JSONValue(entry)});
  }
  EXPECT_EQ(*hooks, JSONValue::object({{"hooks", JSONValue(events)}}));
  // The loop takes its names from hookEvents itself, so without this count an event missing from
  // that list would go unnoticed.
  EXPECT_EQ(events.size(), 7u);

  // Cursor's shape is flat: a version, then one entry for each event with the command directly in
  // it. The agent is named on the command line.
  auto cursor = JSONValue::parse(AISetup::cursorHooksJSON(bin));
  ASSERT_TRUE(cursor);
  EXPECT_EQ(
      *cursor,
      JSONValue::object(
          {{"version", 1},
           {"hooks", JSONValue::object(
                         {{"beforeSubmitPrompt",
                           JSONValue::array({JSONValue::object(
                               {{"command", bin + " hook beforeSubmitPrompt --agent cursor"}})})},
                          {"afterFileEdit",
                           JSONValue::array({JSONValue::object(
                               {{"command", bin + " hook afterFileEdit --agent cursor"}})})},
                          {"stop", JSONValue::array({JSONValue::object(
                                       {{"command", bin + " hook stop --agent cursor"}})})}})}}));
  // Pretty text: whole numbers without a fraction, slashes not escaped.
  EXPECT_NE(AISetup::hooksJSON(bin).find("\"timeout\": 5"), std::string::npos);
  EXPECT_NE(AISetup::cursorHooksJSON(bin).find("\"version\": 1"), std::string::npos);
  EXPECT_NE(AISetup::hooksJSON(bin).find("/opt/kelvo/kelvo-mcp hook Stop"), std::string::npos);
  // A quote in the path is escaped once by the shell and its backslash again by JSON.
  EXPECT_NE(AISetup::hooksJSON("/it's").find(R"("'/it'\\''s' hook Stop")"), std::string::npos);
}

TEST(AISetup, CommandLines) {
  struct Case {
    std::string bin, mcp, generic;
  };
  // The tail begins with its own blank, so the row with an empty path expects the tail alone.
  const std::string tail =
      " hook <UserPromptSubmit|Stop|Notification|SessionEnd> --agent <name>   # hook JSON on stdin";
  const Case cases[] = {
      {"/opt/k/kelvo-mcp", "claude mcp add --scope user kelvo -- /opt/k/kelvo-mcp",
       "/opt/k/kelvo-mcp" + tail},
      {"/A B/k", "claude mcp add --scope user kelvo -- '/A B/k'", "'/A B/k'" + tail},
      {"", "claude mcp add --scope user kelvo -- ", tail},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AISetup::claudeMCPAddCommand(c.bin), c.mcp);
    EXPECT_EQ(AISetup::genericHookCommand(c.bin), c.generic);
  }
  auto hooks = JSONValue::parse(AISetup::hooksJSON(""));
  ASSERT_TRUE(hooks);
  EXPECT_EQ(commandOf(*hooks, "Stop"), " hook Stop");
}

// ---- the commands through a real shell ------------------------------------------------------

// A stand-in program that writes its $0 and arguments, each ended by a NUL, to $KELVO_RECORD.
void writeRecorder(const std::string& path) {
  // The shell's printf repeats its format for each argument, so one line records them all. NUL is
  // the separator because arguments here can hold newlines, and mode 0700 lets the script be
  // started as a program.
  ASSERT_TRUE(files::writeFileAtomically(
      path, "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$KELVO_RECORD\"\n", 0700));
}

// Splits the record at its NULs, so "a", NUL, "b", NUL gives two strings. The file is deleted
// afterwards, so a command that starts nothing yields an empty list and not the previous run's
// arguments.
std::vector<std::string> recorded(const std::string& file) {
  std::vector<std::string> out;
  const std::string bytes = files::readFile(file, 1 << 20).value_or("");
  for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos;
       start = end + 1) {
    out.push_back(bytes.substr(start, end - start));
  }
  files::removeFile(file);
  return out;
}

TEST(AISetup, CommandsStartTheRightProgramThroughAShell) {
  test::TempDir dir;
  const std::string record = dir.file("record");
  const std::string bin = dir.file("bin");
  std::filesystem::create_directory(bin);
  writeRecorder(bin + "/claude");
  test::RunOptions options;
  // The folder with the fake claude comes first in PATH, so the shell finds it before an installed
  // one. The rest of PATH stays for the tools the scripts need.
  options.environment = {{"KELVO_RECORD", record},
                         {"PATH", bin + ":" + std::string(std::getenv("PATH") ?: "/usr/bin:/bin")}};
  auto runShell = [&](const std::string& command) {
    auto r = test::run({"/bin/sh", "-c", command}, options);
    EXPECT_EQ(r.status, 0) << command << "\n" << r.err;
    return recorded(record);
  };

  // Each name would be split, expanded or run by the shell if it were left bare. None holds a
  // slash, so each makes a single folder.
  const std::string hostile[] = {
      "plain",
      "with blank",
      "it's",
      "$HOME",
      "`false`",
      "$(false)",
      "new\nline",
      "back\\slash",
      "\u00DCn\u00EFc\u00F6d\u00E9 \u2603",
      "semi;colon&amp|pipe>",
      "all 'of' \"them\" $x `y` \\z",
  };
  for (const auto& name : hostile) {
    std::filesystem::create_directory(dir.file(name));
    const std::string program = dir.file(name) + "/kelvo-mcp";
    writeRecorder(program);
    SCOPED_TRACE(name);

    auto hooks = JSONValue::parse(AISetup::hooksJSON(program));
    ASSERT_TRUE(hooks);
    for (std::string_view event : AISetup::hookEvents) {
      EXPECT_EQ(runShell(commandOf(*hooks, event)),
                (std::vector<std::string>{program, "hook", std::string(event)}));
    }
    auto cursor = JSONValue::parse(AISetup::cursorHooksJSON(program));
    ASSERT_TRUE(cursor);
    for (std::string_view event : AISetup::cursorHookEvents) {
      const JSONValue& entry = (*(*(*cursor)["hooks"])[event]->arrayValue())[0];
      EXPECT_EQ(
          runShell(*entry["command"]->stringValue()),
          (std::vector<std::string>{program, "hook", std::string(event), "--agent", "cursor"}));
    }
    // The shell finds claude through PATH and starts it by its full path, which is why the
    // recorded $0 is in the bin folder. The program path must arrive as one argument after the
    // "--".
    EXPECT_EQ(runShell(AISetup::claudeMCPAddCommand(program)),
              (std::vector<std::string>{bin + "/claude", "mcp", "add", "--scope", "user", "kelvo",
                                        "--", program}));
    // The generic line with its placeholders filled in; the comment stays a comment.
    std::string generic = AISetup::genericHookCommand(program);
    // The placeholders hold <, | and >, which the shell would take as redirections and pipes, so
    // they must be replaced before the line can run.
    const std::string events = "<UserPromptSubmit|Stop|Notification|SessionEnd>";
    generic.replace(generic.find(events), events.size(), "Stop");
    generic.replace(generic.find("<name>"), 6, "codex");
    EXPECT_EQ(runShell(generic),
              (std::vector<std::string>{program, "hook", "Stop", "--agent", "codex"}));
  }
}

}  // namespace
}  // namespace kelvo
