// Reading the sentence encoder's weight file: the header, the checksum, the tensor directory
// and the vocabulary, all checked before anything is used.
//
// The file is built from the pinned pretrained model by models/make-weight-file.py; its
// layout is described there. Everything little-endian:
//   header (64 bytes): magic "KELVOSEN", u32 format version, u32 header bytes, u64 file
//     bytes, SHA-256 of every byte after the header, u32 tensor count, u32 piece count;
//   tensor directory: per tensor a NUL-padded name (48 bytes), u32 rows, u32 columns,
//     u64 offset, u64 float count;
//   vocabulary: per piece an f64 score, a u32 byte length and the piece's UTF-8 bytes;
//   tensors: float32, each on a 64-byte boundary.
//
// `parseSentenceEncoderFile` is a pure function over bytes the caller keeps alive (a mapped
// file); the views it returns point into them. Safe from any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kelvo {

struct SentenceEncoderTensor {
  const float* data = nullptr;
  std::size_t rows = 0;
  std::size_t columns = 0;
};

struct SentenceEncoderPiece {
  std::string_view text;  // UTF-8, never empty
  double score = 0;
};

// The tensors the forward pass reads, in file order.
enum class EncoderTensor : std::size_t {
  embeddings,
  timing,
  l0LnScale,
  l0LnBias,
  l0ResidualKernel,
  l0ResidualBias,
  l0QkvKernel,
  l0QkvBias,
  l0OutKernel,
  l0OutBias,
  l0FfnLnScale,
  l0FfnLnBias,
  l0Conv1Kernel,
  l0Conv1Bias,
  l0Conv2Kernel,
  l0Conv2Bias,
  l1LnScale,
  l1LnBias,
  l1QkvKernel,
  l1QkvBias,
  l1OutKernel,
  l1OutBias,
  l1FfnLnScale,
  l1FfnLnBias,
  l1Conv1Kernel,
  l1Conv1Bias,
  l1Conv2Kernel,
  l1Conv2Bias,
  hiddenKernel,
  hiddenBias,
  count
};

struct SentenceEncoderWeights {
  std::array<SentenceEncoderTensor, static_cast<std::size_t>(EncoderTensor::count)> tensors;
  std::vector<SentenceEncoderPiece> pieces;

  const SentenceEncoderTensor& operator[](EncoderTensor t) const {
    return tensors[static_cast<std::size_t>(t)];
  }
};

namespace sentence_encoder_file {

inline constexpr std::uint32_t formatVersion = 1;
inline constexpr std::size_t headerBytes = 64;
inline constexpr std::uint64_t maxFileBytes = 256ull << 20;

// The weights, or a one-line English reason why the bytes are not a usable weight file
// (too short, another format or version, a checksum mismatch, a tensor of the wrong name or
// shape or outside the file, a malformed vocabulary). `checkDigest` false skips only the
// checksum (the fuzz target uses it to reach the structure behind it).
std::variant<SentenceEncoderWeights, std::string> parse(std::string_view bytes,
                                                        bool checkDigest = true);

}  // namespace sentence_encoder_file
}  // namespace kelvo
