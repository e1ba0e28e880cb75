/*
 * Turns a text into a vector of 512 floats on the CPU. `embed` cuts, trims and lower-cases the
 * text and passes it to `encode`, which runs the tokenizer and then `encodeTokens`: embedding rows
 * with a position signal, two transformer layers, the mean over the positions, a dense layer with
 * tanh, and scaling to unit length. The tokenizer's tables, the weights and the position signal
 * are set up once at construction and only read afterwards. `load` constructs an encoder once its
 * file has parsed and OpenBLAS is set to one thread; `loadFrom` and `loadInstalled` choose the
 * path for it.
 */
#include "Memory/SentenceEncoder.h"

#include <cblas.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

#include "Memory/MemoryChunker.h"
#include "Platform/Files.h"
#include "Platform/Process.h"
#include "Platform/Text.h"
#include "Platform/Utf8.h"

namespace kelvo {
namespace {

constexpr char32_t kWordMarker = U'\u2581';

// The model's own normalisation: NFKC, then every space (U+0020 only, after NFKC) becomes the
// word marker, and a non-empty text gets one marker in front.
std::u32string normalizedSymbols(std::string_view text) {
  icu::UnicodeString source;
  std::size_t offset = 0;
  while (offset < text.size()) source.append(static_cast<UChar32>(utf8::next(text, offset)));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  // Starts as the raw text and falls back to it, so a failure inside ICU gives unnormalised
  // symbols rather than an error or an empty result.
  icu::UnicodeString normalized = source;
  if (U_SUCCESS(status)) normalized = nfkc->normalize(source, status);
  if (U_FAILURE(status)) normalized = source;
  std::u32string out;
  if (normalized.isEmpty()) return out;
  // "a b" becomes "▁a▁b"; a text that begins with a space of its own gets two markers.
  out.push_back(kWordMarker);
  for (int32_t i = 0; i < normalized.length();) {
    const UChar32 c = normalized.char32At(i);
    out.push_back(c == U' ' ? kWordMarker : static_cast<char32_t>(c));
    // ICU strings are UTF-16, so a code point above U+FFFF moves the index by two; a step of one
    // would read its second half as another symbol.
    i += U16_LENGTH(c);
  }
  return out;
}

}  // namespace

// Fills three tables indexed by piece id, reserved pieces included so that ids and positions
// agree, and then the lookup map that `encode` matches against.
SentencePieceTokenizer::SentencePieceTokenizer(const std::vector<SentenceEncoderPiece>& pieces) {
  pieces_.reserve(pieces.size());  // no reallocation: the map's keys point into these
  for (const SentenceEncoderPiece& piece : pieces) {
    std::u32string symbols;
    std::size_t offset = 0;
    std::size_t utf16 = 0;
    while (offset < piece.text.size()) {
      const char32_t c = utf8::next(piece.text, offset);
      symbols.push_back(c);
      utf16 += c > 0xFFFF ? 2 : 1;
    }
    pieces_.push_back(std::move(symbols));
    scores_.push_back(piece.score);
    utf16Lengths_.push_back(utf16);
  }
  // Runs only after the last `push_back`, because the keys are views into `pieces_`. Starting at 6
  // keeps a text that spells out a reserved piece from matching it.
  for (std::size_t id = reservedPieces; id < pieces_.size(); ++id) {
    // A piece listed twice keeps its last id and score, as the model's trie does.
    ids_[pieces_[id]] = static_cast<std::int32_t>(id);
    // Bounds the match loop in `encode`: no longer run of symbols can be a key.
    longest_ = std::max(longest_, pieces_[id].size());
  }
}

// Goes forwards to find, for each position, the last piece of the best split ending there, then
// backwards from the end to read the pieces off. For an empty text n is 0, so both walks do
// nothing and the result is empty.
std::vector<std::int32_t> SentencePieceTokenizer::encode(std::string_view text) const {
  const std::u32string symbols = normalizedSymbols(text);
  const std::size_t n = symbols.size();
  struct Arc {
    std::size_t length;
    double score;
    std::int32_t id;
  };
  // Arcs ending at each position, by ascending start: the order the best split is chosen in.
  std::vector<std::vector<Arc>> ending(n + 1);
  const std::u32string_view all(symbols);
  for (std::size_t start = 0; start < n; ++start) {
    bool matched = false;
    for (std::size_t length = 1; length <= longest_ && start + length <= n; ++length) {
      const auto it = ids_.find(all.substr(start, length));
      if (it == ids_.end()) continue;
      ending[start + length].push_back(
          {length, scores_[static_cast<std::size_t>(it->second)], it->second});
      matched = true;
    }
    // A symbol at which no piece starts is stepped over by a one-symbol arc of score 0 to the
    // unknown piece.
    if (!matched) ending[start + 1].push_back({1, 0.0, unknownID});
  }
  // The model's tokenizer treats a best score of exactly 0 as "none yet" and lets a later arc
  // of equal score win; both are kept so that the split is the same.
  std::vector<double> best(n + 1, 0.0);
  // A position where no arc ends keeps the unknown piece.
  std::vector<std::int32_t> words(n + 1, unknownID);
  for (std::size_t end = 0; end <= n; ++end) {
    for (const Arc& arc : ending[end]) {
      const double score = arc.score + best[end - arc.length];
      // With a tie the later start wins, so the last piece is the shorter one: an arc of -5 from
      // position 0 loses to an arc of -2 from position 1 whose best is -3, as -2 + -3 >= -5. The
      // order in which the arcs were gathered therefore affects the ids.
      if (best[end] == 0 || score >= best[end]) {
        best[end] = score;
        words[end] = arc.id;
      }
    }
  }
  // Walked back by each piece's length in UTF-16 units, as the model's tokenizer walks.
  std::vector<std::int32_t> reversed;
  // The index is signed because a step can be longer than what is left: a piece of one symbol
  // above U+FFFF counts 2, so from position 1 the walk goes to -1 and ends instead of wrapping
  // round.
  for (std::ptrdiff_t at = static_cast<std::ptrdiff_t>(n); at > 0;) {
    const std::int32_t id = words[static_cast<std::size_t>(at)];
    reversed.push_back(id);
    at -= static_cast<std::ptrdiff_t>(utf16Lengths_[static_cast<std::size_t>(id)]);
    // A piece of length 0 would leave `at` where it is and the loop would never end.
    if (utf16Lengths_[static_cast<std::size_t>(id)] == 0) break;
  }
  std::vector<std::int32_t> out;
  bool previousUnknown = false;
  for (const std::int32_t id : reversed) {
    // Ids 0 0 7 0 become 0 7 0: only neighbouring unknowns merge. The result is the same in either
    // direction, so this can run before the reversal.
    if (!(previousUnknown && id == unknownID)) out.push_back(id);
    previousUnknown = id == unknownID;
  }
  std::reverse(out.begin(), out.end());
  return out;
}

// ---- the forward pass ---------------------------------------------------------------------
namespace {

using T = EncoderTensor;

// out[rows × n] = in[rows × k] · w[k × n] + bias (+ residual, when given).
void dense(const float* in, std::size_t rows, const SentenceEncoderTensor& w,
           const SentenceEncoderTensor& bias, float* out) {
  const std::size_t n = w.columns;
  // The bias goes into `out` first, and the product is added on top of it (the second 1.0f, beta).
  // `out` must therefore not overlap `in`, which would be overwritten before it is read.
  for (std::size_t r = 0; r < rows; ++r) std::copy_n(bias.data, n, out + r * n);
  cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(rows),
              static_cast<int>(n), static_cast<int>(w.rows), 1.0f, in, static_cast<int>(w.rows),
              w.data, static_cast<int>(n), 1.0f, out, static_cast<int>(n));
}

// Normalises each row on its own to mean 0 and variance 1, then applies the learned scale and
// bias. A row of 1 and 3 has mean 2 and variance 1, so it becomes about -1 and 1 before scale and
// bias.
void layerNorm(const float* in, std::size_t rows, const SentenceEncoderTensor& scale,
               const SentenceEncoderTensor& bias, float* out) {
  const std::size_t width = scale.columns;
  // Keeps the division finite for a row whose values are all equal, where the variance is 0.
  constexpr float kEpsilon = 1e-6f;
  for (std::size_t r = 0; r < rows; ++r) {
    const float* x = in + r * width;
    float* y = out + r * width;
    float sum = 0;
    for (std::size_t i = 0; i < width; ++i) sum += x[i];
    const float mean = sum / static_cast<float>(width);
    float squares = 0;
    for (std::size_t i = 0; i < width; ++i) squares += (x[i] - mean) * (x[i] - mean);
    const float inverse = 1.0f / std::sqrt(squares / static_cast<float>(width) + kEpsilon);
    for (std::size_t i = 0; i < width; ++i) {
      y[i] = scale.data[i] * inverse * (x[i] - mean) + bias.data[i];
    }
  }
}

// The tensors of one layer by their index, so that one function serves both layers. The two
// residual entries must be set or left out together, since `transformerLayer` tests only the
// kernel.
struct LayerTensors {
  T lnScale, lnBias, qkvKernel, qkvBias, outKernel, outBias, ffnLnScale, ffnLnBias, conv1Kernel,
      conv1Bias, conv2Kernel, conv2Bias;
  std::optional<T> residualKernel, residualBias;
  std::size_t heads;
};

constexpr std::size_t kHeads = 4;

// Working memory of one forward pass. Each thread keeps its own between calls, so a call
// neither shares it nor pays for fresh pages (every buffer here is larger than the size from
// which the allocator maps and unmaps memory per request).
struct Scratch {
  std::vector<float> x, first, second, normed, qkv, attended, scores, a, residual, normedA, hidden;
};

// Only grows, so a buffer may be longer than the current call needs and still hold values of an
// earlier one. Code that uses these buffers must take its bounds from `rows`, not from `size()`,
// and write a part before reading it.
void fit(std::vector<float>& buffer, std::size_t size) {
  if (buffer.size() < size) buffer.resize(size);
}

// One transformer layer over `rows` positions: pre-norm attention and feed-forward, each
// with a residual connection. The first layer widens its 256-wide input to 512 for the
// residual through a dense projection. Writes rows × 512 floats to `out`.
void transformerLayer(const SentenceEncoderWeights& w, const LayerTensors& t, const float* x,
                      std::size_t rows, Scratch& s, std::vector<float>& out) {
  const std::size_t width = w[t.lnScale].columns;
  // 256 / 4 = 64 in the first layer and 512 / 4 = 128 in the second.
  const std::size_t headWidth = width / t.heads;
  constexpr std::size_t kOut = 512;
  const std::size_t inner = w[t.conv1Kernel].columns;
  fit(s.normed, rows * width);
  fit(s.qkv, rows * 3 * width);
  fit(s.attended, rows * width);
  fit(s.scores, rows * rows);
  fit(s.a, rows * kOut);
  fit(s.residual, rows * kOut);
  fit(s.normedA, rows * kOut);
  fit(s.hidden, rows * inner);
  fit(out, rows * kOut);

  layerNorm(x, rows, w[t.lnScale], w[t.lnBias], s.normed.data());
  dense(s.normed.data(), rows, w[t.qkvKernel], w[t.qkvBias], s.qkv.data());

  const float scale = 1.0f / std::sqrt(static_cast<float>(headWidth));
  // A row of `qkv` holds the queries of all heads, then the keys, then the values, `width` floats
  // each. With the full row as leading dimension, BLAS reads one head's columns in place: in the
  // first layer head 1 has its queries at 64, its keys at 320 and its values at 576 of 768.
  const int ld = static_cast<int>(3 * width);
  for (std::size_t h = 0; h < t.heads; ++h) {
    const float* q = s.qkv.data() + h * headWidth;
    const float* k = q + width;
    const float* v = q + 2 * width;
    // Every position's query against every position's key, giving rows × rows scores scaled by 1 /
    // sqrt(headWidth), which is 0.125 for a head of 64.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int>(rows),
                static_cast<int>(rows), static_cast<int>(headWidth), scale, q, ld, k, ld, 0.0f,
                s.scores.data(), static_cast<int>(rows));
    for (std::size_t r = 0; r < rows; ++r) {
      float* row = s.scores.data() + r * rows;
      // Subtracting the largest score does not change the softmax, but it makes the largest
      // exponent 0, so `exp` cannot overflow and the sum is at least about 1.
      const float top = *std::max_element(row, row + rows);
      float sum = 0;
      for (std::size_t c = 0; c < rows; ++c) sum += row[c] = std::exp(row[c] - top);
      for (std::size_t c = 0; c < rows; ++c) row[c] /= sum;
    }
    // Each head writes only its own columns of `attended`, so after the loop the heads lie side by
    // side in rows of `width` floats, as the output projection expects.
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, static_cast<int>(rows),
                static_cast<int>(headWidth), static_cast<int>(rows), 1.0f, s.scores.data(),
                static_cast<int>(rows), v, ld, 0.0f, s.attended.data() + h * headWidth,
                static_cast<int>(width));
  }

  float* a = s.a.data();
  dense(s.attended.data(), rows, w[t.outKernel], w[t.outBias], a);
  if (t.residualKernel) {
    dense(x, rows, w[*t.residualKernel], w[*t.residualBias], s.residual.data());
    for (std::size_t i = 0; i < rows * kOut; ++i) a[i] += s.residual[i];
  } else {
    // Without a projection the input is added as it is, so it must already be 512 wide, as the
    // first layer's output is.
    for (std::size_t i = 0; i < rows * kOut; ++i) a[i] += x[i];
  }

  layerNorm(a, rows, w[t.ffnLnScale], w[t.ffnLnBias], s.normedA.data());
  dense(s.normedA.data(), rows, w[t.conv1Kernel], w[t.conv1Bias], s.hidden.data());
  // ReLU between the two dense steps; it covers only this call's part of the buffer.
  for (std::size_t i = 0; i < rows * inner; ++i) s.hidden[i] = std::max(s.hidden[i], 0.0f);
  dense(s.hidden.data(), rows, w[t.conv2Kernel], w[t.conv2Bias], out.data());
  for (std::size_t i = 0; i < rows * kOut; ++i) out[i] += a[i];
}

// The entries are positional and nearly all of one type, so a swapped pair would still compile;
// they must keep the field order of `LayerTensors`.
constexpr LayerTensors kLayer0{
    T::l0LnScale,     T::l0LnBias,     T::l0QkvKernel,      T::l0QkvBias,      T::l0OutKernel,
    T::l0OutBias,     T::l0FfnLnScale, T::l0FfnLnBias,      T::l0Conv1Kernel,  T::l0Conv1Bias,
    T::l0Conv2Kernel, T::l0Conv2Bias,  T::l0ResidualKernel, T::l0ResidualBias, kHeads};
constexpr LayerTensors kLayer1{
    T::l1LnScale,     T::l1LnBias,     T::l1QkvKernel, T::l1QkvBias,     T::l1OutKernel,
    T::l1OutBias,     T::l1FfnLnScale, T::l1FfnLnBias, T::l1Conv1Kernel, T::l1Conv1Bias,
    T::l1Conv2Kernel, T::l1Conv2Bias,  std::nullopt,   std::nullopt,     kHeads};

// OpenBLAS may otherwise split a product over threads, and the order of the partial sums
// with it: one thread keeps every vector byte-identical.
void useOneBlasThread() {
  // The setting holds for the whole process, and is made once even when several threads load
  // encoders at the same time.
  static std::once_flag once;
  std::call_once(once, [] { openblas_set_num_threads(1); });
}

}  // namespace

// Uses at most the first 128 ids. With no ids the mean stays zero, and the result is the hidden
// layer's bias through tanh, scaled to unit length.
std::vector<float> SentenceEncoderEmbedder::encodeTokens(
    const std::vector<std::int32_t>& ids) const {
  const SentenceEncoderWeights& w = weights_;
  const std::size_t rows = std::min(ids.size(), maxTokens);
  const SentenceEncoderTensor& table = w[T::embeddings];
  const std::size_t width = table.columns;  // 256

  // Input: each piece's embedding twice plus the position signal (the graph adds the signal
  // to a copy of the embeddings and that sum to the embeddings again).
  thread_local Scratch s;
  fit(s.x, rows * width);
  for (std::size_t r = 0; r < rows; ++r) {
    std::size_t id = static_cast<std::size_t>(ids[r]);
    // One test covers both ends: a negative id has become a huge unsigned number by the cast and
    // fails it like an id past the table.
    if (id >= table.rows) id = SentencePieceTokenizer::unknownID;
    const float* e = table.data + id * width;
    const float* signal = timing_.data() + r * width;
    // The brackets keep the graph's order of additions; float addition is not associative, so
    // another grouping could change the last bits.
    for (std::size_t i = 0; i < width; ++i) s.x[r * width + i] = e[i] + (e[i] + signal[i]);
  }
  std::vector<float> pooled(dimension, 0.0f);
  if (rows > 0) {
    transformerLayer(w, kLayer0, s.x.data(), rows, s, s.first);
    transformerLayer(w, kLayer1, s.first.data(), rows, s, s.second);
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t i = 0; i < dimension; ++i) pooled[i] += s.second[r * dimension + i];
    }
    // There are no padding rows, so the mean is over the pieces actually read.
    for (float& value : pooled) value /= static_cast<float>(rows);
  }
  std::vector<float> out(dimension);
  dense(pooled.data(), 1, w[T::hiddenKernel], w[T::hiddenBias], out.data());
  float squares = 0;
  for (float& value : out) {
    value = std::tanh(value);
    squares += value * value;
  }
  // The floor keeps an all-zero output from dividing by zero; the factor is at most about
  // 1,000,000.
  const float inverse = 1.0f / std::sqrt(std::max(squares, 1e-12f));
  for (float& value : out) value *= inverse;
  return out;
}

std::vector<float> SentenceEncoderEmbedder::encode(std::string_view text) const {
  return encodeTokens(tokenizer_.encode(text));
}

std::optional<std::vector<float>> SentenceEncoderEmbedder::embed(std::string_view input) {
  // The cut comes before the trim, so leading blanks count towards the limit: ten of them leave at
  // most 990 characters of the rest.
  const std::string_view text =
      text::trimWhitespaceAndNewlines(text::graphemePrefix(input, maxCharacters));
  if (text.empty()) return std::nullopt;
  // The local `text` does not hide the namespace here: a name before `::` is looked up among
  // namespaces and types only.
  return MemoryVector::normalized(encode(text::lowercased(text)));
}

// ---- loading ------------------------------------------------------------------------------

SentenceEncoderEmbedder::SentenceEncoderEmbedder(files::MappedFile file,
                                                 SentenceEncoderWeights weights)
    : file_(std::move(file)), weights_(std::move(weights)), tokenizer_(weights_.pieces) {
  // The sinusoidal position signal of every position the model reads: sines of position ×
  // each inverse timescale, then cosines of the same.
  const SentenceEncoderTensor& timescales = weights_[T::timing];
  // 128, as `parse` requires of this tensor, so a row of the signal has 2 × 128 = 256 floats, the
  // width of the embedding row it is added to.
  const std::size_t half = timescales.columns;
  timing_.resize(maxTokens * 2 * half);
  for (std::size_t r = 0; r < maxTokens; ++r) {
    for (std::size_t i = 0; i < half; ++i) {
      // The product is taken in float and only then widened; sine and cosine are computed in
      // double and rounded once. Position 0 gives 128 zeros followed by 128 ones.
      const double angle = static_cast<float>(r) * timescales.data[i];
      timing_[r * 2 * half + i] = static_cast<float>(std::sin(angle));
      timing_[r * 2 * half + half + i] = static_cast<float>(std::cos(angle));
    }
  }
}

SentenceEncoderEmbedder::Loaded SentenceEncoderEmbedder::load(const std::string& path) {
  // Asked first so that a missing file gets a different reason from one that cannot be opened.
  const auto st = files::stat(path);
  if (!st) return {nullptr, "the sentence encoder's weight file is missing: " + path};
  std::optional<files::MappedFile> file =
      files::MappedFile::open(path, sentence_encoder_file::maxFileBytes);
  if (!file) return {nullptr, "the sentence encoder's weight file cannot be read: " + path};
  auto parsed = sentence_encoder_file::parse(file->bytes());
  if (auto* reason = std::get_if<std::string>(&parsed)) {
    return {nullptr, *reason + ": " + path};
  }
  // Done before the encoder exists, so that its first product already runs on one thread.
  useOneBlasThread();
  // The mapping moves into the encoder along with the weights, because the tensors point into its
  // bytes; this relies on a move leaving the mapped address unchanged. Plain `new` is used because
  // `make_unique` cannot reach the private constructor.
  return {std::unique_ptr<SentenceEncoderEmbedder>(new SentenceEncoderEmbedder(
              std::move(*file), std::move(std::get<SentenceEncoderWeights>(parsed)))),
          ""};
}

std::vector<std::string> SentenceEncoderEmbedder::candidateDirectories(
    const std::string& executablePath) {
  // "/opt/app/bin/kelvo" gives the folder "/opt/app/bin" and, as second candidate,
  // "/opt/app/bin/../share/kelvo". A path without a slash is taken as relative to the current
  // directory.
  const std::size_t slash = executablePath.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : executablePath.substr(0, slash);
  return {folder + "/share/kelvo", folder + "/../share/kelvo", folder + "/../../share/kelvo"};
}

SentenceEncoderEmbedder::Loaded SentenceEncoderEmbedder::loadFrom(
    const std::optional<std::string>& modelDir, const std::optional<std::string>& executablePath) {
  // A given directory is final: when the file is not in it, that is the reported reason and the
  // folders beside the program are not tried. An empty value counts as not given.
  if (modelDir && !modelDir->empty()) return load(files::join(*modelDir, fileName));
  if (!executablePath) {
    return {nullptr,
            "the sentence encoder's weight file cannot be found: the program's own "
            "path is unknown"};
  }
  const std::vector<std::string> folders = candidateDirectories(*executablePath);
  for (const std::string& folder : folders) {
    const std::string path = files::join(folder, fileName);
    // The first file that exists decides. If it is damaged, its reason is returned and later
    // folders are not searched.
    if (files::exists(path)) return load(path);
  }
  // Reached only when none of the folders holds the file; the reason names the first as the
  // example.
  return {nullptr, "the sentence encoder's weight file is missing beside the program: " +
                       files::join(folders.front(), fileName)};
}

SentenceEncoderEmbedder::Loaded SentenceEncoderEmbedder::loadInstalled() {
  const char* dir = std::getenv("KELVO_MODEL_DIR");
  // An unset variable becomes no directory, which `loadFrom` treats like an empty one.
  return loadFrom(dir ? std::optional<std::string>(dir) : std::nullopt, process::executablePath());
}

}  // namespace kelvo
