// Release tags and version texts come from the release service: two of them, split at the first
// line feed. Reading must never crash; `<` is irreflexive and asymmetric, `==` agrees with the
// hash and with `<` (equal versions are below neither way), and an ASCII version reads back
// from its own text form.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>

#include "Ship/SemanticVersion.h"

namespace {

void check(const kelvo::SemanticVersion& v, const std::string& text) {
  if (v < v || !(v == v) || !(v <= v) || !(v >= v) || v > v) std::abort();
  const bool ascii = std::all_of(text.begin(), text.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    auto again = kelvo::SemanticVersion::parse(v.description());
    if (!again || !(*again == v) || again->description() != v.description()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t cut = input.find('\n');
  const std::string first = input.substr(0, cut);
  const std::string second = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  auto a = kelvo::SemanticVersion::parse(first);
  auto b = kelvo::SemanticVersion::parse(second);
  if (a) check(*a, first);
  if (b) check(*b, second);
  if (a && b) {
    if (*a < *b && *b < *a) std::abort();
    if (*a == *b && (*a < *b || *b < *a)) std::abort();
    if (*a == *b &&
        std::hash<kelvo::SemanticVersion>{}(*a) != std::hash<kelvo::SemanticVersion>{}(*b)) {
      std::abort();
    }
  }
  return 0;
}
