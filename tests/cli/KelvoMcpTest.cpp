// kelvo-mcp from outside: the built program run with arguments, pipes and a socket, the way
// an AI coding tool runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "AI/BridgeProtocol.h"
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

// Which stand-in desktop program listens on the bridge socket, if any.
enum class Desktop { none, ok, silent, hangup, full };

// Runs the hook against the stand-in desktop program and, when it answers, gives the one
// request it received.
struct HookRun {
  RunResult result;
  std::optional<JSONValue> request;
};

HookRun runHook(const test::TempDir& dir, std::vector<std::string> args, RunOptions options,
                Desktop desktop, const std::string& program = KELVO_MCP_PATH) {
  static const char* modes[] = {"", "ok", "silent", "hangup", "full"};
  const std::string record = dir.file("requests.jsonl");
  std::optional<test::FakeDesktop> fake;
  if (desktop != Desktop::none) {
    fake.emplace(std::vector<std::string>{test::FakeDesktop::program(KELVO_TOOLS_DIR), "--data-dir",
                                          dir.path(), "--reply", modes[static_cast<int>(desktop)],
                                          "--record", record});
    EXPECT_TRUE(fake->ready());
  }
  args.insert(args.end(), {"--data-dir", dir.path()});
  HookRun out;
  out.result = kelvoMcp(args, options, program);
  fake.reset();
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

// ---- one deadline for the input and the round trip ----------------------------------------
//
// What the hook does against its deadline is told here by order and state, never by how long
// it took: a stand-in desktop program in this process makes its moves at moments counted from
// when the hook was first seen reading its input. The hook took its start before that read,
// so its deadline has passed by that moment plus the deadline, however slow the machine is.

using SteadyClock = std::chrono::steady_clock;

class TimedDesktop {
 public:
  struct Moves {
    // The backlog is full (a connect waits) until then; none: open from the start.
    std::optional<std::chrono::milliseconds> opensAfter;
    // An answer to the hook's request is offered then.
    std::chrono::milliseconds answersAfter;
  };
  struct Seen {
    bool request = false;      // the hook sent request bytes
    bool answerTaken = false;  // the hook read the answer before it closed
  };

  TimedDesktop(const std::string& path, Moves moves) : moves_(moves) {
    if (moves.opensAfter) {
      full_.emplace(path);
      return;
    }
    auto bound = unixsocket::Listener::bind(path);
    EXPECT_TRUE(bound.ok());
    if (!bound.ok()) return;
    open_ = std::move(bound.value());
    EXPECT_FALSE(open_.listen(16));
  }
  ~TimedDesktop() { finish(); }
  TimedDesktop(const TimedDesktop&) = delete;
  TimedDesktop& operator=(const TimedDesktop&) = delete;

  // Starts the moves, counted from `seenReading`.
  void begin(SteadyClock::time_point seenReading) {
    thread_ = std::thread([this, seenReading] { play(seenReading); });
  }
  // Waits for the last move; call it once the hook has ended.
  Seen finish() {
    if (thread_.joinable()) thread_.join();
    return seen_;
  }

 private:
  unixsocket::Listener& listener() { return full_ ? full_->listener : open_; }

  void play(SteadyClock::time_point base) {
    std::this_thread::sleep_until(base + moves_.opensAfter.value_or(std::chrono::milliseconds(0)));
    const auto answers = base + moves_.answersAfter;
    // Until the answer is due: take every connection (the backlog's own first), and what the
    // hook's connection sends.
    std::vector<unixsocket::Stream> ours;
    unixsocket::Stream hook;
    std::string request;
    bool hookClosed = false;
    for (auto now = SteadyClock::now(); now < answers; now = SteadyClock::now()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(answers - now);
      pollfd fds[2] = {{listener().fd(), POLLIN, 0}, {hook.fd(), POLLIN, 0}};
      if (::poll(fds, hook.valid() && !hookClosed ? 2 : 1, static_cast<int>(left.count())) <= 0) {
        continue;
      }
      for (int fd; (fd = ::accept4(listener().fd(), nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
        unixsocket::Stream taken(fd);
        ucred peer{};
        socklen_t size = sizeof peer;
        ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size);
        (peer.pid == ::getpid() ? ours.emplace_back() : hook) = std::move(taken);
      }
      if (hook.valid() && !hookClosed && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[4096];
        const ssize_t n = ::recv(hook.fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) request.append(buf, static_cast<std::size_t>(n));
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) hookClosed = true;
      }
    }
    seen_.request = !request.empty();
    if (!hook.valid() || hookClosed) return;
    const auto sent = BridgeRequest::decode(request.substr(0, request.find('\n')));
    const std::string answer =
        BridgeResponse::success(sent ? sent->id : "", JSONValue::object({})).line() + "\n";
    // A hook that closed already makes this fail; one that closes without reading the answer
    // resets this end; one that read it ends the stream plainly.
    if (::send(hook.fd(), answer.data(), answer.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(answer.size())) {
      return;
    }
    char buf[256];
    ssize_t n;
    while ((n = ::recv(hook.fd(), buf, sizeof buf, 0)) > 0 || (n < 0 && errno == EINTR)) {
    }
    seen_.answerTaken = n == 0;
  }

  Moves moves_;
  std::optional<test::FullBacklog> full_;
  unixsocket::Listener open_;
  std::thread thread_;
  Seen seen_;
};

struct HookEnd {
  bool killed = false;  // still running long after its deadline
  int status = -1;
  std::string out, err;
};

// Runs the hook with an input pipe that is full when it starts and stays open until it has
// ended, and calls `seenReading` once the hook has read from it. A hook still running after
// 20 s, many times its deadline, is killed.
HookEnd runHookHoldingInput(const test::TempDir& dir, const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment,
                            const std::function<void(SteadyClock::time_point)>& seenReading) {
  HookEnd end;
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return end;
  ::fcntl(input[1], F_SETFL, O_NONBLOCK);
  const std::string head = R"({"session_id":"s","pad":")";
  (void)!::write(input[1], head.data(), head.size());
  const std::string pad(4096, 'x');
  while (::write(input[1], pad.data(), pad.size()) > 0) {
  }
  const int out = ::open(dir.file("hook.out").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const int err = ::open(dir.file("hook.err").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  const pid_t pid = test::spawn(argv, environment, input[0], out, err);
  ::close(input[0]);
  ::close(out);
  ::close(err);
  const int ended = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  const auto giveUp = SteadyClock::now() + std::chrono::seconds(20);
  bool reading = false, exited = false;
  for (auto now = SteadyClock::now(); !exited && now < giveUp; now = SteadyClock::now()) {
    pollfd fds[2] = {{ended, POLLIN, 0}, {input[1], POLLOUT, 0}};
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - now);
    if (::poll(fds, reading ? 1 : 2, static_cast<int>(left.count())) <= 0) continue;
    if (!reading && (fds[1].revents & POLLOUT)) {
      reading = true;
      seenReading(SteadyClock::now());
    }
    exited = fds[0].revents != 0;
  }
  if (!exited) {
    ::kill(pid, SIGKILL);
    end.killed = true;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(ended);
  ::close(input[1]);
  if (WIFEXITED(status)) end.status = WEXITSTATUS(status);
  end.out = files::readFile(dir.file("hook.out"), 1 << 20).value_or("?");
  end.err = files::readFile(dir.file("hook.err"), 1 << 20).value_or("?");
  return end;
}

// The hook has one deadline from its start, shared by reading its input and the bridge round
// trip: against an input pipe that is never closed, with each way a desktop program can
// stall, it ends on its own, takes no answer offered after its deadline, and sends nothing
// through a connection that completes after it. A round trip with a deadline of its own,
// starting after the input, would still be waiting at those moments.
TEST(KelvoMcpHook, OneDeadlineCoversInputAndRoundTrip) {
  // The input may take two thirds of the deadline; an answer comes `margin` after the
  // deadline, which is less than that share.
  constexpr std::chrono::milliseconds deadline{1200}, margin{500};
  using Moves = TimedDesktop::Moves;
  struct Case {
    const char* why;
    std::optional<Moves> desktop;  // none: no desktop program at all
    bool requestAllowed;
  };
  const Case cases[] = {
      {"no desktop program", std::nullopt, true},
      {"silent until after the deadline", Moves{std::nullopt, deadline + margin}, true},
      {"a full backlog until the deadline", Moves{deadline, deadline + margin}, false},
      {"a full backlog for a while, then silent", Moves{deadline * 5 / 6, deadline + margin}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    test::TempDir dir;
    std::optional<TimedDesktop> desktop;
    if (c.desktop) desktop.emplace(BridgePaths::socket(dir.path()), *c.desktop);
    auto environment = isolated(dir).environment;
    environment[std::string(CommandLine::hookDeadlineVariable)] = std::to_string(deadline.count());
    bool read = false;
    const auto end =
        runHookHoldingInput(dir, {KELVO_MCP_PATH, "hook", "Stop", "--data-dir", dir.path()},
                            environment, [&](SteadyClock::time_point at) {
                              read = true;
                              if (desktop) desktop->begin(at);
                            });
    EXPECT_TRUE(read);
    EXPECT_FALSE(end.killed) << "the hook waited for its input to end";
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.out, "");
    EXPECT_EQ(end.err, "");
    if (!desktop) continue;
    const auto seen = desktop->finish();
    EXPECT_FALSE(seen.answerTaken) << "the hook read an answer offered after its deadline";
    if (!c.requestAllowed) {
      EXPECT_FALSE(seen.request) << "the hook sent a request after its deadline";
    }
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
