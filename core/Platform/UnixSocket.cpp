#include "Platform/UnixSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Platform/Files.h"

namespace kelvo::unixsocket {
namespace {

constexpr std::size_t readChunk = 8192;
constexpr auto longestTimeout = std::chrono::microseconds(std::chrono::hours(24));
// The longest a connect waits in the kernel at once for room in a full backlog.
constexpr auto connectSlice = std::chrono::milliseconds(100);

void closeFd(int& fd) {
  if (fd >= 0) {
    // A close interrupted by a signal has still released the descriptor on Linux; never
    // retry it, or a descriptor opened meanwhile by another thread would be closed.
    ::close(fd);
    fd = -1;
  }
}

std::optional<sockaddr_un> address(const std::string& path) {
  if (path.size() > maxPathBytes) return std::nullopt;
  sockaddr_un addr{};
  static_assert(sizeof(addr.sun_path) > maxPathBytes);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  addr.sun_path[path.size()] = '\0';
  return addr;
}

void applyTimeouts(int fd, std::chrono::microseconds timeout) {
  if (timeout < std::chrono::microseconds(1)) timeout = std::chrono::microseconds(1);
  if (timeout > longestTimeout) timeout = longestTimeout;
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1'000'000);
  tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1'000'000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Milliseconds to wait in poll until `deadline`, rounded up so the wait never ends early.
int pollMillis(Clock::time_point deadline) {
  auto left = deadline - Clock::now();
  if (left <= Clock::duration::zero()) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

}  // namespace

std::string SocketError::systemText() const {
  if (code == 0) return {};
  char buf[256];
  // The GNU variant returns a pointer that may or may not be `buf`.
  const char* text = ::strerror_r(code, buf, sizeof buf);
  return text ? std::string(text) : std::string();
}

std::chrono::microseconds seconds(double value) {
  if (!std::isfinite(value) || value <= 0) return std::chrono::microseconds(1);
  if (value >= 86400.0) return longestTimeout;
  auto us = static_cast<long long>(value * 1'000'000.0);
  return std::chrono::microseconds(us < 1 ? 1 : us);
}

// ---- Stream -------------------------------------------------------------------------

Stream::~Stream() {
  close();
}

Stream::Stream(Stream&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Stream::close() {
  closeFd(fd_);
}

void Stream::setTimeouts(std::chrono::microseconds timeout) {
  if (fd_ >= 0) applyTimeouts(fd_, timeout);
}

std::optional<SocketError> Stream::writeAll(std::string_view bytes, Deadline deadline,
                                            SendGate* gate) {
  if (fd_ < 0) return SocketError{SocketFault::writeFailed, EBADF};
  std::size_t done = 0;
  while (done < bytes.size()) {
    int flags = MSG_NOSIGNAL;
    if (deadline) {
      // The kernel gives each buffer's worth of a send the whole send time-out again, so a
      // deadline is kept by sending only what fits now and waiting for room in poll.
      if (Clock::now() > *deadline) return SocketError{SocketFault::timedOut, 0};
      pollfd p{fd_, POLLOUT, 0};
      int ready = ::poll(&p, 1, pollMillis(*deadline));
      if (ready < 0 && errno != EINTR) return SocketError{SocketFault::writeFailed, errno};
      if (ready <= 0) continue;  // the deadline check above decides
      flags |= MSG_DONTWAIT;
    }
    if (gate && !gate->open()) return SocketError{SocketFault::timedOut, 0};
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, flags);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (deadline && (errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      return SocketError{SocketFault::writeFailed, errno};
    }
    if (n == 0) return SocketError{SocketFault::writeFailed, 0};
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

Result<std::optional<std::string>> Stream::readLine(std::size_t maxBytes, Deadline deadline) {
  if (fd_ < 0) return SocketError{SocketFault::readFailed, EBADF};
  std::string gathered;
  char buf[readChunk];
  for (;;) {
    if (deadline) {
      if (Clock::now() > *deadline) return SocketError{SocketFault::timedOut, 0};
      // Waiting in poll keeps a peer that trickles bytes from stretching the deadline;
      // without a deadline the socket's receive time-out bounds each read instead.
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, pollMillis(*deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return SocketError{SocketFault::readFailed, errno};
      }
      if (ready == 0) continue;  // the deadline check above decides
    }
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return SocketError{SocketFault::timedOut, 0};
      return SocketError{SocketFault::readFailed, errno};
    }
    if (n == 0) {
      if (gathered.empty()) return std::optional<std::string>();
      return std::optional<std::string>(std::move(gathered));
    }
    auto* end = buf + n;
    auto* feed = static_cast<char*>(std::memchr(buf, '\n', static_cast<std::size_t>(n)));
    if (feed) {
      std::size_t head = static_cast<std::size_t>(feed - buf);
      if (gathered.size() + head > maxBytes) return SocketError{SocketFault::tooLarge, 0};
      gathered.append(buf, head);
      return std::optional<std::string>(std::move(gathered));
    }
    if (gathered.size() + static_cast<std::size_t>(n) > maxBytes) {
      return SocketError{SocketFault::tooLarge, 0};
    }
    gathered.append(buf, end);
  }
}

std::optional<uid_t> Stream::peerUid() const {
  if (fd_ < 0) return std::nullopt;
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) {
    return std::nullopt;
  }
  return cred.uid;
}

Result<Stream> connect(const std::string& path, std::chrono::microseconds timeout) {
  auto addr = address(path);
  if (!addr) return SocketError{SocketFault::pathTooLong, 0};
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SocketError{SocketFault::create, errno};
  Stream stream(fd);
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    if (left <= std::chrono::microseconds::zero()) return SocketError{SocketFault::timedOut, 0};
    // On Linux a blocking connect to a listener with a full backlog waits for as long as the
    // send time-out allows (for ever without one), and a full backlog gives no signal to poll
    // for. The kernel rounds a long wait up coarsely (a wait of a minute and more by seconds),
    // so the time is waited out in short slices that each end close to when they should.
    stream.setTimeouts(std::min(left, std::chrono::microseconds(connectSlice)));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) == 0) break;
    const int err = errno;
    // A slice that ran out, or a signal: the deadline check above decides.
    if (err == EINTR || err == EAGAIN || err == EWOULDBLOCK) continue;
    if (err == ETIMEDOUT || err == EINPROGRESS) return SocketError{SocketFault::timedOut, 0};
    return SocketError{SocketFault::unreachable, err};
  }
  stream.setTimeouts(timeout);
  return stream;
}

bool placedBy(const std::string& path, uid_t owner) {
  const auto slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : path.substr(0, slash);
  struct ::stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != owner ||
      files::othersCanFill(files::fromStat(st), owner, files::Sticky::leavesOpen)) {
    return false;
  }
  return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == owner;
}

// ---- Waker --------------------------------------------------------------------------

Waker::Waker() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Waker::~Waker() {
  closeFd(fd_);
}

void Waker::wake() {
  if (fd_ < 0) return;
  std::uint64_t one = 1;
  while (::write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Waker::reset() {
  if (fd_ < 0) return;
  std::uint64_t value = 0;
  while (::read(fd_, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

bool Waker::woken() const {
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  int ready;
  do {
    ready = ::poll(&p, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (p.revents & POLLIN);
}

// ---- Listener -----------------------------------------------------------------------

Listener::~Listener() {
  close();
}

Listener::Listener(Listener&& other) noexcept : fd_(other.fd_) {
  other.fd_ = -1;
}

Listener& Listener::operator=(Listener&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void Listener::close() {
  closeFd(fd_);
}

Result<Listener> Listener::bind(const std::string& path) {
  auto addr = address(path);
  if (!addr) return SocketError{SocketFault::pathTooLong, 0};
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return SocketError{SocketFault::create, errno};
  Listener listener(fd);
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) {
    return SocketError{SocketFault::bindFailed, errno};
  }
  return listener;
}

Result<Listener> Listener::bindIn(int folderFd, const std::string& name) {
  if (folderFd < 0) return SocketError{SocketFault::bindFailed, EBADF};
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return SocketError{SocketFault::bindFailed, EINVAL};
  }
  return bind("/proc/self/fd/" + std::to_string(folderFd) + "/" + name);
}

std::optional<SocketError> Listener::listen(int backlog) {
  if (fd_ < 0) return SocketError{SocketFault::listenFailed, EBADF};
  if (::listen(fd_, backlog) != 0) return SocketError{SocketFault::listenFailed, errno};
  int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
    return SocketError{SocketFault::listenFailed, errno};
  }
  return std::nullopt;
}

Stream Listener::accept(const Waker& waker) {
  if (fd_ < 0 || !waker.valid()) return Stream();
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {waker.fd(), POLLIN, 0}};
    int ready = ::poll(p, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      // Nothing sensible to wait on; give the waker a moment so this never spins.
      pollfd w{waker.fd(), POLLIN, 0};
      ::poll(&w, 1, 100);
      if (waker.woken()) return Stream();
      continue;
    }
    if (p[1].revents & POLLIN) return Stream();
    if ((p[0].revents | p[1].revents) & POLLNVAL) return Stream();  // closed under us
    if (!(p[0].revents & (POLLIN | POLLERR | POLLHUP))) continue;
    // Linux does not pass the listener's O_NONBLOCK on to accepted sockets.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) return Stream(fd);
    int err = errno;
    if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED) continue;
    // Out of descriptors or memory: the connection stays queued; wait a little (or until
    // woken) instead of spinning on a listener that stays readable.
    pollfd w{waker.fd(), POLLIN, 0};
    ::poll(&w, 1, 100);
    if (waker.woken()) return Stream();
  }
}

}  // namespace kelvo::unixsocket
