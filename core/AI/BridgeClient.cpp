#include "AI/BridgeClient.h"

#include <unistd.h>

#include <cerrno>

#include "AI/BridgeSafety.h"
#include "Platform/Utf8.h"

namespace kelvo::BridgeClient {

TimePoint deadlineAfter(double timeout) {
  return unixsocket::Clock::now() + unixsocket::seconds(timeout);
}

unixsocket::Stream connect(const std::string& socketPath, TimePoint deadline) {
  auto left =
      std::chrono::duration_cast<std::chrono::microseconds>(deadline - unixsocket::Clock::now());
  if (left <= std::chrono::microseconds::zero()) throw BridgeError::timeout();
  if (socketPath.size() > unixsocket::maxPathBytes) throw BridgeError::pathTooLong();
  // A socket someone else could have put there, or a listener of another user, is no desktop
  // program of ours: nothing is sent to it, and to the caller it is as if none were running.
  const uid_t self = ::getuid();
  if (!unixsocket::placedBy(socketPath, self)) throw BridgeError::notRunning();
  auto stream = unixsocket::connect(socketPath, left);
  if (stream.ok()) {
    if (stream->peerUid() != self) throw BridgeError::notRunning();
    return std::move(stream.value());
  }
  const auto& error = stream.error();
  switch (error.fault) {
    case unixsocket::SocketFault::pathTooLong:
      throw BridgeError::pathTooLong();
    case unixsocket::SocketFault::timedOut:
      throw BridgeError::timeout();
    case unixsocket::SocketFault::create:
      throw BridgeError::io(error.systemText());
    default:
      throw BridgeError::notRunning();
  }
}

void writeLine(unixsocket::Stream& stream, std::string_view line, unixsocket::Deadline deadline,
               unixsocket::SendGate* gate) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line);
  bytes += '\n';
  if (auto failed = stream.writeAll(bytes, deadline, gate)) {
    // A peer that takes no more of the line before the deadline (or, without one, within the
    // socket's own send time-out) did not answer in time, as one that sends no reply. A gate shut
    // before then stopped the write instead: nothing more goes out.
    const bool timedOut = failed->fault == unixsocket::SocketFault::timedOut
                              ? deadline && unixsocket::Clock::now() > *deadline
                              : failed->code == EAGAIN || failed->code == EWOULDBLOCK;
    if (timedOut) throw BridgeError::timeout();
    auto error = BridgeError::io("write");
    // The peer is gone: what it had of the line it never read to the end.
    if (failed->code == EPIPE || failed->code == ECONNRESET) error.markRequestUnread();
    throw error;
  }
}

std::optional<std::string> readLine(unixsocket::Stream& stream, std::size_t maxBytes,
                                    unixsocket::Deadline deadline) {
  auto line = stream.readLine(maxBytes, deadline);
  if (!line.ok()) {
    switch (line.error().fault) {
      case unixsocket::SocketFault::timedOut:
        throw BridgeError::timeout();
      case unixsocket::SocketFault::tooLarge:
        throw BridgeError::tooLarge();
      default: {
        auto error = BridgeError::io("read");
        if (line.error().code == ECONNRESET) error.markRequestUnread();
        throw error;
      }
    }
  }
  if (!line.value()) return std::nullopt;
  // Text from the peer is kept as UTF-8; what is not becomes U+FFFD.
  if (utf8::isValid(*line.value())) return std::move(*line.value());
  return utf8::repaired(*line.value());
}

BridgeResponse send(const BridgeRequest& request, const std::string& socketPath, TimePoint deadline,
                    unixsocket::SendGate* gate) {
  unixsocket::Stream stream = connect(socketPath, deadline);
  writeLine(stream, request.line(), deadline, gate);
  // The request went out whole: the peer may have acted on it, whatever becomes of its answer.
  try {
    auto line = readLine(stream, BridgeSafety::maxReplyBytes, deadline);
    if (!line) throw BridgeError::noReply();
    auto reply = BridgeResponse::decode(*line);
    if (!reply) throw BridgeError::badReply();
    return std::move(*reply);
  } catch (BridgeError& error) {
    error.markAfterRequest();
    throw;
  }
}

BridgeResponse send(const BridgeRequest& request, const std::string& socketPath, double timeout) {
  return send(request, socketPath, deadlineAfter(timeout));
}

bool post(const BridgeRequest& request, const std::string& socketPath, TimePoint deadline) {
  try {
    return send(request, socketPath, deadline).ok;
  } catch (const BridgeError&) {
    return false;
  }
}

bool post(const BridgeRequest& request, const std::string& socketPath, double timeout) {
  return post(request, socketPath, deadlineAfter(timeout));
}

}  // namespace kelvo::BridgeClient
