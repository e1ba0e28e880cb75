/*
 * Exercises the Unix socket layer against real kernel sockets. Tests of connecting and accepting
 * bind a listener in a temporary directory and call listen before they connect; tests of reading
 * and writing mostly start from a connected pair and need no path. Waits end through a deadline, a
 * time-out or a Waker, and a helper thread plays the other side where a single thread could block
 * itself. Results are checked with ok() before their value is used, while listen and writeAll
 * return something that tests false on success.
 */
#include "Platform/UnixSocket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <csignal>
#include <thread>
#include <vector>

#include "support/TempDir.h"

namespace kelvo::unixsocket {
namespace {

using namespace std::chrono_literals;

// Two connected ends, without going through the file system.
std::pair<Stream, Stream> pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  return {Stream(fds[0]), Stream(fds[1])};
}

// A path of exactly `bytes` bytes inside `dir`.
std::string pathOfLength(const test::TempDir& dir, std::size_t bytes) {
  std::string path = dir.path() + "/";
  // The directory and its slash must be shorter than the wanted length, as the unsigned
  // subtraction would wrap otherwise. With a 20-byte prefix, a length of 103 adds 83 letters.
  path += std::string(bytes - path.size(), 's');
  return path;
}

TEST(UnixSocketTest, PathCapIs103Bytes) {
  test::TempDir dir;
  std::string longest = pathOfLength(dir, 103);
  auto listener = Listener::bind(longest);
  ASSERT_TRUE(listener.ok());
  ASSERT_FALSE(listener->listen(4));
  auto stream = connect(longest, 2s);
  ASSERT_TRUE(stream.ok()) << stream.error().systemText();

  std::string tooLong = pathOfLength(dir, 104);
  // Linux has room for 107 bytes and a NUL, so 104 bytes are refused by the layer's own check; the
  // code 0 shows that no errno is involved.
  EXPECT_EQ(Listener::bind(tooLong).error(), (SocketError{SocketFault::pathTooLong, 0}));
  EXPECT_EQ(connect(tooLong, 2s).error(), (SocketError{SocketFault::pathTooLong, 0}));
}

TEST(UnixSocketTest, ConnectWithoutListenerFailsAtOnce) {
  test::TempDir dir;
  auto missing = connect(dir.file("none.sock"), 30s);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().fault, SocketFault::unreachable);
  EXPECT_EQ(missing.error().code, ENOENT);

  // A socket file left behind by a process that is gone: bound, nobody listening.
  std::string stale = dir.file("stale.sock");
  { ASSERT_TRUE(Listener::bind(stale).ok()); }
  // The listener is destroyed by now, yet its socket file remains: the code is ECONNREFUSED and
  // not ENOENT, which tells a stale path from a missing one.
  auto refused = connect(stale, 30s);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().fault, SocketFault::unreachable);
  EXPECT_EQ(refused.error().code, ECONNREFUSED);
}

TEST(UnixSocketTest, ConnectToFullBacklogTimesOut) {
  test::TempDir dir;
  std::string path = dir.file("full.sock");
  auto listener = Listener::bind(path);
  ASSERT_TRUE(listener.ok());
  // Even a backlog of 0 lets the kernel queue something, so the loop below does not assume a
  // number but connects until one attempt times out.
  ASSERT_FALSE(listener->listen(0));
  std::vector<Stream> queued;  // never accepted
  for (int i = 0; i < 64; ++i) {
    auto s = connect(path, 50ms);
    if (!s.ok()) {
      ASSERT_EQ(s.error().fault, SocketFault::timedOut);
      break;
    }
    // Kept open so that the queued connections go on filling the backlog.
    queued.push_back(std::move(s.value()));
  }
  ASSERT_LT(queued.size(), 64u) << "the backlog never filled up";
  auto start = Clock::now();
  auto blocked = connect(path, 250ms);
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error().fault, SocketFault::timedOut);
  // The wait goes in short slices: all of them, not just the first.
  EXPECT_GE(Clock::now() - start, 250ms);
  // A generous limit, so that a loaded machine does not fail the test.
  EXPECT_LT(Clock::now() - start, 20s);

  // A place that frees while the connect waits is taken.
  Waker never;
  // The delay gives the connect below time to start waiting. The accept then takes one queued
  // connection, which frees a place.
  std::thread taker([&] {
    std::this_thread::sleep_for(300ms);
    Stream taken = listener->accept(never);
  });
  auto late = connect(path, 30s);
  taker.join();
  EXPECT_TRUE(late.ok()) << late.error().systemText();
}

TEST(UnixSocketTest, ReadLineCases) {
  struct Case {
    const char* name;
    std::string sent;  // written by the peer, which then closes
    std::size_t cap;
    // No line and no fault means the peer closed without sending anything, which is different from
    // an empty line.
    std::optional<std::string> line;
    std::optional<SocketFault> fault;
  };
  const std::size_t big = 100'000;  // spans many reads
  // The cap counts the line without its feed: 100,000 characters plus a feed fit a cap of 100,000,
  // one character more does not.
  const Case cases[] = {
      {"line and rest", "hello\nrest\n", 64, "hello", {}},
      {"carriage return kept", "a\r\n", 64, "a\r", {}},
      {"cut off without feed", "no feed", 64, "no feed", {}},
      {"nothing at all", "", 64, std::nullopt, {}},
      {"empty line", "\nx", 64, "", {}},
      {"exactly the cap", std::string(big, 'x') + "\n", big, std::string(big, 'x'), {}},
      {"one over the cap", std::string(big + 1, 'x') + "\n", big, {}, SocketFault::tooLarge},
      {"over the cap, no feed", std::string(big + 1, 'x'), big, {}, SocketFault::tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [reader, writer] = pair();
    // A second thread writes because the long rows may exceed the socket buffer, and writeAll
    // would then block before any reading starts.
    std::thread peer([&, w = std::move(writer)]() mutable {
      // The result is not checked: in the rows over the cap the reader closes early, so this write
      // may fail.
      w.writeAll(c.sent);
      w.close();
    });
    auto got = reader.readLine(c.cap, Clock::now() + 30s);
    reader.close();  // lets a writer blocked on a full buffer finish
    peer.join();
    if (c.fault) {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().fault, *c.fault);
    } else {
      ASSERT_TRUE(got.ok()) << got.error().systemText();
      EXPECT_EQ(got.value(), c.line);
    }
  }
}

TEST(UnixSocketTest, ReadLineStopsAtDeadlineOrReceiveTimeout) {
  {
    SCOPED_TRACE("silent peer, deadline");
    auto [reader, writer] = pair();
    auto got = reader.readLine(64, Clock::now() + 100ms);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().fault, SocketFault::timedOut);
  }
  {
    SCOPED_TRACE("silent peer, receive time-out");
    auto [reader, writer] = pair();
    reader.setTimeouts(100ms);
    // Without a deadline, only the receive time-out set above can end this read.
    auto got = reader.readLine(64, std::nullopt);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().fault, SocketFault::timedOut);
  }
  {
    SCOPED_TRACE("peer trickling bytes without a line feed");
    auto [reader, writerEnd] = pair();
    auto& writer = writerEnd;  // clang 14 cannot capture a structured binding
    std::atomic<bool> stop = false;
    std::thread peer([&] {
      while (!stop) {
        writer.writeAll("x");
        std::this_thread::sleep_for(10ms);
      }
    });
    // Each byte arrives after about 10 ms, so a time-out that restarts with every read would not
    // fire. Some 30 bytes come in 300 ms, far below the cap, so tooLarge cannot get in first.
    auto got = reader.readLine(1'000'000, Clock::now() + 300ms);
    // Stop and join come before the assertions, because a failed ASSERT returns at once and
    // destroying a joinable thread ends the process.
    stop = true;
    peer.join();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().fault, SocketFault::timedOut);
  }
}

TEST(UnixSocketTest, WriteToVanishedPeerFailsWithoutSignal) {
  std::signal(SIGPIPE, SIG_DFL);  // a SIGPIPE would end this test process
  auto [writer, reader] = pair();
  reader.close();
  auto error = writer.writeAll(std::string(1 << 20, 'x'));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->fault, SocketFault::writeFailed);
  EXPECT_EQ(error->code, EPIPE);
}

TEST(UnixSocketTest, AcceptGivesConnectionWithPeerUid) {
  test::TempDir dir;
  std::string path = dir.file("a.sock");
  auto listener = Listener::bind(path);
  ASSERT_TRUE(listener.ok());
  ASSERT_FALSE(listener->listen(4));
  Waker waker;
  // The kernel completes the connection from the backlog, so connect returns before accept is
  // called and one thread is enough.
  auto client = connect(path, 5s);
  ASSERT_TRUE(client.ok());
  Stream server = listener->accept(waker);
  ASSERT_TRUE(server.valid());
  EXPECT_EQ(server.peerUid(), ::geteuid());
  EXPECT_EQ(client->peerUid(), ::geteuid());
  ASSERT_FALSE(client->writeAll("ping\n"));
  auto line = server.readLine(64, Clock::now() + 10s);
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(line.value(), "ping");
}

TEST(UnixSocketTest, WakerEndsBlockedAccept) {
  test::TempDir dir;
  auto listener = Listener::bind(dir.file("w.sock"));
  ASSERT_TRUE(listener.ok());
  ASSERT_FALSE(listener->listen(4));
  Waker waker;
  std::atomic<bool> returned = false;
  // Starts as true so that the false expected below has to come from accept.
  bool gotConnection = true;
  std::thread acceptor([&] {
    gotConnection = listener->accept(waker).valid();
    returned = true;
  });
  // The wake may come before the thread has reached accept. The test must pass in either order, so
  // a wake has to stay in force until reset.
  waker.wake();
  acceptor.join();
  EXPECT_TRUE(returned);
  EXPECT_FALSE(gotConnection);
  EXPECT_TRUE(waker.woken());
  waker.reset();
  EXPECT_FALSE(waker.woken());
}

TEST(UnixSocketTest, SecondsAreChecked) {
  EXPECT_EQ(seconds(1.5), std::chrono::microseconds(1'500'000));
  // Zero, negative and NaN inputs become the smallest step, not zero, which the socket time-out
  // options take as waiting forever. At the other end values stop at 24 hours, so 1e300 does not
  // overflow the integer count.
  EXPECT_EQ(seconds(0), std::chrono::microseconds(1));
  EXPECT_EQ(seconds(-3), std::chrono::microseconds(1));
  EXPECT_EQ(seconds(std::nan("")), std::chrono::microseconds(1));
  EXPECT_EQ(seconds(1e300), std::chrono::microseconds(std::chrono::hours(24)));
}

}  // namespace
}  // namespace kelvo::unixsocket
