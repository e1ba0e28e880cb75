// One round trip over the Kelvo Bridge: connect to the socket, write one request line, wait
// for one reply line, decode it, close. No state, no connection reuse, no retry; every call
// opens and closes its own socket, so calls may run on any threads at once. Each call blocks
// its thread for up to about its time-out.
//
// The line helpers below are shared with the bridge server; all of them report failures by
// throwing `BridgeError`.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "AI/BridgeProtocol.h"
#include "Platform/UnixSocket.h"

namespace kelvo::BridgeClient {

// Connects, writes the request, and reads the reply within `timeout` seconds (the socket's
// send and receive time-out, set before connecting, and the reply's deadline). A reply with
// `ok` false is returned, not thrown. Throws `notRunning` when nothing listens,
// `pathTooLong`, `timeout` (also when the connect itself times out, as against a full
// backlog), `io` ("write", "read", or the system's text when no socket could be made),
// `tooLarge` for a reply over `BridgeSafety::maxReplyBytes`, and `badReply` when the peer
// closed without a reply or the reply does not decode. The reply's id is not compared.
BridgeResponse send(const BridgeRequest& request, const std::string& socketPath, double timeout);

// `send` with every error swallowed: the reply's `ok`, or false.
bool post(const BridgeRequest& request, const std::string& socketPath, double timeout);

// A connected stream to the socket, its time-outs set to `timeout` seconds before connecting.
unixsocket::Stream connect(const std::string& socketPath, double timeout);

// Writes `line` and one line feed; throws `io` carrying "write".
void writeLine(unixsocket::Stream& stream, std::string_view line);

// Reads one line of at most `maxBytes` bytes (see `unixsocket::Stream::readLine`), repairing
// invalid UTF-8 to U+FFFD. Gives nothing when the peer closed without sending a byte.
// Throws `timeout`, `tooLarge` or `io` carrying "read".
std::optional<std::string> readLine(unixsocket::Stream& stream, std::size_t maxBytes,
                                    unixsocket::Deadline deadline);

}  // namespace kelvo::BridgeClient
