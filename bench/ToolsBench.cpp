// Latency of "tools/call search_screenshots" through the whole MCP server (line in, line
// out: parse, settings file, read-only query, redaction, JSON) over 10k and 100k
// screenshots, against the same query timed by the sqlite3 shell itself.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "AI/BridgeConfig.h"
#include "AI/KelvoBridge.h"
#include "AI/ShownText.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"

namespace {

using namespace kelvo;

// Synthetic text: 40 words per screenshot from a vocabulary of 2,000, plus the two searched
// words in a few of them ("invoice" in 5 %, "acme" in 20 %), so about 1 % match both.
std::string pageText(std::mt19937& random) {
  std::uniform_int_distribution<int> word(0, 1999);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  for (int w = 0; w < 40; ++w) text += "word" + std::to_string(word(random)) + " ";
  if (percent(random) < 5) text += "invoice ";
  if (percent(random) < 20) text += "acme";
  return text;
}

// One folder per size, filled once: the schema from the real store, the rows with their shown
// index as the store writes them, in one transaction (the store's one-savepoint-per-insert would
// dominate the set-up).
struct Folder {
  Folder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/kelvo-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    path = pattern;
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
  std::string db;
};

// The token that every 50th screenshot of a folder with tokens holds in its text, and a query
// that matches it only there: with redaction on, every such match is judged and none counts.
const char* const heldToken = "ghp_R8tWq2ZkM5yHc7VbN4xLp9FjD3sGa6Ue1Ko0";

Folder& folderOf(int rows, bool tokens = false) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Folder>> folders;
  auto& slot = folders[{rows, tokens}];
  if (slot) return *slot;
  slot = std::make_unique<Folder>();
  slot->db = files::join(slot->path, "kelvo.sqlite");
  { ScreenshotStore schema(slot->db); }
  auto conn = sqlite::Connection::openStore(slot->db);
  std::mt19937 random(42);
  conn->exec("BEGIN");
  sqlite::Statement row(*conn,
                        "INSERT INTO screenshots(id, path, original_name, created_at, indexed_at, "
                        "app, ocr_text, title, tags) VALUES(?,?,?,?,?,?,?,?,?)");
  // The indexes read the rows; only the rows whose shown text differs keep it apart.
  sqlite::Statement shownText(*conn,
                              "INSERT INTO screenshots_shown_text(id, name, title, tags, app, "
                              "ocr_text) VALUES(?,?,?,'',?,?)");
  sqlite::Statement shownApp(*conn, "UPDATE screenshots SET shown_app=? WHERE id=?");
  for (int i = 1; i <= rows; ++i) {
    std::string text = pageText(random);
    if (tokens && i % 50 == 0) text += std::string(" token ") + heldToken;
    std::string title = "Screenshot " + std::to_string(i);
    std::string name = "shot-" + std::to_string(i) + ".png";
    std::string app = i % 3 ? "Safari" : "Notes";
    row.reset();
    row.bindInt64(1, i).bindText(2, "/pics/" + name).bindText(3, name);
    row.bindDouble(4, 1.7e9 + i * 60.0).bindDouble(5, 1.7e9 + i * 60.0).bindText(6, app);
    row.bindText(7, text).bindText(8, title).bindText(9, "");
    row.step();
    const std::string shownName = shown::indexed(name);
    const std::string shownTitle = shown::indexed(title);
    const std::string shownAppName = shown::indexed(app);
    const std::string shownBody = shown::indexed(text);
    if (shownName != name || shownTitle != title || shownAppName != app || shownBody != text) {
      shownText.reset();
      shownText.bindInt64(1, i).bindText(2, shownName).bindText(3, shownTitle);
      shownText.bindText(4, shownAppName).bindText(5, shownBody);
      shownText.step();
    }
    shownApp.reset();
    shownApp.bindText(1, shownAppName).bindInt64(2, i);
    shownApp.step();
  }
  // Rows whose shown text differs keep their stored words in the stored index.
  conn->exec(
      "INSERT INTO screenshots_stored_apart(id) SELECT id FROM screenshots_shown_text;"
      "INSERT INTO screenshots_fts(screenshots_fts) VALUES('rebuild');"
      "INSERT INTO screenshots_shown_fts(screenshots_shown_fts) VALUES('rebuild');");
  conn->exec("COMMIT");
  return *slot;
}

const char* const request =
    R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_screenshots",)"
    R"("arguments":{"query":"invoice acme","limit":10}}})";

// The second argument: redaction on (1, the default: the shown index is searched) or off (0:
// the stored text).
void BM_ToolsCallSearchScreenshots(benchmark::State& state) {
  Folder& folder = folderOf(static_cast<int>(state.range(0)));
  std::string dir = folder.path;
  const bool redact = state.range(1) != 0;
  MCPServer server = KelvoBridge::makeServer(
      dir,
      [dir, redact] {
        BridgeConfig config = BridgeConfig::load(dir);
        config.redact = redact;
        return config;
      },
      [] {
        return MemorySwitch::Reading{false, std::nullopt};
      });
  for (auto _ : state) {
    auto reply = server.handle(request);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ToolsCallSearchScreenshots)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMicrosecond);

// A guess at a hidden value: the stored index would find every 50th screenshot (200 of 10k,
// 2,000 of 100k); with redaction on the shown index is searched, where the token is hidden, so
// it finds none and reads none.
void BM_ToolsCallGuessAtHiddenValue(benchmark::State& state) {
  Folder& folder = folderOf(static_cast<int>(state.range(0)), true);
  std::string dir = folder.path;
  MCPServer server = KelvoBridge::makeServer(
      dir, [dir] { return BridgeConfig::load(dir); },
      [] {
        return MemorySwitch::Reading{false, std::nullopt};
      });
  const std::string guess =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"search_screenshots",)"
      R"("arguments":{"query":"ghp_R8tWq2","limit":10}}})";
  for (auto _ : state) {
    auto reply = server.handle(guess);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ToolsCallGuessAtHiddenValue)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// "tools/call recent_clipboard" of one clip of 4 KB and of one of 4 MB, redaction on: only a
// window around the 2,000 characters sent is redacted, so the long clip costs about what
// reading it from the store costs.
void BM_ToolsCallRecentClipboard(benchmark::State& state) {
  static std::map<std::int64_t, std::unique_ptr<Folder>> folders;
  auto& folder = folders[state.range(0)];
  if (!folder) {
    folder = std::make_unique<Folder>();
    ClipStore store(files::join(folder->path, "clipboard.sqlite"));
    std::string text;
    while (text.size() < static_cast<std::size_t>(state.range(0))) {
      text += "note 4532 0151 1283 0366 12/27, call +1 415 555 0199, password: hunter22 ok\n";
    }
    store.add({{"public.utf8-plain-text", text}}, ClipKind::text, "clip", text, std::nullopt,
              std::nullopt, 0, 0, std::nullopt, 100);
  }
  const std::string dir = folder->path;
  MCPServer server = KelvoBridge::makeServer(
      dir, [dir] { return BridgeConfig::load(dir); },
      [] {
        return MemorySwitch::Reading{false, std::nullopt};
      });
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"recent_clipboard",)"
      R"("arguments":{"limit":1}}})";
  for (auto _ : state) {
    auto reply = server.handle(call);
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_ToolsCallRecentClipboard)->Arg(4'096)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// The rebuild of the shown index of 100k screenshots, as after a change of the redaction rules:
// its whole time, and the longest any of its steps held the write lock.
// Another connection writes a small row every few milliseconds while the store rebuilds its
// shown index, as another process would, and tells the longest it had to wait for its write:
// the rebuild's own account of its steps, seen from outside. It retries every millisecond
// rather than with SQLite's growing waits, so the wait it tells is the lock's.
class RebuildWriter {
 public:
  explicit RebuildWriter(const std::string& db) : conn_(sqlite::Connection::openStore(db)) {
    conn_->exec("CREATE TABLE IF NOT EXISTS bench_writes(at REAL)");
    sqlite3_busy_handler(
        conn_->handle(),
        [](void*, int tries) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
          return tries < 60000 ? 1 : 0;
        },
        nullptr);
  }
  void start() {
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto before = std::chrono::steady_clock::now();
        conn_->writeSavepoint([&] {
          sqlite::Statement st(*conn_, "INSERT INTO bench_writes(at) VALUES(?)");
          st.bindDouble(1, 0);
          st.step();
        });
        longest_ = std::max(longest_, std::chrono::steady_clock::now() - before);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  }
  std::chrono::steady_clock::duration stop() {
    stop_ = true;
    thread_.join();
    return longest_;
  }

 private:
  std::unique_ptr<sqlite::Connection> conn_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::chrono::steady_clock::duration longest_{};
};

void BM_ShownIndexRebuild(benchmark::State& state) {
  Folder& folder = folderOf(static_cast<int>(state.range(0)), true);
  shownindex::Progress last;
  std::chrono::steady_clock::duration otherWait{};
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto conn = sqlite::Connection::openStore(folder.db);
      conn->exec("UPDATE meta SET value = 'rules of before' WHERE key = 'shown_version'");
    }
    RebuildWriter writer(folder.db);
    writer.start();
    state.ResumeTiming();
    {
      ScreenshotStore store(folder.db);
      for (;;) {
        const auto step = store.upkeepStep();
        if (step.state == shownindex::UpkeepStep::State::idle) break;
        last = step.progress;
        std::this_thread::sleep_for(step.rest);
      }
    }
    state.PauseTiming();
    otherWait = std::max(otherWait, writer.stop());
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(last.done);
  state.counters["longest_step_ms"] =
      std::chrono::duration<double, std::milli>(last.longestStep).count();
  state.counters["other_writer_wait_ms"] =
      std::chrono::duration<double, std::milli>(otherWait).count();
}
BENCHMARK(BM_ShownIndexRebuild)->Arg(100000)->Iterations(1)->Unit(benchmark::kSecond);

// The shell's own start-up and shut-down is measured with an empty script and taken away.
double shellSeconds(const std::string& db, const std::string& scriptPath) {
  std::string command = "sqlite3 -readonly '" + db + "' < '" + scriptPath + "' > /dev/null";
  auto start = std::chrono::steady_clock::now();
  int status = std::system(command.c_str());
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return status == 0 ? seconds : -1;
}

// The reader's statement for the same arguments, run by the sqlite3 shell: many runs in one
// shell, less the cost of an empty shell session, per query.
void BM_Sqlite3ShellSameQuery(benchmark::State& state) {
  Folder& folder = folderOf(static_cast<int>(state.range(0)));
  const int runs = 200;
  std::string script;
  for (int i = 0; i < runs; ++i) {
    script +=
        "SELECT id, path, original_name, created_at, app, client, tags, summary, ocr_text, "
        "sensitive, title FROM screenshots WHERE id IN (SELECT rowid FROM screenshots_fts WHERE "
        "screenshots_fts MATCH '\"invoice\"* AND \"acme\"*') ORDER BY created_at DESC LIMIT "
        "10;\n";
  }
  std::string scriptPath = files::join(folder.path, "bench.sql");
  std::string emptyPath = files::join(folder.path, "empty.sql");
  files::writeFileAtomically(scriptPath, script);
  files::writeFileAtomically(emptyPath, "SELECT 1;\n");
  double empty = 1e9;
  for (int i = 0; i < 5; ++i) empty = std::min(empty, shellSeconds(folder.db, emptyPath));
  for (auto _ : state) {
    double full = shellSeconds(folder.db, scriptPath);
    if (full < 0 || empty < 0) {
      state.SkipWithError("the sqlite3 shell failed");
      return;
    }
    state.SetIterationTime(std::max(0.0, full - empty) / runs);
  }
}
BENCHMARK(BM_Sqlite3ShellSameQuery)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
