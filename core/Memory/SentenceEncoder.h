// The on-device sentence encoder: a pretrained English transformer (a SentencePiece-style
// vocabulary of 8,000 pieces, a 256-wide embedding, two transformer layers, mean pooling and
// a 512-dimensional output) run on the CPU from its own weight file, with the matrix
// products through OpenBLAS. It understands English by meaning; other scripts reach it only
// as unknown pieces.
//
// `SentencePieceTokenizer` splits a text into the model's pieces exactly as the model's own
// tokenizer does: NFKC, spaces to "▁" with one more in front, the best-scoring split by
// Viterbi over the pieces' scores, a character no piece starts with as the unknown piece, and
// runs of unknown pieces merged into one.
//
// `SentenceEncoderEmbedder` adopts `MemoryEmbedder`. The weights are mapped read-only and
// shared; each thread works in memory of its own, so calls may run on several threads at once
// without a lock. OpenBLAS runs single-threaded, so the same text gives the same bytes in
// every run, on every thread and under every locale.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Memory/MemoryEmbedder.h"
#include "Memory/SentenceEncoderFile.h"
#include "Platform/MappedFile.h"

namespace kelvo {

class SentencePieceTokenizer {
 public:
  // The first six pieces are reserved (unknown, start, end …): they are never matched.
  static constexpr std::size_t reservedPieces = 6;
  static constexpr std::int32_t unknownID = 0;

  explicit SentencePieceTokenizer(const std::vector<SentenceEncoderPiece>& pieces);
  SentencePieceTokenizer(const SentencePieceTokenizer&) = delete;
  SentencePieceTokenizer& operator=(const SentencePieceTokenizer&) = delete;

  // The piece ids of `text` as given (no case mapping, no trimming); ill-formed UTF-8 reads as
  // U+FFFD. The empty text gives no pieces.
  std::vector<std::int32_t> encode(std::string_view text) const;

 private:
  std::vector<std::u32string> pieces_;  // by id; the map's keys point into these
  std::vector<double> scores_;
  std::vector<std::size_t> utf16Lengths_;
  std::unordered_map<std::u32string_view, std::int32_t> ids_;
  std::size_t longest_ = 0;
};

class SentenceEncoderEmbedder final : public MemoryEmbedder {
 public:
  static constexpr std::size_t dimension = 512;
  static constexpr std::size_t maxTokens = 128;  // the model reads no further
  static constexpr std::size_t maxCharacters = 1000;
  static constexpr std::string_view fileName = "use-lite-en-r1-d512.kelvo-model";
  static constexpr std::string_view modelName = "use-lite-en-r1-d512";

  // An encoder, or nothing and a one-line reason (missing, unreadable or damaged file).
  struct Loaded {
    std::unique_ptr<SentenceEncoderEmbedder> encoder;
    std::string reason;
  };

  // Maps and checks the weight file at `path`.
  static Loaded load(const std::string& path);
  // The weight file in `modelDir` when that is given (KELVO_MODEL_DIR); otherwise the first
  // of `candidateDirectories(executablePath)` that holds one.
  static Loaded loadFrom(const std::optional<std::string>& modelDir,
                         const std::optional<std::string>& executablePath);
  // The same with KELVO_MODEL_DIR and this process's executable.
  static Loaded loadInstalled();
  // Beside the program: `share/kelvo` in its folder (the build tree), one level up (an
  // installed `bin`) and two levels up (an installed `libexec/kelvo`, the build's test tools).
  static std::vector<std::string> candidateDirectories(const std::string& executablePath);

  SentenceEncoderEmbedder(const SentenceEncoderEmbedder&) = delete;
  SentenceEncoderEmbedder& operator=(const SentenceEncoderEmbedder&) = delete;

  const std::string& modelID() const override { return modelID_; }
  // The first 1,000 characters, trimmed and lower-cased, through `encode`; nothing for a blank
  // text.
  std::optional<std::vector<float>> embed(std::string_view text) override;

  // The model on `text` as given: the piece ids, and the model's 512 outputs (of unit length,
  // up to float precision). Pieces past the 128th are not read.
  std::vector<std::int32_t> tokenize(std::string_view text) const {
    return tokenizer_.encode(text);
  }
  std::vector<float> encode(std::string_view text) const;
  std::vector<float> encodeTokens(const std::vector<std::int32_t>& ids) const;

 private:
  SentenceEncoderEmbedder(files::MappedFile file, SentenceEncoderWeights weights);

  files::MappedFile file_;
  SentenceEncoderWeights weights_;
  SentencePieceTokenizer tokenizer_;
  std::vector<float> timing_;  // maxTokens × 256
  std::string modelID_{modelName};
};

}  // namespace kelvo
