#include "Platform/Compression.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvo::compression {
namespace {

TEST(Compression, RoundTripsAndCutsAtTheLimit) {
  const std::string text = "a share document, a share document, a share document \xE2\x9C\x93";
  const std::string packed = deflateRaw(text);
  ASSERT_FALSE(packed.empty());
  EXPECT_EQ(inflateRaw(packed, text.size()), text);
  // Bytes after the end of the stream are ignored.
  EXPECT_EQ(inflateRaw(packed + "trailing", 1000), text);
  // One byte short of the content: limit + 1 bytes come back and the caller refuses them.
  EXPECT_EQ(inflateRaw(packed, text.size() - 1), text);
  EXPECT_EQ(inflateRaw(packed, 4), text.substr(0, 5));
  EXPECT_EQ(deflateRaw(""), "");
}

TEST(Compression, RefusesWhatIsNoStream) {
  const std::string packed = deflateRaw(std::string(5000, 'x') + "end of a long text");
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty input", ""},
      // A final fixed block holding only its end code: a clean stream with no output.
      {"clean and empty", std::string("\x03\x00", 2)},
      {"reserved block type", std::string("\x07\x00", 2)},
      {"truncated after some output", packed.substr(0, packed.size() - 3)},
      {"stored block with a bad length check", std::string("\x01\x05\x00\x00\x00hello", 10)},
  };
  for (const Case& c : cases) EXPECT_EQ(inflateRaw(c.bytes, 100000), std::nullopt) << c.what;
}

}  // namespace
}  // namespace kelvo::compression
