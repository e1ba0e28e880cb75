// Random identifiers: version 4 UUIDs in their 36-character lowercase text form
// ("xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx", y one of 8, 9, a, b).
//
// Safe from any thread. The bytes come from the kernel's random source (getrandom).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kelvo::uuid {

// A fresh random UUID.
std::string v4();

// The text form of 16 bytes with the version and variant bits of a v4 UUID set.
std::string formatV4(std::array<std::uint8_t, 16> bytes);

}  // namespace kelvo::uuid
