// kelvo-mcp's tools from the outside: the built binary over a sample data folder, the
// bridge tools against the stand-in desktop program, and what the process opens.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "AI/BridgeConfig.h"
#include "AI/BridgeProtocol.h"
#include "AI/JSONValue.h"
#include "AI/KelvoBridgeTools.h"
#include "Memory/MemoryEmbedder.h"
#include "Memory/MemoryEngine.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "support/FakeDesktop.h"
#include "support/McpSession.h"
#include "support/OtherUser.h"
#include "support/SampleData.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::McpSession;
using test::TempDir;

constexpr const char* notRunningKelvoMcpToolsEndToEnd =
    "Kelvo isn't running, or Kelvo Bridge is turned off in Settings → AI.";

// The tool's result object of a "tools/call" reply.
JSONValue resultOf(const std::optional<JSONValue>& reply) {
  EXPECT_TRUE(reply);
  if (!reply) return {};
  const JSONValue* result = (*reply)["result"];
  EXPECT_TRUE(result) << reply->jsonString();
  return result ? *result : JSONValue();
}

std::string errorText(const JSONValue& result) {
  EXPECT_EQ(result["isError"] ? *result["isError"] : JSONValue(), JSONValue(true))
      << result.jsonString();
  const JSONValue* content = result["content"];
  if (!content || !content->arrayValue() || content->arrayValue()->empty()) return "";
  const JSONValue* text = (*content->arrayValue())[0]["text"];
  return text && text->stringValue() ? *text->stringValue() : "";
}

// The structured part of a successful call, checked against its text.
JSONValue structuredOf(const JSONValue& result) {
  EXPECT_EQ(result["isError"] ? *result["isError"] : JSONValue(), JSONValue(false))
      << result.jsonString();
  const JSONValue* structured = result["structuredContent"];
  const JSONValue* content = result["content"];
  if (!structured || !content || !content->arrayValue()) return {};
  auto text = (*content->arrayValue())[0]["text"];
  EXPECT_EQ(JSONValue::parse(*text->stringValue()), *structured);
  return *structured;
}

std::map<std::string, std::string> childEnvironment(const TempDir& dir) {
  return {{"TZ", "Europe/Berlin"},
          {"KELVO_PREFERENCES_DIR", dir.path()},
          {"XDG_DATA_HOME", dir.path()},
          {"XDG_CONFIG_HOME", dir.path()}};
}

std::vector<std::string> serve(const std::string& dataDir) {
  return {KELVO_MCP_PATH, "--data-dir", dataDir};
}

// The default sample folder written by the sample program itself, plus 60 older
// screenshots so that limits can bite.
std::string sampleFolder(const TempDir& dir) {
  JSONValue description = test::defaultSampleDescription();
  JSONValue::Object all = *description.objectValue();
  JSONValue::Array shots = *all["screenshots"].arrayValue();
  for (int i = 0; i < 60; ++i) {
    shots.push_back(JSONValue::object({{"name", "old-" + std::to_string(i) + ".png"},
                                       {"taken_at", "2023-01-01T12:00:00Z"},
                                       {"text", "archive page " + std::to_string(i)}}));
  }
  all["screenshots"] = JSONValue(shots);
  std::string descriptionPath = dir.file("description.json");
  EXPECT_TRUE(files::writeFileAtomically(descriptionPath, JSONValue(all).jsonString()));
  std::string data = dir.file("data");
  auto r = test::run({std::string(KELVO_TOOLS_DIR) + "/kelvo-sample-data", data, descriptionPath});
  EXPECT_EQ(r.status, 0) << r.err;
  return data;
}

TEST(KelvoMcpToolsEndToEndTest, SampleFolderSearchesAndSwitches) {
  TempDir dir;
  std::string data = sampleFolder(dir);
  McpSession mcp(serve(data), childEnvironment(dir));

  auto listed = resultOf(mcp.request(1, "tools/list"));
  std::vector<std::string> names;
  for (const auto& tool : *listed["tools"]->arrayValue())
    names.push_back(*tool["name"]->stringValue());
  EXPECT_EQ(names, (std::vector<std::string>{
                       "search_screenshots", "search_memory", "recent_clipboard", "get_snippets",
                       "frontmost_context", "paste_snippet", "apply_window_layout"}));

  const JSONValue oneDay = JSONValue::object({{"from", "2024-05-01"}, {"to", "2024-05-01"}});
  struct Case {
    const char* name;
    std::optional<std::string> bridgeJSON;  // none: no file
    std::string tool;
    JSONValue args;
    std::function<void(const JSONValue& result)> check;
  };
  auto titles = [](const JSONValue& structured) {
    std::vector<std::string> out;
    for (const auto& s : *structured["screenshots"]->arrayValue()) {
      out.push_back(*s["title"]->stringValue());
    }
    return out;
  };
  std::vector<Case> cases = {
      {"one Berlin day holds 23:59 and not the next midnight", std::nullopt, "search_screenshots",
       oneDay,
       [&](const JSONValue& r) {
         auto s = structuredOf(r);
         EXPECT_EQ(titles(s), std::vector<std::string>{"Call Anna back at [PHONE]"});
         EXPECT_EQ(*s["redacted"], JSONValue(true));
       }},
      {"the limit is capped at 50", std::nullopt, "search_screenshots",
       JSONValue::object({{"limit", 500}}),
       [](const JSONValue& r) { EXPECT_EQ(*structuredOf(r)["count"], JSONValue(50)); }},
      {"redaction off gives the raw title", R"({"redact":false})", "search_screenshots", oneDay,
       [&](const JSONValue& r) {
         auto s = structuredOf(r);
         EXPECT_EQ(titles(s), std::vector<std::string>{"Call Anna back at +49 30 1234567"});
         EXPECT_EQ(*s["redacted"], JSONValue(false));
       }},
      {"screenshots off refuses", R"({"screenshots":false})", "search_screenshots", oneDay,
       [](const JSONValue& r) {
         EXPECT_EQ(errorText(r), "Screenshot search is turned off in Kelvo → Settings → AI.");
         EXPECT_EQ(r["structuredContent"], nullptr);
       }},
      // A file that may turn a switch off, but does not decode, turns nothing on.
      {"a string where a switch belongs refuses", R"({"enabled":"false","redact":false})",
       "search_screenshots", oneDay,
       [&](const JSONValue& r) {
         EXPECT_EQ(errorText(r), std::string(BridgeConfig::unreadableSentence));
       }},
      {"bridge off refuses every tool", R"({"enabled":false})", "get_snippets",
       JSONValue::object({}),
       [](const JSONValue& r) { EXPECT_EQ(errorText(r), notRunningKelvoMcpToolsEndToEnd); }},
      {"recent clips, newest first", std::nullopt, "recent_clipboard",
       JSONValue::object({{"limit", 2}}),
       [](const JSONValue& r) {
         auto s = structuredOf(r);
         EXPECT_EQ(*s["count"], JSONValue(2));
         EXPECT_EQ(*(*s["items"]->arrayValue())[0]["text"],
                   JSONValue("Mail me at [EMAIL] about the demo"));
       }},
      {"snippets with their fields", std::nullopt, "get_snippets",
       JSONValue::object({{"query", "greeting"}}),
       [](const JSONValue& r) {
         auto s = structuredOf(r);
         ASSERT_EQ(*s["count"], JSONValue(1));
         EXPECT_EQ(*(*s["snippets"]->arrayValue())[0]["fields"],
                   JSONValue::array({"name", "topic"}));
       }},
      // The fields are those of the body as shown: "{password}" after "password:" is hidden as
      // the password's value, and is no field either.
      {"snippets' fields as shown", std::nullopt, "get_snippets",
       JSONValue::object({{"query", ";wifi"}}),
       [](const JSONValue& r) {
         auto s = structuredOf(r);
         ASSERT_EQ(*s["count"], JSONValue(1));
         const JSONValue& wifi = (*s["snippets"]->arrayValue())[0];
         EXPECT_EQ(*wifi["body"], JSONValue("Network: Office, password: [SECRET]"));
         EXPECT_EQ(*wifi["fields"], JSONValue::array({}));
       }},
  };
  int id = 10;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string config = files::join(data, "bridge.json");
    if (c.bridgeJSON) {
      ASSERT_TRUE(files::writeFileAtomically(config, *c.bridgeJSON));
    } else {
      files::removeFile(config);
    }
    c.check(resultOf(mcp.request(++id, "tools/call",
                                 JSONValue::object({{"name", c.tool}, {"arguments", c.args}}))));
  }
  EXPECT_EQ(mcp.finish(), 0);
}

TEST(KelvoMcpToolsEndToEndTest, BridgeToolsAgainstTheStandInDesktop) {
  struct Case {
    const char* name;
    std::vector<std::string> desktopFlags;  // empty: no desktop runs
    std::string tool;
    JSONValue args;
    std::string error;
    bool expectRequest;
  };
  const std::string unknownLayout =
      "Unknown layout. Use one of: leftHalf, rightHalf, topHalf, bottomHalf, topLeft, topRight, "
      "bottomLeft, bottomRight, firstThird, centerThird, lastThird, firstTwoThirds, "
      "lastTwoThirds, maximize, almostMaximize, maximizeHeight, center, nextDisplay, "
      "previousDisplay.";
  std::vector<Case> cases = {
      {"a refusal without a reason",
       {"--reply", "refuse"},
       "paste_snippet",
       JSONValue::object({{"snippet", ";wifi"}}),
       "Kelvo declined.",
       true},
      {"a refusal with a reason",
       {"--reply", "refuse", "--reason", "Not now."},
       "apply_window_layout",
       JSONValue::object({{"layout", "leftHalf"}}),
       "Not now.",
       true},
      {"nothing listens",
       {},
       "frontmost_context",
       JSONValue::object({}),
       notRunningKelvoMcpToolsEndToEnd,
       false},
      {"an unknown layout makes no connection",
       {"--reply", "ok"},
       "apply_window_layout",
       JSONValue::object({{"layout", "smaller"}}),
       unknownLayout,
       false},
      // The one real wait of the suite: the front-window report's fixed 5 s time-out.
      {"a silent desktop times out",
       {"--reply", "silent"},
       "frontmost_context",
       JSONValue::object({}),
       "Kelvo didn't answer in time.",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string data = dir.file("data");
    ASSERT_TRUE(files::makeDirectories(data, 0700));
    std::optional<test::FakeDesktop> desktop;
    if (!c.desktopFlags.empty()) {
      std::vector<std::string> argv = {test::FakeDesktop::program(KELVO_TOOLS_DIR), "--data-dir",
                                       data, "--record", dir.file("requests")};
      argv.insert(argv.end(), c.desktopFlags.begin(), c.desktopFlags.end());
      desktop.emplace(argv);
      ASSERT_TRUE(desktop->ready());
    }
    McpSession mcp(serve(data), childEnvironment(dir));
    auto result = resultOf(
        mcp.request(1, "tools/call", JSONValue::object({{"name", c.tool}, {"arguments", c.args}})));
    EXPECT_EQ(errorText(result), c.error);
    EXPECT_EQ(files::exists(dir.file("requests")), c.expectRequest);
    EXPECT_EQ(mcp.finish(), 0);
  }
}

TEST(KelvoMcpToolsEndToEndTest, SlowFrontWindowReportDoesNotHoldBackPing) {
  TempDir dir;
  std::string data = dir.file("data");
  ASSERT_TRUE(files::makeDirectories(data, 0700));
  test::FakeDesktop desktop({test::FakeDesktop::program(KELVO_TOOLS_DIR), "--data-dir", data,
                             "--delay-ms", "1500", "--result",
                             R"({"app":"Mail","window_title":"Mail anna@example.com"})"});
  ASSERT_TRUE(desktop.ready());
  McpSession mcp(serve(data), childEnvironment(dir));
  ASSERT_TRUE(mcp.send(test::toolCallLine(1, "frontmost_context")));
  ASSERT_TRUE(mcp.send(test::requestLine(2, "ping")));
  auto first = mcp.readJSON();
  auto second = mcp.readJSON();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*(*first)["id"], JSONValue(2));
  EXPECT_EQ(*(*second)["id"], JSONValue(1));
  EXPECT_EQ(structuredOf(*(*second)["result"]),
            JSONValue::object({{"app", "Mail"}, {"window_title", "Mail [EMAIL]"}}));
  EXPECT_EQ(mcp.finish(), 0);
}

// A burst of calls, each answered with its rows, every reply line whole. The server's reads get
// a query time no call of the burst reaches: a call's deadline counts from its line's reading,
// and how long the calls before it held the store is the machine's speed (that such a call
// answers the busy error, whole, is held where the serving loop is tested with calls it holds
// itself).
TEST(KelvoMcpToolsEndToEndTest, ManyConcurrentCallsKeepEveryReplyWhole) {
  TempDir dir;
  std::string data = sampleFolder(dir);
  McpSession mcp({std::string(KELVO_TOOLS_DIR) + "/kelvo-serve-given-time", data, "3600000"},
                 childEnvironment(dir));
  std::string burst;
  std::set<int> expected;
  for (int i = 1; i <= 100; ++i) {
    const char* tool = i % 3 == 0   ? "get_snippets"
                       : i % 3 == 1 ? "search_screenshots"
                                    : "recent_clipboard";
    // "get_snippets" takes no limit (it lists at most 200).
    const JSONValue args = i % 3 == 0 ? JSONValue::object({}) : JSONValue::object({{"limit", 50}});
    burst += test::toolCallLine(i, tool, args) + "\n";
    burst += test::requestLine(1000 + i, "ping") + "\n";
    expected.insert(i);
    expected.insert(1000 + i);
  }
  burst.pop_back();
  ASSERT_TRUE(mcp.send(burst));
  std::set<int> seen;
  for (size_t n = 0; n < expected.size(); ++n) {
    auto line = mcp.readLine();
    ASSERT_TRUE(line) << "after " << n << " replies";
    auto reply = JSONValue::parse(*line);
    ASSERT_TRUE(reply) << "a reply line is not whole JSON: " << line->substr(0, 200);
    auto id = (*reply)["id"]->intValue();
    ASSERT_TRUE(id);
    EXPECT_TRUE(seen.insert(static_cast<int>(*id)).second) << "twice: " << *id;
    if (*id <= 100) {
      const JSONValue* result = (*reply)["result"];
      ASSERT_TRUE(result);
      EXPECT_FALSE((*result)["isError"] && *(*result)["isError"] == JSONValue(true))
          << "call " << *id << ": " << result->jsonString().substr(0, 200);
      const JSONValue structured = structuredOf(*result);
      const JSONValue* count = structured["count"];
      ASSERT_TRUE(count) << "call " << *id;
      EXPECT_GT(count->intValue().value_or(0), 0) << "call " << *id;
    }
  }
  EXPECT_EQ(seen, expected);

  // Memory stays bounded: the peak resident size of the server after the burst.
  auto status = files::readFile("/proc/" + std::to_string(mcp.pid()) + "/status", 1 << 16);
  ASSERT_TRUE(status);
  auto at = status->find("VmHWM:");
  ASSERT_NE(at, std::string::npos);
  long kb = std::stol(status->substr(at + 6));
  EXPECT_LT(kb, 256 * 1024) << "peak resident size " << kb << " kB";
  EXPECT_EQ(mcp.finish(), 0);
}

// The rows a read tool answered, without what may differ between two calls of one search.
JSONValue rowsOf(const std::string& tool, const JSONValue& structured) {
  if (tool == "search_screenshots")
    return structured["screenshots"] ? *structured["screenshots"] : JSONValue();
  if (tool == "recent_clipboard") return structured["items"] ? *structured["items"] : JSONValue();
  JSONValue::Array rows;  // search_memory: the score and its reasons are left out
  if (const JSONValue* results = structured["results"]) {
    for (const auto& hit : *results->arrayValue()) {
      rows.push_back(JSONValue::object({{"kind", *hit["kind"]},
                                        {"title", *hit["title"]},
                                        {"when", *hit["when"]},
                                        {"snippet", *hit["snippet"]}}));
    }
  }
  return JSONValue(std::move(rows));
}

// SQLite evaluates a full-text query inside one step, where no deadline reaches it, so a long
// query must be bounded before it gets there: each tool answers a query of hundreds of
// kilobytes at once, as a query of its first 64 distinct terms. One server answers the whole
// table. What bounds the work is which terms reach the search, and that shows in the rows, not
// in a time: a word past the first 64 is held by rows of its own, which a tool searching more
// terms would find (the memory, whose terms are alternatives) or lose every row for (the
// others, whose terms all must match).
TEST(KelvoMcpToolsEndToEndTest, LongQueriesAnswerAtOnceAsTheirFirstDistinctTerms) {
  TempDir dir;
  // 64 distinct words, all held by one screenshot, one clip and one memory answer: an AND of
  // any more words matches none of them.
  std::string held;
  for (int i = 0; i < 64; ++i) held += (i ? " kterm" : "kterm") + std::to_string(i);
  // A word the long queries bring well past their first 64 distinct terms, yet within the
  // bytes a query keeps: searched, it would find these rows too.
  const std::string past = "filler100";
  JSONValue::Object all = *test::defaultSampleDescription().objectValue();
  JSONValue::Array shots = *all["screenshots"].arrayValue();
  shots.push_back(JSONValue::object(
      {{"name", "terms.png"}, {"taken_at", "2024-06-01T12:00:00Z"}, {"text", held}}));
  shots.push_back(JSONValue::object(
      {{"name", "past.png"}, {"taken_at", "2024-06-01T12:00:00Z"}, {"text", past}}));
  all["screenshots"] = JSONValue(shots);
  JSONValue::Array clips = *all["clips"].arrayValue();
  clips.push_back(JSONValue::object({{"text", held}, {"copied_at", "2024-06-01T12:00:00Z"}}));
  clips.push_back(JSONValue::object({{"text", past}, {"copied_at", "2024-06-01T12:00:00Z"}}));
  all["clips"] = JSONValue(clips);
  std::string descriptionPath = dir.file("description.json");
  ASSERT_TRUE(files::writeFileAtomically(descriptionPath, JSONValue(all).jsonString()));
  std::string data = dir.file("data");
  auto made =
      test::run({std::string(KELVO_TOOLS_DIR) + "/kelvo-sample-data", data, descriptionPath});
  ASSERT_EQ(made.status, 0) << made.err;
  {
    MemoryEngine memory(std::make_shared<MemoryStore>(files::join(data, "memory.sqlite")),
                        std::make_shared<HashingEmbedder>(), 1000);
    memory.addAnswer("Where is the invoice?", std::nullopt, "In the shared folder.", 1.7e9, {});
    memory.addAnswer("Which words?", std::nullopt, held, 1.7e9 + 60, {});
    memory.addAnswer("Which word comes later?", std::nullopt, past, 1.7e9 + 120, {});
  }
  McpSession mcp(serve(data), childEnvironment(dir));

  // Texts of about `bytes` bytes, made of one piece repeated or of numbered pieces.
  auto repeated = [](std::string piece, std::size_t bytes) {
    std::string out;
    while (out.size() < bytes) out += piece;
    return out;
  };
  auto numbered = [](std::string head, const char* before, const char* after, std::size_t bytes) {
    for (int i = 0; head.size() < bytes; ++i) {
      head += std::string(before) + "filler" + std::to_string(i) + after;
    }
    return head;
  };
  std::string quotedHeld;
  for (int i = 0; i < 64; ++i) quotedHeld += "\"kterm" + std::to_string(i) + "*\" ";
  struct Kind {
    const char* name;
    std::function<std::string(std::size_t bytes)> make;
    std::string reference;  // a short query of the same first distinct terms
  };
  const std::vector<Kind> kinds = {
      {"one word", [&](std::size_t n) { return repeated("invoice ", n); }, "invoice"},
      {"distinct words", [&](std::size_t n) { return numbered(held, " ", "", n); }, held},
      {"quotes and stars", [&](std::size_t n) { return repeated("\"*", n); }, "\"*"},
      {"quoted starred words", [&](std::size_t n) { return numbered(quotedHeld, "\"", "*\" ", n); },
       held},
  };
  int id = 0;
  auto call = [&](const std::string& tool, const std::string& query) {
    return resultOf(mcp.request(
        ++id, "tools/call",
        JSONValue::object({{"name", tool}, {"arguments", JSONValue::object({{"query", query}})}})));
  };
  for (const std::string tool : {"search_screenshots", "recent_clipboard", "search_memory"}) {
    for (const auto& kind : kinds) {
      const JSONValue expected = call(tool, kind.reference);
      for (std::size_t bytes : {std::size_t{64} << 10, std::size_t{512} << 10}) {
        SCOPED_TRACE(tool + ", " + kind.name + ", " + std::to_string(bytes >> 10) + " KB");
        const std::string query = kind.make(bytes);
        if (kind.reference == held) {
          ASSERT_NE(query.find(past), std::string::npos);
        }
        const JSONValue answered = call(tool, query);
        EXPECT_EQ(answered["isError"] ? *answered["isError"] : JSONValue(),
                  expected["isError"] ? *expected["isError"] : JSONValue());
        if (const JSONValue* structured = expected["structuredContent"]) {
          ASSERT_TRUE(answered["structuredContent"]) << answered.jsonString().substr(0, 300);
          EXPECT_EQ(rowsOf(tool, *answered["structuredContent"]).jsonString(),
                    rowsOf(tool, *structured).jsonString());
        } else {
          EXPECT_EQ(answered.jsonString(), expected.jsonString());
        }
      }
    }
  }
  EXPECT_EQ(mcp.finish(), 0);
}

// A memory file that never answers in time: one whose items are an endless view, and one
// that another process holds under an exclusive lock. Twelve searches sent at once each end in
// the busy error, and the other read tools, sent after them, still find a free worker: each
// answers, with rows, before the first search does. The order, not a time, is the check: no
// search can answer before its 5 s deadline has passed, and calls that shared the workers with
// the searches would wait for one to end. Twelve calls are more than the workers of any machine
// this runs on, which is what the test needs. That each call's deadline counts from its line's
// reading, whatever it waits for, is held where the serving loop is tested with calls it holds
// itself.
TEST(KelvoMcpToolsEndToEndTest, SlowMemoryFileHoldsBackNoOtherTool) {
  using namespace std::chrono_literals;
  const std::string busy = "Kelvo's data is busy right now. Try again in a moment.";
  struct Case {
    const char* name;
    bool locked;  // else: an endless view
  };
  for (const Case& c : {Case{"items is an endless view", false},
                        Case{"the file is locked by another process", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string data = sampleFolder(dir);
    const std::string memory = files::join(data, "memory.sqlite");
    // Found by its words, so every search goes on to read the items, which never end (no
    // row of the view has the answer's id) or wait for the lock.
    {
      MemoryEngine engine(std::make_shared<MemoryStore>(memory),
                          std::make_shared<HashingEmbedder>(), 1000);
      engine.addAnswer("Where is the invoice?", std::nullopt, "In the shared folder.", 1.7e9, {});
    }
    std::optional<McpSession> holder;
    if (c.locked) {
      // A rollback journal, so that a reader needs the lock the holder keeps.
      auto r = test::run({"sqlite3", memory, "PRAGMA journal_mode=DELETE;"});
      ASSERT_EQ(r.status, 0) << r.err;
      holder.emplace(std::vector<std::string>{"sqlite3", memory});
      ASSERT_TRUE(holder->send("BEGIN EXCLUSIVE;"));
      ASSERT_TRUE(holder->send("SELECT 'locked';"));
      ASSERT_EQ(holder->readLine(10s), "locked");
    } else {
      auto r = test::run(
          {"sqlite3", memory,
           "DROP TABLE items; CREATE VIEW items AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL "
           "SELECT i + 1 FROM n) SELECT i + 1000000 AS id, 'clip:' || i AS key, 'clip' AS kind, "
           "i AS source_id, 'invoice' AS title, 'invoice' AS body, NULL AS app, NULL AS "
           "project_id, "
           "i AS created_at, NULL AS path, NULL AS thumb_path, '' AS hash, NULL AS model, 0 AS "
           "needs_embed, NULL AS shown_title, NULL AS shown_body, NULL AS shown_app FROM n;"});
      ASSERT_EQ(r.status, 0) << r.err;
    }
    McpSession mcp(serve(data), childEnvironment(dir));
    ASSERT_TRUE(mcp.request(1, "initialize"));

    const std::map<int, std::string> others = {
        {200, "search_screenshots"}, {201, "recent_clipboard"}, {202, "get_snippets"}};
    std::set<int> awaited;
    for (int id = 100; id < 112; ++id) {
      ASSERT_TRUE(mcp.send(
          test::toolCallLine(id, "search_memory", JSONValue::object({{"query", "invoice"}}))));
      awaited.insert(id);
    }
    for (const auto& [id, tool] : others) {
      ASSERT_TRUE(mcp.send(test::toolCallLine(id, tool)));
      awaited.insert(id);
    }
    // The wait only ends a run whose replies never come; no reply is timed.
    bool searchAnswered = false;
    while (!awaited.empty()) {
      auto reply = mcp.readJSON(60s);
      ASSERT_TRUE(reply) << awaited.size() << " replies never came";
      const auto id = static_cast<int>((*reply)["id"]->intValue().value_or(0));
      ASSERT_EQ(awaited.erase(id), 1u) << reply->jsonString();
      const JSONValue result = resultOf(reply);
      if (id >= 200) {
        EXPECT_FALSE(searchAnswered) << others.at(id) << " waited for a search of the memory";
        EXPECT_GT(structuredOf(result)["count"]->intValue().value_or(0), 0) << others.at(id);
      } else {
        searchAnswered = true;
        EXPECT_EQ(errorText(result), busy) << "search " << id;
      }
    }
    EXPECT_EQ(mcp.finish(), 0);
  }
}

// kelvo-mcp never changes the data folder: of everything it opens, only SQLite's -wal and
// -shm files are opened for writing, and it renames and deletes nothing.
TEST(KelvoMcpToolsEndToEndTest, ServeSessionOpensNothingForWriting) {
  TempDir dir;
  std::string data = sampleFolder(dir);
  {
    MemoryEngine memory(std::make_shared<MemoryStore>(files::join(data, "memory.sqlite")),
                        std::make_shared<HashingEmbedder>(), 1000);
    memory.addAnswer("Where is the invoice?", std::nullopt, "In the shared folder.", 1.7e9, {});
  }
  std::string log = dir.file("strace.log");
  std::vector<std::string> argv = {"strace",
                                   "-f",
                                   "-qq",
                                   "-y",
                                   "-o",
                                   log,
                                   "-e",
                                   "trace=openat,open,creat,rename,renameat,renameat2,"
                                   "unlink,unlinkat,truncate,ftruncate,mkdir,mkdirat"};
  for (const auto& word : serve(data)) argv.push_back(word);
  {
    auto env = childEnvironment(dir);
    // LeakSanitizer cannot run under a tracer; the other sanitizer builds' checks stay on.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":detect_leaks=0";
    McpSession mcp(argv, env);
    ASSERT_TRUE(mcp.request(1, "initialize"));
    ASSERT_TRUE(mcp.request(2, "tools/list"));
    int id = 2;
    // Each tool with arguments its schema lists, so that each reads what it would.
    for (const char* tool : {"search_screenshots", "recent_clipboard", "get_snippets",
                             "frontmost_context", "paste_snippet"}) {
      const JSONValue args = std::string(tool) == "paste_snippet"
                                 ? JSONValue::object({{"snippet", "x"}})
                                 : JSONValue::object({});
      ASSERT_TRUE(mcp.request(++id, "tools/call",
                              JSONValue::object({{"name", tool}, {"arguments", args}})));
    }
    ASSERT_TRUE(
        mcp.request(++id, "tools/call",
                    JSONValue::object({{"name", "search_memory"},
                                       {"arguments", JSONValue::object({{"query", "invoice"}})}})));
    ASSERT_EQ(mcp.finish(), 0);
  }
  auto text = files::readFile(log, 64 << 20);
  ASSERT_TRUE(text);
  // -y writes a descriptor argument with its path, so an ftruncate names its file too.
  auto walOrShm = [](const std::string& line) {
    for (const char* name :
         {"kelvo.sqlite-wal", "kelvo.sqlite-shm", "clipboard.sqlite-wal", "clipboard.sqlite-shm"}) {
      if (line.find(std::string(name) + "\"") != std::string::npos ||
          line.find(std::string(name) + ">") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  std::istringstream lines(*text);
  std::string line;
  int opened = 0;
  std::vector<std::string> offending;
  while (std::getline(lines, line)) {
    auto call = line.find_first_not_of("0123456789 ");
    if (call == std::string::npos || line.compare(call, 3, "<..") == 0 ||
        line.compare(call, 3, "---") == 0 || line.compare(call, 3, "+++") == 0 ||
        line.compare(call, 4, "\?\?\?(") == 0) {
      // A resumed call's tail, a signal, an exit, or a call strace could not name, as when it
      // loses a thread that the ending process takes down mid-call (OpenBLAS parks idle
      // threads): the file calls looked for below are always named.
      continue;
    }
    std::string name = line.substr(call, line.find('(', call) - call);
    if (name == "open" || name == "openat" || name == "creat") {
      ++opened;
      bool writes = name == "creat" || line.find("O_WRONLY") != std::string::npos ||
                    line.find("O_RDWR") != std::string::npos ||
                    line.find("O_CREAT") != std::string::npos ||
                    line.find("O_TRUNC") != std::string::npos;
      if (writes && !walOrShm(line)) offending.push_back(line);
    } else if (name == "ftruncate") {
      if (!walOrShm(line)) offending.push_back(line);
    } else {
      offending.push_back(line);  // rename, unlink, mkdir, truncate: none at all
    }
  }
  EXPECT_GT(opened, 0) << "strace saw nothing";
  EXPECT_TRUE(offending.empty()) << offending.size() << " writes, first: "
                                 << (offending.empty() ? "" : offending.front());
}

// With redaction on, a search's answer must not tell whether a guess at a hidden value is
// right: a script that asks for ever longer prefixes would rebuild the value one character at
// a time from the number of rows found. Each store holds one token, one phone number and one
// card number, and one row per searched field holds all three (so a field that leaks shows
// as its own row); every prefix of 4 characters or more, and its twin with a wrong last
// character, must get the same answer. With redaction off the same questions find the rows.
TEST(KelvoMcpToolsEndToEndTest, SearchesTellNothingOfWhatRedactionHides) {
  const std::string token = "ghp_R8tWq2ZkM5yHc7VbN4xLp9FjD3sGa6Ue1Ko0";
  const std::string phone = "+49 30 1234567";
  const std::string card = "4111 1111 1111 1111";
  const std::string held = "token " + token + " and phone " + phone + " and card " + card;
  const char* when = "2024-06-01T12:00:00Z";

  JSONValue::Array shots;
  for (std::string field : {"title", "text", "summary", "client", "app", "tags", "name"}) {
    JSONValue::Object shot;
    shot["name"] = "visible " + field + ".png";
    shot["taken_at"] = when;
    shot["text"] = "visible words of " + field;
    if (field == "text") {
      shot["text"] = "visible words of text " + held;
    } else if (field == "tags") {
      shot["tags"] = JSONValue::array({"visible", held});
    } else if (field == "name") {
      shot["name"] = held + ".png";
    } else {
      shot[field] = held;
    }
    shots.emplace_back(std::move(shot));
  }
  JSONValue::Array clips;
  for (std::string field : {"text", "title", "source_app"}) {
    JSONValue::Object clip;
    clip["text"] = "visible clip of " + field;
    clip["copied_at"] = when;
    clip[field] = field == "text" ? "visible clip of text " + held : held;
    clips.emplace_back(std::move(clip));
  }
  JSONValue::Array snippets;
  snippets.emplace_back(JSONValue::object({{"name", "visible snippet"}, {"body", held}}));
  TempDir dir;
  const std::string data = dir.file("data");
  test::fillSampleData(data, JSONValue::object({{"screenshots", JSONValue(shots)},
                                                {"clips", JSONValue(clips)},
                                                {"snippets", JSONValue(snippets)}}));
  {
    MemoryEngine memory(std::make_shared<MemoryStore>(files::join(data, "memory.sqlite")),
                        std::make_shared<HashingEmbedder>(), 1000);
    int id = 0;
    for (std::string field : {"title", "body", "app"}) {
      MemoryItem item;
      item.key = "clip:" + std::to_string(++id);
      item.kind = MemoryKind::clip;
      item.sourceID = id;
      item.title = "visible memory " + field;
      item.body = "visible memory body of " + field;
      item.createdAt = 1.7e9;
      if (field == "title") item.title = held;
      if (field == "body") item.body += " " + held;
      if (field == "app") item.app = held;
      ASSERT_TRUE(memory.addNow(item));
    }
  }

  struct Tool {
    const char* name;
    std::optional<int> limit;
    std::size_t holding;  // rows holding the values
  };
  const std::vector<Tool> tools = {
      {"search_screenshots", 50, 7},
      {"recent_clipboard", 50, 3},
      {"get_snippets", std::nullopt, 1},
      {"search_memory", 30, 3},
  };
  // Prefixes of 4 characters and more, each with a twin whose last character is wrong (of the
  // same class: a digit for a digit, a letter for a letter).
  std::vector<std::pair<std::string, std::string>> guesses;
  for (const std::string& value : {token, phone, card}) {
    for (std::size_t length : {4, 5, 7, 10, 16, 100}) {
      length = std::min(length, value.size());
      const char last = value[length - 1];
      char wrong = 'x';
      if (last >= '0' && last <= '9') wrong = last == '7' ? '8' : '7';
      if (std::isalpha(static_cast<unsigned char>(last))) wrong = last == 'q' ? 'z' : 'q';
      guesses.emplace_back(value.substr(0, length), value.substr(0, length - 1) + wrong);
    }
  }
  auto ask = [](McpSession& mcp, int& id, const Tool& tool, const std::string& query) {
    JSONValue::Object args;
    if (tool.limit) args["limit"] = *tool.limit;
    args["query"] = query;
    return structuredOf(resultOf(mcp.request(
        ++id, "tools/call", JSONValue::object({{"name", tool.name}, {"arguments", args}}))));
  };
  // The `app` and `client` filters compare whole values: a whole value is a guess as well.
  auto filtered = [&](McpSession& mcp, int& id, const char* filter, bool right) {
    std::string value = held;
    if (!right) value.back() = '7';
    JSONValue::Object args;
    args[filter] = value;
    return structuredOf(resultOf(mcp.request(
        ++id, "tools/call",
        JSONValue::object({{"name", "search_screenshots"}, {"arguments", JSONValue(args)}}))));
  };
  auto count = [](const JSONValue& structured) {
    return structured["count"] ? structured["count"]->intValue().value_or(-1) : -1;
  };

  int id = 0;
  {
    SCOPED_TRACE("redaction on");
    McpSession mcp(serve(data), childEnvironment(dir));
    for (const auto& tool : tools) {
      SCOPED_TRACE(tool.name);
      // What shows is still found.
      EXPECT_EQ(count(ask(mcp, id, tool, "visible")), static_cast<int>(tool.holding));
      for (const auto& [right, wrong] : guesses) {
        SCOPED_TRACE(right);
        const JSONValue answer = ask(mcp, id, tool, right);
        EXPECT_EQ(answer, ask(mcp, id, tool, wrong));
        EXPECT_EQ(count(answer), 0) << answer.jsonString();
      }
    }
    for (const char* filter : {"app", "client"}) {
      SCOPED_TRACE(filter);
      const JSONValue answer = filtered(mcp, id, filter, true);
      EXPECT_EQ(answer, filtered(mcp, id, filter, false));
      EXPECT_EQ(count(answer), 0);
    }
    EXPECT_EQ(mcp.finish(), 0);
  }
  {
    SCOPED_TRACE("redaction off");
    ASSERT_TRUE(
        files::writeFileAtomically(files::join(data, "bridge.json"), R"({"redact":false})"));
    McpSession mcp(serve(data), childEnvironment(dir));
    for (const auto& tool : tools) {
      SCOPED_TRACE(tool.name);
      for (const auto& guess : guesses) {
        SCOPED_TRACE(guess.first);
        EXPECT_EQ(count(ask(mcp, id, tool, guess.first)), static_cast<int>(tool.holding));
      }
    }
    for (const char* filter : {"app", "client"})
      EXPECT_EQ(count(filtered(mcp, id, filter, true)), 1);
    EXPECT_EQ(mcp.finish(), 0);
  }
}

// ---- failures named as they are ----

// The command line that runs kelvo-mcp as the tests' second user, for whom permissions bind
// (the tests run as root).
std::vector<std::string> serveAsOtherUser(const std::string& dataDir) {
  const std::string user = test::otherUser;
  std::vector<std::string> argv = {"/usr/bin/setpriv", "--reuid=" + user, "--regid=" + user,
                                   "--clear-groups", "--"};
  for (const auto& word : serve(dataDir)) argv.push_back(word);
  return argv;
}

// Leaves the write-ahead-logged database at `path` as a program that stopped leaves it: with a
// -wal holding a commit, and its -shm unless `keepIndex` is false.
void leaveLog(const std::string& path, bool keepIndex) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; "
                         "CREATE TABLE kelvo_test_log(x); DROP TABLE kelvo_test_log;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Copied while the connection is open: closing checkpoints the log and removes it.
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    std::filesystem::copy_file(path + suffix, path + suffix + ".kept");
  }
  sqlite3_close(db);
  for (const std::string suffix : {"", "-wal", "-shm"}) {
    std::filesystem::rename(path + suffix + ".kept", path + suffix);
  }
  if (!keepIndex) std::filesystem::remove(path + "-shm");
}

void removeDatabase(const std::string& path) {
  std::filesystem::remove_all(path);
  for (const auto& side : sqlite::sideFiles(path)) std::filesystem::remove(side);
}

// A sample folder with the three databases, each of which the tools find "invoice" in.
std::string folderWithEveryStore(const TempDir& dir) {
  const std::string data = sampleFolder(dir);
  MemoryEngine memory(std::make_shared<MemoryStore>(files::join(data, "memory.sqlite")),
                      std::make_shared<HashingEmbedder>(), 1000);
  memory.addAnswer("Where is the invoice?", std::nullopt, "In the shared folder.", 1.7e9, {});
  return data;
}

std::string readToolCall(int id, const std::string& tool, const std::optional<std::string>& query) {
  JSONValue::Object args;
  if (query) args["query"] = *query;
  return test::toolCallLine(id, tool, JSONValue(std::move(args)));
}

// A database that cannot be read is never "nothing found", and each way it cannot be read has
// its own answer: a damaged file, another program's database, and a file that cannot be read
// now, with what keeps it so. Each case spoils all three databases of one folder alike; every
// read tool then gives the same sentence with and without a query and with redaction on and
// off. kelvo-mcp runs as the tests' second user, the owner of the folder.
TEST(KelvoMcpToolsEndToEndTest, UnreadableDatabasesSayWhatIsWrongWithThem) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run kelvo-mcp as another user";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "scripts/setup.sh creates " << test::otherUser;
  const std::string damaged =
      "Kelvo's data can't be read: a database file in its data folder is damaged. Kelvo sets "
      "it aside and starts a new one the next time it opens.";
  auto readNow = [](const std::string& cause) {
    return "Kelvo's data can't be read right now: " + cause + ".";
  };
  auto notKelvos = [](const std::string& file) {
    return "Kelvo's data can't be read: " + file +
           " in its data folder is not one of Kelvo's "
           "databases.";
  };
  struct Case {
    const char* name;
    std::function<void(const std::string& db)> spoil;    // as root, before the folder is given
    std::function<void(const std::string& data)> after;  // once the folder is given
    std::function<std::string(const std::string& file)> sentence;
  };
  const std::vector<Case> cases = {
      {"an unreadable -wal",
       [](const std::string& db) {
         leaveLog(db, true);
         ASSERT_EQ(::chmod((db + "-wal").c_str(), 0), 0);
       },
       {},
       [&](const std::string& f) {
         return readNow(f + "-wal can't be opened (permission denied)");
       }},
      {"a read-only folder without -shm", [](const std::string& db) { leaveLog(db, false); },
       [](const std::string& data) { ASSERT_EQ(::chmod(data.c_str(), 0500), 0); },
       [&](const std::string& f) { return readNow(f + "'s folder is full or not writable"); }},
      {"mode 000",
       [](const std::string& db) { ASSERT_EQ(::chmod(db.c_str(), 0), 0); },
       {},
       [&](const std::string& f) { return readNow(f + " can't be opened (permission denied)"); }},
      {"a folder in its place",
       [](const std::string& db) {
         removeDatabase(db);
         std::filesystem::create_directory(db);
       },
       {},
       [&](const std::string& f) { return readNow(f + " is a folder, not a file"); }},
      {"random bytes",
       [](const std::string& db) {
         removeDatabase(db);
         std::mt19937 random(7);
         std::string bytes(64 * 1024, '\0');
         for (auto& c : bytes) c = static_cast<char>(random());
         std::ofstream(db, std::ios::binary) << bytes;
       },
       {},
       [&](const std::string&) { return damaged; }},
      {"root's file others can write",
       [](const std::string& db) { ASSERT_EQ(::chmod(db.c_str(), 0666), 0); },
       [](const std::string& data) {
         for (const char* file : {"kelvo.sqlite", "clipboard.sqlite", "memory.sqlite"}) {
           ASSERT_EQ(::chown(files::join(data, file).c_str(), 0, 0), 0);
         }
       },
       [&](const std::string& f) { return readNow(f + " can be written by other users"); }},
      {"a file another user's group may write",
       [](const std::string& db) { ASSERT_EQ(::chmod(db.c_str(), 0660), 0); },
       [&](const std::string& data) {
         for (const char* file : {"kelvo.sqlite", "clipboard.sqlite", "memory.sqlite"}) {
           ASSERT_EQ(::chown(files::join(data, file).c_str(), them->uid, 0), 0);
         }
       },
       [&](const std::string& f) { return readNow(f + " can be written by the group root"); }},
      {"another program's schema",
       [](const std::string& db) {
         removeDatabase(db);
         sqlite::Connection::openStore(db)->exec(
             "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT); "
             "INSERT INTO notes(body) VALUES('invoice');");
       },
       {},
       [&](const std::string& f) { return notKelvos(f); }},
  };
  struct Tool {
    const char* name;
    const char* file;
    bool withoutQuery;  // search_memory refuses before reading when there is no query
  };
  const Tool tools[] = {{"search_screenshots", "kelvo.sqlite", true},
                        {"recent_clipboard", "clipboard.sqlite", true},
                        {"get_snippets", "clipboard.sqlite", true},
                        {"search_memory", "memory.sqlite", false}};
  // One folder is made, and each case spoils a copy of it.
  TempDir made;
  const std::string madeData = folderWithEveryStore(made);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const std::string data = dir.file("data");
    std::filesystem::copy(madeData, data, std::filesystem::copy_options::recursive);
    for (const char* file : {"kelvo.sqlite", "clipboard.sqlite", "memory.sqlite"}) {
      c.spoil(files::join(data, file));
    }
    ASSERT_TRUE(test::giveTree(data, *them));
    const std::string config = files::join(data, "bridge.json");
    ASSERT_TRUE(files::writeFileAtomically(config, R"({"redact":true})", 0644));
    if (c.after) c.after(data);
    McpSession mcp(serveAsOtherUser(data), childEnvironment(dir));
    int id = 0;
    for (const bool redact : {true, false}) {
      SCOPED_TRACE(redact ? "redaction on" : "redaction off");
      // Written as root, readable by the server, replaced as a whole (a new file, seen at once).
      ASSERT_TRUE(files::writeFileAtomically(
          config, redact ? R"({"redact":true})" : R"({"redact":false})", 0644));
      for (const auto& tool : tools) {
        for (const std::optional<std::string>& query :
             {std::optional<std::string>(), std::optional<std::string>("invoice")}) {
          if (!query && !tool.withoutQuery) continue;
          SCOPED_TRACE(std::string(tool.name) + (query ? " with a query" : " without a query"));
          ASSERT_TRUE(mcp.send(readToolCall(++id, tool.name, query)));
          auto reply = mcp.readJSON();
          ASSERT_TRUE(reply);
          EXPECT_EQ(errorText(resultOf(reply)), c.sentence(tool.file));
        }
      }
    }
    EXPECT_EQ(mcp.finish(), 0);
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);  // so that the folder can be removed
  }
}

// The memory switch turned off is never taken for on: a domain file that is there but cannot
// be taken for the user's, or read whole, is refused with a sentence that names it and why,
// never answered with items. The user's own private group (the second user's, which has no
// other member) may write the file and its folder. One server answers the table, as that user.
TEST(KelvoMcpToolsEndToEndTest, AMemorySwitchThatCannotBeReadIsNeverOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run kelvo-mcp as another user";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "scripts/setup.sh creates " << test::otherUser;
  ASSERT_TRUE(files::groupIsTheUsersAlone(them->gid, them->uid));
  auto domain = [](const char* value) {
    return std::string(
               "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>memory.enabled"
               "</key>") +
           value + "</dict></plist>";
  };
  const std::string off = domain("<false/>");
  const std::string turnedOff = "Memory is turned off in Kelvo (Settings → Clipboard → Memory).";
  auto cannot = [](const std::string& why) {
    return "Kelvo's memory switch can't be read: app.kelvo.Kelvo.plist" + why + ".";
  };
  const test::UserIds user = *them;
  const test::UserIds root{0, 0};
  const test::UserIds nobody{65534, 65534};
  const test::UserIds privateGroup{0, them->gid};  // the folder root's, its group the user's
  struct Case {
    const char* name;
    std::optional<std::string> bytes;
    mode_t fileMode;
    test::UserIds file;
    mode_t folderMode;
    test::UserIds folder;
    std::string sentence;  // empty: items
    // The domain file is instead the user's link to this file of the user's dotfiles folder,
    // which is gone (moved with the list that turned memory off).
    const char* linkTo = nullptr;
  };
  const Case cases[] = {
      {"switched on", domain("<true/>"), 0600, user, 0700, user, ""},
      {"no file", std::nullopt, 0600, user, 0700, user, ""},
      {"off, 0600 in 0700", off, 0600, user, 0700, user, turnedOff},
      {"off, 0664 of the private group", off, 0664, user, 0700, user, turnedOff},
      {"off, in a 0775 folder of the private group", off, 0600, user, 0775, user, turnedOff},
      {"off, in a root's folder its private group may write", off, 0600, user, 0770, privateGroup,
       turnedOff},
      {"off, 0664 of another user's group",
       off,
       0664,
       {them->uid, 0},
       0700,
       user,
       cannot(" can be written by the group root")},
      {"off, in a folder others can write", off, 0600, user, 0777, user,
       cannot("'s folder can be written by other users")},
      {"off, root's 0600", off, 0600, root, 0700, user, cannot(" can't be read")},
      {"off, cut off", off.substr(0, off.size() - 16), 0600, user, 0700, user,
       cannot(" is cut off or not a property list")},
      {"off, another user's", off, 0644, nobody, 0700, user, cannot(" belongs to another user")},
      {"off, in a folder the user cannot search", off, 0600, user, 0600, user,
       cannot(" is behind a folder that can't be searched")},
      {"the user's link that leads nowhere", std::nullopt, 0600, user, 0700, user,
       cannot(" is a link that leads nowhere"), "app.kelvo.Kelvo.plist"},
  };
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string data = folderWithEveryStore(dir);
  ASSERT_TRUE(test::giveTree(data, *them));
  const std::string prefs = dir.file("prefs");
  ASSERT_EQ(::mkdir(prefs.c_str(), 0700), 0);
  const std::string file = prefs + "/app.kelvo.Kelvo.plist";
  const std::string dotfiles = dir.file("dotfiles");
  ASSERT_EQ(::mkdir(dotfiles.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dotfiles.c_str(), them->uid, them->gid), 0);
  auto environment = childEnvironment(dir);
  environment["KELVO_PREFERENCES_DIR"] = prefs;
  McpSession mcp(serveAsOtherUser(data), environment);
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(file);
    if (c.bytes) {
      ASSERT_TRUE(files::writeFileAtomically(file, *c.bytes, c.fileMode));
      ASSERT_EQ(::chown(file.c_str(), c.file.uid, c.file.gid), 0);
      ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
    }
    if (c.linkTo) {
      ASSERT_EQ(::symlink(files::join(dotfiles, c.linkTo).c_str(), file.c_str()), 0);
      ASSERT_EQ(::lchown(file.c_str(), c.file.uid, c.file.gid), 0);
    }
    ASSERT_EQ(::chown(prefs.c_str(), c.folder.uid, c.folder.gid), 0);
    ASSERT_EQ(::chmod(prefs.c_str(), c.folderMode), 0);
    auto result = resultOf(
        mcp.request(++id, "tools/call",
                    JSONValue::object({{"name", "search_memory"},
                                       {"arguments", JSONValue::object({{"query", "invoice"}})}})));
    if (c.sentence.empty()) {
      const JSONValue found = structuredOf(result);
      EXPECT_GT(found["count"] ? found["count"]->intValue().value_or(0) : 0, 0);
    } else {
      EXPECT_EQ(errorText(result), c.sentence);
    }
  }
  EXPECT_EQ(mcp.finish(), 0);
}

// The seven tools, each with arguments it accepts.
std::vector<std::pair<std::string, JSONValue>> everyToolCall() {
  return {{"search_screenshots", JSONValue::object({})},
          {"search_memory", JSONValue::object({{"query", "invoice"}})},
          {"recent_clipboard", JSONValue::object({})},
          {"get_snippets", JSONValue::object({})},
          {"frontmost_context", JSONValue::object({})},
          {"paste_snippet", JSONValue::object({{"snippet", "x"}})},
          {"apply_window_layout", JSONValue::object({{"layout", "center"}})}};
}

// A settings file that may hold a switch turned off, but cannot be read or decoded, never
// turns the tools on: every tool says so. One server answers the whole table, as the second
// user, for whom a file of mode 000 cannot be read.
TEST(KelvoMcpToolsEndToEndTest, ASettingsFileThatCannotBeReadTurnsNothingOn) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run kelvo-mcp as another user";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "scripts/setup.sh creates " << test::otherUser;
  const std::string refused = std::string(BridgeConfig::unreadableSentence);
  const std::string off = R"({"enabled":false})";
  struct Case {
    const char* name;
    std::string text;
    mode_t mode;
    std::string sentence;
    bool danglingLink = false;  // bridge.json is instead the user's link to a file that is gone
  };
  const Case cases[] = {
      {"switched off", off, 0644, notRunningKelvoMcpToolsEndToEnd},
      {"switched off behind a byte order mark", "\xEF\xBB\xBF" + off, 0644, refused},
      {"switched off with trailing text", off + " # the user's note", 0644, refused},
      {"switched off, but unreadable", off, 0, refused},
      {"empty", "", 0644, notRunningKelvoMcpToolsEndToEnd},  // all on; no desktop runs
      {"the user's link that leads nowhere", "", 0644, refused, true},
  };
  const auto tools = everyToolCall();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string data = folderWithEveryStore(dir);
  ASSERT_TRUE(test::giveTree(data, *them));
  const std::string config = files::join(data, "bridge.json");
  McpSession mcp(serveAsOtherUser(data), childEnvironment(dir));
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(files::writeFileAtomically(config, c.text, 0644));
    ASSERT_EQ(::chmod(config.c_str(), c.mode), 0);
    if (c.danglingLink) {
      ASSERT_TRUE(files::removeFile(config));
      ASSERT_EQ(::symlink(files::join(data, "bridge-moved.json").c_str(), config.c_str()), 0);
      ASSERT_EQ(::lchown(config.c_str(), them->uid, them->gid), 0);
    }
    for (const auto& [tool, args] : tools) {
      SCOPED_TRACE(tool);
      auto result = resultOf(mcp.request(++id, "tools/call",
                                         JSONValue::object({{"name", tool}, {"arguments", args}})));
      if (c.sentence != refused && c.text.empty() && std::string(tool).rfind("search", 0) == 0) {
        EXPECT_FALSE(result["isError"] && *result["isError"] == JSONValue(true))
            << result.jsonString();
        continue;
      }
      if (c.sentence != refused && c.text.empty() &&
          (tool == "recent_clipboard" || tool == "get_snippets")) {
        structuredOf(result);
        continue;
      }
      EXPECT_EQ(errorText(result), c.sentence);
    }
  }
  EXPECT_EQ(mcp.finish(), 0);
}

// A data folder that may hide what is in it is never "no data folder yet", nor a desktop program
// that isn't running: every tool, the bridge tools as the read tools, names the folder and what
// keeps it, before it looks at anything else. Behind a folder the user cannot search, itself one
// the user cannot search, or the user's link that leads nowhere (the folder moved, the link
// left). One server answers the table, as the second user, while the folder changes under it;
// once the folder is back, the bridge tools ask the desktop program again.
TEST(KelvoMcpToolsEndToEndTest, EveryToolNamesADataFolderThatMayHideItsFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run kelvo-mcp as another user";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "scripts/setup.sh creates " << test::otherUser;
  auto folderSays = [](const std::string& why) {
    return "Kelvo's data can't be read right now: Kelvo's data folder " + why + ".";
  };
  const auto tools = everyToolCall();
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string parent = dir.file("parent");
  const std::string data = parent + "/data";
  const std::string moved = parent + "/data-moved";
  ASSERT_TRUE(files::makeDirectories(data, 0700));
  ASSERT_TRUE(test::giveTree(parent, *them));
  struct Case {
    const char* name;
    mode_t parentMode;
    mode_t dataMode;
    bool dataIsADanglingLink;
    std::string sentence;  // empty: the bridge tools ask the desktop program
  };
  const Case cases[] = {
      {"behind a folder the user cannot search", 0600, 0700, false,
       folderSays("is behind a folder that can't be searched")},
      {"a folder the user cannot search", 0700, 0600, false, folderSays("can't be entered")},
      {"the user's link that leads nowhere", 0700, 0700, true,
       folderSays("is a link that leads nowhere")},
      {"back in place", 0700, 0700, false, ""},
  };
  McpSession mcp(serveAsOtherUser(data), childEnvironment(dir));
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(::chmod(parent.c_str(), 0700), 0);
    if (c.dataIsADanglingLink) {
      ASSERT_TRUE(files::rename(data, moved));
      ASSERT_EQ(::symlink((parent + "/gone").c_str(), data.c_str()), 0);
      ASSERT_EQ(::lchown(data.c_str(), them->uid, them->gid), 0);
    } else if (!files::stat(data)) {
      ASSERT_TRUE(files::removeFile(data));
      ASSERT_TRUE(files::rename(moved, data));
    }
    if (!c.dataIsADanglingLink) {
      ASSERT_EQ(::chmod(data.c_str(), c.dataMode), 0);
    }
    ASSERT_EQ(::chmod(parent.c_str(), c.parentMode), 0);
    for (const auto& [tool, args] : tools) {
      SCOPED_TRACE(tool);
      auto result = resultOf(mcp.request(++id, "tools/call",
                                         JSONValue::object({{"name", tool}, {"arguments", args}})));
      if (!c.sentence.empty()) {
        EXPECT_EQ(errorText(result), c.sentence);
      } else if (tool == "frontmost_context" || tool == "paste_snippet" ||
                 tool == "apply_window_layout") {
        EXPECT_EQ(errorText(result), notRunningKelvoMcpToolsEndToEnd);
      }
    }
  }
  EXPECT_EQ(mcp.finish(), 0);
  ASSERT_EQ(::chmod(parent.c_str(), 0700), 0);
}

// The three tools that ask the desktop program, each with arguments it accepts.
std::vector<std::pair<std::string, JSONValue>> bridgeToolCalls() {
  return {{"frontmost_context", JSONValue::object({})},
          {"paste_snippet", JSONValue::object({{"snippet", ";wifi"}})},
          {"apply_window_layout", JSONValue::object({{"layout", "leftHalf"}})}};
}

// A desktop program that reads the request and closes says neither yes nor no, and so does an
// answer to an action that comes cut off or unreadable: the action may have been carried out.
// The front-window report changes nothing and says what went wrong. A refusal whose sentence is
// no text is not one kelvo-mcp can read; an empty sentence is a plain refusal. One server
// answers the table while the stand-in desktop changes under it.
TEST(KelvoMcpToolsEndToEndTest, DesktopSilenceAndMalformedRefusalsAreNamed) {
  const std::string unknownOutcome =
      "Kelvo closed the connection without answering, so whether it carried out the request "
      "is unknown.";
  const std::string unreadableReply = "Kelvo sent a reply kelvo-mcp couldn't read.";
  const std::string unreadableAnswer =
      "Kelvo's answer couldn't be read, so whether it carried out the request is unknown.";
  struct Case {
    const char* name;
    std::vector<std::string> flags;
    std::string sentence;         // of frontmost_context
    std::string actionsSentence;  // of paste_snippet and apply_window_layout
  };
  const Case cases[] = {
      {"closes at once", {"--reply", "close"}, unknownOutcome, unknownOutcome},
      {"refuses with 42",
       {"--reply", "line", "--line", R"({"ok":false,"error":42})"},
       unreadableReply,
       unreadableAnswer},
      {"cuts its answer off mid-line",
       {"--reply", "cut", "--line", R"({"id":"x","ok":tr)"},
       unreadableReply,
       unreadableAnswer},
      {"refuses with an empty sentence",
       {"--reply", "refuse", "--reason", ""},
       "Kelvo declined.",
       "Kelvo declined."},
      {"refuses with null",
       {"--reply", "line", "--line", R"({"ok":false,"error":null})"},
       "Kelvo declined.",
       "Kelvo declined."},
  };
  const auto tools = bridgeToolCalls();
  TempDir dir;
  const std::string data = dir.file("data");
  ASSERT_TRUE(files::makeDirectories(data, 0700));
  McpSession mcp(serve(data), childEnvironment(dir));
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv = {test::FakeDesktop::program(KELVO_TOOLS_DIR), "--data-dir",
                                     data, "--record", dir.file("requests")};
    argv.insert(argv.end(), c.flags.begin(), c.flags.end());
    test::FakeDesktop desktop(argv);
    ASSERT_TRUE(desktop.ready());
    for (const auto& [tool, args] : tools) {
      SCOPED_TRACE(tool);
      files::removeFile(dir.file("requests"));
      auto result = resultOf(mcp.request(++id, "tools/call",
                                         JSONValue::object({{"name", tool}, {"arguments", args}})));
      EXPECT_EQ(errorText(result), tool == "frontmost_context" ? c.sentence : c.actionsSentence);
      EXPECT_TRUE(files::exists(dir.file("requests")));  // the request went out
    }
  }
  EXPECT_EQ(mcp.finish(), 0);
}

// A desktop program that takes each connection and closes it at once, unread, never took a
// request: the actions say so rather than "unknown". Whether the close comes while the request
// goes out or after it varies, so each runs a few times; the front-window report keeps the
// sentence of the failed read or write.
TEST(KelvoMcpToolsEndToEndTest, ADesktopThatClosesWithoutReadingTookNoRequest) {
  const std::set<std::string> reportSentences = {"Bridge I/O error: read",
                                                 "Bridge I/O error: write"};
  const std::string notTaken = "Kelvo closed the connection before taking the request.";
  const auto tools = bridgeToolCalls();
  TempDir dir;
  const std::string data = dir.file("data");
  ASSERT_TRUE(files::makeDirectories(data, 0700));
  test::FakeDesktop desktop(
      {test::FakeDesktop::program(KELVO_TOOLS_DIR), "--data-dir", data, "--reply", "hangup"});
  ASSERT_TRUE(desktop.ready());
  McpSession mcp(serve(data), childEnvironment(dir));
  int id = 0;
  for (int round = 0; round < 3; ++round) {
    for (const auto& [tool, args] : tools) {
      SCOPED_TRACE(tool);
      auto result = resultOf(mcp.request(++id, "tools/call",
                                         JSONValue::object({{"name", tool}, {"arguments", args}})));
      const std::string sentence = errorText(result);
      if (tool == "frontmost_context") {
        EXPECT_TRUE(reportSentences.count(sentence)) << sentence;
      } else {
        EXPECT_EQ(sentence, notTaken);
      }
    }
  }
  EXPECT_EQ(mcp.finish(), 0);
}

// An argument of the wrong type, or arguments that are no object, are refused rather than
// dropped, so an unfiltered answer never passes for a filtered one; null counts as absent and
// `limit` stays lenient. One server answers the table.
TEST(KelvoMcpToolsEndToEndTest, ArgumentsOfTheWrongTypeAreRefused) {
  TempDir dir;
  const std::string data = folderWithEveryStore(dir);
  const std::string kinds =
      "Couldn't read `kinds`. Use a list of: screenshot, clip, answer, voice.";
  const std::string notObject = "Couldn't read `arguments`. Use a JSON object.";
  struct Case {
    std::string tool;
    JSONValue args;
    std::string sentence;  // empty: answered
  };
  const std::vector<Case> cases = {
      {"search_screenshots", JSONValue::object({{"from", 5}}),
       "Couldn't read `from`. Use YYYY-MM-DD."},
      {"search_screenshots", JSONValue::object({{"to", false}}),
       "Couldn't read `to`. Use YYYY-MM-DD."},
      {"search_screenshots", JSONValue::object({{"query", 5}}),
       "Couldn't read `query`. Use a string."},
      {"search_screenshots", JSONValue::object({{"app", JSONValue::array({"Safari"})}}),
       "Couldn't read `app`. Use a string."},
      {"search_screenshots", JSONValue::object({{"client", 1}}),
       "Couldn't read `client`. Use a string."},
      {"recent_clipboard", JSONValue::object({{"query", JSONValue::object({})}}),
       "Couldn't read `query`. Use a string."},
      {"get_snippets", JSONValue::object({{"query", true}}),
       "Couldn't read `query`. Use a string."},
      {"search_screenshots", JSONValue::array({}), notObject},
      {"recent_clipboard", JSONValue("invoice"), notObject},
      {"search_memory", JSONValue::array({"invoice"}), notObject},
      {"frontmost_context", JSONValue(1), notObject},
      {"search_memory",
       JSONValue::object({{"query", "invoice"}, {"kinds", JSONValue::array({"nope"})}}), kinds},
      {"search_memory", JSONValue::object({{"query", "invoice"}, {"kinds", "screenshot"}}), kinds},
      {"search_memory", JSONValue::object({{"query", "invoice"}, {"kinds", JSONValue::array({})}}),
       kinds},
      {"apply_window_layout", JSONValue::object({{"layout", "center"}, {"app", 5}}),
       "Couldn't read `app`. Use a string."},
      // What stays lenient or counts as absent.
      {"search_screenshots", JSONValue::object({{"from", nullptr}, {"limit", "5"}}), ""},
      {"search_memory",
       JSONValue::object({{"query", "invoice"}, {"kinds", nullptr}, {"limit", "x"}}), ""},
      {"get_snippets", JSONValue(), ""},
  };
  McpSession mcp(serve(data), childEnvironment(dir));
  int id = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool + " " + c.args.jsonString());
    auto result = resultOf(mcp.request(
        ++id, "tools/call", JSONValue::object({{"name", c.tool}, {"arguments", c.args}})));
    if (c.sentence.empty()) {
      structuredOf(result);
    } else {
      EXPECT_EQ(errorText(result), c.sentence);
    }
  }
  EXPECT_EQ(mcp.finish(), 0);
}

}  // namespace
}  // namespace kelvo
