// The memory store makes its shown index again in upkeep steps its owner drives, not when it
// opens: every state between two steps answers the memory tool right in both redaction settings
// (the stored index as before, or "updating", never an empty answer passing for complete), a
// store stopped after any step leaves a state that does too and the next carries on to the same
// end (keeping the vectors it should), writes land in between steps, and one process does the
// work while another waits and takes it over once the first is gone.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AI/KelvoBridgeTools.h"
#include "Memory/MemoryBridge.h"
#include "Memory/MemoryChunker.h"
#include "Memory/MemoryEngine.h"
#include "Memory/MemoryStore.h"
#include "Platform/Clock.h"
#include "Platform/Files.h"
#include "support/EarlierMemory.h"
#include "support/SteppingProcess.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using State = shownindex::UpkeepStep::State;

constexpr Date kMemoryUpkeepNow = 1'750'000'000;
const shownindex::UpkeepOptions kMemoryRowAStep{{}, 0ms};

// Runs SQL on the file with a plain connection; the first column of the rows it gives, each row's
// columns joined by "|", one row a line.
std::string memoryUpkeepSQL(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    ADD_FAILURE() << "cannot open " << path;
    sqlite3_close(db);
    return out;
  }
  const char* rest = sql.c_str();
  while (*rest != '\0') {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, rest, -1, &st, &rest) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
      break;
    }
    if (st == nullptr) continue;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const auto* text = sqlite3_column_text(st, i);
        out += (i > 0 ? "|" : "") + (text ? std::string(reinterpret_cast<const char*>(text)) : "-");
      }
      out += "\n";
    }
    if (rc != SQLITE_DONE) ADD_FAILURE() << sqlite3_errmsg(db) << " in " << sql;
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

MemoryItem memoryUpkeepItem(int n, MemoryKind kind, const std::string& title,
                            const std::string& body) {
  MemoryItem item;
  item.key = std::string(toString(kind)) + ":" + std::to_string(n);
  item.kind = kind;
  item.sourceID = n;
  item.title = title;
  item.body = body;
  item.createdAt = kMemoryUpkeepNow - 600.0 * n;
  return item;
}

std::vector<MemoryItem> memoryUpkeepItems() {
  std::string plan;
  for (int i = 1; i <= 10; ++i) {
    plan += "Part " + std::to_string(i) + " of the plan lists who reviews the budget and when. ";
  }
  return {
      memoryUpkeepItem(1, MemoryKind::clip, "Forecast",
                       "The revenue forecast for next quarter grows by a tenth."),
      memoryUpkeepItem(2, MemoryKind::clip, "Budget plan",
                       plan + "Mail the draft to jane.doe@example.com."),
      memoryUpkeepItem(3, MemoryKind::screenshot, "Invoice 2231",
                       "Invoice 2231 plumber total 410 EUR"),
      memoryUpkeepItem(4, MemoryKind::answer, "How do I read invoices?",
                       "Open the invoice and look at the total line."),
      memoryUpkeepItem(5, MemoryKind::screenshot, "Boarding pass",
                       "Boarding pass Lisbon gate 12, seat 4A"),
      memoryUpkeepItem(6, MemoryKind::clip, "Deploy log",
                       "deploy failed: connection refused on port 5432"),
      memoryUpkeepItem(7, MemoryKind::clip, "Contact",
                       "Ask ada@example.org about the revenue forecast review"),
      memoryUpkeepItem(8, MemoryKind::screenshot, "Meeting notes",
                       "Meeting notes: budget review moved to Friday"),
  };
}

enum class MemoryUpkeepLayout {
  firstLayout,         // no shown columns nor index; vectors of the stored passages
  olderRules,          // today's layout, its shown form made under other rules
  beforeShownColumns,  // no shown columns, its shown index current; vectors of shown passages
  today,               // as today's store writes it
};

// A memory as an earlier release left it, every item embedded by the model the tool uses.
void writeEarlierMemory(const std::string& path, MemoryUpkeepLayout layout,
                        const std::vector<MemoryItem>& items = memoryUpkeepItems()) {
  {
    MemoryStore store(path);
    const auto embedder = MemoryEmbedder::make(std::nullopt);
    for (const auto& item : items) {
      const auto id = store.upsert(item).id;
      const bool ofStored =
          layout == MemoryUpkeepLayout::firstLayout || layout == MemoryUpkeepLayout::olderRules;
      std::vector<MemoryStore::Passage> passages;
      for (const auto& text :
           MemoryChunker::passages(ofStored ? item : MemoryStore::shownItem(item))) {
        passages.push_back({text, embedder->embed(text)});
      }
      store.setChunks(id, passages, embedder->modelID());
    }
  }
  switch (layout) {
    case MemoryUpkeepLayout::firstLayout:
      memoryUpkeepSQL(path, test::firstMemoryLayout);
      break;
    case MemoryUpkeepLayout::olderRules:
      memoryUpkeepSQL(path, "UPDATE state SET value = '0' WHERE key = 'shown_version'");
      break;
    case MemoryUpkeepLayout::beforeShownColumns:
      memoryUpkeepSQL(path, test::dropMemoryShownColumns);
      break;
    case MemoryUpkeepLayout::today:
      break;
  }
}

// What is left of a memory's items, passages and state once its upkeep is done: what decides its
// answers.
std::string memoryUpkeepContents(const std::string& path) {
  return memoryUpkeepSQL(
      path,
      "SELECT id, key, needs_embed, model, shown_title, shown_body, shown_app FROM items ORDER BY "
      "id; SELECT item_id, ord, text, hex(vec) FROM chunks ORDER BY item_id, ord; SELECT key, "
      "value FROM state ORDER BY key; SELECT rowid, title, body, app FROM items_shown_fts ORDER "
      "BY rowid;");
}

// The memory tool over a data folder, as kelvo-mcp runs it, at a time the test sets.
struct MemoryUpkeepTool {
  explicit MemoryUpkeepTool(const std::string& path)
      : reader(std::make_shared<KelvoBridge::MemoryReader>(
            path, [] { return MemorySwitch::Reading{}; })) {}
  std::shared_ptr<KelvoBridge::MemoryReader> reader;
  BridgeConfig settings;
  double now = kMemoryUpkeepNow;
  // The room the data folder's disk or quota leaves: plenty unless a test takes it.
  std::optional<std::uint64_t> room = std::uint64_t{1} << 40;
  MCPTool tool = KelvoBridge::searchMemory(
      reader, [this] { return settings; }, [this] { return now; },
      [this](const std::string&) { return room; });

  MCPToolResult ask(const std::string& query, bool redact) {
    settings.redact = redact;
    return tool.handler(JSONValue::object({{"query", query}}));
  }
  static bool partial(const MCPToolResult& result) {
    return result.structured && (*result.structured)["partial"] != nullptr;
  }
};

const std::vector<std::string> kMemoryUpkeepQueries = {"revenue forecast", "invoice plumber",
                                                       "budget plan", "jane", "lisbon"};

std::vector<MCPToolResult> memoryUpkeepAnswers(MemoryUpkeepTool& tool, bool redact) {
  std::vector<MCPToolResult> out;
  for (const auto& query : kMemoryUpkeepQueries) out.push_back(tool.ask(query, redact));
  return out;
}

// With redaction off, the stored index answers as it did before the upkeep began, or says the
// answer is partial (items whose vectors went wait for them); never an error.
void expectAsBeforeOrPartial(const std::vector<MCPToolResult>& answers,
                             const std::vector<MCPToolResult>& before) {
  ASSERT_EQ(answers.size(), before.size());
  for (std::size_t i = 0; i < answers.size(); ++i) {
    SCOPED_TRACE(kMemoryUpkeepQueries[i]);
    EXPECT_FALSE(answers[i].isError) << answers[i].text;
    if (!MemoryUpkeepTool::partial(answers[i])) {
      EXPECT_EQ(answers[i], before[i]);
    }
  }
}

// The percent an "updating" sentence names; nothing for any other text.
std::optional<int> memoryUpkeepPercent(const MCPToolResult& result) {
  if (!result.isError) return std::nullopt;
  for (int percent = 0; percent <= 100; ++percent) {
    if (result == MCPToolResult::error(KelvoBridge::updatingSentence(percent))) return percent;
  }
  return std::nullopt;
}

// A folder holding an earlier memory, the tool over it, and what the tool answered with redaction
// off before any upkeep.
struct EarlierMemoryFolder {
  explicit EarlierMemoryFolder(MemoryUpkeepLayout layout) {
    writeEarlierMemory(path, layout);
    before = memoryUpkeepAnswers(tool, false);
  }
  test::TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  MemoryUpkeepTool tool{path};
  std::vector<MCPToolResult> before;
};

struct MemoryUpkeepCase {
  const char* name;
  MemoryUpkeepLayout layout;
};
const MemoryUpkeepCase kMemoryUpkeepCases[] = {
    {"first layout", MemoryUpkeepLayout::firstLayout},
    {"older rules", MemoryUpkeepLayout::olderRules},
    {"before the shown columns", MemoryUpkeepLayout::beforeShownColumns},
};

// Kelvo open in another process, its memory's index work resting for room from its very first
// step: the memory tool names the room (with what is lacking where the store could note it,
// without a figure where the disk refused even that), and again after the rest's step, never
// "Open Kelvo"; once no process has the store open, "Open Kelvo".
TEST(MemoryStoreUpkeepTest, KelvoOpenAndRestingForRoomFromItsFirstStepIsToldByTheRoom) {
  constexpr std::uint64_t kRoom = 300 << 10;
  for (const bool noted : {true, false}) {
    SCOPED_TRACE(noted ? "the rest noted" : "nothing written");
    EarlierMemoryFolder folder(MemoryUpkeepLayout::olderRules);
    MemoryUpkeepTool& tool = folder.tool;
    tool.room = kRoom;
    test::SteppingProcess kelvo(folder.path, test::openedWithRoom<MemoryStore>(folder.path, kRoom),
                                !noted);
    ASSERT_TRUE(kelvo.ready());
    for (const double after : {0.0, 60.0}) {
      const auto step = kelvo.step(kMemoryUpkeepNow + after);
      ASSERT_EQ(step.state, State::noSpace);
      ASSERT_GT(step.need, kRoom);
      for (const double at : {1.0, 14.0}) {
        SCOPED_TRACE(after + at);
        tool.now = kMemoryUpkeepNow + after + at;
        const auto answer = tool.ask("invoice", true);
        EXPECT_EQ(answer,
                  MCPToolResult::error(KelvoBridge::roomSentence(noted ? step.need - kRoom : 0)));
        EXPECT_EQ(answer.text.find("Open Kelvo"), std::string::npos);
      }
    }
    kelvo.end();
    EXPECT_EQ(tool.ask("invoice", true),
              MCPToolResult::error(std::string(KelvoBridge::unindexedSentence)));
  }
}

// Opening does not make the shown index; each step moves it on. Between two steps the tool
// answers with redaction off as before the upkeep (or says it is partial) and, with it on, that
// Kelvo is updating its index and how far it got; once no step came for a while, that Kelvo must
// be opened. At the end every answer is the one a memory written by today's store gives, once the
// items that lost vectors have them again, and only those are embedded again.
TEST(MemoryStoreUpkeepTest, EveryStateBetweenStepsAnswersRight) {
  test::TempDir reference;
  writeEarlierMemory(reference.file("memory.sqlite"), MemoryUpkeepLayout::today);
  MemoryUpkeepTool referenceTool(reference.file("memory.sqlite"));
  const auto todays = memoryUpkeepAnswers(referenceTool, true);
  const auto todaysStored = memoryUpkeepAnswers(referenceTool, false);
  for (const auto& c : kMemoryUpkeepCases) {
    SCOPED_TRACE(c.name);
    EarlierMemoryFolder folder(c.layout);
    MemoryUpkeepTool& tool = folder.tool;
    const auto& before = folder.before;
    auto store =
        std::make_shared<MemoryStore>(folder.path, sqlite::FtsMergeOptions{}, kMemoryRowAStep);
    expectAsBeforeOrPartial(memoryUpkeepAnswers(tool, false), before);
    for (const auto& answer : memoryUpkeepAnswers(tool, true)) {
      EXPECT_EQ(answer, MCPToolResult::error(std::string(KelvoBridge::unindexedSentence)));
    }
    const auto embedder = MemoryEmbedder::make(std::nullopt);
    int steps = 0;
    int percent = 0;
    for (;;) {
      const std::int64_t waitedBefore = store->pendingCount(embedder->modelID());
      const std::uint64_t versionBefore = store->vectorVersion();
      const auto step = store->upkeepStep(tool.now);
      if (step.state == State::idle) break;
      ASSERT_EQ(step.state, State::working);
      ASSERT_LT(++steps, 40);
      SCOPED_TRACE("after step " + std::to_string(steps));
      // Vectors loaded from this store before are stale once some went.
      if (store->pendingCount(embedder->modelID()) > waitedBefore) {
        EXPECT_NE(store->vectorVersion(), versionBefore);
      }
      expectAsBeforeOrPartial(memoryUpkeepAnswers(tool, false), before);
      if (store->shownCurrent()) continue;
      for (const auto& answer : memoryUpkeepAnswers(tool, true)) {
        const auto told = memoryUpkeepPercent(answer);
        ASSERT_TRUE(told) << answer.text;
        EXPECT_GE(*told, percent);
        EXPECT_LT(*told, 100);
        percent = *told;
      }
      if (steps == 4) {
        EXPECT_EQ(tool.ask("invoice", true),
                  MCPToolResult::error(KelvoBridge::updatingSentence(50)));
        // No step for a while: no one is updating it.
        tool.now += shownindex::ownerGoneAfter + 1;
        EXPECT_EQ(tool.ask("invoice", true),
                  MCPToolResult::error(std::string(KelvoBridge::unindexedSentence)));
        // Unless its owner still runs on a disk or quota with no room for a step: it could not
        // even note that it rests.
        tool.room = 0;
        EXPECT_EQ(tool.ask("invoice", true), MCPToolResult::error(KelvoBridge::roomSentence(0)));
        tool.room = std::uint64_t{1} << 40;
        tool.now = kMemoryUpkeepNow;
      }
    }
    EXPECT_EQ(steps, 9);  // an item a step, then the finish
    for (const auto& answer : memoryUpkeepAnswers(tool, true)) {
      EXPECT_FALSE(answer.isError) << answer.text;
      EXPECT_EQ(answer.text.find("jane.doe"), std::string::npos);
    }
    // Only the items whose passages show differently today wait for vectors.
    const auto waiting = store->needingEmbedding(embedder->modelID(), 100);
    std::vector<std::string> keys;
    for (const auto& [id, item] : waiting) keys.push_back(item.key);
    if (c.layout == MemoryUpkeepLayout::beforeShownColumns) {
      EXPECT_TRUE(keys.empty());
    } else {
      EXPECT_EQ(keys, (std::vector<std::string>{"clip:2", "clip:7"}));
    }
    MemoryEngine engine(store, embedder, 40'000);
    while (engine.embedBatch(10) > 0) {
    }
    EXPECT_EQ(memoryUpkeepAnswers(tool, true), todays);
    EXPECT_EQ(memoryUpkeepAnswers(tool, false), todaysStored);
  }
}

// A store stopped after any step (its process killed) leaves a state the tool answers right
// from; the next store's steps carry on from there to the same end as steps never stopped, the
// vectors kept decided by the file, not by the store that began.
TEST(MemoryStoreUpkeepTest, AnUpkeepStoppedAfterAnyStepAnswersAndCarriesOn) {
  for (const auto& c : kMemoryUpkeepCases) {
    SCOPED_TRACE(c.name);
    EarlierMemoryFolder pristine(c.layout);
    const std::string& original = pristine.path;
    const auto& before = pristine.before;
    std::string whole;
    int allSteps = 0;
    {
      test::TempDir dir;
      ASSERT_TRUE(files::copyFile(original, dir.file("memory.sqlite")));
      {
        MemoryStore store(dir.file("memory.sqlite"), {}, kMemoryRowAStep);
        while (store.upkeepStep().state != State::idle) ++allSteps;
      }
      whole = memoryUpkeepContents(dir.file("memory.sqlite"));
    }
    ASSERT_EQ(allSteps, 9);
    for (int stopAfter = 0; stopAfter < allSteps; ++stopAfter) {
      SCOPED_TRACE("stopped after step " + std::to_string(stopAfter));
      test::TempDir dir;
      const std::string path = dir.file("memory.sqlite");
      ASSERT_TRUE(files::copyFile(original, path));
      {
        MemoryStore store(path, {}, kMemoryRowAStep);
        for (int i = 0; i < stopAfter; ++i) ASSERT_EQ(store.upkeepStep().state, State::working);
      }
      MemoryUpkeepTool tool(path);
      expectAsBeforeOrPartial(memoryUpkeepAnswers(tool, false), before);
      // Its steps came moments ago.
      tool.now = systemNow();
      const auto shown = tool.ask("invoice", true);
      if (stopAfter == 0) {
        EXPECT_EQ(shown, MCPToolResult::error(std::string(KelvoBridge::unindexedSentence)));
      } else {
        EXPECT_TRUE(memoryUpkeepPercent(shown).has_value()) << shown.text;
      }
      MemoryStore reopened(path, {}, kMemoryRowAStep);
      // The claim of the store that stopped is no one's now, though its last step was moments
      // ago.
      const auto next = reopened.upkeepStep(systemNow() + shownindex::ownerGoneAfter + 1);
      EXPECT_EQ(next.state, State::working);
      if (stopAfter > 0) {
        EXPECT_EQ(next.progress.done, std::min(stopAfter + 1, 8));
      }
      EXPECT_EQ(reopened.upkeepAll().state, State::idle);
      EXPECT_EQ(memoryUpkeepContents(path), whole);
    }
  }
}

// Items written by another store (another connection, as the desktop program's sync may be)
// between the steps of the upkeep land, each at once, and are found afterwards in both settings;
// with too little free space the upkeep waits, saying how much it needs, and writes still land.
// The steps and writes take turns on one thread: a step that kept the write lock past its end
// would make the next write fail, whatever the machine's speed.
TEST(MemoryStoreUpkeepTest, WritesLandBetweenSteps) {
  test::TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  std::vector<MemoryItem> many;
  for (int i = 1; i <= 400; ++i) {
    std::string body;
    for (int w = 0; w < 150; ++w) body += "note" + std::to_string(i * 1000 + w) + " ";
    many.push_back(memoryUpkeepItem(i, MemoryKind::clip, "Notes " + std::to_string(i),
                                    body + "mail ada@example.org"));
  }
  {
    MemoryStore store(path);
    store.batch([&] {
      for (const auto& item : many) store.upsert(item);
    });
  }
  memoryUpkeepSQL(path, "UPDATE state SET value = '0' WHERE key = 'shown_version'");
  MemoryStore writing(path);
  {
    std::uint64_t free = 1024;
    MemoryStore tight(
        path, {}, {[&](const std::string&) { return std::optional<std::uint64_t>(free); }, 0ms});
    const auto step = tight.upkeepStep();
    EXPECT_EQ(step.state, State::noSpace);
    EXPECT_GT(step.spaceNeeded.value_or(0), free);
    EXPECT_TRUE(
        writing.upsert(memoryUpkeepItem(1001, MemoryKind::clip, "Tight", "zebra tight")).changed);
  }
  MemoryStore working(path);
  int written = 1;
  for (int i = 0; i < 60; ++i) {
    const auto step = working.upkeepStep();
    if (step.state != State::working) {
      EXPECT_EQ(step.state, State::idle);
      break;
    }
    EXPECT_TRUE(
        writing
            .upsert(memoryUpkeepItem(2000 + i, MemoryKind::clip, "Zebra " + std::to_string(i),
                                     "zebra crossing " + std::to_string(i)))
            .changed);
    ++written;
  }
  EXPECT_EQ(working.upkeepAll().state, State::idle);
  EXPECT_GT(written, 2) << "the upkeep ended before the writes could go between its steps";
  MemoryUpkeepTool tool(path);
  for (const bool redact : {false, true}) {
    const auto answer = tool.ask("zebra", redact);
    ASSERT_TRUE(answer.structured) << answer.text;
    EXPECT_EQ(*(*answer.structured)["count"], JSONValue(std::min(written, 8)));
  }
}

// Two processes open one earlier memory: one works, the other's calls are told it works
// elsewhere (nothing repeated, nothing refused, its writes landing); once the worker is killed,
// the other takes the claim over after `ownerGoneAfter` and goes on where it stopped, to the end
// steps never interrupted reach.
TEST(MemoryStoreUpkeepTest, OneProcessWorksAndAnotherTakesOverWhenItIsGone) {
  test::TempDir dir;
  const std::string path = dir.file("memory.sqlite");
  writeEarlierMemory(path, MemoryUpkeepLayout::beforeShownColumns);
  std::string whole;
  {
    test::TempDir other;
    ASSERT_TRUE(files::copyFile(path, other.file("memory.sqlite")));
    MemoryStore store(other.file("memory.sqlite"));
    store.upkeepAll();
    whole = memoryUpkeepContents(other.file("memory.sqlite"));
  }

  // The worker stops between two steps with its claim held, as a process busy elsewhere does.
  test::ForkedWorker worker([&](const std::function<void()>& ready) {
    MemoryStore store(path, {}, kMemoryRowAStep);
    for (int i = 0; i < 3; ++i) {
      if (store.upkeepStep().state != State::working) return 4;
    }
    ready();
    for (;;) ::pause();
  });
  ASSERT_TRUE(worker.ready());

  MemoryStore other(path, {}, kMemoryRowAStep);
  const auto held = other.upkeepRecord();
  ASSERT_TRUE(held.has_value());
  const std::int64_t doneByWorker = held->done;
  EXPECT_GE(doneByWorker, 3);
  // Told on given times since the worker's last step, not by waiting: until `ownerGoneAfter`
  // has passed, the claim is the worker's, and the other's calls change nothing.
  for (const double after : {0.0, 1.0, shownindex::ownerGoneAfter - 0.5}) {
    EXPECT_EQ(other.upkeepStep(held->lastStep + after).state, State::elsewhere) << after;
  }
  EXPECT_TRUE(worker.kill());
  EXPECT_EQ(other.upkeepRecord(), held);
  const auto taken = other.upkeepStep(held->lastStep + shownindex::ownerGoneAfter + 1);
  EXPECT_EQ(taken.state, State::working);
  EXPECT_EQ(taken.progress.done, doneByWorker + 1);
  EXPECT_EQ(other.upkeepAll().state, State::idle);
  EXPECT_EQ(memoryUpkeepContents(path), whole);
}

}  // namespace
}  // namespace kelvo
