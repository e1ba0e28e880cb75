// Turning a passage or a question into a vector for meaning search, on the machine.
//
// `MemoryEmbedder` is the interface the memory engine uses: a model name, so that vectors of
// different models are never compared, and `embed`, which gives a unit-length vector of the
// model's one fixed dimension or nothing. Every embedder is safe to call from several
// threads: `HashingEmbedder` holds one lock around each embedding (a blank text returns at
// once without it); the sentence encoder shares its weights read-only and gives each thread
// its own working memory, so its calls run side by side.
//
// `HashingEmbedder` is our own deterministic model: signed feature hashing of folded words,
// their light stems, character 3- to 5-grams, word pairs, and character pairs of Han, Kana
// and Hangul runs. No weights are downloaded and nothing is random, so every process (the
// desktop program writing vectors and `kelvo-mcp` reading them) makes the same bytes for the
// same text. Its model name is a function of the algorithm revision and the dimension only;
// it never depends on the locale or the environment.
//
// `MemoryEmbedder::make` chooses the embedder of a program: the on-device sentence encoder
// when its weight file is there and valid, else `HashingEmbedder`.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvo {

class MemoryEmbedder;

// What loading the sentence encoder gave: the encoder, or nothing and why (a short phrase for
// the person reading the program's error output; empty when the program has no encoder at
// all, which is nothing to report).
struct EncoderLoad {
  std::shared_ptr<MemoryEmbedder> embedder;
  std::string reason;
};
using EncoderLoader = std::function<EncoderLoad()>;

// Tells, once, why the sentence encoder is not used: the first `report` writes one line to
// its sink, later ones nothing. Safe from any thread.
class EncoderFailureReport {
 public:
  using Sink = std::function<void(const std::string& line)>;
  explicit EncoderFailureReport(Sink sink) : sink_(std::move(sink)) {}
  EncoderFailureReport(const EncoderFailureReport&) = delete;
  EncoderFailureReport& operator=(const EncoderFailureReport&) = delete;

  void report(const std::string& reason);
  // The process's own report, whose sink is standard error.
  static EncoderFailureReport& process();

 private:
  Sink sink_;
  std::once_flag once_;
};

class MemoryEmbedder {
 public:
  virtual ~MemoryEmbedder() = default;
  // Names the model; changes whenever the vectors for a text would change.
  virtual const std::string& modelID() const = 0;
  // A unit vector for the first 1,000 characters of `text`, or nothing when they are blank or
  // cannot be embedded.
  virtual std::optional<std::vector<float>> embed(std::string_view text) = 0;

  // The embedder for texts in `language` (or the user's languages when absent): the sentence
  // encoder when `loadSentenceEncoder` gives one, else `HashingEmbedder`. The encoder serves
  // every language asked for, since English, which it understands, is always the last one
  // tried; the hashing embedder reads any script. Never nothing and never throws; an encoder
  // that cannot be loaded (a missing or damaged weight file) is reported once per process on
  // standard error.
  static std::shared_ptr<MemoryEmbedder> make(const std::optional<std::string>& language);
  // The same with the encoder's loader and the failure report given (tests).
  static std::shared_ptr<MemoryEmbedder> make(const std::optional<std::string>& language,
                                              const EncoderLoader& loader,
                                              EncoderFailureReport& failures);
};

// The sentence encoder this program is built with, loaded from its weight file. This is the
// one place where the encoder's own loader is called; a build without an encoder gives
// nothing and no reason.
EncoderLoad loadSentenceEncoder();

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
