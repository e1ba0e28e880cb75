// Turning a passage or a question into a vector for meaning search, on the machine.
//
// `MemoryEmbedder` is the interface the memory engine uses: a model name, so that vectors of
// different models are never compared, and `embed`, which gives a unit-length vector of the
// model's one fixed dimension or nothing. Every embedder is safe to call from several
// threads: it holds one lock around each embedding, so calls on one embedder run one at a
// time; a blank text returns at once without the lock.
//
// `HashingEmbedder` is our own deterministic model: signed feature hashing of folded words,
// their light stems, character 3- to 5-grams, word pairs, and character pairs of Han, Kana
// and Hangul runs. No weights are downloaded and nothing is random, so every process (the
// desktop program writing vectors and `kelvo-mcp` reading them) makes the same bytes for the
// same text. Its model name is a function of the algorithm revision and the dimension only;
// it never depends on the locale or the environment.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvo {

class MemoryEmbedder {
 public:
  virtual ~MemoryEmbedder() = default;
  // Names the model; changes whenever the vectors for a text would change.
  virtual const std::string& modelID() const = 0;
  // A unit vector for the first 1,000 characters of `text`, or nothing when they are blank or
  // cannot be embedded.
  virtual std::optional<std::vector<float>> embed(std::string_view text) = 0;
};

class HashingEmbedder final : public MemoryEmbedder {
 public:
  static constexpr int revision = 1;
  static constexpr std::size_t defaultDimension = 384;
  static constexpr std::size_t maxCharacters = 1000;

  // `dimension` of at least 16 and at most 16,384 (clamped into that range).
  explicit HashingEmbedder(std::size_t dimension = defaultDimension);
  HashingEmbedder(const HashingEmbedder&) = delete;
  HashingEmbedder& operator=(const HashingEmbedder&) = delete;

  const std::string& modelID() const override { return modelID_; }
  std::optional<std::vector<float>> embed(std::string_view text) override;

  std::size_t dimension() const { return dimension_; }

 private:
  std::size_t dimension_;
  std::string modelID_;
  std::mutex lock_;
};

// "kelvo-hash-r<revision>-d<dimension>".
std::string hashingModelID(std::size_t dimension);

}  // namespace kelvo
