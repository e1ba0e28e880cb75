#include "AI/BridgeClient.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "AI/BridgeSafety.h"
#include "Platform/Files.h"
#include "support/FakeDesktop.h"
#include "support/FullBacklog.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

// A listener at a path that serves one connection with a script of its own.
class ScriptedPeer {
 public:
  ScriptedPeer(const std::string& path, std::function<void(unixsocket::Stream&)> script) {
    auto bound = unixsocket::Listener::bind(path);
    EXPECT_TRUE(bound.ok());
    if (!bound.ok()) return;
    listener_ = std::move(bound.value());
    EXPECT_FALSE(listener_.listen(4));
    thread_ = std::thread([this, script] {
      unixsocket::Stream connection = listener_.accept(waker_);
      if (connection.valid()) script(connection);
    });
  }
  ~ScriptedPeer() {
    waker_.wake();
    if (thread_.joinable()) thread_.join();
  }

 private:
  unixsocket::Listener listener_;
  unixsocket::Waker waker_;
  std::thread thread_;
};

BridgeRequest ping() {
  return BridgeRequest("id-1", BridgeKind::ping, JSONValue::object({}));
}

// Reads the request line, then writes `reply` verbatim and closes.
std::function<void(unixsocket::Stream&)> answer(std::string reply) {
  return [reply](unixsocket::Stream& s) {
    s.readLine(1 << 20, unixsocket::Clock::now() + 30s);
    s.writeAll(reply);
  };
}

BridgeError sendError(const std::string& path, double timeout, BridgeRequest request = ping()) {
  try {
    BridgeClient::send(request, path, timeout);
  } catch (const BridgeError& error) {
    return error;
  }
  ADD_FAILURE() << "send did not fail";
  return BridgeError::io("none");
}

TEST(BridgeClientTest, RepliesComeBackDecoded) {
  struct Case {
    const char* name;
    std::string sent;
    BridgeResponse reply;
  };
  const Case cases[] = {
      {"plain", "{\"id\":\"id-1\",\"ok\":true,\"result\":{\"a\":1}}\n",
       BridgeResponse::success("id-1", JSONValue::object({{"a", 1}}))},
      {"no trailing line feed", "{\"ok\":true,\"result\":2}", BridgeResponse::success("", 2)},
      {"bytes after the line ignored", "{\"ok\":true}\ngarbage\n",
       BridgeResponse::success("", JSONValue::object({}))},
      {"refusal returned, not thrown", "{\"id\":\"other\",\"ok\":false,\"error\":\"No.\"}\n",
       BridgeResponse::failure("other", "No.")},
      {"invalid UTF-8 repaired", "{\"ok\":true,\"result\":\"a\xff\"}\n",
       BridgeResponse::success("", "a\uFFFD")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::string path = dir.file("bridge.sock");
    ScriptedPeer peer(path, answer(c.sent));
    EXPECT_EQ(BridgeClient::send(ping(), path, 30), c.reply);
  }
}

TEST(BridgeClientTest, RequestArrivesAsOneLine) {
  test::TempDir dir;
  std::string path = dir.file("bridge.sock");
  std::string received;
  {
    ScriptedPeer peer(path, [&](unixsocket::Stream& s) {
      auto line = s.readLine(1 << 20, unixsocket::Clock::now() + 30s);
      if (line.ok() && line.value()) received = *line.value();
      s.writeAll("{\"ok\":true}\n");
    });
    BridgeRequest request("r", BridgeKind::hook, JSONValue::object({{"event", "Stop"}}));
    EXPECT_TRUE(BridgeClient::post(request, path, 30));
  }
  EXPECT_EQ(received, R"({"args":{"event":"Stop"},"id":"r","kind":"hook"})");
}

TEST(BridgeClientTest, PostIsTheReplysOk) {
  const std::pair<const char*, bool> cases[] = {
      {"{\"ok\":true}\n", true},
      {"{\"ok\":false,\"error\":\"No.\"}\n", false},
      {"nonsense\n", false},
  };
  for (const auto& [sent, ok] : cases) {
    test::TempDir dir;
    std::string path = dir.file("bridge.sock");
    ScriptedPeer peer(path, answer(sent));
    EXPECT_EQ(BridgeClient::post(ping(), path, 30), ok) << sent;
  }
  test::TempDir empty;
  EXPECT_FALSE(BridgeClient::post(ping(), empty.file("bridge.sock"), 30));
}

TEST(BridgeClientTest, BadRepliesAreErrors) {
  struct Case {
    const char* name;
    std::function<void(unixsocket::Stream&)> script;
    BridgeError error;
  };
  const Case cases[] = {
      {"closed without a byte", answer(""), BridgeError::noReply()},
      {"not a reply", answer("{\"ok\":1}\n"), BridgeError::badReply()},
      {"not JSON", answer("hello\n"), BridgeError::badReply()},
      {"reply over the cap", answer(std::string(BridgeSafety::maxReplyBytes + 1, 'x') + "\n"),
       BridgeError::tooLarge()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::string path = dir.file("bridge.sock");
    ScriptedPeer peer(path, c.script);
    const BridgeError error = sendError(path, 30);
    EXPECT_EQ(error, c.error);
    // The request had gone out whole: the peer may have acted on it.
    EXPECT_TRUE(error.afterRequest());
  }
}

TEST(BridgeClientTest, ReplyOfExactlyTheCapIsRead) {
  test::TempDir dir;
  std::string path = dir.file("bridge.sock");
  std::string head = R"({"ok":true,"result":")";
  std::string tail = R"("})";
  std::string filler(BridgeSafety::maxReplyBytes - head.size() - tail.size(), 'x');
  ScriptedPeer peer(path, answer(head + filler + tail + "\n"));
  auto reply = BridgeClient::send(ping(), path, 60);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.result, JSONValue(filler));
}

// Nothing to connect to is told at once, not waited for. Each call has a day before its
// deadline, and no listener ever comes: a call that waited for one would not answer, and these
// answer, each naming its cause.
TEST(BridgeClientTest, NoListenerFailsAtOnce) {
  constexpr double kADay = 86400;
  test::TempDir dir;
  EXPECT_EQ(sendError(dir.file("bridge.sock"), kADay), BridgeError::notRunning());
  { ASSERT_TRUE(unixsocket::Listener::bind(dir.file("stale.sock")).ok()); }
  EXPECT_EQ(sendError(dir.file("stale.sock"), kADay), BridgeError::notRunning());

  std::string tooLong = dir.path() + "/" + std::string(104 - dir.path().size() - 1, 's');
  ASSERT_EQ(tooLong.size(), 104u);
  EXPECT_EQ(sendError(tooLong, kADay), BridgeError::pathTooLong());
}

// A peer that never answers ends the call at its deadline: the call returns (no reply ever
// comes, so one that did not keep its deadline would wait on for good) with a time-out.
TEST(BridgeClientTest, SilentListenerTimesOut) {
  test::TempDir dir;
  std::string path = dir.file("bridge.sock");
  // Accepts nothing: the connection waits in the backlog and no reply ever comes.
  auto listener = unixsocket::Listener::bind(path);
  ASSERT_TRUE(listener.ok());
  ASSERT_FALSE(listener->listen(4));
  const BridgeError error = sendError(path, 0.2);
  EXPECT_EQ(error, BridgeError::timeout());
  // The request waits in the connection for the listener to take it.
  EXPECT_TRUE(error.afterRequest());
}

// The same for a connect that never completes: no place in the backlog ever frees.
TEST(BridgeClientTest, FullBacklogTimesOut) {
  test::TempDir dir;
  std::string path = dir.file("bridge.sock");
  test::FullBacklog full(path);
  const BridgeError error = sendError(path, 0.2);
  EXPECT_EQ(error, BridgeError::timeout());
  EXPECT_FALSE(error.afterRequest());  // never connected: nothing went out
}

// A caller that stops waiting settles through the gate whether the request went out: one that
// never began to go out never will, and one that began may have reached the peer.
TEST(BridgeClientTest, AGateSettlesWhetherTheRequestWentOut) {
  enum class Peer { none, fullBacklog, silent };
  struct Case {
    const char* name;
    Peer peer;
    bool shutFirst;  // the caller stopped waiting before the request could go out
    double timeout;
    BridgeError error;
    bool shut;  // whether the caller shuts the gate afterwards: nothing went out
  };
  const Case cases[] = {
      {"nothing listens", Peer::none, false, 30, BridgeError::notRunning(), true},
      {"a full backlog: the connect never completes", Peer::fullBacklog, false, 0.2,
       BridgeError::timeout(), true},
      {"a listener that never answers", Peer::silent, false, 0.2, BridgeError::timeout(), false},
      {"a gate shut before the request went out", Peer::silent, true, 5, BridgeError::io("write"),
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("bridge.sock");
    std::optional<test::FullBacklog> full;
    unixsocket::Listener silent;
    if (c.peer == Peer::fullBacklog) {
      full.emplace(path);
    } else if (c.peer == Peer::silent) {
      auto bound = unixsocket::Listener::bind(path);
      ASSERT_TRUE(bound.ok());
      silent = std::move(bound.value());
      ASSERT_FALSE(silent.listen(4));
    }
    unixsocket::SendGate gate;
    if (c.shutFirst) {
      ASSERT_TRUE(gate.shut());
    }
    try {
      BridgeClient::send(ping(), path, BridgeClient::deadlineAfter(c.timeout), &gate);
      ADD_FAILURE() << "send did not fail";
    } catch (const BridgeError& error) {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(gate.shut(), c.shut);
    if (c.peer == Peer::silent) {
      // The connection waits in the backlog; what reached it is all there is to read.
      unixsocket::Waker never;
      unixsocket::Stream taken = silent.accept(never);
      char byte;
      EXPECT_EQ(::recv(taken.fd(), &byte, 1, MSG_DONTWAIT), c.shut ? 0 : 1);
    }
  }
}

// A Unix socket resets a connection only when the peer closed it with bytes unread: a desktop
// program that closes without reading the request never took it, whether the request had gone
// out whole (the read is reset) or was still going out (the write fails). One that read the
// request and closed without a word may have acted.
TEST(BridgeClientTest, APeerThatClosesWithTheRequestUnreadNeverTookIt) {
  auto closeUnread = [](unixsocket::Stream& s) {
    pollfd p{s.fd(), POLLIN, 0};
    ::poll(&p, 1, 30'000);
    s.close();
  };
  struct Case {
    const char* name;
    std::function<void(unixsocket::Stream&)> script;
    std::size_t requestBytes;
    BridgeError error;
    bool afterRequest;
    bool unread;
  };
  const Case cases[] = {
      {"closed once the request arrived", closeUnread, 0, BridgeError::io("read"), true, true},
      {"closed while the request went out", closeUnread, 4 << 20, BridgeError::io("write"), false,
       true},
      {"read the request, then closed", answer(""), 0, BridgeError::noReply(), true, false},
  };
  std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test process
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file("bridge.sock");
    ScriptedPeer peer(path, c.script);
    BridgeRequest request("r", BridgeKind::pasteSnippet,
                          JSONValue::object({{"snippet", std::string(c.requestBytes, 'x')}}));
    const BridgeError error = sendError(path, 30, request);
    EXPECT_EQ(error, c.error) << error.what();
    EXPECT_EQ(error.afterRequest(), c.afterRequest);
    EXPECT_EQ(error.requestUnread(), c.unread);
  }
}

// Connecting, writing and waiting for the reply share one deadline: time spent on one is not
// given back to the next. Each peer below stalls one step until well after the deadline and
// then takes the whole request and answers it: a call still under way then would get that
// answer, so a time-out shows the call had ended by then, whatever the machine's speed.
TEST(BridgeClientTest, OneDeadlineCoversConnectWriteAndReply) {
  using TimePoint = unixsocket::Clock::time_point;
  // A peer runs on its own thread with a listener made before the call starts; it ends when
  // `stop` is woken. `answerAt` comes after the call's deadline.
  using Peer = std::function<void(unixsocket::Listener&, unixsocket::Waker&, TimePoint deadline,
                                  TimePoint answerAt)>;
  struct Case {
    const char* name;
    bool fullBacklog;
    std::chrono::milliseconds deadline;  // from the call
    std::size_t requestBytes;
    Peer peer;
  };
  // False when woken first.
  const auto restUntil = [](unixsocket::Waker& stop, TimePoint until) {
    for (auto now = unixsocket::Clock::now(); now < until; now = unixsocket::Clock::now()) {
      pollfd p{stop.fd(), POLLIN, 0};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now);
      if (::poll(&p, 1, static_cast<int>(left.count())) > 0) return false;
    }
    return true;
  };
  const auto answer = [](unixsocket::Stream& s) {
    if (s.readLine(4 << 20, unixsocket::Clock::now() + 30s).ok()) {
      s.writeAll(BridgeResponse::success("r", JSONValue::object({})).line() + "\n");
    }
  };
  // The backlog is full; a place frees well before the deadline, so the connect completes
  // then (later than the answer would come were its time given back), and the answer comes
  // after the deadline.
  Peer lateAccept = [&](unixsocket::Listener& listener, unixsocket::Waker& stop, TimePoint deadline,
                        TimePoint answerAt) {
    if (!restUntil(stop, deadline - 400ms)) return;
    std::vector<unixsocket::Stream> taken;
    for (auto now = unixsocket::Clock::now(); now < answerAt; now = unixsocket::Clock::now()) {
      pollfd p[2] = {{stop.fd(), POLLIN, 0}, {listener.fd(), POLLIN, 0}};
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(answerAt - now);
      if (::poll(p, 2, static_cast<int>(left.count())) <= 0) continue;
      if (p[0].revents) return;
      taken.push_back(listener.accept(stop));
    }
    // The backlog's own connections send nothing; a call under way has sent its request.
    for (auto& s : taken) {
      pollfd p{s.fd(), POLLIN, 0};
      if (::poll(&p, 1, 0) > 0) answer(s);
    }
  };
  // Accepts at once, then reads 16 KB every 50 ms until the answer is due.
  Peer slowReader = [&](unixsocket::Listener& listener, unixsocket::Waker& stop, TimePoint,
                        TimePoint answerAt) {
    unixsocket::Stream s = listener.accept(stop);
    char buf[16384];
    while (s.valid() && unixsocket::Clock::now() < answerAt) {
      if (::recv(s.fd(), buf, sizeof buf, MSG_DONTWAIT) == 0) return;
      if (!restUntil(stop, std::min(answerAt, unixsocket::Clock::now() + 50ms))) return;
    }
    if (s.valid()) answer(s);
  };
  // Accepts at once and reads nothing until the answer is due: the request stops going out
  // once the socket's buffer is full, which is a time-out as much as a reply that never comes.
  Peer neverReads = [&](unixsocket::Listener& listener, unixsocket::Waker& stop, TimePoint,
                        TimePoint answerAt) {
    unixsocket::Stream s = listener.accept(stop);
    if (s.valid() && restUntil(stop, answerAt)) answer(s);
  };
  // How long after the deadline the answer comes: less than the first row's connect waits
  // (what a step with a deadline of its own would get back), more than any pause of the
  // machine.
  const auto margin = 1200ms;
  const Case cases[] = {
      {"a full backlog that frees a place late", true, 2000ms, 0, lateAccept},
      {"a peer that reads a large request slowly", false, 500ms, 2 << 20, slowReader},
      {"a peer that never reads a 900 KB request", false, 500ms, 900 << 10, neverReads},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    std::string path = dir.file("bridge.sock");
    std::optional<test::FullBacklog> full;
    unixsocket::Listener open;
    if (c.fullBacklog) {
      full.emplace(path);
    } else {
      auto bound = unixsocket::Listener::bind(path);
      ASSERT_TRUE(bound.ok());
      open = std::move(bound.value());
      ASSERT_FALSE(open.listen(4));
    }
    unixsocket::Listener& listener = full ? full->listener : open;
    unixsocket::Waker stop;
    const auto deadline = unixsocket::Clock::now() + c.deadline;
    std::thread peer([&] { c.peer(listener, stop, deadline, deadline + margin); });
    BridgeRequest request("r", BridgeKind::hook,
                          JSONValue::object({{"message", std::string(c.requestBytes, 'x')}}));
    BridgeError error = BridgeError::io("none");
    try {
      BridgeClient::send(request, path, deadline);
      ADD_FAILURE() << "the call was still under way when the answer came";
    } catch (const BridgeError& thrown) {
      error = thrown;
    }
    EXPECT_EQ(error, BridgeError::timeout()) << error.what();
    // A request the peer never took whole is not one it could have acted on.
    EXPECT_EQ(error.afterRequest(), c.requestBytes == 0);
    stop.wake();
    peer.join();
  }
}

TEST(BridgeClientTest, NoTimeLeftFailsWithoutConnecting) {
  test::TempDir dir;
  std::string path = dir.file("bridge.sock");
  auto listener = unixsocket::Listener::bind(path);
  ASSERT_TRUE(listener.ok());
  ASSERT_FALSE(listener->listen(4));
  EXPECT_THROW(BridgeClient::send(ping(), path, unixsocket::Clock::now() - 1ms), BridgeError);
  try {
    BridgeClient::send(ping(), path, unixsocket::Clock::now());
  } catch (const BridgeError& error) {
    EXPECT_EQ(error, BridgeError::timeout());
  }
  // Nothing reached the listener.
  pollfd p{listener->fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&p, 1, 0), 0);
}

TEST(BridgeClientTest, PeerThatHangsUpGivesAnErrorNotSIGPIPE) {
  std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test process
  test::TempDir dir;
  std::string path = dir.file("bridge.sock");
  // Large enough that the write is still going on when the peer closes.
  BridgeRequest big("id", BridgeKind::hook,
                    JSONValue::object({{"message", std::string(4 << 20, 'x')}}));
  for (int round = 0; round < 3; ++round) {
    ScriptedPeer peer(path, [](unixsocket::Stream& s) { s.close(); });
    auto error = sendError(path, 30, big);
    EXPECT_TRUE(error == BridgeError::io("write") || error == BridgeError::io("read") ||
                error == BridgeError::noReply())
        << error.what();
    ::unlink(path.c_str());
  }
}

// Whoever can put a socket where the client looks could read what the client sends and
// answer in the desktop program's name. The stand-in listener runs as another user, which
// each case gives away differently; the last one only through the peer's credentials.
TEST(BridgeClientTest, AListenerOfAnotherUserGetsNoByte) {
  if (::geteuid() != 0) GTEST_SKIP() << "running the listener as another user needs root";
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh first";
  struct Case {
    const char* name;
    bool ourFolder;  // the folder is handed back to us once the listener is bound
    bool ourSocket;  // the socket file is handed to us as well
  };
  const Case cases[] = {
      {"their folder and socket", false, false},
      {"their socket in our folder", true, false},
      {"our folder and socket, their listener", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string folder = dir.file("data");
    const std::string log = dir.file("log");  // theirs, so the listener can write its record
    for (const auto& made : {folder, log}) {
      ASSERT_EQ(::mkdir(made.c_str(), 0700), 0);
      ASSERT_EQ(::chown(made.c_str(), them->uid, them->gid), 0);
    }
    const std::string record = log + "/received";
    {
      test::FakeDesktop desktop(
          test::FakeDesktop::asOtherUser(KELVO_TOOLS_DIR, dir.path(),
                                         {"--data-dir", folder, "--reply", "anyone", "--record",
                                          record, "--result", R"({"app":"Planted"})"}));
      ASSERT_TRUE(desktop.ready());
      if (c.ourFolder) {
        ASSERT_EQ(::chown(folder.c_str(), ::getuid(), ::getgid()), 0);
      }
      if (c.ourSocket) {
        ASSERT_EQ(::lchown(desktop.socketPath().c_str(), ::getuid(), ::getgid()), 0);
      }
      EXPECT_EQ(sendError(desktop.socketPath(), 30), BridgeError::notRunning());
    }
    EXPECT_EQ(files::readFile(record, 1 << 20).value_or(""), "");
  }
}

// A folder that others may write to lets them swap the socket, and a link leads anywhere:
// neither is connected to, though the listener is our own. Readable is not writable.
TEST(BridgeClientTest, OnlyASocketInAFolderOthersCannotWriteIsTried) {
  struct Case {
    const char* name;
    mode_t folderMode;
    bool link;  // the socket path is a link to a socket elsewhere
    BridgeError error;
    bool theirGroup = false;  // the folder's group is the other user's, not the user's own
  };
  const Case cases[] = {
      {"another user's group may write", 0770, false, BridgeError::notRunning(), true},
      {"others may write", 0703, false, BridgeError::notRunning()},
      {"a link to a socket", 0700, true, BridgeError::notRunning()},
      // Connected, and no reply comes from a listener that never accepts.
      {"others may read", 0755, false, BridgeError::timeout()},
      {"the user's private group may write", 0770, false, BridgeError::timeout()},
  };
  const auto them = test::otherUserIds();
  ASSERT_TRUE(them) << "run scripts/setup.sh --test first";
  ASSERT_TRUE(files::groupIsTheUsersAlone(::getegid(), ::geteuid()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string folder = dir.file("data");
    ASSERT_TRUE(files::makeDirectories(folder + "/real", 0700));
    const std::string path = BridgePaths::socket(folder);
    const std::string bound = c.link ? folder + "/real/bridge.sock" : path;
    auto listener = unixsocket::Listener::bind(bound);
    ASSERT_TRUE(listener.ok());
    ASSERT_FALSE(listener->listen(4));
    if (c.link) {
      ASSERT_EQ(::symlink(bound.c_str(), path.c_str()), 0);
    }
    if (c.theirGroup) {
      ASSERT_EQ(::chown(folder.c_str(), ::geteuid(), them->gid), 0);
    }
    ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
    EXPECT_EQ(sendError(path, 0.2), c.error);
    pollfd p{listener->fd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), c.error == BridgeError::timeout() ? 1 : 0);
  }
}

}  // namespace
}  // namespace kelvo
