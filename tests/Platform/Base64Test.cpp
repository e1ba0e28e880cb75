/*
 * Checks that encoding and strict decoding undo each other, using known texts, all 256 byte values
 * and malformed inputs that must give nullopt.
 */
#include "Platform/Base64.h"

#include <gtest/gtest.h>

namespace kelvo::base64 {
namespace {

TEST(Base64, EncodesAndDecodesTheStandardVectors) {
  struct Case {
    std::string bytes;
    const char* text;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\0\xff\xfe\x3e\x3f", 5), "AP/+Pj8="},
  };
  // The last case states its length of 5 because its first byte is zero, which would otherwise end
  // the string at once.
  for (const auto& c : cases) {
    EXPECT_EQ(encode(c.bytes), c.text);
    EXPECT_EQ(decode(c.text), c.bytes) << c.text;
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  EXPECT_EQ(decode(encode(all)), all);
  // 256 bytes encode to 344 characters, long enough to show that no line breaks are inserted.
  EXPECT_EQ(encode(all).find('\n'), std::string::npos);
}

TEST(Base64, RefusesWhatIsNotPaddedStandardBase64) {
  for (const char* bad :
       {"Zg", "Zg=", "Z===", "====", "Zg==Zg==", "Zm9v\n", "Zm 9v", "-_8=", "Zm=v", "Zm9v="}) {
    EXPECT_EQ(decode(bad), std::nullopt) << bad;
  }
}

}  // namespace
}  // namespace kelvo::base64
