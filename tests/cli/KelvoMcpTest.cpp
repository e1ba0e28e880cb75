// kelvo-mcp from outside: the built program run with arguments, pipes and a socket, the way
// an AI coding tool runs it.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "AI/CommandLine.h"
#include "AI/JSONValue.h"
#include "Platform/Files.h"
#include "Platform/UnixSocket.h"
#include "support/FakeDesktop.h"
#include "support/FullBacklog.h"
#include "support/McpSession.h"
#include "support/Subprocess.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using test::RunOptions;
using test::RunResult;

const std::string helpText =
    "kelvo-mcp 0.2.0: Kelvo Bridge for AI tools\n"
    "  kelvo-mcp                 run the MCP server on stdio\n"
    "  kelvo-mcp hook <Event>    forward an agent hook event to Kelvo's notch (--agent <name>, "
    "default claude)\n"
    "  --data-dir <path>         use another Kelvo data folder\n";

// Keeps every run away from the real user's folders.
RunOptions isolated(const test::TempDir& dir, std::string input = {}) {
  RunOptions o;
  o.input = std::move(input);
  o.environment = {{"KELVO_PREFERENCES_DIR", dir.path()},
                   {"XDG_DATA_HOME", dir.path()},
                   {"XDG_CONFIG_HOME", dir.path()}};
  return o;
}

RunResult kelvoMcp(std::vector<std::string> args, const RunOptions& options,
                   const std::string& program = KELVO_MCP_PATH) {
  args.insert(args.begin(), program);
  return test::run(args, options);
}

TEST(KelvoMcp, InformationalModesAndUnknownCommands) {
  test::TempDir dir;
  struct Case {
    std::vector<std::string> args;
    std::string out, err;
    int status;
  };
  const std::string unknown = "kelvo-mcp: unknown command ";
  const Case cases[] = {
      {{"--version"}, "kelvo-mcp 0.2.0\n", "", 0},
      {{"-v"}, "kelvo-mcp 0.2.0\n", "", 0},
      {{"version", "extra"}, "kelvo-mcp 0.2.0\n", "", 0},
      {{"--data-dir", "/nowhere", "version"}, "kelvo-mcp 0.2.0\n", "", 0},
      {{"-h"}, helpText, "", 0},
      {{"--help"}, helpText, "", 0},
      {{"help", "--agent", "x"}, helpText, "", 0},
      {{"Serve"}, "", unknown + "Serve. Try --help.\n", 2},
      {{"--serve"}, "", unknown + "--serve. Try --help.\n", 2},
      {{"VERSION"}, "", unknown + "VERSION. Try --help.\n", 2},
      {{"--agent", "codex", "caf\xC3\xA9"}, "", unknown + "caf\xC3\xA9. Try --help.\n", 2},
  };
  for (const auto& c : cases) {
    auto r = kelvoMcp(c.args, isolated(dir));
    const auto label = ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, c.err) << label;
    EXPECT_EQ(r.status, c.status) << label;
  }
}

TEST(KelvoMcp, ServeModeEndsWithItsInput) {
  test::TempDir dir;
  // "help" after --data-dir is the folder, not a command: serve mode on empty input. Neither
  // it nor the default folder exists, which serve mode notes on standard error.
  const auto missing = [](const std::string& path) {
    return "kelvo-mcp: the data folder " + path +
           " does not exist; the tools will find nothing "
           "in it.\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  for (const auto& c :
       std::vector<Case>{{{"--data-dir", "help"}, missing(files::absolutePath("help"))},
                         {{"serve", "--data-dir", dir.path()}, ""},
                         {{"--data-dir"}, missing(files::join(dir.path(), "Kelvo"))}}) {
    auto r = kelvoMcp(c.args, isolated(dir));
    EXPECT_EQ(r.status, 0) << ::testing::PrintToString(c.args);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

// A data folder that is missing or a file answers like an empty one, which the user could not
// tell apart: serve mode names it in one line on standard error (the AI tool's server log).
// One the server cannot enter is named too, and the tools say the folder is why they cannot
// read it; so is a link that leads nowhere (the folder moved, the link left), which may hide
// switches the user turned off. One it can enter but not list gives the tools all they need:
// nothing is said.
TEST(KelvoMcp, ServeModeNamesADataFolderItCannotRead) {
  test::TempDir dir;
  ASSERT_TRUE(files::setMode(dir.path(), 0711));  // the unreadable folder's own mode decides
  ASSERT_TRUE(files::writeFileAtomically(dir.file("a-file"), "x"));
  ASSERT_TRUE(files::makeDirectories(dir.file("locked"), 0700));
  ASSERT_TRUE(files::setMode(dir.file("locked"), 0));
  ASSERT_TRUE(files::writeFileAtomically(dir.file("line\nbreak"), "x"));
  ASSERT_TRUE(files::makeDirectories(dir.file("readable"), 0755));
  ASSERT_TRUE(files::makeDirectories(dir.file("searchable"), 0711));
  ASSERT_EQ(::symlink(dir.file("moved").c_str(), dir.file("dangling").c_str()), 0);
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_snippets"}})";
  const std::string empty =
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\n  \"count\": 0,\n  )"
      R"(\"redacted\": true,\n  \"snippets\": []\n}","type":"text"}],"isError":false,)"
      R"("structuredContent":{"count":0,"redacted":true,"snippets":[]}}})"
      "\n";
  const std::string tail = "; the tools will find nothing in it.\n";
  const std::string refused =
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Kelvo's data can't be read right )"
      R"(now: Kelvo's data folder can't be entered.","type":"text"}],"isError":true}})"
      "\n";
  const std::string leadsNowhere =
      R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"Kelvo's data can't be read right )"
      R"(now: Kelvo's data folder is a link that leads nowhere.","type":"text"}],"isError":true}})"
      "\n";
  struct Case {
    std::string folder;
    std::string err;
    std::string out;
    std::string tail;
  };
  const std::string unreadableTail = "; the tools will answer that they can't read it.\n";
  const Case cases[] = {
      {dir.file("nowhere"), "does not exist", empty, tail},
      {dir.file("a-file/below"), "does not exist", empty, tail},
      {dir.file("a-file"), "is not a folder", empty, tail},
      {dir.file("locked"), "cannot be read (Permission denied)", refused, unreadableTail},
      {dir.file("dangling"), "is a link that leads nowhere", leadsNowhere, unreadableTail},
      {dir.file("line\nbreak"), "is not a folder", empty, tail},  // written as \x0A
      {dir.file("readable"), "", empty, tail},
      {dir.file("searchable"), "", empty, tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    std::vector<std::string> argv = {KELVO_MCP_PATH, "--data-dir", c.folder};
    // Permissions do not bind the superuser: the server then runs as nobody.
    if (::geteuid() == 0) {
      argv.insert(argv.begin(), {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    }
    auto r = test::run(argv, isolated(dir, call + "\n"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, c.out);
    std::string folder = c.folder;
    if (auto at = folder.find('\n'); at != std::string::npos) folder.replace(at, 1, "\\x0A");
    EXPECT_EQ(r.err,
              c.err.empty() ? "" : "kelvo-mcp: the data folder " + folder + " " + c.err + c.tail);
  }
}

TEST(KelvoMcp, ServeAnswersPingAndSurvivesDeepNesting) {
  test::TempDir dir;
  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  auto r = kelvoMcp({"--data-dir", dir.path()}, isolated(dir, ping + "\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(r.err, "");

  // A 100,000-deep line is a parse error, and the same process answers the next line.
  const std::string deep = std::string(100000, '[') + "\n";
  const std::string ping8 = R"({"jsonrpc":"2.0","id":8,"method":"ping"})";
  r = kelvoMcp({"--data-dir", dir.path()}, isolated(dir, deep + ping8 + "\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.signal, 0);
  std::vector<std::string> lines;
  for (size_t start = 0, nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
    lines.push_back(r.out.substr(start, nl - start));
  }
  ASSERT_EQ(lines.size(), 2u) << r.out;
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines[0],
            R"({"error":{"code":-32700,"message":"Parse error"},"id":null,"jsonrpc":"2.0"})");
  EXPECT_EQ(lines[1], R"({"id":8,"jsonrpc":"2.0","result":{}})");
}

TEST(KelvoMcp, ServeAnswersInitializeWithTheServerInfo) {
  test::TempDir dir;
  const std::string init =
      R"({"jsonrpc":"2.0","id":"a","method":"initialize","params":{"protocolVersion":"2024-11-05"}})";
  const std::string list = R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})";
  auto r = kelvoMcp({"--data-dir", dir.path()}, isolated(dir, init + "\n" + list + "\n"));
  ASSERT_EQ(r.status, 0);
  bool sawInit = false, sawList = false;
  for (size_t start = 0, nl; (nl = r.out.find('\n', start)) != std::string::npos; start = nl + 1) {
    auto reply = JSONValue::parse(r.out.substr(start, nl - start));
    ASSERT_TRUE(reply);
    const JSONValue* result = (*reply)["result"];
    ASSERT_TRUE(result);
    if ((*reply)["id"]->stringValue()) {
      sawInit = true;
      EXPECT_EQ(*(*result)["protocolVersion"], JSONValue("2024-11-05"));
      EXPECT_EQ(*(*result)["serverInfo"],
                JSONValue::object({{"name", "kelvo"}, {"title", "Kelvo"}, {"version", "0.2.0"}}));
    } else {
      sawList = true;
      EXPECT_TRUE((*result)["tools"]->arrayValue());
    }
  }
  EXPECT_TRUE(sawInit && sawList) << r.out;
}

TEST(KelvoMcp, ServeModeWithoutItsServerProgramSaysSo) {
  test::TempDir dir;
  // kelvo-mcp alone, away from the server program it hands serve mode to.
  const std::string lone = dir.file("kelvo-mcp");
  auto bytes = files::readFile(KELVO_MCP_PATH, 1ull << 32);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(files::writeFileAtomically(lone, *bytes, 0700));
  auto r = kelvoMcp({"--data-dir", dir.path()}, isolated(dir, "{}\n"), lone);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("kelvo-mcp: cannot start the MCP server: " + dir.path() + "/", 0), 0u)
      << r.err;
  // The other modes need no server program.
  r = kelvoMcp({"--version"}, isolated(dir), lone);
  EXPECT_EQ(r.out, "kelvo-mcp 0.2.0\n");
  r = kelvoMcp({"hook", "Stop", "--data-dir", dir.path()}, isolated(dir), lone);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

// ---- hook mode ----------------------------------------------------------------------------

// Which stand-in desktop program listens on the bridge socket, if any. `late` is a listener
// in this process whose backlog is full until it accepts everything after 250 ms, and which
// never answers.
enum class Desktop { none, ok, silent, hangup, full, late };

class LateListener {
 public:
  explicit LateListener(const std::string& path) : full_(path) {
    thread_ = std::thread([this] {
      pollfd p{stop_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 250) != 0) return;
      for (;;) {
        unixsocket::Stream s = full_.listener.accept(stop_);
        if (!s.valid()) return;
        full_.queued.push_back(std::move(s));
      }
    });
  }
  ~LateListener() {
    stop_.wake();
    if (thread_.joinable()) thread_.join();
  }

 private:
  test::FullBacklog full_;
  unixsocket::Waker stop_;
  std::thread thread_;
};

// Runs the hook against the stand-in desktop program and, when it answers, gives the one
// request it received.
struct HookRun {
  RunResult result;
  std::optional<JSONValue> request;
};

HookRun runHook(const test::TempDir& dir, std::vector<std::string> args, RunOptions options,
                Desktop desktop, const std::string& program = KELVO_MCP_PATH) {
  static const char* modes[] = {"", "ok", "silent", "hangup", "full", ""};
  const std::string record = dir.file("requests.jsonl");
  std::optional<test::FakeDesktop> fake;
  std::optional<LateListener> late;
  if (desktop == Desktop::late) {
    late.emplace(dir.file("bridge.sock"));
  } else if (desktop != Desktop::none) {
    fake.emplace(std::vector<std::string>{test::FakeDesktop::program(KELVO_TOOLS_DIR), "--data-dir",
                                          dir.path(), "--reply", modes[static_cast<int>(desktop)],
                                          "--record", record});
    EXPECT_TRUE(fake->ready());
  }
  args.insert(args.end(), {"--data-dir", dir.path()});
  HookRun out;
  out.result = kelvoMcp(args, options, program);
  fake.reset();
  late.reset();
  if (desktop == Desktop::ok) {
    auto lines = files::readFile(record, 16 << 20).value_or("");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
    out.request = JSONValue::parse(lines.substr(0, lines.find('\n')));
  }
  files::removeFile(record);
  return out;
}

TEST(KelvoMcpHook, DeliversTheHookRequest) {
  test::TempDir dir;
  auto options = isolated(dir, R"({"hook_event_name":"Stop","session_id":"s1","cwd":"/w"})"
                               "\n");
  options.environment["TERM_PROGRAM"] = "tmux";
  auto run = runHook(dir, {"hook", "Stop", "--agent", "codex"}, options, Desktop::ok);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_EQ(run.result.out, "");
  EXPECT_EQ(run.result.err, "");
  ASSERT_TRUE(run.request);
  const JSONValue& request = *run.request;
  EXPECT_EQ(*request["kind"], JSONValue("hook"));
  ASSERT_TRUE(request["id"] && request["id"]->stringValue());
  EXPECT_EQ(request["id"]->stringValue()->size(), 36u);
  const JSONValue* args = request["args"];
  ASSERT_TRUE(args && args->objectValue());
  EXPECT_EQ(*(*args)["event"], JSONValue("Stop"));
  EXPECT_EQ(*(*args)["session_id"], JSONValue("s1"));
  EXPECT_EQ(*(*args)["cwd"], JSONValue("/w"));
  EXPECT_EQ(*(*args)["agent"], JSONValue("codex"));
  EXPECT_EQ(*(*args)["term_program"], JSONValue("tmux"));
  ASSERT_TRUE((*args)["agent_pid"]);
  auto pid = (*args)["agent_pid"]->intValue();
  ASSERT_TRUE(pid);
  EXPECT_GT(*pid, 1);
  EXPECT_EQ((*args)["tty"], nullptr);
}

TEST(KelvoMcpHook, MessagesAreCutToTwoHundredCharacters) {
  // "e" and a combining acute accent make one character of three bytes.
  std::string accented;
  for (int i = 0; i < 250; ++i) accented += "e\xCC\x81";
  struct Case {
    const char* why;
    std::string message, sent;
  };
  const Case cases[] = {
      {"200 bytes: kept whole", std::string(200, 'm'), std::string(200, 'm')},
      {"330 characters of ASCII", std::string(330, 'w'), std::string(200, 'w')},
      {"250 characters of 3 bytes, never split inside one", accented, accented.substr(0, 600)},
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    auto input = JSONValue::object({{"message", c.message}}).jsonString();
    auto run = runHook(dir, {"hook", "Notification"}, isolated(dir, input), Desktop::ok);
    ASSERT_TRUE(run.request) << c.why;
    const JSONValue* message = (*(*run.request)["args"])["message"];
    ASSERT_TRUE(message) << c.why;
    EXPECT_EQ(*message, JSONValue(c.sent)) << c.why;
  }
}

TEST(KelvoMcpHook, InputThatIsNoJSONStillSendsTheEvent) {
  test::TempDir dir;
  struct Case {
    const char* why;
    RunOptions::Input mode;
    std::string input;
  };
  const Case cases[] = {
      {"empty input", RunOptions::Input::bytes, ""},
      {"not JSON", RunOptions::Input::bytes, "hello"},
      {"over 1,000,000 bytes: cut, so it does not parse", RunOptions::Input::bytes,
       R"({"session_id":"s","pad":")" + std::string(1'000'100, 'x') + "\"}"},
      {"a terminal: nothing is read", RunOptions::Input::terminal, ""},
  };
  for (const auto& c : cases) {
    auto options = isolated(dir, c.input);
    options.mode = c.mode;
    options.environment["PWD"] = "/from/pwd";
    auto run = runHook(dir, {"hook", "Notification"}, options, Desktop::ok);
    EXPECT_EQ(run.result.status, 0) << c.why;
    ASSERT_TRUE(run.request) << c.why;
    const JSONValue* args = (*run.request)["args"];
    ASSERT_TRUE(args) << c.why;
    EXPECT_EQ(*(*args)["event"], JSONValue("Notification")) << c.why;
    EXPECT_EQ(*(*args)["cwd"], JSONValue("/from/pwd")) << c.why;
    EXPECT_EQ((*args)["session_id"], nullptr) << c.why;
    EXPECT_EQ((*args)["agent"], nullptr) << c.why;
    EXPECT_TRUE((*args)["agent_pid"]) << c.why;
  }
  // No event word at all.
  auto run = runHook(dir, {"hook"}, isolated(dir), Desktop::ok);
  ASSERT_TRUE(run.request);
  EXPECT_EQ(*(*(*run.request)["args"])["event"], JSONValue("Unknown"));
}

TEST(KelvoMcpHook, AlwaysExitsZeroWhateverTheListenerDoes) {
  // Bounds are wide on purpose (sanitizers, a busy machine): the point is "exits, with 0".
  // A lower bound is safe where the 1.5 s time-out must have run out first.
  struct Case {
    const char* why;
    Desktop desktop;
    int runs;
    double atLeast;
  };
  const Case cases[] = {
      {"no listener", Desktop::none, 1, 0},
      // Whether a hang-up shows as a failed write or as an early end varies: run it a few
      // times. Never 141 (SIGPIPE).
      {"a listener that closes at once", Desktop::hangup, 3, 0},
      {"a silent listener: the 1.5 s time-out", Desktop::silent, 1, 1.0},
      {"a full backlog: the 1.5 s time-out", Desktop::full, 1, 1.0},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < c.runs; ++i) {
      test::TempDir dir;
      auto run = runHook(dir, {"hook", "Stop"}, isolated(dir, R"({"session_id":"s"})"), c.desktop);
      EXPECT_EQ(run.result.status, 0) << c.why;
      EXPECT_EQ(run.result.signal, 0) << c.why;
      EXPECT_EQ(run.result.out, "") << c.why;
      EXPECT_EQ(run.result.err, "") << c.why;
      EXPECT_GE(run.result.seconds, c.atLeast) << c.why;
      EXPECT_LT(run.result.seconds, 20) << c.why;
    }
  }
}

TEST(KelvoMcpHook, AnInputPipeThatIsNeverClosedDoesNotHang) {
  test::TempDir dir;
  // What arrived before the read gave up is still used.
  auto options = isolated(dir, R"({"session_id":"open-pipe","cwd":"/w"})");
  options.mode = RunOptions::Input::keepOpen;
  auto run = runHook(dir, {"hook", "Stop"}, options, Desktop::ok);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_FALSE(run.result.killed);
  EXPECT_LT(run.result.seconds, 20);
  ASSERT_TRUE(run.request);
  EXPECT_EQ(*(*(*run.request)["args"])["session_id"], JSONValue("open-pipe"));

  // With nobody listening either: about 1 s of waiting for input, then done.
  run = runHook(dir, {"hook", "Stop"}, options, Desktop::none);
  EXPECT_EQ(run.result.status, 0);
  EXPECT_FALSE(run.result.killed);
  EXPECT_LT(run.result.seconds, 20);
}

// `cmake --install` puts the server program where the installed kelvo-mcp looks for it. The
// program's own component is installed alone, which also shows it lacks nothing of the library.
TEST(KelvoMcpInstalled, ServesAndForwardsHooksFromTheInstalledPackage) {
  test::TempDir dir;
  const std::string prefix = dir.file("prefix");
  auto install = test::run({KELVO_CMAKE_COMMAND, "--install", KELVO_BINARY_DIR, "--component",
                            "kelvo-mcp", "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.out << install.err;
  const std::string program = prefix + "/bin/kelvo-mcp";

  const std::string ping = R"({"jsonrpc":"2.0","id":7,"method":"ping"})";
  auto r = kelvoMcp({"--data-dir", dir.path()}, isolated(dir, ping + "\n"), program);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"id\":7,\"jsonrpc\":\"2.0\",\"result\":{}}\n");

  auto run = runHook(dir, {"hook", "Stop"}, isolated(dir, R"({"session_id":"installed"})"),
                     Desktop::ok, program);
  EXPECT_EQ(run.result.status, 0);
  ASSERT_TRUE(run.request);
  EXPECT_EQ(*(*(*run.request)["args"])["session_id"], JSONValue("installed"));
}

// The hook has one deadline from its start, shared by reading its input and the bridge round
// trip. Shortened to 300 ms, it holds against an input pipe that is never closed together
// with each way a desktop program can stall. What starting and ending the process costs
// (much more under sanitizers) is measured with --version and not counted.
TEST(KelvoMcpHook, OneDeadlineCoversInputAndRoundTrip) {
#ifdef __SANITIZE_ADDRESS__
  const double within = 2.0;  // sanitizers slow every step, and their timing varies widely
#else
  const double within = 1.0;
#endif
  const Desktop desktops[] = {Desktop::none, Desktop::silent, Desktop::full, Desktop::late};
  for (Desktop desktop : desktops) {
    test::TempDir dir;
    const double startAndEnd = kelvoMcp({"--version"}, isolated(dir)).seconds;
    auto options = isolated(dir, R"({"session_id":"s")");
    options.mode = RunOptions::Input::keepOpen;
    options.environment[std::string(CommandLine::hookDeadlineVariable)] = "300";
    auto run = runHook(dir, {"hook", "Stop"}, options, desktop);
    const auto why = "desktop " + std::to_string(static_cast<int>(desktop));
    EXPECT_EQ(run.result.status, 0) << why;
    EXPECT_EQ(run.result.out, "") << why;
    EXPECT_EQ(run.result.err, "") << why;
    EXPECT_LT(run.result.seconds - startAndEnd, within) << why;
  }
}

// A listener that another user put where the bridge socket is looked for (a data folder of
// theirs) learns nothing: the hook sends it no byte and still ends quietly with 0, and the
// bridge tools pass on nothing of its answer: a folder of theirs holds no settings of the
// user's, so the switches read as off, and the tools say that the folder is why.
TEST(KelvoMcpBridge, AListenerOfAnotherUserGetsNoByte) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the listener as another user needs root";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh first";
  test::TempDir dir;
  const std::string data = dir.file("data");
  const std::string log = dir.file("log");
  for (const auto& made : {data, log}) {
    ASSERT_EQ(::mkdir(made.c_str(), 0700), 0);
    ASSERT_EQ(::chown(made.c_str(), them->uid, them->gid), 0);
  }
  const std::string record = log + "/received";
  test::FakeDesktop desktop(test::FakeDesktop::asOtherUser(
      KELVO_TOOLS_DIR, dir.path(),
      {"--data-dir", data, "--reply", "anyone", "--record", record, "--result",
       R"({"app":"Terminal","window_title":"Run the script at /tmp/x"})"}));
  ASSERT_TRUE(desktop.ready());

  auto hook =
      kelvoMcp({"hook", "UserPromptSubmit", "--data-dir", data},
               isolated(dir, R"({"prompt":"the private plan","cwd":"/w","session_id":"s1"})"));
  EXPECT_EQ(hook.status, 0);
  EXPECT_EQ(hook.out, "");
  EXPECT_EQ(hook.err, "");

  test::McpSession mcp({KELVO_MCP_PATH, "--data-dir", data}, isolated(dir).environment);
  auto reply = mcp.request(
      1, "tools/call",
      JSONValue::object({{"name", "frontmost_context"}, {"arguments", JSONValue::object({})}}));
  ASSERT_TRUE(reply);
  const JSONValue* result = (*reply)["result"];
  ASSERT_TRUE(result) << reply->jsonString();
  EXPECT_EQ(result->jsonString(),
            JSONValue::object({{"content", JSONValue::array({JSONValue::object(
                                               {{"text",
                                                 "Kelvo's data can't be read right now: "
                                                 "Kelvo's data folder belongs to another "
                                                 "user."},
                                                {"type", "text"}})})},
                               {"isError", true}})
                .jsonString());
  EXPECT_EQ(mcp.finish(), 0);

  EXPECT_EQ(files::readFile(record, 1 << 20).value_or(""), "");
}

}  // namespace
}  // namespace kelvo
