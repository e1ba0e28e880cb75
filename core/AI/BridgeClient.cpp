#include "AI/BridgeClient.h"

#include <unicode/utf8.h>

#include "AI/BridgeSafety.h"

namespace kelvo::BridgeClient {
namespace {

// Text from the peer is kept as UTF-8; a byte sequence that is not becomes U+FFFD.
std::string repairedUTF8(std::string bytes) {
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t i = 0;
  bool valid = true;
  while (i < length && valid) {
    UChar32 c;
    U8_NEXT(data, i, length, c);
    valid = c >= 0;
  }
  if (valid) return bytes;
  std::string out;
  out.reserve(bytes.size() + 16);
  i = 0;
  while (i < length) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(data, i, length, c);
    if (c < 0) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
  }
  return out;
}

}  // namespace

unixsocket::Stream connect(const std::string& socketPath, double timeout) {
  auto stream = unixsocket::connect(socketPath, unixsocket::seconds(timeout));
  if (stream.ok()) return std::move(stream.value());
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

void writeLine(unixsocket::Stream& stream, std::string_view line) {
  std::string bytes;
  bytes.reserve(line.size() + 1);
  bytes.append(line);
  bytes += '\n';
  if (stream.writeAll(bytes)) throw BridgeError::io("write");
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
      default:
        throw BridgeError::io("read");
    }
  }
  if (!line.value()) return std::nullopt;
  return repairedUTF8(std::move(*line.value()));
}

BridgeResponse send(const BridgeRequest& request, const std::string& socketPath, double timeout) {
  unixsocket::Stream stream = connect(socketPath, timeout);
  writeLine(stream, request.line());
  auto deadline = unixsocket::Clock::now() + unixsocket::seconds(timeout);
  auto line = readLine(stream, BridgeSafety::maxReplyBytes, deadline);
  if (!line) throw BridgeError::badReply();
  auto reply = BridgeResponse::decode(*line);
  if (!reply) throw BridgeError::badReply();
  return std::move(*reply);
}

bool post(const BridgeRequest& request, const std::string& socketPath, double timeout) {
  try {
    return send(request, socketPath, timeout).ok;
  } catch (const BridgeError&) {
    return false;
  }
}

}  // namespace kelvo::BridgeClient
