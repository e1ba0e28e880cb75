#pragma once

// Conversions from floating point to integers, and integer sums, that never reach undefined
// behaviour: a double outside the target's range (or NaN) is either refused or pinned to a bound,
// and sums that would overflow stop at the bounds.

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>

namespace kelvo::numeric {

namespace detail {

constexpr double powerOfTwo(int exponent) {
  double r = 1.0;
  for (int i = 0; i < exponent; ++i) r *= 2.0;
  return r;
}

// The first double above the type's range, 2^digits (digits leaves out a sign bit): a power of
// two, so exact as a double, unlike the maximum itself for 64-bit types.
template <std::integral Int>
constexpr double upperExclusive() {
  return powerOfTwo(std::numeric_limits<Int>::digits);
}

template <std::integral Int>
constexpr double lowerInclusive() {
  if constexpr (std::is_signed_v<Int>) return -powerOfTwo(std::numeric_limits<Int>::digits);
  return 0.0;
}

}  // namespace detail

// The whole part of `value` (truncated toward zero) when it is finite and fits `Int`; nothing
// otherwise. Round first where the caller wants another rounding.
template <std::integral Int>
std::optional<Int> checked(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  double t = std::trunc(value);
  if (t < detail::lowerInclusive<Int>() || t >= detail::upperExclusive<Int>()) return std::nullopt;
  return static_cast<Int>(t);
}

// The whole part of `value` pinned into `Int`'s range: NaN gives 0, -inf and values below the
// range the minimum, +inf and values above it the maximum.
template <std::integral Int>
Int saturating(double value) {
  if (std::isnan(value)) return 0;
  double t = std::trunc(value);
  if (t < detail::lowerInclusive<Int>()) return std::numeric_limits<Int>::min();
  if (t >= detail::upperExclusive<Int>()) return std::numeric_limits<Int>::max();
  return static_cast<Int>(t);
}

// a + b, a - b and a * b, stopping at the bounds of Int instead of wrapping or overflowing.
template <std::integral Int>
Int addSaturating(Int a, Int b) {
  Int r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  if constexpr (std::is_signed_v<Int>) {
    return b < 0 ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  }
  return std::numeric_limits<Int>::max();
}

template <std::integral Int>
Int subtractSaturating(Int a, Int b) {
  Int r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  if constexpr (std::is_signed_v<Int>) {
    return b > 0 ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  }
  return 0;
}

template <std::integral Int>
Int multiplySaturating(Int a, Int b) {
  Int r;
  if (!__builtin_mul_overflow(a, b, &r)) return r;
  if constexpr (std::is_signed_v<Int>) {
    return (a < 0) != (b < 0) ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
  }
  return std::numeric_limits<Int>::max();
}

// The index `step` places away from `index` in a ring of `count` places, wrapping in both
// directions: ((index + step) mod count + count) mod count, with both reduced modulo `count`
// first so that no sum overflows. 0 when `count` is 0 or less.
template <std::integral Int>
Int wrapIndex(Int index, Int step, Int count) {
  if (count <= 0) return 0;
  Int a = index % count;
  if (a < 0) a += count;
  Int b = step % count;
  if (b < 0) b += count;
  // a + b may exceed the type's range when count is near it: go round the other way instead.
  return a >= count - b ? a - (count - b) : a + b;
}

}  // namespace kelvo::numeric
