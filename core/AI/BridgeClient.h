// One round trip over the Kelvo Bridge: connect to the socket, write one request line, wait
// for one reply line, decode it, close. No state, no connection reuse, no retry; every call
// opens and closes its own socket, so calls may run on any threads at once. Each call blocks
// its thread until about its deadline at most.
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

using TimePoint = unixsocket::Clock::time_point;

// The moment `timeout` seconds from now, on the monotonic clock. A time-out that is not
// finite or not positive counts as one microsecond, and one beyond a day as a day.
TimePoint deadlineAfter(double timeout);

// Connects, writes the request and reads the reply, all before `deadline`: connecting,
// writing and waiting share the one span, so a slow accept leaves less time for the reply
// rather than adding its own time-out. A reply with `ok` false is returned, not thrown.
// Throws `notRunning` when nothing listens, or when the socket or its listener may not be the
// caller's own (see `connect`), `pathTooLong`, `timeout` (also when the connect
// itself runs out of time, as against a full backlog, when the deadline passes during the
// write, a peer taking no more of the request, or when no time is left),
// `io` ("write"; "read"; or the system's text when no socket could be made), `tooLarge` for a reply
// over `BridgeSafety::maxReplyBytes`, `noReply` when the peer closed without sending a byte, and
// `badReply` when the reply does not decode. The reply's id is not compared. An error that
// comes once the request went out whole says so (`BridgeError::afterRequest`), and one of a
// peer that closed with the request unread says that (`BridgeError::requestUnread`).
// With a `gate`, a caller that stops waiting before `send` returns settles by shutting it
// whether the request went out: when the gate is still undecided nothing was sent and nothing
// will be (`send` then fails with `io` carrying "write").
BridgeResponse send(const BridgeRequest& request, const std::string& socketPath, TimePoint deadline,
                    unixsocket::SendGate* gate = nullptr);
// `send` with the deadline `timeout` seconds from now.
BridgeResponse send(const BridgeRequest& request, const std::string& socketPath, double timeout);

// `send` with every error swallowed: the reply's `ok`, or false.
bool post(const BridgeRequest& request, const std::string& socketPath, TimePoint deadline);
bool post(const BridgeRequest& request, const std::string& socketPath, double timeout);

// A connected stream to the socket, made before `deadline` (its time-outs are set before
// connecting, to the time left). Only a socket of the caller's user, in a folder of theirs
// that group and others cannot write, is connected to, and only a listener running as that
// user is kept; anything else is `notRunning`, and not a byte has been sent to it. Throws
// as `send` does.
unixsocket::Stream connect(const std::string& socketPath, TimePoint deadline);

// Writes `line` and one line feed, before `deadline` when one is given; throws `timeout` when
// the peer takes no more of it by then (or within the socket's send time-out), else `io`
// carrying "write", marked `requestUnread` when the peer has closed. `gate` is used as
// `unixsocket::Stream::writeAll` says.
void writeLine(unixsocket::Stream& stream, std::string_view line,
               unixsocket::Deadline deadline = std::nullopt, unixsocket::SendGate* gate = nullptr);

// Reads one line of at most `maxBytes` bytes (see `unixsocket::Stream::readLine`), repairing
// invalid UTF-8 to U+FFFD. Gives nothing when the peer closed without sending a byte.
// Throws `timeout`, `tooLarge` or `io` carrying "read"; the last is marked `requestUnread`
// when the peer reset the connection, which a Unix socket does only to say that the peer
// closed with bytes of ours unread.
std::optional<std::string> readLine(unixsocket::Stream& stream, std::size_t maxBytes,
                                    unixsocket::Deadline deadline);

}  // namespace kelvo::BridgeClient
