// The desktop program's side of the Kelvo Bridge.
//
// `BridgeSocketServer` listens on a Unix-domain socket in the data folder, admits only
// processes of the same user, reads one request line per connection, hands the decoded
// request to the handler and writes the handler's reply as one line. Connections are
// accepted one at a time on one accept thread; each admitted connection is served on a
// thread of its own, at most `maxConnections` at once (a connection beyond that gets the
// busy reply at once and is closed, as is one whose thread cannot be made). The handler runs on the
// connection's thread, may take as long as it needs and must be callable from several threads at
// once; a handler that throws is answered "No reply".
//
// `start`, `stop` and `isRunning` may be called from any thread. `stop` does not interrupt
// connections being served; the destructor stops and then waits for them, so no thread of
// the server outlives it (do not destroy the server from inside its handler).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AI/BridgeProtocol.h"
#include "AI/BridgeSafety.h"
#include "Platform/Concurrency.h"
#include "Platform/Files.h"
#include "Platform/UnixSocket.h"

namespace kelvo {

class BridgeSocketServer {
 public:
  using Handler = std::function<BridgeResponse(const BridgeRequest&)>;

  // Time-outs in seconds; tests inject short ones.
  struct Options {
    double requestTimeout = 10;  // send/receive time-out and request-line deadline
    double busyTimeout = 1;      // send/receive time-out of the busy reply
    int maxConnections = BridgeSafety::maxConnections;  // served at once; also the backlog
    ThreadFactory threads = systemThreads();            // the accept and connection threads
  };

  BridgeSocketServer(std::string path, Handler handler);
  BridgeSocketServer(std::string path, Handler handler, Options options);
  ~BridgeSocketServer();
  BridgeSocketServer(const BridgeSocketServer&) = delete;
  BridgeSocketServer& operator=(const BridgeSocketServer&) = delete;

  // Starts listening; does nothing while running. The socket's folder is created (mode
  // 0700) and must belong to this user, and not be a symbolic link; it then gets mode 0700
  // (a folder of another user is refused untouched) and the socket, bound in that very
  // folder, mode 0600. A leftover socket at the path is replaced; any other kind of file there
  // is kept and reported. Throws `BridgeError` (`unsafeFolder`, `pathTooLong`, `io`, also
  // when the accept thread cannot be made) and then stays stopped.
  void start();

  // Stops accepting and removes the socket file; does nothing while stopped. Replies still
  // being made are written.
  void stop();

  bool isRunning() const;
  const std::string& path() const { return path_; }

 private:
  void acceptLoop();
  void serve(std::uint64_t id, unixsocket::Stream connection);
  void reapFinished();
  void answerBusy(unixsocket::Stream& connection) const;

  const std::string path_;
  const Handler handler_;
  const Options options_;

  std::mutex lifecycle_;  // serialises start and stop
  unixsocket::Listener listener_;
  unixsocket::Waker waker_;
  std::thread acceptThread_;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> socketIdentity_;  // device, inode
  std::optional<files::OpenFolder> folder_;  // the checked folder the socket was bound in

  mutable std::mutex lock_;  // guards the members below
  bool running_ = false;
  int active_ = 0;
  std::uint64_t nextID_ = 0;
  std::map<std::uint64_t, std::thread> connections_;
  std::vector<std::uint64_t> finished_;
};

}  // namespace kelvo
