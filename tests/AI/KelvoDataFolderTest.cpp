// kelvo-mcp against the data folder as it is found on real machines: a desktop program
// running or not, a folder the user may only read, and folders that are plainly hostile.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "AI/BridgeConfig.h"
#include "AI/BridgeProtocol.h"
#include "AI/JSONValue.h"
#include "AI/KelvoBridgeTools.h"
#include "AI/KelvoDataReader.h"
#include "AI/MCPServer.h"
#include "Memory/MemoryBridge.h"
#include "Memory/MemoryEmbedder.h"
#include "Memory/MemoryEngine.h"
#include "Memory/MemoryStore.h"
#include "Platform/Files.h"
#include "Platform/Sqlite/Sqlite.h"
#include "Redactor.h"
#include "Stores/ClipStore.h"
#include "Stores/ScreenshotStore.h"
#include "Stores/ShownIndex.h"
#include "support/FakeDesktop.h"
#include "support/McpSession.h"
#include "support/SampleData.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::McpSession;
using test::TempDir;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using test::nobodyUid;
using test::nogroupGid;

std::map<std::string, std::string> childEnvironment(const std::string& home) {
  // LeakSanitizer cannot run under a tracer or as another user; the other checks stay on.
  const char* asan = std::getenv("ASAN_OPTIONS");
  return {{"TZ", "UTC"},
          {"KELVO_PREFERENCES_DIR", home},
          {"XDG_DATA_HOME", home},
          {"XDG_CONFIG_HOME", home},
          {"ASAN_OPTIONS", std::string(asan ? asan : "") + ":detect_leaks=0"}};
}

std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The "count" of a read tool's structured result, or -1 when the call failed.
int countOf(const std::optional<JSONValue>& reply) {
  if (!reply) return -1;
  const JSONValue* result = (*reply)["result"];
  if (!result) return -1;
  const JSONValue* structured = (*result)["structuredContent"];
  if (!structured) return -1;
  const JSONValue* count = (*structured)["count"];
  auto value = count ? count->intValue() : std::nullopt;
  return value ? static_cast<int>(*value) : -1;
}

JSONValue call(const std::string& tool) {
  return JSONValue::object({{"name", tool}, {"arguments", JSONValue::object({})}});
}

// The three read tools each find rows.
void expectRowsFromEveryReadTool(McpSession& mcp) {
  EXPECT_GT(countOf(mcp.request(1, "tools/call", call("search_screenshots"))), 0);
  EXPECT_GT(countOf(mcp.request(2, "tools/call", call("recent_clipboard"))), 0);
  EXPECT_GT(countOf(mcp.request(3, "tools/call", call("get_snippets"))), 0);
}

// Traced with strace, a serve session that reads every store creates, renames, truncates,
// links and unlinks nothing in the data folder, and writes to no database or -wal file:
// with no desktop program running, and with one holding both databases open.
TEST(KelvoDataFolderTest, ServeSessionChangesNothingInTheFolder) {
  for (bool writerRunning : {false, true}) {
    TempDir dir;
    std::string data = dir.file("data");
    test::fillSampleData(data, test::defaultSampleDescription());
    std::unique_ptr<ScreenshotStore> shots;
    std::unique_ptr<ClipStore> clips;
    if (writerRunning) {
      shots = std::make_unique<ScreenshotStore>(files::join(data, "kelvo.sqlite"));
      clips = std::make_unique<ClipStore>(files::join(data, "clipboard.sqlite"));
    }
    const auto before = namesIn(data);
    std::string log = dir.file("strace.log");
    std::vector<std::string> argv = {
        "strace",
        "-f",
        "-qq",
        "-y",
        "-o",
        log,
        "-e",
        "trace=openat,open,creat,rename,renameat,renameat2,unlink,unlinkat,truncate,"
        "ftruncate,mkdir,mkdirat,link,linkat,symlink,symlinkat,write,pwrite64,writev,pwritev,"
        "pwritev2",
        KELVO_MCP_PATH,
        "--data-dir",
        data};
    {
      McpSession mcp(argv, childEnvironment(dir.path()));
      expectRowsFromEveryReadTool(mcp);
      // Twice, so that a connection kept from the first call is checked before reuse.
      expectRowsFromEveryReadTool(mcp);
      ASSERT_EQ(mcp.finish(), 0);
    }
    EXPECT_EQ(namesIn(data), before) << "writer running: " << writerRunning;

    auto text = files::readFile(log, 64 << 20);
    ASSERT_TRUE(text);
    auto inFolder = [&](const std::string& line) {
      return line.find(data + "/") != std::string::npos ||
             line.find("\"" + data + "\"") != std::string::npos;
    };
    auto isDataFile = [&](const std::string& line) {
      for (const char* name : {"kelvo.sqlite", "clipboard.sqlite"}) {
        for (const char* suffix : {">", "-wal>"}) {
          if (line.find(files::join(data, name) + suffix) != std::string::npos) return true;
        }
      }
      return false;
    };
    std::istringstream lines(*text);
    std::string line;
    int opened = 0;
    std::vector<std::string> offending;
    while (std::getline(lines, line)) {
      auto at = line.find_first_not_of("0123456789 ");
      if (at == std::string::npos || line.compare(at, 3, "<..") == 0 ||
          line.compare(at, 3, "---") == 0 || line.compare(at, 3, "+++") == 0) {
        continue;  // a resumed call's tail, a signal, an exit
      }
      std::string name = line.substr(at, line.find('(', at) - at);
      if (name == "open" || name == "openat" || name == "creat") {
        if (inFolder(line)) ++opened;
        // A file the session opened with O_CREAT that was not there before was made by it.
        if (inFolder(line) && (name == "creat" || line.find("O_CREAT") != std::string::npos)) {
          auto quote = line.find('"');
          auto end = line.find('"', quote + 1);
          std::string path = line.substr(quote + 1, end - quote - 1);
          std::string base = path.substr(path.rfind('/') + 1);
          if (!before.count(base)) offending.push_back(line);
        }
      } else if (name.rfind("write", 0) == 0 || name.rfind("pwrite", 0) == 0) {
        if (isDataFile(line)) offending.push_back(line);
      } else if (inFolder(line)) {
        offending.push_back(line);  // rename, unlink, truncate, link, mkdir: none at all
      }
    }
    EXPECT_GT(opened, 0) << "strace saw nothing";
    EXPECT_TRUE(offending.empty())
        << "writer running: " << writerRunning << "; " << offending.size()
        << " changes, first: " << (offending.empty() ? "" : offending[0]);
  }
}

// A folder its user may only read (mode 0500, no -shm beside the databases) still gives
// its rows. As root, the session runs as nobody, for whom the mode is binding.
TEST(KelvoDataFolderTest, ReadOnlyFolderGivesItsRows) {
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::string data = dir.file("data");
  test::fillSampleData(data, test::defaultSampleDescription());
  std::vector<std::string> argv = {KELVO_MCP_PATH, "--data-dir", data};
  if (::geteuid() == 0) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data)) {
      ASSERT_EQ(::lchown(entry.path().c_str(), nobodyUid, nogroupGid), 0);
    }
    ASSERT_EQ(::chown(data.c_str(), nobodyUid, nogroupGid), 0);
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"});
  }
  ASSERT_EQ(::chmod(data.c_str(), 0500), 0);
  const auto before = namesIn(data);
  {
    McpSession mcp(argv, childEnvironment(dir.path()));
    expectRowsFromEveryReadTool(mcp);
    ASSERT_EQ(mcp.finish(), 0);
  }
  EXPECT_EQ(namesIn(data), before);
  ASSERT_EQ(::chmod(data.c_str(), 0700), 0);  // so that the folder can be removed
}

// ---- hostile folders ----

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string randomBytes(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (auto& c : out) c = static_cast<char>(random());
  return out;
}

void removeWithSideFiles(const std::string& path) {
  std::filesystem::remove_all(path);
  for (const auto& side : sqlite::sideFiles(path)) std::filesystem::remove(side);
}

// What a hostile case does to one file of a sample folder.
using Spoil = std::function<void(const std::string& path)>;

const Spoil randomContent = [](const std::string& path) {
  removeWithSideFiles(path);
  writeBytes(path, randomBytes(64 * 1024, 7));
};
const Spoil sqliteHeaderThenRandom = [](const std::string& path) {
  removeWithSideFiles(path);
  std::string bytes = randomBytes(64 * 1024, 8);
  bytes.replace(0, 16, std::string("SQLite format 3\0", 16));
  writeBytes(path, bytes);
};
const Spoil truncated = [](const std::string& path) {
  auto size = std::filesystem::file_size(path);
  std::filesystem::resize_file(path, size / 2 + 100);
};
const Spoil fifo = [](const std::string& path) {
  removeWithSideFiles(path);
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
};
const Spoil linkToZero = [](const std::string& path) {
  removeWithSideFiles(path);
  std::filesystem::create_symlink("/dev/zero", path);
};
const Spoil directory = [](const std::string& path) {
  removeWithSideFiles(path);
  std::filesystem::create_directory(path);
};
Spoil schema(std::string sql) {
  return [sql](const std::string& path) {
    removeWithSideFiles(path);
    sqlite::Connection::openStore(path)->exec(sql);
  };
}
const std::string endless = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) ";
const Spoil endlessScreenshots = schema(
    "CREATE VIEW screenshots AS " + endless +
    "SELECT i AS id, 'p' AS path, '' AS original_name, i AS created_at, NULL AS app, NULL AS "
    "client, NULL AS tags, NULL AS summary, '' AS ocr_text, 0 AS sensitive, NULL AS title FROM n;"
    "CREATE VIEW screenshots_fts AS " +
    endless + "SELECT i AS rowid FROM n;");
const Spoil endlessClipboard = schema(
    "CREATE VIEW clips AS " + endless +
    "SELECT i AS id, 'text' AS kind, '' AS title, 'x' AS plain, NULL AS source_app, i AS "
    "last_used_at, 0 AS pinned FROM n;"
    "CREATE VIEW snippets AS " +
    endless + "SELECT i AS id, 'n' AS name, NULL AS keyword, 'b' AS body, i AS use_count FROM n;");
const Spoil bigFile = [](const std::string& path) {
  std::filesystem::remove(path);
  writeBytes(path, "{\"enabled\": true");
  std::filesystem::resize_file(path, 100u << 20);
};
const Spoil garbage = [](const std::string& path) { writeBytes(path, randomBytes(4096, 9)); };

struct HostileCase {
  std::string name;
  std::string file;  // in the data folder
  Spoil spoil;
};

std::vector<HostileCase> hostileCases() {
  std::vector<HostileCase> cases;
  struct Store {
    const char* file;
    Spoil wrongSchema;
    Spoil endlessView;
  };
  for (const Store& store :
       {Store{"kelvo.sqlite",
              schema("CREATE TABLE screenshots(x); INSERT INTO screenshots "
                     "VALUES(1); CREATE TABLE screenshots_fts(y);"),
              endlessScreenshots},
        Store{"clipboard.sqlite",
              schema("CREATE TABLE clips(x); INSERT INTO clips VALUES(1); CREATE TABLE "
                     "snippets(y); INSERT INTO snippets VALUES(2);"),
              endlessClipboard}}) {
    std::string f = store.file;
    cases.push_back({f + " random bytes", f, randomContent});
    cases.push_back({f + " SQLite header, random pages", f, sqliteHeaderThenRandom});
    cases.push_back({f + " truncated", f, truncated});
    cases.push_back({f + " wrong schema", f, store.wrongSchema});
    cases.push_back({f + " endless view", f, store.endlessView});
    cases.push_back({f + " FIFO", f, fifo});
    cases.push_back({f + " link to /dev/zero", f, linkToZero});
    cases.push_back({f + " directory", f, directory});
  }
  cases.push_back({"bridge.json of 100 MB", "bridge.json", bigFile});
  cases.push_back({"bridge.json FIFO", "bridge.json", fifo});
  cases.push_back({"bridge.json garbage", "bridge.json", garbage});
  cases.push_back({"bridge.sock regular file", "bridge.sock", garbage});
  cases.push_back({"bridge.sock FIFO", "bridge.sock", fifo});
  return cases;
}

// Every tool answers whatever the folder holds, and a store spoiled does not keep the other
// store's rows from being read. A spoiled store is never empty: an endless one answers the busy
// error, which only its deadline can give (the read tools run with a short query time so that
// the endless cases stay short; their real one is 5 s), and the others say what is wrong
// without reading it (a FIFO with no writer, or /dev/zero, read would never end). How long an
// answer took is no part of it: a tool that waited for the folder would not answer at all.
TEST(KelvoDataFolderTest, EveryToolAnswersInTimeWhateverTheFolderHolds) {
  for (const auto& c : hostileCases()) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::string data = dir.file("data");
    test::fillSampleData(data, test::defaultSampleDescription());
    c.spoil(files::join(data, c.file));

    auto reader = std::make_shared<KelvoDataReader>(data, 300ms);
    KelvoBridge::ConfigProvider config = [data] { return BridgeConfig::load(data); };
    std::string socket = files::join(data, "bridge.sock");
    struct Call {
      MCPTool tool;
      JSONValue arguments;
      int rows;  // -1: a bridge tool, which has nothing to answer with here; -2: the spoiled
                 // store's answer
    };
    const bool shotsSpoiled = c.file == "kelvo.sqlite";
    const bool clipsSpoiled = c.file == "clipboard.sqlite";
    // A damaged file, or one that is not a database, is unreadable, never empty; so are a file
    // that is not a regular file and a database of another schema, each with its own answer.
    const bool damaged = c.name.ends_with("random bytes") || c.name.ends_with("random pages") ||
                         c.name.ends_with("truncated");
    MCPToolResult spoiledAnswer;
    if (c.name.ends_with("endless view")) {
      spoiledAnswer = MCPToolResult::error(std::string(KelvoBridge::busySentence));
    } else if (damaged) {
      spoiledAnswer = MCPToolResult::error(std::string(KelvoBridge::damagedSentence));
    } else if (c.name.ends_with("wrong schema")) {
      // The store's table, in a layout no Kelvo writes: not another program's database.
      spoiledAnswer = MCPToolResult::error(KelvoBridge::unknownLayoutSentence(c.file));
    } else if (c.name.ends_with("directory")) {
      spoiledAnswer = MCPToolResult::error(
          KelvoBridge::cannotReadNowSentence(c.file + " is a folder, not a file"));
    } else {
      spoiledAnswer = MCPToolResult::error(
          KelvoBridge::cannotReadNowSentence(c.file + " is not a regular file"));
    }
    const int spoiledRows = -2;
    std::vector<Call> calls;
    calls.push_back({KelvoBridge::searchScreenshots(reader, config), JSONValue::object({}),
                     shotsSpoiled ? spoiledRows : 4});
    calls.push_back({KelvoBridge::recentClipboard(reader, config), JSONValue::object({}),
                     clipsSpoiled ? spoiledRows : 3});
    calls.push_back({KelvoBridge::getSnippets(reader, config), JSONValue::object({}),
                     clipsSpoiled ? spoiledRows : 2});
    calls.push_back({KelvoBridge::frontmostContext(socket, config), JSONValue::object({}), -1});
    calls.push_back(
        {KelvoBridge::pasteSnippet(socket, config), JSONValue::object({{"snippet", "Wi-Fi"}}), -1});
    calls.push_back({KelvoBridge::applyWindowLayout(socket, config),
                     JSONValue::object({{"layout", "leftHalf"}}), -1});
    for (const auto& call : calls) {
      MCPToolResult result = call.tool.handler(call.arguments);
      if (call.rows == -2) {
        EXPECT_EQ(result, spoiledAnswer) << call.tool.name;
        continue;
      }
      if (call.rows < 0) {
        EXPECT_TRUE(result.isError) << call.tool.name;
        continue;
      }
      ASSERT_FALSE(result.isError) << call.tool.name << ": " << result.text;
      ASSERT_TRUE(result.structured) << call.tool.name;
      EXPECT_EQ((*result.structured)["count"]->intValue(), call.rows) << call.tool.name;
    }
  }
}

// The desktop program's three SQLite stores, each opened on its file in the data folder.
std::vector<std::pair<std::string, std::function<void(const std::string&)>>> storeWriters() {
  return {
      {"kelvo.sqlite", [](const std::string& path) { ScreenshotStore store(path); }},
      {"clipboard.sqlite", [](const std::string& path) { ClipStore store(path); }},
      {"memory.sqlite", [](const std::string& path) { MemoryStore store(path); }},
  };
}

// What another user put in the data folder, or could have, is theirs to fill, not the user's
// data: no reader takes it for the user's and no writer writes into it, and each says which file
// or folder and why. The tests' process is the user (root, whose files count as the user's too,
// and whose private group is root's alone); `test::otherUser` is the other user, with a private
// group of its own. The tools read their settings through kelvo-mcp's own settings reader: when
// the data folder is the cause, every tool names the folder, once. Each case readies the three
// stores of one data folder alike (and the settings file where it says so); the user's own files
// and links, and those the user's private group may write, are read as always. A writer narrows
// the user's own folder and files and goes on.
TEST(KelvoDataFolderTest, AnotherUsersFilesAreNeitherReadNorWritten) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "scripts/setup.sh creates " << test::otherUser;
  ASSERT_TRUE(files::groupIsTheUsersAlone(::getegid(), ::geteuid()));
  enum class Put { theirFile, theirLink, ownFile, ownLink };
  // bridge.json: readied as the stores are, the user's own in a closed mode, or none.
  enum class Settings { asStores, own, none };
  constexpr Settings asStores = Settings::asStores;
  constexpr Settings own = Settings::own;
  using Why = std::function<std::string(const std::string& file)>;
  struct Case {
    const char* name;
    mode_t folderMode;
    Put put;
    mode_t fileMode = 0600;
    bool theirGroup = false;  // the folder and the files are of the other user's group
    Settings settings = Settings::own;
    std::string everyTool;  // what every tool answers, when the folder or settings decide
    Why readerWhy = {};     // empty: read as always
    Why writerWhy = {};     // empty: written as always
  };
  const Why theirs = [](const std::string& f) { return f + " belongs to another user"; };
  const Why theirLink = [](const std::string& f) {
    return f + " is a link another user could have made";
  };
  const Why othersWrite = [](const std::string& f) { return f + " can be written by other users"; };
  const std::string group = std::string(" can be written by the group ") + test::otherUser;
  const Why groupWrites = [group](const std::string& f) { return f + group; };
  const auto folderSays = [](const std::string& why) {
    return KelvoBridge::cannotReadNowSentence("Kelvo's data folder " + why);
  };
  const std::string openFolder = folderSays("can be written by other users");
  const std::vector<Case> cases = {
      {"their file in a folder anyone can write",
       0777,
       Put::theirFile,
       0600,
       false,
       asStores,
       openFolder,
       {},
       theirs},
      {"their file in a sticky folder anyone can write",
       01777,
       Put::theirFile,
       0600,
       false,
       asStores,
       openFolder,
       {},
       theirs},
      {"no settings, a folder anyone can write", 0777, Put::ownFile, 0600, false, Settings::none,
       openFolder},
      {"their folder",
       0700,
       Put::ownFile,
       0600,
       false,
       own,
       folderSays("belongs to another user"),
       {},
       [](const std::string& f) { return f + "'s folder belongs to another user"; }},
      {"another user's group may write the folder", 0770, Put::ownFile, 0660, true, asStores,
       folderSays("can be written by the group " + std::string(test::otherUser))},
      {"their link in a closed folder",
       0700,
       Put::theirLink,
       0600,
       false,
       own,
       {},
       theirLink,
       theirLink},
      {"their file in a closed folder", 0700, Put::theirFile, 0600, false, own, {}, theirs, theirs},
      {"their settings in a closed folder",
       0700,
       Put::theirFile,
       0600,
       false,
       asStores,
       std::string(BridgeConfig::unreadableSentence),
       {},
       theirs},
      {"the user's file others can write", 0700, Put::ownFile, 0666, false, own, {}, othersWrite},
      {"another user's group may write the files",
       0700,
       Put::ownFile,
       0660,
       true,
       own,
       {},
       groupWrites},
      {"the user's private group may write the folder and files",
       0775,
       Put::ownFile,
       0664,
       false,
       asStores,
       {}},
      {"the user's file in a closed folder", 0700, Put::ownFile, 0600, false, own, {}},
      {"the user's link in a closed folder", 0700, Put::ownLink, 0600, false, asStores, {}},
  };
  // The files as the desktop program leaves them, with redaction turned off in the settings.
  TempDir source;
  const std::string made = source.file("made");
  test::fillSampleData(made, test::defaultSampleDescription());
  {
    MemoryEngine engine(std::make_shared<MemoryStore>(files::join(made, "memory.sqlite")),
                        std::make_shared<HashingEmbedder>(), 40'000);
    engine.addAnswer("pasta recipe", std::nullopt, "boil the water", 1.75e9, {});
  }
  ASSERT_TRUE(
      files::writeFileAtomically(files::join(made, "bridge.json"), R"({"redact":false})", 0600));
  const std::vector<std::string> stores = {"kelvo.sqlite", "clipboard.sqlite", "memory.sqlite"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string data = dir.file("data");
    ASSERT_EQ(::mkdir(data.c_str(), 0700), 0);
    std::vector<std::string> names = stores;
    if (c.settings == asStores) names.push_back("bridge.json");
    for (const auto& name : names) {
      const std::string from = files::join(made, name);
      const std::string at = files::join(data, name);
      if (c.put == Put::theirFile || c.put == Put::ownFile) {
        ASSERT_TRUE(files::copyFile(from, at, c.fileMode)) << name;
      } else {
        ASSERT_EQ(::symlink(from.c_str(), at.c_str()), 0) << name;
      }
      if (c.put == Put::theirFile || c.put == Put::theirLink) {
        ASSERT_EQ(::lchown(at.c_str(), them->uid, them->gid), 0) << name;
      }
      if (c.theirGroup) {
        ASSERT_EQ(::lchown(at.c_str(), ::geteuid(), them->gid), 0) << name;
      }
    }
    if (c.settings == own) {
      ASSERT_TRUE(files::copyFile(files::join(made, "bridge.json"),
                                  files::join(data, "bridge.json"), 0600));
    }
    if (c.theirGroup) {
      ASSERT_EQ(::chown(data.c_str(), ::geteuid(), them->gid), 0);
    }
    if (std::string(c.name) == "their folder") {
      ASSERT_EQ(::chown(data.c_str(), them->uid, them->gid), 0);
    }
    ASSERT_EQ(::chmod(data.c_str(), c.folderMode), 0);

    // The readers, through the settings as kelvo-mcp reads them.
    auto settings = std::make_shared<BridgeConfigReader>(data);
    KelvoBridge::ConfigProvider config = [settings] { return settings->load(); };
    auto reader = std::make_shared<KelvoDataReader>(data, 2s);
    auto memories = std::make_shared<KelvoBridge::MemoryReader>(
        files::join(data, "memory.sqlite"), [] { return MemorySwitch::Reading{}; }, 2s);
    const std::vector<std::tuple<MCPTool, JSONValue, std::string>> tools = {
        {KelvoBridge::searchScreenshots(reader, config), JSONValue::object({}), "kelvo.sqlite"},
        {KelvoBridge::recentClipboard(reader, config), JSONValue::object({}), "clipboard.sqlite"},
        {KelvoBridge::getSnippets(reader, config), JSONValue::object({}), "clipboard.sqlite"},
        {KelvoBridge::searchMemory(memories, config), JSONValue::object({{"query", "pasta"}}),
         "memory.sqlite"},
        {KelvoBridge::frontmostContext(files::join(data, "bridge.sock"), config),
         JSONValue::object({}), ""},
    };
    for (const auto& [tool, arguments, file] : tools) {
      SCOPED_TRACE(tool.name);
      const MCPToolResult result = tool.handler(arguments);
      if (!c.everyTool.empty()) {
        EXPECT_EQ(result, MCPToolResult::error(c.everyTool)) << result.text;
      } else if (file.empty()) {
        // The bridge tool got past its settings: no desktop program runs here.
        EXPECT_EQ(result, MCPToolResult::error(BridgeError::notRunningSentence)) << result.text;
      } else if (c.readerWhy) {
        EXPECT_EQ(result,
                  MCPToolResult::error(KelvoBridge::cannotReadNowSentence(c.readerWhy(file))))
            << result.text;
      } else {
        ASSERT_FALSE(result.isError) << result.text;
        ASSERT_TRUE(result.structured);
        EXPECT_GT((*result.structured)["count"]->intValue().value_or(0), 0);
        EXPECT_EQ((*result.structured)["redacted"]->boolValue(), std::optional<bool>(false));
      }
    }

    // The writers, the desktop program's stores.
    const auto writers = storeWriters();
    for (const auto& [file, open] : writers) {
      SCOPED_TRACE(file);
      const std::string path = files::join(data, file);
      if (!c.writerWhy) {
        EXPECT_NO_THROW(open(path));
        continue;
      }
      try {
        open(path);
        ADD_FAILURE() << "wrote into another user's file";
      } catch (const StoreError& e) {
        EXPECT_EQ(e.message(), "cannot open " + path + ": " + c.writerWhy(file));
      }
    }
    ::chown(data.c_str(), ::geteuid(), ::getegid());
    ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
  }
}

// What `open` throws when run in a child process as `ids`: the StoreError's message, empty when
// it throws nothing.
std::string thrownAs(const test::UserIds& ids, const std::function<void()>& open) {
  int out[2];
  if (::pipe(out) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(out[0]);
    std::string said;
    if (::setgroups(0, nullptr) != 0 || ::setgid(ids.gid) != 0 || ::setuid(ids.uid) != 0) {
      said = "could not become the user";
    } else {
      try {
        open();
      } catch (const StoreError& e) {
        said = e.message();
      } catch (...) {
        said = "another error";
      }
    }
    [[maybe_unused]] auto written = ::write(out[1], said.data(), said.size());
    ::_exit(0);
  }
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, n);
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return said;
}

// Root's store file that others can write, in the user's closed folder, is refused by every
// writer as by the reader, when the user is not root: root's ownership adds no one, its mode
// lets everyone in. The writers run as the tests' second user.
TEST(KelvoDataFolderTest, RootsStoreFileOthersCanWriteIsRefusedByTheWritersAsByTheReader) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the writers as another user";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "scripts/setup.sh creates " << test::otherUser;
  TempDir dir;
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  const std::string data = dir.file("data");
  test::fillSampleData(data, test::defaultSampleDescription());
  { MemoryStore memory(files::join(data, "memory.sqlite")); }
  ASSERT_EQ(::chown(data.c_str(), them->uid, them->gid), 0);
  ASSERT_EQ(::chmod(data.c_str(), 0700), 0);
  const auto writers = storeWriters();
  for (const auto& [file, open] : writers) {
    SCOPED_TRACE(file);
    const std::string path = files::join(data, file);
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    const auto before = files::stat(path);
    EXPECT_EQ(thrownAs(*them, [&] { open(path); }),
              "cannot open " + path + ": " + file + " can be written by other users");
    EXPECT_EQ(files::stat(path)->modifiedNs, before->modifiedNs);
    EXPECT_EQ(files::stat(path)->mode, 0666u);
    // The user's own file others can write is narrowed and written.
    ASSERT_EQ(::chown(path.c_str(), them->uid, them->gid), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(thrownAs(*them, [&] { open(path); }), "");
    EXPECT_EQ(files::stat(path)->mode, 0600u);
  }
}

// A file with the store's tables in a layout this kelvo-mcp does not know (a newer desktop
// program's, here one without a column the reader names) is said to be so, never "nothing
// found" nor another program's; memory's first layout, without the items' shown columns, still
// asks for Kelvo to be opened once. Redaction is on, as by default.
TEST(KelvoDataFolderTest, AStoreInALayoutThisReaderDoesNotKnowSaysSo) {
  auto without = [](std::string script, const std::string& part) {
    const auto at = script.find(part);
    EXPECT_NE(at, std::string::npos) << part;
    if (at != std::string::npos) script.erase(at, part.size());
    return script;
  };
  const std::string current = std::string("INSERT INTO state(key, value) VALUES('") +
                              shownindex::versionKey + "', '" +
                              std::to_string(Redactor::rulesVersion) + "');";
  const std::string pasta =
      "INSERT INTO items(id, key, kind, title, body, created_at) VALUES(1, 'answer:1', 'answer', "
      "'pasta recipe', 'boil', 1.75e9); INSERT INTO items_fts(rowid, title, body) VALUES(1, "
      "'pasta recipe', 'boil'); INSERT INTO items_shown_fts(rowid, title, body) VALUES(1, 'pasta "
      "recipe', 'boil');";
  struct Case {
    const char* name;
    std::string file;
    std::string script;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {"screenshots without a title", "kelvo.sqlite",
       "CREATE TABLE screenshots(id INTEGER PRIMARY KEY, path TEXT, created_at REAL); INSERT INTO "
       "screenshots(path, created_at) VALUES('/shots/invoice.png', 1.75e9);",
       KelvoBridge::unknownLayoutSentence("kelvo.sqlite")},
      {"items without their thumbnails", "memory.sqlite",
       without(MemoryStore::schemaScript(), "thumb_path TEXT, ") + current + pasta,
       KelvoBridge::unknownLayoutSentence("memory.sqlite")},
      {"memory's first layout", "memory.sqlite",
       without(MemoryStore::schemaScript(), ", shown_title TEXT, shown_body TEXT, shown_app TEXT") +
           current + pasta,
       std::string(KelvoBridge::unindexedSentence)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.file(c.file);
    sqlite::Connection::openStore(path)->exec(c.script);
    KelvoBridge::ConfigProvider config = [] { return BridgeConfig{}; };
    const MCPTool tool =
        c.file == "kelvo.sqlite"
            ? KelvoBridge::searchScreenshots(std::make_shared<KelvoDataReader>(dir.path(), 2s),
                                             config)
            : KelvoBridge::searchMemory(std::make_shared<KelvoBridge::MemoryReader>(
                                            path, [] { return MemorySwitch::Reading{}; }, 2s),
                                        config);
    // A screenshot search without words needs no index; memory's always does.
    const MCPToolResult result = tool.handler(
        c.file == "kelvo.sqlite" ? JSONValue::object({}) : JSONValue::object({{"query", "pasta"}}));
    EXPECT_EQ(result, MCPToolResult::error(c.sentence)) << result.text;
  }
}

// A shown index made with other redaction rules than this kelvo-mcp's is searched by no tool:
// older rules ask for Kelvo to be opened once, or, when it is open (an older Kelvo, which keeps
// its rules), to be updated to this kelvo-mcp's version; newer ones (a newer desktop program's)
// ask for a newer kelvo-mcp, since opening Kelvo cannot help.
TEST(KelvoDataFolderTest, AShownIndexOfOtherRulesNamesWhoCanBringItUpToDate) {
  EXPECT_EQ(KelvoBridge::unindexedSentence,
            "Kelvo must open its data once to update its search index. Open Kelvo, then try "
            "again. If Kelvo is already open, update it to version " +
                std::string(KelvoBridge::version) + " (this kelvo-mcp's) or newer.");
  struct Case {
    int version;
    std::string sentence;
  };
  const std::vector<Case> cases = {
      {Redactor::rulesVersion - 1, std::string(KelvoBridge::unindexedSentence)},
      {Redactor::rulesVersion + 1, std::string(KelvoBridge::newerIndexSentence)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    TempDir dir;
    const std::string data = dir.file("data");
    test::fillSampleData(data, test::defaultSampleDescription());
    // Memory holds one item, found by its words when the index is current.
    sqlite::Connection::openStore(files::join(data, "memory.sqlite"))
        ->exec(MemoryStore::schemaScript() +
               "INSERT INTO state(key, value) VALUES('shown_version', ''); INSERT INTO "
               "items(id, key, kind, title, body, created_at) VALUES(1, 'answer:1', 'answer', "
               "'a pasta recipe', 'boil', 1.75e9); INSERT INTO items_fts(rowid, title, body) "
               "VALUES(1, 'a pasta recipe', 'boil'); INSERT INTO items_shown_fts(rowid, title, "
               "body) VALUES(1, 'a pasta recipe', 'boil');");
    const std::vector<std::pair<std::string, std::string>> marks = {
        {"kelvo.sqlite", screenshots::shownVersionTable},
        {"clipboard.sqlite", ClipStore::shownVersionTable},
        {"memory.sqlite", "state"},
    };
    for (const auto& [file, table] : marks) {
      auto db = sqlite::Connection::openStore(files::join(data, file));
      db->exec("UPDATE " + table + " SET value = '" + std::to_string(c.version) +
               "' WHERE key = '" + shownindex::versionKey + "'");
      EXPECT_EQ(db->changes(), 1) << file;
    }
    KelvoBridge::ConfigProvider config = [] { return BridgeConfig{}; };
    auto reader = std::make_shared<KelvoDataReader>(data, 2s);
    auto memories = std::make_shared<KelvoBridge::MemoryReader>(
        files::join(data, "memory.sqlite"), [] { return MemorySwitch::Reading{}; }, 2s);
    const JSONValue words = JSONValue::object({{"query", "a"}});
    const std::vector<std::pair<MCPTool, JSONValue>> tools = {
        {KelvoBridge::searchScreenshots(reader, config), words},
        {KelvoBridge::recentClipboard(reader, config), words},
        {KelvoBridge::getSnippets(reader, config), words},
        {KelvoBridge::searchMemory(memories, config), JSONValue::object({{"query", "pasta"}})},
    };
    for (const auto& [tool, arguments] : tools) {
      SCOPED_TRACE(tool.name);
      const MCPToolResult result = tool.handler(arguments);
      EXPECT_EQ(result, MCPToolResult::error(c.sentence)) << result.text;
    }
  }
}

// The default VFS, but the -shm of a database cannot grow: each growth fails as on a full disk
// or past the user's quota. Installed as the default for as long as it lives.
class FullShmVfs {
 public:
  // `error`: what the system says of the write (ENOSPC for a full disk, EDQUOT for a quota).
  explicit FullShmVfs(int error) : base_(sqlite3_vfs_find(nullptr)), vfs_(*base_), error_(error) {
    current_ = this;
    vfs_.zName = "kelvo-test-full-shm";
    vfs_.xOpen = &FullShmVfs::open;
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~FullShmVfs() {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
    current_ = nullptr;
  }
  FullShmVfs(const FullShmVfs&) = delete;
  FullShmVfs& operator=(const FullShmVfs&) = delete;

 private:
  static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out) {
    FullShmVfs& self = *current_;
    const int rc = self.base_->xOpen(self.base_, name, file, flags, out);
    if (rc != SQLITE_OK || file->pMethods == nullptr || (flags & SQLITE_OPEN_MAIN_DB) == 0) {
      return rc;
    }
    if (self.original_ == nullptr) {
      self.original_ = file->pMethods;
      self.methods_ = *file->pMethods;
      self.methods_.xShmMap = &FullShmVfs::shmMap;
    }
    if (file->pMethods == self.original_) file->pMethods = &self.methods_;
    return rc;
  }
  static int shmMap(sqlite3_file* file, int page, int size, int extend, void volatile** out) {
    if (extend != 0) {
      errno = current_->error_;
      return SQLITE_IOERR_SHMSIZE;
    }
    return current_->original_->xShmMap(file, page, size, extend, out);
  }

  static inline FullShmVfs* current_ = nullptr;
  sqlite3_vfs* base_;
  sqlite3_vfs vfs_;
  int error_;
  const sqlite3_io_methods* original_ = nullptr;
  sqlite3_io_methods methods_{};
};

// A reader that must make the -shm of a log a writer left, on a full disk or past the user's
// quota, says the disk or quota is full (as the stores do), never "disk I/O error" or "nothing
// found".
TEST(KelvoDataFolderTest, AFullDiskOrQuotaIsNamedAsFull) {
  for (const int error : {ENOSPC, EDQUOT}) {
    SCOPED_TRACE(error == ENOSPC ? "a full disk" : "a full quota");
    TempDir dir;
    const std::string data = dir.file("data");
    test::fillSampleData(data, test::defaultSampleDescription());
    {
      MemoryEngine engine(std::make_shared<MemoryStore>(files::join(data, "memory.sqlite")),
                          std::make_shared<HashingEmbedder>(), 40'000);
      engine.addAnswer("pasta recipe", std::nullopt, "boil the water", 1.75e9, {});
    }
    // Each file keeps a log, as a writer killed mid-way leaves it, without its index.
    for (const char* file : {"kelvo.sqlite", "memory.sqlite"}) {
      const std::string path = files::join(data, file);
      auto db = sqlite::Connection::openStore(path);
      db->exec(
          "PRAGMA wal_autocheckpoint=0; CREATE TABLE kelvo_test_log(x); DROP TABLE "
          "kelvo_test_log;");
      db->keepFilesAtClose();
      db.reset();
      ASSERT_TRUE(files::exists(path + "-wal")) << file;
      std::filesystem::remove(path + "-shm");
    }
    KelvoBridge::ConfigProvider config = [] { return BridgeConfig{}; };
    const std::vector<std::tuple<MCPTool, JSONValue, std::string>> tools = {
        {KelvoBridge::searchScreenshots(std::make_shared<KelvoDataReader>(data, 2s), config),
         JSONValue::object({}), "kelvo.sqlite"},
        {KelvoBridge::searchMemory(
             std::make_shared<KelvoBridge::MemoryReader>(
                 files::join(data, "memory.sqlite"), [] { return MemorySwitch::Reading{}; }, 2s),
             config),
         JSONValue::object({{"query", "pasta"}}), "memory.sqlite"},
    };
    FullShmVfs full(error);
    for (const auto& [tool, arguments, file] : tools) {
      SCOPED_TRACE(tool.name);
      const MCPToolResult result = tool.handler(arguments);
      EXPECT_EQ(result,
                MCPToolResult::error("Kelvo's data can't be read right now: the disk or quota "
                                     "holding " +
                                     file + " is full."))
          << result.text;
    }
  }
}

}  // namespace
}  // namespace kelvo
