// SHA-256 digests (OpenSSL EVP underneath), whole or fed in parts, and the FNV-1a hash.
//
// Pure functions and a small owning class; safe from any thread as long as one `Sha256`
// object is not fed from two threads at once. Nothing here fails for valid input: an
// OpenSSL failure (out of memory) is thrown as std::bad_alloc.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvo::hash {

using Digest = std::array<std::uint8_t, 32>;

// An incremental SHA-256 computation: feed bytes with `update`, then take the digest once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far. Afterwards the object starts over, empty.
  Digest finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

Digest sha256(std::string_view bytes);

// Each byte as two lower-case hexadecimal digits, in order, nothing between them.
std::string toHex(const Digest& digest);

// Shorthand for toHex(sha256(bytes)): 64 lower-case hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

// The 64-bit FNV-1a hash of `bytes` (offset basis 0xcbf29ce484222325, prime 0x100000001b3):
// a cheap fingerprint for keys, never for anything an attacker may try to collide.
std::uint64_t fnv1a64(std::string_view bytes);

}  // namespace kelvo::hash
