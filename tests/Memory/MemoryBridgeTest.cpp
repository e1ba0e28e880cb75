#include "Memory/MemoryBridge.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>

#include "AI/BridgeProtocol.h"
#include "AI/KelvoBridgeTools.h"
#include "Clips.h"
#include "Memory/MemoryChunker.h"
#include "Platform/Files.h"
#include "Platform/Text.h"
#include "support/EarlierMemory.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::TempDir;

constexpr Date kNow = 1'750'000'000;

const char* const kBridgeOff =
    "Kelvo isn't running, or Kelvo Bridge is turned off in Settings → AI.";
const char* const kMemoryOff = "Memory is turned off in Kelvo (Settings → Clipboard → Memory).";
const char* const kKindsOff = "Those kinds are turned off in Kelvo → Settings → AI.";
const char* const kNoQuery = "Give a `query`.";
const char* const kEmpty = "Kelvo's memory is empty.";

struct Tool {
  TempDir dir;
  std::string path = dir.file("memory.sqlite");
  BridgeConfig settings;
  std::atomic<bool> on{true};
  std::shared_ptr<KelvoBridge::MemoryReader> reader =
      std::make_shared<KelvoBridge::MemoryReader>(path, [this] {
        return MemorySwitch::Reading{on.load(), std::nullopt};
      });
  MCPTool tool = KelvoBridge::searchMemory(
      reader, [this] { return settings; }, [] { return kNow; });

  // Fills the memory through the desktop program's engine, with the hashing model, or with the
  // embedder the tool's own engine makes too, as the desktop program's would be.
  void fill(const std::function<void(MemoryEngine&)>& body, bool toolsModel = false) {
    std::shared_ptr<MemoryEmbedder> embedder = std::make_shared<HashingEmbedder>();
    if (toolsModel) embedder = MemoryEmbedder::make(std::nullopt);
    MemoryEngine engine(std::make_shared<MemoryStore>(path), embedder, 40'000);
    body(engine);
    while (engine.embedBatch(50) > 0) {
    }
  }

  MCPToolResult call(const JSONValue& args) { return tool.handler(args); }
  const JSONValue::Array& results(const MCPToolResult& r) {
    static const JSONValue::Array none;
    if (!r.structured) return none;
    const auto* list = (*r.structured)["results"];
    return list && list->arrayValue() ? *list->arrayValue() : none;
  }
};

ScreenshotRecord shot(std::int64_t id, const std::string& ocr, const std::string& path) {
  ScreenshotRecord r;
  r.id = id;
  r.path = path;
  r.createdAt = kNow - 3600 - static_cast<double>(id);
  r.app = "Preview";
  r.ocrText = ocr;
  return r;
}

ClipRecord clip(std::int64_t id, const std::string& plain) {
  ClipRecord c;
  c.id = id;
  c.kind = ClipKind::text;
  c.title = plain;
  c.plain = plain;
  c.sourceApp = "Notes";
  c.createdAt = kNow - 7200;
  return c;
}

std::string text(const JSONValue& object, std::string_view key) {
  const JSONValue* v = object[key];
  return v && v->stringValue() ? *v->stringValue() : "";
}

TEST(MemoryToolTest, ListsItsNameSchemaAndPlace) {
  Tool t;
  EXPECT_EQ(t.tool.name, "search_memory");
  EXPECT_EQ(t.tool.title, "Search memory");
  EXPECT_TRUE(t.tool.readOnly);
  const auto expected = JSONValue::parse(R"({
    "type": "object",
    "properties": {
      "query": {"type": "string", "description": "What to find, the way the user remembers it."},
      "kinds": {"type": "array",
                "items": {"type": "string", "enum": ["screenshot", "clip", "answer", "voice"]},
                "description": "Only these kinds. Default: all the user allows."},
      "limit": {"type": "integer", "minimum": 1, "maximum": 30, "default": 8}
    },
    "required": ["query"],
    "additionalProperties": false
  })");
  EXPECT_EQ(t.tool.inputSchema, *expected);
  EXPECT_NE(t.tool.description.find("(\"that "), std::string::npos);
  EXPECT_NE(t.tool.description.find("\", \"receipt from last week\")"), std::string::npos);

  const MCPServer server = KelvoBridge::makeServer(
      t.dir.path(), [] { return BridgeConfig{}; }, [] { return MemorySwitch::Reading{}; });
  ASSERT_GE(server.tools().size(), 2u);
  EXPECT_EQ(server.tools()[1].name, "search_memory");
  EXPECT_EQ(server.tools().size(), 7u);
}

// The checks run in a fixed order; each refusal is an error with its one sentence and no
// structured part.
TEST(MemoryToolTest, RefusesInOrder) {
  struct Case {
    const char* name;
    bool enabled, on, screenshots, clipboard, file;
    const char* args;
    const char* sentence;
  };
  const Case cases[] = {
      {"bridge off beats all", false, false, false, false, false, R"({})", kBridgeOff},
      {"memory off", true, false, false, false, false, R"({})", kMemoryOff},
      {"no kinds at all", true, true, false, false, false, R"({"query":"x"})", kKindsOff},
      {"named kinds off", true, true, false, true, true, R"({"query":"x","kinds":["screenshot"]})",
       kKindsOff},
      {"blank query", true, true, true, true, true, "{\"query\":\" \\t \"}", kNoQuery},
      {"query not text", true, true, true, true, true, R"({"query":5})", kNoQuery},
      {"no query", true, true, true, true, true, R"({})", kNoQuery},
      {"no file", true, true, true, true, false, R"({"query":"x"})", kEmpty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tool t;
    if (c.file) t.fill([](MemoryEngine& e) { e.addAnswer("q", std::nullopt, "a", kNow, {}); });
    t.settings.enabled = c.enabled;
    t.settings.screenshots = c.screenshots;
    t.settings.clipboard = c.clipboard;
    t.on = c.on;
    const auto result = t.call(*JSONValue::parse(c.args));
    EXPECT_EQ(result, MCPToolResult::error(c.sentence));
    if (!c.file) {
      EXPECT_FALSE(files::exists(t.path));
      EXPECT_FALSE(files::exists(t.path + "-wal"));
    }
  }
}

TEST(MemoryToolTest, TurningTheMemoryOffDropsTheEngine) {
  Tool t;
  t.fill([](MemoryEngine& e) { e.addAnswer("pasta recipe", std::nullopt, "boil", kNow, {}); });
  EXPECT_FALSE(t.call(*JSONValue::parse(R"({"query":"pasta"})")).isError);
  const auto engine = t.reader->get();
  t.on = false;
  EXPECT_EQ(t.call(*JSONValue::parse(R"({"query":"pasta"})")), MCPToolResult::error(kMemoryOff));
  t.on = true;
  EXPECT_NE(t.reader->get(), engine) << "opened anew";
}

TEST(MemoryToolTest, SettingsAndArgumentsNarrowTheKinds) {
  Tool t;
  t.fill([](MemoryEngine& e) {
    ScreenshotRecord s = shot(1, "zebra screenshot", "/shots/one.png");
    s.caption = "zebra caption";
    e.sync({s}, {clip(2, "zebra clip")}, {}, {});
    e.addAnswer("zebra question", std::nullopt, "zebra answer", kNow, {});
  });
  auto kindsOf = [&](const MCPToolResult& r) {
    std::set<std::string> out;
    for (const auto& hit : t.results(r)) out.insert(text(hit, "kind"));
    return out;
  };
  using Kinds = std::set<std::string>;
  EXPECT_EQ(kindsOf(t.call(*JSONValue::parse(R"({"query":"zebra"})"))),
            (Kinds{"screenshot", "voice", "clip", "answer"}));
  // A `kinds` that narrows nothing is refused: dropped, it would pass for a filter applied.
  const MCPToolResult unreadableKinds = MCPToolResult::error(
      "Couldn't read `kinds`. Use a list of: screenshot, clip, answer, voice.");
  for (const char* kinds : {R"(["photo", 3])", R"("clip")", "[]", "{}", "7"}) {
    EXPECT_EQ(t.call(*JSONValue::parse(std::string(R"({"query":"zebra","kinds":)") + kinds + "}")),
              unreadableKinds)
        << kinds;
  }
  EXPECT_EQ(kindsOf(t.call(*JSONValue::parse(R"({"query":"zebra","kinds":null})"))),
            (Kinds{"screenshot", "voice", "clip", "answer"}));
  EXPECT_EQ(kindsOf(t.call(*JSONValue::parse(R"({"query":"zebra","kinds":["clip","photo"]})"))),
            (Kinds{"clip"}));
  EXPECT_EQ(kindsOf(t.call(*JSONValue::parse(R"({"query":"zebra","kinds":["voice","clip"]})"))),
            (Kinds{"voice", "clip"}));
  t.settings.screenshots = false;
  EXPECT_EQ(kindsOf(t.call(*JSONValue::parse(R"({"query":"zebra"})"))), (Kinds{"clip", "answer"}));
  t.settings.screenshots = true;
  t.settings.clipboard = false;
  EXPECT_EQ(kindsOf(t.call(*JSONValue::parse(R"({"query":"zebra"})"))),
            (Kinds{"screenshot", "voice"}));
}

TEST(MemoryToolTest, LimitIsReadAsAWholeNumberAndClamped) {
  Tool t;
  t.fill([](MemoryEngine& e) {
    std::vector<ClipRecord> clips;
    for (int i = 1; i <= 40; ++i) clips.push_back(clip(i, "walrus note " + std::to_string(i)));
    e.sync({}, clips, {}, {});
  });
  struct Case {
    const char* limit;
    std::size_t count;
  };
  for (const Case& c : {Case{"0", 1}, Case{"99", 30}, Case{"7.9", 7}, Case{"\"5\"", 8},
                        Case{"null", 8}, Case{"-3", 1}, Case{"1e300", 8}}) {
    const auto args =
        JSONValue::parse(std::string(R"({"query":"walrus","limit":)") + c.limit + "}");
    const auto r = t.call(*args);
    ASSERT_FALSE(r.isError) << c.limit;
    EXPECT_EQ(t.results(r).size(), c.count) << c.limit;
    EXPECT_EQ((*r.structured)["count"]->intValue(), static_cast<std::int64_t>(c.count));
  }
  EXPECT_EQ(t.results(t.call(*JSONValue::parse(R"({"query":"walrus"})"))).size(), 8u);
  // A line break is not trimmed: it passes the check and reaches the search unchanged.
  const auto lineBreak = t.call(*JSONValue::parse(R"({"query":"\n"})"));
  EXPECT_FALSE(lineBreak.isError);
  EXPECT_EQ((*lineBreak.structured)["count"]->intValue(), 0);
}

TEST(MemoryToolTest, WritesEachHitByItsKind) {
  Tool t;
  const std::string longAnswer = "otter " + std::string(3000, 'a');
  t.fill([&](MemoryEngine& e) {
    e.sync({shot(42, "otter slide", "/shots/otter.png")}, {}, {}, {});
    e.addAnswer("otter facts", std::nullopt, longAnswer, kNow - 60, {});
  });
  t.settings.redact = false;
  const auto r = t.call(*JSONValue::parse(R"({"query":"otter"})"));
  ASSERT_FALSE(r.isError) << r.text;
  EXPECT_EQ(*JSONValue::parse(r.text), *r.structured);
  EXPECT_EQ((*r.structured)["redacted"]->boolValue(), false);
  ASSERT_EQ(t.results(r).size(), 2u);
  for (const auto& hit : t.results(r)) {
    const std::string kind = text(hit, "kind");
    ASSERT_TRUE(hit["score"] && hit["why"] && hit["snippet"] && hit["title"]);
    const double score = *hit["score"]->doubleValue();
    EXPECT_EQ(score, KelvoBridge::roundedScore(score));
    if (kind == "answer") {
      EXPECT_EQ(text(hit, "text"), longAnswer.substr(0, 2000));
      EXPECT_EQ(hit["id"], nullptr);
      EXPECT_EQ(hit["path"], nullptr);
      EXPECT_EQ(text(hit, "app"), "Claude");
      EXPECT_EQ(text(hit, "when"), "2025-06-15T15:05:40Z");
    } else {
      EXPECT_EQ(kind, "screenshot");
      EXPECT_EQ(hit["text"], nullptr);
      EXPECT_EQ(hit["id"]->intValue(), 42);
      EXPECT_EQ(text(hit, "path"), "/shots/otter.png");
      EXPECT_EQ(text(hit, "when"), "2025-06-15T14:05:58Z");
    }
  }
}

TEST(MemoryToolTest, ScoresRoundToTwoDecimalsHalvesAway) {
  struct Case {
    double in, out;
  };
  for (const Case& c : {Case{0.125, 0.13}, Case{0.8749, 0.87}, Case{0.5, 0.5}, Case{-0.125, -0.13},
                        Case{1.0 / 3, 0.33}}) {
    EXPECT_DOUBLE_EQ(KelvoBridge::roundedScore(c.in), c.out) << c.in;
  }
}

// Everything of an item that leaves the machine passes the redactor when redaction is on: the
// title, the snippet, the text, the app and the file name of the path (its folders stay).
TEST(MemoryToolTest, RedactsWhatLeavesTheMachine) {
  const std::string email = "jane.doe@example.com";
  for (bool redact : {true, false}) {
    SCOPED_TRACE(redact ? "redact" : "plain");
    Tool t;
    t.fill([&](MemoryEngine& e) {
      ScreenshotRecord s = shot(7, "mail heron " + email, "/home/me/Shots/heron " + email + ".png");
      s.title = "heron " + email;
      s.app = "Mail " + email;
      s.caption = "heron call " + email;
      e.sync({s}, {}, {}, {});
    });
    t.settings.redact = redact;
    const auto r = t.call(*JSONValue::parse(R"({"query":"heron"})"));
    ASSERT_FALSE(r.isError);
    EXPECT_EQ((*r.structured)["redacted"]->boolValue(), redact);
    ASSERT_EQ(t.results(r).size(), 2u);
    for (const auto& hit : t.results(r)) {
      for (const char* key : {"title", "snippet", "app", "path", "text"}) {
        if (!hit[key]) continue;
        EXPECT_EQ(text(hit, key).find(email) == std::string::npos, redact) << key;
      }
      EXPECT_TRUE(text(hit, "path").starts_with("/home/me/Shots/heron "));
      EXPECT_EQ(r.text.find(email) == std::string::npos, redact);
    }
  }
}

// A memory file that cannot be read in time is busy, never "nothing found": with nothing read
// the tool answers the busy error, with some hits read it answers them marked partial. Every
// read of a call and every wait shares one deadline, so a call over a locked file ends at its
// query time (1 s here), however many reads it makes; each read getting its own would take
// several.
TEST(MemoryToolTest, BusyOrCutShortReadsSaySo) {
  using Clock = std::chrono::steady_clock;
  using namespace std::chrono_literals;
  const char* const busy = "Kelvo's data is busy right now. Try again in a moment.";
  const std::string endless =
      "CREATE VIEW items AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
      "SELECT i + {offset} AS id, 'clip:' || i AS key, 'clip' AS kind, i AS source_id, 'pasta' "
      "AS title, 'pasta' AS body, NULL AS app, NULL AS project_id, 1000 AS created_at, NULL AS "
      "path, NULL AS thumb_path, '' AS hash, NULL AS model, 0 AS needs_embed, NULL AS "
      "shown_title, NULL AS shown_body, NULL AS shown_app FROM n;";
  auto withOffset = [&](const char* offset) {
    std::string sql = endless;
    sql.replace(sql.find("{offset}"), 8, offset);
    return sql;
  };
  struct Case {
    const char* name;
    std::string sql;  // run on the filled file before the call
    bool lock;        // another connection holds the file under an exclusive lock
    bool partial;     // else: the busy error
  };
  const Case cases[] = {
      {"locked by another connection", "PRAGMA journal_mode=DELETE;", true, false},
      {"items never end and never hold the hit", "DROP TABLE items;" + withOffset("1000000"), false,
       false},
      // The hit is the view's first row; the read goes on past it until the deadline. Without
      // passages the search reads nothing else that never ends.
      {"items never end after the hit", "DROP TABLE chunks; DROP TABLE items;" + withOffset("0"),
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("memory.sqlite");
    {
      MemoryEngine engine(std::make_shared<MemoryStore>(path), std::make_shared<HashingEmbedder>(),
                          40'000);
      engine.addAnswer("pasta recipe", std::nullopt, "boil", kNow, {});
    }
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, c.sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(holder);
    if (c.lock) {
      ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    } else {
      sqlite3_close(holder);
      holder = nullptr;
    }
    auto reader = std::make_shared<KelvoBridge::MemoryReader>(
        path, [] { return MemorySwitch::Reading{}; }, 1s);
    MCPTool tool = KelvoBridge::searchMemory(
        reader, [] { return BridgeConfig{}; }, [] { return kNow; });
    const auto start = Clock::now();
    const MCPToolResult result = tool.handler(*JSONValue::parse(R"({"query":"pasta"})"));
    EXPECT_LT(Clock::now() - start, 2500ms);
    if (c.partial) {
      ASSERT_FALSE(result.isError) << result.text;
      ASSERT_TRUE((*result.structured)["partial"]) << result.text;
      EXPECT_EQ(*(*result.structured)["partial"], JSONValue(true));
      EXPECT_EQ(*(*result.structured)["count"], JSONValue(1));
    } else {
      EXPECT_EQ(result, MCPToolResult::error(busy));
    }
    if (holder != nullptr) sqlite3_close(holder);
  }
}

// kelvo-mcp reads the memory file and never repairs it: a file that is not a database, or is
// damaged, answers that it cannot be read (not "nothing found"), and is left as it was for the
// desktop program to move aside.
TEST(MemoryToolTest, ADamagedFileIsUnreadableNotEmptyAndStaysAsItWas) {
  std::string filled;
  {
    TempDir dir;
    const std::string path = dir.file("memory.sqlite");
    {
      MemoryEngine engine(std::make_shared<MemoryStore>(path), std::make_shared<HashingEmbedder>(),
                          40'000);
      engine.addAnswer("pasta recipe", std::nullopt, "boil", kNow, {});
    }
    filled = *files::readFile(path, 1 << 24);
  }
  ASSERT_GT(filled.size(), 4096u);
  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case cases[] = {
      {"not a database", std::string(8192, 'x')},
      {"cut short", filled.substr(0, filled.size() / 2)},
      {"pages overwritten", filled.substr(0, 100) + std::string(filled.size() - 100, '\x5a')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file("memory.sqlite");
    ASSERT_TRUE(files::writeFileAtomically(path, c.bytes, 0600));
    auto reader = std::make_shared<KelvoBridge::MemoryReader>(
        path, [] { return MemorySwitch::Reading{}; }, std::chrono::seconds(1));
    MCPTool tool = KelvoBridge::searchMemory(
        reader, [] { return BridgeConfig{}; }, [] { return kNow; });
    const MCPToolResult result = tool.handler(*JSONValue::parse(R"({"query":"pasta"})"));
    EXPECT_EQ(result, MCPToolResult::error(std::string(KelvoBridge::damagedSentence)))
        << result.text;
    EXPECT_EQ(*files::readFile(path, 1 << 24), c.bytes);
    EXPECT_FALSE(files::exists(path + "-wal"));
  }
}

// A read that completes says nothing more: no "partial" key.
TEST(MemoryToolTest, CompleteReadsAreNotPartial) {
  Tool t;
  t.fill([](MemoryEngine& e) { e.addAnswer("pasta recipe", std::nullopt, "boil", kNow, {}); },
         true);
  const auto result = t.call(*JSONValue::parse(R"({"query":"pasta"})"));
  ASSERT_FALSE(result.isError) << result.text;
  EXPECT_EQ((*result.structured)["partial"], nullptr);
  EXPECT_EQ(*(*result.structured)["count"], JSONValue(1));
}

// A memory of the first layout (vectors made of the stored passages) that today's desktop
// program has opened but not yet embedded again: its items whose passages show as they were
// stored are found by meaning at once, and until the rest have their vectors again the answer
// says it is partial, in both redaction settings.
TEST(MemoryToolTest, AnEarlierMemoryIsPartialUntilEveryItemHasItsVectors) {
  Tool t;
  std::string plan;
  for (int i = 1; i <= 10; ++i) {
    plan += "Part " + std::to_string(i) + " of the plan lists who reviews the budget and when. ";
  }
  t.fill(
      [&](MemoryEngine& e) {
        e.sync({shot(1, "Revenue forecast for the next quarter, by region", "/s/forecast.png")},
               {clip(2, plan + "Mail the draft to jane.doe@example.com.")}, {}, {});
      },
      true);
  {
    // As the first layout kept it: passages cut from the stored text, and their vectors.
    MemoryStore store(t.path);
    const auto embedder = MemoryEmbedder::make(std::nullopt);
    for (const auto& item : store.recent(10)) {
      std::vector<MemoryStore::Passage> passages;
      for (const auto& text : MemoryChunker::passages(item)) {
        passages.push_back({text, embedder->embed(text)});
      }
      store.setChunks(*store.rowID(item.key), passages, embedder->modelID());
    }
  }
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(t.path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, test::firstMemoryLayout, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto engine = std::make_shared<MemoryEngine>(std::make_shared<MemoryStore>(t.path),
                                               MemoryEmbedder::make(std::nullopt), 40'000);
  // The desktop program drives the store's upkeep after opening it.
  ASSERT_EQ(engine->upkeepStep().state, shownindex::UpkeepStep::State::working);
  while (engine->upkeepStep().state != shownindex::UpkeepStep::State::idle) {
  }
  auto answer = [&](bool redact) {
    t.settings.redact = redact;
    const auto result = t.call(*JSONValue::parse(R"({"query":"quarterly revenue forecast"})"));
    EXPECT_FALSE(result.isError) << result.text;
    return result;
  };
  for (bool redact : {true, false}) {
    SCOPED_TRACE(redact ? "redact on" : "redact off");
    const auto result = answer(redact);
    ASSERT_TRUE(result.structured) << result.text;
    ASSERT_TRUE((*result.structured)["partial"]) << result.text;
    EXPECT_EQ(*(*result.structured)["partial"], JSONValue(true));
    ASSERT_FALSE(t.results(result).empty()) << result.text;
    EXPECT_EQ(text(t.results(result).front(), "kind"), "screenshot");
  }
  EXPECT_EQ(engine->pendingCount(), 1);
  while (engine->embedBatch(10) > 0) {
  }
  for (bool redact : {true, false}) {
    SCOPED_TRACE(redact ? "redact on" : "redact off");
    const auto result = answer(redact);
    ASSERT_TRUE(result.structured) << result.text;
    EXPECT_EQ((*result.structured)["partial"], nullptr) << result.text;
  }
}

// Titles and bodies are kept cut and redacted when shown: a cut before the words that make a
// value hidden ("… door code", the "@" after a connection URL's password) leaves the value out,
// and a clip's one-line title hides what its lines hide.
TEST(MemoryToolTest, CutAndJoinedTitlesShowNoHiddenValue) {
  const std::string code = "Use 482913 - it is the door code";
  const std::string url = "db postgres://anna:S3cretPass9@db.example.com/app";
  // Questions whose 200-character titles end inside the words after the value.
  const std::string codeQuestion = "otter " + std::string(200 - 6 - 25, 'q') + " " + code;
  const std::string urlQuestion = "otter " + std::string(200 - 6 - 31, 'u') + " " + url;
  const std::string clipText = "otter login\nLogin password:\nPwTitleQ7x9";
  Tool t;
  t.fill([&](MemoryEngine& e) {
    ClipRecord c = clip(5, clipText);
    c.title = ClipClassifier::title(clipText);
    ASSERT_EQ(c.title, "otter login \u23CE Login password: \u23CE PwTitleQ7x9");
    e.sync({shot(8, "otter " + std::string(6000 - 6 - 25, 's') + " " + code, "/s/a.png")}, {c}, {},
           {});
    e.addAnswer(codeQuestion, std::nullopt, "otter answer one", kNow - 60, {});
    e.addAnswer(urlQuestion, std::nullopt, "otter answer two", kNow - 50, {});
  });
  const auto r = t.call(*JSONValue::parse(R"({"query":"otter","limit":10})"));
  ASSERT_FALSE(r.isError) << r.text;
  EXPECT_EQ(t.results(r).size(), 4u) << r.text;
  for (const std::string value : {"482913", "S3cretPass9", "PwTitleQ7x9"}) {
    EXPECT_EQ(r.text.find(value), std::string::npos) << value;
  }
}

}  // namespace
}  // namespace kelvo
