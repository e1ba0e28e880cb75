#include "Polish/PolishThread.h"

#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using Lines = std::vector<std::string>;

TEST(PolishThread, Trim) {
  struct Case {
    std::string name;
    Lines lines;
    std::string draft;
    std::int64_t limit;
    std::optional<std::string> result;
  };
  const std::vector<Case> cases = {
      {"short stays whole", {"Anna: hi", "Ben:  see\tyou "}, "", 1000, "Anna: hi\nBen: see you"},
      {"draft lines and direct repeats go",
       {"hello there", "hello there", "ok", "hello there", "my draft line"},
       "  my draft line \nok",
       1000,
       "hello there\nok\nhello there"},
      {"draft lines shorter than four characters stay", {"ok"}, "ok", 1000, "ok"},
      {"split at line breaks",
       {"a\r\nb\rc\xE2\x80\xA8"
        "d"},
       "",
       1000,
       "a\nb\nc\nd"},
      {"nothing taken", {"", "  ", "same line"}, "same line", 1000, std::nullopt},
      {"no lines", {}, "", 10, std::nullopt},
      // Tail "bbb\ncccc" (8): its line feed lies 3 < 4 characters in, so the tail starts at a
      // whole line.
      {"tail to a whole line", {"aaaa", "bbbbbbb", "cccc"}, "", 8, "\xE2\x80\xA6\ncccc"},
      // Tail "bbbbbb\nc" (8): its line feed lies 6 >= 4 characters in, the partial line stays.
      {"partial first line kept", {"aaaa", "bbbbbbb", "c"}, "", 8, "\xE2\x80\xA6\nbbbbbb\nc"},
      {"exactly the limit", {"abc", "de"}, "", 6, "abc\nde"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PolishThread::trim(c.lines, c.draft, c.limit), c.result) << c.name;
  }
}

TEST(PolishThread, TailNeverStartsInsideAValue) {
  // The last 20 characters begin inside the address; the tail starts after it instead.
  const Lines lines = {"write to someone.long@example.com now!"};
  const std::optional<std::string> tail = PolishThread::trim(lines, "", 20);
  ASSERT_TRUE(tail);
  EXPECT_EQ(*tail, "\xE2\x80\xA6\n now!");
}

}  // namespace
}  // namespace kelvo
