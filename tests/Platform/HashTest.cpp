/*
 * Pins the SHA-256 and 64-bit FNV-1a helpers to known values, then checks that hashing in pieces
 * agrees with hashing at once.
 */
#include "Platform/Hash.h"

#include <gtest/gtest.h>

namespace kelvo::hash {
namespace {

TEST(Hash, KnownDigests) {
  struct Case {
    std::string input;
    const char* hex;
  };
  const Case cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string("a\0b", 3), "59b271ae1bbcb1d31d41929817f4b16fb439eb4f31520b5ad1d5ce98920a7138"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& c : cases) {
    // The inputs include an embedded NUL, so length must come from the string and not from a
    // terminator.
    EXPECT_EQ(sha256Hex(c.input), c.hex) << c.input.size();
    EXPECT_EQ(toHex(sha256(c.input)), c.hex);
  }
}

TEST(Hash, Fnv1a64KnownValues) {
  struct Case {
    std::string input;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ULL},
      {"a", 0xaf63dc4c8601ec8cULL},
      {"abc", 0xe71fa2190541574bULL},
      {std::string("\xff\x00", 2), 0x0a99a607b6f60beaULL},
  };
  // The bytes ff 00 would hash differently if ff were sign-extended or the NUL ended the input.
  for (const auto& c : cases) EXPECT_EQ(fnv1a64(c.input), c.hash) << c.input;
}

TEST(Hash, IncrementalEqualsWholeAndRestartsAfterFinish) {
  Sha256 h;
  h.update("a");
  h.update("");
  h.update("bc");
  EXPECT_EQ(toHex(h.finish()), sha256Hex("abc"));
  EXPECT_EQ(toHex(h.finish()), sha256Hex(""));
  // No reset call is needed here: finish() has already put the object back to its starting state.
  h.update("abc");
  EXPECT_EQ(h.finish(), sha256("abc"));
}

}  // namespace
}  // namespace kelvo::hash
