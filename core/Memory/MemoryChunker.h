// Passages and vectors for meaning search.
//
// `MemoryChunker` cuts an item's title and body into at most six overlapping passages of
// about 320 characters (user-perceived characters), sentence by sentence; `MemoryVector`
// holds the vector arithmetic and the byte form in which passage vectors are stored. All
// functions are pure and safe from any thread; none fails.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Memory/MemoryModel.h"

namespace kelvo {

namespace MemoryChunker {

inline constexpr std::size_t target = 320;   // characters per passage
inline constexpr std::size_t overlap = 60;   // characters carried into the next passage
inline constexpr std::size_t maxChunks = 6;  // passages per item; the rest is not indexed

// The passages of an item: the title alone when the body is empty; else the body's chunks,
// the first prefixed by the title and a line feed unless it already begins with the title
// (compared lower-cased), which may take it past `target`.
std::vector<std::string> passages(const MemoryItem& item);

// Sentences packed into passages of at most `target` characters, each after the first
// starting with the last words (under `overlap` characters) of the one before.
std::vector<std::string> chunks(std::string_view text, std::size_t target, std::size_t overlap,
                                std::size_t maxChunks);

// Every line break ends a sentence, and so does ".", "!" or "?" followed by a space; white
// space runs become one space and empty sentences are dropped.
std::vector<std::string> sentences(std::string_view text);

// A sentence cut at spaces into pieces of at most `max` characters; a word longer than `max`
// is cut into pieces of exactly `max` characters. No piece is empty.
std::vector<std::string> split(std::string_view sentence, std::size_t max);

// The last whole words of `text`, at most `max` - 1 characters; empty when none fits.
std::string tail(std::string_view text, std::size_t max);

}  // namespace MemoryChunker

namespace MemoryVector {

// The sum of the products in float arithmetic, in order; 0 for empty vectors or vectors of
// different lengths.
float dot(const std::vector<float>& a, const std::vector<float>& b);

// The vector scaled to unit length; nothing for an empty vector, a zero vector, or one whose
// sum of squares is not finite.
std::optional<std::vector<float>> normalized(const std::vector<float>& v);

// The stored form: the floats as IEEE 754 single precision, little-endian, one after another,
// with nothing else (4n bytes for n floats).
std::string encode(const std::vector<float>& v);

// The largest stored vector that is read: 65,536 bytes, 16,384 floats.
inline constexpr std::size_t maxBytes = 65'536;

// Reads the stored form; nothing for no bytes, a count that is not a multiple of 4, more than
// `maxBytes` bytes, or any value that is infinite or not a number.
std::optional<std::vector<float>> decode(std::string_view bytes);
// The same read appended to `out`; false, with `out` as it was, where `decode` gives nothing.
bool decodeAppend(std::string_view bytes, std::vector<float>& out);

}  // namespace MemoryVector
}  // namespace kelvo
