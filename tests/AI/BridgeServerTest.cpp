/*
 * Runs a real BridgeSocketServer on a socket in a temporary folder and talks to it over raw
 * streams or through BridgeClient. A request line goes from the connection to the handler, here
 * echo or a Gate, and its response comes back as one line; bad, oversized or surplus requests are
 * answered without the handler. Other tests cover start and stop, thread shortage, folder
 * ownership and the identity of the peer. Tests with a Gate must wait until handlers are inside it
 * before acting, and release it before joining their clients.
 */
#include "AI/BridgeServer.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "AI/BridgeClient.h"
#include "Platform/Files.h"
#include "support/FakeDesktop.h"
#include "support/TempDir.h"

namespace kelvo {
namespace {

using namespace std::chrono_literals;

using test::nobodyUid;
using test::nogroupGid;

// Answers with what it got, so a test sees that the handler was reached; "throw" throws.
BridgeResponse echo(const BridgeRequest& request) {
  if (request.kind == "throw") throw std::runtime_error("handler failed");
  return BridgeResponse::success(
      request.id, JSONValue::object({{"kind", request.kind}, {"args", request.args}}));
}

// Connects, sends raw bytes and reads one reply line; nothing when the server closed (or
// reset) the connection without one.
std::optional<std::string> roundTrip(const std::string& path, const std::string& bytes) {
  auto stream = unixsocket::connect(path, 30s);
  // EXPECT with a separate return, because the ASSERT macros work only in functions that return
  // void.
  EXPECT_TRUE(stream.ok()) << stream.error().systemText();
  if (!stream.ok()) return std::nullopt;
  // The result is not checked: the server may answer and close before it has taken in all the
  // bytes, and the reply is what counts.
  stream->writeAll(bytes);
  auto line = stream->readLine(1 << 20, unixsocket::Clock::now() + 30s);
  if (!line.ok()) return std::nullopt;
  return line.value();
}

// Uses lstat, so a link is reported as itself and not as its target. The mask drops the file type
// and keeps the permission bits; a missing path gives 0.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Turns the exception from start into a value that can be compared. If start succeeds, the test is
// marked failed and a placeholder error is returned, since the function must return something.
BridgeError startError(BridgeSocketServer& server) {
  try {
    server.start();
  } catch (const BridgeError& error) {
    return error;
  }
  ADD_FAILURE() << "start did not fail";
  return BridgeError::io("none");
}

// A latch that holds handlers until released, and counts the ones waiting.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  // Counts arrivals and is never lowered, so waitFor asks how many handlers have come in so far,
  // not how many are still held. The mutex guards it together with open.
  int waiting = 0;
  bool open = false;

  BridgeResponse pass(const BridgeRequest& request) {
    std::unique_lock lock(m);
    ++waiting;
    // One condition variable serves both the test in waitFor and the handlers held here, so
    // everyone is woken; notify_one could wake a handler and leave the test asleep.
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    return BridgeResponse::success(request.id, JSONValue::object({}));
  }
  // Returns false if fewer than count handlers arrive within 60 seconds, so a stuck server fails
  // the test instead of hanging it.
  bool waitFor(int count) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, 60s, [&] { return waiting >= count; });
  }
  void release() {
    std::lock_guard lock(m);
    // Never set back to false, so requests that come after the release pass straight through.
    open = true;
    cv.notify_all();
  }
};

TEST(BridgeServerTest, AnswersEachRequestLine) {
  test::TempDir dir;
  BridgeSocketServer server(BridgePaths::socket(dir.path()), echo);
  server.start();

  // A request line of exactly `bytes` bytes, and the echo it gets.
  auto sized = [](std::size_t bytes) {
    std::string head = R"({"args":")";
    std::string tail = R"(","kind":"ping"})";
    // Head and tail take 9 and 16 bytes, so for the cap of 262144 the filler is 262119 characters.
    // The line feed is added by the cases and is not part of the counted size.
    std::string filler(bytes - head.size() - tail.size(), 'x');
    return std::make_pair(head + filler + tail, R"({"id":"","ok":true,"result":{"args":")" +
                                                    filler + R"(","kind":"ping"}})");
  };
  const std::string badRequest = R"({"error":"Bad request","id":"","ok":false,"result":{}})";
  auto [longest, longestEcho] = sized(BridgeSafety::maxRequestBytes);
  struct Case {
    const char* name;
    std::string sent;
    std::optional<std::string> reply;
  };
  // The server answers malformed lines itself with an empty id. When the handler throws, the
  // request has already been decoded, so the "No reply" failure carries its id.
  const Case cases[] = {
      {"known kind", "{\"id\":\"a\",\"kind\":\"ping\",\"args\":{\"x\":1}}\n",
       R"({"id":"a","ok":true,"result":{"args":{"x":1},"kind":"ping"}})"},
      {"unknown kind reaches the handler", "{\"id\":\"b\",\"kind\":\"Mystery\"}\r\n",
       R"({"id":"b","ok":true,"result":{"args":{},"kind":"Mystery"}})"},
      {"garbage", "hello there\n", badRequest},
      {"no kind", "{\"id\":\"d\"}\n", badRequest},
      {"deep nesting", std::string(100'000, '[') + "\n", badRequest},
      {"handler throws", "{\"id\":\"e\",\"kind\":\"throw\"}\n",
       R"({"error":"No reply","id":"e","ok":false,"result":{}})"},
      {"exactly the cap", longest + "\n", longestEcho},
      {"one byte over the cap", sized(BridgeSafety::maxRequestBytes + 1).first + "\n",
       R"({"error":"Request too large","id":"","ok":false,"result":{}})"},
      {"nothing sent", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Handled apart from roundTrip, which keeps its sending side open: the server would then wait
    // for its request timeout. Shutting down just the writing half signals the end at once and
    // still allows reading.
    if (c.sent.empty()) {
      // Ending the stream without a byte gets no reply.
      auto stream = unixsocket::connect(server.path(), 30s);
      ASSERT_TRUE(stream.ok());
      ::shutdown(stream->fd(), SHUT_WR);
      auto line = stream->readLine(1 << 20, unixsocket::Clock::now() + 30s);
      ASSERT_TRUE(line.ok());
      // An ok result without a line is a clean end of the stream, as opposed to a read error.
      EXPECT_EQ(line.value(), std::nullopt);
      continue;
    }
    EXPECT_EQ(roundTrip(server.path(), c.sent), c.reply);
  }
}

TEST(BridgeServerTest, SilentClientIsClosedWithoutReply) {
  test::TempDir dir;
  BridgeSocketServer::Options options;
  // Far below the 30 seconds the client waits, so the end of the stream seen below comes from the
  // server giving up.
  options.requestTimeout = 0.2;
  BridgeSocketServer server(BridgePaths::socket(dir.path()), echo, options);
  server.start();
  // First no bytes at all, then a started request without its line feed; an incomplete line must
  // not earn a reply either.
  for (std::string partial : {"", "{\"kind\":\"ping\""}) {
    auto stream = unixsocket::connect(server.path(), 30s);
    ASSERT_TRUE(stream.ok());
    // writeAll returns something that tests false on success, so a true value here would be an
    // error.
    ASSERT_FALSE(stream->writeAll(partial));
    // The client keeps its end open; the server gives up on its own.
    auto line = stream->readLine(1 << 20, unixsocket::Clock::now() + 30s);
    ASSERT_TRUE(line.ok()) << partial;
    EXPECT_EQ(line.value(), std::nullopt) << partial;
  }
}

TEST(BridgeServerTest, SeventeenthConnectionGetsTheBusyLine) {
  test::TempDir dir;
  // Declared before the server, whose handler refers to it: locals are destroyed in reverse order,
  // so the gate outlives the server object.
  Gate gate;
  BridgeSocketServer server(BridgePaths::socket(dir.path()),
                            [&](const BridgeRequest& r) { return gate.pass(r); });
  server.start();

  std::vector<std::thread> clients;
  // Given its full size before the threads start, so each thread writes to its own element and the
  // vector never moves its storage.
  std::vector<std::optional<BridgeResponse>> replies(BridgeSafety::maxConnections);
  for (int i = 0; i < BridgeSafety::maxConnections; ++i) {
    // The index is captured by value, because the loop goes on changing it while the thread runs.
    clients.emplace_back([&, i] {
      BridgeRequest request(std::to_string(i), BridgeKind::ping, JSONValue::object({}));
      try {
        // Longer than the 60 seconds waitFor allows, so the clients do not time out while the gate
        // is still filling.
        replies[i] = BridgeClient::send(request, server.path(), 120);
      } catch (const BridgeError&) {
      }
    });
  }
  // Each place must be held by a handler before the extra client connects; otherwise that client
  // could take a free one and be held by the gate.
  ASSERT_TRUE(gate.waitFor(BridgeSafety::maxConnections));

  // The busy reply has an empty id although the request named 17, so a client cannot match it by
  // id.
  EXPECT_EQ(roundTrip(server.path(), "{\"id\":\"17\",\"kind\":\"ping\"}\n"),
            R"({"error":"Kelvo Bridge is busy.","id":"","ok":false,"result":{}})");

  gate.release();
  for (auto& t : clients) t.join();
  for (int i = 0; i < BridgeSafety::maxConnections; ++i) {
    // A client whose send threw left its slot empty, and that shows up here; an exception leaving
    // the thread would have ended the whole process.
    ASSERT_TRUE(replies[i]) << i;
    EXPECT_EQ(*replies[i], BridgeResponse::success(std::to_string(i), JSONValue::object({})));
  }
  // Once they are done, there is room again.
  EXPECT_EQ(roundTrip(server.path(), "{\"id\":\"18\",\"kind\":\"ping\"}\n"),
            R"({"id":"18","ok":true,"result":{}})");
}

// Makes threads while `refuse` is false and refuses them while it is true, as a machine out of
// memory for stacks does.
struct ThreadSwitch {
  // Shared, because the factory copied into the server's options must see later changes made by
  // the test; atomic, because the server's accept thread may read it while the test thread writes.
  std::shared_ptr<std::atomic<bool>> refuse = std::make_shared<std::atomic<bool>>(false);
  ThreadFactory factory() const {
    return [refuse = refuse](std::function<void()> body) -> std::optional<std::thread> {
      // An empty optional reports that no thread could be made, without an exception.
      if (*refuse) return std::nullopt;
      return std::thread(std::move(body));
    };
  }
};

TEST(BridgeServerTest, AConnectionWithoutAThreadGetsTheBusyLineAndFreesItsPlace) {
  test::TempDir dir;
  ThreadSwitch threads;
  BridgeSocketServer::Options options;
  // Fewer places than the five refusals below, so a single leaked place per refusal would use them
  // up by the third connection.
  options.maxConnections = 2;
  options.threads = threads.factory();
  BridgeSocketServer server(BridgePaths::socket(dir.path()), echo, options);
  server.start();  // the accept thread is made

  // The accept thread already exists at this point, so what gets refused are the threads for
  // single connections.
  threads.refuse->store(true);
  // More refusals than places: a place kept by a refused connection would leave later
  // connections busy for good.
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(roundTrip(server.path(), "{\"id\":\"r\",\"kind\":\"ping\"}\n"),
              R"({"error":"Kelvo Bridge is busy.","id":"","ok":false,"result":{}})")
        << i;
  }
  threads.refuse->store(false);
  // Works only if the refused connections gave their places back; the second request repeats the
  // check after one normal connection.
  EXPECT_EQ(roundTrip(server.path(), "{\"id\":\"ok\",\"kind\":\"ping\"}\n"),
            R"({"id":"ok","ok":true,"result":{"args":{},"kind":"ping"}})");
  EXPECT_EQ(roundTrip(server.path(), "{\"id\":\"ok2\",\"kind\":\"ping\"}\n"),
            R"({"id":"ok2","ok":true,"result":{"args":{},"kind":"ping"}})");

  // Without an accept thread the server does not start, and leaves no socket behind.
  server.stop();
  threads.refuse->store(true);
  // EAGAIN is the code thread creation reports when resources run short. Its text is taken from
  // the system category rather than spelled out, so the comparison does not depend on the
  // platform's wording.
  EXPECT_EQ(startError(server), BridgeError::io(std::generic_category().message(EAGAIN)));
  EXPECT_FALSE(server.isRunning());
  EXPECT_FALSE(files::exists(server.path()));
  threads.refuse->store(false);
  // The failed start must leave the server in a state from which it can start normally.
  server.start();
  EXPECT_EQ(roundTrip(server.path(), "{\"id\":\"again\",\"kind\":\"ping\"}\n"),
            R"({"id":"again","ok":true,"result":{"args":{},"kind":"ping"}})");
}

TEST(BridgeServerTest, FolderAndSocketAreTheUsersOnly) {
  test::TempDir dir;
  std::string folder = dir.file("data");
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // mkdir applies the umask to its mode, so chmod sets 0755 exactly. The folder then really is
  // open to others before start narrows it to 0700.
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  BridgeSocketServer server(BridgePaths::socket(folder), echo);
  EXPECT_FALSE(server.isRunning());
  server.start();
  server.start();  // a second start does nothing
  EXPECT_TRUE(server.isRunning());
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(server.path()), 0600u);
  // Looked up without following links, so the path itself must be the socket.
  EXPECT_EQ(files::linkStat(server.path())->type, files::FileType::socket);

  server.stop();
  server.stop();
  EXPECT_FALSE(server.isRunning());
  EXPECT_FALSE(files::exists(server.path()));
  // With the socket file gone, a client gets an error instead of an answer.
  EXPECT_THROW(BridgeClient::send(BridgeRequest("x", BridgeKind::ping, JSONValue::object({})),
                                  server.path(), 30),
               BridgeError);

  // Missing folders are made, private.
  BridgeSocketServer nested(BridgePaths::socket(dir.file("a/b")), echo);
  nested.start();
  EXPECT_EQ(modeOf(dir.file("a/b")), 0700u);
  EXPECT_EQ(roundTrip(nested.path(), "{\"id\":\"n\",\"kind\":\"ping\"}\n"),
            R"({"id":"n","ok":true,"result":{"args":{},"kind":"ping"}})");
}

TEST(BridgeServerTest, StartRefusesWhatItMustNotTouch) {
  test::TempDir dir;
  {
    SCOPED_TRACE("a regular file at the socket path is kept and reported");
    std::string folder = dir.file("file");
    ASSERT_TRUE(files::makeDirectories(folder, 0700));
    std::string path = BridgePaths::socket(folder);
    ASSERT_TRUE(files::writeFileAtomically(path, "keep me"));
    BridgeSocketServer server(path, echo);
    EXPECT_EQ(startError(server), BridgeError::io("bridge.sock exists and isn't a socket"));
    EXPECT_FALSE(server.isRunning());
    // The contents are read back because an error alone would not show that the file survived;
    // start must not remove it the way it replaces a leftover socket.
    EXPECT_EQ(files::readFile(path, 100), "keep me");
  }
  {
    SCOPED_TRACE("a path longer than 103 bytes");
    std::string folder = dir.file("long");
    // The last part alone has 110 bytes, so the path is over the limit however short the temporary
    // folder's name is.
    std::string path = folder + "/" + std::string(110, 's');
    BridgeSocketServer server(path, echo);
    EXPECT_EQ(startError(server), BridgeError::pathTooLong());
    EXPECT_FALSE(server.isRunning());
  }
  {
    SCOPED_TRACE("a leftover socket is replaced");
    std::string folder = dir.file("left");
    ASSERT_TRUE(files::makeDirectories(folder, 0700));
    std::string path = BridgePaths::socket(folder);
    { ASSERT_TRUE(unixsocket::Listener::bind(path).ok()); }
    // The listener bound above has gone out of scope, so no live server competes for the path when
    // start binds it.
    BridgeSocketServer server(path, echo);
    server.start();
    EXPECT_EQ(roundTrip(path, "{\"id\":\"l\",\"kind\":\"ping\"}\n"),
              R"({"id":"l","ok":true,"result":{"args":{},"kind":"ping"}})");
  }
  // Giving a folder away takes root, so other users skip this block while the rest of the test
  // still runs.
  if (::geteuid() == 0) {
    SCOPED_TRACE("a folder of another user");
    std::string folder = dir.file("theirs");
    ASSERT_TRUE(files::makeDirectories(folder, 0700));
    ASSERT_EQ(::chown(folder.c_str(), nobodyUid, nogroupGid), 0);
    BridgeSocketServer server(BridgePaths::socket(folder), echo);
    EXPECT_EQ(startError(server), BridgeError::unsafeFolder());
    EXPECT_FALSE(files::exists(server.path()));
  }
}

// Whoever owns the folder, or a link in its place, decides where the socket would go and
// who could reach it: such a folder is refused before anything in it or its mode is touched.
TEST(BridgeServerTest, AFolderThatIsALinkOrAnotherUsersIsLeftAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const auto them = test::otherUserIds();
  // Fails instead of skipping: as root the test is expected to run, and missing ids mean the
  // machine was not set up.
  ASSERT_TRUE(them) << "run scripts/setup.sh first";
  struct Case {
    const char* name;
    bool theirTarget;  // the folder the path leads to is theirs
    bool link;         // the data folder's path is their link to that folder
  };
  // The middle case differs from the last in who owns the target. In the last one the folder
  // behind the link is ours, so a check that followed the link would accept it.
  const Case cases[] = {
      {"their folder", true, false},
      {"their link to their folder", true, true},
      {"their link to our folder", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string target = dir.file("target");
    ASSERT_EQ(::mkdir(target.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    if (c.theirTarget) {
      ASSERT_EQ(::chown(target.c_str(), them->uid, them->gid), 0);
    }
    std::string folder = target;
    if (c.link) {
      folder = dir.file("data");
      ASSERT_EQ(::symlink(target.c_str(), folder.c_str()), 0);
      // lchown changes the owner of the link itself; chown would follow it and give away the
      // target, turning the third case into the second.
      ASSERT_EQ(::lchown(folder.c_str(), them->uid, them->gid), 0);
    }
    BridgeSocketServer server(BridgePaths::socket(folder), echo);
    EXPECT_EQ(startError(server), BridgeError::unsafeFolder());
    EXPECT_FALSE(server.isRunning());
    // A successful start would have made this 0700, so 0755 shows that the refusal came before the
    // mode was changed.
    EXPECT_EQ(modeOf(target), 0755u);
    // Looks in the target folder directly, so a socket created through the link would be found
    // too.
    EXPECT_FALSE(files::exists(BridgePaths::socket(target)));
  }
}

TEST(BridgeServerTest, ReplyInTheMakingIsWrittenAfterStop) {
  test::TempDir dir;
  Gate gate;
  BridgeSocketServer server(BridgePaths::socket(dir.path()),
                            [&](const BridgeRequest& r) { return gate.pass(r); });
  server.start();
  std::optional<BridgeResponse> reply;
  std::thread client([&] {
    reply = BridgeClient::send(BridgeRequest("late", BridgeKind::ping, JSONValue::object({})),
                               server.path(), 120);
  });
  // Stopping before the handler has the request would test a different case, as the connection
  // might not have been accepted yet.
  ASSERT_TRUE(gate.waitFor(1));
  // Must return while the handler is still held: the gate is released further down by this same
  // thread, so a stop that waited for handlers would never come back.
  server.stop();
  try {
    BridgeClient::send(BridgeRequest("new", BridgeKind::ping, JSONValue::object({})), server.path(),
                       30);
    ADD_FAILURE() << "a stopped server answered";
  } catch (const BridgeError& error) {
    // The old connection is still being served, but new ones find no server.
    EXPECT_EQ(error, BridgeError::notRunning());
  }
  gate.release();
  // Joining first makes the client's write to reply visible here and ends its use of the variable.
  client.join();
  EXPECT_EQ(reply, BridgeResponse::success("late", JSONValue::object({})));

  // A stopped server starts again.
  server.start();
  // The gate has stayed open since the release, so this request is answered without another one.
  EXPECT_EQ(roundTrip(server.path(), "{\"id\":\"again\",\"kind\":\"ping\"}\n"),
            R"({"id":"again","ok":true,"result":{}})");
}

// The server runs as nobody in a folder of its own; root can still reach the socket, so a
// refusal here is the server's own decision and not the folder's.
TEST(BridgeServerTest, PeerOfAnotherUserIsClosedWithoutAByte) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the server as another user";
  test::TempDir dir;
  // Lets the other user pass through the temporary folder; the data folder inside it stays private
  // at 0700.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  std::string program = dir.file("kelvo-fake-desktop");
  // Copied to a place that user can reach and run it from, wherever the build folder lies and
  // whatever its permissions are.
  std::filesystem::copy_file(test::FakeDesktop::program(KELVO_TOOLS_DIR), program);
  ASSERT_EQ(::chmod(program.c_str(), 0755), 0);
  std::string folder = dir.file("data");
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(::chown(folder.c_str(), nobodyUid, nogroupGid), 0);

  // setpriv drops user, group and extra groups and then becomes the program, so the server has
  // nobody's identity from its first instruction.
  test::FakeDesktop desktop({"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup",
                             "--clear-groups", "--", program, "--data-dir", folder});
  ASSERT_TRUE(desktop.ready());
  // Confirms that the switch of user worked. A server still running as root would accept root as
  // its own user, and the refusal below would prove nothing.
  ASSERT_EQ(files::linkStat(desktop.socketPath())->uid, nobodyUid);

  // As root: the connection is made, the request goes out, and nothing comes back.
  auto stream = unixsocket::connect(desktop.socketPath(), 30s);
  ASSERT_TRUE(stream.ok()) << stream.error().systemText();
  stream->writeAll("{\"id\":\"root\",\"kind\":\"ping\"}\n");
  auto line = stream->readLine(1 << 20, unixsocket::Clock::now() + 30s);
  // Two endings are right. A server that closes after the bytes were read or before they came
  // gives a clean end; closing with unread bytes gives a connection reset. A reply line fits
  // neither.
  if (line.ok()) {
    EXPECT_EQ(line.value(), std::nullopt);
  } else {
    EXPECT_EQ(line.error().fault, unixsocket::SocketFault::readFailed);
    EXPECT_EQ(line.error().code, ECONNRESET);
  }

  // As nobody, the same server answers: the refusal above was about the peer.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so it does not run the rest of the test or the
  // process's exit handlers a second time.
  if (child == 0) {
    // The order matters: extra groups first, then the group, then the user, since giving up root
    // takes away the right to change the others. Status 3 tells a failed switch from a failed
    // request, which gives 1.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(nogroupGid, nogroupGid, nogroupGid) != 0 ||
        ::setresuid(nobodyUid, nobodyUid, nobodyUid) != 0) {
      ::_exit(3);
    }
    bool ok = BridgeClient::post(BridgeRequest("nobody", BridgeKind::ping, JSONValue::object({})),
                                 desktop.socketPath(), 30);
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // A child ended by a signal has no exit status, so this has to hold before the status is read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace kelvo
