#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AI/KelvoBridgeTools.h"
#include "AI/KelvoDataReader.h"
#include "Clips.h"
#include "Platform/Files.h"
#include "Platform/Regex.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Platform/Text.h"
#include "Redactor.h"
#include "Stores/ClipStore.h"
#include "support/McpSession.h"
#include "support/SampleData.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::TempDir;

constexpr const char* notRunningReadTools =
    "Kelvo isn't running, or Kelvo Bridge is turned off in Settings → AI.";

// The handlers read the user's zone from $TZ; each test that depends on it sets it and
// puts the old value back.
class ScopedTZ {
 public:
  explicit ScopedTZ(const char* zone) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", zone, 1);
  }
  ~ScopedTZ() {
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
  }

 private:
  std::optional<std::string> old_;
};

class ReadToolsTest : public ::testing::Test {
 protected:
  void fill(const JSONValue& description) { test::fillSampleData(dir.path(), description); }

  MCPToolResult run(const MCPTool& tool, const JSONValue& args) { return tool.handler(args); }
  MCPToolResult search(const JSONValue& args) {
    return run(KelvoBridge::searchScreenshots(reader, config), args);
  }
  MCPToolResult clips(const JSONValue& args) {
    return run(KelvoBridge::recentClipboard(reader, config), args);
  }
  MCPToolResult snippets(const JSONValue& args) {
    return run(KelvoBridge::getSnippets(reader, config), args);
  }

  // Every success has its structured object pretty-printed as its text.
  static const JSONValue& structured(const MCPToolResult& r) {
    EXPECT_FALSE(r.isError) << r.text;
    EXPECT_TRUE(r.structured && r.structured->isObject());
    EXPECT_EQ(r.text, r.structured ? r.structured->prettyString() : "");
    static const JSONValue none;
    return r.structured ? *r.structured : none;
  }

  static std::vector<std::string> titles(const MCPToolResult& r) {
    std::vector<std::string> out;
    for (const auto& s : *structured(r)["screenshots"]->arrayValue()) {
      out.push_back(*s["title"]->stringValue());
    }
    return out;
  }

  TempDir dir;
  std::shared_ptr<KelvoDataReader> reader = std::make_shared<KelvoDataReader>(dir.path());
  BridgeConfig settings;
  std::optional<BridgeSettings> refused;  // settings that give no switches
  KelvoBridge::ConfigProvider config = [this] { return refused.value_or(settings); };
};

TEST_F(ReadToolsTest, SwitchesRefuseBeforeAnyArgumentIsRead) {
  fill(test::defaultSampleDescription());
  const JSONValue badDates = JSONValue::object({{"from", "nonsense"}, {"limit", "x"}});
  struct Case {
    BridgeSettings settings;
    std::string screenshots, clipboard, snippets;  // empty: the tool answers
  };
  BridgeConfig off;
  off.enabled = false;
  BridgeConfig noShots;
  noShots.screenshots = false;
  BridgeConfig noClips;
  noClips.clipboard = false;
  BridgeConfig noWrites;
  noWrites.writeTools = false;
  const std::string theirs =
      "Kelvo's data can't be read right now: Kelvo's data folder belongs to another user.";
  std::vector<Case> cases = {
      {off, notRunningReadTools, notRunningReadTools, notRunningReadTools},
      {noShots, "Screenshot search is turned off in Kelvo → Settings → AI.", "", ""},
      {noClips, "", "Clipboard access is turned off in Kelvo → Settings → AI.",
       "Snippets are turned off in Kelvo → Settings → AI."},
      {noWrites, "", "", ""},
      {BridgeSettings::unreadableFile(), std::string(BridgeConfig::unreadableSentence),
       std::string(BridgeConfig::unreadableSentence),
       std::string(BridgeConfig::unreadableSentence)},
      {BridgeSettings::unreadableFolder("Kelvo's data folder belongs to another user"), theirs,
       theirs, theirs},
  };
  for (const auto& c : cases) {
    refused.reset();
    if (c.settings.switches) {
      settings = *c.settings.switches;
    } else {
      refused = c.settings;
    }
    auto expect = [](const MCPToolResult& r, const std::string& refusal) {
      if (refusal.empty()) {
        EXPECT_FALSE(r.isError) << r.text;
      } else {
        EXPECT_EQ(r, MCPToolResult::error(refusal));
      }
    };
    // With the switch on, the bad date is what search_screenshots complains about.
    auto shots = search(badDates);
    if (c.screenshots.empty()) {
      EXPECT_EQ(shots, MCPToolResult::error("Couldn't read `from`. Use YYYY-MM-DD."));
    } else {
      EXPECT_EQ(shots, MCPToolResult::error(c.screenshots));
    }
    expect(clips(badDates), c.clipboard);
    expect(snippets(badDates), c.snippets);
  }
}

// A filter of the wrong type is refused rather than dropped, so an answer never passes for a
// filtered one; null counts as absent. Arguments that are no object are refused before any
// handler runs.
TEST_F(ReadToolsTest, ArgumentsOfTheWrongTypeAreRefused) {
  fill(test::defaultSampleDescription());
  struct Case {
    std::function<MCPToolResult(const JSONValue&)> tool;
    JSONValue args;
    std::string error;  // empty: the tool answers
  };
  auto checked = [this](MCPTool tool) {
    return [tool = KelvoBridge::checkingArguments(std::move(tool))](const JSONValue& args) {
      return tool.handler(args);
    };
  };
  auto shots = checked(KelvoBridge::searchScreenshots(reader, config));
  auto clipTool = checked(KelvoBridge::recentClipboard(reader, config));
  auto snippetTool = checked(KelvoBridge::getSnippets(reader, config));
  const std::string notObject = "Couldn't read `arguments`. Use a JSON object.";
  const std::vector<Case> cases = {
      {shots, JSONValue::object({{"query", 5}}), "Couldn't read `query`. Use a string."},
      {shots, JSONValue::object({{"app", true}}), "Couldn't read `app`. Use a string."},
      {shots, JSONValue::object({{"client", JSONValue::array({"Acme"})}}),
       "Couldn't read `client`. Use a string."},
      {shots, JSONValue::object({{"query", nullptr}, {"app", nullptr}, {"limit", "5"}}), ""},
      {clipTool, JSONValue::object({{"query", JSONValue::object({})}}),
       "Couldn't read `query`. Use a string."},
      {snippetTool, JSONValue::object({{"query", 1}}), "Couldn't read `query`. Use a string."},
      {shots, JSONValue::array({}), notObject},
      {clipTool, JSONValue("limit"), notObject},
      {snippetTool, JSONValue(3), notObject},
      {snippetTool, JSONValue(), ""},
  };
  for (const auto& c : cases) {
    const MCPToolResult r = c.tool(c.args);
    if (c.error.empty()) {
      EXPECT_FALSE(r.isError) << c.args.jsonString() << ": " << r.text;
    } else {
      EXPECT_EQ(r, MCPToolResult::error(c.error)) << c.args.jsonString();
    }
  }
}

TEST_F(ReadToolsTest, LimitIsAWholeNumberFromOneToFifty) {
  JSONValue::Array shots;
  for (int i = 0; i < 60; ++i) {
    shots.push_back(JSONValue::object(
        {{"name", "s" + std::to_string(i) + ".png"}, {"taken_at", "2024-01-01T00:00:00Z"}}));
  }
  fill(JSONValue::object({{"screenshots", JSONValue(shots)}}));
  struct Case {
    JSONValue limit;
    double count;
  };
  std::vector<Case> cases = {{0, 1},        {-5, 1},     {500, 50}, {3.9, 3},         {"5", 10},
                             {nullptr, 10}, {1e300, 10}, {50, 50},  {JSONValue(), 10}};
  for (const auto& c : cases) {
    auto r = search(JSONValue::object({{"limit", c.limit}}));
    EXPECT_EQ(*structured(r)["count"], JSONValue(c.count)) << c.limit.jsonString();
    EXPECT_EQ(structured(r)["screenshots"]->arrayValue()->size(), static_cast<size_t>(c.count));
  }
  EXPECT_EQ(*structured(search(JSONValue::array({})))["count"], JSONValue(10));
}

TEST_F(ReadToolsTest, DatesAreDaysInTheUsersZone) {
  ScopedTZ berlin("Europe/Berlin");
  fill(test::defaultSampleDescription());  // "Call back" at 23:59 on 1 May, standup at 0:00
  struct Case {
    JSONValue args;
    std::vector<std::string> titles;
    std::string error;
  };
  const std::string fromError = "Couldn't read `from`. Use YYYY-MM-DD.";
  const std::string toError = "Couldn't read `to`. Use YYYY-MM-DD.";
  std::vector<Case> cases = {
      {JSONValue::object({{"from", "2024-05-01"}, {"to", "2024-05-01"}}),
       {"Call Anna back at [PHONE]"},
       ""},
      {JSONValue::object({{"from", " 2024-05-02\t"}}), {"Standup notes"}, ""},
      {JSONValue::object({{"from", "2024-05-01T21:59:00Z"}, {"to", "2024-05-01T21:59:00.001Z"}}),
       {"Call Anna back at [PHONE]"},
       ""},
      {JSONValue::object({{"to", "2024-05-01T23:59:00+02:00"}}),  // exclusive
       {"Build failure", "Invoice 2024-031 from Acme"},
       ""},
      {JSONValue::object({{"from", "2024-04-31"}, {"to", "2024-05-01"}}),  // 31 April rolls over
       {"Call Anna back at [PHONE]"},
       ""},
      {JSONValue::object({{"from", nullptr}}),
       {"Standup notes", "Call Anna back at [PHONE]", "Build failure",
        "Invoice 2024-031 from Acme"},
       ""},
      // A filter of the wrong type is refused, never dropped.
      {JSONValue::object({{"from", 5}}), {}, fromError},
      {JSONValue::object({{"to", JSONValue::array({"2024-05-01"})}}), {}, toError},
      {JSONValue::object({{"from", "2024-5-1"}}), {}, fromError},
      {JSONValue::object({{"from", ""}}), {}, fromError},
      {JSONValue::object({{"from", "   "}}), {}, fromError},
      {JSONValue::object({{"from", "2024-05-01T10:00:00"}}), {}, fromError},  // no zone
      {JSONValue::object({{"from", "bad"}, {"to", "bad"}}), {}, fromError},
      {JSONValue::object({{"to", "2024/05/01"}}), {}, toError},
  };
  for (const auto& c : cases) {
    auto r = search(c.args);
    if (c.error.empty()) {
      EXPECT_EQ(titles(r), c.titles) << c.args.jsonString();
    } else {
      EXPECT_EQ(r, MCPToolResult::error(c.error)) << c.args.jsonString();
    }
  }
}

TEST_F(ReadToolsTest, ScreenshotObjectsAndRedaction) {
  fill(test::defaultSampleDescription());
  auto r = search(JSONValue::object({{"query", "anna"}}));
  JSONValue expected = JSONValue::object({
      {"count", 1},
      {"redacted", true},
      {"screenshots", JSONValue::array({JSONValue::object({
                          {"id", 3},
                          {"title", "Call Anna back at [PHONE]"},
                          {"path", dir.path() + "/Screenshots/Call back.png"},
                          {"taken_at", "2024-05-01T21:59:00Z"},
                          {"text", "Anna: please call me back about the invoice"},
                          {"app", "Messages"},
                          {"client", "Acme"},
                      })})},
  });
  EXPECT_EQ(structured(r), expected);

  settings.redact = false;
  auto raw = structured(search(JSONValue::object({{"query", "anna"}})));
  EXPECT_EQ(*raw["redacted"], JSONValue(false));
  EXPECT_EQ(*(*raw["screenshots"]->arrayValue())[0]["title"],
            JSONValue("Call Anna back at +49 30 1234567"));

  auto invoice =
      structured(search(JSONValue::object({{"query", "invoice 2024"}, {"app", "SAFARI"}})));
  ASSERT_EQ(*invoice["count"], JSONValue(1));
  const JSONValue& shot = (*invoice["screenshots"]->arrayValue())[0];
  EXPECT_EQ(*shot["tags"], JSONValue::array({"invoice", "finance"}));
  EXPECT_EQ(shot["summary"], nullptr);
  EXPECT_EQ(shot["contains_sensitive_info"], nullptr);
}

// Every field that says something about the user passes the redactor, a path as a whole, and
// a path that holds nothing sensitive stays as it is.
TEST_F(ReadToolsTest, EveryFieldPassesTheRedactor) {
  fill(JSONValue::object({
      {"screenshots",
       JSONValue::array({
           JSONValue::object({{"name", "Call +49 30 1234567.png"},
                              {"taken_at", "2024-01-02T00:00:00Z"},
                              {"app", "Mail – bob@example.com"},
                              {"client", "Acme (555) 123-4567"},
                              {"tags", JSONValue::array({"gate code 4821", "plain"})}}),
           JSONValue::object({{"name", "Plain name.png"}, {"taken_at", "2024-01-01T00:00:00Z"}}),
       })},
      {"clips", JSONValue::array({JSONValue::object({{"text", "hello"},
                                                     {"source_app", "Chat with ann@example.org"},
                                                     {"copied_at", "2024-01-01T00:00:00Z"}})})},
  }));
  const std::string folder = dir.path() + "/Screenshots/";
  auto shots = *structured(search(JSONValue::object({})))["screenshots"]->arrayValue();
  ASSERT_EQ(shots.size(), 2u);
  EXPECT_EQ(*shots[0]["path"], JSONValue(folder + "Call [PHONE].png"));
  EXPECT_EQ(*shots[0]["app"], JSONValue("Mail – [EMAIL]"));
  EXPECT_EQ(*shots[0]["client"], JSONValue("Acme [PHONE]"));
  EXPECT_EQ(*shots[0]["tags"], JSONValue::array({"gate code [CODE]", "plain"}));
  EXPECT_EQ(*shots[1]["path"], JSONValue(folder + "Plain name.png"));
  auto item = (*structured(clips(JSONValue::object({})))["items"]->arrayValue())[0];
  EXPECT_EQ(*item["source_app"], JSONValue("Chat with [EMAIL]"));

  settings.redact = false;
  auto raw = *structured(search(JSONValue::object({})))["screenshots"]->arrayValue();
  EXPECT_EQ(*raw[0]["path"], JSONValue(folder + "Call +49 30 1234567.png"));
  EXPECT_EQ(*raw[0]["app"], JSONValue("Mail – bob@example.com"));
}

// The folders of a path are as much the user's words as its file name.
TEST_F(ReadToolsTest, HiddenValuesInFoldersOfAPathAreRedacted) {
  struct Case {
    std::string name;  // below the screenshot folder
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"quill.hart@foldhost.com/plain six.png", "[EMAIL]/plain six.png"},
      {"quill.hart@foldhost.com (617) 384-9173/plain six.png", "[EMAIL] [PHONE]/plain six.png"},
      {"Cards/4111 1111 1111 1111/deep/plain.png", "Cards/[CARD]/deep/plain.png"},
      // A card beside more digits: its expiry, a quantity, one more digit; an account number
      // whose digits stay.
      {"Cards/4532 0151 1283 0366 12-27/scan.png", "Cards/[CARD] 12-27/scan.png"},
      {"Orders/qty 2 4834 0799 8740 3241.png", "Orders/qty 2 [CARD].png"},
      {"4532015112830366 1.png", "[CARD] 1.png"},
      // Numbers on both sides of a card: a quantity and an expiry, a phone number.
      {"Orders/12345 4532 0151 1283 0366 12-27 123.png", "Orders/12345 [CARD] 12-27 123.png"},
      {"call +1 415 555 0199 4532 0151 1283 0366.png", "call [PHONE] [CARD].png"},
      {"Bank/DE89 3704 0044 0532 0130 00.png", "Bank/DE89 3704 0044 0532 0130 00.png"},
      {"Plain folder/plain.png", "Plain folder/plain.png"},
  };
  JSONValue::Array shots;
  int day = 19;
  for (const auto& c : cases) {
    shots.push_back(JSONValue::object(
        {{"name", c.name}, {"taken_at", "2024-01-" + std::to_string(day--) + "T00:00:00Z"}}));
  }
  fill(JSONValue::object({{"screenshots", JSONValue(shots)}}));
  const std::string folder = dir.path() + "/Screenshots/";
  for (bool redact : {true, false}) {
    settings.redact = redact;
    auto sent = *structured(search(JSONValue::object({})))["screenshots"]->arrayValue();
    ASSERT_EQ(sent.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      EXPECT_EQ(*sent[i]["path"], JSONValue(folder + (redact ? cases[i].shown : cases[i].name)))
          << cases[i].name;
    }
  }
}

TEST_F(ReadToolsTest, TextsAreRedactedBeforeTheyAreCut) {
  // A card number that straddles the cut: cutting first would send its first digits out.
  const std::string card = "4111 1111 1111 1111";
  std::string ocr = std::string(1490, 'a') + " " + card + " tail";
  std::string clipText = std::string(1990, 'b') + " " + card + " tail";
  fill(JSONValue::object({
      {"screenshots", JSONValue::array({JSONValue::object({{"name", "card.png"},
                                                           {"taken_at", "2024-01-01T00:00:00Z"},
                                                           {"text", ocr},
                                                           {"summary", "card " + card},
                                                           {"sensitive", true}})})},
      {"clips", JSONValue::array({JSONValue::object(
                    {{"text", clipText}, {"copied_at", "2024-01-01T00:00:00Z"}})})},
  }));
  auto shot = (*structured(search(JSONValue::object({})))["screenshots"]->arrayValue())[0];
  std::string text = *shot["text"]->stringValue();
  EXPECT_EQ(text.find("4111"), std::string::npos);
  EXPECT_TRUE(text == std::string(1490, 'a') + " [CARD] ta") << text.substr(1480);
  EXPECT_EQ(*shot["summary"], JSONValue("card [CARD]"));
  EXPECT_EQ(*shot["contains_sensitive_info"], JSONValue(true));

  auto item = (*structured(clips(JSONValue::object({})))["items"]->arrayValue())[0];
  std::string clip = *item["text"]->stringValue();
  EXPECT_EQ(clip.find("4111"), std::string::npos);
  EXPECT_TRUE(clip == std::string(1990, 'b') + " [CARD] ta") << clip.substr(1980);

  // A placeholder that the cut would split is left out whole.
  fill(JSONValue::object({{"clips", JSONValue::array({JSONValue::object(
                                        {{"text", std::string(1995, 'c') + " " + card + " end"},
                                         {"copied_at", "2024-02-01T00:00:00Z"}})})}}));
  auto straddling = (*structured(clips(JSONValue::object({})))["items"]->arrayValue())[0];
  EXPECT_EQ(*straddling["text"], JSONValue(std::string(1995, 'c') + " "));

  // A card between other numbers, in a clip far longer than what is sent.
  fill(JSONValue::object(
      {{"clips", JSONValue::array({JSONValue::object(
                     {{"text", "Order 123456 " + card + " 12/27 123 " + std::string(100'000, 'd')},
                      {"copied_at", "2024-03-01T00:00:00Z"}})})}}));
  auto between = (*structured(clips(JSONValue::object({})))["items"]->arrayValue())[0];
  EXPECT_TRUE(between["text"]->stringValue()->starts_with("Order 123456 [CARD] 12/27 123 ddd"))
      << between["text"]->stringValue()->substr(0, 40);

  // Without redaction the cut alone applies, counted in characters.
  settings.redact = false;
  auto rawShot = (*structured(search(JSONValue::object({})))["screenshots"]->arrayValue())[0];
  EXPECT_EQ(text::graphemeCount(*rawShot["text"]->stringValue()), 1500u);
}

// A copy recorded without its app, then copied again from a known app: the app's name finds the
// clip whether the tool searches the stored index or the shown one.
TEST_F(ReadToolsTest, ASourceAppFilledInByARepeatIsSearchedWithAndWithoutRedaction) {
  {
    ClipStore store(files::join(dir.path(), "clipboard.sqlite"));
    const std::vector<ClipContent> copied{{"public.utf8-plain-text", "meeting notes"}};
    store.add(copied, ClipKind::text, "meeting notes", "meeting notes", std::nullopt, std::nullopt,
              0, 0, std::nullopt, 100);
    store.add(copied, ClipKind::text, "meeting notes", "meeting notes", "Quillpad", "org.quillpad",
              0, 0, std::nullopt, 200);
  }
  for (bool redact : {false, true}) {
    SCOPED_TRACE(redact ? "redacted" : "not redacted");
    settings.redact = redact;
    EXPECT_EQ(*structured(clips(JSONValue::object({{"query", "Quillpad"}})))["count"],
              JSONValue(1));
  }
}

TEST_F(ReadToolsTest, ClipAndSnippetObjects) {
  fill(JSONValue::object({
      {"clips", JSONValue::array({
                    JSONValue::object({{"text", ""},
                                       {"title", "Image 640×480"},
                                       {"kind", "image"},
                                       {"copied_at", "2024-01-01T00:00:00Z"},
                                       {"pinned", true}}),
                    JSONValue::object({{"text", "call +49 30 1234567"},
                                       {"source_app", "Notes"},
                                       {"copied_at", "2024-01-02T00:00:00.5Z"}}),
                })},
      {"snippets", JSONValue::array({
                       JSONValue::object({{"name", "Wi-Fi"},
                                          {"keyword", ";wifi"},
                                          {"body", "Network {ssid}: {date}, phone +49 30 1234567"},
                                          {"use_count", 2}}),
                       JSONValue::object({{"name", "Plain"}, {"body", "no fields"}}),
                   })},
  }));
  EXPECT_EQ(structured(clips(JSONValue::object({}))),
            JSONValue::object({
                {"count", 2},
                {"redacted", true},
                {"items", JSONValue::array({
                              JSONValue::object({{"kind", "text"},
                                                 {"text", "call [PHONE]"},
                                                 {"copied_at", "2024-01-02T00:00:00Z"},
                                                 {"source_app", "Notes"}}),
                              JSONValue::object({{"kind", "image"},
                                                 {"text", "Image 640×480"},
                                                 {"copied_at", "2024-01-01T00:00:00Z"},
                                                 {"pinned", true}}),
                          })},
            }));
  EXPECT_EQ(
      structured(snippets(JSONValue::object({{"query", " \t"}}))),
      JSONValue::object({
          {"count", 2},
          {"redacted", true},
          {"snippets", JSONValue::array({
                           JSONValue::object({{"id", 1},
                                              {"name", "Wi-Fi"},
                                              {"keyword", ";wifi"},
                                              {"body", "Network {ssid}: {date}, phone [PHONE]"},
                                              {"fields", JSONValue::array({"ssid"})}}),
                           JSONValue::object({{"id", 2},
                                              {"name", "Plain"},
                                              {"body", "no fields"},
                                              {"fields", JSONValue::array({})}}),
                       })},
      }));
  EXPECT_EQ(*structured(snippets(JSONValue::object({{"query", "WIFI"}})))["count"], JSONValue(1));
}

// Values written with typographic twins or in the other shapes people write them in go out
// hidden, and the words of a copied sign-in form go out as they are.
TEST_F(ReadToolsTest, ClipsOfEveryWrittenShapeAreRedacted) {
  struct Row {
    std::string text;
    std::string shown;
  };
  const std::vector<Row> rows = {
      {"card 4111\u20091111\u20091111\u20091111", "card [CARD]"},
      {"call +1 415 555\u22120199", "call [PHONE]"},
      {"mail jane\uFE6Bexample\u3002com", "mail [EMAIL]"},
      {"card 4111.1111.1111.1111", "card [CARD]"},
      {"https://x.example/c?tel=%2B1+353+393+0782", "https://x.example/c?tel=[PHONE]"},
      {"the wifi code is Tr0ub4dor", "the wifi code is [SECRET]"},
      {"door code 48\u201329\u201313", "door code [CODE]"},
      {"password: \"correct horse battery staple\"", "password: \"[SECRET]\""},
      {"password:\n\nhunter22", "password:\n\n[SECRET]"},
      {"Password:\nRemember me", "Password:\nRemember me"},
      {"Boarding pass: Zone 3", "Boarding pass: Zone 3"},
      // A card after any number, and a list of cards with their expiries.
      {"PIN 1234 4532 0151 1283 0366", "PIN [CODE] [CARD]"},
      {"Ref 2024 4532 0151 1283 0366 / 1234 4532 0151 1283 0366 123",
       "Ref [CARD] / 1234 [CARD] 123"},
      {"4532 0151 1283 0366 1227 4556 7375 8689 9855 0828", "[CARD] 1227 [CARD] 0828"},
  };
  JSONValue::Array clipList;
  int day = 28;
  for (const Row& row : rows) {
    clipList.push_back(JSONValue::object(
        {{"text", row.text}, {"copied_at", "2024-01-" + std::to_string(day--) + "T00:00:00Z"}}));
  }
  fill(JSONValue::object({{"clips", JSONValue(clipList)}}));
  auto items = *structured(clips(JSONValue::object({{"limit", 50}})))["items"]->arrayValue();
  ASSERT_EQ(items.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(*items[i]["text"], JSONValue(rows[i].shown)) << rows[i].text;
  }
}

// With redaction on, no string of a snippet shows a hidden value: not its name, its keyword,
// its body, nor a field of its body spelt with the value (the fields are those of the body as
// shown). Without redaction all go out as stored.
TEST_F(ReadToolsTest, SnippetsShowNoHiddenValueInAnyField) {
  const std::string token = std::string("gh") + "p_R8tWq2ZkM5yHc7VbN4xLp9FjD3sGa6Ue1Ko0";
  struct Case {
    std::string hidden;  // the value, and a piece of it that must not show
    std::string piece;
    std::string placeholder;  // what shows in its place
    bool quotedFits;  // whether {"value":"…"} is a field as stored (40 characters at most)
  };
  const std::vector<Case> cases = {
      {"4539 1488 0343 6467", "4539", "[CARD]", true},
      {"+1 (415) 555-0199", "555", "[PHONE]", true},
      {"ann.lee@example.org", "ann.lee", "[EMAIL]", true},
      {token, "R8tWq", "[SECRET]", false},
  };
  JSONValue::Array saved;
  for (const auto& c : cases) {
    saved.push_back(JSONValue::object({
        {"name", "about " + c.hidden},
        {"keyword", ";" + c.hidden},
        {"body", "{\"value\":\"" + c.hidden + "\"} and {" + c.hidden + "} for {client}"},
    }));
  }
  fill(JSONValue::object({{"snippets", JSONValue(saved)}}));
  for (bool redact : {true, false}) {
    settings.redact = redact;
    const MCPToolResult answer = snippets(JSONValue::object({}));
    const auto& sent = *structured(answer)["snippets"]->arrayValue();
    ASSERT_EQ(sent.size(), cases.size());
    for (const JSONValue& o : sent) {
      const Case& c = cases.at(static_cast<std::size_t>(*o["id"]->intValue() - 1));
      SCOPED_TRACE(c.hidden);
      const std::string shown = redact ? c.placeholder : c.hidden;
      EXPECT_EQ(*o["name"], JSONValue("about " + shown));
      EXPECT_EQ(*o["keyword"], JSONValue(";" + shown));
      EXPECT_EQ(*o["body"],
                JSONValue("{\"value\":\"" + shown + "\"} and {" + shown + "} for {client}"));
      const JSONValue fields =
          redact || c.quotedFits
              ? JSONValue::array({"\"value\":\"" + shown + "\"", shown, "client"})
              : JSONValue::array({shown, "client"});
      EXPECT_EQ(*o["fields"], fields);
      if (redact) {
        EXPECT_EQ(answer.text.find(c.piece), std::string::npos) << answer.text;
      }
    }
  }
}

// With redaction on, a query matches a snippet's name and keyword as they show, as it does its
// body: a guess at a hidden value finds nothing, what shows is found. Snippets used alike come
// in the order of their names as shown, which does not tell how their hidden values compare.
TEST_F(ReadToolsTest, SnippetQueriesMatchNamesAndKeywordsAsShown) {
  fill(JSONValue::object({{"snippets", JSONValue::array({
                                           JSONValue::object({{"name", "pay 4539 1488 0343 6467"},
                                                              {"keyword", ";ann.lee@example.org"},
                                                              {"body", "plain"}}),
                                           JSONValue::object({{"name", "pay 4111 1111 1111 1111"},
                                                              {"keyword", ";+1 (415) 555-0199"},
                                                              {"body", "plain"}}),
                                       })}}));
  struct Case {
    std::string query;
    std::vector<std::int64_t> shown;   // ids found with redaction on
    std::vector<std::int64_t> stored;  // and off
  };
  const std::vector<Case> cases = {
      {"4539", {}, {1}},        {"1488 0343", {}, {1}}, {"4111", {}, {2}},     {"ann.lee", {}, {1}},
      {"example.org", {}, {1}}, {"555-0199", {}, {2}},  {"CARD", {}, {}},      {"EMAIL", {}, {}},
      {"pay", {1, 2}, {2, 1}},  {"", {1, 2}, {2, 1}},   {";", {1, 2}, {2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    for (bool redact : {true, false}) {
      settings.redact = redact;
      const MCPToolResult answer = snippets(JSONValue::object({{"query", c.query}}));
      std::vector<std::int64_t> ids;
      for (const auto& o : *structured(answer)["snippets"]->arrayValue()) {
        ids.push_back(*o["id"]->intValue());
      }
      EXPECT_EQ(ids, redact ? c.shown : c.stored) << "redact " << redact;
    }
  }
}

// A snippet query is matched with LIKE, whose pattern SQLite takes up to 50,000 bytes: a longer
// one is refused as too long, whatever the characters, and is never taken for a damaged store.
TEST_F(ReadToolsTest, SnippetQueriesTooLongForAPatternSaySo) {
  fill(test::defaultSampleDescription());
  std::string accents;
  for (int i = 0; i < 30'000; ++i) accents += "é";
  struct Case {
    const char* name;
    std::string query;
    bool tooLong;
  };
  const std::vector<Case> cases = {
      {"50,010 bytes", std::string(50'010, 'a'), true},
      {"30,000 two-byte letters", accents, true},
      {"512 KB", std::string(512 * 1024, 'q'), true},
      {"one byte over", std::string(49'999, 'a'), true},
      {"the longest", std::string(49'998, 'a'), false},
      {"the longest, blanks around", " \t" + std::string(49'998, 'a') + "\t ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool redact : {true, false}) {
      settings.redact = redact;
      const MCPToolResult r = snippets(JSONValue::object({{"query", c.query}}));
      if (c.tooLong) {
        EXPECT_EQ(r, MCPToolResult::error("The query is too long."));
      } else {
        EXPECT_EQ(*structured(r)["count"], JSONValue(0));
      }
    }
  }
  // The other tools cut a long query as before.
  EXPECT_FALSE(search(JSONValue::object({{"query", std::string(50'010, 'a')}})).isError);
  EXPECT_FALSE(clips(JSONValue::object({{"query", std::string(50'010, 'a')}})).isError);
}

// Snippet bodies are cut as clip texts are, after redaction, and no read tool answers with
// more than a megabyte: whole entries are left out from the end, and "omitted" counts them.
TEST_F(ReadToolsTest, RepliesAreBounded) {
  const std::string card = "4111 1111 1111 1111";
  std::string wide;
  for (int i = 0; i < 2100; ++i) wide += "👍🏽";  // one character of eight bytes
  JSONValue::Array saved = {
      JSONValue::object(
          {{"name", "first"}, {"body", std::string(1998, 'x') + " " + card}, {"use_count", 9}}),
  };
  for (int i = 0; i < 199; ++i) {
    saved.push_back(JSONValue::object({{"name", "wide " + std::to_string(i)}, {"body", wide}}));
  }
  fill(JSONValue::object({{"snippets", JSONValue(saved)}}));

  auto r = snippets(JSONValue::object({}));
  const JSONValue& result = structured(r);
  const auto& sent = *result["snippets"]->arrayValue();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(*sent[0]["body"], JSONValue(std::string(1998, 'x') + " "));
  EXPECT_EQ(text::graphemeCount(*sent[1]["body"]->stringValue()), 2000u);
  EXPECT_LE(r.text.size(), KelvoBridge::maxReadResultBytes);
  // As many as fit: one more entry of about 16 KB would not have.
  EXPECT_GT(r.text.size(), KelvoBridge::maxReadResultBytes - 16'500);
  EXPECT_EQ(*result["count"], JSONValue(sent.size()));
  ASSERT_TRUE(result["omitted"]);
  EXPECT_EQ(sent.size() + static_cast<std::size_t>(*result["omitted"]->intValue()), 200u);
  EXPECT_LT(sent.size(), 200u);

  // The same bound holds for screenshots and clips of many wide characters.
  JSONValue::Array shotList, clipList;
  for (int i = 0; i < 50; ++i) {
    shotList.push_back(JSONValue::object({{"name", "s" + std::to_string(i) + ".png"},
                                          {"taken_at", "2024-01-01T00:00:00Z"},
                                          {"text", wide + wide},
                                          {"summary", wide + wide + wide}}));
    clipList.push_back(JSONValue::object(
        {{"text", wide + std::to_string(i)}, {"copied_at", "2024-01-01T00:00:00Z"}}));
  }
  fill(JSONValue::object({{"screenshots", JSONValue(shotList)}, {"clips", JSONValue(clipList)}}));
  for (auto answer :
       {search(JSONValue::object({{"limit", 50}})), clips(JSONValue::object({{"limit", 50}}))}) {
    const JSONValue& o = structured(answer);
    EXPECT_LE(answer.text.size(), KelvoBridge::maxReadResultBytes);
    const JSONValue* list = o["screenshots"] ? o["screenshots"] : o["items"];
    const std::size_t omitted =
        o["omitted"] ? static_cast<std::size_t>(*o["omitted"]->intValue()) : 0;
    EXPECT_EQ(list->arrayValue()->size() + omitted, 50u);
    EXPECT_EQ(*o["count"], JSONValue(list->arrayValue()->size()));
  }
}

TEST_F(ReadToolsTest, AnEmptyFolderGivesEmptyResults) {
  for (auto r : {search(JSONValue::object({})), clips(JSONValue::object({})),
                 snippets(JSONValue::object({}))}) {
    EXPECT_EQ(*structured(r)["count"], JSONValue(0));
    EXPECT_EQ(structured(r)["partial"], nullptr) << "a missing store is not busy";
  }
}

// A clip without text whose one-line title joins a password to the line that names it shows
// the title as its text, with the password hidden.
TEST_F(ReadToolsTest, AOneLineTitleHidesWhatItsLinesHide) {
  const std::string title = ClipClassifier::title("Login password:\nPwTitleQ7x9");
  fill(JSONValue::object(
      {{"clips", JSONValue::array({JSONValue::object({{"text", ""},
                                                      {"title", title},
                                                      {"kind", "file"},
                                                      {"copied_at", "2024-01-01T00:00:00Z"}})})}}));
  auto item = (*structured(clips(JSONValue::object({})))["items"]->arrayValue())[0];
  EXPECT_EQ(*item["text"], JSONValue("Login password: \u23CE [SECRET]"));
}

// A store that cannot be read in time is busy, never "nothing found": a read that gets no row
// answers the busy error; one cut short after some rows answers them marked partial; one that
// completes, or a store that is simply missing, is unchanged (see AnEmptyFolderGivesEmptyResults).
TEST(ReadToolsBusyTest, BusyOrCutShortReadsSaySo) {
  using namespace std::chrono_literals;
  const char* const busy = "Kelvo's data is busy right now. Try again in a moment.";
  // Another connection holds the file under an exclusive lock (a rollback journal, so that a
  // reader needs the lock).
  auto lock = [](const std::string& path) {
    sqlite3* holder = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(holder, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE", nullptr, nullptr,
                           nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(holder);
    return holder;
  };
  // Five screenshots from "Mail", the newest, then enough older ones from elsewhere that the
  // search (newest first, by the capture-time index) is still walking them when its deadline,
  // passed before it starts, stops it: the five are read, the rest is not. The app filter runs
  // on the shown app, made with today's rules.
  auto manyOthers = [](const std::string& path) {
    files::removeFile(path);
    for (const auto& side : sqlite::sideFiles(path)) files::removeFile(side);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    const std::string script =
        "CREATE TABLE screenshots(id INTEGER PRIMARY KEY, path TEXT, original_name TEXT, "
        "created_at REAL, app TEXT, client TEXT, tags TEXT, summary TEXT, ocr_text TEXT, "
        "sensitive INTEGER, title TEXT, shown_app TEXT, shown_client TEXT);"
        "CREATE INDEX idx_created ON screenshots(created_at DESC);"
        "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT);"
        "INSERT INTO meta VALUES('shown_version', '" +
        std::to_string(Redactor::rulesVersion) +
        "');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n LIMIT 200000) "
        "INSERT INTO screenshots(id, path, created_at, app, shown_app) SELECT i, 'p' || i, i, "
        "CASE WHEN i > 199995 THEN 'Mail' ELSE 'Other' END, CASE WHEN i > 199995 THEN 'Mail' "
        "ELSE 'Other' END FROM n";
    EXPECT_EQ(sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    return nullptr;
  };
  struct Case {
    const char* name;
    const char* file;
    std::function<sqlite3*(const std::string&)> spoil;  // gives a connection to close after
    std::chrono::milliseconds queryTime;
    const char* tool;
    JSONValue args;
    int partialCount;  // 0: the busy error
  };
  const std::vector<Case> cases = {
      {"screenshots locked", "kelvo.sqlite", lock, 300ms, "search_screenshots",
       JSONValue::object({}), 0},
      {"clips locked", "clipboard.sqlite", lock, 300ms, "recent_clipboard", JSONValue::object({}),
       0},
      {"snippets locked", "clipboard.sqlite", lock, 300ms, "get_snippets", JSONValue::object({}),
       0},
      {"screenshots cut short after some rows", "kelvo.sqlite", manyOthers, 0ms,
       "search_screenshots", JSONValue::object({{"app", "Mail"}}), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::fillSampleData(dir.path(), test::defaultSampleDescription());
    sqlite3* holder = c.spoil(files::join(dir.path(), c.file));
    auto reader = std::make_shared<KelvoDataReader>(dir.path(), c.queryTime);
    KelvoBridge::ConfigProvider config = [] { return BridgeConfig{}; };
    const MCPTool tool =
        std::string(c.tool) == "search_screenshots" ? KelvoBridge::searchScreenshots(reader, config)
        : std::string(c.tool) == "recent_clipboard" ? KelvoBridge::recentClipboard(reader, config)
                                                    : KelvoBridge::getSnippets(reader, config);
    // The wait for the lock, the connection's set-up included, ends at the query time: the
    // lock is let go once the tool has answered, or else long after its query time ran out,
    // when a tool still waiting would get the rows instead of answering busy.
    const auto t0 = std::chrono::steady_clock::now();
    std::mutex answering;
    std::condition_variable answeredChanged;
    bool answered = false;
    std::thread releaser([&] {
      std::unique_lock lock(answering);
      answeredChanged.wait_until(lock, t0 + c.queryTime + 1600ms, [&] { return answered; });
      if (holder != nullptr) sqlite3_close(holder);
    });
    const MCPToolResult result = tool.handler(c.args);
    {
      std::lock_guard lock(answering);
      answered = true;
    }
    answeredChanged.notify_all();
    releaser.join();
    if (c.partialCount == 0) {
      EXPECT_EQ(result, MCPToolResult::error(busy));
    } else {
      ASSERT_FALSE(result.isError) << result.text;
      ASSERT_TRUE((*result.structured)["partial"]) << result.text;
      EXPECT_EQ(*(*result.structured)["partial"], JSONValue(true));
      EXPECT_EQ(*(*result.structured)["count"], JSONValue(c.partialCount));
    }
  }
}

// Over MCP, secrets glued to other scripts, split by invisible characters or kept in any
// field of a clip, screenshot or snippet (the folder of a path, a snippet's name, keyword and
// fields among them) never come back: no run of four letters or digits of one of them is in
// any reply.
TEST(ReadToolsOverMcpTest, PlantedSecretsNeverComeBack) {
  auto repeat = [](std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
  };
  // Credential shapes built from pieces, so that no whole token sits in the source.
  const std::string anthropic = std::string("sk-") + "ant-api03-" + repeat("Qe4_", 6);
  const std::string stripe = std::string("sk_") + "live_" + repeat("v7Rw", 6);
  const std::string github = std::string("gh") + "p_" + repeat("N5mK2z", 6);
  const std::string slack = std::string("xo") + "xb-" + "8842-1930-fkqv";
  const std::string aws = std::string("AK") + "IA" + "QWERTZ9876543210";
  const std::string jwt = std::string("ey") + "JhbGciOiJIUzI1NiJ9.ey" + "JzdWIiOiI4ODEyNDQ3NyJ9." +
                          "Uq3mZt8wXy2LpV5nR7sK0aB9";
  const std::string pemBody = "MIIEpQIBAAKCAQEAzq9";
  const std::vector<std::string> secrets = {anthropic,
                                            stripe,
                                            github,
                                            slack,
                                            aws,
                                            jwt,
                                            pemBody,
                                            "qx.vandermeer@zorblat.io",
                                            "+47 9155 3827",
                                            "555-731-2297",
                                            "7391",
                                            "Tr0ub4dor",
                                            "4111 1111 1111 1111",
                                            "olga@drevnik.net",
                                            "Zk93Lmq82Pxx7Tnb44Wq",
                                            "5824",
                                            "Vq8zeta99",
                                            "5500 0000 0000 0004",
                                            "quill.hart@foldhost.com",
                                            "4539 1488 0343 6467",
                                            "+1 (415) 555-0199"};

  TempDir dir;
  const std::string data = dir.file("data");
  test::fillSampleData(
      data,
      JSONValue::object({
          {"screenshots",
           JSONValue::array({
               JSONValue::object({{"name", "Call Ola +47 9155 3827.png"},
                                  {"taken_at", "2024-03-02T10:00:00Z"},
                                  {"title", "Ring Ola +47 9155 3827"},
                                  {"text", "キーは" + anthropic + "です, 鍵" + stripe},
                                  {"summary", "トークン" + jwt},
                                  {"app", "Mail – qx.vandermeer@zorblat.io"},
                                  {"client", "Zorg 555-731-2297"},
                                  {"tags", JSONValue::array({"gate code 7391",
                                                             "パスワードpassword: Tr0ub4dor"})}}),
               JSONValue::object({{"name", "quill.hart@foldhost.com/Plain notes.png"},
                                  {"taken_at", "2024-03-01T10:00:00Z"},
                                  {"title", "Standup"},
                                  {"text",
                                   "card 4111\u200B1111\u200B1111\u200B1111 ok, mail olga\u200B@"
                                   "drevnik.net, api_key\u200B=Zk93Lmq82Pxx7Tnb44Wq\n"
                                   "-----BEGIN RSA PRIVATE\u200B KEY-----\n" +
                                       pemBody + "\n-----END RSA PRIVATE KEY-----"}}),
           })},
          {"clips",
           JSONValue::array({
               JSONValue::object({{"text", "鍵" + github},
                                  {"source_app", "Chat with olga@drevnik.net"},
                                  {"copied_at", "2024-03-02T09:00:00Z"}}),
               JSONValue::object({{"text", "door code 58\u200B24 and " + aws + "です"},
                                  {"copied_at", "2024-03-02T08:00:00Z"}}),
               JSONValue::object({{"text", "秘密" + slack}, {"copied_at", "2024-03-02T07:00:00Z"}}),
           })},
          {"snippets",
           JSONValue::array({
               JSONValue::object({{"name", "Wi-Fi"},
                                  {"keyword", ";wifi"},
                                  {"body", "Network Office, password: Vq8\u00ADzeta99"}}),
               JSONValue::object({{"name", "Card"},
                                  {"keyword", ";card"},
                                  {"body", "Pay with 5500\u200B0000 0000 0004"}}),
               JSONValue::object({{"name", "Pay 4539 1488 0343 6467"},
                                  {"keyword", ";+1 (415) 555-0199"},
                                  {"body", "{4539 1488 0343 6467} or {+1 (415) 555-0199}"}}),
           })},
      }));

  test::McpSession mcp({KELVO_MCP_PATH, "--data-dir", data}, {{"TZ", "UTC"},
                                                              {"KELVO_PREFERENCES_DIR", dir.path()},
                                                              {"XDG_DATA_HOME", dir.path()},
                                                              {"XDG_CONFIG_HOME", dir.path()}});
  std::vector<std::string> replies;
  int id = 1;
  for (const char* tool : {"search_screenshots", "recent_clipboard", "get_snippets"}) {
    auto reply =
        mcp.request(id++, "tools/call",
                    JSONValue::object({{"name", tool}, {"arguments", JSONValue::object({})}}));
    ASSERT_TRUE(reply) << tool;
    const JSONValue* result = (*reply)["result"];
    ASSERT_TRUE(result && result->objectValue()) << reply->jsonString();
    EXPECT_EQ((*result)["isError"] ? *(*result)["isError"] : JSONValue(false), JSONValue(false));
    const JSONValue* count =
        (*result)["structuredContent"] ? (*(*result)["structuredContent"])["count"] : nullptr;
    EXPECT_TRUE(count && count->intValue() && *count->intValue() >= 2) << reply->jsonString();
    replies.push_back(reply->jsonString());
  }
  for (const auto& secret : secrets) {
    const Regex run("[A-Za-z0-9]{4,}");
    for (const auto& m : run.findAll(secret).matches) {
      const std::string piece =
          secret.substr(m.groups[0]->begin, m.groups[0]->end - m.groups[0]->begin);
      for (const auto& reply : replies) {
        EXPECT_EQ(reply.find(piece), std::string::npos)
            << piece << " of " << secret << " in " << reply;
      }
    }
  }
  // The paths with a phone number in a file name or an e-mail address in a folder come back
  // masked.
  const std::string folder = data + "/Screenshots/";
  EXPECT_NE(replies[0].find(JSONValue(folder + "Call Ola [PHONE].png").jsonString()),
            std::string::npos);
  EXPECT_NE(replies[0].find(JSONValue(folder + "[EMAIL]/Plain notes.png").jsonString()),
            std::string::npos);
  // Snippet keywords that hold nothing hidden stay as they are.
  EXPECT_NE(replies[2].find("\"keyword\":\";wifi\""), std::string::npos);
  EXPECT_NE(replies[2].find("\"fields\":[\"[CARD]\",\"[PHONE]\"]"), std::string::npos)
      << replies[2];
}

TEST(ParseDateTest, DaysAndInstants) {
  auto berlin = *calendar::TimeZone::named("Europe/Berlin");
  struct Case {
    std::optional<std::string> text;
    bool endOfDay;
    std::optional<Date> expected;
  };
  std::vector<Case> cases = {
      {std::nullopt, false, std::nullopt},
      {"", false, std::nullopt},
      {" \t ", false, std::nullopt},
      {"2024-05-01", false, 1714514400},           // local midnight, UTC+2
      {"2024-05-01", true, 1714600800},            // the next local midnight
      {"\t2024-01-01 ", false, 1704063600},        // UTC+1 in winter
      {"2024-02-30", false, 1709247600},           // rolls over to 1 March
      {"2024-05-01T12:00:00Z", true, 1714564800},  // an instant: no end-of-day shift
      {"2024-05-01T12:00:00.250+02:00", false, 1714557600.25},
      {"2024-5-1", false, std::nullopt},
      {"2024-05-01\n", false, std::nullopt},  // line breaks are not trimmed
      {"yesterday", false, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KelvoBridge::parseDate(c.text, c.endOfDay, berlin), c.expected)
        << c.text.value_or("(none)");
  }
}

TEST(IsoDateTest, WholeSecondsInUTC) {
  EXPECT_EQ(KelvoBridge::isoDate(1741075750.9), "2025-03-04T08:09:10Z");
  EXPECT_EQ(KelvoBridge::isoDate(0), "1970-01-01T00:00:00Z");
  EXPECT_EQ(KelvoBridge::isoDate(1e300), "9999-12-31T23:59:59Z");
}

}  // namespace
}  // namespace kelvo
