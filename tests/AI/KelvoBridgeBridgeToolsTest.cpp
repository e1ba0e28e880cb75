#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AI/BridgeProtocol.h"
#include "AI/KelvoBridgeTools.h"
#include "Platform/Concurrency.h"
#include "support/FullBacklog.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;
using test::TempDir;

constexpr const char* notRunning =
    "Kelvo isn't running, or Kelvo Bridge is turned off in Settings → AI.";
constexpr const char* actionsOff = "Actions are turned off in Kelvo → Settings → AI.";
constexpr const char* timedOut = "Kelvo didn't answer in time.";
constexpr const char* unreadable = "Kelvo sent a reply kelvo-mcp couldn't read.";
constexpr const char* closedUnanswered =
    "Kelvo closed the connection without answering, so whether it carried out the request is "
    "unknown.";
constexpr const char* actionTimedOut =
    "Kelvo didn't answer in time, so whether it carried out the request is unknown.";
constexpr const char* actionUnreadable =
    "Kelvo's answer couldn't be read, so whether it carried out the request is unknown.";
constexpr const char* notTaken = "Kelvo closed the connection before taking the request.";

// How a scripted peer ends its reply.
enum class ReplyEnding {
  lineFeed,  // a line feed, then the connection is closed
  cut,       // the connection is closed without a line feed
  hold,      // no line feed, and the connection stays open until the peer stops
  unread,    // nothing: the connection is closed, unread, once the request has arrived
};

// A bridge peer in the test's own process: it records every request line and answers with
// the reply it was given (or keeps the connection silent while `silent` is set).
class ScriptedBridge {
 public:
  ScriptedBridge(const std::string& path, std::string reply,
                 ReplyEnding ending = ReplyEnding::lineFeed)
      : reply_(std::move(reply)), ending_(ending) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(::listen(fd_, 8), 0);
    thread_ = std::thread([this] { serve(); });
  }
  ~ScriptedBridge() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }

  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  // The one request received, parsed.
  BridgeRequest onlyRequest() {
    auto lines = requests();
    EXPECT_EQ(lines.size(), 1u);
    auto decoded = lines.empty() ? std::nullopt : BridgeRequest::decode(lines[0]);
    EXPECT_TRUE(decoded);
    return decoded.value_or(BridgeRequest{});
  }

  std::atomic<bool> silent{false};

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      if (ending_ == ReplyEnding::unread) {
        pollfd q{c, POLLIN, 0};
        ::poll(&q, 1, 5000);
        ::close(c);
        continue;
      }
      std::string line;
      char buf[4096];
      while (line.find('\n') == std::string::npos) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 20) <= 0) {
          if (stop_) break;
          continue;
        }
        ssize_t n = ::read(c, buf, sizeof buf);
        if (n <= 0) break;
        line.append(buf, static_cast<size_t>(n));
      }
      line = line.substr(0, line.find('\n'));
      {
        std::lock_guard lock(mutex_);
        requests_.push_back(line);
      }
      while (silent && !stop_) std::this_thread::sleep_for(10ms);
      std::string out = reply_ + (ending_ == ReplyEnding::lineFeed ? "\n" : "");
      (void)!::send(c, out.data(), out.size(), MSG_NOSIGNAL);
      while (ending_ == ReplyEnding::hold && !stop_) std::this_thread::sleep_for(10ms);
      ::close(c);
    }
  }

  int fd_ = -1;
  std::string reply_;
  ReplyEnding ending_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

class BridgeToolsTest : public ::testing::Test {
 public:
  MCPToolResult front(const JSONValue& args = JSONValue::object({})) {
    return KelvoBridge::frontmostContext(socket, config).handler(args);
  }
  MCPToolResult paste(const JSONValue& args) {
    return KelvoBridge::pasteSnippet(socket, config).handler(args);
  }
  MCPToolResult layout(const JSONValue& args) {
    return KelvoBridge::applyWindowLayout(socket, config).handler(args);
  }

  TempDir dir;
  std::string socket = dir.file("bridge.sock");
  BridgeConfig settings;
  KelvoBridge::ConfigProvider config = [this] { return settings; };
};

std::string unknownLayout() {
  return "Unknown layout. Use one of: leftHalf, rightHalf, topHalf, bottomHalf, topLeft, "
         "topRight, bottomLeft, bottomRight, firstThird, centerThird, lastThird, "
         "firstTwoThirds, lastTwoThirds, maximize, almostMaximize, maximizeHeight, center, "
         "nextDisplay, previousDisplay.";
}

TEST_F(BridgeToolsTest, RefusalsAndBadArgumentsSendNothing) {
  ScriptedBridge peer(socket, R"({"id":"x","ok":true,"result":{}})");
  BridgeConfig off;
  off.enabled = false;
  BridgeConfig noWrites;
  noWrites.writeTools = false;
  struct Case {
    BridgeConfig settings;
    std::function<MCPToolResult(BridgeToolsTest&)> call;
    std::string error;
  };
  auto valid = [](BridgeToolsTest& t) { return t.paste(JSONValue::object({{"snippet", "wifi"}})); };
  auto left = [](BridgeToolsTest& t) {
    return t.layout(JSONValue::object({{"layout", "leftHalf"}}));
  };
  std::vector<Case> cases = {
      {off, [](BridgeToolsTest& t) { return t.front(); }, notRunning},
      {off, valid, notRunning},
      {off, left, notRunning},
      {noWrites, valid, actionsOff},
      {noWrites, left, actionsOff},
      {{},
       [](BridgeToolsTest& t) { return t.paste(JSONValue::object({})); },
       "Say which snippet to paste."},
      {{},
       [](BridgeToolsTest& t) {
         return t.paste(JSONValue::object({{"snippet", 7}}));
       },
       "Say which snippet to paste."},
      {{},
       [](BridgeToolsTest& t) {
         return t.paste(JSONValue::object({{"snippet", ""}}));
       },
       "Say which snippet to paste."},
      {{},
       [](BridgeToolsTest& t) { return t.paste(JSONValue::array({"wifi"})); },
       "Say which snippet to paste."},
      {{}, [](BridgeToolsTest& t) { return t.layout(JSONValue::object({})); }, unknownLayout()},
      {{},
       [](BridgeToolsTest& t) {
         return t.layout(JSONValue::object({{"layout", "lefthalf"}}));
       },
       unknownLayout()},
      {{},
       [](BridgeToolsTest& t) {
         return t.layout(JSONValue::object({{"layout", "smaller"}}));
       },
       unknownLayout()},
      {{},
       [](BridgeToolsTest& t) {
         return t.layout(JSONValue::object({{"layout", 3}}));
       },
       unknownLayout()},
      // Dropped, an app of the wrong type would move the front window instead.
      {{},
       [](BridgeToolsTest& t) {
         return t.layout(JSONValue::object({{"layout", "maximize"}, {"app", 5}}));
       },
       "Couldn't read `app`. Use a string."},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    settings = cases[i].settings;
    EXPECT_EQ(cases[i].call(*this), MCPToolResult::error(cases[i].error)) << "case " << i;
  }
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(BridgeToolsTest, RequestsCarryWhatTheToolsSend) {
  struct Case {
    std::function<MCPToolResult(BridgeToolsTest&)> call;
    std::string kind;
    JSONValue args;
  };
  std::vector<Case> cases = {
      {[](BridgeToolsTest& t) {
         return t.front(JSONValue::object({{"ignored", 1}}));
       },
       "frontmost_context", JSONValue::object({})},
      {[](BridgeToolsTest& t) {
         return t.paste(JSONValue::object({{"snippet", " "}}));
       },
       "paste_snippet", JSONValue::object({{"snippet", " "}, {"values", JSONValue::object({})}})},
      {[](BridgeToolsTest& t) {
         return t.paste(JSONValue::object({{"snippet", ";wifi"}, {"values", nullptr}}));
       },
       "paste_snippet", JSONValue::object({{"snippet", ";wifi"}, {"values", nullptr}})},
      {[](BridgeToolsTest& t) {
         return t.paste(JSONValue::object(
             {{"snippet", "3"}, {"values", JSONValue::object({{"name", "Anna"}})}}));
       },
       "paste_snippet",
       JSONValue::object({{"snippet", "3"}, {"values", JSONValue::object({{"name", "Anna"}})}})},
      {[](BridgeToolsTest& t) {
         return t.layout(JSONValue::object({{"layout", "maximize"}, {"app", nullptr}}));
       },
       "apply_window_layout", JSONValue::object({{"layout", "maximize"}})},
      {[](BridgeToolsTest& t) {
         return t.layout(JSONValue::object({{"layout", "previousDisplay"}, {"app", "Notes"}}));
       },
       "apply_window_layout", JSONValue::object({{"layout", "previousDisplay"}, {"app", "Notes"}})},
  };
  for (const auto& c : cases) {
    TempDir own;
    socket = own.file("bridge.sock");
    ScriptedBridge peer(socket, R"({"id":"x","ok":true,"result":{"done":true,"n":[1,"a"]}})");
    // The front-window report is no action: it still asks with actions turned off.
    settings.writeTools = c.kind != "frontmost_context";
    auto r = c.call(*this);
    EXPECT_EQ(r, MCPToolResult::json(
                     JSONValue::object({{"done", true}, {"n", JSONValue::array({1, "a"})}})));
    auto request = peer.onlyRequest();
    EXPECT_EQ(request.kind, c.kind);
    EXPECT_EQ(request.args, c.args) << c.kind;
    EXPECT_EQ(request.id.size(), 36u);
  }
}

TEST_F(BridgeToolsTest, RepliesBecomeResults) {
  struct Case {
    std::string reply;
    bool redact;
    MCPToolResult expected;  // of frontmost_context, and of the acting tools unless below
  };
  const std::string frontReply =
      R"({"id":"x","ok":true,"result":{"app":"Mail","bundle_id":"com.example.mail",)"
      R"("window_title":"Inbox – anna@example.com","url":"https://x.example/?m=anna@example.com",)"
      R"("document":"/home/anna/call +49 30 1234567.txt","extra":{"list":["bob@example.com",4]}}})";
  std::vector<Case> cases = {
      {R"({"id":"x","ok":false})", true, MCPToolResult::error("Kelvo declined.")},
      {R"({"id":"x","ok":false,"error":"The user said no."})", true,
       MCPToolResult::error("The user said no.")},
      {R"({"id":"x","ok":false,"error":""})", true, MCPToolResult::error("Kelvo declined.")},
      {R"({"id":"x","ok":false,"error":" \t"})", false, MCPToolResult::error("Kelvo declined.")},
      {R"({"id":"x","ok":false,"error":42})", true, MCPToolResult::error(unreadable)},
      {R"({"ok":"yes"})", true, MCPToolResult::error(unreadable)},
      {R"({"id":"x","ok":true,"result":"call +49 30 1234567"})", true,
       MCPToolResult::json(JSONValue("call [PHONE]"))},
      {frontReply, true,
       MCPToolResult::json(JSONValue::object({
           {"app", "Mail"},
           {"bundle_id", "com.example.mail"},
           {"window_title", "Inbox – [EMAIL]"},
           {"url", "https://x.example/?m=[EMAIL]"},
           {"document", "/home/anna/call [PHONE].txt"},
           {"extra", JSONValue::object({{"list", JSONValue::array({"[EMAIL]", 4})}})},
       }))},
      {frontReply, false, MCPToolResult::json(*JSONValue::parse(frontReply).value()["result"])},
      {R"({"id":"x","ok":false,"error":"No chat with bob@example.com is open."})", true,
       MCPToolResult::error("No chat with [EMAIL] is open.")},
      {R"({"id":"x","ok":false,"error":"No chat with bob@example.com is open."})", false,
       MCPToolResult::error("No chat with bob@example.com is open.")},
  };
  // Every tool hands on what the desktop program answers, and with redaction on every string
  // of it (results, refusals and errors alike) passes the redactor.
  const std::vector<std::pair<std::string, std::function<MCPToolResult(BridgeToolsTest&)>>> tools =
      {
          {"frontmost_context", [](BridgeToolsTest& t) { return t.front(); }},
          {"paste_snippet",
           [](BridgeToolsTest& t) {
             return t.paste(JSONValue::object({{"snippet", "x"}}));
           }},
          {"apply_window_layout",
           [](BridgeToolsTest& t) {
             return t.layout(JSONValue::object({{"layout", "center"}}));
           }},
      };
  for (const auto& c : cases) {
    for (const auto& [name, tool] : tools) {
      TempDir own;
      socket = own.file("bridge.sock");
      ScriptedBridge peer(socket, c.reply);
      settings.redact = c.redact;
      // An action whose answer cannot be read may have been carried out.
      const bool acting = name != "frontmost_context";
      const MCPToolResult expected = acting && c.expected == MCPToolResult::error(unreadable)
                                         ? MCPToolResult::error(actionUnreadable)
                                         : c.expected;
      EXPECT_EQ(tool(*this), expected) << name << ": " << c.reply;
    }
  }
}

// With redaction on, the keys of the desktop program's objects pass the redactor as its strings
// do (of two keys that redact alike the first stays, with its value), and a whole number of a
// phone number's shape, or one the card rule hides, goes out as its placeholder; time stamps
// and other numbers pass as they came.
TEST_F(BridgeToolsTest, HiddenKeysAndNumbersOfRepliesAreRedacted) {
  struct Case {
    const char* name;
    std::string result;  // the reply's result, as JSON
    JSONValue shown;     // what goes out with redaction on
  };
  const std::vector<Case> cases = {
      {"an e-mail address as a key", R"({"quill@keyhost.com":{"app":"Mail"}})",
       JSONValue::object({{"[EMAIL]", JSONValue::object({{"app", "Mail"}})}})},
      {"a card number as a nested key", R"({"fields":{"4674294228858433":"x"}})",
       JSONValue::object({{"fields", JSONValue::object({{"[CARD]", "x"}})}})},
      {"two keys that redact alike", R"({"b@keyhost.com":2,"a@keyhost.com":1,"c":3})",
       JSONValue::object({{"[EMAIL]", 1}, {"c", 3}})},
      {"a phone number in a key, inside an array", R"([{"call +1 (415) 555-0199":true}])",
       JSONValue::array({JSONValue::object({{"call [PHONE]", true}})})},
      {"a card number", R"({"card":4675553695426290})", JSONValue::object({{"card", "[CARD]"}})},
      {"a card number alone, and a negative one", R"([6011000990139424,-4111111111111111])",
       JSONValue::array({"[CARD]", "[CARD]"})},
      {"numbers that are no card", R"([123456789012,4675553695426291,42,1.5,123456789012.5,1e300])",
       JSONValue::array({123456789012.0, 4675553695426291.0, 42, 1.5, 123456789012.5, 1e300})},
      {"a card number beyond a double's whole digits", R"({"card":4539148803436467123})",
       JSONValue::object({{"card", "[CARD]"}})},
      {"a phone number of 10 digits", R"({"app":"Phone","phone":9175628096})",
       JSONValue::object({{"app", "Phone"}, {"phone", "[PHONE]"}})},
      {"phone numbers of 10 and 11 digits, the edges of their shape, and a negative one",
       R"([2000000000,9999999999,12000000000,19999999999,-19175628096,9175628096.0])",
       JSONValue::array({"[PHONE]", "[PHONE]", "[PHONE]", "[PHONE]", "[PHONE]", "[PHONE]"})},
      // A time stamp in seconds starts with 1 until 2033; later ones have a phone's shape. The
      // finer ones pass the card check, but start with 1.
      {"time stamps in seconds, milliseconds and microseconds",
       R"({"opened":1765000000,"at_ms":1765000000007,"at_us":1765000000000003})",
       JSONValue::object(
           {{"opened", 1765000000.0}, {"at_ms", 1765000000007.0}, {"at_us", 1765000000000003.0}})},
      {"numbers just off a phone's shape",
       R"([1999999999,11999999999,10000000000,999999999,20000000000,917562809.6])",
       JSONValue::array(
           {1999999999.0, 11999999999.0, 10000000000.0, 999999999.0, 20000000000.0, 917562809.6})},
      // Each passes the card check (the last is past a double's whole digits), but no card
      // starts with 1, 7 or 9.
      {"card-valid numbers without a card's first digit",
       R"([1000000000009,7000000000003,9000000000001,1765000000000000000])",
       JSONValue::array(
           {1000000000009.0, 7000000000003.0, 9000000000001.0, 1765000000000000000.0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reply = R"({"id":"x","ok":true,"result":)" + c.result + "}";
    const JSONValue sent = *JSONValue::parse(c.result);
    for (bool redact : {true, false}) {
      TempDir own;
      socket = own.file("bridge.sock");
      ScriptedBridge peer(socket, reply);
      settings.redact = redact;
      EXPECT_EQ(front(), MCPToolResult::json(redact ? c.shown : sent)) << "redact " << redact;
    }
  }
}

TEST_F(BridgeToolsTest, NothingListeningMeansNotRunning) {
  EXPECT_EQ(front(), MCPToolResult::error(notRunning));
  EXPECT_EQ(paste(JSONValue::object({{"snippet", "x"}})), MCPToolResult::error(notRunning));
  EXPECT_EQ(layout(JSONValue::object({{"layout", "center"}})), MCPToolResult::error(notRunning));
}

// The peer answers once the call has ended, or else well after its time-out and grace: a
// call still waiting then would pass that answer on instead of the time-out.
TEST_F(BridgeToolsTest, CallStopsWaitingAtItsTimeOut) {
  ScriptedBridge peer(socket, R"({"id":"x","ok":true,"result":{}})");
  peer.silent = true;
  BridgeRequest request("id", BridgeKind::frontmostContext, JSONValue::object({}));
  auto started = std::chrono::steady_clock::now();
  std::mutex ending;
  std::condition_variable endingChanged;
  bool ended = false;
  std::thread answerLate([&] {
    std::unique_lock lock(ending);
    endingChanged.wait_until(lock, started + 300ms + KelvoBridge::callGrace + 1500ms,
                             [&] { return ended; });
    peer.silent = false;
  });
  auto r = KelvoBridge::call(request, socket, 0.3,
                             [](const JSONValue& v) { return MCPToolResult::json(v); });
  auto waited = std::chrono::steady_clock::now() - started;
  {
    std::lock_guard lock(ending);
    ended = true;
  }
  endingChanged.notify_all();
  answerLate.join();
  EXPECT_EQ(r, MCPToolResult::error(timedOut));
  EXPECT_GE(waited, 250ms);
}

// Once the request went out whole, an action whose answer is lost (no answer in time, or one
// cut off mid-line) may have been carried out, and says so; the front-window report changes
// nothing and says what went wrong. Before the request went out nothing can have happened, nor
// when the desktop program closed the connection with the request unread.
TEST_F(BridgeToolsTest, ActionsWhoseAnswerWasLostSayTheirOutcomeIsUnknown) {
  using Peer = std::function<std::shared_ptr<void>(const std::string& path)>;
  auto scripted = [](std::string reply, ReplyEnding ending, bool silent = false) -> Peer {
    return [reply, ending, silent](const std::string& path) {
      auto peer = std::make_shared<ScriptedBridge>(path, reply, ending);
      peer->silent = silent;
      return peer;
    };
  };
  struct Case {
    const char* name;
    Peer peer;
    const char* ofReport;   // what frontmost_context says
    const char* ofActions;  // what paste_snippet and apply_window_layout say
  };
  const std::string half = R"({"id":"x","ok":true,"res)";
  const Case cases[] = {
      {"no answer", scripted(half, ReplyEnding::lineFeed, true), timedOut, actionTimedOut},
      {"half a reply, then silence", scripted(half, ReplyEnding::hold), timedOut, actionTimedOut},
      {"half a reply, then closed", scripted(half, ReplyEnding::cut), unreadable, actionUnreadable},
      {"closed without a byte", scripted("", ReplyEnding::cut), closedUnanswered, closedUnanswered},
      {"closed with the request unread", scripted("", ReplyEnding::unread),
       "Bridge I/O error: read", notTaken},
      {"never accepted: nothing went out",
       [](const std::string& path) { return std::make_shared<test::FullBacklog>(path); }, timedOut,
       timedOut},
  };
  const std::pair<BridgeKind, JSONValue> kinds[] = {
      {BridgeKind::frontmostContext, JSONValue::object({})},
      {BridgeKind::pasteSnippet, JSONValue::object({{"snippet", "wifi"}})},
      {BridgeKind::applyWindowLayout, JSONValue::object({{"layout", "center"}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [kind, args] : kinds) {
      TempDir own;
      const std::string path = own.file("bridge.sock");
      auto peer = c.peer(path);
      // The tools' own time-outs, shortened.
      auto r = KelvoBridge::call(BridgeRequest("id", kind, args), path, 0.3,
                                 [](const JSONValue& v) { return MCPToolResult::json(v); });
      const bool acting = kind != BridgeKind::frontmostContext;
      EXPECT_EQ(r, MCPToolResult::error(acting ? c.ofActions : c.ofReport)) << toString(kind);
    }
  }
}

// The caller stops waiting shortly after the time-out whatever the exchange does; at the real
// time-outs the kernel could keep a connect to a full backlog waiting past that, and a busy
// machine can run the exchange's thread late. A request that has not begun to go out by then
// never does, and cannot have been carried out: it says so plainly. One that began may have
// been. The exchange's thread is held by the test, so which comes first is the test's choice,
// not the machine's speed: held until the caller has stopped waiting, nothing can have gone out
// (not to a full backlog, nor to a listener that would take the request); let go before the
// caller waits, with the answer's handling held until the caller has stopped, the request went
// out first.
TEST_F(BridgeToolsTest, StoppingToWaitBeforeTheRequestWentOutSaysSoPlainly) {
  enum class Peer { fullBacklog, listener };
  struct Case {
    const char* name;
    Peer peer;
    BridgeKind kind;
    JSONValue args;
    bool wentOut;  // else the thread runs only once the caller stopped waiting
    const char* sentence;
  };
  const Case cases[] = {
      {"paste_snippet, a full backlog", Peer::fullBacklog, BridgeKind::pasteSnippet,
       JSONValue::object({{"snippet", "wifi"}}), false, timedOut},
      {"apply_window_layout, a full backlog", Peer::fullBacklog, BridgeKind::applyWindowLayout,
       JSONValue::object({{"layout", "center"}}), false, timedOut},
      {"apply_window_layout, a listener that would take the request", Peer::listener,
       BridgeKind::applyWindowLayout, JSONValue::object({{"layout", "center"}}), false, timedOut},
      {"apply_window_layout, the request went out", Peer::listener, BridgeKind::applyWindowLayout,
       JSONValue::object({{"layout", "center"}}), true, actionTimedOut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir own;
    const std::string path = own.file("bridge.sock");
    std::optional<test::FullBacklog> full;
    std::optional<ScriptedBridge> answering;
    if (c.peer == Peer::fullBacklog) {
      full.emplace(path);
    } else {
      answering.emplace(path, R"({"id":"x","ok":true,"result":{}})");
    }
    // Each one-shot, waited for without a bound: only their order matters.
    auto stopped = std::make_shared<CompletionOnce<bool>>();   // the caller stopped waiting
    auto handling = std::make_shared<CompletionOnce<bool>>();  // the answer came in, or none will
    auto ended = std::make_shared<CompletionOnce<bool>>();     // the exchange's thread is done
    const ThreadFactory held = [&](std::function<void()> body) -> std::optional<std::thread> {
      std::thread thread([body = std::move(body), wentOut = c.wentOut, stopped, handling, ended] {
        if (!wentOut) stopped->wait();
        body();
        handling->complete(true);
        ended->complete(true);
      });
      // The caller's wait begins once this returns.
      if (c.wentOut) handling->wait();
      return thread;
    };
    const auto map = [handling, stopped](const JSONValue& v) {
      handling->complete(true);
      stopped->wait();
      return MCPToolResult::json(v);
    };
    // Held, the exchange never takes its own time-out first; the one that went out has time
    // for its connect, its request and the answer.
    const double timeout = c.wentOut ? 1.0 : 0.2;
    auto r = KelvoBridge::call(BridgeRequest("id", c.kind, c.args), path, timeout, map, held);
    stopped->complete(true);
    ended->wait();
    EXPECT_EQ(r, MCPToolResult::error(c.sentence));
    if (answering) {
      // What reached the listener, whole (a connection closed with nothing sent reads as an
      // empty line): the request once where it went out, else nothing, not even later. The
      // listener answers what it takes before the exchange can end.
      const auto lines = answering->requests();
      EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                              [](const std::string& line) { return !line.empty(); }),
                c.wentOut ? 1 : 0);
    }
  }
}

// A desktop program that closes the connection without reading a request took none of it,
// also when the request was still going out (a large one) when it closed.
TEST_F(BridgeToolsTest, ARequestStillGoingOutWhenTheDesktopClosedWasNotTaken) {
  const std::string large(4 << 20, 'x');
  const std::pair<BridgeKind, JSONValue> kinds[] = {
      {BridgeKind::pasteSnippet,
       JSONValue::object({{"snippet", "wifi"}, {"values", JSONValue::object({{"note", large}})}})},
      {BridgeKind::applyWindowLayout, JSONValue::object({{"layout", "center"}, {"app", large}})},
  };
  for (const auto& [kind, args] : kinds) {
    TempDir own;
    const std::string path = own.file("bridge.sock");
    ScriptedBridge peer(path, "", ReplyEnding::unread);
    auto r = KelvoBridge::call(BridgeRequest("id", kind, args), path, 30,
                               [](const JSONValue& v) { return MCPToolResult::json(v); });
    EXPECT_EQ(r, MCPToolResult::error(notTaken)) << toString(kind);
  }
}

}  // namespace
}  // namespace kelvo
