/*
 * Checks the bytes of a weight file and returns its tensors and vocabulary. The floats are not
 * copied: each tensor points into `bytes`, which must stay in place for as long as the weights are
 * used. `parse` goes from front to back through the header, the optional digest, the tensor
 * directory and the vocabulary, which follows the directory and must end by the first tensor. Size
 * checks come before the reads that depend on them, so their order matters, and the first failure
 * ends the parse with a one-line reason.
 */
#include "Memory/SentenceEncoderFile.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "Platform/Hash.h"
#include "Platform/Utf8.h"

namespace kelvo::sentence_encoder_file {
namespace {

static_assert(std::endian::native == std::endian::little,
              "the weight file is little-endian and mapped as it is");

constexpr std::string_view kMagic = "KELVOSEN";
constexpr std::size_t kNameBytes = 48;
// After the name come rows and columns (4 bytes each), then offset and count (8 each): 48 + 24 =
// 72 bytes.
constexpr std::size_t kEntryBytes = kNameBytes + 24;
constexpr std::size_t kAlign = 64;
constexpr std::size_t kMaxPieces = 1'000'000;
constexpr std::size_t kMaxPieceBytes = 256;

struct Expected {
  std::string_view name;
  std::size_t rows;
  std::size_t columns;
};

// The file's tensors, in order, with the shapes the forward pass is written for.
constexpr Expected kTensors[] = {
    {"embeddings", 8002, 256},
    {"timing", 1, 128},
    {"l0.ln.scale", 1, 256},
    {"l0.ln.bias", 1, 256},
    {"l0.residual.kernel", 256, 512},
    {"l0.residual.bias", 1, 512},
    {"l0.qkv.kernel", 256, 768},
    {"l0.qkv.bias", 1, 768},
    {"l0.out.kernel", 256, 512},
    {"l0.out.bias", 1, 512},
    {"l0.ffn.ln.scale", 1, 512},
    {"l0.ffn.ln.bias", 1, 512},
    {"l0.ffn.conv1.kernel", 512, 1536},
    {"l0.ffn.conv1.bias", 1, 1536},
    {"l0.ffn.conv2.kernel", 1536, 512},
    {"l0.ffn.conv2.bias", 1, 512},
    {"l1.ln.scale", 1, 512},
    {"l1.ln.bias", 1, 512},
    {"l1.qkv.kernel", 512, 1536},
    {"l1.qkv.bias", 1, 1536},
    {"l1.out.kernel", 512, 512},
    {"l1.out.bias", 1, 512},
    {"l1.ffn.ln.scale", 1, 512},
    {"l1.ffn.ln.bias", 1, 512},
    {"l1.ffn.conv1.kernel", 512, 1536},
    {"l1.ffn.conv1.bias", 1, 1536},
    {"l1.ffn.conv2.kernel", 1536, 512},
    {"l1.ffn.conv2.bias", 1, 512},
    {"hidden.kernel", 512, 512},
    {"hidden.bias", 1, 512},
};
// Compares the counts only. `parse` stores tensor i under the enum value i, so the order of table
// and enum must be kept equal by hand.
static_assert(std::size(kTensors) == static_cast<std::size_t>(EncoderTensor::count));

// Copies instead of casting, because a value may lie at any offset, such as a score after a piece
// of odd length. The caller must already have checked that the whole value lies inside `bytes`.
template <class T>
T read(std::string_view bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

}  // namespace

// With `checkDigest` false only the checksum is skipped; the checks of structure and bounds still
// run.
std::variant<SentenceEncoderWeights, std::string> parse(std::string_view bytes, bool checkDigest) {
  // Comes first because the header fields below are read without a size check of their own.
  if (bytes.size() < headerBytes) return std::string("the weight file is cut short");
  if (bytes.substr(0, kMagic.size()) != kMagic) {
    return std::string("the file is not a sentence encoder weight file");
  }
  if (read<std::uint32_t>(bytes, 8) != formatVersion) {
    return std::string("the weight file has another format version");
  }
  if (read<std::uint32_t>(bytes, 12) != headerBytes) {
    return std::string("the weight file's header is malformed");
  }
  if (read<std::uint64_t>(bytes, 16) != bytes.size()) {
    return std::string("the weight file is cut short or has bytes past its end");
  }
  if (checkDigest) {
    // Covers everything after the header. The 32 digest bytes at 24 end at 56, where the tensor
    // count begins.
    const hash::Digest digest = hash::sha256(bytes.substr(headerBytes));
    if (std::memcmp(digest.data(), bytes.data() + 24, digest.size()) != 0) {
      return std::string("the weight file's checksum does not match its contents");
    }
  }
  const std::uint32_t tensorCount = read<std::uint32_t>(bytes, 56);
  const std::uint32_t pieceCount = read<std::uint32_t>(bytes, 60);
  if (tensorCount != std::size(kTensors)) {
    return std::string("the weight file holds another set of tensors");
  }
  // The first six pieces are reserved in the tokenizer, so six or fewer would leave nothing to
  // match.
  if (pieceCount <= 6 || pieceCount > kMaxPieces) {
    return std::string("the weight file's vocabulary has a wrong size");
  }

  SentenceEncoderWeights weights;
  std::size_t at = headerBytes;
  // 30 entries of 72 bytes make 2,160 bytes.
  const std::size_t directoryEnd = at + tensorCount * kEntryBytes;
  if (directoryEnd > bytes.size()) return std::string("the weight file is cut short");
  // Starts at the end of the file and is lowered to the smallest tensor offset, which then is the
  // limit for the vocabulary.
  std::size_t firstTensor = bytes.size();
  for (std::size_t i = 0; i < tensorCount; ++i, at += kEntryBytes) {
    const Expected& expected = kTensors[i];
    std::string_view name = bytes.substr(at, kNameBytes);
    // A shorter name ends at its first zero byte; one that fills all 48 has none, and `find` then
    // returns `npos`, which keeps it whole.
    name = name.substr(0, name.find('\0'));
    const std::size_t rows = read<std::uint32_t>(bytes, at + kNameBytes);
    const std::size_t columns = read<std::uint32_t>(bytes, at + kNameBytes + 4);
    const std::uint64_t offset = read<std::uint64_t>(bytes, at + kNameBytes + 8);
    const std::uint64_t count = read<std::uint64_t>(bytes, at + kNameBytes + 16);
    if (name != expected.name || rows != expected.rows || columns != expected.columns ||
        count != rows * columns) {
      return "the weight file's tensor " + std::to_string(i) + " is not the expected one";
    }
    // The offset is checked against the size before the subtraction, which could otherwise wrap,
    // and dividing avoids an overflow that `count * sizeof(float)` could have. With 100 bytes
    // left, up to 25 floats fit.
    if (offset % kAlign != 0 || offset < directoryEnd || offset > bytes.size() ||
        count > (bytes.size() - offset) / sizeof(float)) {
      return "the weight file's tensor " + std::string(expected.name) + " lies outside it";
    }
    const char* data = bytes.data() + offset;
    // An offset that is a multiple of 64 aligns the data only if the buffer itself starts aligned,
    // which a caller's buffer need not.
    if (reinterpret_cast<std::uintptr_t>(data) % alignof(float) != 0) {
      return std::string("the weight file is not aligned in memory");
    }
    weights.tensors[i] = {reinterpret_cast<const float*>(data), rows, columns};
    firstTensor = std::min<std::size_t>(firstTensor, offset);
  }

  weights.pieces.reserve(pieceCount);
  for (std::size_t i = 0; i < pieceCount; ++i) {
    // This cannot wrap: `at` starts at the directory's end, which no tensor precedes, and the
    // length check below keeps it from passing `firstTensor`. The 12 bytes are the score (8) and
    // the length (4).
    if (firstTensor - at < 12) return std::string("the weight file's vocabulary is cut short");
    const double score = read<double>(bytes, at);
    const std::size_t length = read<std::uint32_t>(bytes, at + 8);
    at += 12;
    // A NaN score would break the comparisons that choose the best split, and an empty piece would
    // cover no symbol.
    if (!std::isfinite(score) || length == 0 || length > kMaxPieceBytes ||
        length > firstTensor - at) {
      return "the weight file's vocabulary piece " + std::to_string(i) + " is malformed";
    }
    const std::string_view text = bytes.substr(at, length);
    if (!utf8::isValid(text)) {
      return "the weight file's vocabulary piece " + std::to_string(i) + " is not UTF-8";
    }
    weights.pieces.push_back({text, score});
    at += length;
  }
  // A piece's id is its row in the embeddings, so with 8,002 rows there may be at most 8,002
  // pieces.
  if (pieceCount > weights[EncoderTensor::embeddings].rows) {
    return std::string("the weight file's vocabulary is larger than its embeddings");
  }
  return weights;
}

}  // namespace kelvo::sentence_encoder_file
