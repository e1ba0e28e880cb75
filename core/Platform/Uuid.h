// Random identifiers: version 4 UUIDs in their 36-character lowercase text form
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9, a, b), and `Uuid`, the 16-byte value
// that records keep as their identity.
//
// Safe from any thread. The bytes come from the kernel's random source (getrandom).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvo::uuid {

// A fresh random UUID.
std::string v4();

// The text form of 16 bytes with the version and variant bits of a v4 UUID set.
std::string formatV4(std::array<std::uint8_t, 16> bytes);

// A UUID as its 16 bytes: two values are the same identity exactly when their bytes are equal,
// whatever the letter case of the text they were read from.
struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // A fresh random version 4 identifier.
  static Uuid random();
  // The canonical 36-character form (8-4-4-4-12 hexadecimal digits with hyphens) in either
  // letter case; nothing for any other text.
  static std::optional<Uuid> parse(std::string_view text);
  // The canonical form in upper case.
  std::string text() const;

  bool operator==(const Uuid&) const = default;
  auto operator<=>(const Uuid&) const = default;
};

}  // namespace kelvo::uuid
