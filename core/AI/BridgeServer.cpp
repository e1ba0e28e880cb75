#include "AI/BridgeServer.h"

#include <unistd.h>

#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "AI/BridgeClient.h"
#include "Platform/Files.h"

namespace kelvo {
namespace {

std::string parentFolder(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string fileName(const std::string& path) {
  auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Owned by this user, with no permission bits for group or others.
bool isPrivate(const files::FileStat& st) {
  return st.uid == ::getuid() && (st.mode & 077) == 0;
}

}  // namespace

BridgeSocketServer::BridgeSocketServer(std::string path, Handler handler)
    : BridgeSocketServer(std::move(path), std::move(handler), Options{}) {}

BridgeSocketServer::BridgeSocketServer(std::string path, Handler handler, Options options)
    : path_(std::move(path)), handler_(std::move(handler)), options_(options) {}

BridgeSocketServer::~BridgeSocketServer() {
  stop();
  std::map<std::uint64_t, std::thread> connections;
  {
    std::lock_guard guard(lock_);
    connections.swap(connections_);
    finished_.clear();
  }
  for (auto& [id, thread] : connections) thread.join();
}

bool BridgeSocketServer::isRunning() const {
  std::lock_guard guard(lock_);
  return running_;
}

void BridgeSocketServer::start() {
  std::lock_guard lifecycle(lifecycle_);
  if (acceptThread_.joinable()) return;

  const std::string name = fileName(path_);
  files::makeDirectories(parentFolder(path_), 0700);
  // Everything below works in the folder held open here, so a link at its place (whoever
  // made it) or a folder swapped in meanwhile can neither receive the socket nor have its
  // mode changed. The owner is checked before the mode is touched.
  auto folder = files::OpenFolder::openNoFollow(parentFolder(path_));
  if (!folder) throw BridgeError::unsafeFolder();
  auto folderStat = folder->stat();
  if (!folderStat || folderStat->type != files::FileType::directory ||
      folderStat->uid != ::getuid()) {
    throw BridgeError::unsafeFolder();
  }
  folder->setMode(0700);
  folderStat = folder->stat();
  if (!folderStat || !isPrivate(*folderStat)) throw BridgeError::unsafeFolder();

  if (auto existing = folder->linkStat(name)) {
    if (existing->type != files::FileType::socket) {
      throw BridgeError::io(name + " exists and isn't a socket");
    }
    folder->removeFile(name);  // left behind by an earlier run
  }

  // Clients connect by the path itself, so it must fit a socket address too.
  if (path_.size() > unixsocket::maxPathBytes) throw BridgeError::pathTooLong();
  auto bound = unixsocket::Listener::bindIn(folder->fd(), name);
  if (!bound.ok()) {
    const auto& error = bound.error();
    switch (error.fault) {
      case unixsocket::SocketFault::pathTooLong:
        throw BridgeError::pathTooLong();
      case unixsocket::SocketFault::bindFailed:
        throw BridgeError::io("bind: " + error.systemText());
      default:
        throw BridgeError::io(error.systemText());
    }
  }
  unixsocket::Listener listener = std::move(bound.value());

  folder->setMode(name, 0600);
  auto socketStat = folder->linkStat(name);
  if (!socketStat || socketStat->type != files::FileType::socket || !isPrivate(*socketStat)) {
    listener.close();
    folder->removeFile(name);
    throw BridgeError::unsafeFolder();
  }
  if (listener.listen(options_.maxConnections)) {
    listener.close();
    folder->removeFile(name);
    throw BridgeError::io("listen");
  }

  listener_ = std::move(listener);
  waker_.reset();
  {
    std::lock_guard guard(lock_);
    running_ = true;
  }
  auto acceptThread = options_.threads([this] { acceptLoop(); });
  if (!acceptThread) {
    {
      std::lock_guard guard(lock_);
      running_ = false;
    }
    listener_.close();
    folder->removeFile(name);
    throw BridgeError::io(std::generic_category().message(EAGAIN));
  }
  acceptThread_ = std::move(*acceptThread);
  socketIdentity_ = std::make_pair(socketStat->device, socketStat->inode);
  folder_ = std::move(folder);
}

void BridgeSocketServer::stop() {
  std::lock_guard lifecycle(lifecycle_);
  if (!acceptThread_.joinable()) return;
  {
    std::lock_guard guard(lock_);
    running_ = false;
  }
  waker_.wake();
  acceptThread_.join();
  listener_.close();
  // Remove the socket only when it is still ours: another process may have taken the path.
  const std::string name = fileName(path_);
  if (auto st = folder_ ? folder_->linkStat(name) : std::nullopt;
      st && st->type == files::FileType::socket && socketIdentity_ &&
      *socketIdentity_ == std::make_pair(st->device, st->inode)) {
    folder_->removeFile(name);
  }
  socketIdentity_.reset();
  folder_.reset();
}

void BridgeSocketServer::answerBusy(unixsocket::Stream& connection) const {
  static const std::string busy = BridgeResponse::failure("", "Kelvo Bridge is busy.").line();
  connection.setTimeouts(unixsocket::seconds(options_.busyTimeout));
  try {
    BridgeClient::writeLine(connection, busy);
  } catch (const BridgeError&) {
  }
}

void BridgeSocketServer::acceptLoop() {
  const uid_t self = ::getuid();
  for (;;) {
    unixsocket::Stream connection = listener_.accept(waker_);
    if (!connection.valid()) return;  // woken to stop
    reapFinished();

    auto peer = connection.peerUid();
    if (!peer || *peer != self) continue;  // closed without a byte

    std::unique_lock guard(lock_);
    if (active_ >= options_.maxConnections) {
      guard.unlock();
      answerBusy(connection);
      continue;
    }
    ++active_;
    std::uint64_t id = nextID_++;
    // The thread's body shares the connection, so it is still here to be answered when no
    // thread can be made for it.
    auto shared = std::make_shared<unixsocket::Stream>(std::move(connection));
    auto thread = options_.threads([this, id, shared] { serve(id, std::move(*shared)); });
    if (thread) {
      connections_.emplace(id, std::move(*thread));
      continue;
    }
    --active_;
    guard.unlock();
    answerBusy(*shared);
  }
}

void BridgeSocketServer::serve(std::uint64_t id, unixsocket::Stream connection) {
  auto timeout = unixsocket::seconds(options_.requestTimeout);
  connection.setTimeouts(timeout);
  auto deadline = unixsocket::Clock::now() + timeout;
  std::optional<BridgeResponse> reply;
  try {
    auto line = BridgeClient::readLine(connection, BridgeSafety::maxRequestBytes, deadline);
    if (line) {
      if (auto request = BridgeRequest::decode(*line)) {
        try {
          reply = handler_(*request);
        } catch (...) {
          reply = BridgeResponse::failure(request->id, "No reply");
        }
      } else {
        reply = BridgeResponse::failure("", "Bad request");
      }
    }
  } catch (const BridgeError& error) {
    // A silent or vanished client gets nothing; only an oversized request is answered.
    if (error.code() == BridgeError::Code::tooLarge) {
      reply = BridgeResponse::failure("", "Request too large");
    }
  }
  if (reply) {
    try {
      BridgeClient::writeLine(connection, reply->line());
    } catch (const BridgeError&) {
      // The client gave up and closed; nothing to tell anyone.
    }
  }
  connection.close();
  std::lock_guard guard(lock_);
  --active_;
  finished_.push_back(id);
}

void BridgeSocketServer::reapFinished() {
  std::vector<std::thread> done;
  {
    std::lock_guard guard(lock_);
    for (auto id : finished_) {
      auto it = connections_.find(id);
      if (it == connections_.end()) continue;
      done.push_back(std::move(it->second));
      connections_.erase(it);
    }
    finished_.clear();
  }
  for (auto& thread : done) thread.join();
}

}  // namespace kelvo
