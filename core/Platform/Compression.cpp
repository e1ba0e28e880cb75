#include "Platform/Compression.h"

#include <zlib.h>

#include <limits>
#include <memory>

namespace kelvo::compression {
namespace {

// zlib counts in uInt; inputs here are far smaller, and larger ones are refused.
constexpr std::size_t kMaxChunk = std::numeric_limits<uInt>::max();

Bytef* in(std::string_view bytes) {
  return reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
}

}  // namespace

std::string deflateRaw(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > kMaxChunk) return {};
  z_stream stream{};
  // Window bits -15: a raw stream, no header and no checksum.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return {};
  }
  const uLong bound = deflateBound(&stream, static_cast<uLong>(bytes.size()));
  if (bound > kMaxChunk) {
    deflateEnd(&stream);
    return {};
  }
  // The bound is about the input's size and the output mostly far smaller: a buffer left
  // uninitialised is not touched (nor faulted in) past what deflate writes, where a string of
  // that size would be filled with zeros first.
  const auto buffer = std::make_unique_for_overwrite<Bytef[]>(bound);
  stream.next_in = in(bytes);
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = buffer.get();
  stream.avail_out = static_cast<uInt>(bound);
  const int status = deflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return {};
  return std::string(reinterpret_cast<const char*>(buffer.get()), produced);
}

std::optional<std::string> inflateRaw(std::string_view bytes, std::size_t limit) {
  if (bytes.empty() || bytes.size() > kMaxChunk || limit >= kMaxChunk) return std::nullopt;
  z_stream stream{};
  if (inflateInit2(&stream, -15) != Z_OK) return std::nullopt;
  std::string out(limit + 1, '\0');
  stream.next_in = in(bytes);
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  const int status = inflate(&stream, Z_FINISH);
  const std::size_t produced = stream.total_out;
  inflateEnd(&stream);
  // Z_STREAM_END: the stream ended cleanly (anything after it is ignored). Z_BUF_ERROR with a
  // full buffer: more output was waiting than the limit allows. Anything else (a corrupt
  // stream, or one cut short with room left in the buffer) is no stream at all.
  const bool ended = status == Z_STREAM_END;
  const bool full = produced == out.size();
  if (!(ended || (full && (status == Z_BUF_ERROR || status == Z_OK)))) return std::nullopt;
  if (produced == 0) return std::nullopt;
  out.resize(produced);
  return out;
}

}  // namespace kelvo::compression
