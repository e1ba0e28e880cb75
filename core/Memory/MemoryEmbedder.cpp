#include "Memory/MemoryEmbedder.h"
#include "Memory/SentenceEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>

#include "Memory/MemoryChunker.h"
#include "Memory/MemoryQuery.h"
#include "Memory/MemoryText.h"
#include "Memory/SentenceEncoder.h"
#include "Platform/Hash.h"
#include "Platform/Text.h"

namespace kelvo {
namespace {

// Feature weights. Changing any of them changes the vectors: raise `revision` with them.
constexpr double kWordWeight = 1.0;
constexpr double kStemWeight = 0.7;
constexpr double kGramBudget = 0.6;  // shared by all character n-grams of one word
constexpr double kPairWeight = 0.5;
constexpr double kIdeographPairWeight = 1.0;
constexpr double kIdeographWeight = 0.3;

// Han, Kana and Hangul are written without spaces between words: their runs are embedded
// as overlapping character pairs rather than as one long "word".
bool isIdeographic(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) ||  // Hiragana, Katakana
         (c >= 0x31F0 && c <= 0x31FF) ||  // Katakana extensions
         (c >= 0x3400 && c <= 0x4DBF) ||  // Han extension A
         (c >= 0x4E00 && c <= 0x9FFF) ||  // Han
         (c >= 0xF900 && c <= 0xFAFF) ||  // Han compatibility
         (c >= 0xFF66 && c <= 0xFF9F) ||  // half-width Katakana
         (c >= 0x1100 && c <= 0x11FF) ||  // Hangul Jamo
         (c >= 0x3130 && c <= 0x318F) ||  // Hangul compatibility Jamo
         (c >= 0xAC00 && c <= 0xD7AF) ||  // Hangul syllables
         (c >= 0x20000 && c <= 0x3FFFF);  // Han supplementary planes
}

struct Token {
  std::u32string text;
  bool ideographic = false;
};

std::vector<Token> tokenize(std::string_view folded) {
  std::vector<Token> out;
  Token current;
  auto flush = [&] {
    if (!current.text.empty()) out.push_back(std::move(current));
    current = Token{};
  };
  std::size_t offset = 0;
  while (offset < folded.size()) {
    const char32_t c = text::nextCodePoint(folded, offset);
    if (!text::isLetterMarkOrNumber(c)) {
      flush();
      continue;
    }
    const bool ideographic = isIdeographic(c);
    if (!current.text.empty() && current.ideographic != ideographic) flush();
    current.ideographic = ideographic;
    current.text += c;
  }
  flush();
  return out;
}

bool isAsciiLetters(const std::string& word) {
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// A light English suffix stripper: plural and verb endings only, so that "invoices",
// "invoiced" and "invoice" meet. Other scripts are left to the character n-grams.
std::string lightStem(const std::string& w) {
  if (w.size() < 4 || !isAsciiLetters(w)) return w;
  auto ends = [&](std::string_view s) { return w.ends_with(s); };
  const std::size_t n = w.size();
  if (n >= 5 && ends("ies")) return w.substr(0, n - 3) + "y";
  if (ends("sses")) return w.substr(0, n - 2);
  if (n >= 5 && (ends("xes") || ends("ches") || ends("shes") || ends("zes"))) {
    return w.substr(0, n - 2);
  }
  if (n >= 6 && ends("ing")) return w.substr(0, n - 3);
  if (n >= 5 && ends("ed")) return w.substr(0, n - 2);
  if (ends("s") && !ends("ss") && !ends("us") && !ends("is")) return w.substr(0, n - 1);
  return w;
}

// Collects weighted features by their hash, then folds them into the vector. A feature seen
// k times counts 1 + ln k times its mean weight, so that a word repeated all over a page does
// not drown the rest. Features are visited in hash order, so the float sums, and with them
// the bytes, are the same in every process.
class Accumulator {
 public:
  explicit Accumulator(std::size_t dimension) : dimension_(dimension) {}

  void add(std::string_view kind, std::string_view feature, double weight) {
    std::string key;
    key.reserve(kind.size() + feature.size() + 1);
    key += kind;
    key += '|';
    key += feature;
    // FNV-1a spreads its entropy poorly over the low bits; a final mix fixes that.
    std::uint64_t h = hash::fnv1a64(key);
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 33;
    Seen& seen = features_[h];
    seen.weight += weight;
    seen.count += 1;
  }

  std::optional<std::vector<float>> vector() const {
    std::vector<double> sums(dimension_, 0.0);
    for (const auto& [h, seen] : features_) {
      const double weight = seen.weight / seen.count * (1 + std::log(seen.count));
      sums[static_cast<std::size_t>(h % dimension_)] += (h >> 63) ? -weight : weight;
    }
    std::vector<float> floats(dimension_);
    for (std::size_t i = 0; i < dimension_; ++i) floats[i] = static_cast<float>(sums[i]);
    return MemoryVector::normalized(floats);
  }

 private:
  struct Seen {
    double weight = 0;
    double count = 0;
  };
  std::size_t dimension_;
  std::map<std::uint64_t, Seen> features_;
};

void addWord(Accumulator& acc, const std::string& word, const std::u32string& codePoints) {
  acc.add("w", word, kWordWeight);
  const std::string stem = lightStem(word);
  if (stem != word) acc.add("w", stem, kStemWeight);
  const bool numeric = std::all_of(codePoints.begin(), codePoints.end(), text::isNumber);
  if (numeric || codePoints.size() < 3) return;
  std::u32string marked = U"<" + codePoints + U">";
  std::size_t grams = 0;
  for (std::size_t n = 3; n <= 5; ++n) grams += marked.size() >= n ? marked.size() - n + 1 : 0;
  const double weight = kGramBudget / std::sqrt(static_cast<double>(grams));
  for (std::size_t n = 3; n <= 5; ++n) {
    for (std::size_t i = 0; i + n <= marked.size(); ++i) {
      acc.add("g", text::fromCodePoints(std::u32string_view(marked).substr(i, n)), weight);
    }
  }
}

}  // namespace

// ---- Choosing the embedder ----

void EncoderFailureReport::report(const std::string& reason) {
  std::call_once(once_, [&] {
    if (sink_) sink_("kelvo: memory searches by hashed words, not by meaning: " + reason);
  });
}

EncoderFailureReport& EncoderFailureReport::process() {
  static EncoderFailureReport report([](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
  });
  return report;
}

EncoderLoad loadSentenceEncoder() {
  auto loaded = SentenceEncoderEmbedder::loadInstalled();
  return {std::move(loaded.encoder), std::move(loaded.reason)};
}

std::shared_ptr<MemoryEmbedder> MemoryEmbedder::make(const std::optional<std::string>& language) {
  return make(language, loadSentenceEncoder, EncoderFailureReport::process());
}

std::shared_ptr<MemoryEmbedder> MemoryEmbedder::make(const std::optional<std::string>& language,
                                                     const EncoderLoader& loader,
                                                     EncoderFailureReport& failures) {
  // Every candidate language ends with English, which the encoder understands, so the
  // language never rules it out.
  (void)language;
  EncoderLoad load;
  try {
    if (loader) load = loader();
  } catch (const std::exception& e) {
    load = {nullptr, std::string("the sentence encoder could not be loaded (") + e.what() + ")"};
  } catch (...) {
    load = {nullptr, "the sentence encoder could not be loaded"};
  }
  if (load.embedder) return load.embedder;
  if (!load.reason.empty()) failures.report(load.reason);
  return std::make_shared<HashingEmbedder>();
}

std::string hashingModelID(std::size_t dimension) {
  return "kelvo-hash-r" + std::to_string(HashingEmbedder::revision) + "-d" +
         std::to_string(dimension);
}

HashingEmbedder::HashingEmbedder(std::size_t dimension)
    : dimension_(std::clamp<std::size_t>(dimension, 16, MemoryVector::maxBytes / 4)),
      modelID_(hashingModelID(dimension_)) {}

std::optional<std::vector<float>> HashingEmbedder::embed(std::string_view input) {
  const std::string_view text =
      text::trimWhitespaceAndNewlines(text::graphemePrefix(input, maxCharacters));
  if (text.empty()) return std::nullopt;
  std::lock_guard guard(lock_);

  Accumulator acc(dimension_);
  std::string previous;  // the last content word, for word pairs
  for (const Token& token : tokenize(MemoryText::fold(text))) {
    const std::string word = text::fromCodePoints(token.text);
    if (token.ideographic) {
      previous.clear();
      if (token.text.size() == 1) acc.add("c", word, kIdeographPairWeight);
      for (std::size_t i = 0; i < token.text.size(); ++i) {
        acc.add("c", text::fromCodePoints(token.text.substr(i, 1)), kIdeographWeight);
        if (i + 1 < token.text.size()) {
          acc.add("c", text::fromCodePoints(token.text.substr(i, 2)), kIdeographPairWeight);
        }
      }
      continue;
    }
    if (MemoryQueryParser::isStopword(word)) continue;
    addWord(acc, word, token.text);
    if (!previous.empty()) acc.add("p", previous + " " + word, kPairWeight);
    previous = word;
  }
  return acc.vector();
}

}  // namespace kelvo
