/*
 * Checks both ways a spoken command becomes VoiceCommand values: through tool calls of a hosted
 * model and through lines of text from an on-device one. The tests follow the hosted path in
 * order: the tool schemas, the reading of tool inputs, the request body, and the redaction that
 * hides values on the way out and restores them on the way back. One test runs that path over HTTP
 * against a local server. The schema comparison also needs python3, node and the npm modules. The
 * last test feeds replies to the on-device reader with a matcher of fixed contents.
 */
#include "Voice/VoiceRouter.h"

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ClaudeActions.h"
#include "Platform/Files.h"
#include "Platform/Text.h"
#include "support/LoopbackHttpServer.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using namespace VoiceCommandCase;
using Catalog = std::vector<VoiceRouterAPI::CatalogEntry>;

// Gives a null value for a missing key, so lookups can be chained without a check at each level.
// The null is static because the returned reference must outlive the call.
const JSONValue& member(const JSONValue& value, std::string_view key) {
  static const JSONValue null;
  const JSONValue* found = value[key];
  return found != nullptr ? *found : null;
}

// Needs a string "name" in each tool, since the result is dereferenced unchecked. The order is
// kept, which lets callers compare whole lists.
std::vector<std::string> names(const JSONValue::Array& tools) {
  std::vector<std::string> out;
  for (const JSONValue& tool : tools) out.push_back(*member(tool, "name").stringValue());
  return out;
}

// Points into `tools`, so the array must outlive the result. Callers here dereference it directly,
// so a renamed tool would end the test run with a null dereference instead of a failed
// expectation.
const JSONValue* toolNamed(const JSONValue::Array& tools, std::string_view name) {
  for (const JSONValue& tool : tools) {
    if (member(tool, "name") == JSONValue(name)) return &tool;
  }
  return nullptr;
}

// Runs the npm oracles once with `request`; the whole answer.
JSONValue askOracles(const JSONValue& request) {
  // Must stay in scope until node has finished, because the request file lies inside it.
  test::TempDir dir;
  std::string input = dir.file("request.json");
  // The checks here are EXPECT, not ASSERT, because ASSERT returns without a value and this
  // function has to return one. After a failure it therefore goes on, and the caller must check
  // the answer's shape.
  EXPECT_TRUE(files::writeFileAtomically(input, request.encoded()));
  std::string modules = std::string(KELVO_SOURCE_DIR) + "/tests/mcp-client";
  EXPECT_TRUE(files::exists(modules + "/node_modules/ajv/package.json"))
      << "run scripts/setup.sh --test: the npm test tools are missing";
  auto result = test::run(
      {"node", std::string(KELVO_SOURCE_DIR) + "/tests/data/oracles.cjs", modules, input});
  EXPECT_EQ(result.status, 0) << result.err;
  // Output that does not parse becomes a default value. The caller asserts that the verdicts are
  // an array before using them.
  return JSONValue::parse(result.out).value_or(JSONValue());
}

// ---- The tool catalogue ------------------------------------------------------------------------

TEST(VoiceTools, TwentyFiveFixedToolsAndRunActionWithACatalogue) {
  // An empty catalogue leaves out run_action altogether. The comparison below covers the order of
  // the tools as well as their names.
  const auto plain = VoiceRouterAPI::tools({});
  const std::vector<std::string> expected = {
      "open_app",     "quit_app",    "snap_window",    "set_volume",   "change_volume",
      "set_mute",     "set_setting", "set_brightness", "open_kelvo",   "use_latest",
      "web_search",   "search",      "start_timer",    "quick_answer", "open_website",
      "site_search",  "directions",  "calendar",       "get_info",     "read_aloud",
      "run_shortcut", "type_text",   "post_slack",     "draft_email",  "ask_about_screen"};
  EXPECT_EQ(names(plain), expected);
  const auto one = VoiceRouterAPI::tools({{"media.play", "Play"}});
  ASSERT_EQ(one.size(), 26u);
  EXPECT_EQ(member(one.back(), "name"), JSONValue("run_action"));

  // The four members are name, description, input_schema and eager_input_streaming; the four of a
  // schema are type, properties, required and additionalProperties. An added member fails here
  // even if its value is harmless.
  for (const JSONValue& tool : one) {
    ASSERT_TRUE(tool.isObject());
    EXPECT_EQ(tool.objectValue()->size(), 4u);
    EXPECT_EQ(member(tool, "eager_input_streaming"), JSONValue(true));
    const JSONValue& schema = member(tool, "input_schema");
    EXPECT_EQ(schema.objectValue()->size(), 4u);
    EXPECT_EQ(member(schema, "type"), JSONValue("object"));
    EXPECT_EQ(member(schema, "additionalProperties"), JSONValue(false));
  }
  // Recipient and subject may be missing from a draft; the reader then leaves them empty.
  EXPECT_EQ(member(member(*toolNamed(plain, "draft_email"), "input_schema"), "required"),
            JSONValue::array({"body"}));
  // A tool without arguments still carries the full schema, with empty properties and an empty
  // required list.
  EXPECT_EQ(member(*toolNamed(plain, "read_aloud"), "input_schema"),
            JSONValue::object({{"type", "object"},
                               {"properties", JSONValue::object({})},
                               {"required", JSONValue::array({})},
                               {"additionalProperties", false}}));
  const JSONValue& layouts =
      member(member(member(member(*toolNamed(plain, "snap_window"), "input_schema"), "properties"),
                    "layout"),
             "enum");
  // Count, first and last entry pin the list without repeating it, so a new layout needs the
  // number changed here.
  ASSERT_EQ(layouts.arrayValue()->size(), 44u);
  EXPECT_EQ(layouts.arrayValue()->front(), JSONValue("leftHalf"));
  EXPECT_EQ(layouts.arrayValue()->back(), JSONValue("toggleFullScreen"));
  EXPECT_EQ(member(*toolNamed(plain, "open_website"), "description"),
            JSONValue("Open a website by name or address in the browser: \"github\", "
                      "\"example.com\"."));
  EXPECT_NE(member(*toolNamed(plain, "quick_answer"), "description")
                .stringValue()
                ->find("date question in the island, written"),
            std::string::npos);
}

TEST(VoiceTools, RunActionListsTheCatalogueSortedById) {
  // Given out of order and with a repeated id, to show that sorting keeps both "tool.b" entries in
  // their given order, B before B2, and merges nothing.
  const auto tools = VoiceRouterAPI::tools({{"tool.b", "B"}, {"audio.a", "A"}, {"tool.b", "B2"}});
  const JSONValue& run = tools.back();
  EXPECT_EQ(member(run, "description"),
            JSONValue("Run one of Kelvo's actions:\naudio.a: A\ntool.b: B\ntool.b: B2"));
  EXPECT_EQ(
      member(run, "input_schema"),
      JSONValue::object(
          {{"type", "object"},
           {"properties",
            JSONValue::object(
                {{"id", JSONValue::object(
                            {{"type", "string"},
                             {"enum", JSONValue::array({"audio.a", "tool.b", "tool.b"})}})}})},
           {"required", JSONValue::array({"id"})},
           {"additionalProperties", false}}));
}

// Every schema compiles against the draft 2020-12 meta-schema, and the reader of tool calls
// judges inputs as the schema does except for the listed differences. The inputs come from a
// generator written apart from the reader; node and python run once each for the whole table.
TEST(VoiceTools, ReaderAgreesWithTheSchemasExceptTheListedDifferences) {
  // Both lists must hold the same ids: the catalogue ends up in the schema's enum, while the set
  // is what the reader accepts. An id in only one of them would show up as a disagreement.
  const Catalog catalog = {{"media.play", "Play"}, {"tool.clear", "Clear"}};
  const std::set<std::string> ids = {"media.play", "tool.clear"};
  const auto tools = VoiceRouterAPI::tools(catalog);

  test::RunOptions options;
  // The generator gets the tool list as JSON on its standard input, so its samples follow the
  // schemas built just above.
  options.input = JSONValue(tools).encoded();
  const auto generated = test::run(
      {"python3", std::string(KELVO_SOURCE_DIR) + "/tests/Voice/oracles/toolinputs.py"}, options);
  ASSERT_EQ(generated.status, 0) << generated.err;
  auto samples = JSONValue::parse(generated.out);
  ASSERT_TRUE(samples && samples->isArray());

  // Holds pointers into `samples`, which must stay unchanged and alive until the last loop is
  // done. Samples of one tool keep the generator's order, and the verdicts are matched to them by
  // position.
  std::map<std::string, std::vector<const JSONValue*>> byTool;
  for (const JSONValue& sample : *samples->arrayValue()) {
    byTool[*member(sample, "tool").stringValue()].push_back(&sample);
  }
  JSONValue::Array request;
  std::vector<std::string> order;
  for (const JSONValue& tool : tools) {
    const std::string name = *member(tool, "name").stringValue();
    JSONValue::Array inputs;
    // A tool without samples gets an empty list here, which keeps the request aligned with the
    // tools.
    for (const JSONValue* sample : byTool[name]) {
      // Each sample carries its input as JSON text inside a string. The schema side gets the
      // parsed value, while the reader later gets the text itself. Text that does not parse throws
      // here, so malformed JSON cannot be part of this table.
      inputs.push_back(JSONValue::parse(*member(*sample, "text").stringValue()).value());
    }
    request.push_back(JSONValue::object(
        {{"schema", member(tool, "input_schema")}, {"samples", JSONValue(std::move(inputs))}}));
    // The answer has no tool names, only positions: verdict list t belongs to order[t].
    order.push_back(name);
  }
  const JSONValue answer = askOracles(JSONValue::object({{"schemas2020", JSONValue(request)}}));
  const JSONValue& verdicts = member(answer, "schemas2020");
  ASSERT_TRUE(verdicts.isArray());
  ASSERT_EQ(verdicts.arrayValue()->size(), order.size());

  std::map<std::string, int> seen;
  for (std::size_t t = 0; t < order.size(); ++t) {
    const JSONValue& list = (*verdicts.arrayValue())[t];
    // Anything but a list in a tool's place means that its schema was refused, and the message
    // then shows what came back.
    ASSERT_TRUE(list.isArray()) << order[t] << " does not compile: " << list.encoded();
    const auto& samplesOfTool = byTool[order[t]];
    ASSERT_EQ(list.arrayValue()->size(), samplesOfTool.size());
    for (std::size_t i = 0; i < samplesOfTool.size(); ++i) {
      const std::string text = *member(*samplesOfTool[i], "text").stringValue();
      const std::string expect = *member(*samplesOfTool[i], "expect").stringValue();
      const bool schema = (*list.arrayValue())[i] == JSONValue(true);
      const bool reader = VoiceRouterAPI::command(order[t], text, ids).has_value();
      // Counts by expectation and schema verdict: a sample marked "same" that the schema accepts
      // goes to "same+". The minimum counts after the loops keep a nearly empty table from
      // passing.
      ++seen[expect + (schema ? "+" : "-")];
      if (expect == "same") {
        EXPECT_EQ(reader, schema) << order[t] << " " << text;
      } else if (expect == "schemaOnly") {
        EXPECT_TRUE(schema && !reader) << order[t] << " " << text;
      } else {
        // Any expectation other than "same" and "schemaOnly" lands here and must be accepted by
        // the reader alone.
        EXPECT_TRUE(!schema && reader) << order[t] << " " << text;
      }
    }
  }
  // The table exercises both verdicts, and every kind of difference.
  EXPECT_GT(seen["same+"], 50);
  EXPECT_GT(seen["same-"], 100);
  EXPECT_GT(seen["schemaOnly+"], 10);
  EXPECT_GT(seen["readerOnly-"], 10);
}

// ---- Reading tool calls ------------------------------------------------------------------------

TEST(VoiceRouter, ToolCallsReadByTheFieldRules) {
  // One name of 201 characters, which open_app must refuse.
  const std::string long201(201, 'a');
  // Holds 3,998 characters. With one space before and a newline after, the text is exactly 4,000
  // and accepted; a second space makes 4,001 and is refused. The spaces count and survive because
  // type_text does not trim.
  const std::string text4000(3998, 'x');
  // An empty `expected` means that the call must be refused.
  struct Row {
    const char* tool;
    std::string input;
    std::optional<VoiceCommand> expected;
  };
  // Numbers must be whole and in range, but their spelling is free: 55.0 reads as 55 and -0.0 as
  // 0, while "55" and true are no numbers. Names are trimmed and must not be blank. Unknown fields
  // are ignored, and an optional field of the wrong type or with blank text counts as absent, as
  // in the draft_email row. Empty input reads as an object without fields, but an array or a
  // second value after the object is refused.
  const std::vector<Row> rows = {
      {"set_volume", R"({"level": 55.0})", Volume{55}},
      {"set_volume", R"({"level": 55.5})", std::nullopt},
      {"set_volume", R"({"level": 101})", std::nullopt},
      {"set_volume", R"({"level": "55"})", std::nullopt},
      {"set_volume", R"({"level": true})", std::nullopt},
      {"set_volume", R"({"level": 1e300})", std::nullopt},
      {"set_volume", R"({"level": -0.0})", Volume{0}},
      {"change_volume", R"({"by": 0})", std::nullopt},
      {"change_volume", R"({"by": -10})", VolumeStep{-10}},
      {"set_mute", R"({"target": "sound", "muted": 1})", std::nullopt},
      {"set_mute", R"({"target": "sound", "muted": false})", Mute{VoiceMuteTarget::sound, false}},
      {"set_mute", R"({"target": "sound"})", std::nullopt},
      {"set_setting", R"({"setting": "keep_awake", "on": true})",
       Toggle{VoiceToggle::keepAwake, true}},
      {"open_app", R"({"name": ")" + long201 + R"("})", std::nullopt},
      {"open_app", R"({"name": "   "})", std::nullopt},
      {"open_app", R"({"name": " Slack "})", OpenApp{"Slack"}},
      {"open_app", R"({"name": "\tSlack\n", "extra": [1, 2]})", OpenApp{"Slack"}},
      {"Open_app", R"({"name": "Slack"})", std::nullopt},
      {"read_aloud", "", ReadAloud{}},
      {"read_aloud", "[]", std::nullopt},
      {"read_aloud", "{} {}", std::nullopt},
      {"ask_about_screen", R"({"task": "question"})", std::nullopt},
      {"ask_about_screen", R"({"task": "question", "question": " why? "})",
       AskScreen{VoiceScreenTask::question, "why?"}},
      {"ask_about_screen", R"({"task": "summarize", "question": "why"})",
       AskScreen{VoiceScreenTask::summarize, std::nullopt}},
      {"run_action", R"({"id": "tool.other"})", std::nullopt},
      {"run_action", R"({"id": "media.play"})", Action{"media.play"}},
      {"type_text", R"({"text": " )" + text4000 + R"(\n"})", Dictate{" " + text4000 + "\n"}},
      {"type_text", R"({"text": "  )" + text4000 + R"(\n"})", std::nullopt},  // 4,001
      {"type_text", R"({"text": " \n\t"})", std::nullopt},
      {"post_slack", R"({"channel": "general", "message": "\n"})", Slack{"general", "\n"}},
      {"post_slack", R"({"channel": "general", "message": " \t"})", std::nullopt},
      {"draft_email", R"({"body": "Hi", "to": 5, "subject": " "})",
       Email{std::nullopt, std::nullopt, "Hi"}},
      {"snap_window", R"({"layout": "LeftHalf"})", std::nullopt},
      {"snap_window", R"({"layout": "leftHalf"})", Snap{WindowAction::leftHalf}},
      {"open_website", R"({"site": "github"})", OpenSite{"github"}},
      {"open_website", R"({"site": "not a site at all"})", std::nullopt},
      {"site_search", R"({"site": "youtube", "query": "cats"})",
       SiteSearch{VoiceSite::youtube, "cats"}},
      {"start_timer", R"({"minutes": 0})", std::nullopt},
      {"start_timer", R"({"minutes": 240})", Timer{240}},
      {"get_info", R"({"kind": "battery"})", Info{VoiceInfo::battery}},
      {"calendar", R"({"ask": "join"})", Calendar{VoiceCalendarAsk::join}},
      {"use_latest", R"({"item": "copy", "action": "paste"})",
       Latest{VoiceLatest::copy, VoiceLatestVerb::paste}},
      {"open_kelvo", R"({"section": "command_bar"})", Open{VoiceSection::commandBar}},
  };
  // The only known id is media.play, so the tool.other row fails on the id and not on its form.
  for (const Row& row : rows) {
    EXPECT_EQ(VoiceRouterAPI::command(row.tool, row.input, {"media.play"}), row.expected)
        << row.tool << " " << row.input;
  }
}

TEST(VoiceRouter, AnyBytesGiveACommandOrNothing) {
  // Nesting 600 levels deep, never closed, tests the parser's handling of depth.
  std::string deep(600, '[');
  // The literals are split after \x28 because a hex escape takes in all hex digits that follow,
  // and the "c" of "ck" is one. The string with a zero byte is given its length, as it would
  // otherwise end at that byte.
  const std::vector<std::string> inputs = {deep,
                                           "{\"name\": \"Sl\xC3\x28"
                                           "ck\"}",
                                           std::string("{\"name\": \"a\0b\"}", 16),
                                           "{\"name\": \"\\ud800\"}",
                                           "\xFF\xFE",
                                           "{\"level\": 1e400}",
                                           "{\"name\": 5"};
  for (const std::string& input : inputs) {
    // One tool with a text field, one with a number and one without fields, so each input meets
    // different reading rules. The results are dropped because the loop only asks that each call
    // returns.
    for (const char* tool : {"open_app", "set_volume", "read_aloud"}) {
      (void)VoiceRouterAPI::command(tool, input, {});
    }
  }
  auto repaired = VoiceRouterAPI::command("open_app",
                                          "{\"name\": \"Sl\xC3\x28"
                                          "ck\"}",
                                          {});
  // \xC3 starts a two-byte sequence that "(" cannot continue. The call is still read, and the name
  // that comes out must be valid UTF-8.
  ASSERT_TRUE(repaired);
  EXPECT_TRUE(text::isValidUTF8(std::get<OpenApp>(*repaired).name));
}

// ---- The request body --------------------------------------------------------------------------

std::string goldenPath(std::string_view name) {
  // Lies in the source tree, so a run that writes golden files changes the checkout itself.
  return std::string(KELVO_SOURCE_DIR) + "/tests/Voice/golden/" + std::string(name);
}

TEST(VoiceRouter, BodiesMatchTheGoldenFiles) {
  struct Case {
    const char* file;
    std::optional<std::string> frontApp;
    bool thinking;
    std::size_t keys;
  };
  // A body without thinking has one top-level member more than a body with it. The front app,
  // whether present, absent or empty, does not change the count.
  const Case cases[] = {
      {"body-thinking-slack.json", "Slack", true, 8},
      {"body-no-thinking-slack.json", "Slack", false, 9},
      {"body-no-thinking-no-app.json", std::nullopt, false, 9},
      {"body-thinking-empty-app.json", "", true, 8},
  };
  // Setting the variable to anything, even to nothing, rewrites each file before it is compared.
  // Such a run compares the files with what it has just written, so the changes have to be judged
  // by reading the files.
  const bool write = std::getenv("KELVO_WRITE_GOLDEN") != nullptr;
  for (const Case& c : cases) {
    const auto body = VoiceRouterAPI::body("snap it left", c.frontApp,
                                           {{"tool.b", "B"}, {"audio.a", "A"}}, c.thinking);
    EXPECT_EQ(body.json.objectValue()->size(), c.keys) << c.file;
    if (write) {
      ASSERT_TRUE(files::writeFileAtomically(goldenPath(c.file), body.json.prettyString() + "\n"));
    }
    auto golden = files::readFile(goldenPath(c.file), 1 << 20);
    ASSERT_TRUE(golden) << c.file;
    // Compares parsed values, so indentation and the final newline do not matter.
    EXPECT_EQ(JSONValue::parse(*golden), body.json) << c.file;
  }
  const auto slack = VoiceRouterAPI::body("snap it left", "Slack", {}, false);
  EXPECT_EQ(member(member(slack.json, "messages").arrayValue()->front(), "content"),
            JSONValue("Front app: Slack\nCommand: snap it left"));
  // An empty app name is treated like a missing one: the "Front app" line is left out.
  const auto none = VoiceRouterAPI::body("snap it left", "", {}, false);
  EXPECT_EQ(member(member(none.json, "messages").arrayValue()->front(), "content"),
            JSONValue("Command: snap it left"));
}

TEST(VoiceRouter, PromptsAreTheFixedTexts) {
  const char* sentences[] = {
      "You turn one spoken command into tool calls for Kelvo, a Mac utility.",
      "The text comes from speech recognition: expect misheard words, missing punctuation and "
      "filler, and read it for what the person meant.",
      "Call every tool the request needs, in the order it was said, all in this one reply: Kelvo "
      "runs them one after another, so \"open Slack and snap it left\" is open_app, then "
      "snap_window (Kelvo waits for Slack to come to the front).",
      "\"This window\", \"it\" and \"this\" mean the front window or front app.",
      "Pass app names as the person would write them, fixing obvious mishearings (\"open "
      "lenear\" means Linear).",
      "\"Mute everything\" means mute the sound and every microphone.",
      "Never ask a question back.",
      "If no tool fits and it's a question you can answer from what you know (a fact, a quick "
      "explanation, an idea, a short line of writing), answer it yourself in one or two short "
      "sentences meant to be read aloud: plain words, no lists, no markdown.",
      "If it needs today's information (weather, news, scores, prices), call web_search.",
      "Otherwise reply with at most eight words saying what you can't do.",
  };
  // The sentences are joined by single spaces with none at either end, and the prompt must equal
  // the result character for character. A change of wording has to be made in both places.
  std::string joined;
  for (const char* sentence : sentences)
    joined += (joined.empty() ? "" : " ") + std::string(sentence);
  EXPECT_EQ(VoiceRouterAPI::systemPrompt, joined);

  const std::string instructions(VoiceRouterAPI::onDeviceInstructions);
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Each round cuts one line and moves past its newline. The text after the last newline is added
  // after the loop, so "a\nb" gives two lines.
  for (std::size_t end; (end = instructions.find('\n', start)) != std::string::npos;
       start = end + 1) {
    lines.push_back(instructions.substr(start, end - start));
  }
  lines.push_back(instructions.substr(start));
  ASSERT_EQ(lines.size(), 19u);
  // The pair of checks means exactly three spaces before the bracket on these lines: three are
  // found, four are not.
  for (std::size_t i : {5u, 9u, 10u, 14u}) {
    EXPECT_NE(lines[i].find("   ("), std::string::npos) << i;
    EXPECT_EQ(lines[i].find("    ("), std::string::npos) << i;
  }
  EXPECT_EQ(lines[15], "find <words>     (search Kelvo's screenshots, copies and files)");
  EXPECT_EQ(lines[18], "Reply with the command lines only. If nothing fits, reply with: none");
  // The request goes in untrimmed: the second space after the colon is the transcript's own.
  EXPECT_EQ(VoiceRouterAPI::onDevicePrompt(" Open Slack "), "Request:  Open Slack ");
}

// ---- Redaction ---------------------------------------------------------------------------------

TEST(VoiceRouter, TheTranscriptLeavesRedactedAndToolInputsComeBackRestored) {
  const auto body = VoiceRouterAPI::body(
      "email sam@example.com my card 4111 1111 1111 1111 and open Slack", "Mail", {}, true);
  const std::string sent = body.json.encoded();
  EXPECT_NE(sent.find("[EMAIL_1]"), std::string::npos);
  EXPECT_NE(sent.find("[CARD_1]"), std::string::npos);
  EXPECT_EQ(sent.find("sam@example.com"), std::string::npos);
  // Searching for one block of the card number also catches a number that was only partly
  // replaced.
  EXPECT_EQ(sent.find("1111"), std::string::npos);
  EXPECT_EQ(body.redaction.values().at("[EMAIL_1]"), "sam@example.com");

  // The redaction made with the body has to be passed back, as it alone maps the placeholders to
  // their values.
  auto email = VoiceRouterAPI::command(
      "draft_email", R"({"to": "[EMAIL_1]", "body": "Card: [CARD_1]"})", {}, &body.redaction);
  ASSERT_TRUE(email);
  EXPECT_EQ(std::get<Email>(*email).to, "sam@example.com");
  EXPECT_EQ(std::get<Email>(*email).body, "Card: 4111 1111 1111 1111");
  // Without the redaction nothing is restored.
  auto plain = VoiceRouterAPI::command("draft_email", R"({"to": "[EMAIL_1]", "body": "x"})", {});
  EXPECT_EQ(std::get<Email>(*plain).to, "[EMAIL_1]");

  // The limits and the address test judge the restored text.
  const ReversibleRedaction site("open sam@example.com");
  ASSERT_EQ(site.text(), "open [EMAIL_1]");
  // The bare placeholder is no site, so the same input is refused without the redaction and
  // accepted with it.
  EXPECT_FALSE(VoiceRouterAPI::command("open_website", R"({"site": "[EMAIL_1]"})", {}));
  EXPECT_EQ(VoiceRouterAPI::command("open_website", R"({"site": "[EMAIL_1]"})", {}, &site),
            VoiceCommand(OpenSite{"sam@example.com"}));
  // 190 + 12 = 202 characters once restored, too long for a destination, while the nine characters
  // of the placeholder pass.
  const std::string far = std::string(190, 'a') + "@example.com";
  const ReversibleRedaction directions(far);
  EXPECT_EQ(VoiceRouterAPI::command("directions", R"({"destination": "[EMAIL_1]"})", {}),
            VoiceCommand(Directions{"[EMAIL_1]"}));
  EXPECT_FALSE(
      VoiceRouterAPI::command("directions", R"({"destination": "[EMAIL_1]"})", {}, &directions));
}

// The hosted route end to end against a local stand-in of the service: what leaves is
// redacted, and the streamed tool calls come back as commands with the values restored.
TEST(VoiceRouter, HostedRouteThroughALocalService) {
  const auto body =
      VoiceRouterAPI::body("mail sam@example.com saying hi, then mute", std::nullopt, {}, false);
  // The first call's input arrives in two pieces, cut after the comma, and is valid JSON only when
  // joined. The index ties each piece to its call.
  const std::vector<std::string> events = {
      R"({"type":"content_block_start","index":0,"content_block":{"type":"tool_use","id":"t1","name":"draft_email","input":{}}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":"{\"to\": \"[EMAIL_1]\","}})",
      R"({"type":"content_block_delta","index":0,"delta":{"type":"input_json_delta","partial_json":" \"body\": \"hi\"}"}})",
      R"({"type":"content_block_stop","index":0})",
      R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"t2","name":"set_mute","input":{}}})",
      R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"target\": \"sound\", \"muted\": true}"}})",
      R"({"type":"content_block_stop","index":1})",
      R"({"type":"message_delta","delta":{"stop_reason":"tool_use"}})",
  };
  std::string stream;
  // In an event stream a blank line ends each event, hence the two newlines.
  for (const std::string& e : events) stream += "data: " + e + "\n\n";
  // The handler reads `stream` by reference on each request, so the string is declared first and
  // must not change afterwards.
  test::LoopbackHttpServer server([&](const test::HttpExchange&) {
    return test::HttpReply{200, stream, {{"content-type", "text/event-stream"}}};
  });
  ClaudeStreamer::Service service;
  service.base = server.baseURL();
  service.client = std::make_shared<http::CurlClient>();
  auto answer = ClaudeStreamer::toolEvents("sk-test", *body.json.objectValue(),
                                           VoiceRouterAPI::model, 30, service);
  std::vector<VoiceCommand> commands;
  // Runs until the stream has no more events. Events other than tool calls are passed over, and a
  // call that does not read as a command is skipped, so a missing command shows up only in the
  // comparison below.
  while (auto event = answer.next()) {
    if (const auto* use = std::get_if<ToolUse>(&*event)) {
      if (auto c = VoiceRouterAPI::command(use->name, use->input, {}, &body.redaction)) {
        commands.push_back(*c);
      }
    }
  }
  const std::vector<VoiceCommand> expected = {Email{"sam@example.com", std::nullopt, "hi"},
                                              Mute{VoiceMuteTarget::sound, true}};
  EXPECT_EQ(commands, expected);
  const auto received = server.received();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].body.find("sam@example.com"), std::string::npos);
  // The body that arrived equals the one built above, so sending neither adds to it nor changes
  // it.
  EXPECT_EQ(JSONValue::parse(received[0].body), body.json);
}

// ---- The on-device route -----------------------------------------------------------------------

VoiceMatcher matcher() {
  // Two apps, one action, a fixed clock and UTC, so the readings depend neither on the machine nor
  // on the time of the run.
  return VoiceMatcher(
      {{"Safari", {}, std::nullopt, true}, {"Notes", {}, std::nullopt, false}},
      {{"tool.clearClipboard", "Clear Clipboard"}}, [] { return Date{1797336000}; },
      calendar::TimeZone::utc());
}

TEST(VoiceRouter, OnDeviceRepliesReadThroughTheGrammar) {
  const VoiceMatcher m = matcher();
  EXPECT_TRUE(VoiceRouterAPI::commands("none", m, true).empty());
  EXPECT_TRUE(VoiceRouterAPI::commands("", m, true).empty());
  // The word for "nothing fits" is recognised despite a list dash, a capital and a full stop.
  EXPECT_TRUE(VoiceRouterAPI::commands(" - None.", m, true).empty());
  // An app the matcher does not know, and no known site either.
  EXPECT_EQ(VoiceRouterAPI::commands("- Open Zephyrine.", m, true),
            std::vector<VoiceCommand>{OpenApp{"Zephyrine"}});
  // The last argument decides about apps the matcher does not know: with true the name is taken as
  // spoken, with false the line gives nothing.
  EXPECT_TRUE(VoiceRouterAPI::commands("- Open Zephyrine.", m, false).empty());
  EXPECT_EQ(VoiceRouterAPI::commands("\"open Safari\"", m, false),
            std::vector<VoiceCommand>{OpenApp{"Safari"}});
  // The verb is read in any case, while the name keeps the capitals of the reply.
  EXPECT_EQ(VoiceRouterAPI::commands("QUIT Figma", m, true),
            std::vector<VoiceCommand>{QuitApp{"Figma"}});
  // Words ahead of the verb that the normal form drops: the name is what follows "open".
  EXPECT_EQ(VoiceRouterAPI::commands("Ok open Zephyrine", m, true),
            std::vector<VoiceCommand>{OpenApp{"Zephyrine"}});
  EXPECT_EQ(VoiceRouterAPI::commands("Please, OPEN Qwerty Zed", m, true),
            std::vector<VoiceCommand>{OpenApp{"Qwerty Zed"}});
  // "open" must be a word of its own; the end of "reopen" does not count.
  EXPECT_EQ(VoiceRouterAPI::commands("Ok, reopen Zed", m, true), std::vector<VoiceCommand>{});

  // Seven lines, every kind of line break: only the first six are read.
  const std::string seven =
      "open Notes\r\nmute\rlock screen\x0Bvolume 40\x0C\xE2\x80\xA8unmute\n\nopen clipboard\n"
      "open Safari";
  // The breaks are CR LF, CR, vertical tab, form feed, U+2028 and LF. The empty lines between form
  // feed and U+2028 and between the two LFs do not count towards the six, so "open clipboard" is
  // the sixth line and "open Safari" is left out.
  const auto read = VoiceRouterAPI::commands(seven, m, false);
  ASSERT_EQ(read.size(), 6u);
  EXPECT_EQ(read.front(), VoiceCommand(OpenApp{"Notes"}));
  EXPECT_EQ(read[3], VoiceCommand(Volume{40}));
  EXPECT_EQ(read.back(), VoiceCommand(Open{VoiceSection::clipboard}));
  // Lines of bytes that are no text give nothing, and the rest still reads.
  EXPECT_EQ(VoiceRouterAPI::commands("\xFF\xFE\nopen Notes", m, true),
            std::vector<VoiceCommand>{OpenApp{"Notes"}});
}

}  // namespace
}  // namespace kelvo
