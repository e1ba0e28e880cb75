#include "Memory/MemoryChunker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Platform/Text.h"

namespace kelvo {
namespace {

using MemoryChunker::chunks;
using MemoryChunker::passages;
using MemoryChunker::sentences;
using MemoryChunker::split;
using MemoryChunker::tail;
using Strings = std::vector<std::string>;

// A sentence of exactly `n` characters, made of words, ending with a full stop.
std::string sentence(int index, std::size_t n) {
  std::string s = "S" + std::to_string(index);
  while (s.size() + 6 < n) s += " words";
  s += std::string(n - 1 - s.size(), 'x');
  return s + ".";
}

MemoryItem item(std::string title, std::string body) {
  MemoryItem i;
  i.key = "clip:1";
  i.title = std::move(title);
  i.body = std::move(body);
  return i;
}

TEST(MemoryChunker, Sentences) {
  struct Case {
    const char* text;
    Strings out;
  };
  const Case cases[] = {
      {"Done. Next step", {"Done.", "Next step"}},
      {"version 2.1 is out", {"version 2.1 is out"}},
      {"Really?  Yes!   Fine.", {"Really?", "Yes!", "Fine."}},
      {"one\ntwo\r\n\r\nthree\u2028four\u0085five\vsix",
       {"one", "two", "three", "four", "five", "six"}},
      {"  \t \n\n ", {}},
      {"a.b. c", {"a.b.", "c"}},
      {"end.", {"end."}},
      {"tabs\tand   spaces", {"tabs and spaces"}},
  };
  for (const auto& c : cases) EXPECT_EQ(sentences(c.text), c.out) << c.text;
}

TEST(MemoryChunker, SplitAndTail) {
  EXPECT_EQ(split("short one", 20), Strings{"short one"});
  EXPECT_EQ(split("aaaa bbbb cccc", 9), (Strings{"aaaa bbbb", "cccc"}));
  EXPECT_EQ(split("ab cdefghijklm no", 4), (Strings{"ab", "cdef", "ghij", "klm", "no"}));
  EXPECT_EQ(split("abcdefgh x", 4), (Strings{"abcd", "efgh", "x"}));
  // Characters, not bytes: each "é" is two bytes but one character.
  EXPECT_EQ(split("éééé éé", 4), (Strings{"éééé", "éé"}));

  EXPECT_EQ(tail("one two three", 0), "");
  EXPECT_EQ(tail("one two three", 5), "");
  EXPECT_EQ(tail("one two three", 6), "three");  // 5 + 1 fits in 6
  EXPECT_EQ(tail("one two three", 10), "two three");
  EXPECT_EQ(tail("one two three", 100), "one two three");
}

TEST(MemoryChunker, Chunks) {
  std::string twenty;
  for (int i = 0; i < 20; ++i) twenty += sentence(i, 100) + " ";
  const Strings six = chunks(twenty, 320, 60, 6);
  ASSERT_EQ(six.size(), 6u);
  for (const auto& p : six) EXPECT_LE(text::graphemeCount(p), 320u);
  const std::string carried = tail(six[0], 60);
  ASSERT_FALSE(carried.empty());
  EXPECT_LT(carried.size(), 60u);
  EXPECT_TRUE(six[1].starts_with(carried + " ")) << six[1];

  const Strings word = chunks(std::string(700, 'w'), 320, 60, 6);
  ASSERT_EQ(word.size(), 3u);
  EXPECT_EQ(word[0].size(), 320u);
  EXPECT_EQ(word[1].size(), 320u);
  EXPECT_EQ(word[2].size(), 60u);

  EXPECT_TRUE(chunks("", 320, 60, 6).empty());
  EXPECT_TRUE(chunks("text", 320, 60, 0).empty());
  EXPECT_EQ(chunks("a. b. c", 320, 60, 6), Strings{"a. b. c"});
}

TEST(MemoryChunker, PassagesForItems) {
  const std::string hundred = sentence(1, 100);
  struct Case {
    const char* name;
    MemoryItem item;
    Strings out;
  };
  const Case cases[] = {
      {"title only", item("Invoice 4411", "  \n "), {"Invoice 4411"}},
      {"nothing", item(" ", ""), {}},
      {"title prefixed", item("Receipt", hundred), {"Receipt\n" + hundred}},
      {"already begins with the title", item("s1 WORDS", hundred), {hundred}},
      {"no title", item("", hundred), {hundred}},
      {"trimmed", item("  T  ", "\n body \n"), {"T\nbody"}},
  };
  for (const auto& c : cases) EXPECT_EQ(passages(c.item), c.out) << c.name;
}

TEST(MemoryVector, DotAndNormalized) {
  EXPECT_EQ(MemoryVector::dot({1, 2}, {3, 4}), 11.0f);
  EXPECT_EQ(MemoryVector::dot({1, 2}, {3, 4, 5}), 0.0f);
  EXPECT_EQ(MemoryVector::dot({}, {}), 0.0f);

  EXPECT_EQ(MemoryVector::normalized({}), std::nullopt);
  EXPECT_EQ(MemoryVector::normalized({0, 0, 0}), std::nullopt);
  EXPECT_EQ(MemoryVector::normalized({std::numeric_limits<float>::quiet_NaN(), 1}), std::nullopt);
  EXPECT_EQ(MemoryVector::normalized({3e30f, 3e30f}), std::nullopt);  // squares overflow
  auto unit = MemoryVector::normalized({3, 4});
  ASSERT_TRUE(unit);
  EXPECT_FLOAT_EQ((*unit)[0], 0.6f);
  EXPECT_FLOAT_EQ((*unit)[1], 0.8f);
}

TEST(MemoryVector, StoredForm) {
  const std::string bytes("\x00\x00\x80\x3f\x00\x00\x20\xc0", 8);  // 1.0, -2.5
  EXPECT_EQ(MemoryVector::encode({1.0f, -2.5f}), bytes);
  EXPECT_EQ(MemoryVector::decode(bytes), (std::vector<float>{1.0f, -2.5f}));

  const std::vector<float> full(16'384, 0.25f);
  EXPECT_EQ(MemoryVector::decode(MemoryVector::encode(full)), full);

  struct Case {
    const char* name;
    std::string bytes;
  };
  const Case refused[] = {
      {"empty", ""},
      {"six bytes", std::string(6, '\0')},
      {"over the cap", std::string(65'540, '\0')},
      {"infinity", std::string("\x00\x00\x80\x7f", 4)},
      {"not a number", std::string("\x00\x00\x00\x00\x01\x00\xc0\x7f", 8)},
  };
  // Appended, a refused vector leaves the rows before it as they were.
  std::vector<float> rows{7.0f};
  for (const auto& c : refused) {
    EXPECT_FALSE(MemoryVector::decodeAppend(c.bytes, rows)) << c.name;
    EXPECT_EQ(rows, std::vector<float>{7.0f}) << c.name;
  }
  EXPECT_TRUE(MemoryVector::decodeAppend(bytes, rows));
  EXPECT_EQ(rows, (std::vector<float>{7.0f, 1.0f, -2.5f}));
}

}  // namespace
}  // namespace kelvo
