/*
 * Computes SHA-256 through an OpenSSL digest context and FNV-1a by hand. The Sha256 constructor
 * already starts the context, so update and finish can follow at once; sha256 and sha256Hex run on
 * top of it.
 */
#include "Platform/Hash.h"

#include <openssl/evp.h>

#include <new>

namespace kelvo::hash {

// Owns the context, so it is freed even when the Sha256 constructor throws after creating it.
struct Sha256::Impl {
  EVP_MD_CTX* ctx = nullptr;
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

namespace {

void check(int ok) {
  if (ok != 1) throw std::bad_alloc();
}

}  // namespace

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  impl_->ctx = EVP_MD_CTX_new();
  if (impl_->ctx == nullptr) throw std::bad_alloc();
  check(EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr));
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (bytes.empty()) return;
  check(EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()));
}

Digest Sha256::finish() {
  Digest out{};
  unsigned int length = 0;
  check(EVP_DigestFinal_ex(impl_->ctx, out.data(), &length));
  check(EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr));
  return out;
}

Digest sha256(std::string_view bytes) {
  Sha256 h;
  h.update(bytes);
  return h.finish();
}

std::string toHex(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(digest.size() * 2);
  for (std::uint8_t b : digest) {
    // High nibble first: 0xa5 gives 'a' (10), then '5'.
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

std::string sha256Hex(std::string_view bytes) {
  return toHex(sha256(bytes));
}

std::uint64_t fnv1a64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // Unsigned, because a sign-extended byte from 0x80 up would also change the upper 56 bits in the
  // XOR.
  for (unsigned char byte : bytes) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

}  // namespace kelvo::hash
