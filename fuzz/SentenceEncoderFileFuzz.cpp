// Feeds arbitrary bytes to the sentence encoder's weight-file reader, as a damaged or foreign
// file beside the program would reach it. The checksum is skipped on a second pass so that the
// directory and vocabulary checks behind it are reached too. Nothing may crash, and weights it
// accepts must lie inside the bytes; a tokenizer built from an accepted vocabulary must split
// a text without fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <variant>
#include <vector>

#include "Memory/SentenceEncoder.h"
#include "Memory/SentenceEncoderFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kelvo;
  // A mapped file starts on a page: give the reader aligned bytes as the mapping would.
  std::vector<std::uint64_t> aligned((size + 7) / 8);
  if (size > 0) std::memcpy(aligned.data(), data, size);
  const std::string_view bytes(reinterpret_cast<const char*>(aligned.data()), size);
  for (const bool checkDigest : {true, false}) {
    auto parsed = sentence_encoder_file::parse(bytes, checkDigest);
    if (const auto* reason = std::get_if<std::string>(&parsed)) {
      if (reason->empty() || reason->find('\n') != std::string::npos) std::abort();
      continue;
    }
    const auto& weights = std::get<SentenceEncoderWeights>(parsed);
    const char* begin = bytes.data();
    const char* end = begin + bytes.size();
    for (const SentenceEncoderTensor& t : weights.tensors) {
      const char* p = reinterpret_cast<const char*>(t.data);
      if (p < begin || p > end || t.rows * t.columns > std::size_t(end - p) / sizeof(float)) {
        std::abort();
      }
    }
    for (const SentenceEncoderPiece& piece : weights.pieces) {
      if (piece.text.empty() || piece.text.data() < begin ||
          piece.text.data() + piece.text.size() > end) {
        std::abort();
      }
    }
    const SentencePieceTokenizer tokenizer(weights.pieces);
    for (const std::int32_t id : tokenizer.encode("Hello wörld 😀 12:30")) {
      if (id < 0 || std::size_t(id) >= weights.pieces.size()) std::abort();
    }
  }
  return 0;
}
