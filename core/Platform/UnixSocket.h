// Unix-domain stream sockets: the one door through which the core opens, reads and writes
// local sockets.
//
// Every descriptor is owned by exactly one object and closed when that object goes away.
// Time-outs are set before a connection is attempted, so a full listen backlog times out
// instead of blocking for ever, and close to its time-out however long that is; every write
// passes MSG_NOSIGNAL, so a peer that hangs up yields an error value and never a SIGPIPE;
// interrupted system calls are retried. Failures are values (`SocketError`), never
// exceptions.
//
// Objects are not shared between threads, except `Waker::wake`, which any thread may call
// while another waits in `Listener::accept`, and a `SendGate`.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvo::unixsocket {

// A socket address holds the path and a terminating zero byte in 104 bytes on every platform
// we run on, so a longer path is refused everywhere alike.
inline constexpr std::size_t maxPathBytes = 103;

using Clock = std::chrono::steady_clock;
using Deadline = std::optional<Clock::time_point>;

enum class SocketFault {
  pathTooLong,   // the path has more than `maxPathBytes` bytes
  create,        // no socket could be created (`code` holds errno)
  unreachable,   // nothing listens at the path, or it may not be reached (`code` holds errno)
  timedOut,      // a connect, read or write did not finish in time
  tooLarge,      // a line grew beyond the reader's cap
  readFailed,    // a read failed (`code` holds errno)
  writeFailed,   // a write failed or wrote nothing (`code` holds errno, 0 when none)
  bindFailed,    // the address could not be bound (`code` holds errno)
  listenFailed,  // the socket could not listen (`code` holds errno)
};

struct SocketError {
  SocketFault fault = SocketFault::create;
  int code = 0;  // errno of the failing call, 0 when there was none
  bool operator==(const SocketError&) const = default;

  // The system's text for `code` ("Connection refused"); empty when `code` is 0.
  std::string systemText() const;
};

// A value or the reason there is none.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(SocketError error) : v_(error) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const SocketError& error() const { return std::get<1>(v_); }
  T* operator->() { return &std::get<0>(v_); }

 private:
  std::variant<T, SocketError> v_;
};

// Settles once, between a writer and a caller that may stop waiting for it, whether a
// message goes out at all: the writer opens the gate just before its first byte, the caller
// shuts it when it stops waiting, and whichever comes first holds. A caller that shut it knows
// that no byte went out and none will; one that found it open knows that some may have. Any
// two threads may use it.
class SendGate {
 public:
  // The writer's side: true when it may send (also when it opened the gate before).
  bool open() { return settle(opened) == opened; }
  // The waiter's side: true when no byte can go out through the gate any more.
  bool shut() { return settle(closed) == closed; }

 private:
  enum State : int { undecided, opened, closed };
  State settle(State wanted) {
    int expected = undecided;
    if (state_.compare_exchange_strong(expected, wanted)) return wanted;
    return static_cast<State>(expected);
  }
  std::atomic<int> state_{undecided};
};

// One connected stream socket.
class Stream {
 public:
  Stream() = default;
  explicit Stream(int fd) : fd_(fd) {}
  ~Stream();
  Stream(Stream&& other) noexcept;
  Stream& operator=(Stream&& other) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void close();

  // Sets the receive and send time-outs. A time-out that is not positive or not finite is
  // taken as one microsecond (a zero time-out would mean "wait for ever" to the kernel);
  // one beyond a day is taken as a day.
  void setTimeouts(std::chrono::microseconds timeout);

  // Writes every byte, retrying interrupted and partial writes. A peer that has gone away,
  // a send time-out or a write that makes no progress gives `writeFailed`. With a deadline,
  // the write waits for room only until then and passing it gives `timedOut`: a peer that
  // reads slowly cannot stretch the write beyond it. With a `gate`, it is opened just before
  // bytes are first handed to the kernel; when it was shut first, nothing is sent and the
  // write gives `timedOut` (whoever shut it stopped waiting).
  std::optional<SocketError> writeAll(std::string_view bytes, Deadline deadline = std::nullopt,
                                      SendGate* gate = nullptr);

  // Reads one line: the bytes before the first line feed (a carriage return before it is
  // kept). Bytes after that line feed are dropped. When the peer ends the stream first, the
  // bytes gathered so far are the line, and nothing at all gives an absent line.
  // A line longer than `maxBytes` gives `tooLarge` as soon as that is known; passing the
  // deadline (or the receive time-out) before a line feed gives `timedOut`.
  Result<std::optional<std::string>> readLine(std::size_t maxBytes, Deadline deadline);

  // The effective user id of the peer as the kernel recorded it at connect time.
  std::optional<uid_t> peerUid() const;

 private:
  int fd_ = -1;
};

// Connects to the socket at `path`. The time-outs are set on the socket before connecting,
// so a listener whose backlog is full makes this fail with `timedOut` after `timeout`
// instead of blocking; the wait for room goes in short slices, so it ends close to `timeout`
// even where the kernel would round one long wait up by seconds. No socket file, a file nobody
// listens on, or no permission gives `unreachable` at once. The stream keeps `timeout` as its
// receive and send time-out.
Result<Stream> connect(const std::string& path, std::chrono::microseconds timeout);

// Whether the socket file at `path` can only have been put there by `owner`: the folder
// holding it belongs to `owner` and no one else can fill it (`files::othersCanFill`), and `path`
// itself is a socket of `owner`, not a link. Links on the way to the folder are followed
// (the folder they lead to is the one checked). A client that must reach its own user's
// listener checks this before connecting, and the peer's `Stream::peerUid` before it sends
// a byte: anyone else who can put a socket there would read what it sends and answer.
bool placedBy(const std::string& path, uid_t owner);

// An eventfd that wakes a thread blocked in `Listener::accept`. Closing a listening socket
// does not wake a blocked accept on Linux, so stopping goes through this.
class Waker {
 public:
  Waker();
  ~Waker();
  Waker(const Waker&) = delete;
  Waker& operator=(const Waker&) = delete;

  bool valid() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  void wake();   // any thread; stays signalled until `reset`
  void reset();  // clears the signal
  bool woken() const;

 private:
  int fd_ = -1;
};

// A listening stream socket bound to a path.
class Listener {
 public:
  Listener() = default;
  ~Listener();
  Listener(Listener&& other) noexcept;
  Listener& operator=(Listener&& other) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Creates a socket and binds it to `path`, which must not exist yet. The file is left in
  // place when the listener closes: removing it is the owner's decision.
  static Result<Listener> bind(const std::string& path);
  // The same for the entry `name` (one path component) of the open folder `folderFd`,
  // wherever that folder's path leads by now: the socket lands in the folder the caller
  // checked, never in one put in its place. Linux has no bindat, so the folder is reached
  // through its descriptor under /proc/self/fd; that path, too, must fit `maxPathBytes`.
  static Result<Listener> bindIn(int folderFd, const std::string& name);

  // Starts listening with the given backlog and makes the socket non-blocking.
  std::optional<SocketError> listen(int backlog);

  // Waits until a connection can be taken or `waker` is signalled. Gives the connection
  // (a blocking socket), or an invalid stream when woken or when a descriptor is no longer
  // open. Passing errors (an aborted connection, a process out of descriptors) are waited
  // out, not reported.
  Stream accept(const Waker& waker);

  int fd() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void close();

 private:
  explicit Listener(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// A time-out given in seconds as a checked duration: not finite or not positive gives one
// microsecond, beyond a day gives a day.
std::chrono::microseconds seconds(double value);

}  // namespace kelvo::unixsocket
