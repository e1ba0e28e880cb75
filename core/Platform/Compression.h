// Raw DEFLATE (RFC 1951: no zlib header, no checksum, no gzip wrapper), in one call each way,
// with zlib.
//
// Inflating is made for streams from outside: it never writes more than `limit` + 1 bytes,
// whatever the stream claims, so a small input cannot make it allocate more. Pure functions,
// safe from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::compression {

// `bytes` compressed at the default level into one buffer sized by zlib's own bound. Empty
// input, or a failure of the compressor, gives empty bytes.
std::string deflateRaw(std::string_view bytes);

// The decompressed bytes of one raw DEFLATE stream, cut at `limit` + 1 bytes: a result of that
// length means the stream holds more than `limit` (the caller refuses it). Nothing for empty
// input, for a corrupt or truncated stream (even after some output), and for a stream that
// ends cleanly without output. Bytes after the end of the stream are ignored.
std::optional<std::string> inflateRaw(std::string_view bytes, std::size_t limit);

}  // namespace kelvo::compression
