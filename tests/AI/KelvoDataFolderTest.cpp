// kelvo-mcp against the data folder as it is found on real machines: a desktop program
// running or not, a folder the user may only read, and folders that are plainly hostile.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "AI/JSONValue.h"
#include "ClipStore.h"
#include "Platform/Files.h"
#include "ScreenshotStore.h"
#include "support/McpSession.h"
#include "support/SampleData.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::McpSession;
using test::TempDir;

constexpr uid_t nobodyUid = 65534;
constexpr gid_t nogroupGid = 65534;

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

}  // namespace
}  // namespace kelvo
