/*
 * Cuts an item's text into passages for meaning search, and turns float vectors into stored bytes
 * and back. `passages` trims the title and body and hands the body to `chunks`, which takes
 * sentences from `sentences`, cuts them to size with `split` and packs them, opening a new passage
 * with the `tail` of the last where it fits. Limits count graphemes while cuts are made at byte
 * offsets, so a limit says nothing about bytes. The vector half is independent of this; there
 * `encode` and `decodeAppend` must keep to the same byte order.
 */
#include "Memory/MemoryChunker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Platform/Text.h"

namespace kelvo {
namespace MemoryChunker {
namespace {

std::size_t length(std::string_view text) {
  return text::graphemeCount(text);
}

// Line feed, vertical tab, form feed, carriage return, next line, line and paragraph
// separators.
bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The views point into `text`, which must outlive them. Empty lines are dropped, so a carriage
// return followed by a line feed counts as one break.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0, offset = 0;
  while (offset < text.size()) {
    const std::size_t at = offset;
    const char32_t c = text::nextCodePoint(text, offset);
    if (isLineBreak(c)) {
      if (at > start) out.push_back(text.substr(start, at - start));
      start = offset;
    }
  }
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

// One space for every run of white space, none at either end.
std::string collapse(std::string_view line) {
  std::string out;
  bool pendingSpace = false;
  std::size_t offset = 0;
  while (offset < line.size()) {
    const std::size_t at = offset;
    const char32_t c = text::nextCodePoint(line, offset);
    if (text::isWhitespaceOrNewline(c)) {
      // A space is only noted here and written before the next visible character, so none is left
      // at the end; while `out` is empty it is not noted at all.
      pendingSpace = !out.empty();
      continue;
    }
    if (pendingSpace) out += ' ';
    pendingSpace = false;
    out.append(line.substr(at, offset - at));
  }
  return out;
}

}  // namespace

std::vector<std::string> sentences(std::string_view text) {
  std::vector<std::string> out;
  for (std::string_view raw : lines(text)) {
    const std::string line = collapse(raw);
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
      const char c = line[i];
      // Bytes can be compared directly because UTF-8 never uses ASCII values inside a longer
      // character. `collapse` left single spaces, so the next sentence starts at i + 2: "Hi. Yes"
      // is cut at i = 2 into "Hi." and "Yes", while "3.5" stays whole.
      if ((c == '.' || c == '!' || c == '?') && line[i + 1] == ' ') {
        if (i + 1 > start) out.push_back(line.substr(start, i + 1 - start));
        start = i + 2;
      }
    }
    if (start < line.size()) out.push_back(line.substr(start));
  }
  return out;
}

std::vector<std::string> split(std::string_view sentence, std::size_t max) {
  if (length(sentence) <= max) {
    if (sentence.empty()) return {};
    return {std::string(sentence)};
  }
  std::vector<std::string> out;
  if (max == 0) return out;  // nothing fits; a guard, never asked for by the chunker
  std::string current;
  std::size_t currentLength = 0;
  for (std::string_view word : text::splitDroppingEmpty(sentence, ' ')) {
    std::size_t wordLength = length(word);
    if (wordLength > max) {
      // What was gathered goes out first to keep the order. With `max` 4, "abcdefghij" gives
      // "abcd" and "efgh"; the remaining "ij" goes on below and may be joined by the next word.
      if (!current.empty()) out.push_back(std::move(current));
      current.clear();
      currentLength = 0;
      while (wordLength > max) {
        const std::string_view piece = text::graphemePrefix(word, max);
        out.emplace_back(piece);
        word.remove_prefix(piece.size());
        wordLength -= max;
      }
    }
    if (current.empty()) {
      current = std::string(word);
      currentLength = wordLength;
    } else if (currentLength + 1 + wordLength <= max) {
      current += ' ';
      current += word;
      currentLength += 1 + wordLength;
    } else {
      out.push_back(std::move(current));
      current = std::string(word);
      currentLength = wordLength;
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

std::string tail(std::string_view text, std::size_t max) {
  if (max < 1) return {};
  const auto all = text::splitDroppingEmpty(text, ' ');
  std::size_t used = 0;
  std::size_t first = all.size();
  while (first > 0) {
    const std::size_t cost = length(all[first - 1]) + 1;
    // Each word is charged one extra character for a space, which keeps the result under `max`.
    // For "one two three" and 10, "three" costs 6 and "two" 4, giving "two three". Stopping at the
    // first word that does not fit keeps the words contiguous.
    if (used + cost > max) break;
    used += cost;
    --first;
  }
  std::string out;
  for (std::size_t i = first; i < all.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += all[i];
  }
  return out;
}

std::vector<std::string> chunks(std::string_view text, std::size_t target, std::size_t overlap,
                                std::size_t maxChunks) {
  std::vector<std::string> out;
  if (maxChunks == 0) return out;
  std::string current;
  std::size_t currentLength = 0;
  for (const std::string& sentence : sentences(text)) {
    for (std::string& piece : split(sentence, target)) {
      const std::size_t pieceLength = length(piece);
      if (current.empty()) {
        current = std::move(piece);
        currentLength = pieceLength;
        continue;
      }
      if (currentLength + 1 + pieceLength <= target) {
        current += ' ';
        current += piece;
        currentLength += 1 + pieceLength;
        continue;
      }
      // Must be taken before `current` is moved out on the next line.
      const std::string carried = tail(current, overlap);
      out.push_back(std::move(current));
      if (out.size() >= maxChunks) return out;
      const std::size_t carriedLength = length(carried);
      // The overlap is given up when it would push the passage past `target`: with 320, a carried
      // 50 and a piece of 300 make 351, so the piece starts alone; a piece of 200 makes 251 and
      // keeps it.
      if (carried.empty() || carriedLength + 1 + pieceLength > target) {
        current = std::move(piece);
        currentLength = pieceLength;
      } else {
        current = carried + ' ' + piece;
        currentLength = carriedLength + 1 + pieceLength;
      }
    }
  }
  if (!current.empty() && out.size() < maxChunks) out.push_back(std::move(current));
  return out;
}

std::vector<std::string> passages(const MemoryItem& item) {
  const std::string_view title = text::trimWhitespaceAndNewlines(item.title);
  const std::string_view body = text::trimWhitespaceAndNewlines(item.body);
  if (body.empty()) {
    if (title.empty()) return {};
    return {std::string(title)};
  }
  std::vector<std::string> out = chunks(body, target, overlap, maxChunks);
  if (!title.empty() && !out.empty() &&
      !text::lowercased(out.front()).starts_with(text::lowercased(title))) {
    // Added after chunking, so the overlap carried into the second passage comes from the body
    // alone.
    out.front() = std::string(title) + "\n" + out.front();
  }
  return out;
}

}  // namespace MemoryChunker

namespace MemoryVector {

float dot(const std::vector<float>& a, const std::vector<float>& b) {
  if (a.empty() || a.size() != b.size()) return 0;
  float sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += a[i] * b[i];
  return sum;
}

std::optional<std::vector<float>> normalized(const std::vector<float>& v) {
  if (v.empty()) return std::nullopt;
  float sum = 0;
  for (float x : v) sum += x * x;
  // The negated test also catches a sum that is not a number. Squares can overflow or vanish in
  // float: a lone 1e20 gives infinity and a lone 1e-30 gives zero, and both yield nothing.
  if (!(sum > 0) || std::isinf(sum)) return std::nullopt;
  const float scale = 1.0f / std::sqrt(sum);
  std::vector<float> out(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) out[i] = v[i] * scale;
  return out;
}

std::string encode(const std::vector<float>& v) {
  std::string out(v.size() * 4, '\0');
  for (std::size_t i = 0; i < v.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(v[i]);
    // Shifting the value, not copying memory, gives the same bytes on every machine: 1.0f is
    // 0x3F800000 and is stored as 00 00 80 3F.
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
  }
  return out;
}

std::optional<std::vector<float>> decode(std::string_view bytes) {
  std::vector<float> out;
  if (!decodeAppend(bytes, out)) return std::nullopt;
  return out;
}

bool decodeAppend(std::string_view bytes, std::vector<float>& out) {
  if (bytes.empty() || bytes.size() % 4 != 0 || bytes.size() > maxBytes) return false;
  const std::size_t from = out.size();
  const std::size_t count = bytes.size() / 4;
  // Decoded through a small block on the stack and appended from there: growing `out` by
  // `resize` would first write zeros over tens of megabytes that the copy then overwrites.
  constexpr std::size_t kBlock = 256;
  float block[kBlock];
  bool finite = true;
  for (std::size_t at = 0; at < count; at += kBlock) {
    // The last block may be short: 600 floats are read as 256, 256 and 88.
    const std::size_t n = std::min(kBlock, count - at);
    if constexpr (std::endian::native == std::endian::little) {
      // The stored form is the floats' own bytes here.
      std::memcpy(block, bytes.data() + at * 4, n * 4);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t bits = 0;
        for (int b = 0; b < 4; ++b) {
          // Without the cast to unsigned char, a byte of 0x80 or more could be sign-extended and
          // set the higher bits too.
          bits |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[(at + i) * 4 + b]))
                  << (8 * b);
        }
        block[i] = std::bit_cast<float>(bits);
      }
    }
    // Checked over the whole block at once, a loop free of branches.
    for (std::size_t i = 0; i < n; ++i) {
      // An exponent with all bits set means infinity or not a number.
      finite &= (std::bit_cast<std::uint32_t>(block[i]) & 0x7F800000u) != 0x7F800000u;
    }
    if (!finite) break;
    out.insert(out.end(), block, block + n);
  }
  // Earlier blocks may already be appended: a bad float at index 300 is found after the first 256
  // went in, so `out` is cut back to its old length.
  if (!finite) out.resize(from);
  return finite;
}

}  // namespace MemoryVector
}  // namespace kelvo
