#pragma once

#include <compare>
#include <cstdint>

#include "platform/processor.h"

namespace simulator {

// An unsigned 128-bit number as its two 64-bit words: high * 2^64 + low.
// The high word comes first, so the member-by-member comparisons are those
// of the numbers.
struct Uint128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  friend constexpr auto operator<=>(const Uint128&, const Uint128&) = default;
};

// The full product a * b, from four products of 32-bit halves, for targets
// whose compiler has no 128-bit integer type. It is built on every target,
// so that it is tested where that type exists to compare with.
constexpr Uint128 full_product_portable(std::uint64_t a,
                                        std::uint64_t b) noexcept {
  constexpr std::uint64_t kHalf = 0xFFFFFFFFU;
  const std::uint64_t low_low = (a & kHalf) * (b & kHalf);
  const std::uint64_t low_high = (a & kHalf) * (b >> 32);
  const std::uint64_t high_low = (a >> 32) * (b & kHalf);
  const std::uint64_t high_high = (a >> 32) * (b >> 32);
  // Bits 32 to 63 of the product and what they carry: three terms below
  // 2^32 each, so no overflow.
  const std::uint64_t middle =
      (low_low >> 32) + (low_high & kHalf) + (high_low & kHalf);
  return {high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
          middle << 32 | (low_low & kHalf)};
}

// The full product a * b: one multiplication where the compiler has a
// 128-bit integer type, full_product_portable's four otherwise; the same
// result either way. Does not throw and does not allocate.
constexpr Uint128 full_product(std::uint64_t a, std::uint64_t b) noexcept {
#if SIMULATOR_INT128
  __extension__ using Native = unsigned __int128;
  const Native product = Native{a} * b;
  return {static_cast<std::uint64_t>(product >> 64),
          static_cast<std::uint64_t>(product)};
#else
  return full_product_portable(a, b);
#endif
}

// value * 2^count with the bits past 128 dropped, for count 1 to 127.
constexpr Uint128 shift_left(Uint128 value, int count) noexcept {
  if (count >= 64) return {value.low << (count - 64), 0};
  return {value.high << count | value.low >> (64 - count), value.low << count};
}

// value / 2^count rounded down, for count 1 to 127.
constexpr Uint128 shift_right(Uint128 value, int count) noexcept {
  if (count >= 64) return {0, value.high >> (count - 64)};
  return {value.high >> count, value.low >> count | value.high << (64 - count)};
}

}  // namespace simulator
